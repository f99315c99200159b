// Decoding after RFC 1951: canonical Huffman codes decoded one bit at a time
// (short tables, no lookup tables to get wrong), a 32 KiB circular window that
// is flushed to the sink each time it fills.
#include "online/inflate.h"

#include <array>
#include <vector>

namespace {

constexpr size_t kWindow = 32768;
constexpr int kMaxBits = 15;

struct Failure {
    InflateResult result;
};

struct Huffman {
    std::array<uint16_t, kMaxBits + 1> count{};
    std::array<uint16_t, 320> symbol{};
};

// Returns 0 for a complete code, > 0 for an incomplete one, < 0 for an
// over-subscribed one.
int BuildHuffman(Huffman& h, const uint16_t* lengths, int n) {
    h.count.fill(0);
    for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
    if (h.count[0] == n) return 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return left;
    }
    std::array<uint16_t, kMaxBits + 1> offs{};
    for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = static_cast<uint16_t>(offs[len] + h.count[len]);
    for (int i = 0; i < n; ++i)
        if (lengths[i] != 0) h.symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);
    return left;
}

class Inflater {
public:
    Inflater(const InflateSource& in, const InflateSink& out, uint64_t maxOutput)
        : in_(in), out_(out), max_(maxOutput), window_(kWindow) {}

    void Run() {
        bool last = false;
        while (!last) {
            last = Bits(1) != 0;
            switch (Bits(2)) {
            case 0: Stored(); break;
            case 1: Fixed(); break;
            case 2: Dynamic(); break;
            default: throw Failure{InflateResult::BadData};
            }
        }
        Flush();
    }

    uint64_t produced() const { return total_; }

private:
    uint8_t NextByte() {
        if (inPos_ == inLen_) {
            inLen_ = in_(inBuf_.data(), inBuf_.size());
            inPos_ = 0;
            if (inLen_ == 0) throw Failure{InflateResult::Truncated};
        }
        return inBuf_[inPos_++];
    }

    uint32_t Bits(int need) {
        while (bitCount_ < need) {
            bitBuf_ |= static_cast<uint32_t>(NextByte()) << bitCount_;
            bitCount_ += 8;
        }
        const uint32_t v = bitBuf_ & ((1u << need) - 1u);
        bitBuf_ >>= need;
        bitCount_ -= need;
        return v;
    }

    void Put(uint8_t b) {
        if (total_ >= max_) throw Failure{InflateResult::TooLarge};
        window_[pos_++] = b;
        ++total_;
        if (pos_ == kWindow) {
            if (!out_(window_.data(), kWindow)) throw Failure{InflateResult::SinkFailed};
            pos_ = 0;
        }
    }

    void Flush() {
        if (pos_ > 0 && !out_(window_.data(), pos_)) throw Failure{InflateResult::SinkFailed};
        pos_ = 0;
    }

    void Stored() {
        bitBuf_ = 0;
        bitCount_ = 0;
        const uint32_t len = NextByte() | (static_cast<uint32_t>(NextByte()) << 8);
        const uint32_t nlen = NextByte() | (static_cast<uint32_t>(NextByte()) << 8);
        if (len != (~nlen & 0xFFFFu)) throw Failure{InflateResult::BadData};
        for (uint32_t i = 0; i < len; ++i) Put(NextByte());
    }

