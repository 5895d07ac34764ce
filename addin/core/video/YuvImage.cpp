#include "core/video/YuvImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/video/VideoRows.h"
#include "core/video/YuvColorConverter.h"

namespace {

int32_t RoundUp(int32_t value, int32_t alignment) {
    if (alignment <= 1) return value;
    return (value + alignment - 1) / alignment * alignment;
}

void ResetProducerData(int32_t* data) {
    data[0] = 1;
    data[1] = 1;
    for (int i = 2; i < 6; ++i) data[i] = 0;
}

// Row primitives of the conversions.
void UnpackRow(const uint8_t* packed, int32_t width, bool uyvy, uint8_t* y, uint8_t* u, uint8_t* v) {
    for (int32_t x = 0; x + 1 < width; x += 2) {
        const uint8_t* p = packed + 2 * x;
        if (uyvy) {
            y[x] = p[1];
            y[x + 1] = p[3];
            if (u != nullptr) u[x / 2] = p[0];
            if (v != nullptr) v[x / 2] = p[2];
        } else {
            y[x] = p[0];
            y[x + 1] = p[2];
            if (u != nullptr) u[x / 2] = p[1];
            if (v != nullptr) v[x / 2] = p[3];
        }
    }
    if (width % 2 == 1) {
        const uint8_t* p = packed + 2 * (width - 1);
        y[width - 1] = uyvy ? p[1] : p[0];
        if (u != nullptr) u[width / 2] = uyvy ? p[0] : p[1];
        if (v != nullptr) v[width / 2] = uyvy ? p[2] : p[3];
    }
}

// Horizontal resampling of a whole row to another width (the row routines' 16.16 stepping).
void ResampleTo(const uint8_t* from, int32_t fromWidth, uint8_t* to, int32_t toWidth) {
    ResampleRow(to, from, toWidth, fromWidth, toWidth, fromWidth, nullptr);
}

}  // namespace

YuvImage::YuvImage() = default;

YuvImage::~YuvImage() {
    FreeStorage();
    std::free(m_scratch);
}

YuvPlaneSet YuvImage::Modify() {
    ++m_changeCount;
    return m_planes;
}

void YuvImage::ResetPlanes() {
    int32_t width = m_width;
    int32_t height = m_height;
    m_planes = YuvPlaneSet{};
    m_planes.width = width;
    m_planes.height = height;
}

void YuvImage::FreeStorage() {
    if (m_ownsPlanes) std::free(m_storage);
    m_storage = nullptr;
    m_ownsPlanes = false;
}

bool YuvImage::Allocate(int32_t strideY, int32_t strideUV, int32_t strideA, int32_t alignment) {
    FreeStorage();
    if (alignment < 1) alignment = 1;
    int64_t chromaRows = (static_cast<int64_t>(m_height) + 1) / 2;
    int64_t size = alignment - 1 + static_cast<int64_t>(m_height) * strideY + 2 * strideUV * chromaRows +
                   static_cast<int64_t>(m_height) * strideA;
    bool valid = m_height >= 0 && strideY >= 0 && strideUV >= 0 && strideA >= 0 && size > 0 && size < (1ll << 31);
    uint8_t* storage = valid ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size))) : nullptr;
    if (storage == nullptr) {
        ResetPlanes();
        m_alignment = 0;
        m_format = 0;
        return false;
    }
    ++m_allocationCount;
    m_storage = storage;
    m_ownsPlanes = true;
    m_alignment = alignment;
    auto base = reinterpret_cast<uintptr_t>(storage);
    uint8_t* y = reinterpret_cast<uint8_t*>((base + static_cast<uintptr_t>(alignment) - 1) /
                                            static_cast<uintptr_t>(alignment) * static_cast<uintptr_t>(alignment));
    m_planes.width = m_width;
    m_planes.height = m_height;
    m_planes.y = y;
    m_planes.u = y + static_cast<int64_t>(m_height) * strideY;
    m_planes.v = m_planes.u + strideUV * chromaRows;
    m_planes.a = strideA != 0 ? m_planes.v + strideUV * chromaRows : nullptr;
    m_planes.strideY = strideY;
    m_planes.strideUV = strideUV;
    m_planes.strideA = strideA;
    return true;
}

