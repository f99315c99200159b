#include "remote/qr_encoder.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct QrVersionRow {
    int dataCodewords;
    int ecCodewords;
    int alignment;  // centre row and column; 0 = no alignment pattern
};

// Level L, one error-correction block each.
constexpr QrVersionRow kVersions[kQrMaxVersion] = {
    {19, 7, 0}, {34, 10, 18}, {55, 15, 22}, {80, 20, 26}, {108, 26, 30},
};

bool ValidVersion(int version) { return version >= kQrMinVersion && version <= kQrMaxVersion; }

constexpr uint32_t kGfPrimitive = 0x11D;
constexpr uint32_t kFormatGenerator = 0x537;
constexpr uint16_t kFormatXor = 0x5412;
constexpr uint32_t kLevelLBits = 0x1;  // level L is 01 in the format information
constexpr uint8_t kPadBytes[2] = {0xEC, 0x11};

Gf256Tables BuildGf256Tables() {
    Gf256Tables t;
    uint32_t x = 1;
    for (int i = 0; i < 255; ++i) {
        t.exp[i] = static_cast<uint8_t>(x);
        t.log[x] = static_cast<uint8_t>(i);
        x <<= 1;
        if (x & 0x100) x ^= kGfPrimitive;
    }
    for (int i = 255; i < 512; ++i) t.exp[i] = t.exp[i - 255];
    return t;
}

uint8_t GfMul(const Gf256Tables& t, uint8_t a, uint8_t b) {
    if (a == 0 || b == 0) return 0;
    return t.exp[t.log[a] + t.log[b]];
}

// Coefficients of prod (x - alpha^k), k = 0..n-1, highest power first; the
// leading 1 included, so n + 1 entries.
std::vector<uint8_t> RsGenerator(const Gf256Tables& t, int n) {
    std::vector<uint8_t> g{1};
    for (int k = 0; k < n; ++k) {
        std::vector<uint8_t> next(g.size() + 1, 0);
        const uint8_t root = t.exp[k];
        for (size_t i = 0; i < g.size(); ++i) {
            next[i] ^= g[i];                    // times x
            next[i + 1] ^= GfMul(t, g[i], root); // times alpha^k (minus is plus here)
        }
        g = std::move(next);
    }
    return g;
}

// Sets a module and marks it as a function module.
void SetFunction(QrMatrix& m, int row, int col, bool dark) {
    m.modules[row][col] = dark;
    m.isFunction[row][col] = true;
}

// Keeps what an earlier pattern put there (the timing and dark modules cross
// the format areas); everything else of the area is reserved light.
void ReserveFormatModule(QrMatrix& m, int row, int col) {
    if (!m.isFunction[row][col]) SetFunction(m, row, col, false);
}

void DrawAlignmentPattern(QrMatrix& m, int centre) {
    for (int dr = -2; dr <= 2; ++dr) {
        for (int dc = -2; dc <= 2; ++dc) {
            const int dist = std::max(std::abs(dr), std::abs(dc));
            SetFunction(m, centre + dr, centre + dc, dist != 1);
        }
    }
}

int RunPenalty(int run) { return run >= 5 ? 3 + (run - 5) : 0; }

}  // namespace

int QrDataCodewords(int version) { return ValidVersion(version) ? kVersions[version - 1].dataCodewords : 0; }
int QrEcCodewords(int version) { return ValidVersion(version) ? kVersions[version - 1].ecCodewords : 0; }
int QrAlignmentPosition(int version) { return ValidVersion(version) ? kVersions[version - 1].alignment : 0; }
int QrSize(int version) { return 4 * version + 17; }

const Gf256Tables& GetGf256Tables() {
    static const Gf256Tables tables = BuildGf256Tables();
    return tables;
}

void AppendBits(std::vector<bool>& bits, uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(((value >> i) & 1u) != 0);
}

bool GetBit(const std::vector<uint8_t>& bytes, size_t i) {
    if (i / 8 >= bytes.size()) return false;
    return ((bytes[i / 8] >> (7 - i % 8)) & 1u) != 0;
}

