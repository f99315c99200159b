#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <random>

#include <zlib.h>

#include "online/zip_archive.h"
#include "tests/support/deflate_samples.h"
#include "tests/support/zip_writer.h"

namespace {

template <size_t N>
std::string Bytes(const uint8_t (&data)[N]) {
    return std::string(reinterpret_cast<const char*>(data), N);
}

ZipSource SourceOf(const std::string& archive) {
    ZipSource s;
    s.size = archive.size();
    s.read = [&archive](uint64_t offset, void* buf, size_t n) {
        if (offset + n > archive.size()) return false;
        std::memcpy(buf, archive.data() + offset, n);
        return true;
    };
    return s;
}

// A raw deflate stream of `plain` made by zlib itself at `level`.
std::string Deflate(const std::string& plain, int level) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, plain.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct MemoryOutput : ZipOutput {
    std::map<std::string, std::string> files;
    std::vector<std::string> folders;
    std::string current;
    size_t mostWritten = 0;  // the largest any file grew, kept or not
    bool MakeFolder(const std::string& relative) override {
        folders.push_back(relative);
        return true;
    }
    bool BeginFile(const std::string& relative) override {
        current = relative;
        files[current].clear();
        return true;
    }
    bool Write(const uint8_t* data, size_t n) override {
        files[current].append(reinterpret_cast<const char*>(data), n);
        mostWritten = std::max(mostWritten, files[current].size());
        return true;
    }
    void EndFile(bool whole) override {
        if (!whole) files.erase(current);
    }
};

}  // namespace

