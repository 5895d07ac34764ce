#include "core/ZlibCodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kSourceFile = "core/ZlibCodec";
constexpr int kAssertBlockRange = 1;
constexpr int kAssertMissingBlock = 2;
constexpr int kAssertLeftOver = 3;
constexpr int kAssertPrimingInput = 4;
constexpr int kAssertPrimingLength = 5;
constexpr int kAssertDecodedLength = 6;

constexpr int32_t kMinBlockCapacity = 256;
constexpr int32_t kMinScratch = 1024;
constexpr int32_t kStoredBlockMax = 0xFFFF;
constexpr int32_t kFifteenBitColors = 1 << 15;

const uint32_t kDefaultColorTable[BlockedCodec::kPaletteEntries] = {
    0x000000, 0x333333, 0x666666, 0x999999, 0xCCCCCC, 0xFFFFFF, 0x330000, 0x660000, 0x990000, 0xCC0000, 0xFF0000,
    0x003300, 0x006600, 0x009900, 0x00CC00, 0x00FF00, 0x000033, 0x000066, 0x000099, 0x0000CC, 0x0000FF, 0x333300,
    0x666600, 0x999900, 0xCCCC00, 0xFFFF00, 0x003333, 0x006666, 0x009999, 0x00CCCC, 0x00FFFF, 0x330033, 0x660066,
    0x990099, 0xCC00CC, 0xFF00FF, 0xFFFF33, 0xFFFF66, 0xFFFF99, 0xFFFFCC, 0xFF33FF, 0xFF66FF, 0xFF99FF, 0xFFCCFF,
    0x33FFFF, 0x66FFFF, 0x99FFFF, 0xCCFFFF, 0xCCCC33, 0xCCCC66, 0xCCCC99, 0xCCCCFF, 0xCC33CC, 0xCC66CC, 0xCC99CC,
    0xCCFFCC, 0x33CCCC, 0x66CCCC, 0x99CCCC, 0xFFCCCC, 0x999933, 0x999966, 0x9999CC, 0x9999FF, 0x993399, 0x996699,
    0x99CC99, 0x99FF99, 0x339999, 0x669999, 0xCC9999, 0xFF9999, 0x666633, 0x666699, 0x6666CC, 0x6666FF, 0x663366,
    0x669966, 0x66CC66, 0x66FF66, 0x336666, 0x996666, 0xCC6666, 0xFF6666, 0x333366, 0x333399, 0x3333CC, 0x3333FF,
    0x336633, 0x339933, 0x33CC33, 0x33FF33, 0x663333, 0x993333, 0xCC3333, 0xFF3333, 0x003366, 0x336600, 0x660033,
    0x006633, 0x330066, 0x663300, 0x336699, 0x669933, 0x993366, 0x339966, 0x663399, 0x996633, 0x6699CC, 0x99CC66,
    0xCC6699, 0x66CC99, 0x9966CC, 0xCC9966, 0x99CCFF, 0xCCFF99, 0xFF99CC, 0x99FFCC, 0xCC99FF, 0xFFCC99, 0x111111,
    0x222222, 0x444444, 0x555555, 0xAAAAAA, 0xBBBBBB, 0xDDDDDD, 0xEEEEEE,
};

int32_t ReadBe16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// Room for a block's deflate output with zlib's worst-case growth, 16-byte aligned.
int32_t CodedSize(int32_t blockWidth, int32_t blockHeight) {
    return static_cast<int32_t>(((int64_t{blockWidth} * blockHeight * 312) / 100 + 64) & ~int64_t{15});
}

}  // namespace

BlockedCodec::BlockedCodec() = default;
BlockedCodec::~BlockedCodec() = default;

bool BlockedCodec::Decompress(uint8_t*, int32_t*, const uint8_t*, int32_t) { return false; }

bool InflatingBlockedCodec::Decompress(uint8_t* out, int32_t* outLength, const uint8_t* data, int32_t length) {
    if (out == nullptr || outLength == nullptr || *outLength <= 0 || data == nullptr || length <= 0) return false;
    uLongf size = static_cast<uLongf>(*outLength);
    if (uncompress(out, &size, data, static_cast<uLong>(length)) != Z_OK) return false;
    *outLength = static_cast<int32_t>(size);
    return true;
}