void ReedSolomonRemainder(const std::vector<uint8_t>& data, int ecCount, std::vector<uint8_t>& remainder) {
    remainder.assign(static_cast<size_t>(std::max(ecCount, 0)), 0);
    if (ecCount <= 0) return;
    const Gf256Tables& t = GetGf256Tables();
    const std::vector<uint8_t> g = RsGenerator(t, ecCount);
    for (uint8_t d : data) {
        const uint8_t factor = d ^ remainder[0];
        std::copy(remainder.begin() + 1, remainder.end(), remainder.begin());
        remainder.back() = 0;
        for (int j = 0; j < ecCount; ++j) remainder[j] ^= GfMul(t, g[j + 1], factor);
    }
}

int ChooseQrVersion(size_t textBytes, int minVersion) {
    // Mode (4 bits) and length (8 bits) take one and a half codewords; the
    // half left over holds the terminator.
    for (int v = std::max(kQrMinVersion, minVersion); v <= kQrMaxVersion; ++v) {
        if (static_cast<size_t>(QrDataCodewords(v)) >= textBytes + 2) return v;
    }
    return 0;
}

std::vector<uint8_t> QrCodewords(const std::string& text, int version) {
    if (!ValidVersion(version) || static_cast<size_t>(QrDataCodewords(version)) < text.size() + 2) return {};
    const size_t dataCount = static_cast<size_t>(QrDataCodewords(version));
    const size_t capacityBits = dataCount * 8;

    std::vector<bool> bits;
    AppendBits(bits, 0x4, 4);  // byte mode
    AppendBits(bits, static_cast<uint32_t>(text.size()), 8);
    for (unsigned char ch : text) AppendBits(bits, ch, 8);
    AppendBits(bits, 0, static_cast<int>(std::min<size_t>(4, capacityBits - bits.size())));
    AppendBits(bits, 0, static_cast<int>((8 - bits.size() % 8) % 8));

    std::vector<uint8_t> codewords(bits.size() / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) codewords[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    }
    for (size_t k = 0; codewords.size() < dataCount; ++k) codewords.push_back(kPadBytes[k % 2]);

    std::vector<uint8_t> ec;
    ReedSolomonRemainder(codewords, QrEcCodewords(version), ec);
    codewords.insert(codewords.end(), ec.begin(), ec.end());
    return codewords;
}

void DrawFinderPattern(QrMatrix& m, int row, int col) {
    // The 7x7 finder and its one-module light ring, clipped at the edge.
    for (int r = row - 1; r <= row + 7; ++r) {
        for (int c = col - 1; c <= col + 7; ++c) {
            if (r < 0 || c < 0 || r >= m.size || c >= m.size) continue;
            const int dist = std::max(std::abs(r - (row + 3)), std::abs(c - (col + 3)));
            SetFunction(m, r, c, dist != 2 && dist != 4);
        }
    }
}

QrMatrix QrFunctionPatterns(int version) {
    QrMatrix m;
    if (!ValidVersion(version)) return m;
    m.size = QrSize(version);
    m.modules.assign(m.size, std::vector<bool>(m.size, false));
    m.isFunction.assign(m.size, std::vector<bool>(m.size, false));
    const int n = m.size;

    DrawFinderPattern(m, 0, 0);
    DrawFinderPattern(m, 0, n - 7);
    DrawFinderPattern(m, n - 7, 0);
    for (int i = 8; i <= n - 9; ++i) {
        SetFunction(m, 6, i, i % 2 == 0);
        SetFunction(m, i, 6, i % 2 == 0);
    }
    if (QrAlignmentPosition(version) > 0) DrawAlignmentPattern(m, QrAlignmentPosition(version));
    SetFunction(m, n - 8, 8, true);

    for (int i = 0; i <= 8; ++i) {
        ReserveFormatModule(m, 8, i);
        ReserveFormatModule(m, i, 8);
    }
    for (int i = n - 8; i < n; ++i) {
        ReserveFormatModule(m, 8, i);
        ReserveFormatModule(m, i, 8);
    }
    return m;
}

void PlaceQrCodewords(QrMatrix& m, const std::vector<uint8_t>& codewords) {
    const size_t totalBits = codewords.size() * 8;
    size_t next = 0;
    bool upward = true;
    for (int right = m.size - 1; right >= 1; right -= 2) {
        if (right == 6) right = 5;  // the vertical timing pattern is skipped whole
        for (int step = 0; step < m.size; ++step) {
            const int row = upward ? m.size - 1 - step : step;
            for (int col = right; col >= right - 1; --col) {
                if (m.isFunction[row][col]) continue;
                m.modules[row][col] = next < totalBits && GetBit(codewords, next);
                ++next;
            }
        }
        upward = !upward;
    }
}

