#include "ui/blend_photo_import_win.h"

#include <windows.h>
#include <commdlg.h>

#include "capture/still_images_win.h"
#include "settings/paths.h"
#include "ui/file_dialog_win.h"
#include "ui/tab_rules.h"

bool StartBlendPhotoImport(std::string&) {
    FileDialogRequest request;
    request.filters = {{L"Imagens (*.png;*.jpg;*.jpeg;*.bmp)", L"*.png;*.jpg;*.jpeg;*.bmp"}};
    request.flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
    StartFileDialog(request, [](const std::wstring& path) {
        if (!LoadImageTexture(path)) return;
        const size_t cut = path.find_last_of(L"\\/");
        g_blendingTab.blendPhotoName = WideToUtf8(cut == std::wstring::npos ? path : path.substr(cut + 1));
    });
    return false;
}
