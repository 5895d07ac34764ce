#include "core/player/JpegXrReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CorePlayer/CorePlayer.h"
#include "core/jpegxr/JxrContainer.h"
#include "core/jpegxr/JxrImage.h"
#include "core/jpegxr/JxrPixelFormat.h"
#include "core/player/LoadedImage.h"
#include "core/sobject/SBitmap.h"

namespace {

constexpr int kBlock = 16;
constexpr int kBlockPixels = kBlock * kBlock;
constexpr int kMaxChannels = 8;

// Pixel formats by the last byte of their GUID.
constexpr uint8_t kPremultipliedBgra = 0x10, kPremultipliedRgba64 = 0x17, kPremultipliedRgbaFloat = 0x1A;
constexpr uint8_t kRgbe = 0x3D;

bool Premultiplied(uint8_t last) { return last == kPremultipliedBgra || last == kPremultipliedRgba64; }
bool Cmyk(uint8_t last) { return last == 0x1C || last == 0x2C || last == 0x1F || last == 0x2D; }

double SrgbEncode(double v) { return v <= 0.003130805 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

uint8_t ToByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v * 255.0, 0.0, 255.0))); }

float HalfToFloat(int32_t bits) {
    const uint32_t h = static_cast<uint32_t>(bits) & 0xFFFF;
    const float sign = (h & 0x8000) != 0 ? -1.0f : 1.0f;
    const int e = static_cast<int>(h >> 10 & 0x1F);
    const int m = static_cast<int>(h & 0x3FF);
    if (e == 0) return sign * std::ldexp(static_cast<float>(m), -24);
    if (e == 31) return m == 0 ? sign * INFINITY : NAN;
    return sign * std::ldexp(static_cast<float>(m | 0x400), e - 25);
}

float BitsToFloat(int32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return std::isnan(f) ? 0.0f : f;
}

// Calls `each` with the index in the block and the bitmap pixel of every pixel of a macroblock
// that lies inside the image.
template <class Each>
void ForEachBlockPixel(int mbColumn, int mbRow, int32_t width, int32_t height, uint32_t* pixels, int32_t rowPixels,
                       Each each) {
    for (int y = 0; y < kBlock; ++y) {
        const int64_t row = int64_t{mbRow} * kBlock + y;
        if (row >= height) break;
        for (int x = 0; x < kBlock; ++x) {
            const int64_t column = int64_t{mbColumn} * kBlock + x;
            if (column >= width) break;
            each(y * kBlock + x, pixels[row * rowPixels + column]);
        }
    }
}

// One decoded sample by its bit-depth class: 8-bit values, or floats for the fixed-point and
// floating classes.
double Widened(int bitDepth, int channel, int32_t v) {
    const auto five = [](int32_t x) { return (x & 31) << 3 | (x & 31) >> 2; };
    switch (bitDepth) {
    case kJxrBd1White1: return v == 0 ? 255 : 0;
    case kJxrBd1Black1: return v != 0 ? 255 : 0;
    case kJxrBd16: return v >> 8;
    case kJxrBd16S: return std::ldexp(static_cast<double>(v), -13);
    case kJxrBd16F: return HalfToFloat(v);
    case kJxrBd32S: return std::ldexp(static_cast<double>(v), -24);
    case kJxrBd32F: return BitsToFloat(v);
    case kJxrBd5: return five(v);
    case kJxrBd565: return channel == 1 ? ((v & 63) << 2 | (v & 63) >> 4) : five(v);
    case kJxrBd10: return (v & 1023) >> 2;
    default: return v;  // 8 bits, and 32-bit integers
    }
}

bool Ycc(const JxrPixelFormat& f) {
    return f.colorFormat == kJxrYuv420 || f.colorFormat == kJxrYuv422 || f.colorFormat == kJxrYuv444;
}
bool Planar(const JxrPixelFormat& f) { return Ycc(f) || f.colorFormat == kJxrCmykDirect; }

// A planar macroblock (each plane's samples of the macroblock in its own rows, chroma planes of
// 4:2:0 and 4:2:2 half as wide, 4:2:0 also half as tall; then an alpha plane) as pixel-interleaved
// samples: every pixel takes the chroma of the position it falls on.
void InterleavePlanar(const JxrPixelFormat& f, int colours, bool alpha, const int32_t* block, int32_t* out) {
    const int channels = colours + (alpha ? 1 : 0);
    for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x) {
            int32_t* o = out + (y * kBlock + x) * channels;
            for (int c = 0; c < colours; ++c) {
                int at = y * kBlock + x;
                if (c > 0 && f.colorFormat == kJxrYuv420) at = (y / 2) * 8 + x / 2;
                if (c > 0 && f.colorFormat == kJxrYuv422) at = y * 8 + x / 2;
                o[c] = block[c * kBlockPixels + at];
            }
            if (alpha) o[colours] = block[colours * kBlockPixels + y * kBlock + x];
        }
}

}  // namespace