TEST(ZipEntryName, OnlyNamesInsideTheFolderPass) {
    struct Case {
        std::string name;
        bool safe;
    };
    const Case cases[] = {
        {"OstrelCalibrator.exe", true},
        {"data/grade.png", true},
        {"data/", true},
        {"a.b/c d/e.txt", true},
        {"../x", false},
        {"..", false},
        {"a/../../x", false},
        {"a\\..\\..\\x", false},
        {"C:/x", false},
        {"C:x", false},
        {"/x", false},
        {"\\x", false},
        {"a:b", false},
        {"file.exe:stream", false},
        {".. /x", false},
        {"a/.../x", false},
        {"a/b./c", false},
        {"a//b", false},
        {"", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
    };
    for (const Case& c : cases) {
        ZipEntry e;
        e.name = c.name;
        e.isFolder = !c.name.empty() && c.name.back() == '/';
        EXPECT_EQ(ZipEntryNameSafe(e), c.safe) << c.name;
    }
    ZipEntry link;
    link.name = "bin";
    link.madeBy = 0x031E;
    link.externalAttributes = 0120777u << 16;
    EXPECT_FALSE(ZipEntryNameSafe(link)) << "a symbolic link could point anywhere";
    link.externalAttributes = 0100644u << 16;
    EXPECT_TRUE(ZipEntryNameSafe(link));
}

// Windows opens a device for these in any folder, whatever the case and the
// extension: the unpacker would write to the device, not a file.
TEST(ZipEntryName, DeviceNamesAreRefused) {
    struct Case {
        std::string name;
        bool safe;
    };
    const Case cases[] = {
        {"CON", false},          {"con", false},         {"Nul.txt", false},         {"data/aux", false},
        {"PRN.tar.gz", false},   {"data/COM1.log", false}, {"com9", false},          {"LPT1", false},
        {"lpt9.dat", false},     {"NUL .txt", false},    {"CON/", false},            {"data/nul/x.txt", false},
        {"con.", false},         {"AUX ", false},        {"COM\xC2\xB9", false},      {"conin$", false},
        {"CONOUT$.txt", false},
        {"CONSOLE.txt", true},   {"com10", true},        {"COM0", true},             {"LPT", true},
        {"nulo.txt", true},      {"data/auxiliar.bin", true}, {"xcon", true},        {"CON_1.txt", true},
        // A name that is not UTF-8 is opened as decoded in a code page: 0xFD
        // is "²" in 437 (our unpacker), 0xFB to 0xFD are "¹ ³ ²" in 850 (tar
        // on such a machine), and COM² is the device COM2.
        {"COM\xFD", false},        {"lpt\xFD.txt", false},     {"com\xFB", false},      {"LPT\xFC.log", false},
        {"data/Com\xFD .x", false}, {"COM\xFD/", false},        {"data/lpt\xFB/x.bin", false},
        {"COM\xFE", true},         {"COM\xB2", true},          {"COM\xFD\xFD", true},   {"COM1\xFD", true},
        {"xCOM\xFD", true},        {"caf\xE9/COM\xFA", true}, {"caf\xE9.txt", true},
    };
    for (const Case& c : cases) {
        ZipEntry e;
        e.name = c.name;
        e.isFolder = c.name.back() == '/';
        EXPECT_EQ(ZipEntryNameSafe(e), c.safe) << c.name;
    }
}

TEST(Zip, UnpackedTotalAndFreeSpace) {
    std::vector<ZipEntry> entries(3);
    entries[0].size = 100ull << 20;
    entries[1].size = 200ull << 20;
    entries[2].size = 0;
    const uint64_t total = ZipUnpackedTotal(entries);
    EXPECT_EQ(total, 300ull << 20);
    EXPECT_TRUE(UnpackFits(total, 1ull << 40));
    EXPECT_FALSE(UnpackFits(total, total)) << "no room left on the volume";
    EXPECT_FALSE(UnpackFits(total, total + kZipFreeSpaceMargin));
    EXPECT_TRUE(UnpackFits(total, total + kZipFreeSpaceMargin + 1));
    EXPECT_TRUE(UnpackFits(kZipUnpackedMaxBytes, 1ull << 40));
    EXPECT_FALSE(UnpackFits(kZipUnpackedMaxBytes + 1, 1ull << 40)) << "larger than any plug-in";
    std::vector<ZipEntry> huge(200);
    for (ZipEntry& e : huge) e.size = 0xFFFFFFFEu;
    EXPECT_FALSE(UnpackFits(ZipUnpackedTotal(huge), UINT64_MAX));
}

TEST(Zip, ListsAndUnpacksStoredDeflatedAndFolders) {
    const std::string archive = testzip::Build({
        {"OstrelCalibrator.exe", "MZ fake program"},
        {"data/", ""},
        {"data/texto.txt", deflate_samples::FixedTextPlain(), Bytes(deflate_samples::kFixedText)},
        {"data/grande.bin", deflate_samples::DynamicBigPlain(), Bytes(deflate_samples::kDynamicBig)},
    });
    const ZipSource source = SourceOf(archive);
    std::vector<ZipEntry> entries;
    ASSERT_TRUE(ListZipEntries(source, entries));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "OstrelCalibrator.exe");
    EXPECT_EQ(entries[0].method, 0);
    EXPECT_TRUE(entries[1].isFolder);
    EXPECT_EQ(entries[3].method, 8);
    EXPECT_EQ(entries[3].size, deflate_samples::DynamicBigPlain().size());

    MemoryOutput out;
    std::string why;
    ASSERT_TRUE(UnpackZip(source, entries, out, &why)) << why;
    EXPECT_EQ(out.folders, std::vector<std::string>{"data"});
    EXPECT_EQ(out.files["OstrelCalibrator.exe"], "MZ fake program");
    EXPECT_EQ(out.files["data/texto.txt"], deflate_samples::FixedTextPlain());
    EXPECT_EQ(out.files["data/grande.bin"], deflate_samples::DynamicBigPlain());
}

// zlib's own streams at sizes where the unpacker's 64 KiB output buffer fills
// just as the last input byte is taken, and random data that barely shrinks.
TEST(Zip, InflatesZlibStreamsAroundTheBufferBoundaries) {
    struct Case {
        const char* what;
        size_t size;
        bool random;
        int level;
    };
    const Case cases[] = {
        {"one zero", 1, false, 6},           {"zeros", 65535, false, 6},   {"zeros", 65536, false, 6},
        {"zeros", 65537, false, 6},          {"zeros", 65538, false, 6},   {"zeros", 100000, false, 6},
        {"zeros", 131071, false, 6},         {"zeros", 131072, false, 6},  {"zeros", 131073, false, 6},
        {"zeros", 135168, false, 6},         {"zeros", 65537, false, 9},   {"zeros", 65537, false, 1},
        {"random", 65536, true, 6},          {"random", 65537, true, 6},   {"random", 200003, true, 6},
        {"random, stored blocks", 131072, true, 0},
    };
    std::mt19937 random(12345);
    for (const Case& c : cases) {
        std::string plain(c.size, '\0');
        if (c.random)
            for (char& b : plain) b = static_cast<char>(random() & 0xFF);
        const std::string archive = testzip::Build({{"data/blob.bin", plain, Deflate(plain, c.level)}});
        const ZipSource source = SourceOf(archive);
        std::vector<ZipEntry> entries;
        ASSERT_TRUE(ListZipEntries(source, entries)) << c.what << " " << c.size;
        MemoryOutput out;
        std::string why;
        EXPECT_TRUE(UnpackZip(source, entries, out, &why)) << c.what << " " << c.size << ": " << why;
        EXPECT_TRUE(out.files["data/blob.bin"] == plain) << c.what << " " << c.size;
    }
}