int32_t BlockedCodec::BlockCount(int32_t size, int32_t blockSize, int32_t* remainder) {
    if (blockSize <= 0) {
        if (remainder != nullptr) *remainder = 0;
        return 0;
    }
    if (remainder != nullptr) *remainder = size % blockSize;
    return (size + blockSize - 1) / blockSize;
}

int32_t BlockedCodec::BlockSizeFor(int32_t dimension) { return dimension < 512 ? 64 : 128; }

int32_t BlockedCodec::BlockCapacity(int32_t blockWidth, int32_t blockHeight) {
    return std::max(kMinBlockCapacity, CodedSize(blockWidth, blockHeight));
}

int32_t BlockedCodec::ScratchSize(int32_t blockWidth, int32_t blockHeight) {
    return std::max(kMinScratch, CodedSize(blockWidth, blockHeight));
}

void BlockedCodec::ResetScratch(int32_t blockWidth, int32_t blockHeight) {
    m_scratch.clear();
    m_scratch.shrink_to_fit();
    m_scratchSize = ScratchSize(blockWidth, blockHeight);
}

void BlockedCodec::FreeBlocks() {
    m_blocks.clear();
    m_columns = m_rows = 0;
}

bool BlockedCodec::AllocateBlocks(int32_t blockWidth, int32_t blockHeight) {
    FreeBlocks();
    if (m_width <= 0 || m_height <= 0 || blockWidth <= 0 || blockHeight <= 0) return false;
    m_blockWidth = blockWidth;
    m_blockHeight = blockHeight;
    int32_t lastWidth = 0, lastHeight = 0;
    const int32_t columns = BlockCount(m_width, blockWidth, &lastWidth);
    const int32_t rows = BlockCount(m_height, blockHeight, &lastHeight);
    std::vector<Block> blocks(static_cast<size_t>(columns) * rows);
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column) {
            Block& block = blocks[static_cast<size_t>(row) * columns + column];
            block.width = column == columns - 1 && lastWidth != 0 ? lastWidth : blockWidth;
            block.height = row == rows - 1 && lastHeight != 0 ? lastHeight : blockHeight;
            block.imageOffset = int64_t{column} * blockWidth * 3 + int64_t{row} * blockHeight * m_width * 3;
            block.imageLineBytes = m_width * 3;
        }
    m_blocks = std::move(blocks);
    m_columns = columns;
    m_rows = rows;
    return true;
}

bool BlockedCodec::SetImageGeometry(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight) {
    if (hasBlocks() && width == m_width && height == m_height && blockWidth == m_blockWidth &&
        blockHeight == m_blockHeight)
        return true;
    ResetScratch(blockWidth, blockHeight);
    m_width = width;
    m_height = height;
    return AllocateBlocks(blockWidth, blockHeight);
}

BlockedCodec::Block* BlockedCodec::GetBlock(int32_t row, int32_t column) {
    if (row < 0 || column < 0 || row >= m_rows || column >= m_columns) {
        ReportAssertFailure(kSourceFile, kAssertBlockRange);
        return nullptr;
    }
    return &m_blocks[static_cast<size_t>(row) * m_columns + column];
}

const BlockedCodec::Block* BlockedCodec::GetBlock(int32_t row, int32_t column) const {
    return const_cast<BlockedCodec*>(this)->GetBlock(row, column);
}

uint32_t BlockedCodec::ColorTableEntry(int32_t index) const {
    if (index < 0 || index >= kPaletteEntries) return 0;
    return m_colorTable.empty() ? kDefaultColorTable[index] : m_colorTable[static_cast<size_t>(index)];
}

void BlockedCodec::EnsureTables() {
    if (m_scratch.empty()) m_scratch.assign(static_cast<size_t>(std::max(m_scratchSize, kMinScratch)), 0);
    if (m_expansion.empty()) {
        m_expansion.resize(kFifteenBitColors);
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t g = 0; g < 32; ++g)
                for (uint32_t b = 0; b < 32; ++b) m_expansion[r * 1024 + g * 32 + b] = (r << 19) | (g << 11) | (b << 3);
    }
    if (m_colorTable.empty()) m_colorTable.assign(kDefaultColorTable, kDefaultColorTable + kPaletteEntries);
}

void BlockedCodec::ClearDecodedFlags() {
    for (Block& block : m_blocks) block.decodedThisPass = false;
}

