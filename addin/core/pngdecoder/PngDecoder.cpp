#include "core/pngdecoder/PngDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kHeaderBytes = 13;
constexpr uint32_t kCrcBytes = 4;
constexpr uint32_t kOpaque = 0xFF000000u;

constexpr uint32_t ChunkType(const char (&name)[5]) {
    return static_cast<uint32_t>(name[0]) << 24 | static_cast<uint32_t>(name[1]) << 16 |
           static_cast<uint32_t>(name[2]) << 8 | static_cast<uint32_t>(name[3]);
}
constexpr uint32_t kIHDR = ChunkType("IHDR");
constexpr uint32_t kIDAT = ChunkType("IDAT");
constexpr uint32_t kIEND = ChunkType("IEND");
constexpr uint32_t kPLTE = ChunkType("PLTE");
constexpr uint32_t kTRNS = ChunkType("tRNS");
constexpr uint32_t kGAMA = ChunkType("gAMA");

enum ColorType : uint8_t { kGrey = 0, kTruecolour = 2, kPalette = 3, kGreyAlpha = 4, kTruecolourAlpha = 6 };

// Adam7: pass 0 is the whole image of a file without interlace.
constexpr int32_t kColumnStep[8] = {1, 8, 8, 4, 4, 2, 2, 1};
constexpr int32_t kFirstColumn[8] = {0, 0, 4, 0, 2, 0, 1, 0};
constexpr int32_t kRowStep[8] = {1, 8, 8, 8, 4, 4, 2, 2};
constexpr int32_t kFirstRow[8] = {0, 0, 0, 4, 0, 2, 0, 1};

// The version from which the gamma exponent near 1 counts as 1 and samples divide by 255.
constexpr int32_t kExactGammaVersion = 13;

uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

int32_t ChannelsOf(uint8_t colorType) {
    switch (colorType) {
    case kTruecolour: return 3;
    case kGreyAlpha: return 2;
    case kTruecolourAlpha: return 4;
    default: return 1;
    }
}

bool ValidDepth(uint8_t colorType, uint8_t depth) {
    switch (colorType) {
    case kGrey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kTruecolour:
    case kGreyAlpha:
    case kTruecolourAlpha: return depth == 8 || depth == 16;
    default: return false;
    }
}

// A grey sample widened to 8 bits.
uint32_t WidenGrey(uint32_t value, uint8_t depth) {
    switch (depth) {
    case 1: return value != 0 ? 255 : 0;
    case 2: return (value * 0x55) & 0xFF;
    case 4: return (value * 0x11) & 0xFF;
    default: return value & 0xFF;
    }
}

uint32_t Grey(uint32_t g) { return kOpaque | g * 0x010101u; }
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

int32_t Paeth(int32_t a, int32_t b, int32_t c) {
    const int32_t pa = std::abs(b - c);
    const int32_t pb = std::abs(a - c);
    const int32_t pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Rows after the first with the Paeth filter, the pixel size fixed so that the left pixel's
// bytes stay in registers.
template <int32_t kBytes>
void UnpaethRow(uint8_t* row, const uint8_t* above, int64_t rowBytes) {
#if defined(__SSE2__)
    // A pixel at a time, its channels as 16-bit lanes: the three distances, the smallest, and the
    // predictor it picks (left, then up, then upper left on ties, as the scalar form).
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const uint8_t* p) {
        uint32_t v = 0;
        std::memcpy(&v, p, kBytes);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
    };
    auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    __m128i left = zero, upperLeft = zero;
    for (int64_t i = 0; i + kBytes <= rowBytes; i += kBytes) {
        const __m128i up = load(above + i);
        const __m128i fromUp = _mm_sub_epi16(up, upperLeft), fromLeft = _mm_sub_epi16(left, upperLeft);
        const __m128i pa = absolute(fromUp), pb = absolute(fromLeft), pc = absolute(_mm_add_epi16(fromUp, fromLeft));
        const __m128i smallest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
        const __m128i pickLeft = _mm_cmpeq_epi16(smallest, pa);
        const __m128i pickUp = _mm_andnot_si128(pickLeft, _mm_cmpeq_epi16(smallest, pb));
        const __m128i pickCorner = _mm_andnot_si128(_mm_or_si128(pickLeft, pickUp), _mm_set1_epi16(-1));
        const __m128i predictor = _mm_or_si128(_mm_or_si128(_mm_and_si128(pickLeft, left), _mm_and_si128(pickUp, up)),
                                               _mm_and_si128(pickCorner, upperLeft));
        left = _mm_and_si128(_mm_add_epi16(load(row + i), predictor), _mm_set1_epi16(0xFF));
        const auto bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(left, zero)));
        std::memcpy(row + i, &bytes, kBytes);
        upperLeft = up;
    }
