// The phone link's server on Winsock.
//
// Supports: one listening IPv4 socket on 0.0.0.0, one connection served at a
// time with a deadline for its request, a stop within 300 ms plus the
// connection being served. Does not support: IPv6, TLS, parallel connections.
// The server thread never logs (the log is the main thread's), and nothing
// here logs the code or an address that carries it.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>
#include <iphlpapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "remote/http_request.h"
#include "remote/server_win.h"
#include "settings/paths.h"

namespace {

struct ServerState {
    int port = kRemoteDefaultPort;
    std::mutex codeMutex;  // the code is read by the panel while a start writes it
    std::string code;
    std::atomic<bool> running{false};
    std::thread thread;
};
ServerState g_server;

constexpr DWORD kWaitMs = 300;
constexpr DWORD kCloseDrainMs = 250;
constexpr wchar_t kCodeFileName[] = L"remote-code.txt";

int64_t FileTimeValue(const FILETIME& ft) {
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// The code the file keeps, when it may be used again.
std::string CodeFromFile() {
    HANDLE f = CreateFileW(AppDataPath(kCodeFileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    char buf[64];
    DWORD got = 0;
    FILETIME written{};
    const bool readable = ReadFile(f, buf, sizeof buf, &got, nullptr) && GetFileTime(f, nullptr, nullptr, &written);
    CloseHandle(f);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return ReusablePairingCode(readable, std::string(buf, readable ? got : 0), FileTimeValue(now),
                               FileTimeValue(written));
}

// The file stays as the calibration program reads it: six digits, no line end.
void WriteCodeFile(const std::string& code) {
    HANDLE f = CreateFileW(AppDataPath(kCodeFileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, code.data(), static_cast<DWORD>(code.size()), &written, nullptr);
    CloseHandle(f);
}

// Six digits from the system's cryptographic generator; empty if it fails.
std::string DrawCode() {
    std::string code;
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t word = 0;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&word), sizeof word,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            continue;
        if (PairingCodeFromRandom(word, code)) return code;
    }
    return {};
}

// Runs netsh from the system folder (never from the search path, which
// starts at our own folder) without a window; -1 when it could not start or
// did not end in time.
long RunNetsh(const wchar_t* arguments) {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return -1;
    const std::wstring exe = std::wstring(system) + L"\\netsh.exe";
    wchar_t commandLine[512];
    if (swprintf(commandLine, 512, L"\"%ls\" %ls", exe.c_str(), arguments) < 0) return -1;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi))
        return -1;
    long result = -1;
    if (WaitForSingleObject(pi.hProcess, 4000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(pi.hProcess, &code)) result = static_cast<long>(code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

// One rule of the name, added only when netsh finds none. The command line
// holds nothing but constants and the port number. The outcome is ignored:
// without rights to change the firewall the phone may still get through.
void EnsureFirewallRule(int port) {
    if (RunNetsh(L"advfirewall firewall show rule name=\"Ostrel Remote\" dir=in") == 0) return;
    wchar_t arguments[512];
    swprintf(arguments, 512,
             L"advfirewall firewall add rule name=\"Ostrel Remote\" dir=in action=allow protocol=TCP localport=%d "
             L"profile=private,public",
             port);
    RunNetsh(arguments);
}

std::string Dotted(const in_addr& a) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&a.s_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

bool SendAll(SOCKET s, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int chunk = static_cast<int>(std::min<size_t>(bytes.size() - sent, 65536));
        const int n = send(s, bytes.data() + sent, chunk, 0);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Waits for the socket to become readable, at most ms.
int WaitReadable(SOCKET s, DWORD ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    return select(0, &set, nullptr, nullptr, &tv);
}

// Ends a connection that got a reply. The peer has the whole reply by its
// length and closes first, which leaves the closed connection's wait state
// on its side rather than on our port (a restart can bind it again at once);
// what it still sends (a refused body) is read and dropped, so that the
// reply is not lost to a reset. A peer that stays is closed after a moment.
void CloseAfterReply(SOCKET s) {
    const ULONGLONG end = GetTickCount64() + kCloseDrainMs;
    char sink[4096];
    size_t drained = 0;
    for (ULONGLONG now = GetTickCount64(); now < end && drained < 256 * 1024; now = GetTickCount64()) {
        if (WaitReadable(s, static_cast<DWORD>(end - now)) <= 0) break;
        const int n = recv(s, sink, sizeof sink, 0);
        if (n <= 0) break;
        drained += static_cast<size_t>(n);
    }
    shutdown(s, SD_SEND);
    closesocket(s);
}

// Reads one request until it is whole, too big, the peer closes, or the
// deadline passes; answers it; closes.
void ServeConnection(SOCKET s, const std::string& code, const std::string& client) {
    const DWORD sendTimeout = static_cast<DWORD>(kConnectionDeadlineMs);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof sendTimeout);
    const ULONGLONG deadline = GetTickCount64() + kConnectionDeadlineMs;
    HttpRequestReader reader;
    char buf[4096];
    bool broken = false, late = false;
    while (reader.State() == RequestReadState::NeedMore) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline || !g_server.running) {
            late = true;
            break;
        }
        const int ready = WaitReadable(s, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kWaitMs)));
        if (ready < 0) {
            broken = true;
            break;
        }
        if (ready == 0) continue;
        const int n = recv(s, buf, sizeof buf, 0);
        if (n < 0) {
            broken = true;
            break;
        }
        if (n == 0) {
            reader.Finish();
            break;
        }
        reader.Feed(buf, static_cast<size_t>(n));
    }
    std::string reply;
    if (late) {
        if (reader.AnyBytes()) reply = SerializeHttpReply(RequestTimeoutReply());
    } else if (!broken) {
        reply = ReplyToReader(g_remote, reader, RemoteRequestContext{code, client, GetTickCount64()});
    }
    if (!reply.empty() && SendAll(s, reply))
        CloseAfterReply(s);
    else
        closesocket(s);
}

