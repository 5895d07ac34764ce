#include "core/quartex/QuartexTextureDecoder.h"

#include <algorithm>
#include <cstring>

#include "core/BackgroundThread.h"
#include "core/BackgroundThreadPool.h"
#include "core/jpegxr/JxrPixelFormat.h"
#include "core/quartex/QuartexDxtDecode.h"
#include "core/texturedecoder/TextureBlockDecoders.h"
#include "platform/PlayerTrace.h"

namespace {

// The last GUID bytes of the pixel formats the container names.
constexpr uint8_t kBgr24 = 0x0C, kBgra32 = 0x0F, kGray8 = 0x08, kBgr555 = 0x09, kBgr565 = 0x0A;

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

bool IsOpaqueFormat(uint8_t format) { return format == kQuartexCompressed || format == kQuartexCompressedModes; }
bool HasModeStream(uint8_t format) {
    return format == kQuartexCompressedModes || format == kQuartexCompressedAlphaModes;
}

// Where the block of grid position (x, y) lies among a level's pw x ph PVRTC blocks: the low bits
// of y and x interleaved (y first) as far as the shorter side reaches, the longer side's remaining
// bits above them.
uint32_t PvrtcTwiddle(uint32_t x, uint32_t y, uint32_t pw, uint32_t ph) {
    const uint32_t m = std::min(pw, ph);
    uint32_t t = 0, bits = 0;
    for (; (1u << bits) < m; ++bits) t |= ((y >> bits) & 1) << (2 * bits) | ((x >> bits) & 1) << (2 * bits + 1);
    return t | (pw > ph ? x >> bits : y >> bits) << (2 * bits);
}

// ETC2 modes of a block whose differential bit is set (the mode stream's values), and the
// individual mode of one whose bit is clear.
enum Etc2Mode : int { kEtc2T = 0, kEtc2H = 1, kEtc2Differential = 2, kEtc2Planar = 3, kEtc2Individual = 4 };

// The mode an end-point pixel (samples s0, s1, s2) stands for in files without a mode stream.
int Etc2ModeOfSamples(const uint8_t* p) {
    switch (p[2] & 3) {
    case 0: return kEtc2T;
    case 2: return kEtc2Differential;
    default: return (p[0] & 3) == 3 ? kEtc2Planar : kEtc2H;
    }
}

// A byte that the differential layout splits into a 5-bit base and a 3-bit delta, set so that
// base plus delta leaves 0..31 and the block decodes in the mode its data bits were placed for.
void Etc2Overflow(uint8_t& byte) {
    const int x = (byte >> 3) & 3, y = byte & 3;
    byte |= x + y >= 4 ? 0xE0 : 0x04;
}

// The first colour of a mode from the upper pixel s into bytes 0-3 of an ETC2 colour block.
void PlaceEtc2Upper(int mode, const uint8_t* s, uint8_t* c) {
    const uint32_t r = s[2], g = s[1], b = s[0];
    switch (mode) {
    case kEtc2Individual:
        for (int ch = 0; ch < 3; ++ch) c[ch] |= uint8_t((s[2 - ch] >> 4) << 4);
        break;
    case kEtc2Differential:
        for (int ch = 0; ch < 3; ++ch) c[ch] |= uint8_t((s[2 - ch] >> 3) << 3);
        break;
    case kEtc2T: {
        const uint32_t r1 = r >> 4;
        c[0] |= uint8_t(((r1 >> 2) & 3) << 3 | (r1 & 3));
        c[1] |= uint8_t((g >> 4) << 4 | (b >> 4));
        break;
    }
    case kEtc2H: {
        const uint32_t r1 = r >> 4, g1 = g >> 4, b1 = b >> 4;
        c[0] |= uint8_t(r1 << 3 | ((g1 >> 1) & 7));
        c[1] |= uint8_t((g1 & 1) << 4 | ((b1 >> 3) & 1) << 3 | ((b1 >> 1) & 3));
        c[2] |= uint8_t((b1 & 1) << 7);
        break;
    }
    default: {  // planar
        const uint32_t ro = r >> 2, go = g >> 1, bo = b >> 2;
        c[0] |= uint8_t((ro & 63) << 1 | ((go >> 6) & 1));
        c[1] |= uint8_t((go & 63) << 1 | ((bo >> 5) & 1));
        c[2] |= uint8_t(((bo >> 3) & 3) << 3 | ((bo >> 1) & 3));
        c[3] |= uint8_t((bo & 1) << 7);
        break;
    }
    }
}

// The second colour from the lower pixel t (s the upper one, for the stored deltas).
void PlaceEtc2Lower(int mode, bool modeStream, const uint8_t* s, const uint8_t* t, uint8_t* c) {
    switch (mode) {
    case kEtc2Individual:
        for (int ch = 0; ch < 3; ++ch) c[ch] |= uint8_t(t[2 - ch] >> 4);
        break;
    case kEtc2Differential:
        for (int ch = 0; ch < 3; ++ch) {
            const int delta =
                modeStream ? std::clamp(int(t[2 - ch] >> 3) - int(s[2 - ch] >> 3), -4, 3) : t[2 - ch] >> 5;
            c[ch] |= uint8_t(delta & 7);
        }
        break;
    case kEtc2T:
        c[2] |= uint8_t((t[2] >> 4) << 4 | (t[1] >> 4));
        c[3] |= uint8_t((t[0] >> 4) << 4);
        break;
    case kEtc2H: {
        const uint32_t r2 = t[2] >> 4, g2 = t[1] >> 4, b2 = t[0] >> 4;
        c[2] |= uint8_t(r2 << 3 | ((g2 >> 1) & 7));
        c[3] |= uint8_t((g2 & 1) << 7 | b2 << 3);
        break;
    }
    default:
        if (!modeStream) PlaceEtc2Upper(kEtc2Planar, t, c);
        break;
    }
}

// The bits the mode's layout leaves free.
void FixEtc2FreeBits(int mode, uint8_t* c) {
    switch (mode) {
    case kEtc2T: Etc2Overflow(c[0]); break;
    case kEtc2H:
        c[0] |= uint8_t((c[0] & 4) << 5);  // G1's top bit
        Etc2Overflow(c[1]);
        break;
    case kEtc2Planar:
        c[0] |= uint8_t((c[0] & 4) << 5);  // RO bit 1
        c[1] |= uint8_t((c[1] & 4) << 5);  // GO bit 1
        Etc2Overflow(c[2]);
        break;
    default: break;
    }
}

// One LZMA field of a packed DXT level spread over its blocks: `bytes` per block at `offset`.
struct FieldSpread {
    const uint8_t* chunk = nullptr;
    uint64_t length = 0;
    uint32_t blocks = 0;
    size_t bytes = 0, offset = 0, blockSize = 0;
    uint8_t* dst = nullptr;
    bool ok = false;
};

bool Spread(const FieldSpread& f) {
    std::vector<uint8_t> field;
    if (!QuartexUnpackLzma(f.chunk, f.length, size_t{f.blocks} * f.bytes, &field)) return false;
    for (uint32_t b = 0; b < f.blocks; ++b)
        std::memcpy(f.dst + b * f.blockSize + f.offset, &field[b * f.bytes], f.bytes);
    return true;
}

// The background job of a DXT1 index field (job type kJobBlockDecodeBandC).
void RunSpreadJob(void* job) {
    auto* f = static_cast<FieldSpread*>(job);
    f->ok = Spread(*f);
}

}  // namespace

