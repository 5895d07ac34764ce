// The JPEG XR side of the texture loader: one level's coded image decoded straight into the level
// being built, its tile rows spread over the background threads when the codestream allows it.
#pragma once

#include <cstddef>
#include <cstdint>

class BackgroundThreadPool;
class JxrImage;

// The level being built: width x height pixels of samplesPerPixel bytes (the codestream's
// channels, then alpha), rows stride bytes apart.
struct QuartexLevel {
    uint8_t* pixels = nullptr;
    size_t byteCount = 0;
    uint32_t width = 0, height = 0;
    size_t stride = 0;
    int samplesPerPixel = 0;
};

class QuartexDecoder {
public:
    // The most tile rows one batch of background jobs takes.
    static constexpr int kMaxRowsPerBatch = 15;
    // Codestreams of more tile rows than this are decoded on the calling thread.
    static constexpr uint32_t kMaxParallelTileRows = 16;

    // pool may be null: every chunk then decodes on the calling thread.
    explicit QuartexDecoder(BackgroundThreadPool* pool) : m_pool(pool) {}

    // Decodes the JPEG XR chunk (a whole container) into level. The first image must have the
    // expected pixel-format index and a size below 65536 each way; an image of another size than
    // the level's is logged and accepted only when it is not larger. False on any refusal or
    // decoding failure; the level may then be partly written.
    bool DecodeJxrChunk(const uint8_t* chunk, size_t length, int expectedPixelFormat, const QuartexLevel& level);

    // How the last chunk was decoded: the background jobs started (0 when the calling thread
    // decoded it whole).
    int lastJobCount() const { return m_lastJobCount; }

    // The background job of one tile row (job type kJobBlockDecodeBandA).
    static void DecodeJxrTileRow(void* job);
    // The decoder's block output: copies the samples of the macroblock that fall inside the image.
    static void OnJxrMacroblock(JxrImage* image, int column, int row, const int32_t* block);

private:
    struct Chunk;
    struct RowJob;
    // A handle prepared for the chunk (configured, output set); null when out of memory.
    static JxrImage* Prepare(const Chunk& chunk);
    static bool DecodeRows(const Chunk& chunk, int32_t tileRow);

    BackgroundThreadPool* m_pool;
    int m_lastJobCount = 0;
};
