#include "capture/sibling_frame_win.h"

#include <windows.h>

#include <wrl/client.h>

#include "capture/pixel_copy.h"
#include "capture/sibling_frame.h"
#include "capture/texture_copy_win.h"

using Microsoft::WRL::ComPtr;

namespace {

// The reader thread's handles; only that thread touches them.
struct MappingHandles {
    HANDLE mapping = nullptr;
    const void* view = nullptr;
    HANDLE mutex = nullptr;
};

// Main-thread state of the getter.
struct TextureState {
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11ShaderResourceView> view;
    ID3D11Device* device = nullptr;  // the device the texture was made on (kept alive by the texture)
    uint32_t width = 0, height = 0;
    uint32_t lastUploaded = 0;
};

// Never destroyed: a process that ends without the shutdown steps (the
// updater's exit) must not meet a joinable thread in a static destructor.
TaviroFrameBuffer& g_taviro = *new TaviroFrameBuffer;
MappingHandles g_handles;
HANDLE g_stopEvent = nullptr;  // set by StopTaviroReader to cut the reader's sleep short
TextureState g_texture;

void CloseMapping() {
    if (g_handles.view) UnmapViewOfFile(g_handles.view);
    if (g_handles.mapping) CloseHandle(g_handles.mapping);
    if (g_handles.mutex) CloseHandle(g_handles.mutex);
    g_handles = MappingHandles{};
}

TaviroView OpenMapping() {
    CloseMapping();
    g_handles.mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kTaviroMappingName);
    if (!g_handles.mapping) return TaviroView{};
    g_handles.view = MapViewOfFile(g_handles.mapping, FILE_MAP_READ, 0, 0, 0);
    MEMORY_BASIC_INFORMATION info{};
    if (!g_handles.view || VirtualQuery(g_handles.view, &info, sizeof info) != sizeof info) {
        CloseMapping();
        return TaviroView{};
    }
    // The size of what is really mapped, whatever the header will claim.
    g_handles.mutex = OpenMutexW(SYNCHRONIZE, FALSE, kTaviroMutexName);  // may be missing
    return TaviroView{static_cast<const uint8_t*>(g_handles.view), static_cast<uint64_t>(info.RegionSize)};
}

bool LockMutex(uint32_t waitMs) {
    if (!g_handles.mutex) return false;
    const DWORD r = WaitForSingleObject(g_handles.mutex, waitMs);
    // A writer that died holding the mutex hands it to us abandoned: we own
    // it and must release it, or the next writer could never take it.
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

TaviroReaderOps ReaderOps() {
    TaviroReaderOps ops;
    ops.open = &OpenMapping;
    ops.close = &CloseMapping;
    ops.lock = &LockMutex;
    ops.unlock = [] { ReleaseMutex(g_handles.mutex); };
    ops.tick = [] { return static_cast<uint32_t>(GetTickCount64()); };
    ops.sleep = [](uint32_t ms) { WaitForSingleObject(g_stopEvent, ms); };
    return ops;
}

void StartReader() {
    if (!g_stopEvent) g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_stopEvent);
    // A reader started again (after a stop) must not hand out the frame of
    // the writer it saw before.
    WithdrawTaviroFrame(g_taviro);
    g_taviro.running = true;
    g_taviro.readerThread = std::thread(TaviroFrameReader, std::ref(g_taviro), ReaderOps());
}

bool MakeTexture(ID3D11Device* device, uint32_t width, uint32_t height) {
    g_texture.view.Reset();
    g_texture.texture.Reset();
    g_texture.device = nullptr;
    g_texture.width = g_texture.height = 0;
    if (!CreateDynamicBgraTexture(device, width, height, g_texture.texture, g_texture.view)) return false;
    g_texture.device = device;
    g_texture.width = width;
    g_texture.height = height;
    return true;
}

}  // namespace

ID3D11ShaderResourceView* GetTaviroTexture(ID3D11Device* device, bool* updated) {
    if (updated) *updated = false;
    if (!device) return nullptr;
    if (!g_taviro.running && !g_taviro.readerThread.joinable()) StartReader();

    const TaviroViewStep step = PlanTaviroView(g_taviro, g_texture.lastUploaded);
    if (step == TaviroViewStep::None) return nullptr;
    if (step == TaviroViewStep::Current && g_texture.device == device) return g_texture.view.Get();

    // Another device's view is no view for this one: past here it is made again on `device`.
    std::lock_guard<std::mutex> lock(g_taviro.frameMutex);
    const uint32_t w = g_taviro.frameWidth, h = g_taviro.frameHeight;
    // Read under the lock: the frame and its number belong together.
    const uint32_t sequence = g_taviro.frameSequence;
    // An empty hand-over withdrew the picture (the writer started again).
    if (w == 0 || h == 0 || g_taviro.frame.size() < TaviroFrameBytes(w, h)) return nullptr;
    if (!g_texture.texture || w != g_texture.width || h != g_texture.height || g_texture.device != device) {
        if (!MakeTexture(device, w, h)) return nullptr;
    }
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (SUCCEEDED(context->Map(g_texture.texture.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
        const size_t rowBytes = static_cast<size_t>(w) * 4u;
        CopyPixelRows(static_cast<uint8_t*>(mapped.pData), mapped.RowPitch, g_taviro.frame.data(),
                      static_cast<int64_t>(rowBytes), rowBytes, h, false);
        context->Unmap(g_texture.texture.Get(), 0);
    }
    // A failed map still counts the frame as uploaded: the next one is tried.
    g_texture.lastUploaded = sequence;
    if (updated) *updated = true;
    return g_texture.view.Get();
}

void StopTaviroReader() {
    if (!g_taviro.running && !g_taviro.readerThread.joinable()) return;
    g_taviro.running = false;
    if (g_stopEvent) SetEvent(g_stopEvent);
    if (g_taviro.readerThread.joinable()) g_taviro.readerThread.join();
}