QuartexTextureDecoder::QuartexTextureDecoder(const uint8_t* bytes, size_t size, bool allowFormats45,
                                             BackgroundThreadPool* pool)
    : m_bytes(bytes), m_size(size), m_allowFormats45(allowFormats45), m_pool(pool), m_jxr(pool) {}

bool QuartexTextureDecoder::Fail(const std::string& why) {
    m_error = why;
    return false;
}

bool QuartexTextureDecoder::DestinationTooSmall(const char* why) {
    // The buffer a level is written into is missing or does not fit it.
    ZORVEL_ASSERT_FAILED();
    return Fail(why);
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
        if (cursor + size > m_output.size()) return DestinationTooSmall("output too small");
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
    if (raw != size) return DestinationTooSmall("level buffer of a wrong size");
    if (QuartexContainer::IsRawFormat(f)) {
        const QuartexChunk& chunk = encoding.chunks[0];
        if (chunk.length != raw || !chunk.complete) return Fail("raw blocks of a wrong length");
        std::memcpy(dst, m_bytes + chunk.offset, size_t(raw));
        return true;
    }
    switch (encoding.encoding) {
    case kQuartexDxt: return ReadPackedDxt(encoding, w, h, dst, size);
    case kQuartexPvrtc: return ReadPackedPvrtc(encoding, w, h, dst, size);
    case kQuartexEtc1: return ReadPackedEtc1(encoding, w, h, dst, size);
    default: return ReadPackedEtc2(encoding, w, h, dst, size);
    }
}

