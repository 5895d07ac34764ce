#include "mediasdk/engine/video/VideoFrame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/video/ColourConverter.h"
#include "mediasdk/engine/video/PlaneScaling.h"

namespace mediasdk {

namespace {

constexpr int32_t kCopyAlignment = 4;
constexpr int64_t kWholeSpan = 65536;

int32_t roundUp(int32_t value, int32_t alignment) {
    return alignment > 1 ? (value + alignment - 1) & ~(alignment - 1) : value;
}

uint8_t* alignPointer(uint8_t* block, int32_t alignment) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    const uintptr_t mask = alignment > 1 ? uintptr_t(alignment) - 1 : 0;
    return reinterpret_cast<uint8_t*>((address + mask) & ~mask);
}

bool hasAlphaPlane(int32_t format) { return format == kFramePlanar420Alpha || format == kFramePlanar420AlphaAlt; }

int32_t toInt32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

}  // namespace

VideoFrame::VideoFrame(MediaEngine* engine, int32_t width, int32_t height, int32_t format, int32_t alignment)
    : m_displayWidth(width), m_displayHeight(height), m_width(width), m_height(height), m_format(format),
      m_alignment(alignment), m_engine(engine) {
    m_planes.colorMatrix = -1;
    m_planes.fullRange = 1;
}

VideoFrame::~VideoFrame() {
    if (m_converter != nullptr) {
        if (m_engine != nullptr)
            m_engine->destroyComponent(m_converter);
        else
            delete m_converter;
    }
    std::free(m_lineBuffer);
    freeStorage();
}

void VideoFrame::freeStorage() {
    if (m_ownsPixels != 0) std::free(m_pixelStorage);
    m_pixelStorage = nullptr;
    m_ownsPixels = 0;
    m_planes.y = m_planes.u = m_planes.v = m_planes.alpha = nullptr;
    m_planes.yStride = m_planes.uStride = m_planes.vStride = m_planes.alphaStride = 0;
}

void VideoFrame::setCrop(const int32_t rect[4]) { std::memcpy(m_cropRect, rect, sizeof m_cropRect); }

void VideoFrame::setCropValues(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_cropRect[0] = x;
    m_cropRect[1] = y;
    m_cropRect[2] = width;
    m_cropRect[3] = height;
}

FramePlanes* VideoFrame::lockPlanes() {
    if (m_planes.y == nullptr) allocate(m_format, m_width, m_height, m_alignment);
    ++m_lockCount;
    return &m_planes;
}

void VideoFrame::allocate(int32_t format, int32_t width, int32_t height, int32_t alignment, int32_t alphaWidth,
                          int32_t yWidth, int32_t chromaWidth) {
    m_format = format;
    m_width = width;
    m_height = height;
    m_alignment = alignment;
    if (alphaWidth == 0 && hasAlphaPlane(format)) alphaWidth = width;
    if (yWidth == 0) yWidth = width;
    if (chromaWidth == 0) chromaWidth = (width + 1) / 2;
    const int32_t yStride = roundUp(yWidth, alignment);
    const int32_t chromaStride = roundUp(chromaWidth, alignment);
    const int32_t alphaStride = roundUp(alphaWidth, alignment);
    if (m_ownsPixels != 0 && m_pixelStorage != nullptr && m_planes.yStride == yStride &&
        m_planes.uStride == chromaStride && m_planes.vStride == chromaStride && m_planes.alphaStride == alphaStride &&
        m_planes.rows == height)
        return;
    freeStorage();
    const int64_t ySize = int64_t(height) * yStride;
    const int64_t chromaSize = int64_t((height + 1) / 2) * chromaStride;
    const int64_t alphaSize = int64_t(height) * alphaStride;
    m_pixelStorage = static_cast<uint8_t*>(std::malloc(size_t(ySize + 2 * chromaSize + alphaSize + alignment - 1)));
    m_planes.y = alignPointer(m_pixelStorage, alignment);
    m_planes.u = m_planes.y + ySize;
    m_planes.v = m_planes.u + chromaSize;
    m_planes.alpha = alphaSize != 0 ? m_planes.v + chromaSize : nullptr;
    m_planes.yStride = yStride;
    m_planes.uStride = m_planes.vStride = chromaStride;
    m_planes.alphaStride = alphaStride;
    m_planes.rows = height;
    m_lockCount = 0;
    m_ownsPixels = 1;
}

