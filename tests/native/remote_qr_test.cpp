#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "remote/qr_encoder.h"

namespace {

// Value of the codeword polynomial at alpha^k (first codeword = highest power).
uint8_t EvalAtAlphaPower(const std::vector<uint8_t>& codewords, int k) {
    const Gf256Tables& t = GetGf256Tables();
    uint8_t acc = 0;
    const uint8_t x = t.exp[k % 255];
    for (uint8_t c : codewords) {
        uint8_t prod = 0;
        if (acc != 0) prod = t.exp[t.log[acc] + t.log[x]];
        acc = prod ^ c;
    }
    return acc;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int v : list) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// The symbol of text with the given mask. With damage, as many codewords as
// the error correction can just repair are spoilt before placement, so that a
// decoder reads it back only when nothing else in the symbol is wrong.
QrMatrix ForcedMaskMatrix(const std::string& text, int version, int mask, bool damage = false) {
    std::vector<uint8_t> codewords = QrCodewords(text, version);
    if (damage) {
        // The standard's correction capacity at level L; versions 1 and 2 keep
        // codewords back against misdecoding, and zbar honours that.
        const int capacity[kQrMaxVersion + 1] = {0, 2, 4, 7, 10, 13};
        const size_t spoilt = static_cast<size_t>(capacity[version]);
        for (size_t k = 0; k < spoilt; ++k) codewords[k * codewords.size() / spoilt] ^= 0x5A;
    }
    QrMatrix m = QrFunctionPatterns(version);
    PlaceQrCodewords(m, codewords);
    ApplyMask(m, mask);
    DrawFormatBits(m, mask);
    return m;
}

// Every version, with the table the standard gives for level L: a wrong entry
// or a function pattern drawn in the wrong place changes the module count that
// is left for data.
TEST(QrEncoder, VersionTables) {
    struct Row {
        int version, size, data, ec, alignment, maxBytes, remainderBits;
    };
    const Row rows[] = {
        {1, 21, 19, 7, 0, 17, 0},    {2, 25, 34, 10, 18, 32, 7},   {3, 29, 55, 15, 22, 53, 7},
        {4, 33, 80, 20, 26, 78, 7}, {5, 37, 108, 26, 30, 106, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("version " + std::to_string(r.version));
        EXPECT_EQ(QrSize(r.version), r.size);
        EXPECT_EQ(QrDataCodewords(r.version), r.data);
        EXPECT_EQ(QrEcCodewords(r.version), r.ec);
        EXPECT_EQ(QrAlignmentPosition(r.version), r.alignment);

        const QrMatrix m = QrFunctionPatterns(r.version);
        ASSERT_EQ(m.size, r.size);
        int free = 0;
        for (const auto& row : m.isFunction)
            for (bool f : row) free += f ? 0 : 1;
        EXPECT_EQ(free, 8 * (r.data + r.ec) + r.remainderBits);

        EXPECT_EQ(ChooseQrVersion(static_cast<size_t>(r.maxBytes), 1), r.version);
        EXPECT_EQ(ChooseQrVersion(static_cast<size_t>(r.maxBytes + 1), 1), r.version == 5 ? 0 : r.version + 1);
        EXPECT_EQ(QrCodewords(std::string(static_cast<size_t>(r.maxBytes), 'a'), r.version).size(),
                  static_cast<size_t>(r.data + r.ec));
        EXPECT_TRUE(QrCodewords(std::string(static_cast<size_t>(r.maxBytes + 1), 'a'), r.version).empty());
    }
    for (int bad : {0, 6, -1}) {
        EXPECT_EQ(QrDataCodewords(bad), 0);
        EXPECT_EQ(QrFunctionPatterns(bad).size, 0);
    }
}

TEST(QrEncoder, FixedPatterns) {
    for (int version = 1; version <= 5; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        QrModules modules;
        int size = 0;
        ASSERT_TRUE(EncodeQrCode("x", modules, size, version));
        ASSERT_EQ(size, QrSize(version));
        // Finder centres dark, their separators light, the dark module, timing.
        for (auto [r, c] : {std::pair{3, 3}, {3, size - 4}, {size - 4, 3}}) EXPECT_TRUE(modules[r][c]);
        for (int i = 0; i < 8; ++i) {
            EXPECT_FALSE(modules[7][i]);
            EXPECT_FALSE(modules[i][size - 8]);
            EXPECT_FALSE(modules[size - 8][i]);
        }
        EXPECT_TRUE(modules[size - 8][8]);
        for (int i = 8; i <= size - 9; ++i) {
            EXPECT_EQ(modules[6][i], i % 2 == 0) << i;
            EXPECT_EQ(modules[i][6], i % 2 == 0) << i;
        }
        const int p = QrAlignmentPosition(version);
        if (p > 0) {
            EXPECT_TRUE(modules[p][p]);
            EXPECT_FALSE(modules[p - 1][p + 1]);
            EXPECT_TRUE(modules[p - 2][p + 2]);
        }
    }
}

TEST(QrEncoder, Gf256Tables) {
    const Gf256Tables& t = GetGf256Tables();
    EXPECT_EQ(&t, &GetGf256Tables());
    EXPECT_EQ(t.exp[0], 1);
    EXPECT_EQ(t.exp[8], 0x1D);  // alpha^8 = x^4 + x^3 + x^2 + 1 under 0x11D
    EXPECT_EQ(t.exp[255], 1);
    std::vector<bool> seen(256, false);
    for (int i = 0; i < 255; ++i) {
        ASSERT_FALSE(seen[t.exp[i]]) << "alpha is not primitive at " << i;
        seen[t.exp[i]] = true;
        EXPECT_EQ(t.log[t.exp[i]], i);
    }
}

// Two published codeword sets of 1-M symbols (16 data and 10 error-correction
// codewords), whatever mode made the data bytes.
TEST(QrEncoder, ReedSolomonKnownCodewords) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data, ec;
    };
    const Case cases[] = {
        {"numeric 01234567",
         Bytes({0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11}),
         Bytes({0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55})},
        {"alphanumeric HELLO WORLD",
         Bytes({0x20, 0x5B, 0x0B, 0x78, 0xD1, 0x72, 0xDC, 0x4D, 0x43, 0x40, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11}),
         Bytes({0xC4, 0x23, 0x27, 0x77, 0xEB, 0xD7, 0xE7, 0xE2, 0x5D, 0x17})},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> ec;
        ReedSolomonRemainder(c.data, 10, ec);
        EXPECT_EQ(ec, c.ec) << c.what;
    }
    std::vector<uint8_t> ec{1, 2, 3};
    ReedSolomonRemainder(Bytes({1, 2}), 0, ec);
    EXPECT_TRUE(ec.empty());
}

