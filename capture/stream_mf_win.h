// Network streams through Media Foundation: one worker thread per address,
// which opens the address, decodes it to B, G, R, x frames and hands them to
// the main thread through the entry's shared state; the main thread only
// uploads. A stream that fails, ends or drops is opened again on the
// back-off; its state is readable for the panel.
//
// Supports: every address the system's Media Foundation opens; http(s) clips
// where it has no handler for them (fetched into memory through WinHTTP, at
// most kMaxFetchedStreamBytes); "file:///C:/..." addresses where only the
// plain path opens; clips played at their own rate, over and over; a stream
// no source shows any more is closed after a few seconds (no more fetching
// or decoding) and opened again when a source asks for it.
// Does not: log or show an address (the panel shows RedactStreamAddress's
// form), or read audio.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <string>

#include "capture/source_upkeep.h"

struct MFCamera;

// The stream's view, owned here, or null. An address that is empty, shorter
// than 3 bytes or lacks "://" is ignored. The first call for an address
// starts its worker and returns null.
ID3D11ShaderResourceView* GetNetworkTexture(const std::string& url, ID3D11Device* device, float* aspect);

// 0 not opened yet, 1 connecting (or waiting to reopen, or for its texture),
// 2 ready, 3 failed (retried on the back-off).
int32_t GetNetworkStreamState(const std::string& url);

// Starts the entry's worker on the address; nothing when it has one.
void NetworkSourceStart(MFCamera& entry, const std::wstring& url, ID3D11Device* device);

// What a stream's worker did so far, for the panel and the tests.
struct NetworkStreamStats {
    uint32_t attempts = 0;  // opens tried
    uint32_t opens = 0;     // opens that worked
};
NetworkStreamStats GetNetworkStreamStats(const std::string& url);

// The upkeep's part for streams (plugged in at the first one): stops the
// workers of those the frame loop no longer asks for (capture/source_upkeep.h).
void RetireIdleStreams(const SourceUpkeepTurn& turn);
