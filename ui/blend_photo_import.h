// The Blending tab's test-image import, decided without a window: a large
// photo takes a while to decode, so that happens on the file dialog's worker
// thread; only the upload runs on the main thread, and the name is shown
// once both worked. A failed load leaves the previous image and name.
#pragma once

#include <functional>
#include <string>

#include "ui/file_dialog.h"

// Main thread: the decoded picture uploaded as the blend photo; false, the
// previous photo kept, when the decode or the upload failed.
using UploadDecodedPhoto = std::function<bool()>;
// Worker thread: the chosen file decoded, touching no state of the main
// thread; gives back the upload of what it made.
using DecodePhoto = std::function<UploadDecodedPhoto(const std::wstring& path)>;

// Main thread: the chosen file's name (without its folder) as blendPhotoName.
using ShowPhotoName = std::function<void(const std::wstring& fileName)>;

FileDialogJob BlendPhotoImportJob(DecodePhoto decode, ShowPhotoName showName);
