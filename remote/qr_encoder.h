// The QR Code of the phone app's address, made by our own small encoder:
// model 2, byte mode, error-correction level L, versions 1 to 5 only. That is
// all an address with a LAN IPv4, a port and a pairing code needs, and every one
// of those versions has a single error-correction block, one alignment pattern
// and no version-information area, which keeps the encoder short.
//
// Not supported on purpose: numeric, alphanumeric, kanji and ECI modes, other
// error-correction levels, versions above 5, structured append.
//
// The penalty used to choose the mask is our own simpler scoring (runs, 2x2
// blocks, balance; no finder-look-alike term). Any mask gives a valid symbol;
// the score only steers away from patterns that scanners find hard.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kQrMinVersion = 1;
inline constexpr int kQrMaxVersion = 5;
inline constexpr int kQrMaskCount = 8;

// Level L tables, indexed by version 1 to 5; 0 outside that range.
int QrDataCodewords(int version);
int QrEcCodewords(int version);
// Row and column of the one alignment pattern's centre; 0 for version 1 (none).
int QrAlignmentPosition(int version);
// 4·version + 17 modules a side.
int QrSize(int version);

// Rows of modules, row 0 at the top, column 0 at the left; true = dark.
using QrModules = std::vector<std::vector<bool>>;

// A symbol under construction: the modules and which of them belong to the
// function patterns (finders, separators, timing, alignment, dark module,
// format areas), which masking and data placement leave alone.
struct QrMatrix {
    int size = 0;
    QrModules modules;
    QrModules isFunction;
};

// GF(256) with the primitive polynomial 0x11D: exp[i] = alpha^i for i in
// 0..254 (repeated up to 510 so that exp[log a + log b] needs no reduction),
// log[a] for a in 1..255 (log[0] is unused).
struct Gf256Tables {
    std::array<uint8_t, 512> exp{};
    std::array<uint8_t, 256> log{};
};
// Built once, on first use; safe to call from any thread.
const Gf256Tables& GetGf256Tables();

// Appends the low n bits of value, most significant first.
void AppendBits(std::vector<bool>& bits, uint32_t value, int n);
// Bit i of the byte sequence counted from the most significant bit of the
// first byte; 0 past the end.
bool GetBit(const std::vector<uint8_t>& bytes, size_t i);

// The ecCount error-correction bytes of data: the remainder of data(x)·x^ecCount
// divided by the generator whose roots are alpha^0 .. alpha^(ecCount-1).
void ReedSolomonRemainder(const std::vector<uint8_t>& data, int ecCount, std::vector<uint8_t>& remainder);

// The smallest version from max(1, minVersion) up to 5 that holds textBytes in
// byte mode; 0 when none does (more than 106 bytes, or minVersion above 5).
int ChooseQrVersion(size_t textBytes, int minVersion);
// The codeword sequence of text in the given version: the data codewords
// (mode, length, bytes, terminator, padding) followed by the error correction.
// Empty when the text does not fit the version.
std::vector<uint8_t> QrCodewords(const std::string& text, int version);

// Steps of the matrix: function patterns of a version, then the codewords in
// the zigzag order, then one mask and the format information.
QrMatrix QrFunctionPatterns(int version);
void DrawFinderPattern(QrMatrix& m, int row, int col);
void PlaceQrCodewords(QrMatrix& m, const std::vector<uint8_t>& codewords);
bool QrMaskCondition(int mask, int row, int col);
void ApplyMask(QrMatrix& m, int mask);
// The 15 format bits of level L with this mask, BCH-protected and XOR-masked.
uint16_t QrFormatBits(int mask);
void DrawFormatBits(QrMatrix& m, int mask);

// The mask penalty of a complete matrix (see the notes at the top).
int QrPenaltyScore(int size, const QrModules& modules);
// The mask with the lowest penalty over a matrix whose data is placed and whose
// format areas are still light; ties go to the lower mask number.
int ChooseQrMask(const QrMatrix& m);

// Encodes the bytes of text (taken as they are, UTF-8 for our addresses) in the
// smallest fitting version from max(1, minVersion). False when none up to 5
// holds them; modules and size are then not valid.
bool EncodeQrCode(const std::string& text, QrModules& modules, int& size, int minVersion);