#else
    int32_t left[kBytes], upperLeft[kBytes];
    for (int32_t c = 0; c < kBytes; ++c) {
        upperLeft[c] = above[c];
        left[c] = row[c] = static_cast<uint8_t>(row[c] + above[c]);
    }
    for (int64_t i = kBytes; i + kBytes <= rowBytes; i += kBytes)
        for (int32_t c = 0; c < kBytes; ++c) {
            const int32_t up = above[i + c];
            left[c] = row[i + c] = static_cast<uint8_t>(row[i + c] + Paeth(left[c], up, upperLeft[c]));
            upperLeft[c] = up;
        }
#endif
}

// One row's filter undone in place: the filter byte before it, above the row before (none for
// a pass's first row, whose upper samples read as 0). Each filter has its own loop.
void Unfilter(uint8_t* row, const uint8_t* above, int64_t rowBytes, int32_t bytesPerPixel) {
    const int64_t bpp = bytesPerPixel;
    switch (row[-1]) {
    case 1:
        for (int64_t i = bpp; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
        break;
    case 2:
        if (above != nullptr)
            for (int64_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
        break;
    case 3:
        if (above == nullptr) {
            for (int64_t i = bpp; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + (row[i - bpp] >> 1));
            break;
        }
        for (int64_t i = 0; i < std::min(bpp, rowBytes); ++i) row[i] = static_cast<uint8_t>(row[i] + (above[i] >> 1));
        for (int64_t i = bpp; i < rowBytes; ++i)
            row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + above[i]) >> 1));
        break;
    case 4:
        // Without a row above, Paeth picks the left sample.
        if (above == nullptr) {
            for (int64_t i = bpp; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
        } else if (bpp == 4 && rowBytes % 4 == 0) {
            UnpaethRow<4>(row, above, rowBytes);
        } else if (bpp == 3 && rowBytes % 3 == 0) {
            UnpaethRow<3>(row, above, rowBytes);
        } else {
            for (int64_t i = 0; i < rowBytes; ++i) {
                const int32_t left = i >= bpp ? row[i - bpp] : 0;
                const int32_t upperLeft = i >= bpp ? above[i - bpp] : 0;
                row[i] = static_cast<uint8_t>(row[i] + Paeth(left, above[i], upperLeft));
            }
        }
        break;
    default: break;
    }
}

}  // namespace

PngDecoder::PngDecoder(const uint8_t* data, uint32_t length, SBitmap* bitmap, CorePlayer* player)
    : m_bitmap(bitmap), m_player(player), m_length(length), m_data(data) {}

int64_t PngDecoder::ReadChunk(uint32_t* type) {
    const uint64_t pos = m_pos;
    if (m_data == nullptr || pos + 4 >= m_length || pos + 8 >= m_length) return kLastChunk;
    const uint32_t length = BigEndian32(m_data + pos);
    *type = BigEndian32(m_data + pos + 4);
    m_pos += 8;
    // The data and its CRC end at least one byte before the end of the file.
    if (static_cast<uint64_t>(m_pos) + length >= static_cast<uint64_t>(m_length) - 4) return kLastChunk;
    // The chunk's type and data, through zlib's CRC.
    const uLong crc = crc32(0L, m_data + m_pos - 4, length + 4);
    if (static_cast<uint32_t>(crc) != BigEndian32(m_data + m_pos + length)) {
        PlayerTrace("Corrupted PNG. Stopping decode\n");
        return kLastChunk;
    }
    if (*type == kIEND) return kLastChunk;
    return length;
}