// Data followed by its error correction is a multiple of the generator, so it
// vanishes at each of the generator's roots; one flipped bit does not.
TEST(QrEncoder, CodewordsHaveZeroSyndromes) {
    const std::string texts[] = {"", "a", "http://192.168.0.10:7423/", std::string(106, '\xC3'),
                                 "http://10.1.2.3:7423/#code=000000"};
    for (const std::string& text : texts) {
        for (int version = ChooseQrVersion(text.size(), 1); version <= 5; ++version) {
            SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes, version " + std::to_string(version));
            std::vector<uint8_t> cw = QrCodewords(text, version);
            ASSERT_EQ(cw.size(), static_cast<size_t>(QrDataCodewords(version) + QrEcCodewords(version)));
            for (int k = 0; k < QrEcCodewords(version); ++k) EXPECT_EQ(EvalAtAlphaPower(cw, k), 0) << "root " << k;
            cw[cw.size() / 2] ^= 0x08;
            int nonZero = 0;
            for (int k = 0; k < QrEcCodewords(version); ++k) nonZero += EvalAtAlphaPower(cw, k) != 0;
            EXPECT_EQ(nonZero, QrEcCodewords(version));
        }
    }
}

TEST(QrEncoder, BitHelpers) {
    std::vector<bool> bits;
    AppendBits(bits, 0x4, 4);
    AppendBits(bits, 0xFFFFFF05, 8);  // only the low n bits go in
    std::string got;
    for (bool b : bits) got += b ? '1' : '0';
    EXPECT_EQ(got, "010000000101");
    AppendBits(bits, 1, 0);
    EXPECT_EQ(bits.size(), 12u);

    const std::vector<uint8_t> bytes{0x80, 0x01};
    EXPECT_TRUE(GetBit(bytes, 0));
    EXPECT_FALSE(GetBit(bytes, 1));
    EXPECT_TRUE(GetBit(bytes, 15));
    EXPECT_FALSE(GetBit(bytes, 16));
    EXPECT_FALSE(GetBit({}, 0));
}

