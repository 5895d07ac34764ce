#include "core/quartex/QuartexContainer.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kSignature[3] = {'Q', 'R', 'X'};
constexpr size_t kMinimumSize = 7;
constexpr size_t kExtendedMarkerOffset = 6;
constexpr uint8_t kExtendedMarker = 0xFF;
constexpr uint64_t kExtendedHeaderBytes = 12;
constexpr uint64_t kShortHeaderBytes = 6;
constexpr uint8_t kCubeBit = 0x80;
constexpr uint8_t kFormatMask = 0x7F;
constexpr uint8_t kLastFormatBeforeEtc2 = 11;
constexpr uint8_t kLastFormat = 13;
constexpr uint8_t kEtc2Version = 3;
constexpr uint8_t kMaxLog2 = 12;
constexpr uint8_t kMaxLevels = 13;
// Block formats above 1024 pixels a side must carry a smaller level too.
constexpr uint8_t kSingleLevelMaxLog2 = 10;
constexpr uint64_t kDescriptionBytes = 4;
constexpr size_t kLzmaPropertyBytes = 5;

uint64_t BigEndian(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

}  // namespace

uint32_t QuartexHeader::width(uint32_t level) const { return std::max(1u, (1u << log2Width) >> level); }

uint32_t QuartexHeader::height(uint32_t level) const { return std::max(1u, (1u << log2Height) >> level); }

bool QuartexEncodingChunks::present() const {
    return std::any_of(chunks.begin(), chunks.end(), [](const QuartexChunk& c) { return c.present(); });
}

bool QuartexContainer::IsBlockFormat(uint8_t format) {
    return (format >= kQuartexCompressed && format <= kQuartexCompressedAlphaRaw) ||
           format >= kQuartexCompressedAlphaYCoCg;
}

bool QuartexContainer::IsAlphaFormat(uint8_t format) {
    return format == kQuartexCompressedAlpha || format == kQuartexCompressedAlphaRaw ||
           format == kQuartexCompressedAlphaYCoCg || format == kQuartexCompressedAlphaYCoCgRaw ||
           format == kQuartexCompressedAlphaModes;
}

bool QuartexContainer::IsRawFormat(uint8_t format) {
    return format == kQuartexCompressedRaw || format == kQuartexCompressedAlphaRaw ||
           format == kQuartexCompressedAlphaYCoCgRaw || format == kQuartexRGBA4444Raw || format == kQuartexRGB565Raw;
}

int QuartexContainer::ChunkCount(uint8_t format, uint8_t version, int encoding) {
    if (!IsBlockFormat(format)) return encoding == 0 ? 1 : 0;
    if (encoding == kQuartexEtc2 && version < kEtc2Version) return 0;
    if (encoding < kQuartexDxt || encoding > kQuartexEtc2) return 0;
    if (IsRawFormat(format)) return 1;
    const bool modes = format == kQuartexCompressedModes || format == kQuartexCompressedAlphaModes;
    switch (encoding) {
    case kQuartexDxt: return IsAlphaFormat(format) ? 4 : 2;
    case kQuartexPvrtc:
    case kQuartexEtc1: return 3;
    default: return (IsAlphaFormat(format) ? 6 : 3) + (modes ? 1 : 0);
    }
}

uint64_t QuartexContainer::RawLength(uint8_t format, int encoding, uint32_t width, uint32_t height) {
    if (format == kQuartexRGBA4444Raw || format == kQuartexRGB565Raw) return uint64_t{width} * height * 2;
    const uint64_t blocks = uint64_t{std::max(1u, width / 4)} * std::max(1u, height / 4);
    const bool alpha = IsAlphaFormat(format);
    switch (encoding) {
    case kQuartexPvrtc: return uint64_t{std::max(8u, width) / 4} * (std::max(8u, height) / 4) * 8;
    case kQuartexEtc1:
    case kQuartexDxt:
    case kQuartexEtc2: return blocks * (alpha ? 16 : 8);
    default: return 0;
    }
}

bool QuartexContainer::Fail(const char* why) {
    m_error = why;
    return false;
}

