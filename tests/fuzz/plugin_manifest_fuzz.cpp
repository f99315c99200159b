// Any bytes as the plug-in manifest: reading never throws, and an archive
// path taken from it is always a path on the service host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/plugin_install.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    PluginManifest m;
    std::string version;
    ReadManifestVersion(body, version);
    if (!ReadPluginManifest(body, m)) return 0;
    const UrlSplitter split = [](const std::string& url, std::string& host, std::string& path) {
        const size_t at = url.find("://");
        if (at == std::string::npos) return false;
        const size_t slash = url.find('/', at + 3);
        host = url.substr(at + 3, slash == std::string::npos ? std::string::npos : slash - at - 3);
        path = slash == std::string::npos ? "" : url.substr(slash);
        return true;
    };
    const std::string path = ArchivePathForUrl(m.url, "servico.example", split);
    if (!path.empty() && path[0] != '/') std::abort();
    if (path == m.url && path.rfind("//", 0) == 0) std::abort();  // "//host/..." names another host
    if (IsBareFileName(m.exe) && m.exe.find_first_of("/\\:") != std::string::npos) std::abort();
    return 0;
}