bool PngDecoder::ReadHeader() {
    if (m_data == nullptr || m_pos + 8 >= m_length || std::memcmp(m_data + m_pos, kSignature, 8) != 0) return false;
    m_pos += 8;
    uint32_t type = 0;
    if (ReadChunk(&type) != kHeaderBytes || type != kIHDR) return false;
    const uint8_t* header = m_data + m_pos;
    m_width = static_cast<int32_t>(BigEndian32(header));
    m_height = static_cast<int32_t>(BigEndian32(header + 4));
    m_bitDepth = header[8];
    m_colorType = header[9];
    if (m_width <= 0 || m_height <= 0) return false;
    const bool allowed = m_player != nullptr ? m_player->IsValidBitmapSize(m_width, m_height)
                                             : CorePlayer::IsValidBitmapSizeForVersion(0, m_width, m_height);
    if (!allowed || !ValidDepth(m_colorType, m_bitDepth)) return false;
    if (m_colorType == kGreyAlpha || m_colorType == kTruecolourAlpha) m_hasAlpha = true;
    if (header[10] != 0 || header[11] != 0 || header[12] > 1) return false;
    m_interlaceMethod = header[12];
    m_pos += kHeaderBytes + kCrcBytes;
    m_headerEnd = m_pos;
    for (int64_t length; (length = ReadChunk(&type)) != kLastChunk;) {
        if (type == kTRNS) m_hasAlpha = true;
        m_pos += static_cast<uint32_t>(length) + kCrcBytes;
    }
    m_pos = m_headerEnd;
    return true;
}

PngDecoder::PassGeometry PngDecoder::PassLayout(int32_t pass) const {
    PassGeometry geometry;
    const int64_t columns = (int64_t{m_width} + kColumnStep[pass] - 1 - kFirstColumn[pass]) / kColumnStep[pass];
    const int64_t rows = (int64_t{m_height} + kRowStep[pass] - 1 - kFirstRow[pass]) / kRowStep[pass];
    const int32_t channels = ChannelsOf(m_colorType);
    const int64_t rowBytes = (columns * m_bitDepth + 7) / 8 * channels;
    geometry.bytesPerPixel = (m_bitDepth + 7) / 8 * channels;
    geometry.rowStride = rowBytes + 1;
    geometry.rows = rows;
    if (rowBytes > 0 && rows > 0) geometry.size = rows * geometry.rowStride;
    return geometry;
}

bool PngDecoder::ReadTransparency(const uint8_t* data, int64_t length) {
    m_hasAlpha = true;
    switch (m_colorType) {
    case kPalette:
        if (length > 256) return false;
        for (int64_t i = 0; i < length; ++i) m_palette[i] = (m_palette[i] & 0x00FFFFFFu) | uint32_t{data[i]} << 24;
        return true;
    case kGrey:
        if (length != 2) return false;
        if (m_bitDepth == 16) return ReadWideKey(data, 1);
        m_colorKey = Grey(WidenGrey(uint32_t{data[0]} << 8 | data[1], m_bitDepth));
        return true;
    case kTruecolour:
        if (length != 6) return false;
        if (m_bitDepth == 16) return ReadWideKey(data, 3);
        m_colorKey = Argb(255, data[1], data[3], data[5]);
        return true;
    default: return true;
    }
}