bool QrMaskCondition(int mask, int i, int j) {
    switch (mask) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        default: return false;
    }
}

void ApplyMask(QrMatrix& m, int mask) {
    for (int i = 0; i < m.size; ++i) {
        for (int j = 0; j < m.size; ++j) {
            if (!m.isFunction[i][j] && QrMaskCondition(mask, i, j)) m.modules[i][j] = !m.modules[i][j];
        }
    }
}

uint16_t QrFormatBits(int mask) {
    const uint32_t data = (kLevelLBits << 3) | (static_cast<uint32_t>(mask) & 0x7u);
    // Remainder of data·x^10 modulo the BCH(15,5) generator, by long division.
    uint32_t rem = data << 10;
    for (int bit = 14; bit >= 10; --bit) {
        if (rem & (1u << bit)) rem ^= kFormatGenerator << (bit - 10);
    }
    return static_cast<uint16_t>(((data << 10) | rem) ^ kFormatXor);
}

void DrawFormatBits(QrMatrix& m, int mask) {
    const uint16_t bits = QrFormatBits(mask);
    const int n = m.size;
    auto bit = [bits](int i) { return ((bits >> i) & 1u) != 0; };
    // Bit 14 is the most significant. First copy around the top-left finder:
    // up column 8 from row 0 (bits 0-5, 6 and 7 skipping the timing row),
    // then left along row 8 (bit 8, then 9-14 skipping the timing column).
    for (int i = 0; i <= 5; ++i) m.modules[i][8] = bit(i);
    m.modules[7][8] = bit(6);
    m.modules[8][8] = bit(7);
    m.modules[8][7] = bit(8);
    for (int i = 9; i <= 14; ++i) m.modules[8][14 - i] = bit(i);
    // Second copy: bits 0-7 along row 8 under the top-right finder from the
    // right edge, bits 8-14 down column 8 beside the bottom-left finder.
    for (int i = 0; i <= 7; ++i) m.modules[8][n - 1 - i] = bit(i);
    for (int i = 8; i <= 14; ++i) m.modules[n - 15 + i][8] = bit(i);
}

int QrPenaltyScore(int size, const QrModules& modules) {
    int score = 0;
    // Runs of one colour, along every row and every column.
    for (int line = 0; line < size; ++line) {
        int rowRun = 1, colRun = 1;
        for (int k = 1; k < size; ++k) {
            if (modules[line][k] == modules[line][k - 1]) {
                ++rowRun;
            } else {
                score += RunPenalty(rowRun);
                rowRun = 1;
            }
            if (modules[k][line] == modules[k - 1][line]) {
                ++colRun;
            } else {
                score += RunPenalty(colRun);
                colRun = 1;
            }
        }
        score += RunPenalty(rowRun) + RunPenalty(colRun);
    }
    // 2x2 blocks of one colour, overlapping ones counted separately.
    for (int i = 0; i + 1 < size; ++i) {
        for (int j = 0; j + 1 < size; ++j) {
            const bool c = modules[i][j];
            if (modules[i][j + 1] == c && modules[i + 1][j] == c && modules[i + 1][j + 1] == c) score += 3;
        }
    }
    // Balance of dark and light.
    int dark = 0;
    for (int i = 0; i < size; ++i) dark += static_cast<int>(std::count(modules[i].begin(), modules[i].end(), true));
    if (size > 0) {
        const int pct = 100 * dark / (size * size);
        score += 10 * (std::abs(pct - 50) / 5);
    }
    return score;
}

int ChooseQrMask(const QrMatrix& m) {
    int best = 0;
    int bestScore = 0;
    for (int mask = 0; mask < kQrMaskCount; ++mask) {
        QrMatrix trial = m;
        ApplyMask(trial, mask);
        const int score = QrPenaltyScore(trial.size, trial.modules);
        if (mask == 0 || score < bestScore) {
            best = mask;
            bestScore = score;
        }
    }
    return best;
}

bool EncodeQrCode(const std::string& text, QrModules& modules, int& size, int minVersion) {
    const int version = ChooseQrVersion(text.size(), minVersion);
    if (version == 0) return false;
    QrMatrix m = QrFunctionPatterns(version);
    PlaceQrCodewords(m, QrCodewords(text, version));
    const int mask = ChooseQrMask(m);
    ApplyMask(m, mask);
    DrawFormatBits(m, mask);
    modules = std::move(m.modules);
    size = m.size;
    return true;
}
