#include "core/quartex/QuartexTextureDecoder.h"

#include <algorithm>
#include <cstring>

#include "core/jpegxr/JxrPixelFormat.h"
#include "core/quartex/QuartexDxtDecode.h"
#include "core/texturedecoder/TextureBlockDecoders.h"

namespace {

// The last GUID bytes of the pixel formats the container names.
constexpr uint8_t kBgr24 = 0x0C, kBgra32 = 0x0F, kGray8 = 0x08, kBgr565 = 0x0A;

int PixelFormatIndex(uint8_t guidLastByte) {
    uint8_t guid[16];
    std::memcpy(guid, kJxrGuidPrefix, sizeof kJxrGuidPrefix);
    guid[15] = guidLastByte;
    return JxrPixelFormatIndex(guid);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t BlockCount(uint32_t w, uint32_t h) { return std::max(1u, w / 4) * std::max(1u, h / 4); }

bool IsYCoCg(uint8_t format) {
    return format == kQuartexCompressedAlphaYCoCg || format == kQuartexCompressedAlphaYCoCgRaw;
}

// A decoded YCoCg pixel (A, Cg, Co, Y from the low byte up) into alpha over red, green, blue.
uint32_t FromYCoCg(uint32_t p) {
    const int a = int(p & 0xFF), cg = int((p >> 8) & 0xFF), co = int((p >> 16) & 0xFF), y = int(p >> 24);
    const auto clamp = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return uint32_t(a) << 24 | clamp(y + co - cg) << 16 | clamp(y + cg - 128) << 8 | clamp(y - co - cg + 256);
}

}  // namespace

QuartexTextureDecoder::QuartexTextureDecoder(const uint8_t* bytes, size_t size, bool allowFormats45,
                                             BackgroundThreadPool* pool)
    : m_bytes(bytes), m_size(size), m_allowFormats45(allowFormats45), m_jxr(pool) {}

bool QuartexTextureDecoder::Fail(const std::string& why) {
    m_error = why;
    return false;
}

void QuartexTextureDecoder::FreeOutput() {
    m_output.clear();
    m_output.shrink_to_fit();
}

uint64_t QuartexTextureDecoder::LevelSize(uint8_t format, int target, uint32_t w, uint32_t h) {
    const uint64_t pixels = uint64_t{w} * h;
    if (format == kQuartexRGB || format == kQuartexRGBA) return pixels * 4;
    if (!QuartexContainer::IsBlockFormat(format)) return pixels * 2;
    if (target >= kQuartexTargetDecoded) return pixels * 4;
    if (target == kQuartexTargetPVRTC) return QuartexContainer::RawLength(format, kQuartexPvrtc, w, h);
    return uint64_t{BlockCount(w, h)} * (QuartexContainer::IsAlphaFormat(format) ? 16 : 8);
}

void QuartexTextureDecoder::WriteOutputHeader() {
    const QuartexHeader& hd = m_header;
    const uint8_t f = hd.format;
    uint32_t flags = (hd.levelCount > 1 ? 0x100u : 0u) + (hd.cube ? 0x1000u : 0u);
    uint32_t bits = 32, masks[4] = {0xFF, 0xFF, 0xFF, 0};
    const bool alpha = QuartexContainer::IsAlphaFormat(f);
    if (f == kQuartexRGB) {
        flags += 0x15;
    } else if (f == kQuartexRGBA) {
        masks[3] = 0xFF;
        flags += 0x12;
    } else if (f == kQuartexRGBA4444 || f == kQuartexRGBA4444Raw) {
        bits = 16;
        masks[0] = masks[1] = masks[2] = masks[3] = 0xF;
        flags += 0x10010;
    } else if (f == kQuartexRGB565 || f == kQuartexRGB565Raw) {
        bits = 16;
        masks[0] = 0x1F, masks[1] = 0x3F, masks[2] = 0x1F;
        flags += 0x10013;
    } else if (m_target >= kQuartexTargetDecoded) {
        flags += 0x15 + (IsYCoCg(f) ? 0x20000u : 0u);
    } else {
        bits = 4;
        masks[0] = masks[1] = masks[2] = 0xFFFFFFFFu;
        masks[3] = alpha ? 0xFFFFFFFFu : 0;
        if (IsYCoCg(f)) flags += 0x20000;
        switch (m_target) {
        case kQuartexTargetDXT: flags += alpha ? 0x24 : 0x20; break;
        case kQuartexTargetPVRTC: flags += 0x10219; break;
        case kQuartexTargetETC1: flags += 0x10036; break;
        default: flags += alpha ? 0x10038 : 0x10037; break;
        }
        if (alpha && m_target != kQuartexTargetPVRTC) bits = 8;
    }
    uint8_t* p = m_output.data();
    const uint32_t words[13] = {uint32_t(kHeaderSize),
                                hd.height(0),
                                hd.width(0),
                                uint32_t(hd.levelCount - 1),
                                flags,
                                uint32_t(m_output.size() - kHeaderSize),
                                bits,
                                masks[0],
                                masks[1],
                                masks[2],
                                masks[3],
                                0x21525650u,  // "PVR!"
                                1};
    for (int i = 0; i < 13; ++i) Put32(p + 4 * i, words[i]);
}

bool QuartexTextureDecoder::Decode(int target) {
    FreeOutput();
    m_error.clear();
    std::fill(std::begin(m_empty), std::end(m_empty), false);
    if (target < kQuartexTargetDXT || target > kQuartexTargetDecodedETC1) return Fail("unknown target");
    m_target = target;
    QuartexContainer container;
    if (!container.Open(m_bytes, m_size, target == kQuartexTargetETC2)) return Fail(container.error());
    m_header = container.header();
    const uint8_t f = m_header.format;
    if ((f == kQuartexCompressedAlpha || f == kQuartexCompressedAlphaRaw) && !m_allowFormats45)
        return Fail("alpha formats not allowed");
    std::vector<QuartexLevelChunks> layout;
    if (!container.ReadLayout(&layout)) return Fail(container.error());
    uint64_t total = kHeaderSize;
    for (uint32_t l = 0; l < m_header.levelCount; ++l)
        total += LevelSize(f, target, m_header.width(l), m_header.height(l)) * m_header.faces();
    m_output.assign(total, 0);
    WriteOutputHeader();
    uint64_t cursor = kHeaderSize;
    for (const QuartexLevelChunks& level : layout) {
        const uint64_t size = LevelSize(f, target, m_header.width(level.level), m_header.height(level.level));
        if (cursor + size > m_output.size()) return Fail("output too small");
        if (!DecodeLevel(level, m_output.data() + cursor, size)) return false;
        cursor += size;
    }
    return true;
}

uint8_t* QuartexTextureDecoder::LevelData(uint32_t level, uint32_t face) {
    if (m_output.empty() || level >= m_header.levelCount || face >= m_header.faces()) return nullptr;
    uint64_t faceSize = 0, before = 0;
    for (uint32_t l = 0; l < m_header.levelCount; ++l) {
        const uint64_t size = LevelSize(m_header.format, m_target, m_header.width(l), m_header.height(l));
        faceSize += size;
        if (l < level) before += size;
    }
    return m_output.data() + kHeaderSize + faceSize * face + before;
}

bool QuartexTextureDecoder::ReadJxr(const QuartexChunk& chunk, uint8_t guidLastByte, uint32_t w, uint32_t h,
                                    int samples, std::vector<uint8_t>* out) {
    if (!chunk.complete || chunk.offset + chunk.length > m_size) return Fail("JPEG XR chunk past the end of the file");
    out->assign(size_t{w} * h * samples, 0);
    QuartexLevel level;
    level.pixels = out->data();
    level.byteCount = out->size();
    level.width = w;
    level.height = h;
    level.stride = size_t{w} * samples;
    level.samplesPerPixel = samples;
    if (!m_jxr.DecodeJxrChunk(m_bytes + chunk.offset, size_t(chunk.length), PixelFormatIndex(guidLastByte), level))
        return Fail("bad JPEG XR chunk");
    return true;
}

bool QuartexTextureDecoder::DecodeLevel(const QuartexLevelChunks& level, uint8_t* out, uint64_t size) {
    const uint8_t f = m_header.format;
    const uint32_t w = m_header.width(level.level), h = m_header.height(level.level);
    bool empty = false;
    if (!QuartexContainer::IsBlockFormat(f)) {
        const QuartexChunk& chunk = level.encodings[0].chunks[0];
        empty = !chunk.present();
        if (!empty && !DecodeImageLevel(level, w, h, out, size)) return false;
    } else if (m_target < kQuartexTargetDecoded) {
        // The target's encoding is copied or reassembled; the others are passed over.
        const QuartexEncodingChunks& encoding = level.encodings[size_t(m_target)];
        if (!ReadBlocks(encoding, w, h, out, size, &empty)) return false;
    } else {
        const int wanted = m_target == kQuartexTargetDecodedDXT     ? kQuartexDxt
                           : m_target == kQuartexTargetDecodedPVRTC ? kQuartexPvrtc
                           : m_target == kQuartexTargetDecodedETC1  ? kQuartexEtc1
                                                                    : -1;
        empty = true;
        for (const QuartexEncodingChunks& encoding : level.encodings) {
            if (wanted >= 0 ? encoding.encoding != wanted : !encoding.present()) continue;
            std::vector<uint8_t> scratch(size_t(QuartexContainer::RawLength(f, encoding.encoding, w, h)), 0);
            if (!ReadBlocks(encoding, w, h, scratch.data(), scratch.size(), &empty)) return false;
            if (!empty && !DecodeBlocksToPixels(encoding.encoding, scratch.data(), w, h, out)) return false;
            break;
        }
        if (!empty && IsYCoCg(f))
            for (uint64_t at = 0; at + 4 <= size; at += 4) {
                uint32_t p;
                std::memcpy(&p, out + at, 4);
                p = FromYCoCg(p);
                std::memcpy(out + at, &p, 4);
            }
    }
    m_empty[level.level & 15] = empty;
    return true;
}

bool QuartexTextureDecoder::DecodeImageLevel(const QuartexLevelChunks& level, uint32_t w, uint32_t h, uint8_t* out,
                                             uint64_t size) {
    const uint8_t f = m_header.format;
    const QuartexChunk& chunk = level.encodings[0].chunks[0];
    const uint64_t pixels = uint64_t{w} * h;
    if (f == kQuartexRGBA4444Raw || f == kQuartexRGB565Raw) {
        if (chunk.length != pixels * 2 || !chunk.complete || size != pixels * 2)
            return Fail("raw level of a wrong length");
        std::memcpy(out, m_bytes + chunk.offset, size_t(size));
        return true;
    }
    const bool fourSamples = f == kQuartexRGBA || f == kQuartexRGBA4444;
    const int n = fourSamples ? 4 : 3;
    std::vector<uint8_t> s;
    if (!ReadJxr(chunk, f == kQuartexRGB ? kBgr24 : f == kQuartexRGB565 ? kBgr565 : kBgra32, w, h, n, &s)) return false;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = s.data() + (size_t{y} * w + x) * n;
            const uint64_t i = uint64_t{y} * w + x;
            if (f == kQuartexRGB || f == kQuartexRGBA) {
                uint8_t* o = out + i * 4;
                o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = f == kQuartexRGB ? 255 : p[3];
                continue;
            }
            // The 16-bit forms run bottom row first.
            uint8_t* o = out + (uint64_t{h - 1 - y} * w + x) * 2;
            if (f == kQuartexRGBA4444)
                Put16(o, uint32_t(p[2] >> 4) << 12 | uint32_t(p[1] >> 4) << 8 | uint32_t(p[0] >> 4) << 4 | (p[3] >> 4));
            else
                Put16(o, uint32_t(p[2]) << 11 | uint32_t(p[1]) << 5 | p[0]);
        }
    return true;
}