bool PngDecoder::ReadWideKey(const uint8_t* data, int32_t samples) {
    m_colorKey = 0;
    m_hasWideKey = true;
    for (int32_t i = 0; i < samples; ++i) m_wideKey[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    return true;
}

bool PngDecoder::KeyedWide(const uint8_t* samples, int32_t count) const {
    if (!m_hasWideKey) return false;
    for (int32_t i = 0; i < count; ++i)
        if ((samples[2 * i] << 8 | samples[2 * i + 1]) != m_wideKey[i]) return false;
    return true;
}

bool PngDecoder::ReadGamma(const uint8_t* data, int64_t length) {
    if (length != 4) return false;
    const double stored = BigEndian32(data);
    double exponent = 1 / (stored / 100000 * 2.2);
    const int32_t version = m_player != nullptr ? m_player->GetCurrentDwzVersion() : 0;
    if (version >= kExactGammaVersion) {
        if (std::fabs(exponent - 1) < 0.05) exponent = 1;
        for (int k = 0; k < 256; ++k) m_gammaTable[k] = static_cast<uint8_t>(std::pow(k / 255.0, exponent) * 255);
    } else {
        for (int k = 0; k < 256; ++k) m_gammaTable[k] = static_cast<uint8_t>(std::pow(k / 256.0, exponent) * 255);
    }
    return true;
}

uint32_t PngDecoder::Finish(uint32_t pixel) const {
    if (m_colorKey != 0 && (pixel & 0x00FFFFFFu) == (m_colorKey & 0x00FFFFFFu)) return 0;
    const uint32_t a = pixel >> 24;
    uint32_t r = (pixel >> 16) & 0xFF;
    uint32_t g = (pixel >> 8) & 0xFF;
    uint32_t b = pixel & 0xFF;
    if (m_gammaTable[255] != 0) r = m_gammaTable[r], g = m_gammaTable[g], b = m_gammaTable[b];
    if (a == 0) return 0;
    if (a == 255) return Argb(a, r, g, b);
    return Argb(a, (r * a) >> 8, (g * a) >> 8, (b * a) >> 8);
}

void PngDecoder::StoreLine(int64_t y, const uint32_t* line, int64_t columns) {
    const int32_t pass = m_interlaceMethod;
    const int64_t step = pass >= 1 ? kColumnStep[pass] : 1, first = pass >= 1 ? kFirstColumn[pass] : 0;
    if (pass >= 1) y = y * kRowStep[pass] + kFirstRow[pass];
    if (y >= m_height) return;
    uint32_t* out = reinterpret_cast<uint32_t*>(m_pixels + y * m_rowBytes) + first;
    // The pass's columns all lie inside the picture.
    if (m_colorKey != 0 || m_gammaTable[255] != 0) {
        for (int64_t x = 0; x < columns; ++x) out[x * step] = Finish(line[x]);
        return;
    }
    int64_t x = 0;
#if defined(__SSE2__)
    if (step == 1) {
        // Four pixels at a time: each channel times its pixel's alpha, the alpha kept, and
        // opaque pixels as they are.
        const __m128i zero = _mm_setzero_si128(), alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        auto scale = [](__m128i channels) {
            const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(channels, 0xFF), 0xFF);
            return _mm_srli_epi16(_mm_mullo_epi16(channels, alpha), 8);
        };
        for (; x + 4 <= columns; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
            const __m128i scaled =
                _mm_packus_epi16(scale(_mm_unpacklo_epi8(v, zero)), scale(_mm_unpackhi_epi8(v, zero)));
            const __m128i alpha = _mm_and_si128(v, alphaBits);
            const __m128i premultiplied = _mm_or_si128(_mm_andnot_si128(alphaBits, scaled), alpha);
            const __m128i opaque = _mm_cmpeq_epi32(alpha, alphaBits);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                             _mm_or_si128(_mm_and_si128(opaque, v), _mm_andnot_si128(opaque, premultiplied)));
        }
    }
