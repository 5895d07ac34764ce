#include "core/video/VideoRows.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kStep = 16;

bool Overlap(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength) {
    return a < b + bLength && b < a + aLength;
}

}  // namespace

void AverageRows(uint8_t* out, const uint8_t* rowA, const uint8_t* rowB, int32_t n) {
    if (n <= 0) return;
    int32_t i = 0;
    if (n >= kStep && !Overlap(out, n, rowA, n) && !Overlap(out, n, rowB, n)) {
        for (; i + kStep <= n; i += kStep)
            for (int32_t k = 0; k < kStep; ++k) out[i + k] = static_cast<uint8_t>((rowA[i + k] + rowB[i + k]) >> 1);
    }
    for (; i < n; ++i) out[i] = static_cast<uint8_t>((rowA[i] + rowB[i]) >> 1);
}

void ResampleRow(uint8_t* out, const uint8_t* src, int32_t outCount, int32_t srcCount, int32_t outSize, int32_t inSize,
                 uint8_t* scratch) {
    if (outCount <= 0 || srcCount <= 0) return;
    const int64_t step = (outSize == inSize || outSize <= 0) ? 0x10000 : (static_cast<int64_t>(inSize) << 16) / outSize;
    int32_t tail = 0;
    for (int32_t pos = outCount - 1; pos >= 0 && ((pos * step) >> 16) >= srcCount - 1; --pos) ++tail;
    if (scratch != nullptr) {
        uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(scratch) + 15) & ~uintptr_t{15});
        std::memcpy(aligned, src, static_cast<size_t>(srcCount));
        src = aligned;
    }
    int64_t x = 0;
    for (int32_t k = 0; k < outCount - tail; ++k, x += step) {
        const int32_t i = static_cast<int32_t>(x >> 16);
        const int32_t f = static_cast<int32_t>((x >> 8) & 0xff);
        out[k] = static_cast<uint8_t>((src[i + 1] * f + src[i] * (255 - f)) >> 8);
    }
    // The positions at or past the last source sample repeat the sample the step has reached.
    const int32_t last = static_cast<int32_t>(std::min<int64_t>(x >> 16, srcCount - 1));
    for (int32_t k = outCount - tail; k < outCount; ++k) out[k] = src[last];
}

void CopyBytes(const uint8_t* src, uint8_t* dst, int32_t length) {
    if (length > 0) std::memmove(dst, src, static_cast<size_t>(length));
}

void SplitPairs(const uint8_t* src, uint8_t* outA, uint8_t* outB, int32_t n) {
    for (int32_t i = 0; i < n; ++i) outA[i] = src[2 * i], outB[i] = src[2 * i + 1];
}

void SplitYuyv(const uint8_t* src, uint8_t* outY, uint8_t* outU, uint8_t* outV, int32_t n) {
    for (int32_t k = 0; k + 1 < n; k += 2) {
        const uint8_t* g = src + 2 * k;
        outY[k] = g[0], outU[k / 2] = g[1], outY[k + 1] = g[2], outV[k / 2] = g[3];
    }
}

void SplitUyvy(const uint8_t* src, uint8_t* outY, uint8_t* outU, uint8_t* outV, int32_t n) {
    for (int32_t k = 0; k + 1 < n; k += 2) {
        const uint8_t* g = src + 2 * k;
        outU[k / 2] = g[0], outY[k] = g[1], outV[k / 2] = g[2], outY[k + 1] = g[3];
    }
}

void EvenBytes(const uint8_t* src, uint8_t* out, int32_t n) {
    for (int32_t i = 0; i < (n & ~1); ++i) out[i] = src[2 * i];
}

void OddBytes(const uint8_t* src, uint8_t* out, int32_t n) {
    for (int32_t i = 0; i < (n & ~1); ++i) out[i] = src[2 * i + 1];
}

bool IsKeyFrameForCodec(int32_t codecId, const uint8_t* data, int32_t length) {
    if (codecId == 4) return length > 0 && (data[0] & 0x80) == 0;
    if (codecId == 2) {
        if (length < 5) return false;
        const int32_t s = data[3] >> 5;
        const int32_t p = s == 0 ? 3 : s == 1 ? 5 : 1;
        if (p + 1 >= length) return false;
        return data[p] == 0 && data[p + 1] < 32;
    }
    return true;
}