// The data codewords worked out by hand: mode 0100, length, the bytes, the
// terminator (cut short when the capacity ends), zeros to the byte boundary,
// then 0xEC 0x11 alternately.
TEST(QrEncoder, DataCodewordsByHand) {
    std::vector<uint8_t> cw = QrCodewords("A", 1);
    cw.resize(19);
    EXPECT_EQ(cw, Bytes({0x40, 0x14, 0x10, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11,
                         0xEC, 0x11, 0xEC, 0x11}));

    cw = QrCodewords("", 1);
    EXPECT_EQ(cw[0], 0x40);
    EXPECT_EQ(cw[1], 0x00);
    EXPECT_EQ(cw[2], 0xEC);

    // 17 bytes fill version 1 exactly: 4 + 8 + 136 bits, a 4-bit terminator,
    // no pad byte.
    const std::string full = "0123456789abcdef\x7F";
    cw = QrCodewords(full, 1);
    EXPECT_EQ(cw[0], 0x41);
    EXPECT_EQ(cw[1], 0x13);
    EXPECT_EQ(cw[17], 0x67);
    EXPECT_EQ(cw[18], 0xF0);
}

// The standard's format-information words for level L, masks 0 to 7.
TEST(QrEncoder, FormatBitsTable) {
    const uint16_t expected[kQrMaskCount] = {0x77C4, 0x72F3, 0x7DAA, 0x789D, 0x662F, 0x6318, 0x6C41, 0x6976};
    for (int mask = 0; mask < kQrMaskCount; ++mask) EXPECT_EQ(QrFormatBits(mask), expected[mask]) << "mask " << mask;
}

// Both copies of the format information carry the same 15 bits, in the
// standard's order, for every mask and version.
TEST(QrEncoder, FormatBitsInBothCopies) {
    for (int version = 1; version <= 5; ++version) {
        for (int mask = 0; mask < kQrMaskCount; ++mask) {
            const QrMatrix m = ForcedMaskMatrix("format", version, mask);
            const int n = m.size;
            uint16_t first = 0, second = 0;
            // Read from bit 14 down: row 8 left to right around the top-left
            // finder, then column 8 upwards.
            for (int c : {0, 1, 2, 3, 4, 5, 7, 8}) first = static_cast<uint16_t>(first << 1 | m.modules[8][c]);
            for (int r : {7, 5, 4, 3, 2, 1, 0}) first = static_cast<uint16_t>(first << 1 | m.modules[r][8]);
            for (int r = n - 1; r >= n - 7; --r) second = static_cast<uint16_t>(second << 1 | m.modules[r][8]);
            for (int c = n - 8; c < n; ++c) second = static_cast<uint16_t>(second << 1 | m.modules[8][c]);
            EXPECT_EQ(first, QrFormatBits(mask)) << "version " << version << " mask " << mask;
            EXPECT_EQ(second, QrFormatBits(mask)) << "version " << version << " mask " << mask;
        }
    }
}

TEST(QrEncoder, MaskConditions) {
    // Dark cells of each condition over rows 0-5, columns 0-5, row by row.
    const char* expected[kQrMaskCount] = {
        "X.X.X." ".X.X.X" "X.X.X." ".X.X.X" "X.X.X." ".X.X.X",
        "XXXXXX" "......" "XXXXXX" "......" "XXXXXX" "......",
        "X..X.." "X..X.." "X..X.." "X..X.." "X..X.." "X..X..",
        "X..X.." "..X..X" ".X..X." "X..X.." "..X..X" ".X..X.",
        "XXX..." "XXX..." "...XXX" "...XXX" "XXX..." "XXX...",
        "XXXXXX" "X....." "X..X.." "X.X.X." "X..X.." "X.....",
        "XXXXXX" "XXX..." "XX.XX." "X.X.X." "X.XX.X" "X...XX",
        "X.X.X." "...XXX" "X...XX" ".X.X.X" "XXX..." ".XXX..",
    };
    for (int mask = 0; mask < kQrMaskCount; ++mask) {
        std::string got;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) got += QrMaskCondition(mask, i, j) ? 'X' : '.';
        EXPECT_EQ(got, expected[mask]) << "mask " << mask;
    }
}

QrModules FromRows(const std::vector<std::string>& rows) {
    QrModules m;
    for (const std::string& r : rows) {
        std::vector<bool> row;
        for (char ch : r) row.push_back(ch == 'X');
        m.push_back(row);
    }
    return m;
}

