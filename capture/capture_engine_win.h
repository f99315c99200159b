// The capture of one monitor as a Direct3D 11 texture on the renderer's
// device: desktop duplication (on a device of the monitor's own adapter when
// that is not the renderer's, carried over through a staging copy), with
// Windows.Graphics.Capture and then GDI as fallbacks while duplication cannot
// be had. The retry and fallback decisions are capture_grab.h's; this side
// performs the steps. Main thread only.
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_grab.h"
#include "capture/duplication_setup.h"
#include "capture/monitor_list.h"

class Renderer;

// The GDI path's objects, made at the first GDI grab and kept while the size
// stays: the screen's and a memory device context, and a top-down 32-bit DIB
// section selected into it, whose pixels are uploaded straight from its memory.
struct GdiScreenCopy {
    HDC screen = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    void* pixels = nullptr;
    uint32_t width = 0, height = 0;
};

class CaptureEngine {
public:
    CaptureEngine();
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    ID3D11Device* device = nullptr;  // the renderer's; not owned
    Microsoft::WRL::ComPtr<IDXGIOutputDuplication> duplication;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;  // the newest picture
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> srv;  // what the frame loop draws
    Microsoft::WRL::ComPtr<ID3D11Device> ownDevice;  // on the monitor's adapter, when not the renderer's
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> ownContext;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> staging;  // CPU-readable, on the device that duplicates
    Microsoft::WRL::ComPtr<IDXGIResource> frame;  // the acquired duplication frame
    bool hybrid = false;
    int32_t monitorIndex = 0;
    bool generateMips = true;
    MonitorRect monitorRect;
    std::string deviceName;  // the display's identity, empty when the index was not listed
    DuplicationSetupState setup;  // the own device is kept across retries
    OutputRotation rotation = OutputRotation::Identity;  // of the duplicated output
    std::vector<uint8_t> upright;  // a rotated output's frame, turned upright on its way over
    // fallbackMode, retryCounter and frameHeld live here.
    CaptureGrabState grab;
    CaptureTurn turn;  // this turn's grab, reused by a second grab before the release
    CaptureGrabSteps steps;
    GdiScreenCopy gdi;  // the GDI path's device contexts and bitmap, kept across grabs
};

// Binds the engine to a monitor of the monitor list and tries duplication at once.
void SelectMonitor(CaptureEngine& engine, ID3D11Device* device, int32_t monitorIndex, bool generateMips);

// After the monitor list was rebuilt (a display change): every engine finds
// its display again by its device name and, when its rectangle changed or it
// came back, starts over on it at its new size; a display that is gone leaves
// its engine black (and says so) rather than showing another display.
void FollowMonitorChange(CaptureEngine& engine);
void ResyncMonitorCaptures();

// (Re)creates the duplication; S_OK on success.
HRESULT InitDuplication(CaptureEngine& engine);

// The newest picture. On S_OK *out holds a counted reference to the engine's
// texture (the frame loop drops it and draws srv). E_PENDING while no picture
// exists, E_FAIL when a copy cannot be prepared, the duplication's own codes
// otherwise.
HRESULT CaptureEngineGrab(CaptureEngine& engine, ID3D11Texture2D** out);

// End of the turn: returns a held duplication frame. A grab before it in the
// same turn reuses the turn's first grab.
void CaptureEngineReleaseFrame(CaptureEngine& engine);

// Releases everything the engine holds; the caller deletes it.
void CaptureEngineRelease(CaptureEngine& engine);

// GDI copy of the monitor's rectangle into the engine's texture (made at the
// monitor's size when missing); S_OK with a picture.
HRESULT GdiCaptureMonitor(CaptureEngine& engine);

// Opaque R8G8B8A8 pixels of a screen area through GDI; safe on any thread
// (it reads nothing of the application state).
bool ReadScreenRgba(int32_t left, int32_t top, uint32_t width, uint32_t height, std::vector<uint8_t>& rgba);

// A still picture of monitor `index` as an R8G8B8A8 view that the caller
// owns. Nothing is written on failure.
bool CaptureMonitorSnapshot(int32_t index, ID3D11Device* device, ID3D11ShaderResourceView** view, int* width,
                            int* height);

// Installs the engine factory of monitor_capture_map.h on this renderer:
// engines are made on its device, with mips unless it is in weak-GPU mode.
// Null (or a renderer without a device) makes no engines.
void InstallCaptureEngines(Renderer* renderer);