JpegXrReader::JpegXrReader(const uint8_t* bytes, size_t size, SBitmap* bitmap, CorePlayer* player)
    : m_bytes(bytes), m_size(size), m_bitmap(bitmap), m_player(player) {}

JpegXrReader::~JpegXrReader() {
    ReleaseLock();
    if (m_container != nullptr) JxrContainer::Destroy(m_container);
}

bool JpegXrReader::Inside(uint32_t offset, uint32_t count) const {
    return offset != 0 && count != 0 && uint64_t{offset} + count <= m_size;
}

bool JpegXrReader::ReadHeader(bool* separateAlpha) {
    if (m_container != nullptr) JxrContainer::Destroy(m_container);
    m_container = JxrContainer::Create();
    const auto drop = [this] {
        JxrContainer::Destroy(m_container);
        m_container = nullptr;
        return false;
    };
    if (m_container == nullptr) return false;
    if (m_bytes == nullptr || m_size == 0 || m_size > INT32_MAX ||
        m_container->Parse(m_bytes, static_cast<int32_t>(m_size)) != 0 || m_container->ImageCount() < 1 ||
        m_container->Status() != 0)
        return drop();
    m_format = m_container->PixelFormatIndex(0);
    if (m_format < 0 || m_format >= kJxrPixelFormatCount) return drop();
    const uint32_t width = m_container->Width(0), height = m_container->Height(0);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
        int64_t{width} * height > LoadedImage::kMaxPixels)
        return drop();
    // The content's version decides the largest bitmap it may have.
    if (m_player != nullptr && !m_player->IsValidBitmapSize(int32_t(width), int32_t(height))) return drop();
    m_width = static_cast<int32_t>(width);
    m_height = static_cast<int32_t>(height);
    // The macroblock callbacks need the channels also after a decode stopped (the handle then
    // answers nothing): the colours are the pixel format's, an interleaved alpha the header's.
    const JxrPixelFormat& f = JxrPixelFormatTable[m_format];
    m_colours = f.channels - (f.alpha ? 1 : 0);
    if (JxrImage* image = CreatePlaneDecoder(false)) {
        const uint32_t offset = m_container->ImageOffset(0), count = m_container->ImageByteCount(0);
        if (Inside(offset, count) && image->Decode(m_bytes + offset, static_cast<int32_t>(count), 1) == 0)
            m_interleavedAlpha = image->HasAlphaPlane() != 0;
        JxrImage::Destroy(image);
    }
    if (m_container->AlphaOffset(0) != 0) {
        m_transparent = true;
        if (separateAlpha != nullptr) *separateAlpha = true;
    } else {
        m_transparent = m_interleavedAlpha;
    }
    return true;
}

JxrImage* JpegXrReader::CreatePlaneDecoder(bool alphaPlane) {
    JxrImage* image = JxrImage::CreateForDecode();
    if (image == nullptr) return nullptr;
    image->SetUserData(this);
    image->SetBlockOutput(alphaPlane ? OnAlphaMacroblock : OnColourMacroblock);
    const auto width = static_cast<uint32_t>(m_width), height = static_cast<uint32_t>(m_height);
    if (alphaPlane)
        image->ConfigureFromContainer(m_format, width, height, m_container->AlphaOffset(0), 0, 0, 1);
    else
        image->ConfigureFromContainer(m_format, width, height, m_container->AlphaOffset(0),
                                      m_container->ImageBandPresence(0), m_container->AlphaBandPresence(0), 0);
    return image;
}

