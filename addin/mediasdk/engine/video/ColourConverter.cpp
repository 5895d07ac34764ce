#include "mediasdk/engine/video/ColourConverter.h"

#include <algorithm>

#include "mediasdk/engine/MediaEngine.h"

namespace mediasdk {

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// Cancels the three tables' lane biases; a lane that leaves 0..255 sets its guard bit.
constexpr uint32_t kLaneBias = 0x7FDFF800u;
constexpr uint32_t kGuardBits = 0x40100400u;

constexpr double kVideoLumaScale = 1.1643835616438356;     // 255 / 219
constexpr double kVideoChromaScale = 1.1383928571428572;   // 255 / 224
constexpr double kVideoChromaScale2 = 2.2767857142857144;  // 2 x 255 / 224

struct MatrixCoefficients {
    double kr;
    double kb;
};

MatrixCoefficients coefficientsOf(int32_t matrix) {
    switch (matrix) {
    case 1: return {0.2126, 0.0722};
    case 2: return {0.212, 0.087};
    case 3: return {0.3, 0.11};
    default: return {0.299, 0.114};
    }
}

int32_t scaled(double value, double factor) { return int32_t(value * factor + 0.5); }

// Saturates the lanes that left 0..255 and packs the pixel. Without branches: on real pictures
// saturation is common enough that a branch per lane mispredicts often.
uint32_t packPixel(uint32_t sum) {
    const uint32_t guards = sum & kGuardBits;
    const uint32_t signs = (sum >> 1) & kGuardBits;  // each lane's bit above its guard
    const uint32_t over = guards & ~signs;
    const uint32_t under = guards & signs;
    // A guard at bit k widens to the lane's eight value bits k - 8 .. k - 1.
    sum = (sum | (over - (over >> 8))) & ~(under - (under >> 8));
    return 0xFF000000u | (((sum >> 22) & 0xFF) << 16) | (((sum >> 12) & 0xFF) << 8) | ((sum >> 2) & 0xFF);
}

struct RgbToYCbCrTables {
    int32_t entries[9][256];
    RgbToYCbCrTables() {
        static const double kFactors[9] = {65.738,  129.057, 25.064,  -37.945, -74.494,
                                           112.439, 112.439, -94.154, -18.285};
        for (int32_t t = 0; t < 9; ++t)
            for (int32_t i = 0; i < 256; ++i) entries[t][i] = int32_t(i * kFactors[t] + (kFactors[t] < 0 ? -0.5 : 0.5));
    }
};

const RgbToYCbCrTables& rgbTables() {
    static const RgbToYCbCrTables tables;
    return tables;
}

}  // namespace

const int32_t* rgbToYCbCrTable(RgbToYCbCrTable table) { return rgbTables().entries[table]; }

void ColourConverter::install() {
    MediaEngine::setComponentConstructor(kColourConverterType, &ColourConverter::construct);
}

MediaComponent* ColourConverter::construct(MediaEngine*) { return new ColourConverter(); }

// The tables start as those of the initial matrix and range, so a first setMatrix with that same
// pair, which changes nothing, still leaves usable tables.
ColourConverter::ColourConverter() {
    buildTables(m_matrix, m_fullRange);
    (void)rgbTables();
}

bool ColourConverter::isReady() { return true; }

void ColourConverter::setMatrix(int32_t matrix, bool fullRange) {
    if (matrix == m_matrix && fullRange == m_fullRange) return;
    buildTables(matrix, fullRange);
}

void ColourConverter::buildTables(int32_t matrix, bool fullRange) {
    m_matrix = matrix;
    m_fullRange = fullRange;
    const MatrixCoefficients k = coefficientsOf(matrix);
    const double kg = 1.0 - k.kr - k.kb;
    const double chromaScale = fullRange ? 1.0 : kVideoChromaScale;
    const double lumaScale = fullRange ? 1.0 : kVideoLumaScale;
    const double crToR = fullRange ? 2.0 - 2.0 * k.kr : kVideoChromaScale2 * (1.0 - k.kr);
    const double cbToB = fullRange ? 2.0 - 2.0 * k.kb : kVideoChromaScale2 * (1.0 - k.kb);
    const double cbToG = (2.0 - 2.0 * k.kb) * k.kb * chromaScale / kg;
    const double crToG = (2.0 - 2.0 * k.kr) * (k.kr * chromaScale) / kg;
    m_lumaOffset = fullRange ? 0 : 16;
    m_lumaScale128 = scaled(lumaScale, 128.0);
    m_crToR64 = scaled(crToR, 64.0);
    m_cbToB64 = scaled(cbToB, 64.0);
    m_crToG64 = scaled(crToG, 64.0);
    m_cbToG64 = scaled(cbToG, 64.0);
    m_half = 128;
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t luma = std::clamp(i, 16, 235);
        const double c = std::clamp(i - 128, -112, 112);
        const auto l = uint32_t(int32_t(int64_t((luma - m_lumaOffset) * lumaScale * 256.0 + 128.0)) >> 8);
        m_lumaTable[i] = l << 22 | l << 12 | l << 2;
        const auto crGreen = uint32_t(int64_t(-crToG * 256.0 * c + 128.0) & 0x0FFFFF00);
        const auto crRed = uint32_t(int64_t(crToR * 256.0 * c + 128.0) & 0x3FF00);
        m_crTable[i] = (crGreen * 16u + 0x100000u) | 0x400u | (crRed * 16384u + 0x40000000u);
        const auto cbBlue = uint32_t(int64_t(cbToB * 256.0 * c + 128.0) >> 8);
        const auto cbGreen = uint32_t(int64_t(-cbToG * 256.0 * c + 128.0) & 0x0FFFFF00);
        m_cbTable[i] = (cbBlue * 4u + 0x400u) | (cbGreen * 16u + 0x100000u) | 0x40000000u;
    }
    (void)rgbTables();
}