bool QuartexTextureDecoder::ReadBlocks(const QuartexEncodingChunks& encoding, uint32_t w, uint32_t h, uint8_t* dst,
                                       uint64_t size, bool* empty) {
    *empty = !encoding.present();
    if (*empty) return true;
    const uint8_t f = m_header.format;
    const uint64_t raw = QuartexContainer::RawLength(f, encoding.encoding, w, h);
    if (raw != size) return Fail("level buffer of a wrong size");
    if (QuartexContainer::IsRawFormat(f)) {
        const QuartexChunk& chunk = encoding.chunks[0];
        if (chunk.length != raw || !chunk.complete) return Fail("raw blocks of a wrong length");
        std::memcpy(dst, m_bytes + chunk.offset, size_t(raw));
        return true;
    }
    if (encoding.encoding == kQuartexDxt) return ReadPackedDxt(encoding, w, h, dst, size);
    return Fail("packed PVRTC, ETC1 and ETC2 levels are not read");
}

bool QuartexTextureDecoder::ReadPackedDxt(const QuartexEncodingChunks& encoding, uint32_t w, uint32_t h, uint8_t* dst,
                                          uint64_t size) {
    const bool alpha = QuartexContainer::IsAlphaFormat(m_header.format);
    const uint32_t bw = std::max(1u, w / 4), bh = std::max(1u, h / 4), blocks = bw * bh;
    const size_t blockSize = alpha ? 16 : 8;
    if (uint64_t{blocks} * blockSize != size || encoding.chunks.size() != (alpha ? 4u : 2u))
        return Fail("packed DXT level of a wrong size");
    // An LZMA field of `bytes` per block into the blocks at `offset`.
    const auto spread = [&](const QuartexChunk& chunk, size_t bytes, size_t offset) {
        if (!chunk.present()) return true;
        std::vector<uint8_t> field;
        if (!chunk.complete || !QuartexUnpackLzma(m_bytes + chunk.offset, chunk.length, size_t{blocks} * bytes, &field))
            return Fail("bad LZMA field");
        for (uint32_t b = 0; b < blocks; ++b) std::memcpy(dst + b * blockSize + offset, &field[b * bytes], bytes);
        return true;
    };
    // End points: the upper half of the image gives each block's first, the lower its second.
    const auto endPoints = [&](const QuartexChunk& chunk, bool colour, size_t offset) {
        if (!chunk.present()) return true;
        std::vector<uint8_t> s;
        const int n = colour ? 3 : 1;
        if (!ReadJxr(chunk, colour ? kBgr565 : kGray8, bw, 2 * bh, n, &s)) return false;
        for (uint32_t y = 0; y < bh; ++y)
            for (uint32_t x = 0; x < bw; ++x) {
                uint8_t* block = dst + (size_t{y} * bw + x) * blockSize + offset;
                const uint8_t* upper = &s[(size_t{y} * bw + x) * n];
                const uint8_t* lower = &s[(size_t{y + bh} * bw + x) * n];
                if (!colour) {
                    block[0] = upper[0], block[1] = lower[0];
                    continue;
                }
                Put16(block, uint32_t(upper[2]) << 11 | uint32_t(upper[1]) << 5 | upper[0]);
                Put16(block + 2, uint32_t(lower[2]) << 11 | uint32_t(lower[1]) << 5 | lower[0]);
            }
        return true;
    };
    const std::vector<QuartexChunk>& c = encoding.chunks;
    if (!alpha) return spread(c[0], 4, 4) && endPoints(c[1], true, 0);
    return spread(c[0], 6, 2) && endPoints(c[1], false, 0) && spread(c[2], 4, 12) && endPoints(c[3], true, 8);
}