bool QuartexTextureDecoder::UnpackField(const QuartexChunk& chunk, size_t needed, std::vector<uint8_t>* field) {
    field->clear();
    // A mode stream of fewer than four blocks holds no byte: its modes read as 0.
    if (!chunk.present() || needed == 0) return true;
    if (!chunk.complete || !QuartexUnpackLzma(m_bytes + chunk.offset, chunk.length, needed, field))
        return Fail("bad LZMA field");
    return true;
}

bool QuartexTextureDecoder::ReadPackedPvrtc(const QuartexEncodingChunks& encoding, uint32_t w, uint32_t h, uint8_t* dst,
                                            uint64_t size) {
    const uint32_t pw = std::max(8u, w) / 4, ph = std::max(8u, h) / 4, blocks = pw * ph;
    if (uint64_t{blocks} * 8 != size || encoding.chunks.size() != 3)
        return DestinationTooSmall("packed PVRTC level of a wrong size");
    const std::vector<QuartexChunk>& c = encoding.chunks;
    std::vector<uint8_t> flags, modulation;
    if (!UnpackField(c[0], blocks, &flags) || !UnpackField(c[1], size_t{blocks} * 4, &modulation)) return false;
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* block = dst + size_t{b} * 8;
        if (!flags.empty()) {
            const uint8_t f = flags[b];
            block[4] |= f & 1;
            block[5] |= uint8_t(((f >> 1) & 1) << 7);
            block[7] |= uint8_t(((f >> 2) & 1) << 7);
        }
        if (!modulation.empty())
            for (int i = 0; i < 4; ++i) block[i] |= modulation[size_t{b} * 4 + i];
    }
    if (c[2].present()) {
        std::vector<uint8_t> s;
        if (!ReadJxr(c[2], kBgr555, pw, 2 * ph, 3, &s)) return false;
        for (uint32_t y = 0; y < ph; ++y)
            for (uint32_t x = 0; x < pw; ++x) {
                uint8_t* block = dst + size_t{PvrtcTwiddle(x, y, pw, ph)} * 8;
                const uint8_t* upper = &s[(size_t{y} * pw + x) * 3];
                const uint8_t* lower = &s[(size_t{y + ph} * pw + x) * 3];
                // The first colour's lowest bit is the modulation mode's.
                const uint32_t a = uint32_t(upper[2] & 31) << 10 | uint32_t(upper[1] & 31) << 5 | (upper[0] & 30);
                const uint32_t bb = uint32_t(lower[2] & 31) << 10 | uint32_t(lower[1] & 31) << 5 | (lower[0] & 31);
                block[4] |= uint8_t(a), block[5] |= uint8_t(a >> 8);
                block[6] |= uint8_t(bb), block[7] |= uint8_t(bb >> 8);
            }
    }
    // Opaque colours in both words.
    if (IsOpaqueFormat(m_header.format))
        for (uint32_t b = 0; b < blocks; ++b) dst[size_t{b} * 8 + 5] |= 0x80, dst[size_t{b} * 8 + 7] |= 0x80;
    return true;
}