    int Decode(const Huffman& h) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            code |= static_cast<int>(Bits(1));
            const int count = h.count[len];
            if (code - count < first) return h.symbol[index + (code - first)];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        throw Failure{InflateResult::BadData};
    }

    void Codes(const Huffman& lencode, const Huffman& distcode) {
        static constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                   33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int symbol = Decode(lencode);
            if (symbol < 256) {
                Put(static_cast<uint8_t>(symbol));
                continue;
            }
            if (symbol == 256) return;
            symbol -= 257;
            if (symbol >= 29) throw Failure{InflateResult::BadData};
            const uint32_t len = kLenBase[symbol] + Bits(kLenExtra[symbol]);
            const int dsym = Decode(distcode);
            if (dsym >= 30) throw Failure{InflateResult::BadData};
            const uint32_t dist = kDistBase[dsym] + Bits(kDistExtra[dsym]);
            if (dist > total_) throw Failure{InflateResult::BadData};  // reaches before the stream's start
            for (uint32_t i = 0; i < len; ++i) Put(window_[(pos_ + kWindow - dist) % kWindow]);
        }
    }

    void Fixed() {
        if (!fixedBuilt_) {
            uint16_t lengths[288 + 30];
            int i = 0;
            for (; i < 144; ++i) lengths[i] = 8;
            for (; i < 256; ++i) lengths[i] = 9;
            for (; i < 280; ++i) lengths[i] = 7;
            for (; i < 288; ++i) lengths[i] = 8;
            BuildHuffman(fixedLen_, lengths, 288);
            for (i = 0; i < 30; ++i) lengths[i] = 5;
            BuildHuffman(fixedDist_, lengths, 30);
            fixedBuilt_ = true;
        }
        Codes(fixedLen_, fixedDist_);
    }

    void Dynamic() {
        static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        const int nlen = static_cast<int>(Bits(5)) + 257;
        const int ndist = static_cast<int>(Bits(5)) + 1;
        const int ncode = static_cast<int>(Bits(4)) + 4;
        if (nlen > 286 || ndist > 30) throw Failure{InflateResult::BadData};
        uint16_t lengths[320] = {};
        for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<uint16_t>(Bits(3));
        Huffman lencode, distcode;
        if (BuildHuffman(lencode, lengths, 19) != 0) throw Failure{InflateResult::BadData};
        int index = 0;
        while (index < nlen + ndist) {
            int symbol = Decode(lencode);
            if (symbol < 16) {
                lengths[index++] = static_cast<uint16_t>(symbol);
                continue;
            }
            uint16_t value = 0;
            int repeat = 0;
            if (symbol == 16) {
                if (index == 0) throw Failure{InflateResult::BadData};
                value = lengths[index - 1];
                repeat = 3 + static_cast<int>(Bits(2));
            } else if (symbol == 17) {
                repeat = 3 + static_cast<int>(Bits(3));
            } else {
                repeat = 11 + static_cast<int>(Bits(7));
            }
            if (index + repeat > nlen + ndist) throw Failure{InflateResult::BadData};
            while (repeat-- > 0) lengths[index++] = value;
        }
        if (lengths[256] == 0) throw Failure{InflateResult::BadData};  // no end-of-block code
        // An incomplete code is allowed only when it holds a single symbol.
        int err = BuildHuffman(lencode, lengths, nlen);
        if (err < 0 || (err > 0 && nlen - lencode.count[0] != 1)) throw Failure{InflateResult::BadData};
        err = BuildHuffman(distcode, lengths + nlen, ndist);
        if (err < 0 || (err > 0 && ndist - distcode.count[0] != 1)) throw Failure{InflateResult::BadData};
        Codes(lencode, distcode);
    }

    const InflateSource& in_;
    const InflateSink& out_;
    const uint64_t max_;
    std::array<uint8_t, 16384> inBuf_{};
    size_t inPos_ = 0, inLen_ = 0;
    uint32_t bitBuf_ = 0;
    int bitCount_ = 0;
    std::vector<uint8_t> window_;
    size_t pos_ = 0;
    uint64_t total_ = 0;
    bool fixedBuilt_ = false;
    Huffman fixedLen_, fixedDist_;
};

}  // namespace

InflateResult Inflate(const InflateSource& in, const InflateSink& out, uint64_t maxOutput, uint64_t* produced) {
    Inflater inflater(in, out, maxOutput);
    InflateResult result = InflateResult::Ok;
    try {
        inflater.Run();
    } catch (const Failure& f) {
        result = f.result;
    }
    if (produced) *produced = inflater.produced();
    return result;
}

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}