// An entry that inflates to more than its directory says (a small archive
// that unpacks to gigabytes) stops at the stated size: no more reaches the file.
TEST(Zip, InflatingPastTheStatedSizeStopsThere) {
    const std::string plain(1 << 20, 'z');
    for (const int64_t stated : {int64_t{0}, int64_t{100}, int64_t{65536}, int64_t{(1 << 20) - 1}}) {
        const std::string archive =
            testzip::Build({testzip::WithStatedSize({"bomba.bin", plain, Deflate(plain, 6)}, stated)});
        const ZipSource source = SourceOf(archive);
        std::vector<ZipEntry> entries;
        ASSERT_TRUE(ListZipEntries(source, entries));
        MemoryOutput out;
        EXPECT_FALSE(UnpackZip(source, entries, out)) << stated;
        EXPECT_LE(out.mostWritten, static_cast<size_t>(stated)) << stated;
        EXPECT_EQ(out.files.count("bomba.bin"), 0u) << stated;
    }
}

TEST(Zip, DamagedEntriesFailAndLeaveNoFile) {
    std::string flipped = Bytes(deflate_samples::kDynamicBig);
    flipped[40] = static_cast<char>(flipped[40] ^ 0x5A);
    struct Case {
        const char* what;
        testzip::Entry entry;
    };
    const Case cases[] = {
        {"stored, wrong CRC", testzip::WithBadCrc({"a.txt", "conteudo"})},
        {"deflated, wrong CRC",
         testzip::WithBadCrc({"b.txt", deflate_samples::FixedTextPlain(), Bytes(deflate_samples::kFixedText)})},
        {"deflated, corrupted stream", {"c.bin", deflate_samples::DynamicBigPlain(), flipped}},
    };
    for (const Case& c : cases) {
        const std::string archive = testzip::Build({{"ok.txt", "fine"}, c.entry});
        const ZipSource source = SourceOf(archive);
        std::vector<ZipEntry> entries;
        ASSERT_TRUE(ListZipEntries(source, entries)) << c.what;
        MemoryOutput out;
        EXPECT_FALSE(UnpackZip(source, entries, out)) << c.what;
        EXPECT_EQ(out.files.count(c.entry.name), 0u) << c.what;
    }
}

TEST(Zip, RefusesWhatItCannotRead) {
    const std::string good = testzip::Build({{"a.txt", "abc"}});
    std::string encrypted = good;
    // The flags of the central entry: bit 0 marks an encrypted entry.
    const size_t cd = good.find("PK\x01\x02");
    encrypted[cd + 8] = static_cast<char>(encrypted[cd + 8] | 1);
    std::string method = good;
    method[cd + 10] = 14;  // LZMA
    const std::string cases[] = {"", "not a zip at all, just text", good.substr(0, good.size() - 1), encrypted, method};
    for (const std::string& archive : cases) {
        std::vector<ZipEntry> entries;
        EXPECT_FALSE(ListZipEntries(SourceOf(archive), entries)) << archive.size();
    }
    std::vector<ZipEntry> entries;
    EXPECT_TRUE(ListZipEntries(SourceOf(good), entries));
}

TEST(Zip, UnpackRefusesUnsafeNamesEvenWhenListed) {
    for (const char* bad : {"../x", "C:/x", "/x", "a:b"}) {
        const std::string archive = testzip::Build({{"ok.txt", "fine"}, {bad, "payload"}});
        const ZipSource source = SourceOf(archive);
        std::vector<ZipEntry> entries;
        ASSERT_TRUE(ListZipEntries(source, entries)) << bad;
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].name, bad);
        EXPECT_FALSE(ZipEntryNameSafe(entries[1])) << bad;
        MemoryOutput out;
        EXPECT_FALSE(UnpackZip(source, entries, out)) << bad;
        EXPECT_EQ(out.files.count(bad), 0u) << bad;
    }
}
