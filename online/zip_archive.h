// Reading zip archives for the plug-in installation: the list of entries from
// the central directory, the check of every entry name before anything is
// written, and the unpacking of stored and deflated entries. The archive is
// read through a callback, so the portable part never opens files itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ZipEntry {
    std::string name;  // as stored: UTF-8 or the archive's code page, '/' separated
    uint16_t method = 0;  // 0 stored, 8 deflated
    uint16_t flags = 0;
    uint16_t madeBy = 0;
    uint32_t crc = 0;
    uint32_t externalAttributes = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeaderOffset = 0;
    bool isFolder = false;  // the name ends with a slash
};

struct ZipSource {
    uint64_t size = 0;
    // Reads exactly n bytes at offset; false on any failure.
    std::function<bool(uint64_t offset, void* buf, size_t n)> read;
};

// The entries of the archive in central-directory order. False (with a short
// English reason for the tests) when it is not a zip we can read: spanned or
// zip64 archives, encrypted entries and methods other than 0 and 8 are refused.
bool ListZipEntries(const ZipSource& source, std::vector<ZipEntry>& entries, std::string* why = nullptr);

// True when the entry can be written below the destination folder and nowhere
// else: a relative name without "..", without a drive letter or stream name
// (no ':' at all), without control characters, without parts that Windows
// would turn into ".." by dropping trailing dots and blanks; not a symbolic link.
bool ZipEntryNameSafe(const ZipEntry& entry);

// Where the unpacker writes: relative names with '/' separators, already checked.
struct ZipOutput {
    virtual ~ZipOutput() = default;
    virtual bool MakeFolder(const std::string& relative) = 0;
    // Creates the file (and the folders above it) and makes it current.
    virtual bool BeginFile(const std::string& relative) = 0;
    virtual bool Write(const uint8_t* data, size_t n) = 0;
    // Closes the current file; a file that did not come out whole is removed.
    virtual void EndFile(bool whole) = 0;
};

// Unpacks the listed entries. Each file's size and CRC-32 are checked against
// the directory; a mismatch fails the whole unpacking.
bool UnpackZip(const ZipSource& source, const std::vector<ZipEntry>& entries, ZipOutput& output,
               std::string* why = nullptr);

// CRC-32 as zip uses it; pass the previous value to continue.
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

// The calibrator with its data is tens of megabytes: more than this unpacked
// is not a plug-in. The free space must hold the whole unpacking and a margin
// that leaves the volume usable.
inline constexpr uint64_t kZipUnpackedMaxBytes = 512ull << 20;
inline constexpr uint64_t kZipFreeSpaceMargin = 64ull << 20;
uint64_t ZipUnpackedTotal(const std::vector<ZipEntry>& entries);
bool UnpackFits(uint64_t unpackedTotal, uint64_t freeBytes);