bool VideoFrame::wrap(const FramePlanes* planes) {
    if (planes == nullptr) return false;
    freeStorage();
    m_planes = *planes;
    m_ownsPixels = 0;
    m_lockCount = 0;
    return true;
}

bool VideoFrame::copyFrom(const FramePlanes* planes) {
    if (planes == nullptr) return false;
    const FramePlanes source = *planes;  // the record may be our own
    m_width = std::min(m_width, source.yStride);
    m_height = source.rows;
    const int64_t ySize = int64_t(source.yStride) * source.rows;
    const int64_t chromaSize = int64_t((source.rows + 1) / 2) * source.uStride;
    const int64_t alphaSize = int64_t(source.alphaStride) * source.rows;
    const bool reuse = m_ownsPixels != 0 && m_pixelStorage != nullptr && m_planes.yStride == source.yStride &&
                       m_planes.uStride == source.uStride && m_planes.vStride == source.vStride &&
                       m_planes.alphaStride == source.alphaStride && m_planes.rows == source.rows;
    if (!reuse) {
        freeStorage();
        if (m_width <= 0 || m_height <= 0) return false;
        m_pixelStorage =
            static_cast<uint8_t*>(std::malloc(size_t(ySize + alphaSize + 2 * chromaSize + kCopyAlignment - 1)));
        m_planes.y = alignPointer(m_pixelStorage, kCopyAlignment);
        m_planes.u = m_planes.y + ySize;
        m_planes.v = m_planes.u + chromaSize;
        m_planes.alpha = alphaSize != 0 ? m_planes.v + chromaSize : nullptr;
        m_planes.yStride = source.yStride;
        m_planes.uStride = m_planes.vStride = source.uStride;
        m_planes.alphaStride = source.alphaStride;
        m_alignment = kCopyAlignment;
        m_planes.rows = source.rows;
        m_ownsPixels = 1;
    }
    std::memcpy(m_planes.y, source.y, size_t(ySize));
    const int64_t chromaBytes = int64_t((source.rows + 1) / 2 - 1) * source.uStride + (m_width + 1) / 2;
    if (chromaBytes > 0) {
        std::memcpy(m_planes.u, source.u, size_t(chromaBytes));
        std::memcpy(m_planes.v, source.v, size_t(chromaBytes));
    }
    if (alphaSize != 0 && source.alpha != nullptr) std::memcpy(m_planes.alpha, source.alpha, size_t(alphaSize));
    m_format = source.alpha != nullptr ? kFramePlanar420Alpha : kFramePlanar420;
    setColorMode(source.colorMatrix, source.fullRange);
    return true;
}

bool VideoFrame::scaleDown(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || (width & 1) != 0 || (height & 1) != 0 || width > m_width || height > m_height)
        return false;
    if (width == 0 || height == 0) {
        m_width = m_height = 0;
        return true;
    }
    FramePlanes* p = lockPlanes();
    if (p == nullptr || p->y == nullptr) return false;
    int32_t w = m_width;
    int32_t h = m_height;
    m_width = width;
    m_height = height;
    const auto even = [](int32_t n) { return n & ~1; };
    while (w / 2 >= width && h / 2 >= height) {
        const int32_t nw = even(w / 2);
        const int32_t nh = even(h / 2);
        halvePlaneBoth(p->y, p->yStride, nw, nh);
        halvePlaneBoth(p->u, p->uStride, nw / 2, nh / 2);
        halvePlaneBoth(p->v, p->vStride, nw / 2, nh / 2);
        w = nw;
        h = nh;
    }
    while (w / 2 >= width) {
        const int32_t nw = even(w / 2);
        halvePlaneWidth(p->y, p->yStride, nw, h);
        halvePlaneWidth(p->u, p->uStride, nw / 2, h / 2);
        halvePlaneWidth(p->v, p->vStride, nw / 2, h / 2);
        w = nw;
    }
    while (h / 2 >= height) {
        const int32_t nh = even(h / 2);
        halvePlaneHeight(p->y, p->yStride, w, nh);
        halvePlaneHeight(p->u, p->uStride, w / 2, nh / 2);
        halvePlaneHeight(p->v, p->vStride, w / 2, nh / 2);
        h = nh;
    }
    if (w != width || h != height) {
        bilinearPlane(p->y, p->yStride, w, h, width, height);
        bilinearPlane(p->u, p->uStride, w / 2, h / 2, width / 2, height / 2);
        bilinearPlane(p->v, p->vStride, w / 2, h / 2, width / 2, height / 2);
    }
    unlockPlanes();
    return true;
}

