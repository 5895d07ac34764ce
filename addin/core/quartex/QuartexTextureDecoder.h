#pragma once
// A Quartex container decoded whole into one buffer for a chosen target: the blocks of one GPU
// encoding, or 32-bit pixels decoded here. The buffer starts with a 52-byte texture header
// (thirteen little-endian words: size, height, width, levels - 1, flags and pixel type, data size,
// bit count, three colour masks, alpha mask, the tag "PVR!", 1), then every face's levels without
// gaps. Every chunk is read within the file and every write within the level it fills.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/quartex/QuartexContainer.h"
#include "core/quartex/QuartexDecoder.h"

enum QuartexTarget : int {
    kQuartexTargetDXT = 0,
    kQuartexTargetPVRTC = 1,
    kQuartexTargetETC1 = 2,
    kQuartexTargetETC2 = 3,
    kQuartexTargetDecoded = 4,
    kQuartexTargetDecodedDXT = 5,
    kQuartexTargetDecodedPVRTC = 6,
    kQuartexTargetDecodedETC1 = 7,
};

class QuartexTextureDecoder {
public:
    static constexpr size_t kHeaderSize = 52;

    // Over container bytes the caller keeps alive while it decodes. allowFormats45: the packed and
    // raw alpha formats (4, 5) may be decoded. pool: the background threads of JPEG XR chunks, or null.
    QuartexTextureDecoder(const uint8_t* bytes, size_t size, bool allowFormats45, BackgroundThreadPool* pool);

    // Frees an earlier output, then decodes every face and level for the target; false (with the
    // reason in error()) when the container or a chunk it needs is bad. May be called again with
    // another target. The output of a failed decode stays, partly filled.
    bool Decode(int target);
    // A level's data in the output (null past the last level, a face past the last or no output).
    uint8_t* LevelData(uint32_t level, uint32_t face);
    void FreeOutput();

    const std::vector<uint8_t>& Output() const { return m_output; }
    // Every chunk of the encoding the last decode read for that level was absent.
    bool LevelEmpty(uint32_t level) const { return level < 16 && m_empty[level]; }
    const QuartexHeader& Header() const { return m_header; }
    const std::string& error() const { return m_error; }
    // The last packed DXT1 level had its index field unpacked on a background thread.
    bool indexJobRan() const { return m_indexJobRan; }

    // Bytes of one level of a format decoded for a target.
    static uint64_t LevelSize(uint8_t format, int target, uint32_t width, uint32_t height);

private:
    bool Fail(const std::string& why);
    // Fail with an assertion trace: the destination of a copy or a spread is missing or too small.
    bool DestinationTooSmall(const char* why);
    void WriteOutputHeader();
    bool DecodeLevel(const QuartexLevelChunks& level, uint8_t* out, uint64_t size);
    bool DecodeImageLevel(const QuartexLevelChunks& level, uint32_t w, uint32_t h, uint8_t* out, uint64_t size);
    // One encoding's blocks, raw or packed, into dst of exactly its raw size; *empty when every
    // chunk is absent.
    bool ReadBlocks(const QuartexEncodingChunks& encoding, uint32_t w, uint32_t h, uint8_t* dst, uint64_t size,
                    bool* empty);
    bool ReadPackedDxt(const QuartexEncodingChunks& encoding, uint32_t w, uint32_t h, uint8_t* dst, uint64_t size);
    bool ReadPackedPvrtc(const QuartexEncodingChunks& encoding, uint32_t w, uint32_t h, uint8_t* dst, uint64_t size);
    bool ReadPackedEtc1(const QuartexEncodingChunks& encoding, uint32_t w, uint32_t h, uint8_t* dst, uint64_t size);
    bool ReadPackedEtc2(const QuartexEncodingChunks& encoding, uint32_t w, uint32_t h, uint8_t* dst, uint64_t size);
    // An LZMA field of `entries` entries of `bytes` each (at least `needed` bytes unpacked); false
    // when it is bad. An absent chunk gives an empty field.
    bool UnpackField(const QuartexChunk& chunk, size_t needed, std::vector<uint8_t>* field);
    // A JPEG XR chunk's w x h samples (samples per pixel as given), zero where a smaller image ends.
    bool ReadJxr(const QuartexChunk& chunk, uint8_t guidLastByte, uint32_t w, uint32_t h, int samples,
                 std::vector<uint8_t>* out);
    bool DecodeBlocksToPixels(int encoding, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* out);

    const uint8_t* m_bytes;
    size_t m_size;
    bool m_allowFormats45;
    BackgroundThreadPool* m_pool;
    QuartexDecoder m_jxr;
    QuartexHeader m_header;
    int m_target = 0;
    std::vector<uint8_t> m_output;
    bool m_empty[16] = {};
    bool m_indexJobRan = false;
    std::string m_error;
};
