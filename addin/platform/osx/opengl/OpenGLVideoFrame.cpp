#define GL_GLEXT_PROTOTYPES 1
#include "platform/osx/opengl/OpenGLVideoFrame.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

#include "core/GPULock.h"
#include "core/OpenGLContext.h"
#include "core/videocodec/YuvToBgra.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kNoPackedLayout = 2716;
constexpr uint32_t kRowAlignment = 32;
constexpr int64_t kMaxAllocation = 0xFFFFFFFFll;

uint32_t PowerOfTwoAtLeast(uint32_t size) {
    uint32_t p = 1;
    while (p < size) p <<= 1;
    return p;
}

}  // namespace

OpenGLVideoFrame::OpenGLVideoFrame(OpenGLContext* context, int32_t width, int32_t height, int32_t format)
    : m_context(context), m_width(width), m_height(height), m_format(format == 0 ? kFormatLumaChroma : format),
      m_target(GL_TEXTURE_RECTANGLE_ARB) {}

OpenGLVideoFrame::~OpenGLVideoFrame() { Destroy(); }

uint32_t OpenGLVideoFrame::GetTextureTarget() { return m_context->GetTextureTarget(); }

uint32_t OpenGLVideoFrame2D::GetTextureTarget() {
    return Format() == kFormatBGRA ? GL_TEXTURE_2D : OpenGLVideoFrame::GetTextureTarget();
}

void OpenGLVideoFrame::PlaneZeroSize(int32_t width, int32_t height, bool rgb, bool rectangle, bool npot,
                                     uint32_t* outWidth, uint32_t* outHeight) {
    auto w = static_cast<uint32_t>(width > 0 ? width : 1);
    auto h = static_cast<uint32_t>(height > 0 ? height : 1);
    if (!rgb) {
        w = (w + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
        h += 1;
    }
    if (!rectangle && !npot) {
        w = PowerOfTwoAtLeast(w);
        h = PowerOfTwoAtLeast(h);
    }
    *outWidth = w;
    *outHeight = h;
}

bool OpenGLVideoFrame::Create() {
    GPULockScope scope;
    LockGPUWithFriend(&scope, m_context, GPULock::kVideoFrames, nullptr, GPULock::kNoExpectation, nullptr, true);
    if (!scope.Usable()) return false;
    m_pboSupported = m_context->HasExtension("GL_ARB_pixel_buffer_object");
    const bool npot = m_context->HasExtension("GL_ARB_texture_non_power_of_two");
    m_target = GetTextureTarget();
    const bool rectangle = m_target == GL_TEXTURE_RECTANGLE_ARB;
    if (m_rgbFrame) m_format = kFormatBGRA;
    uint32_t w = 0, h = 0;
    PlaneZeroSize(m_width, m_height, m_rgbFrame, rectangle, npot, &w, &h);
    GLint maxSize = 0;
    glGetIntegerv(rectangle ? GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB : GL_MAX_TEXTURE_SIZE, &maxSize);
    if (w > static_cast<uint32_t>(maxSize) || h > static_cast<uint32_t>(maxSize)) return false;
    m_texScaleX = rectangle ? 1.0f : 1.0f / static_cast<float>(w);
    m_texScaleY = rectangle ? 1.0f : 1.0f / static_cast<float>(h);
    const auto plane = [](uint32_t pw, uint32_t ph, uint32_t bytes, uint32_t internal, uint32_t pixel) {
        FramePlane p;
        p.width = pw;
        p.height = ph;
        p.bytesPerPixel = bytes;
        p.internalFormat = internal;
        p.pixelFormat = pixel;
        return p;
    };
    switch (m_format) {
    case kFormatBGRA:
        m_planes[0] = plane(w, h, 4, GL_RGBA, GL_BGRA);
        m_planeCount = 1;
        break;
    case kFormatLumaChroma:
        m_planes[0] = plane(w, h, 1, GL_LUMINANCE8, GL_LUMINANCE);
        m_planes[1] = plane(w / 2, h / 2, 2, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA);
        m_planeCount = 2;
        break;
    case kFormatThreePlanes:
        m_planes[0] = plane(w, h, 1, GL_LUMINANCE8, GL_LUMINANCE);
        m_planes[1] = m_planes[2] = plane(w / 2, h / 2, 1, GL_LUMINANCE8, GL_LUMINANCE);
        m_planeCount = 3;
        break;
    default: ReportAssertFailure("openglbitmap", kNoPackedLayout); break;
    }
    return CreatePlanes();
}

bool OpenGLVideoFrame::CreatePlanes() {
    for (int32_t i = 0; i < m_planeCount; ++i) {
        FramePlane& p = m_planes[i];
        p.rowBytes = p.bytesPerPixel * p.width;
        // Row bytes times rows in 64 bits: a wide frame cannot wrap the product.
        const int64_t bytes = int64_t{p.rowBytes} * p.height + kRowAlignment;
        if (bytes > kMaxAllocation) zvm::GCHeap::signalObjectTooLarge();
        if (m_pboSupported) {
            glGenBuffersARB(1, &p.pixelBuffer);
            glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, p.pixelBuffer);
            glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, static_cast<GLsizeiptrARB>(bytes), nullptr, GL_STREAM_DRAW_ARB);
        } else {
            p.memory = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
            if (p.memory == nullptr) return false;
            const auto address = reinterpret_cast<uintptr_t>(p.memory);
            p.data = reinterpret_cast<uint8_t*>((address + kRowAlignment - 1) & ~uintptr_t{kRowAlignment - 1});
        }
        glGenTextures(1, &p.texture);
        if (p.texture == 0) return false;
        glBindTexture(m_target, p.texture);
        glEnable(m_target);
        glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(p.rowBytes / p.bytesPerPixel));
        glTexImage2D(m_target, 0, static_cast<GLint>(p.internalFormat), static_cast<GLsizei>(p.width),
                     static_cast<GLsizei>(p.height), 0, p.pixelFormat, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(m_target, 0);
        if (glGetError() != GL_NO_ERROR) return false;
    }
    if (m_pboSupported) glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(m_target, 0);
    glDisable(m_target);
    return true;
}