bool JpegXrReader::Decode() {
    if (m_container == nullptr) {
        ReadHeader();
        ReleaseLock();
        return false;
    }
    const uint32_t offset = m_container->ImageOffset(0), count = m_container->ImageByteCount(0);
    JxrImage* image = CreatePlaneDecoder(false);
    if (image == nullptr) return false;
    if (!Inside(offset, count)) {
        JxrImage::Destroy(image);
        ReleaseLock();
        return false;
    }
    const int32_t status = image->Decode(m_bytes + offset, static_cast<int32_t>(count), 0);
    JxrImage::Destroy(image);
    // A damaged image plane shows the macroblocks decoded before the damage.
    if (status != 0 || !m_locked) {
        ReleaseLock();
        return m_allocated;
    }
    if (m_interleavedAlpha) m_bitmap->m_hasTransparency = true;
    const uint32_t alphaOffset = m_container->AlphaOffset(0);
    if (alphaOffset != 0) {
        uint32_t alphaCount = m_container->AlphaByteCount(0);
        // Some encoders write the end of the alpha data where its byte count belongs.
        if (alphaOffset < m_size && uint64_t{alphaOffset} + alphaCount > m_size)
            alphaCount = static_cast<uint32_t>(m_size - alphaOffset);
        JxrImage* alpha = Inside(alphaOffset, alphaCount) ? CreatePlaneDecoder(true) : nullptr;
        const bool ok = alpha != nullptr &&
                        alpha->Decode(m_bytes + alphaOffset, static_cast<int32_t>(alphaCount), 0) == 0 &&
                        alpha->Status() == 0;
        if (alpha != nullptr) JxrImage::Destroy(alpha);
        if (!ok) {
            ReleaseLock();
            return false;
        }
        m_bitmap->m_hasTransparency = true;
    }
    ReleaseLock();
    return true;
}

uint32_t* JpegXrReader::LockDestination(int32_t* rowPixels) {
    if (!m_allocated) {
        if (!m_bitmap->AllocBits(SBitmap::kFormat32Bit, m_width, m_height)) return nullptr;
        m_allocated = true;
        m_bitmap->m_hasTransparency = m_interleavedAlpha;
    }
    if (!m_locked) {
        m_bitmap->LockBits(false);
        m_locked = true;
    }
    *rowPixels = m_bitmap->GetRowBytes() / 4;
    return reinterpret_cast<uint32_t*>(m_bitmap->GetBits());
}

void JpegXrReader::ReleaseLock() {
    if (!m_locked) return;
    m_bitmap->UnlockBits();
    m_locked = false;
}

void JpegXrReader::ConvertSamples(const int32_t* block, int channels, bool alphaLast, bool imagePlane,
                                  uint8_t* out) const {
    const JxrPixelFormat& f = JxrPixelFormatTable[m_format];
    const bool floatFormat = f.guidLastByte == kPremultipliedRgbaFloat;
    for (int p = 0; p < kBlockPixels; ++p) {
        const int32_t* in = block + p * channels;
        uint8_t* o = out + p * channels;
        double v[kMaxChannels] = {};
        bool isFloat =
            f.bitDepth == kJxrBd16S || f.bitDepth == kJxrBd16F || f.bitDepth == kJxrBd32S || f.bitDepth == kJxrBd32F;
        for (int c = 0; c < channels; ++c) v[c] = Widened(f.bitDepth, c, in[c]);
        if (f.guidLastByte == kRgbe && channels >= 4) {
            const double scale = std::ldexp(1.0, in[3] - 136);
            for (int c = 0; c < 3; ++c) v[c] = in[c] * scale;
            v[3] = 1.0;
            isFloat = true;
        }
        if (f.bitDepth == kJxrBd5 || f.bitDepth == kJxrBd565 || f.bitDepth == kJxrBd10) std::swap(v[0], v[2]);
        if (imagePlane && Ycc(f) && channels >= 3) {
            // Luma and the two chroma differences back to colours.
            const double y = v[0], u = v[1], w = v[2];
            if (isFloat) {
                const double l = y + u / 2;
                v[0] = l - u - w / 2;
                v[1] = l;
                v[2] = w + v[0];
            } else {
                const double l = y - std::floor((128 - u) / 2);
                const double c0 = l - u - std::ceil((w - 128) / 2) + 128;
                v[0] = c0;
                v[1] = l;
                v[2] = (w - 128) + c0;
            }
        }
        const bool direct = imagePlane && f.colorFormat == kJxrCmykDirect && channels >= 4;
        if (direct) {
            // The four coded planes back to the inks.
            const double p0 = v[0], p1 = v[1], p2 = v[2], p3 = v[3];
            if (isFloat) {
                v[0] = (p0 + p1 + p2) / 2;
                v[1] = (p0 - p1) / 2;
                v[2] = v[0] - p2;
                v[3] = p0 / 2 + p3;
            } else {
                const double h = std::floor(p0 / 2);
                v[1] = h - std::floor(p1 / 2);
                v[0] = p1 + v[1] + std::floor(p2 / 2);
                v[2] = v[0] - p2;
                v[3] = p3 + h;
            }
        }
        if (imagePlane && (Cmyk(f.guidLastByte) || direct) && channels >= 4) {
            for (int c = 0; c < 3; ++c)
                v[c] = isFloat ? std::max(0.0, 1.0 - (v[c] + v[3])) : std::max(0.0, 255.0 - v[c] - v[3]);
        }
        for (int c = 0; c < channels; ++c) {
            if (!isFloat) {
                o[c] = static_cast<uint8_t>(std::clamp(v[c], 0.0, 255.0));
                continue;
            }
            const bool linear = floatFormat || (alphaLast && c == channels - 1);
            o[c] = ToByte(linear ? v[c] : SrgbEncode(std::max(0.0, v[c])));
        }
    }
}