TEST(QrEncoder, PenaltyScoreByHand) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int score;
    };
    const Case cases[] = {
        // 10 runs of 5 (30), 16 blocks (48), 0 % dark (100).
        {"all light", {".....", ".....", ".....", ".....", "....."}, 178},
        // No run, no block; 13 of 25 dark is 52 %.
        {"checkerboard", {"X.X.X", ".X.X.", "X.X.X", ".X.X.", "X.X.X"}, 0},
        // A run of 6 (4), no block; 21 of 36 dark is 58 % (10).
        {"one dark row", {"XXXXXX", "X.X.X.", ".X.X.X", "X.X.X.", ".X.X.X", "X.X.X."}, 14},
        // Six blocks, dark and light (18), no run of 5; 18 of 36 dark is 50 %.
        {"blocks", {"XX..XX", "XX..XX", "..XX..", "..XX..", "X.X.X.", ".X.X.X"}, 18},
        // A light run of 7 in row 0 and in column 0 (5 each), no block;
        // 18 of 49 dark is 36 % (20).
        {"light edge lines",
         {".......", ".X.X.X.", "..X.X.X", ".X.X.X.", "..X.X.X", ".X.X.X.", "..X.X.X"}, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QrPenaltyScore(static_cast<int>(c.rows.size()), FromRows(c.rows)), c.score) << c.what;
    }
}

// With nothing but function modules every mask leaves the same matrix and the
// same score: the first mask keeps the place.
TEST(QrEncoder, MaskTieGoesToLowerNumber) {
    QrMatrix m = QrFunctionPatterns(1);
    for (auto& row : m.isFunction) row.assign(row.size(), true);
    EXPECT_EQ(ChooseQrMask(m), 0);
}

// The chosen mask is the one whose penalty is lowest among the eight forced
// ones, scored with the format areas still light.
TEST(QrEncoder, ChosenMaskHasLowestPenalty) {
    const std::string texts[] = {"http://192.168.0.10:7423/#code=123456", "a", std::string(80, 'z')};
    for (const std::string& text : texts) {
        const int version = ChooseQrVersion(text.size(), 1);
        QrMatrix placed = QrFunctionPatterns(version);
        PlaceQrCodewords(placed, QrCodewords(text, version));
        const int chosen = ChooseQrMask(placed);
        for (int mask = 0; mask < kQrMaskCount; ++mask) {
            QrMatrix trial = placed;
            ApplyMask(trial, mask);
            QrMatrix best = placed;
            ApplyMask(best, chosen);
            const int s = QrPenaltyScore(trial.size, trial.modules), b = QrPenaltyScore(best.size, best.modules);
            EXPECT_TRUE(b < s || (b == s && chosen <= mask)) << text << " mask " << mask;
        }
        QrModules modules;
        int size = 0;
        ASSERT_TRUE(EncodeQrCode(text, modules, size, 0));
        QrMatrix expected = placed;
        ApplyMask(expected, chosen);
        DrawFormatBits(expected, chosen);
        EXPECT_EQ(modules, expected.modules) << text;
    }
}

TEST(QrEncoder, VersionByLength) {
    struct Case {
        size_t bytes;
        int minVersion;
        int size;  // 0: fails
    };
    const Case cases[] = {
        {0, 0, 21},  {17, 0, 21},  {18, 0, 25}, {32, 0, 25}, {33, 0, 29}, {45, 0, 29},  {53, 0, 29},
        {54, 0, 33}, {78, 0, 33},  {79, 0, 37}, {106, 0, 37}, {107, 0, 0}, {500, 0, 0},
        {1, 4, 33},  {1, 5, 37},   {1, 6, 0},   {1, -3, 21},  {100, 5, 37}, {107, 5, 0},
    };
    for (const Case& c : cases) {
        QrModules modules;
        int size = -1;
        const bool ok = EncodeQrCode(std::string(c.bytes, 'q'), modules, size, c.minVersion);
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes from version " + std::to_string(c.minVersion));
        EXPECT_EQ(ok, c.size != 0);
        if (!ok) continue;
        EXPECT_EQ(size, c.size);
        ASSERT_EQ(modules.size(), static_cast<size_t>(size));
        for (const auto& row : modules) EXPECT_EQ(row.size(), static_cast<size_t>(size));
    }
}

// ---------------------------------------------------------------------------
// Real decoders read our symbols back: Debian's zbarimg and the zxing-cpp
// reader through Debian's python3 bindings.

constexpr char kZxingReader[] = R"(import sys, numpy, zxingcpp
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    magic, dims, depth, pixels = data.split(b'\n', 3)
    w, h = map(int, dims.split())
    found = zxingcpp.read_barcodes(numpy.frombuffer(pixels, dtype=numpy.uint8).reshape(h, w))
    print(found[0].bytes.hex() if len(found) == 1 and found[0].valid else '-')
)";

// A binary PGM of the symbol with a quiet zone of 4 modules, `scale` pixels a module.
void WritePgm(const std::string& path, const QrModules& modules, int scale) {
    const int n = static_cast<int>(modules.size());
    const int side = (n + 8) * scale;
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << side << " " << side << "\n255\n";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int r = y / scale - 4, c = x / scale - 4;
            const bool dark = r >= 0 && c >= 0 && r < n && c < n && modules[r][c];
            out.put(dark ? '\0' : '\xFF');
        }
    }
}