void OpenGLVideoFrame::Destroy() {
    GPULockScope scope;
    LockGPUWithFriend(&scope, m_context, GPULock::kVideoFrames, nullptr, GPULock::kNoExpectation, nullptr, true);
    for (FramePlane& p : m_planes) {
        if (scope.Usable()) {
            if (p.texture != 0) glDeleteTextures(1, &p.texture);
            if (p.pixelBuffer != 0) glDeleteBuffersARB(1, &p.pixelBuffer);
        }
        std::free(p.memory);
        p = FramePlane{};
    }
    m_planeCount = 0;
    m_empty = true;
}

bool OpenGLVideoFrame::MapPlanes(bool allPlanes) {
    if (!m_context->Lock()) return false;
    GPULock* lock = m_context->GetGPULock();
    if (lock != nullptr) lock->Lock(GPULock::kVideoFrames);
    if (!m_context->BeginCurrent(true)) {
        if (lock != nullptr) lock->Unlock();
        m_context->Unlock();
        return false;
    }
    m_locked = true;
    const int32_t count = allPlanes ? m_planeCount : (m_planeCount > 0 ? 1 : 0);
    for (int32_t i = 0; i < count; ++i) {
        FramePlane& p = m_planes[i];
        if (p.pixelBuffer == 0) continue;
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, p.pixelBuffer);
        p.data = static_cast<uint8_t*>(glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB));
        if (p.data == nullptr) {
            UnlockPlanes();
            return false;
        }
    }
    return true;
}

bool OpenGLVideoFrame::LockFrame() {
    if (!m_rgbFrame) {
        Destroy();
        m_rgbFrame = true;
        if (!Create()) return false;
    }
    return !m_pboSupported || MapPlanes(false);
}

bool OpenGLVideoFrame::LockPlanes(void* source) {
    m_source = source;
    return !m_pboSupported || MapPlanes(true);
}

void OpenGLVideoFrame::UnlockPlanes() {
    if (m_pboSupported && m_locked) {
        for (int32_t i = 0; i < m_planeCount; ++i) {
            FramePlane& p = m_planes[i];
            if (p.pixelBuffer == 0 || p.data == nullptr) continue;
            glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, p.pixelBuffer);
            glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB);
            p.data = nullptr;
        }
        glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        m_context->EndCurrent();
        if (GPULock* lock = m_context->GetGPULock()) lock->Unlock();
        m_context->Unlock();
        m_locked = false;
    }
    for (int32_t i = 0; i < m_planeCount; ++i) m_planes[i].dirty = true;
    m_source = nullptr;
    m_empty = false;
}

void OpenGLVideoFrame::ConvertRows(const uint8_t* const planes[4], int32_t firstRow, int32_t rowCount, int32_t strideY,
                                   int32_t strideUV, int32_t strideA) {
    KitPlanes picture;
    picture.y = planes[0];
    picture.u = planes[1];
    picture.v = planes[2];
    picture.a = strideA > 0 ? planes[3] : nullptr;
    picture.strideY = strideY;
    picture.strideU = picture.strideV = strideUV;
    picture.strideA = strideA;
    picture.width = m_width;
    picture.height = m_height;
    const FramePlane& out = m_planes[0];
    YuvToBgraRows(picture, firstRow, rowCount, m_width, out.data + int64_t{firstRow} * out.rowBytes,
                  static_cast<int32_t>(out.rowBytes));
}

