#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/Bitmap3D/Context3DResource.h"
#include "core/Bitmap3D/Context3DTextureFormat.h"
#include "platform/PlayerTrace.h"

namespace {

// binary16 of a float in [0, 1], the mantissa cut toward zero.
uint16_t HalfTowardZero(float f) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    const uint32_t sign = bits >> 16 & 0x8000;
    const int32_t exponent = int32_t(bits >> 23 & 0xff) - 127 + 15;
    const uint32_t mantissa = bits & 0x7fffff;
    if ((bits & 0x7fffffff) == 0) return uint16_t(sign);
    if (exponent >= 31) return uint16_t(sign | 0x7c00);
    if (exponent <= 0) {
        if (exponent < -10) return uint16_t(sign);
        return uint16_t(sign | (mantissa | 0x800000) >> (14 - exponent));
    }
    return uint16_t(sign | uint32_t(exponent) << 10 | mantissa >> 13);
}

void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void StoreFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

}  // namespace

uint8_t* Context3DTextureBase::ConvertPixels(const Context3DTextureBase& texture, const uint8_t* source,
                                             int32_t sourceFormat, int32_t sourceRowBytes, int32_t width,
                                             int32_t height, int32_t destinationFormat, int32_t& destinationRowBytes) {
    if (!source || sourceFormat == destinationFormat || width < 0 || height < 0) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    int64_t rowBytes = 0;
    int pixelBytes = 0;
    if (sourceFormat == kFormatBgra) {
        switch (destinationFormat) {
        case kFormatRgbaFloat: pixelBytes = 16; break;
        case kFormatRFloat: pixelBytes = 4; break;
        case kFormatRgFloat: pixelBytes = 8; break;
        case kFormatRgbaHalfFloat: pixelBytes = 8; break;
        case kFormatRgHalfFloat: pixelBytes = 4; break;
        case kFormatBgrPacked565:
        case kFormatBgraPacked4444: pixelBytes = 2; break;
        // Block compression of uploads is not done here: the texture keeps bgra storage instead.
        default: break;
        }
    } else if ((sourceFormat == kFormatBgrPacked565 || sourceFormat == kFormatBgraPacked4444) &&
               destinationFormat == kFormatBgra) {
        pixelBytes = 4;
    }
    (void)texture;
    if (pixelBytes == 0) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    rowBytes = int64_t(width) * pixelBytes;
    const uint64_t size = uint64_t(rowBytes) * uint64_t(height);
    if (size >= 4294967295u) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    uint8_t* out = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!out) return nullptr;
    destinationRowBytes = int32_t(rowBytes);
    const int64_t stride = sourceFormat == kFormatBgra ? sourceRowBytes : sourceRowBytes & ~1;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = source + stride * y;
        uint8_t* o = out + rowBytes * y;
        for (int32_t x = 0; x < width; ++x) {
            if (sourceFormat == kFormatBgra) {
                const uint8_t b = in[4 * x], g = in[4 * x + 1], r = in[4 * x + 2], a = in[4 * x + 3];
                const float R = float(r) / 255.0f, G = float(g) / 255.0f, B = float(b) / 255.0f, A = float(a) / 255.0f;
                uint8_t* p = o + x * pixelBytes;
                switch (destinationFormat) {
                case kFormatRgbaFloat:
                    StoreFloat(p, R), StoreFloat(p + 4, G), StoreFloat(p + 8, B), StoreFloat(p + 12, A);
                    break;
                case kFormatRFloat: StoreFloat(p, R); break;
                case kFormatRgFloat: StoreFloat(p, R), StoreFloat(p + 4, G); break;
                case kFormatRgbaHalfFloat:
                    Store16(p, HalfTowardZero(R)), Store16(p + 2, HalfTowardZero(G));
                    Store16(p + 4, HalfTowardZero(B)), Store16(p + 6, HalfTowardZero(A));
                    break;
                case kFormatRgHalfFloat: Store16(p, HalfTowardZero(R)), Store16(p + 2, HalfTowardZero(G)); break;
                case kFormatBgrPacked565: Store16(p, uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))); break;
                default: Store16(p, uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4))); break;
                }
            } else {
                uint16_t v;
                std::memcpy(&v, in + 2 * x, 2);
                uint8_t* p = o + 4 * x;
                if (sourceFormat == kFormatBgrPacked565) {
                    const uint32_t b5 = v & 31, g6 = v >> 5 & 63, r5 = v >> 11 & 31;
                    p[0] = uint8_t(b5 << 3 | b5 >> 2);
                    p[1] = uint8_t(g6 << 2 | g6 >> 4);
                    p[2] = uint8_t(r5 << 3 | r5 >> 2);
                    p[3] = 255;
                } else {
                    p[0] = uint8_t((v & 15) << 4);
                    p[1] = uint8_t((v >> 4 & 15) << 4);
                    p[2] = uint8_t((v >> 8 & 15) << 4);
                    p[3] = uint8_t((v >> 12 & 15) << 4);
                }
            }
        }
    }
    return out;
}

void Context3DTextureBase::CopyRows(const uint8_t* source, int32_t bytesPerPixel, int32_t sourceRowBytes,
                                    int32_t destinationRowBytes, int32_t width, int32_t height, int32_t padPixels,
                                    int32_t padRows, uint8_t* destination, bool swapRedBlue) {
    const int64_t padBytes = int64_t(padPixels) * bytesPerPixel, rowLength = int64_t(width) * bytesPerPixel;
    if (rowLength + padBytes > destinationRowBytes || width < 0 || height < 0 || padPixels < 0 || padRows < 0) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = source + int64_t(sourceRowBytes) * y;
        uint8_t* out = destination + int64_t(destinationRowBytes) * y;
        if (swapRedBlue) {
            if (bytesPerPixel != 4) ZORVEL_ASSERT_FAILED();
            for (int64_t x = 0; x + 4 <= rowLength; x += 4) {
                const uint8_t b = in[x], g = in[x + 1], r = in[x + 2], a = in[x + 3];
                out[x] = r, out[x + 1] = g, out[x + 2] = b, out[x + 3] = a;
            }
        } else {
            std::memmove(out, in, size_t(rowLength));
        }
        std::memset(out + rowLength, 0, size_t(padBytes));
    }
    for (int32_t y = 0; y < padRows; ++y)
        std::memset(destination + int64_t(destinationRowBytes) * (height + y), 0, size_t(rowLength + padBytes));
}