int32_t BlockedCodec::UnpackFrame(const uint8_t* frame, int32_t length, int32_t codec) {
    constexpr int32_t kBlocksAt = 5;
    constexpr int32_t kFlagsAt = 5;
    if (frame == nullptr || length < kBlocksAt) return -1;
    if (codec != kCodecScreen2) return UnpackBlock(frame + kBlocksAt, length - kBlocksAt, codec);
    if (length < kFlagsAt + 1) return -1;
    EnsureTables();
    ClearDecodedFlags();
    const uint8_t flags = frame[kFlagsAt];
    int32_t at = kFlagsAt + 1;
    int32_t remaining = length - at;
    int32_t tableBytes = 0;
    if ((flags & kFlagColorTable) != 0) {
        tableBytes = ReadColorTable(frame + at, remaining);
        if (tableBytes < 0) return -1;
        at += tableBytes;
        remaining -= tableBytes;
    }
    const int32_t first = UnpackBlock(frame + at, remaining, kCodecScreen2);
    if (first <= 0) return -1;
    int32_t result = tableBytes + first;
    at += first;
    remaining -= first;
    if ((flags & kFlagCompound) != 0 && remaining > 0) {
        ClearDecodedFlags();
        const int32_t second = UnpackBlock(frame + at, remaining, kCodecScreen2);
        if (second < 0) return -1;
        PlayerTrace("Unpacked %d bytes from iframes in compound msg\n", second);
        result += second;
        remaining -= second;
    }
    if (remaining > 0) ReportAssertFailure(kSourceFile, kAssertLeftOver);
    return result;
}

int32_t BlockedCodec::ReadColorTable(const uint8_t* record, int32_t remaining) {
    // A frame that ends inside the length field has no table and no blocks.
    if (remaining < 2) return -1;
    const int32_t length = ReadBe16(record);
    if (length == 0 || length > remaining - 2) return 2;
    int32_t produced = static_cast<int32_t>(m_scratch.size());
    if (!Decompress(m_scratch.data(), &produced, record + 2, length) || produced != kColorTableBytes) return length + 2;
    for (int32_t i = 0; i < kPaletteEntries; ++i)
        m_colorTable[static_cast<size_t>(i)] =
            (uint32_t{m_scratch[3 * i]} << 16) | (uint32_t{m_scratch[3 * i + 1]} << 8) | m_scratch[3 * i + 2];
    return length + 2;
}

int32_t BlockedCodec::UnpackBlock(const uint8_t* data, int32_t length, int32_t codec) {
    const int32_t capacity = BlockCapacity(m_blockWidth, m_blockHeight);
    if (m_rows == 0) return 0;
    if (data == nullptr || length < 0) return -1;
    if (codec == kCodecScreen2) EnsureTables();
    int32_t consumed = 0;
    for (int32_t row = 0; row < m_rows; ++row)
        for (int32_t column = 0; column < m_columns; ++column) {
            if (length - consumed < 2) {
                PlayerTrace("*** BlockedCodec::UnpackBlock error exit due to bad data size\n");
                return -1;
            }
            const int32_t size = ReadBe16(data + consumed);
            if (size > length - consumed - 2) {
                PlayerTrace("*** BlockedCodec::UnpackBlock error exit due to bad data size\n");
                return -1;
            }
            consumed += 2;
            if (size == 0) continue;
            const uint8_t* record = data + consumed;
            consumed += size;
            Block* block = GetBlock(row, column);
            if (block == nullptr) {
                ReportAssertFailure(kSourceFile, kAssertMissingBlock);
                continue;
            }
            if (codec == kCodecScreen) {
                if (static_cast<int32_t>(block->pixels.size()) < capacity)
                    block->pixels.assign(static_cast<size_t>(capacity), 0);
                block->decodedLength = 0;
                int32_t produced = capacity;
                if (!Decompress(block->pixels.data(), &produced, record, size)) return -1;
                if (produced != 0) block->decodedLength = produced;
            } else if (codec == kCodecScreen2) {
                if (block->decodedThisPass) continue;
                const uint8_t format = record[0];
                int32_t header = 1;
                uint8_t rowStart = 0, rowCount = 0;
                if ((format & kFormatPartial) != 0) {
                    if (size - 1 < 2) return -1;
                    rowStart = record[1];
                    rowCount = record[2];
                    header = 3;
                }
                if (static_cast<int32_t>(block->pixels.size()) < capacity)
                    block->pixels.resize(static_cast<size_t>(capacity), 0);
                block->format = format;
                block->rowStart = rowStart;
                block->rowCount = rowCount;
                if (!DecodeBlockRecord(block, record + header, size - header)) return -1;
            }
        }
    return consumed;
}

