// A still picture of one monitor, taken on a worker thread: the GDI copy of
// a whole monitor takes longer than a frame, and the outputs must keep
// running meanwhile. The main thread starts it and polls for the result; the
// texture is made on the main thread once the pixels are in.
//
// Supports: one still in flight at a time; a new start abandons the one in
// flight (its worker ends on its own and its pixels are dropped).
// Does not: cancel a GDI copy already under way.
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>

// Main thread: reads the monitor's rectangle and starts the copy. False
// (nothing started, any still in flight abandoned) when the index is not a
// valid monitor.
bool StartMonitorSnapshot(int32_t index);
// Main thread: true once the started still is done; then `view` holds it
// (R8G8B8A8, made on `device`) or stays null when the copy or the texture
// failed. False while the copy runs or when none was started.
bool FinishMonitorSnapshot(ID3D11Device* device, Microsoft::WRL::ComPtr<ID3D11ShaderResourceView>& view,
                           int32_t& width, int32_t& height);
