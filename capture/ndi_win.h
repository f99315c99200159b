// NDI sources: receivers per source name on the optional NDI runtime, the
// list of sources its finder knows, and the view the frame loop draws.
//
// The runtime (capture/ndi_abi.h) is loaded at the first NDI use; when it is
// absent the program runs on, logs "NDI indisponivel" once, lists no source
// and draws nothing for NDI sources. Frames are polled with a zero time-out
// and checked (capture/ndi_frame.h) before they are copied. Main thread only.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/source_upkeep.h"

// The newest frame of the source `name` as a view on `device`, owned here,
// or null. *aspect gets width / height whenever the source has a receiver.
ID3D11ShaderResourceView* GetNdiTexture(const std::string& name, ID3D11Device* device, float* aspect);
// The names of the sources the finder knows now, in its order.
std::vector<std::string> ListNdiSources();
// The runtime could be loaded (loads it at the first call).
bool IsNdiAvailable();

// Where the runtime is looked for at the next load: a folder (absolute), or
// empty for the runtime's own folder and the program's. For tests.
void SetNdiRuntimeFolder(const std::wstring& folder);
// The upkeep's part for NDI (capture/source_upkeep.h; plugged in at the first
// receiver): the receiver of a source no channel has shown lately is
// destroyed, so that it stops receiving; a later call connects again.
void RetireIdleNdiReceivers(const SourceUpkeepTurn& turn);

// What the receivers hold now, for the tests and the benchmark.
struct NdiReceiverStats {
    int32_t receivers = 0;
    uint64_t textureBytes = 0;
};
NdiReceiverStats GetNdiReceiverStats();

// Destroys every receiver, the finder and the runtime's instance and unloads
// it; the next NDI use loads it again.
void ShutdownNdi();
