// Window and monitor capture through Windows.Graphics.Capture. The few
// Windows Runtime interfaces used are declared in graphics_capture_win.cpp and
// activated at run time; where the system has none of them (older Windows,
// Wine), every capture here reports itself unavailable and the callers fall
// back (screen capture to GDI, window sources to nothing). Frames are polled
// on the main thread; one mutex guards the two capture maps.
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <inspectable.h>
#include <wrl/client.h>

#include <cstdint>

#include "capture/source_upkeep.h"

// One captured window or monitor. The Windows Runtime objects are kept as
// plain inspectable pointers; graphics_capture_win.cpp knows their interfaces.
struct WindowCapture {
    Microsoft::WRL::ComPtr<IInspectable> pool;     // free-threaded frame pool, B8G8R8A8, 2 buffers
    Microsoft::WRL::ComPtr<IInspectable> session;
    Microsoft::WRL::ComPtr<IInspectable> item;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;  // copy of the newest frame, on the renderer's device
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> srv;  // window captures only
    uint32_t width = 0, height = 0;
    float aspect = 16.0f / 9.0f;
    bool failed = false;  // given up until the entry is retired
    uint64_t lastUseMs = 0;  // window captures: the tick of the frame loop's last call for its picture
};

// The system offers Windows.Graphics.Capture (the session's own support query).
bool IsGraphicsCaptureSupported();

// The newest picture of a window, owned by the capture (the caller keeps no
// reference). Null while the window has no picture: no handle, a handle that
// is no longer a window, a capture that cannot be had, or no frame yet. On a
// picture, *aspect receives its width / height.
ID3D11ShaderResourceView* GetWindowCaptureTexture(HWND window, ID3D11Device* device, float* aspect);

// The newest picture of a monitor, owned by the capture; null until the first
// frame and whenever the capture cannot be had.
ID3D11Texture2D* GetMonitorCaptureTexture(HMONITOR monitor, ID3D11Device* device);

bool CreateWindowCapture(WindowCapture& entry, HWND window, ID3D11Device* device);
bool CreateMonitorCapture(WindowCapture& entry, HMONITOR monitor, ID3D11Device* device);

// The renderer's device as a Windows Runtime Direct3D device, or null.
Microsoft::WRL::ComPtr<IInspectable> CreateWinRtDevice(ID3D11Device* device);

void CloseWindowCapture(WindowCapture& entry);

// The upkeep's part for window captures (capture/source_upkeep.h; plugged in
// at the first window asked for): the capture of a window no source has
// shown lately is closed and forgotten (a slideshow window made anew at every
// service would otherwise leave a frame pool and a texture behind each time),
// and a later call starts it again.
void RetireIdleWindowCaptures(const SourceUpkeepTurn& turn);

// What the window captures hold now, for the tests and the benchmark.
struct WindowCaptureStats {
    int32_t captures = 0;       // entries, failed ones too
    uint64_t textureBytes = 0;  // their textures, every mip level
};
WindowCaptureStats GetWindowCaptureStats();

// Takes `entry` into the registry as the capture of `window`, last drawn at
// `usedMs`, as a started capture is kept: the way in for the tests and the
// benchmark where the system has no Windows.Graphics.Capture to start one.
void AdoptWindowCapture(HWND window, WindowCapture entry, uint64_t usedMs);
