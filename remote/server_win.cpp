// The phone link's server on Winsock.
//
// Supports: one listening IPv4 socket on 0.0.0.0 and one server thread that
// watches all open connections at once (select), so that a silent or slow
// peer holds only its own connection; each connection gets deadlines for its
// first byte and for its whole request; a stop within 300 ms. The firewall
// rule is asked for on a helper of the server thread, and a restart's join of
// the old thread happens on the new one: the caller (the frame loop) never
// waits for either. Does not support: IPv6, TLS.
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
#include <vector>

#include "remote/http_request.h"
#include "remote/server_win.h"
#include "settings/paths.h"

namespace {

struct ServerState {
    int port = kRemoteDefaultPort;
    // The code is read by the panel and by every request while a start
    // writes it: a request is checked against the code of this moment, so
    // that a restart refuses the old code at once, before the old run ends.
    std::mutex codeMutex;
    std::string code;
    std::string previousCode;
    std::atomic<bool> running{false};
    // Each start has its own number; a thread serves while its number is the
    // latest, so a restart stops the old thread without waiting for it.
    std::atomic<uint32_t> generation{0};
    std::thread thread;  // the latest server thread (it joins the one before)
    std::mutex netshMutex;
    std::wstring netshProgram;  // empty: netsh.exe of the system folder
};
ServerState g_server;

constexpr DWORD kWaitMs = 300;
constexpr DWORD kBusyWaitMs = 50;  // the select's wait while connections are open
constexpr DWORD kNetshWaitMs = 4000;
constexpr DWORD kSendTimeoutMs = 1000;
constexpr int kMaxAcceptsPerTurn = 16;
constexpr size_t kMaxDrainBytes = 256 * 1024;
constexpr wchar_t kCodeFileName[] = L"remote-code.txt";

bool ShouldServe(uint32_t generation) { return g_server.running && g_server.generation == generation; }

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

std::wstring NetshProgram() {
    {
        std::lock_guard<std::mutex> lock(g_server.netshMutex);
        if (!g_server.netshProgram.empty()) return g_server.netshProgram;
    }
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(system) + L"\\netsh.exe";
}

// Runs netsh from the system folder (never from the search path, which
// starts at our own folder) without a window; -1 when it could not start,
// did not end in time, or the server run it belongs to ended meanwhile
// (the process is then left to end by itself).
long RunNetsh(const wchar_t* arguments, uint32_t generation) {
    const std::wstring exe = NetshProgram();
    if (exe.empty()) return -1;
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
    DWORD waited = 0, wait = WAIT_TIMEOUT;
    while (waited < kNetshWaitMs && ShouldServe(generation) &&
           (wait = WaitForSingleObject(pi.hProcess, kBusyWaitMs * 2)) == WAIT_TIMEOUT)
        waited += kBusyWaitMs * 2;
    if (wait == WAIT_OBJECT_0) {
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
void EnsureFirewallRule(int port, uint32_t generation) {
    if (RunNetsh(L"advfirewall firewall show rule name=\"Ostrel Remote\" dir=in", generation) == 0) return;
    if (!ShouldServe(generation)) return;
    wchar_t arguments[512];
    swprintf(arguments, 512,
             L"advfirewall firewall add rule name=\"Ostrel Remote\" dir=in action=allow protocol=TCP localport=%d "
             L"profile=private,public",
             port);
    RunNetsh(arguments, generation);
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

struct Connection {
    SOCKET socket = INVALID_SOCKET;
    std::string client;
    HttpRequestReader reader;
    ULONGLONG since = 0;  // the accept, or the reply once replied
    ULONGLONG accepted = 0;
    bool replied = false;
    size_t drained = 0;
};

void CloseConnection(Connection& c) {
    if (c.socket == INVALID_SOCKET) return;
    if (c.replied) shutdown(c.socket, SD_SEND);
    closesocket(c.socket);
    c.socket = INVALID_SOCKET;
}

// A reply is sent whole, then the connection waits for the peer to close
// first: that leaves the closed connection's wait state on the peer's side
// rather than on our port (a restart can bind it again at once), and what the
// peer still sends (a refused body) is read and dropped, so that the reply is
// not lost to a reset. The wait is the connection's own, not the thread's.
void SendReply(Connection& c, const std::string& reply) {
    if (reply.empty() || !SendAll(c.socket, reply)) {
        CloseConnection(c);
        return;
    }
    c.replied = true;
    c.since = GetTickCount64();
}

RemoteRequestContext ContextNow(const std::string& client) {
    RemoteRequestContext context;
    {
        std::lock_guard<std::mutex> lock(g_server.codeMutex);
        context.pairingCode = g_server.code;
        context.previousCode = g_server.previousCode;
    }
    context.clientAddress = client;
    context.nowMs = GetTickCount64();
    return context;
}

// One receive on a connection that select found readable.
void ReadConnection(Connection& c) {
    char buf[4096];
    const int n = recv(c.socket, buf, sizeof buf, 0);
    if (c.replied) {
        if (n <= 0 || (c.drained += static_cast<size_t>(n)) > kMaxDrainBytes) CloseConnection(c);
        return;
    }
    if (n < 0) {
        CloseConnection(c);
        return;
    }
    if (n == 0)
        c.reader.Finish();
    else
        c.reader.Feed(buf, static_cast<size_t>(n));
    if (c.reader.State() == RequestReadState::NeedMore) return;
    if (c.reader.State() == RequestReadState::Empty) {
        CloseConnection(c);
        return;
    }
    SendReply(c, ReplyToReader(g_remote, c.reader, ContextNow(c.client)));
}

void CheckDeadline(Connection& c, ULONGLONG now, bool crowded) {
    switch (ConnectionDeadline(c.replied, c.reader.AnyBytes(), now - c.since, crowded)) {
        case ConnectionDue::Wait:
            break;
        case ConnectionDue::TimedOut:
            SendReply(c, SerializeHttpReply(RequestTimeoutReply()));
            break;
        case ConnectionDue::Drop:
        case ConnectionDue::Close:
            CloseConnection(c);
            break;
    }
}

void DropClosed(std::vector<Connection>& open) {
    open.erase(std::remove_if(open.begin(), open.end(), [](const Connection& c) { return c.socket == INVALID_SOCKET; }),
               open.end());
}

// True when the socket can be read right now (for the listener: a
// connection is waiting).
bool ReadyNow(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval none{0, 0};
    return select(0, &set, nullptr, nullptr, &none) > 0;
}

// Takes one waiting connection, making room by the slot rules; false when
// none was waiting. What it has sent already is read at once, so that the
// slot rules see a request that came with the connection as begun rather
// than silent.
bool AcceptConnection(SOCKET listener, std::vector<Connection>& open) {
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    SOCKET s = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (s == INVALID_SOCKET) return false;
    const std::string client = Dotted(peer.sin_addr);
    DropClosed(open);  // an earlier accept of this turn may have answered and closed its connection
    std::vector<ConnectionSlot> slots;
    slots.reserve(open.size());
    for (const Connection& c : open)
        slots.push_back({c.client, g_remote.guard.Known(c.client), c.replied, c.reader.AnyBytes(), c.accepted});
    const SlotChoice choice = ChooseSlot(slots, client, g_remote.guard.Known(client));
    if (!choice.admit) {
        closesocket(s);
        return true;
    }
    if (choice.evict < open.size()) {
        CloseConnection(open[choice.evict]);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(choice.evict));
    }
    const DWORD sendTimeout = kSendTimeoutMs;
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof sendTimeout);
    Connection c;
    c.socket = s;
    c.client = client;
    c.since = c.accepted = GetTickCount64();
    open.push_back(std::move(c));
    if (ReadyNow(s)) ReadConnection(open.back());
    return true;
}

// Serves every open connection until the server run ends.
void ServeConnections(SOCKET listener, uint32_t generation) {
    std::vector<Connection> open;
    while (ShouldServe(generation)) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(listener, &set);
        for (const Connection& c : open) FD_SET(c.socket, &set);
        const DWORD ms = open.empty() ? kWaitMs : kBusyWaitMs;
        timeval tv{0, static_cast<long>(ms * 1000)};
        if (select(0, &set, nullptr, nullptr, &tv) > 0) {
            for (Connection& c : open)
                if (FD_ISSET(c.socket, &set)) ReadConnection(c);
            // Everyone waiting is taken in this turn, so that a stranger's
            // stream of connections cannot keep the phone's in the backlog.
            if (FD_ISSET(listener, &set) && AcceptConnection(listener, open))
                for (int i = 1; i < kMaxAcceptsPerTurn && ReadyNow(listener) && AcceptConnection(listener, open); ++i) {
                }
        }
        const ULONGLONG now = GetTickCount64();
        const bool crowded = open.size() >= kCrowdedConnections;
        for (Connection& c : open)
            if (c.socket != INVALID_SOCKET) CheckDeadline(c, now, crowded);
        DropClosed(open);
    }
    for (Connection& c : open) CloseConnection(c);
}

SOCKET OpenListener(int port, uint32_t generation) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return listener;
    // Exclusive, so that no other process can bind the port over ours and
    // read the phone's requests.
    BOOL on = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<u_short>(port));
    // The port may still be held for a moment (another program, or our own
    // connections closing after a restart): try again while this run lasts.
    while (bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (WSAGetLastError() != WSAEADDRINUSE || !ShouldServe(generation)) {
            closesocket(listener);
            return INVALID_SOCKET;
        }
        Sleep(kWaitMs);
    }
    if (listen(listener, 8) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    return listener;
}