bool YuvImage::SetFormat(int32_t format, int32_t width, int32_t height, int32_t alignment, int32_t strideA,
                         int32_t strideY, int32_t strideUV) {
    m_format = format;
    m_width = width;
    m_height = height;
    ResetProducerData(producerData);
    if (strideA == 0 && (format == 2 || format == 4)) strideA = width;
    if (strideY == 0) strideY = width;
    if (strideUV == 0) strideUV = (width + 1) / 2;
    strideY = RoundUp(strideY, alignment);
    strideUV = RoundUp(strideUV, alignment);
    strideA = RoundUp(strideA, alignment);
    if (m_ownsPlanes && m_planes.strideY == strideY && m_planes.strideUV == strideUV && m_planes.strideA == strideA &&
        m_planes.height == height) {
        m_planes.width = width;
        return true;
    }
    FreeStorage();
    ResetPlanes();
    bool ok = Allocate(strideY, strideUV, strideA, alignment);
    if (ok) m_format = format;
    return ok;
}

void YuvImage::Attach(const YuvPlaneSet& planes, int32_t width, int32_t height) {
    FreeStorage();
    m_width = width != 0 ? width : planes.width;
    m_height = height != 0 ? height : planes.height;
    m_planes.width = m_width;
    m_planes.height = m_height;
    m_planes.y = planes.y;
    m_planes.u = planes.u;
    m_planes.v = planes.v;
    m_planes.a = planes.a;
    m_planes.strideY = planes.strideY;
    m_planes.strideUV = planes.strideUV;
    m_planes.strideA = 0;
    m_format = planes.strideA != 0 ? kPlanarAlpha : kPlanar;
}

void YuvImage::CopyFrom(const YuvPlaneSet& planes, int32_t width, int32_t height) {
    int32_t w = width != 0 ? width : planes.width;
    int32_t h = height != 0 ? height : planes.height;
    if (w <= 0 || h <= 0) return;
    bool reuse = m_ownsPlanes && m_planes.strideY == planes.strideY && m_planes.strideUV == planes.strideUV &&
                 m_planes.strideA == planes.strideA && m_height == h;
    m_width = w;
    m_height = h;
    if (!reuse && !Allocate(planes.strideY, planes.strideUV, planes.strideA, 4)) return;
    m_planes.width = w;
    m_planes.height = h;
    int32_t chromaRows = (h + 1) / 2;
    std::memcpy(m_planes.y, planes.y, static_cast<size_t>(h) * static_cast<size_t>(planes.strideY));
    std::memcpy(m_planes.u, planes.u, static_cast<size_t>(chromaRows) * static_cast<size_t>(planes.strideUV));
    std::memcpy(m_planes.v, planes.v, static_cast<size_t>(chromaRows) * static_cast<size_t>(planes.strideUV));
    if (planes.a != nullptr && planes.strideA != 0) {
        std::memcpy(m_planes.a, planes.a, static_cast<size_t>(h) * static_cast<size_t>(planes.strideA));
    }
    m_format = planes.strideA != 0 ? kPlanarAlpha : kPlanar;
}

void YuvImage::SetColorSpace(int32_t matrix, bool fullRange) {
    if (matrix == -1) matrix = 0;
    if (matrix == m_colorMatrix && fullRange == m_fullRange) return;
    m_converter.reset();
    m_colorMatrix = matrix;
    m_fullRange = fullRange;
}

const YuvColorConverter* YuvImage::GetConverter() {
    if (m_converter == nullptr) m_converter = std::make_unique<YuvColorConverter>(m_colorMatrix, m_fullRange);
    return m_converter.get();
}

uint8_t* YuvImage::Scratch(uint64_t size) {
    if (size > m_scratchSize) {
        auto* grown = static_cast<uint8_t*>(std::realloc(m_scratch, static_cast<size_t>(size)));
        if (grown == nullptr) return nullptr;
        m_scratch = grown;
        m_scratchSize = size;
    }
    return m_scratch;
}