void ServerThread(int port, std::string code) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        WSACleanup();
        return;
    }
    // Exclusive, so that no other process can bind the port over ours and
    // read the phone's requests.
    BOOL on = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<u_short>(port));
    // The port may still be held for a moment (another program, or our own
    // connections closing after a restart): try again while running.
    while (bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (WSAGetLastError() != WSAEADDRINUSE || !g_server.running) {
            closesocket(listener);
            WSACleanup();
            return;
        }
        Sleep(kWaitMs);
    }
    if (listen(listener, 8) != 0) {
        closesocket(listener);
        WSACleanup();
        return;
    }
    while (g_server.running) {
        if (WaitReadable(listener, kWaitMs) <= 0) continue;
        sockaddr_in peer{};
        int peerLength = sizeof peer;
        SOCKET s = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (s == INVALID_SOCKET) continue;
        ServeConnection(s, code, Dotted(peer.sin_addr));
    }
    closesocket(listener);
    WSACleanup();
}

void JoinServerThread() {
    g_server.running = false;
    if (g_server.thread.joinable()) g_server.thread.join();
}

void StartServer(bool keepStoredCode) {
    std::string code = keepStoredCode ? CodeFromFile() : std::string();
    if (code.empty()) code = DrawCode();
    if (code.empty()) return;  // no strong random source: no server rather than a guessable code
    WriteCodeFile(code);
    EnsureFirewallRule(g_server.port);
    {
        std::lock_guard<std::mutex> lock(g_server.codeMutex);
        g_server.code = code;
    }
    if (g_server.thread.joinable()) g_server.thread.join();
    g_remote.guard.Reset();
    g_server.running = true;
    g_server.thread = std::thread(ServerThread, g_server.port, std::move(code));
}

}  // namespace

void StartRemoteServer(int port) {
    g_server.port = port > 0 ? port : kRemoteDefaultPort;
    if (g_server.running) return;
    StartServer(true);
}

void RestartRemoteServer() {
    JoinServerThread();
    StartServer(false);
}

void StopRemoteServer() { JoinServerThread(); }

bool IsRemoteRunning() { return g_server.running; }

std::string GetPairingCode() {
    std::lock_guard<std::mutex> lock(g_server.codeMutex);
    return g_server.code;
}

int GetRemotePort() { return g_server.port; }

bool PhoneSeenRecently() { return SeenWithin(g_remote.lastContact, GetTickCount64(), 5000); }

bool CameraRequestedRecently() { return SeenWithin(g_remote.lastCameraRequest, GetTickCount64(), 3000); }

void SetRemoteCameraJpeg(std::string bytes) { StoreCameraJpeg(g_remote, std::move(bytes), GetTickCount64()); }

std::vector<std::string> ListLanIPv4() {
    static_assert(kStatusOk == NO_ERROR && kStatusBufferOverflow == ERROR_BUFFER_OVERFLOW, "status words");
    std::vector<std::string> list;
    std::vector<unsigned char> buffer;
    const bool filled = FillAdapterList(
        [](unsigned char* data, uint32_t& size) {
            ULONG length = size;
            const ULONG status = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_DNS_SERVER, nullptr,
                                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(data), &length);
            size = length;
            return static_cast<uint32_t>(status);
        },
        buffer);
    if (!filled) return list;
    for (const IP_ADAPTER_ADDRESSES* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a;
         a = a->Next) {
        if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* sa = u->Address.lpSockaddr;
            if (!sa || sa->sa_family != AF_INET) continue;
            const std::string dotted = Dotted(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
            if (IsUsableLanAddress(dotted)) list.push_back(dotted);
        }
    }
    return list;
}

std::string GetRemoteUrl() {
    const std::vector<std::string> addresses = ListLanIPv4();
    return FormatRemoteUrl(addresses.empty() ? "127.0.0.1" : addresses.front(), g_server.port, GetPairingCode());
}
