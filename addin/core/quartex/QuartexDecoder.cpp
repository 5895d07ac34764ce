#include "core/quartex/QuartexDecoder.h"

#include <algorithm>

#include "core/BackgroundThreadPool.h"
#include "core/jpegxr/JxrContainer.h"
#include "core/jpegxr/JxrImage.h"
#include "platform/PlayerTrace.h"

// What every handle of one chunk shares: the coded bytes, the container's facts and the level.
struct QuartexDecoder::Chunk {
    const uint8_t* data = nullptr;
    uint32_t offset = 0, count = 0;
    int pixelFormat = 0;
    uint32_t width = 0, height = 0;
    uint32_t alphaOffset = 0;
    int imageBands = 0, alphaBands = 0;
    const QuartexLevel* level = nullptr;
};

struct QuartexDecoder::RowJob {
    const Chunk* chunk = nullptr;
    int32_t tileRow = 0;
    bool ok = false;
};

namespace {
// The handle's user data: where its macroblocks go.
struct Sink {
    const QuartexLevel* level;
    uint32_t width, height;
};
}  // namespace

void QuartexDecoder::OnJxrMacroblock(JxrImage* image, int column, int row, const int32_t* block) {
    if (image->Status() != 0) {
        // A macroblock of a failed decode is ignored.
        ZORVEL_ASSERT_FAILED();
        return;
    }
    const Sink& sink = *static_cast<const Sink*>(image->UserData());
    const QuartexLevel& level = *sink.level;
    int n = level.samplesPerPixel;
    int blockSamples = image->ChannelCount() + image->HasAlphaPlane();
    for (int y = 0; y < 16; y++) {
        uint64_t py = static_cast<uint64_t>(row) * 16 + y;
        if (py >= sink.height) break;
        for (int x = 0; x < 16; x++) {
            uint64_t px = static_cast<uint64_t>(column) * 16 + x;
            if (px >= sink.width) break;
            uint64_t at = py * level.stride + px * static_cast<uint64_t>(n);
            // Every write lies inside the level's buffer or is skipped.
            if (at + static_cast<uint64_t>(n) > level.byteCount) continue;
            const int32_t* s = block + (y * 16 + x) * blockSamples;
            for (int c = 0; c < n && c < blockSamples; c++)
                level.pixels[at + static_cast<uint64_t>(c)] = static_cast<uint8_t>(std::clamp(s[c], 0, 255));
        }
    }
}

JxrImage* QuartexDecoder::Prepare(const Chunk& chunk) {
    JxrImage* image = JxrImage::CreateForDecode();
    if (!image) return nullptr;
    image->SetBlockOutput(OnJxrMacroblock);
    image->ConfigureFromContainer(chunk.pixelFormat, chunk.width, chunk.height, chunk.alphaOffset, chunk.imageBands,
                                  chunk.alphaBands, 0);
    return image;
}

bool QuartexDecoder::DecodeRows(const Chunk& chunk, int32_t tileRow) {
    JxrImage* image = Prepare(chunk);
    if (!image) return false;
    Sink sink{chunk.level, chunk.width, chunk.height};
    image->SetUserData(&sink);
    image->SelectTileRow(tileRow);
    bool ok =
        image->Decode(chunk.data + chunk.offset, static_cast<int32_t>(chunk.count), 0) == 0 && image->Status() == 0;
    JxrImage::Destroy(image);
    return ok;
}

void QuartexDecoder::DecodeJxrTileRow(void* job) {
    auto* rowJob = static_cast<RowJob*>(job);
    rowJob->ok = DecodeRows(*rowJob->chunk, rowJob->tileRow);
}

bool QuartexDecoder::DecodeJxrChunk(const uint8_t* data, size_t length, int expectedPixelFormat,
                                    const QuartexLevel& level) {
    m_lastJobCount = 0;
    if (!data || length == 0 || length > INT32_MAX || !level.pixels || level.samplesPerPixel <= 0) return false;
    Chunk chunk;
    chunk.data = data;
    chunk.level = &level;
    JxrContainer* container = JxrContainer::Create();
    if (!container) return false;
    bool ok = container->Parse(data, static_cast<int32_t>(length)) == 0 && container->ImageCount() > 0;
    if (ok) {
        chunk.pixelFormat = container->PixelFormatIndex(0);
        chunk.width = container->Width(0);
        chunk.height = container->Height(0);
        chunk.offset = container->ImageOffset(0);
        chunk.count = container->ImageByteCount(0);
        chunk.alphaOffset = container->AlphaOffset(0);
        chunk.imageBands = container->ImageBandPresence(0);
        chunk.alphaBands = container->AlphaBandPresence(0);
        ok = container->Status() == 0 && chunk.pixelFormat == expectedPixelFormat && chunk.width < 65536 &&
             chunk.height < 65536 && static_cast<uint64_t>(chunk.offset) + chunk.count <= length;
    }
    JxrContainer::Destroy(container);
    if (!ok) return false;
    if (chunk.width != level.width || chunk.height != level.height) {
        PlayerTrace("Warning, bad Quartex encoding found: encoded image (%dx%d) is different than required image "
                    "(%dx%d)\n",
                    static_cast<int>(chunk.width), static_cast<int>(chunk.height), static_cast<int>(level.width),
                    static_cast<int>(level.height));
        if (chunk.width > level.width || chunk.height > level.height) return false;
    }

    // The tiling, from the image header alone.
    JxrImage* header = Prepare(chunk);
    if (!header) return false;
    bool headerOk = header->Decode(data + chunk.offset, static_cast<int32_t>(chunk.count), 1) == 0;
    uint32_t columns = header->TileColumnCount(), rows = header->TileRowCount();
    bool tiled = header->IsTiled();
    // A tile row decoded alone cannot filter across its soft edges into the rows beside it.
    bool rowsStandAlone = rows == 1 || header->OverlapMode() == 0 || header->m_hardTiling;
    JxrImage::Destroy(header);
    if (!headerOk) return false;

    bool parallel = m_pool && !m_pool->disabled() && tiled && rows <= kMaxParallelTileRows && columns * rows > 1 &&
                    rowsStandAlone && m_pool->AcquireThreads(1, nullptr, false) > 0;
    if (!parallel) return DecodeRows(chunk, -1);

    SetBackgroundJobHandler(kJobBlockDecodeBandA, DecodeJxrTileRow);
    RowJob jobs[kMaxParallelTileRows];
    bool all = true;
    for (uint32_t next = 0; next < rows;) {
        BackgroundThread* threads[kMaxRowsPerBatch];
        int wanted = static_cast<int>(std::min<uint32_t>(rows - next, kMaxRowsPerBatch));
        int claimed = m_pool->AcquireThreads(wanted, threads, false);
        if (claimed == 0) {
            // Every worker is busy with other work: this row is decoded here rather than waited for.
            all = DecodeRows(chunk, static_cast<int32_t>(next)) && all;
            next++;
            continue;
        }
        for (int i = 0; i < claimed; i++) {
            RowJob& job = jobs[next + static_cast<uint32_t>(i)];
            job.chunk = &chunk;
            job.tileRow = static_cast<int32_t>(next) + i;
            job.ok = false;
            threads[i]->StartJob(kJobBlockDecodeBandA, &job);
        }
        for (int i = 0; i < claimed; i++) threads[i]->WaitJob();
        for (int i = 0; i < claimed; i++) all = jobs[next + static_cast<uint32_t>(i)].ok && all;
        m_lastJobCount += claimed;
        next += static_cast<uint32_t>(claimed);
    }
    return all;
}
