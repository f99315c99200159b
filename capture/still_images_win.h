// The two still pictures of the blend group, made once on the renderer's
// device: the test pattern of the colour test and the operator's photo.
// Main thread only; COM initialised on it.
#pragma once

#include <d3d11.h>

#include <string>

// The test pattern's view, made at the first call and kept for the run;
// null without a renderer or device, or when it cannot be made (the next
// call tries again).
ID3D11ShaderResourceView* GetTestPatternTexture();

// Loads an image file as the blend photo; on failure the previous photo
// stays and one line says why.
bool LoadImageTexture(const std::wstring& path);

// The blend photo's view, or null (the frame loop's blendPhoto getter).
ID3D11ShaderResourceView* GetBlendPhoto();

// The Blending tab's remove button; also shutdown, before the renderer goes.
void ReleaseBlendPhoto();

// Both views released (shutdown, before the renderer is destroyed).
void ReleaseStillImages();
