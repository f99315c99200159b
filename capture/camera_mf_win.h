// Cameras through Media Foundation: the system's video-capture devices by
// their position in its list, each read by a worker thread of its own (the
// main thread never waits for a device), uploaded into a dynamic texture.
//
// Supports: a camera that is missing or cannot open (tried again on the
// back-off, null meanwhile); one that is unplugged while open (reopened on
// the same back-off; nothing is shown while it is failed); a camera no source
// shows any more is closed after a few seconds (its light goes off) and
// opened again when a source asks for it.
// Does not: choose among a camera's formats (the reader's current one is
// taken), or log anything.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/source_upkeep.h"

// The camera's view, owned here, or null. The first call for an index starts
// its worker and returns null; the aspect is written only while a picture is shown.
ID3D11ShaderResourceView* GetCameraTexture(int32_t deviceIndex, ID3D11Device* device, float* aspect);

// The friendly names of the video-capture devices in the system's order
// ("Camera" for one whose name cannot be read).
std::vector<std::wstring> EnumerateCameras();

// As GetNetworkStreamState, for a camera index.
int32_t GetCameraState(int32_t deviceIndex);

// The upkeep's part for cameras (plugged in at the first one): stops the
// workers of those the frame loop no longer asks for (capture/source_upkeep.h).
void RetireIdleCameras(const SourceUpkeepTurn& turn);