bool VideoFrame::ensureConverter() {
    if (m_converter != nullptr) return true;
    if (m_engine == nullptr) return false;
    m_converter = dynamic_cast<ColourConverter*>(m_engine->createComponent(kColourConverterType));
    if (m_converter == nullptr) return false;
    m_converter->setMatrix(m_planes.colorMatrix, m_planes.fullRange != 0);
    return true;
}

bool VideoFrame::drawTo(DrawTarget* target) {
    if (target == nullptr || !ensureConverter()) return false;
    lockPlanes();
    target->width = std::min(target->width, target->stride / 4);
    const int32_t x0 = toInt32(int64_t(m_displayWidth) * target->srcX / kWholeSpan + m_cropRect[0]);
    const int32_t y0 = toInt32(int64_t(m_displayHeight) * target->srcY / kWholeSpan + m_cropRect[1]);
    const int32_t xSpan = toInt32(int64_t(m_displayWidth) * target->srcWidth / kWholeSpan);
    const int32_t ySpan = toInt32(int64_t(m_displayHeight) * target->srcHeight / kWholeSpan);
    if (xSpan <= 0 || target->width <= 0 || target->rows <= 0 || target->pixels == nullptr) {
        unlockPlanes();
        return false;
    }
    // The source span, not the frame's width, sets what one converted row needs: the display
    // size that the span refers to may exceed the decoded width.
    const int32_t entries = std::max(m_width, xSpan);
    if (m_lineBufferSize != entries * 4) {
        std::free(m_lineBuffer);
        m_lineBuffer = static_cast<uint32_t*>(std::calloc(size_t(entries), 4));
        m_lineBufferSize = entries * 4;
    }
    m_converter->begin(0, m_format, target->outputFormat);
    auto* base = reinterpret_cast<uint8_t*>(target->pixels);
    int32_t previous = 0;
    for (int32_t i = 0; i < target->rows; ++i) {
        auto* row = reinterpret_cast<uint32_t*>(base + int64_t(i) * target->stride);
        const int32_t s = toInt32(int64_t(i) * ySpan / target->rows + y0);
        if (i > 0 && s == previous) {
            std::memcpy(row, base + int64_t(i - 1) * target->stride, size_t(target->width) * 4);
            continue;
        }
        previous = s;
        m_converter->convertRow(this, m_lineBuffer, x0, s, xSpan);
        for (int32_t j = 0; j < target->width; ++j) row[j] = m_lineBuffer[int64_t(j) * xSpan / target->width];
    }
    unlockPlanes();
    return true;
}

bool VideoFrame::getColorMode(int32_t* matrix, uint8_t* fullRange) const {
    if (matrix != nullptr) *matrix = m_planes.colorMatrix;
    if (fullRange != nullptr) *fullRange = m_planes.fullRange;
    return true;
}

bool VideoFrame::setColorMode(int32_t matrix, uint8_t fullRange) {
    const int32_t m = matrix == -1 ? 0 : matrix;
    if (m == m_planes.colorMatrix && fullRange == m_planes.fullRange) return true;
    m_planes.colorMatrix = m;
    m_planes.fullRange = fullRange;
    if (m_converter != nullptr) m_converter->setMatrix(m, fullRange != 0);
    return true;
}

bool VideoFrame::setDisplaySize(int32_t width, int32_t height) {
    m_displayWidth = width;
    m_displayHeight = height;
    return true;
}

}  // namespace mediasdk
