// The Blending tab's test-image import (the importBlendPhoto seam): the open
// dialog on its worker thread, which then decodes the picture; the main
// thread uploads it and sets blendPhotoName. A failed load leaves the previous
// image and name. Answers false at once: nothing is loaded in this frame.
#pragma once

#include <string>

bool StartBlendPhotoImport(std::string& fileName);
