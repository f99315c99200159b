#include "ui/blend_photo_import.h"

#include <memory>
#include <utility>

FileDialogJob BlendPhotoImportJob(DecodePhoto decode, ShowPhotoName showName) {
    auto upload = std::make_shared<UploadDecodedPhoto>();
    FileDialogJob job;
    job.work = [upload, decode = std::move(decode)](const std::wstring& path) { *upload = decode(path); };
    job.onChosen = [upload, showName = std::move(showName)](const std::wstring& path) {
        const bool used = *upload && (*upload)();
        *upload = nullptr;  // the decoded pixels go now
        if (!used) return;
        const size_t cut = path.find_last_of(L"\\/");
        showName(cut == std::wstring::npos ? path : path.substr(cut + 1));
    };
    return job;
}