bool BlockedCodec::DecodeBlockRecord(Block* block, const uint8_t* data, int32_t length) {
    int32_t produced = 0;
    if ((block->format & kFormatReferenceMask) != 0) {
        if (!InflateWithReference(block, data, length)) return false;
        produced = block->decodedLength;
    } else if ((block->format & kFormatColorMask) != 0) {
        int32_t inflated = static_cast<int32_t>(m_scratch.size());
        if (!Decompress(m_scratch.data(), &inflated, data, length)) return false;
        block->referencePalette.assign(m_scratch.begin(), m_scratch.begin() + inflated);
        produced = static_cast<int32_t>(block->pixels.size());
        ExpandPaletteData(block->pixels.data(), &produced, m_scratch.data(), inflated, block->format);
        if (produced != 0) block->reference.assign(block->pixels.begin(), block->pixels.begin() + produced);
    } else {
        produced = static_cast<int32_t>(block->pixels.size());
        if (!Decompress(block->pixels.data(), &produced, data, length)) return false;
        if (produced != 0) {
            block->reference.assign(block->pixels.begin(), block->pixels.begin() + produced);
            block->referencePalette.clear();
        }
    }
    if (produced != 0) {
        block->decodedLength = produced;
        block->decodedThisPass = true;
    }
    return true;
}

namespace {

// An inflate that stopped for want of room or input is no error; anything else is.
bool InflateFailed(int result, const z_stream& stream) {
    if (result == Z_OK || result == Z_STREAM_END) return false;
    return !(result == Z_BUF_ERROR && stream.avail_in == 0);
}

}  // namespace

bool BlockedCodec::InflateWithReference(Block* block, const uint8_t* data, int32_t length) {
    if (block->reference.empty()) return false;
    const bool primed = (block->format & kFormatPrimed) != 0;
    const bool partial = (block->format & kFormatPartial) != 0;
    const bool palette = (block->format & kFormatColorMask) != 0;
    const int64_t capacity = static_cast<int64_t>(block->pixels.size());
    const int64_t referenceBytes = static_cast<int64_t>(block->reference.size());
    const int64_t blockBytes = block->ByteSize();
    z_stream stream{};
    bool open = false;
    auto finish = [&](bool ok) {
        if (open && inflateEnd(&stream) != Z_OK) ok = false;
        return ok;
    };
    if (length > 0) {
        if (inflateInit2(&stream, primed ? -MAX_WBITS : MAX_WBITS) != Z_OK) return false;
        open = true;
    }
    if (primed && open) {
        const std::vector<uint8_t>& prime =
            palette && !block->referencePalette.empty() ? block->referencePalette : block->reference;
        if (prime.empty() || static_cast<int64_t>(prime.size()) > capacity) return finish(false);
        // The priming data goes in as stored deflate blocks (a stored block holds at most 65535
        // bytes, so a large block takes several), leaving it in the inflater's window.
        std::vector<uint8_t> stored;
        stored.reserve(prime.size() + (prime.size() / kStoredBlockMax + 1) * 5);
        for (size_t at = 0; at < prime.size(); at += kStoredBlockMax) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(kStoredBlockMax, prime.size() - at));
            const uint8_t header[5] = {0x00, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                       static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)};
            stored.insert(stored.end(), header, header + 5);
            stored.insert(stored.end(), prime.begin() + static_cast<ptrdiff_t>(at),
                          prime.begin() + static_cast<ptrdiff_t>(at + n));
        }
        stream.next_in = stored.data();
        stream.avail_in = static_cast<uInt>(stored.size());
        stream.next_out = block->pixels.data();
        stream.avail_out = static_cast<uInt>(capacity);
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        if (result != Z_OK) return finish(false);
        if (stream.avail_in != 0) ReportAssertFailure(kSourceFile, kAssertPrimingInput);
        if (stream.total_out != prime.size()) ReportAssertFailure(kSourceFile, kAssertPrimingLength);
        if (stream.avail_in != 0 || stream.total_out != prime.size()) return finish(false);
    }
    int64_t head = 0, tail = 0, coded = blockBytes;
    if (partial) {
        const int64_t lineBytes = int64_t{block->width} * 3;
        head = block->rowStart * lineBytes;
        coded = block->rowCount * lineBytes;
        if (referenceBytes > capacity || head + coded > capacity || head + coded > referenceBytes ||
            head + coded > blockBytes || head > capacity)
            return finish(false);
        if (block->rowCount == 0) {
            std::copy(block->reference.begin(), block->reference.end(), block->pixels.begin());
            block->decodedLength = static_cast<int32_t>(referenceBytes);
            return finish(true);
        }
        tail = blockBytes - head - coded;
        std::copy_n(block->reference.begin(), head, block->pixels.begin());
        std::copy_n(block->reference.begin() + head + coded, tail, block->pixels.begin() + head + coded);
    }
    if (!open) return true;
    const int64_t room = capacity - head - tail;
    uint8_t* out = block->pixels.data() + head;
    stream.next_in = const_cast<uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(length);
    if (palette) {
        if (m_scratch.empty()) return finish(false);
        stream.next_out = m_scratch.data();
        stream.avail_out = static_cast<uInt>(m_scratch.size());
        const uLong before = stream.total_out;
        // A palette block that does not inflate is lost: expanding whatever came out would paint
        // garbage.
        if (InflateFailed(inflate(&stream, Z_FINISH), stream)) return finish(false);
        int32_t written = static_cast<int32_t>(room);
        ExpandPaletteData(out, &written, m_scratch.data(), static_cast<int32_t>(stream.total_out - before),
                          block->format);
        block->decodedLength = static_cast<int32_t>(head + tail + written);
        return finish(true);
    }
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(room);
    int64_t inflated = 0;
    if (InflateFailed(inflate(&stream, Z_SYNC_FLUSH), stream)) {
        std::fill_n(out, room, 0);
        inflated = coded;
    } else {
        inflated = room - stream.avail_out;
    }
    block->decodedLength = static_cast<int32_t>(std::min(capacity, head + tail + inflated));
    if (block->decodedLength != blockBytes) ReportAssertFailure(kSourceFile, kAssertDecodedLength);
    return finish(true);
}