bool QuartexTextureDecoder::DecodeBlocksToPixels(int encoding, const uint8_t* blocks, uint32_t w, uint32_t h,
                                                 uint8_t* out) {
    const bool alpha = QuartexContainer::IsAlphaFormat(m_header.format);
    switch (encoding) {
    case kQuartexDxt: {
        std::vector<uint32_t> pixels(size_t{w} * h);
        QuartexDecodeDxtLevel(blocks, w, h, alpha, pixels.data());
        std::memcpy(out, pixels.data(), pixels.size() * 4);
        return true;
    }
    case kQuartexPvrtc: DecodePvrtc4Blocks(blocks, out, w, h, 0); return true;
    case kQuartexEtc1:
        DecodeEtc1Blocks(blocks, out, w, h, 0);
        if (alpha) DecodeEtc1Blocks(blocks + size_t{BlockCount(w, h)} * 8, out, w, h, 1);
        return true;
    case kQuartexEtc2:
        // The opaque decode leaves alpha as the buffer held it.
        if (!alpha)
            for (uint64_t i = 0; i < uint64_t{w} * h; ++i) out[i * 4 + 3] = 255;
        DecodeEtc2Blocks(blocks, out, w, h, alpha ? 1 : 0);
        return true;
    default: return Fail("unknown encoding");
    }
}
