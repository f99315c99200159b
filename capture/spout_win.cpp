#include "capture/spout_win.h"

#include <windows.h>

#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "capture/source_retry.h"
#include "capture/spout_names.h"
#include "settings/log.h"

using Microsoft::WRL::ComPtr;

namespace {

// The list's writers hold its mutex only while they rewrite a few slots.
constexpr DWORD kListLockWaitMs = 5;
// More slots than any sender count a receiver is set up for; bounds the copy.
constexpr size_t kMaxListBytes = 1024 * kSpoutNameSlot;
// A sender holds its access mutex while it draws a frame. Past this the
// frame loop goes on with the copy it has rather than wait for the sender.
constexpr DWORD kAccessLockWaitMs = 4;
// Senders whose format was refused and said: bounds the log, whatever comes.
constexpr size_t kMaxRefusalsLogged = 32;

struct SpoutState {
    ComPtr<ID3D11Device> device;        // the device the sender's texture was opened on
    ComPtr<ID3D11Texture2D> shared;     // the sender's texture, never drawn itself
    std::string sender;                 // whose texture
    uint32_t shareHandle = 0;
    SpoutSenderInfo info;
    SourceRetry retry;                  // for the texture named by failedKey
    std::string failedKey;

    // The receiver's own texture, a copy of the sender's frame taken under
    // the sender's lock, and the view the frame loop draws.
    ComPtr<ID3D11Texture2D> copy;
    ComPtr<ID3D11ShaderResourceView> view;
    ComPtr<ID3D11Device> copyDevice;
    ComPtr<ID3D11Texture2D> copiedFrom; // the sender texture the copy is of
    std::string copiedSender;
    bool hasFrame = false;              // copy holds a frame of copiedFrom

    HANDLE accessMutex = nullptr;       // the sender's, when it has one
    std::string mutexSender;
    std::vector<std::string> refused;   // "sender|format" already logged
};

SpoutState& State() {
    static SpoutState state;
    return state;
}

// The bytes of a named mapping, at most `cap` of them (its real size by
// VirtualQuery, never what a writer claims). Empty when it does not exist.
std::vector<uint8_t> ReadMapping(const std::string& name, size_t cap, bool lock) {
    std::vector<uint8_t> bytes;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (!mapping) return bytes;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view) {
        MEMORY_BASIC_INFORMATION mbi{};
        const size_t size = VirtualQuery(view, &mbi, sizeof(mbi)) ? mbi.RegionSize : 0;
        HANDLE mutex = lock ? OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, (name + "_mutex").c_str()) : nullptr;
        bool owned = false;
        if (mutex) {
            const DWORD wait = WaitForSingleObject(mutex, kListLockWaitMs);
            owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        }
        // Without the lock a slot may be caught half rewritten; the parse is safe on any bytes.
        const uint8_t* p = static_cast<const uint8_t*>(view);
        bytes.assign(p, p + (size < cap ? size : cap));
        if (owned) ReleaseMutex(mutex);
        if (mutex) CloseHandle(mutex);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return bytes;
}

void DropCopy(SpoutState& s) {
    s.view.Reset();
    s.copy.Reset();
    s.copyDevice.Reset();
    s.copiedFrom.Reset();
    s.copiedSender.clear();
    s.hasFrame = false;
}

void DropShared(SpoutState& s) {
    s.shared.Reset();
    s.sender.clear();
    s.shareHandle = 0;
}

void DropView(SpoutState& s) {
    DropCopy(s);
    DropShared(s);
}

// Once per sender and format: a sender that keeps its format would fill the log at its frame rate.
void NoteRefusedFormat(SpoutState& s, const std::string& sender, uint32_t format) {
    const std::string key = sender + "|" + std::to_string(format);
    for (const std::string& k : s.refused)
        if (k == key) return;
    if (s.refused.size() >= kMaxRefusalsLogged) return;
    s.refused.push_back(key);
    char line[400];
    std::snprintf(line, sizeof(line), "Spout: o sender \"%s\" usa o formato %u, que nao pode ser desenhado",
                  sender.c_str(), format);
    Log("WARN", line);
}

// The sender's access mutex, opened once per sender; looked for again at
// every frame while the sender has none (it may make it later).
HANDLE AccessMutex(SpoutState& s, const std::string& sender) {
    if (s.mutexSender != sender) {
        if (s.accessMutex) CloseHandle(s.accessMutex);
        s.accessMutex = nullptr;
        s.mutexSender = sender;
    }
    if (!s.accessMutex)
        s.accessMutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, SpoutAccessMutexName(sender).c_str());
    return s.accessMutex;
}

// The receiver's own texture for frames like `src`, and its view.
bool MakeCopy(SpoutState& s, ID3D11Device* device, const D3D11_TEXTURE2D_DESC& src, DXGI_FORMAT viewFormat) {
    DropCopy(s);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = src.Width;
    desc.Height = src.Height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = src.Format;  // a copy needs the sender's own format; the view picks the colour format
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
    vd.Format = viewFormat;
    vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    vd.Texture2D.MipLevels = 1;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &s.copy)) ||
        FAILED(device->CreateShaderResourceView(s.copy.Get(), &vd, &s.view))) {
        DropCopy(s);
        return false;
    }
    s.copyDevice = device;
    return true;
}

}  // namespace

std::vector<std::string> ListSpoutSenders() {
    const std::vector<uint8_t> bytes = ReadMapping(kSpoutSenderNamesMapping, kMaxListBytes, true);
    return SpoutSendersForPicker(ParseSpoutSenderNames(bytes.data(), bytes.size()));
}