bool CommandSucceeds(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

// The command's stdout as it is; exit status in rc.
std::string RunCommand(const std::string& command, int& rc) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        rc = -1;
        return out;
    }
    char buf[512];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    rc = pclose(p);
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char ch : bytes) {
        out += digits[ch >> 4];
        out += digits[ch & 15];
    }
    return out;
}

// The address the pairing dialog shows, and texts that take each version,
// the last at the 106-byte limit, one of them with UTF-8 bytes.
std::vector<std::string> RoundTripTexts() {
    std::string v5 = "http://192.168.0.10:7423/#code=123456&x=";
    while (v5.size() < 106) v5 += static_cast<char>('a' + v5.size() % 26);
    return {
        "http://1.2.3.4:9/",                                                   // 17 bytes: version 1
        "http://192.168.0.10:7423/",                                           // version 2
        "http://192.168.0.10:7423/#code=123456",                               // version 3
        "http://172.16.254.254:7423/#code=987654 Proje\xC3\xA7\xC3\xA3o tela", // version 4
        v5,                                                                    // version 5
    };
}

// Each text as the encoder makes it, then once with each mask forced and as
// many codewords spoilt as the error correction repairs: a misplaced module
// or a wrong mask bit would otherwise hide behind the decoder's correction.
// Written once for both decoders.
class QrDecoders : public ::testing::Test {
protected:
    struct Symbol {
        std::string path, text, what;
    };

    static void SetUpTestSuite() {
        char pattern[] = "/tmp/ostrel-qr-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::vector<std::string> texts = RoundTripTexts();
        for (size_t t = 0; t < texts.size(); ++t) {
            const std::string& text = texts[t];
            const int version = ChooseQrVersion(text.size(), 1);
            ASSERT_EQ(version, static_cast<int>(t) + 1) << text;
            const std::string stem = dir_ + "/v" + std::to_string(version);
            QrModules modules;
            int size = 0;
            ASSERT_TRUE(EncodeQrCode(text, modules, size, 0));
            symbols_.push_back({stem + ".pgm", text, "version " + std::to_string(version)});
            WritePgm(symbols_.back().path, modules, 4);
            for (int mask = 0; mask < kQrMaskCount; ++mask) {
                symbols_.push_back({stem + "m" + std::to_string(mask) + ".pgm", text,
                                    "version " + std::to_string(version) + " mask " + std::to_string(mask)});
                WritePgm(symbols_.back().path, ForcedMaskMatrix(text, version, mask, true).modules, 3);
            }
        }
    }
    static void TearDownTestSuite() {
        for (const Symbol& s : symbols_) std::remove(s.path.c_str());
        std::remove((dir_ + "/zxing_read.py").c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
        symbols_.clear();
    }

    static std::string dir_;
    static std::vector<Symbol> symbols_;
};
std::string QrDecoders::dir_;
std::vector<QrDecoders::Symbol> QrDecoders::symbols_;

TEST_F(QrDecoders, ZbarReadsEveryVersionAndMask) {
    ASSERT_TRUE(CommandSucceeds("command -v zbarimg"))
        << "zbarimg not found: install Debian's zbar-tools (tools/setup does)";
    ASSERT_EQ(symbols_.size(), 5u * (1 + kQrMaskCount));
    for (const Symbol& s : symbols_) {
        // -Sbinary: the bytes as they are, not re-encoded after a guess at the charset.
        int rc = 0;
        const std::string got = RunCommand("zbarimg --nodbus --raw -q -Sbinary '" + s.path + "'", rc);
        EXPECT_EQ(got, s.text) << s.what;
        EXPECT_EQ(rc, 0) << s.what;
    }
}

TEST_F(QrDecoders, ZxingReadsEveryVersionAndMask) {
    ASSERT_TRUE(CommandSucceeds("/usr/bin/python3 -c 'import numpy, zxingcpp'"))
        << "the zxing-cpp reader is missing: install Debian's python3-zxing-cpp (tools/setup does)";
    const std::string script = dir_ + "/zxing_read.py";
    std::ofstream(script) << kZxingReader;
    std::string command = "/usr/bin/python3 '" + script + "'";
    for (const Symbol& s : symbols_) command += " '" + s.path + "'";
    int rc = 0;
    const std::string out = RunCommand(command, rc);
    ASSERT_EQ(rc, 0) << out;
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), symbols_.size()) << out;
    for (size_t i = 0; i < symbols_.size(); ++i) EXPECT_EQ(lines[i], Hex(symbols_[i].text)) << symbols_[i].what;
}

}  // namespace
