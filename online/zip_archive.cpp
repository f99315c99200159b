#include "online/zip_archive.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "settings/utf8_text.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool Fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameAsciiText(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (AsciiUpper(a[i]) != b[i]) return false;
    return true;
}

// A name that is not UTF-8 is decoded in a code page of the archive's
// maker: code page 437 by our unpacker, the machine's OEM code page by tar.
// These single bytes are a superscript digit in 437 (0xFD, "²") or in 850
// (0xFB "¹", 0xFC "³", 0xFD "²"), which Windows takes for a device number.
bool CodePageSuperscriptDigit(unsigned char c) { return c == 0xFB || c == 0xFC || c == 0xFD; }

// Windows opens a device, not a file, for these names in any folder, whatever
// follows them after a dot and with blanks before that dot.
bool IsDeviceName(const std::string& part, bool utf8) {
    std::string base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (SameAsciiText(base, device)) return true;
    if (base.size() < 4) return false;
    const std::string stem = base.substr(0, 3);
    if (!SameAsciiText(stem, "COM") && !SameAsciiText(stem, "LPT")) return false;
    const std::string number = base.substr(3);
    // A digit 1 to 9, or the superscript one, two or three as the name will be decoded.
    if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') return true;
    if (utf8) return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
    return number.size() == 1 && CodePageSuperscriptDigit(static_cast<unsigned char>(number[0]));
}

// Windows drops trailing dots and blanks from each part of a path, so
// ".. " or "..." could name the parent folder.
bool PartSafe(const std::string& part, bool utf8) {
    if (part.empty()) return false;
    if (part.find_first_not_of(". ") == std::string::npos) return false;
    const char last = part.back();
    return last != '.' && last != ' ' && !IsDeviceName(part, utf8);
}

// One deflated entry through zlib's raw inflate (window bits -15: a zip entry
// has no zlib or gzip wrapper); more output than maxOutput fails it.
template <typename Pull, typename Push>
bool InflateEntry(Pull& pull, Push& push, uint64_t maxOutput) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    std::vector<uint8_t> in(65536), out(65536);
    uint64_t produced = 0;
    bool ok = true;
    bool inputEnded = false;
    for (;;) {
        if (z.avail_in == 0 && !inputEnded) {
            const size_t n = pull(in.data(), in.size());
            // zlib may still hold output from the last input (the output
            // buffer filled as that input was taken): inflate on without
            // input, and fail only when that brings nothing.
            inputEnded = n == 0;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_in == 0)) {
            ok = false;
            break;
        }
        const size_t got = out.size() - z.avail_out;
        if (inputEnded && got == 0 && rc != Z_STREAM_END) {
            ok = false;  // the entry's bytes ended inside the stream
            break;
        }
        produced += got;
        if (produced > maxOutput || (got > 0 && !push(out.data(), got))) {
            ok = false;
            break;
        }
        if (rc == Z_STREAM_END) break;
    }
    inflateEnd(&z);
    return ok;
}

}  // namespace

bool ListZipEntries(const ZipSource& source, std::vector<ZipEntry>& entries, std::string* why) {
    entries.clear();
    if (!source.read || source.size < kEndSize) return Fail(why, "too small for a zip");
    // The end record sits in the last 22 bytes plus at most a 65535-byte comment.
    const uint64_t tailSize = std::min<uint64_t>(source.size, kEndSize + 65535);
    std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
    if (!source.read(source.size - tailSize, tail.data(), tail.size())) return Fail(why, "read failed");
    size_t at = tail.size() - kEndSize + 1;
    bool found = false;
    while (at-- > 0) {
        if (U32(&tail[at]) == kEndSignature && at + kEndSize + U16(&tail[at + 20]) == tail.size()) {
            found = true;
            break;
        }
    }
    if (!found) return Fail(why, "no end of central directory");
    const uint8_t* end = &tail[at];
    const uint16_t disk = U16(end + 4), cdDisk = U16(end + 6);
    const uint16_t countHere = U16(end + 8), count = U16(end + 10);
    const uint32_t cdSize = U32(end + 12), cdOffset = U32(end + 16);
    if (disk != 0 || cdDisk != 0 || countHere != count) return Fail(why, "spanned archive");
    if (count == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) return Fail(why, "zip64 archive");
    if (static_cast<uint64_t>(cdOffset) + cdSize > source.size) return Fail(why, "directory out of range");
    std::vector<uint8_t> cd(cdSize);
    if (cdSize > 0 && !source.read(cdOffset, cd.data(), cd.size())) return Fail(why, "read failed");
    size_t p = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (p + kCentralSize > cd.size() || U32(&cd[p]) != kCentralSignature) return Fail(why, "bad directory entry");
        const uint8_t* h = &cd[p];
        ZipEntry e;
        e.madeBy = U16(h + 4);
        e.flags = U16(h + 8);
        e.method = U16(h + 10);
        e.crc = U32(h + 16);
        e.compressedSize = U32(h + 20);
        e.size = U32(h + 24);
        const size_t nameLen = U16(h + 28), extraLen = U16(h + 30), commentLen = U16(h + 32);
        e.externalAttributes = U32(h + 38);
        e.localHeaderOffset = U32(h + 42);
        if (p + kCentralSize + nameLen + extraLen + commentLen > cd.size()) return Fail(why, "bad directory entry");
        e.name.assign(reinterpret_cast<const char*>(h + kCentralSize), nameLen);
        p += kCentralSize + nameLen + extraLen + commentLen;
        if (e.compressedSize == 0xFFFFFFFFu || e.size == 0xFFFFFFFFu || e.localHeaderOffset == 0xFFFFFFFFu)
            return Fail(why, "zip64 entry");
        if (e.flags & 0x0001u) return Fail(why, "encrypted entry");
        if (e.method != 0 && e.method != 8) return Fail(why, "unsupported method");
        if (e.method == 0 && e.compressedSize != e.size) return Fail(why, "stored entry with two sizes");
        if (e.localHeaderOffset + kLocalSize + e.compressedSize > source.size) return Fail(why, "entry out of range");
        e.isFolder = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
        entries.push_back(std::move(e));
    }
    return true;
}

