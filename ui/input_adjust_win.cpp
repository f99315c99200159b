// The Windows side of the input-adjust window: the capture monitor's still
// (taken off the main thread), the control window's size, the stream state.
#include "ui/input_adjust.h"

#include <windows.h>

#include <d3d11.h>
#include <wrl/client.h>

#include "app/frame_loop_win.h"
#include "app/shell_win.h"
#include "capture/monitor_snapshot_win.h"
#include "capture/stream_mf_win.h"
#include "render/renderer_win.h"

namespace {

ImTextureID TextureOf(ID3D11ShaderResourceView* view) {
    return static_cast<ImTextureID>(reinterpret_cast<uintptr_t>(view));
}

bool TakeSnapshot(InputAdjustImage& image) {
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> view;
    int32_t w = 0, h = 0;
    if (!FinishMonitorSnapshot(renderer ? renderer->device.Get() : nullptr, view, w, h)) return false;
    image = InputAdjustImage{};
    if (!view) return true;
    // The panel owns this reference until it releases the still.
    image.texture = TextureOf(view.Detach());
    image.width = w;
    image.height = h;
    return true;
}

void ReleaseSnapshot(ImTextureID texture) {
    if (texture != ImTextureID_Invalid)
        reinterpret_cast<ID3D11ShaderResourceView*>(static_cast<uintptr_t>(texture))->Release();
}

void ResizeControlWindow(int32_t width, int32_t height, bool raise) {
    if (!mainWindow) return;
    if (raise)
        SetWindowPos(mainWindow, HWND_TOPMOST, 0, 0, width, height, SWP_NOMOVE | SWP_SHOWWINDOW);
    else
        SetWindowPos(mainWindow, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void InstallInputAdjustFeeds() {
    InputAdjustFeeds f;
    f.requestSnapshot = [](int32_t monitor) {
        if (renderer) StartMonitorSnapshot(monitor);
    };
    f.takeSnapshot = TakeSnapshot;
    f.releaseSnapshot = ReleaseSnapshot;
    f.resizeControlWindow = ResizeControlWindow;
    f.streamState = GetNetworkStreamState;
    SetInputAdjustFeeds(std::move(f));
}