void BlockedCodec::ExpandPaletteData(uint8_t* out, int32_t* room, const uint8_t* in, int32_t inLength, uint8_t format) {
    const int32_t size = *room;
    *room = 0;
    if ((format & kFormatColorMask) != kFormatPalette || size < int64_t{inLength} * 3 / 2) return;
    int32_t written = 0;
    for (int32_t i = 0; i < inLength && size - written >= 3;) {
        uint32_t color = 0;
        if ((in[i] & 0x80) != 0) {
            // A two-byte code cut off by the end of the data ends the block.
            if (i + 1 >= inLength) break;
            color = m_expansion[static_cast<size_t>(((in[i] & 0x7F) << 8) | in[i + 1])];
            i += 2;
        } else {
            color = m_colorTable[in[i]];
            i += 1;
        }
        out[written] = static_cast<uint8_t>(color);
        out[written + 1] = static_cast<uint8_t>(color >> 8);
        out[written + 2] = static_cast<uint8_t>(color >> 16);
        written += 3;
    }
    *room = written;
}

void BlockedCodec::DrawToBitmap(uint8_t* bits, int32_t rowBytes) const {
    if (bits == nullptr) return;
    for (int32_t row = m_rows - 1; row >= 0; --row)
        for (int32_t column = 0; column < m_columns; ++column) {
            const Block& block = m_blocks[static_cast<size_t>(row) * m_columns + column];
            for (int32_t line = 0; line < block.height; ++line) {
                // Image lines count from the bottom; the bitmap's from the top.
                const int32_t y = m_height - 1 - (row * m_blockHeight + line);
                uint8_t* to = bits + int64_t{y} * rowBytes + int64_t{4} * column * m_blockWidth;
                for (int32_t x = 0; x < block.width; ++x, to += 4) {
                    const int64_t at = (int64_t{line} * block.width + x) * 3;
                    if (at + 3 <= block.decodedLength) {
                        to[0] = block.pixels[at], to[1] = block.pixels[at + 1], to[2] = block.pixels[at + 2];
                    } else {
                        to[0] = to[1] = to[2] = 0;
                    }
                    to[3] = 0xFF;
                }
            }
        }
}
