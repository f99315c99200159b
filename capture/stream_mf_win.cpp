#include "capture/stream_mf_win.h"

#include <shlwapi.h>
#include <mfapi.h>
#include <mfidl.h>
#include <winhttp.h>

#include <map>
#include <vector>

#include "capture/media_address.h"
#include "capture/media_reader_win.h"
#include "capture/stream_address.h"
#include "settings/paths.h"

using Microsoft::WRL::ComPtr;

// In libmfplat, missing from the MinGW-w64 headers.
extern "C" HRESULT WINAPI MFCreateMFByteStreamOnStream(IStream* stream, IMFByteStream** byteStream);

namespace {

// Address (bytewise) -> entry; main thread only. A retired entry leaves it at
// once (RetireIdleStreams) and is destroyed once its worker has ended.
std::map<std::string, MFCamera*>& Streams() {
    static std::map<std::string, MFCamera*>& streams = *new std::map<std::string, MFCamera*>;
    return streams;
}

struct InternetHandle {
    HINTERNET h = nullptr;
    ~InternetHandle() {
        if (h) WinHttpCloseHandle(h);
    }
};

// The whole body of an http(s) address, or empty. Bounded in time (each step)
// and size, and given up when the worker must stop.
std::vector<uint8_t> FetchIntoMemory(const std::wstring& url, const NetShared& shared) {
    std::vector<uint8_t> body;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return body;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    InternetHandle session{WinHttpOpen(L"OstrelDareda", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session.h) return body;
    WinHttpSetTimeouts(session.h, 5000, 5000, 5000, 10000);
    InternetHandle connection{WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
    if (!connection.h) return body;
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    InternetHandle request{WinHttpOpenRequest(connection.h, L"GET", path.empty() ? L"/" : path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags)};
    if (!request.h || !WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr))
        return body;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX) ||
        status != 200)
        return body;
    uint8_t chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (shared.stop || !WinHttpReadData(request.h, chunk, sizeof chunk, &got)) return {};
        if (got == 0) break;
        if (body.size() + got > kMaxFetchedStreamBytes) return {};
        body.insert(body.end(), chunk, chunk + got);
    }
    return body;
}

ComPtr<IMFSourceReader> ReaderFromMemory(const std::vector<uint8_t>& body) {
    if (body.empty() || body.size() > 0xFFFFFFFFu) return nullptr;
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(body.data(), static_cast<UINT>(body.size())));
    ComPtr<IMFByteStream> bytes;
    ComPtr<IMFSourceReader> reader;
    ComPtr<IMFAttributes> attributes = MediaReaderAttributes();
    if (!stream || FAILED(MFCreateMFByteStreamOnStream(stream.Get(), &bytes)) ||
        FAILED(MFCreateSourceReaderFromByteStream(bytes.Get(), attributes.Get(), &reader)))
        return nullptr;
    return reader;
}

// Runs on the stream's worker: the address as Media Foundation takes it, else
// in the form this system opens.
ComPtr<IMFSourceReader> OpenStreamReader(const std::wstring& url, const NetShared& shared) {
    ComPtr<IMFAttributes> attributes = MediaReaderAttributes();
    ComPtr<IMFSourceReader> reader;
    if (SUCCEEDED(MFCreateSourceReaderFromURL(url.c_str(), attributes.Get(), &reader))) return reader;
    const std::string utf8 = WideToUtf8(url);
    if (IsHttpStreamAddress(utf8)) return ReaderFromMemory(FetchIntoMemory(url, shared));
    const std::string path = LocalPathFromFileAddress(utf8);
    if (path.empty()) return nullptr;
    reader.Reset();
    if (FAILED(MFCreateSourceReaderFromURL(Utf8ToWide(path).c_str(), attributes.Get(), &reader))) return nullptr;
    return reader;
}

}  // namespace

void NetworkSourceStart(MFCamera& entry, const std::wstring& url, ID3D11Device* device) {
    if (entry.shared) return;
    if (device) {
        entry.device = device;
        device->GetImmediateContext(&entry.context);
    }
    StartMediaWorker(entry, [url](const NetShared& shared) { return OpenStreamReader(url, shared); });
}

ID3D11ShaderResourceView* GetNetworkTexture(const std::string& url, ID3D11Device* device, float* aspect) {
    if (!IsStreamAddress(url) || !device) return nullptr;
    auto it = Streams().find(url);
    if (it == Streams().end()) {
        if (!EnsureMediaFoundation()) return nullptr;
        auto* entry = new MFCamera;
        NetworkSourceStart(*entry, Utf8ToWide(url), device);
        Streams().emplace(url, entry);
        PlugSourceKind(ProcessSourceUpkeep(), &RetireIdleStreams);
        return nullptr;
    }
    return MediaEntryTexture(*it->second, device, aspect);
}

int32_t GetNetworkStreamState(const std::string& url) {
    auto it = Streams().find(url);
    if (it == Streams().end()) return MediaPickerState(false, 0, false);
    return MediaPickerState(true, it->second->shared->state, it->second->ready);
}

NetworkStreamStats GetNetworkStreamStats(const std::string& url) {
    auto it = Streams().find(url);
    if (it == Streams().end()) return {};
    return NetworkStreamStats{it->second->shared->attempts, it->second->shared->opens};
}

void RetireIdleStreams(const SourceUpkeepTurn& turn) { RetireIdleMediaEntries(Streams(), turn); }
