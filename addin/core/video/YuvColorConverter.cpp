#include "core/video/YuvColorConverter.h"

#include <cmath>

#include "core/video/YuvImage.h"

namespace {

constexpr double kOne = 65536.0;

struct Weights {
    double kr;
    double kb;
};

// The luma weights of red and blue of each matrix.
Weights WeightsOf(int32_t matrix) {
    switch (matrix) {
    case YuvColorConverter::kBT709: return {0.2126, 0.0722};
    case YuvColorConverter::kSmpte240M: return {0.212, 0.087};
    case YuvColorConverter::kFcc: return {0.30, 0.11};
    default: return {0.299, 0.114};
    }
}

int32_t Fixed(double value) { return static_cast<int32_t>(std::lround(value * kOne)); }

uint8_t Clamp(int32_t value) {
    value = (value + 0x8000) >> 16;
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

}  // namespace

YuvColorConverter::YuvColorConverter(int32_t matrix, bool fullRange) : m_matrix(matrix), m_fullRange(fullRange) {
    const Weights w = WeightsOf(matrix);
    const double kg = 1.0 - w.kr - w.kb;
    // Limited range: luma 16-235 and chroma 16-240 stretched to the full 0-255.
    const double luma = fullRange ? 1.0 : 255.0 / 219.0;
    const double chroma = fullRange ? 1.0 : 255.0 / 224.0;
    m_luma = Fixed(luma);
    m_lumaOffset = fullRange ? 0 : 16;
    m_crToR = Fixed(2.0 * (1.0 - w.kr) * chroma);
    m_cbToB = Fixed(2.0 * (1.0 - w.kb) * chroma);
    m_cbToG = Fixed(2.0 * w.kb * (1.0 - w.kb) / kg * chroma);
    m_crToG = Fixed(2.0 * w.kr * (1.0 - w.kr) / kg * chroma);
}

bool YuvColorConverter::Convert(const YuvPlaneSet& planes, int32_t width, int32_t firstRow, int32_t rows, uint8_t* out,
                                int32_t outRowBytes) const {
    if (out == nullptr || planes.y == nullptr || planes.u == nullptr || planes.v == nullptr) return false;
    if (width <= 0 || rows <= 0 || firstRow < 0 || (firstRow & 1) != 0) return false;
    if (width > planes.width || rows > planes.height - firstRow) return false;
    if (planes.strideY < width || planes.strideUV < (width + 1) / 2) return false;
    if (outRowBytes / 4 < width) return false;
    const bool alpha = planes.a != nullptr && planes.strideA >= width;
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t r = firstRow + row;
        const uint8_t* y = planes.y + static_cast<int64_t>(r) * planes.strideY;
        const uint8_t* u = planes.u + static_cast<int64_t>(r / 2) * planes.strideUV;
        const uint8_t* v = planes.v + static_cast<int64_t>(r / 2) * planes.strideUV;
        const uint8_t* a = alpha ? planes.a + static_cast<int64_t>(r) * planes.strideA : nullptr;
        uint8_t* o = out + static_cast<int64_t>(row) * outRowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t l = (y[x] - m_lumaOffset) * m_luma;
            const int32_t cb = u[x / 2] - 128;
            const int32_t cr = v[x / 2] - 128;
            o[4 * x + 0] = Clamp(l + m_cbToB * cb);
            o[4 * x + 1] = Clamp(l - m_cbToG * cb - m_crToG * cr);
            o[4 * x + 2] = Clamp(l + m_crToR * cr);
            o[4 * x + 3] = a != nullptr ? a[x] : 255;
        }
    }
    return true;
}
