#include "platform/osx/opengl/OpenGLOverlayBitmap.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>

#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {
constexpr int64_t kBytesPerPixel = 4;
}  // namespace

OpenGLOverlayBitmap::OpenGLOverlayBitmap() = default;

OpenGLOverlayBitmap::~OpenGLOverlayBitmap() {
    DeleteTextures();
    for (PixelBuffer& buffer : m_buffers) {
        buffer.sizeChanged = true;
        zvm::systemFreeIfNotNull(buffer.pixels);
        buffer.pixels = nullptr;
    }
}

void OpenGLOverlayBitmap::DeleteTextures() {
    for (PixelBuffer& buffer : m_buffers) {
        if (buffer.textureName == 0) continue;
        glDeleteTextures(1, &buffer.textureName);
        buffer.textureName = 0;
    }
}

bool OpenGLOverlayBitmap::SetSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return false;
    if (width > kMaxSide || height > kMaxSide) ZORVEL_ASSERT_FAILED();
    m_requestedWidth = width;
    m_requestedHeight = height;
    return true;
}

bool OpenGLOverlayBitmap::LockBits(const SRECT& rect, uint8_t** bits, int64_t* rowBytes) {
    *bits = nullptr;
    *rowBytes = 0;
    const int32_t width = m_requestedWidth;
    const int32_t height = m_requestedHeight;
    if (rect.xmin < 0 || rect.ymin < 0 || rect.xmin > rect.xmax || rect.ymin > rect.ymax || rect.xmax > width ||
        rect.ymax > height)
        return false;
    PixelBuffer& back = m_buffers[(m_frontIndex + 1) & 1];
    if (width > back.width || height > back.height || back.pixels == nullptr) {
        // Sizes in 64 bits: a side of any 32-bit size cannot wrap the product.
        const int64_t stride = int64_t{width} * kBytesPerPixel;
        if (height > 0 && stride > INT64_MAX / height) return false;
        const int64_t bytes = stride * height;
        void* storage =
            bytes > 0 ? zvm::systemAlloc(static_cast<size_t>(bytes), zvm::kSystemAllocMayFail | zvm::kSystemAllocZero)
                      : nullptr;
        if (bytes > 0 && storage == nullptr) return false;
        zvm::systemFreeIfNotNull(back.pixels);
        back.pixels = static_cast<uint8_t*>(storage);
        back.rowBytes = stride;
        back.sizeChanged = true;
    } else if (width != back.width || height != back.height) {
        // Smaller: the storage stays, the texture takes the new size.
        back.sizeChanged = true;
    }
    back.width = width;
    back.height = height;
    if (back.pixels == nullptr) return false;
    *bits = back.pixels + int64_t{rect.ymin} * back.rowBytes + int64_t{rect.xmin} * kBytesPerPixel;
    *rowBytes = back.rowBytes;
    return true;
}

void OpenGLOverlayBitmap::PublishBits(const SRECT* sourceRects, const SRECT* destRects, uint64_t count) {
    TMutexLocker hold(&m_lock);
    m_frontIndex = (m_frontIndex + 1) & 1;
    m_buffers[m_frontIndex].contentChanged = true;
    m_rectCount = std::min(count, kMaxRects);
    for (uint64_t i = 0; i < m_rectCount; ++i) {
        m_sourceRects[i] = sourceRects[i];
        m_destRects[i] = destRects[i];
    }
}

void OpenGLOverlayBitmap::FreeBits() {
    TMutexLocker hold(&m_lock);
    for (PixelBuffer& buffer : m_buffers) {
        zvm::systemFreeIfNotNull(buffer.pixels);
        buffer.pixels = nullptr;
        buffer.sizeChanged = true;
        buffer.contentChanged = true;
        buffer.width = 0;
        buffer.height = 0;
        buffer.rowBytes = 0;
    }
    m_frontIndex = 0;
    m_rectCount = 0;
}

int32_t OpenGLOverlayBitmap::SpareQueryPair(uint64_t* first, uint64_t* second) {
    *first = 0;
    *second = 0;
    return 0;
}
