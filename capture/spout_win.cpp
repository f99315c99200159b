#include "capture/spout_win.h"

#include <windows.h>

#include <wrl/client.h>

#include <cstdio>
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

struct SpoutState {
    ComPtr<ID3D11Device> device;        // the device the view was made on
    ComPtr<ID3D11Texture2D> texture;    // the sender's texture opened on it
    ComPtr<ID3D11ShaderResourceView> view;
    std::string sender;                 // whose texture
    uint32_t shareHandle = 0;
    SpoutSenderInfo info;
    SourceRetry retry;                  // for the texture named by failedKey
    std::string failedKey;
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

void DropView(SpoutState& s) {
    s.view.Reset();
    s.texture.Reset();
    s.sender.clear();
    s.shareHandle = 0;
}

}  // namespace

std::vector<std::string> ListSpoutSenders() {
    const std::vector<uint8_t> bytes = ReadMapping(kSpoutSenderNamesMapping, kMaxListBytes, true);
    return SpoutSendersForPicker(ParseSpoutSenderNames(bytes.data(), bytes.size()));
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
    if (ReadSpoutSenderInfo(record.data(), record.size(), info) != SpoutInfoVerdict::Ok) {
        DropView(s);
        return nullptr;
    }
    if (!s.view || s.sender != sender || s.shareHandle != info.shareHandle || s.device.Get() != device) {
        DropView(s);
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
        HRESULT hr = device->OpenSharedResource(shared, __uuidof(ID3D11Texture2D),
                                                reinterpret_cast<void**>(texture.GetAddressOf()));
        ComPtr<ID3D11ShaderResourceView> view;
        if (SUCCEEDED(hr)) hr = device->CreateShaderResourceView(texture.Get(), nullptr, &view);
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
        s.texture = texture;
        s.view = view;
        s.sender = sender;
        s.shareHandle = info.shareHandle;
    }
    s.info = info;
    if (aspect) *aspect = SpoutAspect(info);
    return s.view.Get();
}
