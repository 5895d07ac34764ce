#pragma once
// The Quartex texture container: header and texture description validated, then every face's
// levels walked chunk by chunk, each encoding of a level as the chunks it consists of. All sizes
// and offsets are 64-bit and every chunk is bounded by the file: a length field beyond the end
// reads as 0, and a chunk whose stated length runs past the end is marked incomplete (a reader
// that needs its bytes fails; one that passes it over goes by its length).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum QuartexFormat : uint8_t {
    kQuartexRGB = 0,
    kQuartexRGBA = 1,
    kQuartexCompressed = 2,
    kQuartexCompressedRaw = 3,
    kQuartexCompressedAlpha = 4,
    kQuartexCompressedAlphaRaw = 5,
    kQuartexRGBA4444 = 6,
    kQuartexRGBA4444Raw = 7,
    kQuartexRGB565 = 8,
    kQuartexRGB565Raw = 9,
    kQuartexCompressedAlphaYCoCg = 10,
    kQuartexCompressedAlphaYCoCgRaw = 11,
    kQuartexCompressedModes = 12,
    kQuartexCompressedAlphaModes = 13,
};

// The encodings of a block-format level, in file order (ETC2 from version 3 on).
enum QuartexEncoding : int { kQuartexDxt = 0, kQuartexPvrtc = 1, kQuartexEtc1 = 2, kQuartexEtc2 = 3 };

struct QuartexHeader {
    bool extended = false;
    uint8_t version = 0;
    uint64_t length = 0;
    uint8_t format = 0;
    bool cube = false;
    uint8_t log2Width = 0;
    uint8_t log2Height = 0;
    uint8_t levelCount = 0;
    uint64_t levelDataOffset = 0;  // the first chunk's length field

    uint32_t faces() const { return cube ? 6u : 1u; }
    uint32_t width(uint32_t level) const;
    uint32_t height(uint32_t level) const;
    uint32_t chunkLengthBytes() const { return version == 0 ? 3u : 4u; }
};

struct QuartexChunk {
    uint64_t offset = 0;  // of its first byte
    uint64_t length = 0;
    bool complete = true;  // every byte lies inside the file
    bool present() const { return length != 0; }
};

// One encoding of one level: its chunks in order; absent when every chunk is.
struct QuartexEncodingChunks {
    int encoding = kQuartexDxt;  // meaningful for the block formats
    std::vector<QuartexChunk> chunks;
    bool present() const;
};

struct QuartexLevelChunks {
    uint32_t face = 0;
    uint32_t level = 0;
    std::vector<QuartexEncodingChunks> encodings;
};

class QuartexContainer {
public:
    // Header validation in the container's order of rules; false with the reason in error().
    // needEtc2: the caller decodes for ETC2, which needs version 3 or later.
    bool Open(const uint8_t* bytes, size_t size, bool needEtc2);
    // Every face's levels with their encodings' chunks, in file order; false when a level runs
    // out of file before its chunks are known (never for a valid file).
    bool ReadLayout(std::vector<QuartexLevelChunks>* levels);

    const QuartexHeader& header() const { return m_header; }
    const std::string& error() const { return m_error; }
    const uint8_t* bytes() const { return m_bytes; }
    size_t size() const { return m_size; }

    static bool IsBlockFormat(uint8_t format);
    static bool IsAlphaFormat(uint8_t format);
    static bool IsRawFormat(uint8_t format);
    // How many chunks one encoding of a level holds in this format and version.
    static int ChunkCount(uint8_t format, uint8_t version, int encoding);
    // The exact length a raw encoding's chunk has when present (blocks x block size; for formats
    // 7 and 9 the 16-bit pixels).
    static uint64_t RawLength(uint8_t format, int encoding, uint32_t width, uint32_t height);

private:
    bool Fail(const char* why);
    QuartexChunk ReadChunk(uint64_t* cursor) const;

    const uint8_t* m_bytes = nullptr;
    size_t m_size = 0;
    QuartexHeader m_header;
    std::string m_error;
};

// Unpacks an LZMA field chunk (5 bytes of LZMA1 properties, then the raw stream) into exactly
// needed bytes; false when the chunk is shorter than 5 bytes, incomplete, refused by the decoder
// or yields fewer bytes.
bool QuartexUnpackLzma(const uint8_t* chunk, uint64_t length, size_t needed, std::vector<uint8_t>* out);
