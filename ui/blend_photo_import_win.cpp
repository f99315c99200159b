#include "ui/blend_photo_import_win.h"

#include <windows.h>
#include <commdlg.h>

#include <memory>
#include <new>
#include <utility>

#include "capture/still_images_win.h"
#include "render/renderer_win.h"
#include "ui/blend_photo_import.h"
#include "ui/file_dialog_win.h"
#include "ui/tab_rules.h"
#include "settings/paths.h"

extern Renderer* renderer;

// The decode on the dialog's worker, the upload on the main thread
// (blend_photo_import.h decides which runs where).
bool StartBlendPhotoImport(std::string&) {
    if (!renderer || !renderer->device) return false;
    FileDialogRequest request;
    request.filters = {{L"Imagens (*.png;*.jpg;*.jpeg;*.bmp)", L"*.png;*.jpg;*.jpeg;*.bmp"}};
    request.flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
    const uint32_t level = static_cast<uint32_t>(renderer->device->GetFeatureLevel());
    FileDialogJob job = BlendPhotoImportJob([level](const std::wstring& path) -> UploadDecodedPhoto {
        try {
            auto image = std::make_shared<DecodedImage>();
            const HRESULT result = DecodeImageOnThisThread(path, level, *image);
            return [path, result, image] { return UseDecodedBlendPhoto(path, result, *image); };
        } catch (const std::bad_alloc&) {
            return [path] { return UseDecodedBlendPhoto(path, E_OUTOFMEMORY, DecodedImage{}); };
        }
    }, [](const std::wstring& fileName) { g_blendingTab.blendPhotoName = WideToUtf8(fileName); });
    StartFileDialog(request, std::move(job.onChosen), std::move(job.work));
    return false;
}