bool QuartexTextureDecoder::ReadPackedEtc1(const QuartexEncodingChunks& encoding, uint32_t w, uint32_t h, uint8_t* dst,
                                           uint64_t size) {
    // The alpha formats hold the colour image's blocks, then the alpha image's, as one grid of
    // twice the rows.
    const uint32_t bw = std::max(1u, w / 4);
    const uint32_t rows = std::max(1u, h / 4) * (QuartexContainer::IsAlphaFormat(m_header.format) ? 2 : 1);
    const uint32_t blocks = bw * rows;
    if (uint64_t{blocks} * 8 != size || encoding.chunks.size() != 3)
        return DestinationTooSmall("packed ETC1 level of a wrong size");
    const std::vector<QuartexChunk>& c = encoding.chunks;
    std::vector<uint8_t> codes, indices;
    if (!UnpackField(c[0], blocks, &codes) || !UnpackField(c[1], size_t{blocks} * 4, &indices)) return false;
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* block = dst + size_t{b} * 8;
        if (!codes.empty()) block[3] |= codes[b];
        if (!indices.empty()) std::memcpy(block + 4, &indices[size_t{b} * 4], 4);
    }
    if (!c[2].present()) return true;
    std::vector<uint8_t> s;
    if (!ReadJxr(c[2], kBgr555, bw, 2 * rows, 3, &s)) return false;
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < bw; ++x) {
            uint8_t* block = dst + (size_t{y} * bw + x) * 8;
            const uint8_t* upper = &s[(size_t{y} * bw + x) * 3];
            const uint8_t* lower = &s[(size_t{y + rows} * bw + x) * 3];
            const bool differential = (block[3] & 2) != 0;
            for (int ch = 0; ch < 3; ++ch) {
                const int base = upper[2 - ch] & 31, second = lower[2 - ch] & 31;
                if (differential)
                    block[ch] |= uint8_t(base << 3 | (std::clamp(second - base, -4, 3) & 7));
                else
                    block[ch] |= uint8_t((base >> 1) << 4 | (second >> 1));
            }
        }
    return true;
}

