// The Blending tab's test-image import (the importBlendPhoto seam): the open
// dialog on its worker thread; once it closes, the picture is loaded on the
// main thread and blendPhotoName set. A failed load leaves the previous
// image and name. Answers false at once: nothing is loaded in this frame.
#pragma once

#include <string>

bool StartBlendPhotoImport(std::string& fileName);