void JpegXrReader::OnColourMacroblock(JxrImage* image, int mbColumn, int mbRow, const int32_t* block) {
    auto* self = static_cast<JpegXrReader*>(image->UserData());
    const JxrPixelFormat& f = JxrPixelFormatTable[self->m_format];
    // The decoder's samples a pixel: the colour channels, then an interleaved alpha; shared-exponent
    // pixels carry their exponent as a fourth.
    const bool alpha = self->m_interleavedAlpha;
    const int colours = self->m_colours;
    const int channels = f.guidLastByte == kRgbe ? 4 : colours + (alpha ? 1 : 0);
    if (colours < 1 || colours == 2 || channels > kMaxChannels) return;
    int32_t rowPixels = 0;
    uint32_t* pixels = self->LockDestination(&rowPixels);
    if (pixels == nullptr) return;
    int32_t interleaved[kBlockPixels * kMaxChannels];
    if (Planar(f)) {
        InterleavePlanar(f, colours, alpha, block, interleaved);
        block = interleaved;
    }
    uint8_t s[kBlockPixels * kMaxChannels];
    self->ConvertSamples(block, channels, alpha, true, s);
    ForEachBlockPixel(mbColumn, mbRow, self->m_width, self->m_height, pixels, rowPixels, [&](int i, uint32_t& pixel) {
        const uint8_t* p = s + i * channels;
        uint32_t a = 255, c0 = p[0], c1 = p[0], c2 = p[0];
        if (colours >= 3) {
            c0 = p[0];
            c1 = p[1];
            c2 = p[2];
        }
        if (alpha) {
            a = p[channels - 1];
            const auto apply = [a, &f](uint32_t c) {
                return Premultiplied(f.guidLastByte) ? std::min(c, a) : c * a >> 8;
            };
            c0 = apply(c0);
            c1 = apply(c1);
            c2 = apply(c2);
        }
        pixel = a << 24 | c0 << 16 | c1 << 8 | c2;
    });
}

void JpegXrReader::OnAlphaMacroblock(JxrImage* image, int mbColumn, int mbRow, const int32_t* block) {
    auto* self = static_cast<JpegXrReader*>(image->UserData());
    if (image->ChannelCount() != 1) return;
    int32_t rowPixels = 0;
    uint32_t* pixels = self->LockDestination(&rowPixels);
    if (pixels == nullptr) return;
    const uint8_t last = JxrPixelFormatTable[self->m_format].guidLastByte;
    uint8_t s[kBlockPixels];
    self->ConvertSamples(block, 1, false, false, s);
    ForEachBlockPixel(mbColumn, mbRow, self->m_width, self->m_height, pixels, rowPixels, [&](int i, uint32_t& pixel) {
        const uint32_t a = s[i];
        if (Premultiplied(last)) {
            pixel = (pixel & 0xFFFFFFu) | a << 24;
            return;
        }
        uint32_t c[3] = {pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF};
        for (int k = 0; k < 3; ++k) {
            if (last == kPremultipliedRgbaFloat) {
                const uint32_t e = static_cast<uint32_t>(std::lround(SrgbEncode(c[k] / 255.0) * 255.0));
                const uint32_t v = e * a;
                c[k] = k == 0 ? (v * 257 + 256) >> 16 : (v + (v >> 8) + 1) >> 8;
            } else {
                const uint32_t v = c[k] * a;
                c[k] = (v + (v >> 8) + 1) >> 8;
            }
        }
        pixel = a << 24 | c[0] << 16 | c[1] << 8 | c[2];
    });
}