void ServerThread(std::thread previous, int port, uint32_t generation) {
    // The run before this one ends within its 300 ms wait; it is joined here
    // rather than by the caller of the restart.
    if (previous.joinable()) previous.join();
    if (!ShouldServe(generation)) return;
    g_remote.guard.Reset();
    std::thread firewall(EnsureFirewallRule, port, generation);
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) == 0) {
        const SOCKET listener = OpenListener(port, generation);
        if (listener != INVALID_SOCKET) {
            ServeConnections(listener, generation);
            closesocket(listener);
        }
        WSACleanup();
    }
    // Its waits end with the run; a netsh still busy is left to itself.
    firewall.join();
}

void StartServer(bool keepStoredCode) {
    std::string code = keepStoredCode ? CodeFromFile() : std::string();
    if (code.empty()) code = DrawCode();
    if (code.empty()) return;  // no strong random source: no server rather than a guessable code
    WriteCodeFile(code);
    {
        std::lock_guard<std::mutex> lock(g_server.codeMutex);
        if (g_server.code != code) g_server.previousCode = std::move(g_server.code);
        g_server.code = code;
    }
    const uint32_t generation = ++g_server.generation;
    g_server.running = true;
    g_server.thread = std::thread(ServerThread, std::move(g_server.thread), g_server.port, generation);
}

}  // namespace

void StartRemoteServer(int port) {
    g_server.port = RemotePortFor(port);
    if (g_server.running) return;
    StartServer(true);
}

void RestartRemoteServer() { StartServer(false); }

void StopRemoteServer() {
    g_server.running = false;
    if (g_server.thread.joinable()) g_server.thread.join();
}

void SetNetshProgram(const std::wstring& exe) {
    std::lock_guard<std::mutex> lock(g_server.netshMutex);
    g_server.netshProgram = exe;
}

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