uint32_t ColourConverter::pixel(uint8_t y, uint8_t cb, uint8_t cr) const {
    return packPixel(m_lumaTable[y] + m_cbTable[cb] + m_crTable[cr] + kLaneBias);
}

int32_t ColourConverter::begin(int32_t, int32_t, int32_t) { return 0; }

bool ColourConverter::convertRow(const VideoFrameBase* frame, uint32_t* out, int32_t x, int32_t y, int32_t count) {
    if (out == nullptr || count <= 0) return count == 0;
    const FramePlanes* planes = frame != nullptr ? frame->planes() : nullptr;
    if (planes == nullptr || planes->y == nullptr || planes->u == nullptr || planes->v == nullptr) {
        std::fill(out, out + count, kOpaqueBlack);
        return true;
    }
    const int32_t format = frame->getFormat();
    const bool fullHeight = format == kFrameFullHeightChroma;
    if (!fullHeight && format != kFramePlanar420 && format != kFramePlanar420Decoder) return true;
    // Requests beyond the picture or its planes are cut to what lies inside; the rest is black.
    int32_t columns = std::min(frame->getWidth(), planes->yStride);
    if (fullHeight)
        columns = std::min({columns, planes->uStride, planes->vStride});
    else
        columns = std::min(columns, std::min(planes->uStride, planes->vStride) * 2);
    const int32_t rows = std::min(frame->getHeight(), planes->rows);
    const int64_t first = std::max<int64_t>(x, 0);
    const int64_t end = std::min<int64_t>(int64_t(x) + count, columns);
    if (y < 0 || y >= rows || first >= end) {
        std::fill(out, out + count, kOpaqueBlack);
        return false;
    }
    const auto before = int32_t(first - x);
    const auto inside = int32_t(end - first);
    std::fill(out, out + before, kOpaqueBlack);
    if (fullHeight)
        convertFullHeight(*planes, out + before, int32_t(first), y, inside);
    else
        convertRow420(*planes, out + before, int32_t(first), y, inside);
    std::fill(out + before + inside, out + count, kOpaqueBlack);
    return before == 0 && before + inside == count;
}

void ColourConverter::convertRow420(const FramePlanes& planes, uint32_t* out, int32_t x, int32_t y, int32_t count) {
    const uint8_t* luma = planes.y + int64_t(y) * planes.yStride + x;
    const uint8_t* cb = planes.u + int64_t(y / 2) * planes.uStride + x / 2;
    const uint8_t* cr = planes.v + int64_t(y / 2) * planes.vStride + x / 2;
    int32_t n = 0;
    if ((x & 1) != 0) {
        out[n] = pixel(luma[n], *cb++, *cr++);
        ++n;
    }
    for (; n + 1 < count; n += 2) {
        out[n] = pixel(luma[n], *cb, *cr);
        out[n + 1] = pixel(luma[n + 1], *cb++, *cr++);
    }
    if (n < count) out[n] = pixel(luma[n], *cb, *cr);
}

void ColourConverter::convertFullHeight(const FramePlanes& planes, uint32_t* out, int32_t x, int32_t y, int32_t count) {
    const uint8_t* luma = planes.y + int64_t(y) * planes.yStride + x;
    const uint8_t* cb = planes.u + int64_t(y) * planes.uStride + x;
    const uint8_t* cr = planes.v + int64_t(y) * planes.vStride + x;
    int32_t n = 0;
    if ((x & 1) != 0) {
        out[n] = pixel(luma[n], cb[n], cr[n]);
        ++n;
    }
    for (; n + 1 < count; n += 2) {
        out[n] = pixel(luma[n], cb[n], cr[n]);
        out[n + 1] = pixel(luma[n + 1], cb[n], cr[n]);
    }
    if (n < count) out[n] = pixel(luma[n], cb[n], cr[n]);
}

}  // namespace mediasdk