bool QuartexContainer::Open(const uint8_t* bytes, size_t size, bool needEtc2) {
    m_bytes = bytes;
    m_size = 0;
    m_header = QuartexHeader();
    m_error.clear();
    if (bytes == nullptr || size < kMinimumSize || std::memcmp(bytes, kSignature, sizeof kSignature) != 0)
        return Fail("no Quartex signature");
    QuartexHeader& h = m_header;
    uint64_t headerBytes = kShortHeaderBytes;
    if (size >= 8 && bytes[kExtendedMarkerOffset] == kExtendedMarker) {
        h.extended = true;
        h.version = bytes[7];
        if (size < kExtendedHeaderBytes) return Fail("file shorter than its length");
        h.length = BigEndian(bytes + 8, 4);
        headerBytes = kExtendedHeaderBytes;
    } else {
        h.length = BigEndian(bytes + 3, 3);
    }
    if (needEtc2 && h.version < kEtc2Version) return Fail("ETC2 needs version 3");
    if (uint64_t{size} < h.length + headerBytes) return Fail("file shorter than its length");
    // What lies beyond the stated length is no part of the container.
    m_size = static_cast<size_t>(h.length + headerBytes);
    auto field = [&](uint64_t offset) -> uint8_t { return offset < m_size ? bytes[offset] : 0; };
    const uint8_t formatByte = field(headerBytes);
    h.cube = (formatByte & kCubeBit) != 0;
    h.format = formatByte & kFormatMask;
    if (h.format > (h.version >= kEtc2Version ? kLastFormat : kLastFormatBeforeEtc2)) return Fail("unknown format");
    h.log2Width = field(headerBytes + 1);
    h.log2Height = field(headerBytes + 2);
    if (h.log2Width > kMaxLog2 || h.log2Height > kMaxLog2) return Fail("texture too large");
    h.levelCount = field(headerBytes + 3);
    if (h.levelCount < 1 || h.levelCount > kMaxLevels || h.levelCount - 1 > std::max(h.log2Width, h.log2Height))
        return Fail("bad level count");
    if (IsBlockFormat(h.format) && std::max(h.log2Width, h.log2Height) > kSingleLevelMaxLog2 && h.levelCount < 2)
        return Fail("large block texture with one level");
    h.levelDataOffset = headerBytes + kDescriptionBytes;
    return true;
}

QuartexChunk QuartexContainer::ReadChunk(uint64_t* cursor) const {
    QuartexChunk chunk;
    const uint32_t fieldBytes = m_header.chunkLengthBytes();
    if (*cursor + fieldBytes > m_size) {
        // A length field beyond the end reads as 0.
        *cursor += fieldBytes;
        chunk.offset = *cursor;
        return chunk;
    }
    chunk.length = BigEndian(m_bytes + *cursor, static_cast<int>(fieldBytes));
    chunk.offset = *cursor + fieldBytes;
    chunk.complete = chunk.offset + chunk.length <= m_size;
    *cursor = chunk.offset + chunk.length;
    return chunk;
}

bool QuartexContainer::ReadLayout(std::vector<QuartexLevelChunks>* levels) {
    levels->clear();
    if (m_size == 0) return Fail("not open");
    const QuartexHeader& h = m_header;
    const int encodings = IsBlockFormat(h.format) ? (h.version >= kEtc2Version ? 4 : 3) : 1;
    uint64_t cursor = h.levelDataOffset;
    for (uint32_t face = 0; face < h.faces(); ++face)
        for (uint32_t level = 0; level < h.levelCount; ++level) {
            QuartexLevelChunks entry;
            entry.face = face;
            entry.level = level;
            for (int e = 0; e < encodings; ++e) {
                QuartexEncodingChunks encoding;
                encoding.encoding = e;
                for (int c = 0; c < ChunkCount(h.format, h.version, e); ++c)
                    encoding.chunks.push_back(ReadChunk(&cursor));
                entry.encodings.push_back(std::move(encoding));
            }
            levels->push_back(std::move(entry));
        }
    return true;
}

bool QuartexUnpackLzma(const uint8_t* chunk, uint64_t length, size_t needed, std::vector<uint8_t>* out) {
    out->clear();
    if (chunk == nullptr || length < kLzmaPropertyBytes) return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, chunk, kLzmaPropertyBytes) != LZMA_OK) return false;
    // The stated dictionary comes from the file: no match reaches further back than the output
    // asked for, so a dictionary of that size decodes the same and bounds the allocation.
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    const uint64_t bound = std::max<uint64_t>(needed, LZMA_DICT_SIZE_MIN);
    if (options->dict_size > bound) options->dict_size = static_cast<uint32_t>(bound);
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret ret = lzma_raw_decoder(&stream, filters);
    free(filters[0].options);
    if (ret != LZMA_OK) return false;
    out->resize(needed);
    stream.next_in = chunk + kLzmaPropertyBytes;
    stream.avail_in = static_cast<size_t>(length - kLzmaPropertyBytes);
    stream.next_out = out->data();
    stream.avail_out = needed;
    // The stream needs no end marker: it is done once the entries are out, whatever follows.
    while (stream.avail_out > 0) {
        ret = lzma_code(&stream, LZMA_RUN);
        if (ret != LZMA_OK) break;
        if (stream.avail_in == 0) {
            ret = lzma_code(&stream, LZMA_FINISH);
            break;
        }
    }
    const bool full = stream.avail_out == 0;
    lzma_end(&stream);
    if (!full) out->clear();
    return full;
}
