// Raw deflate streams (no zlib or gzip wrapper): the one compression method of
// the zip archives we unpack ourselves. Input is pulled and output pushed in
// small pieces, so an entry is never held in memory whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Fills buf with up to max bytes; returns how many, 0 at the end of the input.
using InflateSource = std::function<size_t(uint8_t* buf, size_t max)>;
// Takes the next piece of output; false stops the inflation.
using InflateSink = std::function<bool(const uint8_t* data, size_t n)>;

enum class InflateResult {
    Ok,
    BadData,     // not a valid deflate stream
    Truncated,   // the input ended inside the stream
    TooLarge,    // more output than maxOutput
    SinkFailed,  // the sink refused a piece
};

// Inflates one whole stream. *produced (when given) receives the output size.
InflateResult Inflate(const InflateSource& in, const InflateSink& out, uint64_t maxOutput,
                      uint64_t* produced = nullptr);

// CRC-32 as zip uses it (reflected 0xEDB88320); pass the previous value to continue.
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0);