bool ZipEntryNameSafe(const ZipEntry& entry) {
    const std::string& name = entry.name;
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == ':') return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    const bool utf8 = IsValidUtf8(name);
    std::string body = name;
    if (entry.isFolder) body.pop_back();
    size_t start = 0;
    for (;;) {
        const size_t sep = body.find_first_of("/\\", start);
        if (!PartSafe(body.substr(start, sep == std::string::npos ? std::string::npos : sep - start), utf8))
            return false;
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    // Made on Unix (high byte 3) with the symbolic-link file type.
    const bool unixMade = (entry.madeBy >> 8) == 3;
    if (unixMade && ((entry.externalAttributes >> 16) & 0170000u) == 0120000u) return false;
    return true;
}

bool UnpackZip(const ZipSource& source, const std::vector<ZipEntry>& entries, ZipOutput& output, std::string* why) {
    for (const ZipEntry& e : entries) {
        if (!ZipEntryNameSafe(e)) return Fail(why, "unsafe entry name");
        std::string relative = e.name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        if (e.isFolder) {
            relative.pop_back();
            if (!output.MakeFolder(relative)) return Fail(why, "cannot create folder");
            continue;
        }
        uint8_t local[kLocalSize];
        if (!source.read(e.localHeaderOffset, local, sizeof local) || U32(local) != kLocalSignature)
            return Fail(why, "bad local header");
        const uint64_t dataStart = e.localHeaderOffset + kLocalSize + U16(local + 26) + U16(local + 28);
        if (dataStart + e.compressedSize > source.size) return Fail(why, "entry out of range");
        if (!output.BeginFile(relative)) return Fail(why, "cannot create file");

        uint64_t readAt = dataStart, left = e.compressedSize, written = 0;
        uint32_t crc = 0;
        bool readFailed = false;
        auto pull = [&](uint8_t* buf, size_t max) -> size_t {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(max, left));
            if (n == 0) return 0;
            if (!source.read(readAt, buf, n)) {
                readFailed = true;
                return 0;
            }
            readAt += n;
            left -= n;
            return n;
        };
        auto push = [&](const uint8_t* data, size_t n) -> bool {
            crc = Crc32(data, n, crc);
            written += n;
            return output.Write(data, n);
        };
        bool ok = true;
        if (e.method == 0) {
            uint8_t buf[65536];
            while (ok) {
                const size_t n = pull(buf, sizeof buf);
                if (n == 0) break;
                ok = push(buf, n);
            }
            ok = ok && !readFailed;
        } else {
            ok = InflateEntry(pull, push, e.size) && !readFailed;
        }
        ok = ok && written == e.size && crc == e.crc;
        output.EndFile(ok);
        if (!ok) return Fail(why, "entry damaged");
    }
    return true;
}

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc) {
    uLong value = crc;
    while (n > 0) {
        const uInt piece = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
        value = crc32(value, data, piece);
        data += piece;
        n -= piece;
    }
    return static_cast<uint32_t>(value);
}

uint64_t ZipUnpackedTotal(const std::vector<ZipEntry>& entries) {
    uint64_t total = 0;
    for (const ZipEntry& e : entries) total += e.size;
    return total;
}

bool UnpackFits(uint64_t unpackedTotal, uint64_t freeBytes) {
    return unpackedTotal <= kZipUnpackedMaxBytes && freeBytes > unpackedTotal + kZipFreeSpaceMargin;
}