bool OpenGLVideoFrame::WriteFrame(const uint8_t* const planes[4], int32_t firstRow, int32_t rowCount, int32_t strideY,
                                  int32_t strideUV, int32_t strideA) {
    if (int64_t{firstRow} + rowCount > m_height) rowCount = m_height - firstRow;
    if (rowCount < 1 || firstRow < 0) return true;
    if (m_planes[0].texture == 0 || m_planes[0].data == nullptr) return false;
    if (m_format == kFormatBGRA) {
        // Planar rows of a BGRA frame go through the decoder kit's colour converter.
        if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr) return false;
        ConvertRows(planes, firstRow, rowCount, strideY, strideUV, strideA);
        m_empty = false;
        return true;
    }
    const int32_t w = m_width;
    const int32_t chromaWidth = (w + 1) / 2;
    for (int32_t row = firstRow; row < firstRow + rowCount; ++row) {
        const uint8_t* y = planes[0] + int64_t{row} * strideY;
        const uint8_t* u = planes[1] + int64_t{row / 2} * strideUV;
        const uint8_t* v = planes[2] + int64_t{row / 2} * strideUV;
        const FramePlane& luma = m_planes[0];
        uint8_t* out = luma.data + int64_t{row} * luma.rowBytes;
        switch (m_format) {
        case kFormatLumaChroma:
        case kFormatThreePlanes: {
            std::memcpy(out, y, static_cast<size_t>(w));
            // The column the rounded-up width leaves free repeats the edge for linear filtering.
            if (static_cast<uint32_t>(w) < luma.width) out[w] = y[w - 1];
            // One chroma row serves two luma rows: written with the first of them.
            if (row % 2 != 0 && row != firstRow) break;
            const int32_t chromaRow = row / 2;
            if (m_format == kFormatLumaChroma) {
                const FramePlane& chroma = m_planes[1];
                uint8_t* pair = chroma.data + int64_t{chromaRow} * chroma.rowBytes;
                for (int32_t x = 0; x < chromaWidth; ++x) {
                    pair[2 * x] = u[x];
                    pair[2 * x + 1] = v[x];
                }
                if (static_cast<uint32_t>(chromaWidth) < chroma.width) {
                    pair[2 * chromaWidth] = u[chromaWidth - 1];
                    pair[2 * chromaWidth + 1] = v[chromaWidth - 1];
                }
            } else {
                for (int32_t k = 1; k <= 2; ++k) {
                    const FramePlane& chroma = m_planes[k];
                    const uint8_t* from = k == 1 ? u : v;
                    uint8_t* to = chroma.data + int64_t{chromaRow} * chroma.rowBytes;
                    std::memcpy(to, from, static_cast<size_t>(chromaWidth));
                    if (static_cast<uint32_t>(chromaWidth) < chroma.width) to[chromaWidth] = from[chromaWidth - 1];
                }
            }
            break;
        }
        default:
            // Packed 4:2:2 has no plane layout, so no writer.
            break;
        }
    }
    m_empty = false;
    return true;
}

bool OpenGLVideoFrame::CopyRows(const uint8_t* source, int32_t sourceStride, bool threeBytesPerPixel) {
    const FramePlane& p = m_planes[0];
    if (p.data == nullptr || m_width <= 0) return false;
    for (int32_t row = 0; row < m_height; ++row) {
        const uint8_t* from = source + int64_t{row} * sourceStride;
        uint8_t* to = p.data + int64_t{row} * p.rowBytes;
        if (!threeBytesPerPixel) {
            std::memcpy(to, from, static_cast<size_t>(m_width) * 4);
            continue;
        }
        // Four bytes at a time, but never past the row's last byte: the last pixel goes byte by byte.
        for (int32_t x = 0; x + 1 < m_width; ++x) {
            std::memcpy(to + 4 * x, from + 3 * x, 4);
            to[4 * x + 3] = 0xFF;
        }
        const int32_t last = m_width - 1;
        to[4 * last] = from[3 * last];
        to[4 * last + 1] = from[3 * last + 1];
        to[4 * last + 2] = from[3 * last + 2];
        to[4 * last + 3] = 0xFF;
    }
    m_empty = false;
    return true;
}

uint32_t OpenGLVideoFrame::BindPlane(int32_t unit, int32_t planeIndex) {
    if (planeIndex < 0 || planeIndex >= m_planeCount) return 0;
    FramePlane& p = m_planes[planeIndex];
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(m_target, p.texture);
    glEnable(m_target);
    if (p.dirty) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(p.rowBytes / p.bytesPerPixel));
        if (p.pixelBuffer != 0) glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, p.pixelBuffer);
        glTexSubImage2D(m_target, 0, 0, 0, static_cast<GLsizei>(p.width), static_cast<GLsizei>(p.height), p.pixelFormat,
                        GL_UNSIGNED_BYTE, p.pixelBuffer != 0 ? nullptr : p.data);
        if (p.pixelBuffer != 0) glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (glGetError() != GL_NO_ERROR) return 0;
        p.dirty = false;
    }
    return m_planes[0].texture;
}