#endif
    for (; x < columns; ++x) {
        const uint32_t pixel = line[x], a = pixel >> 24;
        uint32_t stored = pixel;
        if (a == 0) {
            stored = 0;
        } else if (a != 255) {
            stored = a << 24 | (((pixel >> 16 & 0xFF) * a) >> 8) << 16 | (((pixel >> 8 & 0xFF) * a) >> 8) << 8 |
                     ((pixel & 0xFF) * a) >> 8;
        }
        out[x * step] = stored;
    }
}

void PngDecoder::StorePass(int32_t pass, const PassGeometry& geometry, uint8_t* rows) {
    m_interlaceMethod = pass;
    const int64_t rowBytes = geometry.rowStride - 1;
    const uint8_t depth = m_bitDepth;
    const int64_t columns =
        pass == 0 ? m_width : (int64_t{m_width} + kColumnStep[pass] - 1 - kFirstColumn[pass]) / kColumnStep[pass];
    const bool wide = depth == 16;
    const int32_t bpp = geometry.bytesPerPixel;
    // Each row's pixels as 0xAARRGGBB before they are finished and stored.
    std::vector<uint32_t> line(static_cast<size_t>(columns));
    uint32_t* pixels = line.data();
    for (int64_t y = 0; y < geometry.rows; ++y) {
        uint8_t* row = rows + y * geometry.rowStride + 1;
        Unfilter(row, y > 0 ? row - geometry.rowStride : nullptr, rowBytes, bpp);
        switch (m_colorType) {
        case kGrey:
        case kPalette:
            if (wide) {
                for (int64_t x = 0; x < columns; ++x) pixels[x] = KeyedWide(row + 2 * x, 1) ? 0 : Grey(row[2 * x]);
            } else if (depth == 8) {
                if (m_colorType == kPalette)
                    for (int64_t x = 0; x < columns; ++x) pixels[x] = m_palette[row[x]];
                else
                    for (int64_t x = 0; x < columns; ++x) pixels[x] = Grey(row[x]);
            } else {
                const int32_t perByte = 8 / depth;
                const uint32_t mask = (1u << depth) - 1;
                for (int64_t x = 0; x < columns; ++x) {
                    const uint32_t sample = (row[x / perByte] >> (8 - depth * (x % perByte + 1))) & mask;
                    pixels[x] = m_colorType == kPalette ? m_palette[sample] : Grey(WidenGrey(sample, depth));
                }
            }
            break;
        case kTruecolour:
            for (int64_t x = 0; x < columns; ++x) {
                const uint8_t* p = row + x * bpp;
                const int32_t step = wide ? 2 : 1;
                pixels[x] = wide && KeyedWide(p, 3) ? 0 : Argb(255, p[0], p[step], p[2 * step]);
            }
            break;
        case kGreyAlpha:
            for (int64_t x = 0; x < columns; ++x) {
                const uint8_t* p = row + x * bpp;
                const uint32_t g = p[0];
                pixels[x] = Argb(p[wide ? 2 : 1], g, g, g);
            }
            break;
        case kTruecolourAlpha:
            for (int64_t x = 0; x < columns; ++x) {
                const uint8_t* p = row + x * bpp;
                const int32_t step = wide ? 2 : 1;
                pixels[x] = Argb(p[3 * step], p[0], p[step], p[2 * step]);
            }
            break;
        default: break;
        }
        StoreLine(y, pixels, columns);
    }
}

