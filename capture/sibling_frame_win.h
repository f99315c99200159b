// The sibling program's frames: the reader thread on the named mapping
// "Local\TaviroQuadro" and its mutex "Local\TaviroQuadroMx", and the texture
// the frame loop draws as the overlay. The rules are sibling_frame.h; this
// side opens, maps, locks and uploads.
//
// Supports: a writer that starts after us, stops, and starts again at another
// size; a writer that died holding the mutex (an abandoned wait owns it); a
// device other than the one the texture was made on (the texture is made again).
// Does not: write to the mapping, or log anything.
#pragma once

#include <d3d11.h>

#include <cstdint>

inline constexpr wchar_t kTaviroMappingName[] = L"Local\\TaviroQuadro";
inline constexpr wchar_t kTaviroMutexName[] = L"Local\\TaviroQuadroMx";

// The newest frame's view on `device`, owned here, or null (nothing to draw).
// *updated is true only when this call uploaded a new frame. Starts the reader
// thread when it is not running (at the first call). Main thread only.
ID3D11ShaderResourceView* GetTaviroTexture(ID3D11Device* device, bool* updated);

// Stops and joins the reader when it runs; the join waits at most for its
// current copy (its sleeps end at once). Called once at shutdown.
void StopTaviroReader();
