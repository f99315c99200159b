// Where the optional NDI runtime is loaded from. Only ever by full path: a
// bare file name goes through the ordinary library search, whose working
// folder and PATH folders anyone may have put a DLL of that name into, and
// the program would run it. The runtime's installer names its folder in an
// environment variable of its major version; a runtime shipped beside the
// program is loaded from the program's own folder by a search that leaves
// the working folder and PATH out (ndi_win.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

// The installer's variables, newest version first.
inline constexpr const char* kNdiRuntimeFolderVariables[] = {"NDI_RUNTIME_DIR_V6", "NDI_RUNTIME_DIR_V5",
                                                             "NDI_RUNTIME_DIR_V4", "NDI_RUNTIME_DIR_V3"};

// A folder that names its drive or server ("C:\..." or "\\server\..."), so
// that it never resolves against the working folder.
bool IsAbsoluteWindowsFolder(const std::wstring& folder);

// The full paths to try, in order, for the runtime file `fileName`: only in
// `folder` when one is given; else in each installer variable's folder (read
// through `variable`, empty when unset) that is absolute. Nothing relative
// and no path twice.
std::vector<std::wstring> NdiRuntimeCandidates(const std::wstring& folder, const std::wstring& fileName,
                                               const std::function<std::wstring(const char*)>& variable);
