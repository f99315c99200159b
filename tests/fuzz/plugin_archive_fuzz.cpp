// Any bytes as a downloaded plug-in archive. Listing and unpacking never
// crash, an unpacking only writes names that passed the check, and no entry
// produces more than its directory size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "online/zip_archive.h"

namespace {

struct CheckingOutput : ZipOutput {
    const std::vector<ZipEntry>* entries = nullptr;
    uint64_t limit = 0;
    uint64_t written = 0;
    bool MakeFolder(const std::string& relative) override {
        ZipEntry e;
        e.name = relative + "/";
        e.isFolder = true;
        if (!ZipEntryNameSafe(e)) std::abort();
        return true;
    }
    bool BeginFile(const std::string& relative) override {
        ZipEntry e;
        e.name = relative;
        if (!ZipEntryNameSafe(e)) std::abort();
        // The size its directory entry states (names are '/' separated here).
        limit = 0;
        for (const ZipEntry& listed : *entries) {
            std::string name = listed.name;
            for (char& c : name)
                if (c == '\\') c = '/';
            if (name == relative) limit = std::max(limit, listed.size);
        }
        written = 0;
        return true;
    }
    bool Write(const uint8_t*, size_t n) override {
        written += n;
        if (written > limit) std::abort();
        return true;
    }
    void EndFile(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    ZipSource source;
    source.size = size;
    source.read = [data, size](uint64_t offset, void* buf, size_t n) {
        if (offset > size || n > size - offset) return false;
        std::memcpy(buf, data + offset, n);
        return true;
    };
    std::vector<ZipEntry> entries;
    if (ListZipEntries(source, entries)) {
        std::vector<ZipEntry> safe;
        uint64_t total = 0;
        for (const ZipEntry& e : entries)
            if (ZipEntryNameSafe(e) && e.size < (1u << 22) && total + e.size < (1u << 24)) {
                safe.push_back(e);
                total += e.size;
            }
        CheckingOutput out;
        out.entries = &safe;
        UnpackZip(source, safe, out);
    }
    return 0;
}