ID3D11ShaderResourceView* CopySpoutFrame(const std::string& sender, ID3D11Texture2D* senderTexture,
                                         ID3D11Device* device) {
    SpoutState& s = State();
    if (!senderTexture || !device) return nullptr;
    D3D11_TEXTURE2D_DESC src{};
    senderTexture->GetDesc(&src);
    // Multisampled frames would need a resolve; no sender is known to share one.
    const uint32_t viewFormat = src.SampleDesc.Count == 1 ? SpoutViewFormat(static_cast<uint32_t>(src.Format)) : 0;
    if (viewFormat == 0) {
        NoteRefusedFormat(s, sender, static_cast<uint32_t>(src.Format));
        DropCopy(s);
        return nullptr;
    }
    if (s.copiedFrom.Get() != senderTexture || s.copiedSender != sender) s.hasFrame = false;
    D3D11_TEXTURE2D_DESC have{};
    if (s.copy) s.copy->GetDesc(&have);
    if (!s.copy || s.copyDevice.Get() != device || have.Width != src.Width || have.Height != src.Height ||
        have.Format != src.Format) {
        if (!MakeCopy(s, device, src, static_cast<DXGI_FORMAT>(viewFormat))) {
            NoteRefusedFormat(s, sender, static_cast<uint32_t>(src.Format));
            return nullptr;
        }
    }
    s.copiedFrom = senderTexture;
    s.copiedSender = sender;

    // The sender draws into its texture while holding its access mutex: a
    // copy taken outside it may hold half of one frame and half of the next.
    // A sender without the mutex is copied as it is.
    HANDLE mutex = AccessMutex(s, sender);
    bool owned = false;
    if (mutex) {
        const DWORD wait = WaitForSingleObject(mutex, kAccessLockWaitMs);
        // A sender that died holding it hands it over abandoned: ours to release.
        owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    if (!mutex || owned) {
        ComPtr<ID3D11DeviceContext> context;
        device->GetImmediateContext(&context);
        context->CopySubresourceRegion(s.copy.Get(), 0, 0, 0, 0, senderTexture, 0, nullptr);
        // Submitted before the lock is let go, so that the sender's next
        // drawing cannot overtake the copy on the graphics processor.
        context->Flush();
        s.hasFrame = true;
    }
    if (owned) ReleaseMutex(mutex);
    return s.hasFrame ? s.view.Get() : nullptr;
}

ID3D11ShaderResourceView* GetSpoutTexture(const std::string& name, ID3D11Device* device, float* aspect) {
    SpoutState& s = State();
    if (!device) return nullptr;
    std::string sender = name;
    if (sender.empty()) {
        const std::vector<uint8_t> active = ReadMapping(kSpoutActiveSenderMapping, kSpoutNameSlot, false);
        sender = ParseSpoutSlotName(active.data(), active.size());
    }
    if (!ValidSpoutSenderName(sender)) {
        DropView(s);
        return nullptr;
    }
    const std::vector<uint8_t> record = ReadMapping(sender, kSpoutSenderInfoBytes, false);
    SpoutSenderInfo info;
    const SpoutInfoVerdict verdict = ReadSpoutSenderInfo(record.data(), record.size(), info);
    if (verdict != SpoutInfoVerdict::Ok) {
        if (verdict == SpoutInfoVerdict::BadFormat) {
            uint32_t format = 0;  // a refused format means the whole record was there
            std::memcpy(&format, record.data() + 12, sizeof format);
            NoteRefusedFormat(s, sender, format);
        }
        DropView(s);
        return nullptr;
    }
    if (!s.shared || s.sender != sender || s.shareHandle != info.shareHandle || s.device.Get() != device) {
        // The copy stays for the next sender of its size; it shows no frame of this one before a copy.
        DropShared(s);
        char key[300];
        std::snprintf(key, sizeof(key), "%s|%08X", sender.c_str(), info.shareHandle);
        if (s.failedKey != key) {
            s.failedKey.clear();
            s.retry = SourceRetry{};
        }
        const uint64_t now = GetTickCount64();
        if (!RetryDue(s.retry, now)) return nullptr;
        // The handle crosses processes as 32 bits; it is widened back the way it was narrowed.
        HANDLE shared = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(info.shareHandle));
        ComPtr<ID3D11Texture2D> texture;
        const HRESULT hr = device->OpenSharedResource(shared, __uuidof(ID3D11Texture2D),
                                                      reinterpret_cast<void**>(texture.GetAddressOf()));
        if (FAILED(hr)) {
            if (s.failedKey != key) {
                char line[400];
                std::snprintf(line, sizeof(line),
                              "Spout: falha ao abrir a textura compartilhada do sender \"%s\" (hr=0x%08lX)",
                              sender.c_str(), static_cast<unsigned long>(hr));
                Log("WARN", line);
                s.failedKey = key;
            }
            NoteRetryFailure(s.retry, now);
            return nullptr;
        }
        NoteRetrySuccess(s.retry);
        s.failedKey.clear();
        s.device = device;
        s.shared = texture;
        s.sender = sender;
        s.shareHandle = info.shareHandle;
    }
    s.info = info;
    ID3D11ShaderResourceView* view = CopySpoutFrame(sender, s.shared.Get(), device);
    if (view && aspect) *aspect = SpoutAspect(info);
    return view;
}