bool PngDecoder::Decode() {
    const int32_t firstPass = m_interlaceMethod != 0 ? 1 : 0;
    const int32_t lastPass = m_interlaceMethod != 0 ? 7 : 0;
    PassGeometry passes[8];
    int64_t total = 0;
    for (int32_t pass = firstPass; pass <= lastPass; ++pass) {
        passes[pass] = PassLayout(pass);
        total += passes[pass].size;
    }
    // Sizes are 64-bit here; a buffer beyond 31 bits is more than the allocator takes.
    if (total <= 0 || total > INT32_MAX) return false;
    auto* buffer = static_cast<uint8_t*>(
        zvm::systemAlloc(static_cast<size_t>(total), zvm::kSystemAllocZero | zvm::kSystemAllocMayFail));
    if (buffer == nullptr) return false;

    z_stream inflater;
    std::memset(&inflater, 0, sizeof inflater);
    bool inflating = false;
    bool paletteSeen = false;
    bool sawData = false;
    bool ok = true;
    uint32_t type = 0;
    for (int64_t length; ok && (length = ReadChunk(&type)) != kLastChunk;) {
        const uint8_t* data = m_data + m_pos;
        if (type == kIDAT) {
            sawData = true;
            if (!inflating) {
                ok = inflateInit(&inflater) == Z_OK;
                inflating = ok;
                inflater.next_out = buffer;
                inflater.avail_out = static_cast<uInt>(total);
            }
            // An empty IDAT is allowed and gives zlib nothing to do.
            if (ok && length > 0) {
                inflater.next_in = const_cast<Bytef*>(data);
                inflater.avail_in = static_cast<uInt>(length);
                const int result = inflate(&inflater, Z_SYNC_FLUSH);
                ok = result == Z_OK || result == Z_STREAM_END;
            }
        } else if (type == kPLTE) {
            ok = length <= 768 && length % 3 == 0;
            std::memset(m_palette, 0, sizeof m_palette);
            for (int64_t i = 0; ok && i < length / 3; ++i)
                m_palette[i] = Argb(255, data[3 * i], data[3 * i + 1], data[3 * i + 2]);
            paletteSeen = true;
        } else if (type == kTRNS) {
            ok = ReadTransparency(data, length);
        } else if (type == kGAMA) {
            ok = ReadGamma(data, length);
        }
        m_pos += static_cast<uint32_t>(length) + kCrcBytes;
    }
    if (inflating) inflateEnd(&inflater);
    if (ok && sawData && m_colorType == kPalette && !paletteSeen) ok = false;
    if (!ok || !sawData || m_bitmap == nullptr) {
        zvm::systemFree(buffer);
        return ok;
    }
    const bool hasPixels = m_bitmap->GetWidth() > 0 && m_bitmap->GetFormat() != SBitmap::kFormatSurface &&
                           (!m_bitmap->IsPurged() || m_bitmap->m_cacheEntry != nullptr);
    if (hasPixels) {
        zvm::systemFree(buffer);
        return true;
    }
    const bool wasSoft = m_bitmap->m_softAlloc;
    m_bitmap->m_softAlloc = true;
    const bool allocated = m_bitmap->AllocBits(SBitmap::kFormat32Bit, m_width, m_height);
    m_bitmap->m_softAlloc = wasSoft;
    if (!allocated) {
        zvm::systemFree(buffer);
        return false;
    }
    m_bitmap->m_hasTransparency = m_hasAlpha;
    m_bitmap->LockBits(false);
    m_pixels = m_bitmap->LockedBits();
    m_rowBytes = m_bitmap->GetRowBytes();
    if (m_pixels != nullptr) {
        int64_t offset = 0;
        for (int32_t pass = firstPass; pass <= lastPass; ++pass) {
            if (passes[pass].size == 0) continue;
            StorePass(pass, passes[pass], buffer + offset);
            offset += passes[pass].size;
        }
        // Opaque when every stored pixel is (colour keys, palette alphas and short data aside):
        // fills of it may then hide what lies below.
        bool opaque = true;
        for (int32_t y = 0; y < m_height && opaque; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(m_pixels + int64_t{y} * m_rowBytes);
            for (int32_t x = 0; x < m_width && opaque; ++x) opaque = (row[x] >> 24) == 0xFF;
        }
        m_bitmap->m_allOpaque = opaque;
    }
    m_interlaceMethod = firstPass;
    m_pixels = nullptr;
    m_bitmap->UnlockBits();
    zvm::systemFree(buffer);
    return true;
}
