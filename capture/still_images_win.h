// The two still pictures of the blend group, made once on the renderer's
// device: the test pattern of the colour test and the operator's photo.
// Main thread only (COM initialised on it), but for the decoding half below.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <string>

#include "render/renderer_win.h"

// The test pattern's view, made at the first call and kept for the run;
// null without a renderer or device, or when it cannot be made (the next
// call tries again).
ID3D11ShaderResourceView* GetTestPatternTexture();

// Loads an image file as the blend photo; on failure the previous photo
// stays and one line says why.
bool LoadImageTexture(const std::wstring& path);
// The same in two halves, so that a large photo is decoded away from the
// frame loop. On any thread (COM and an imaging factory of its own for the
// call): the file decoded for a device of that feature level (read on the
// main thread before).
HRESULT DecodeImageOnThisThread(const std::wstring& path, uint32_t featureLevel, DecodedImage& out);
// Main thread: the decoded picture (`decoded` is the decode's result)
// uploaded as the blend photo; false, the previous photo kept and one line
// said, when either half failed.
bool UseDecodedBlendPhoto(const std::wstring& path, HRESULT decoded, const DecodedImage& image);

// The blend photo's view, or null (the frame loop's blendPhoto getter).
ID3D11ShaderResourceView* GetBlendPhoto();

// The Blending tab's remove button; also shutdown, before the renderer goes.
void ReleaseBlendPhoto();

// Both views released (shutdown, before the renderer is destroyed).
void ReleaseStillImages();