bool QuartexTextureDecoder::ReadPackedEtc2(const QuartexEncodingChunks& encoding, uint32_t w, uint32_t h, uint8_t* dst,
                                           uint64_t size) {
    const uint8_t f = m_header.format;
    const bool alpha = QuartexContainer::IsAlphaFormat(f), modeStream = HasModeStream(f);
    const uint32_t bw = std::max(1u, w / 4), bh = std::max(1u, h / 4), blocks = bw * bh;
    const size_t blockSize = alpha ? 16 : 8, colour = alpha ? 8 : 0;
    const size_t chunkCount = (alpha ? 6u : 3u) + (modeStream ? 1u : 0u);
    if (uint64_t{blocks} * blockSize != size || encoding.chunks.size() != chunkCount)
        return DestinationTooSmall("packed ETC2 level of a wrong size");
    const std::vector<QuartexChunk>& c = encoding.chunks;
    size_t next = 0;
    if (alpha) {
        // The EAC block: multiplier and table, indices (both fields padded to a grid of at least
        // 2 x 2), then the base values from a grey image.
        const size_t padded = size_t{std::max(2u, bw)} * std::max(2u, bh);
        std::vector<uint8_t> tables, indices, base;
        if (!UnpackField(c[0], padded, &tables) || !UnpackField(c[1], padded * 6, &indices)) return false;
        for (uint32_t b = 0; b < blocks; ++b) {
            uint8_t* block = dst + size_t{b} * 16;
            if (!tables.empty()) block[1] |= tables[b];
            if (!indices.empty()) std::memcpy(block + 2, &indices[size_t{b} * 6], 6);
        }
        if (c[2].present()) {
            if (!ReadJxr(c[2], kGray8, bw, bh, 1, &base)) return false;
            for (uint32_t b = 0; b < blocks; ++b) dst[size_t{b} * 16] |= base[b];
        }
        next = 3;
    }
    std::vector<uint8_t> codes, modes, indices;
    if (!UnpackField(c[next], blocks, &codes)) return false;
    if (modeStream && !UnpackField(c[next + 1], blocks / 4, &modes)) return false;
    const QuartexChunk& indexChunk = c[next + (modeStream ? 2 : 1)];
    const QuartexChunk& colourChunk = c[next + (modeStream ? 3 : 2)];
    for (uint32_t b = 0; b < blocks; ++b)
        if (!codes.empty()) dst[size_t{b} * blockSize + colour + 3] |= codes[b];
    if (colourChunk.present()) {
        std::vector<uint8_t> s;
        if (!ReadJxr(colourChunk, kBgr24, bw, 2 * bh, 3, &s)) return false;
        for (uint32_t y = 0; y < bh; ++y)
            for (uint32_t x = 0; x < bw; ++x) {
                const uint32_t b = y * bw + x;
                uint8_t* block = dst + size_t{b} * blockSize + colour;
                const uint8_t* upper = &s[size_t{b} * 3];
                const uint8_t* lower = &s[(size_t{y + bh} * bw + x) * 3];
                int upperMode = kEtc2Individual, lowerMode = kEtc2Individual;
                if ((block[3] & 2) != 0) {
                    if (modeStream) {
                        upperMode = lowerMode = b / 4 < modes.size() ? (modes[b / 4] >> (2 * (b % 4))) & 3 : 0;
                    } else {
                        upperMode = Etc2ModeOfSamples(upper);
                        lowerMode = Etc2ModeOfSamples(lower);
                    }
                }
                PlaceEtc2Upper(upperMode, upper, block);
                PlaceEtc2Lower(lowerMode, modeStream, upper, lower, block);
                FixEtc2FreeBits(upperMode, block);
            }
    }
    // The index bytes go in after the colours.
    if (!UnpackField(indexChunk, size_t{blocks} * 4, &indices)) return false;
    if (!indices.empty())
        for (uint32_t b = 0; b < blocks; ++b)
            std::memcpy(dst + size_t{b} * blockSize + colour + 4, &indices[size_t{b} * 4], 4);
    return true;
}

bool QuartexTextureDecoder::ReadPackedDxt(const QuartexEncodingChunks& encoding, uint32_t w, uint32_t h, uint8_t* dst,
                                          uint64_t size) {
    const bool alpha = QuartexContainer::IsAlphaFormat(m_header.format);
    const uint32_t bw = std::max(1u, w / 4), bh = std::max(1u, h / 4), blocks = bw * bh;
    const size_t blockSize = alpha ? 16 : 8;
    if (uint64_t{blocks} * blockSize != size || encoding.chunks.size() != (alpha ? 4u : 2u))
        return DestinationTooSmall("packed DXT level of a wrong size");
    const auto field = [&](const QuartexChunk& chunk, size_t bytes, size_t offset) {
        return FieldSpread{m_bytes + chunk.offset, chunk.length, blocks, bytes, offset, blockSize, dst, false};
    };
    // An LZMA field of `bytes` per block into the blocks at `offset`.
    const auto spread = [&](const QuartexChunk& chunk, size_t bytes, size_t offset) {
        if (!chunk.present()) return true;
        if (!chunk.complete || !Spread(field(chunk, bytes, offset))) return Fail("bad LZMA field");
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
    m_indexJobRan = false;
    BackgroundThread* worker = nullptr;
    if (!alpha && c[0].present() && c[0].complete && m_pool != nullptr && !m_pool->disabled() &&
        m_pool->AcquireThreads(1, &worker, false) == 1) {
        // The indices (bytes 4-7) are unpacked on a worker while the end points (bytes 0-3) decode
        // here: the two write apart in every block.
        SetBackgroundJobHandler(kJobBlockDecodeBandC, RunSpreadJob);
        FieldSpread indices = field(c[0], 4, 4);
        worker->StartJob(kJobBlockDecodeBandC, &indices);
        const bool ends = endPoints(c[1], true, 0);
        worker->WaitJob();
        m_indexJobRan = true;
        if (!indices.ok) return Fail("bad LZMA field");
        return ends;
    }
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