bool YuvImage::ConvertFrom(const YuvPlaneSet& source, const YuvCrop& crop, int32_t width, int32_t height,
                           int32_t layout, uint32_t flags) {
    if (m_storage == nullptr) {
        m_width = width;
        m_height = height;
        if (width <= 0 || height <= 0 || !Allocate(source.strideY, source.strideUV, 0, 4)) {
            ResetPlanes();
            return false;
        }
    }
    m_format = kConverted;
    int32_t w = width - crop.left - crop.right;
    int32_t h = height - crop.top - crop.bottom;
    if (w <= 0 || h <= 0 || crop.left < 0 || crop.top < 0) return false;
    // Never more rows than the image holds.
    int32_t rows = std::min(h, m_height);
    int32_t chromaRows = std::min((h + 1) / 2, (m_height + 1) / 2);
    bool sameSize = m_width == w && m_height == h;

    YuvPlaneSet src = source;
    int32_t left = crop.left;
    int32_t top = crop.top;
    if (layout == kPacked2vuy || layout == kPackedYuyv) {
        YuvPlaneSet target = m_planes;
        if (!sameSize) {
            int32_t strideY = RoundUp(w, 32);
            int32_t strideUV = strideY / 2;
            uint8_t* scratch = Scratch(static_cast<uint64_t>(strideY) * h + 2ull * strideUV * ((h + 1) / 2));
            if (scratch == nullptr) return false;
            target.y = scratch;
            target.u = scratch + static_cast<int64_t>(strideY) * h;
            target.v = target.u + static_cast<int64_t>(strideUV) * ((h + 1) / 2);
            target.strideY = strideY;
            target.strideUV = strideUV;
        }
        // Two rows at a time while both exist.
        for (int32_t r = 0; r + 1 < h; r += 2) {
            const uint8_t* row = source.y + static_cast<int64_t>(top + r) * source.strideY + 2 * left;
            UnpackRow(row, w, layout == kPacked2vuy, target.y + static_cast<int64_t>(r) * target.strideY,
                      target.u + static_cast<int64_t>(r / 2) * target.strideUV,
                      target.v + static_cast<int64_t>(r / 2) * target.strideUV);
            UnpackRow(row + source.strideY, w, layout == kPacked2vuy,
                      target.y + static_cast<int64_t>(r + 1) * target.strideY, nullptr, nullptr);
        }
        if (sameSize && flags == 0) return true;
        src = target;
        left = 0;
        top = 0;
    }

    // Luma.
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t* from = src.y + static_cast<int64_t>(top + i) * src.strideY + left;
        uint8_t* to = m_planes.y + static_cast<int64_t>(i) * m_planes.strideY;
        if (m_width == w) {
            std::memmove(to, from, static_cast<size_t>(w));
        } else {
            ResampleTo(from, w, to, m_width);
        }
        if ((flags & kAverageRows) != 0 && i > 0) {
            uint8_t* upper = m_planes.y + static_cast<int64_t>(i - 1) * m_planes.strideY;
            AverageRows(upper, upper, to, m_width);
        }
    }

    int32_t chromaLeft = left / 2;
    int32_t chromaTop = top / 2;
    if (layout == kInterleavedChroma) {
        int32_t count = (w + 1) / 2;
        YuvPlaneSet split = m_planes;
        if (!sameSize) {
            int32_t strideUV = (source.strideY + 31) / 32 * 16;
            uint8_t* scratch = Scratch(2ull * strideUV * chromaRows);
            if (scratch == nullptr) return false;
            split.u = scratch;
            split.v = scratch + static_cast<int64_t>(strideUV) * chromaRows;
            split.strideUV = strideUV;
        }
        for (int32_t r = 0; r < chromaRows; ++r) {
            const uint8_t* row = source.u + static_cast<int64_t>(chromaTop + r) * source.strideUV + 2 * chromaLeft;
            SplitPairs(row, split.u + static_cast<int64_t>(r) * split.strideUV,
                       split.v + static_cast<int64_t>(r) * split.strideUV, count);
        }
        if (sameSize) return true;  // split straight into the image's planes
        src.u = split.u;
        src.v = split.v;
        src.strideUV = split.strideUV;
        chromaLeft = 0;
        chromaTop = 0;
    }

    int32_t fromChroma = (w + 1) / 2;
    int32_t toChroma = (m_width + 1) / 2;
    for (int32_t r = 0; r < chromaRows; ++r) {
        for (int plane = 0; plane < 2; ++plane) {
            const uint8_t* base = plane == 0 ? src.u : src.v;
            uint8_t* target = plane == 0 ? m_planes.u : m_planes.v;
            const uint8_t* from = base + static_cast<int64_t>(chromaTop + r) * src.strideUV + chromaLeft;
            uint8_t* to = target + static_cast<int64_t>(r) * m_planes.strideUV;
            if (fromChroma == toChroma) {
                std::memmove(to, from, static_cast<size_t>(fromChroma));
            } else {
                ResampleTo(from, fromChroma, to, toChroma);
            }
        }
    }
    return true;
}
