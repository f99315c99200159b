#include "ui/blend_photo_import_win.h"

#include <windows.h>
#include <commdlg.h>

#include <memory>
#include <new>

#include "capture/still_images_win.h"
#include "render/renderer_win.h"
#include "settings/paths.h"
#include "ui/file_dialog_win.h"
#include "ui/tab_rules.h"

extern Renderer* renderer;

namespace {

// Made by the dialog's worker, handed to the main thread by the runner.
struct DecodedPhoto {
    HRESULT result = E_FAIL;
    DecodedImage image;
};

}  // namespace

// A large photo takes a while to decode: that happens on the dialog's worker,
// and only the upload on the main thread.
bool StartBlendPhotoImport(std::string&) {
    if (!renderer || !renderer->device) return false;
    FileDialogRequest request;
    request.filters = {{L"Imagens (*.png;*.jpg;*.jpeg;*.bmp)", L"*.png;*.jpg;*.jpeg;*.bmp"}};
    request.flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
    const uint32_t level = static_cast<uint32_t>(renderer->device->GetFeatureLevel());
    auto photo = std::make_shared<DecodedPhoto>();
    StartFileDialog(
        request,
        [photo](const std::wstring& path) {
            const bool used = UseDecodedBlendPhoto(path, photo->result, photo->image);
            photo->image = DecodedImage{};
            if (!used) return;
            const size_t cut = path.find_last_of(L"\\/");
            g_blendingTab.blendPhotoName = WideToUtf8(cut == std::wstring::npos ? path : path.substr(cut + 1));
        },
        [photo, level](const std::wstring& path) {
            try {
                photo->result = DecodeImageOnThisThread(path, level, photo->image);
            } catch (const std::bad_alloc&) {
                photo->result = E_OUTOFMEMORY;
            }
        });
    return false;
}
