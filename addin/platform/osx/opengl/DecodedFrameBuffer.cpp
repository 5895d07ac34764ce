#define GL_GLEXT_PROTOTYPES 1
#include "platform/osx/opengl/DecodedFrameBuffer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>

#include "platform/PlayerTrace.h"
#include "platform/osx/opengl/GLShaderProgram.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kWidthAbove = 213;
constexpr int32_t kHeightAbove = 214;
constexpr int32_t kTooManyRects = 262;
constexpr int64_t kMaxBytes = 4294967294ll;

void Assert(int32_t line) { ReportAssertFailure("openglbitmap", line); }

}  // namespace

DecodedFrameBuffer::~DecodedFrameBuffer() {
    for (Buffer& b : m_buffers) std::free(b.memory);
}

void DecodedFrameBuffer::SetSize(int32_t width, int32_t height) {
    if (width > kMaxSide) Assert(kWidthAbove);
    if (height > kMaxSide) Assert(kHeightAbove);
    TMutexLocker lock(&m_mutex);
    m_width = width;
    m_height = height;
}

bool DecodedFrameBuffer::LockBack(uint8_t** bits, int64_t* rowBytes, SPOINT origin) {
    *bits = nullptr;
    *rowBytes = 0;
    int32_t width = 0, height = 0, back = 0;
    {
        TMutexLocker lock(&m_mutex);
        width = m_width;
        height = m_height;
        back = 1 - m_front;
    }
    if (width <= 0 || height <= 0) return false;
    Buffer& b = m_buffers[back];
    if (b.memory == nullptr || b.width < width || b.height < height) {
        const int64_t stride = int64_t{width} * 4;
        const int64_t bytes = stride * height;
        if (bytes > kMaxBytes) zvm::GCHeap::signalObjectTooLarge();
        std::free(b.memory);
        b.memory = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
        if (b.memory == nullptr) {
            b.width = b.height = 0;
            return false;
        }
        b.rowBytes = stride;
    }
    if (b.width != width || b.height != height) b.recreate = true;
    b.width = width;
    b.height = height;
    if (origin.x < 0 || origin.y < 0 || origin.x >= width || origin.y >= height) return false;
    *bits = b.memory + int64_t{origin.y} * b.rowBytes + int64_t{origin.x} * 4;
    *rowBytes = b.rowBytes;
    return true;
}

void DecodedFrameBuffer::Present(const SRECT* sourceRects, const SRECT* destinationRects, int32_t count) {
    if (count > kMaxRects) Assert(kTooManyRects);
    count = std::clamp(count, 0, int32_t{kMaxRects});
    TMutexLocker lock(&m_mutex);
    m_front = 1 - m_front;
    m_buffers[m_front].dirty = true;
    m_count = count;
    for (int32_t i = 0; i < count; ++i) {
        m_source[i] = sourceRects[i];
        m_destination[i] = destinationRects[i];
    }
}

void DecodedFrameBuffer::Reset() {
    TMutexLocker lock(&m_mutex);
    for (Buffer& b : m_buffers) {
        std::free(b.memory);
        b.memory = nullptr;
        b.width = b.height = 0;
        b.rowBytes = 0;
        b.recreate = true;
    }
    m_count = 0;
}

void DecodedFrameBuffer::ReleaseGL() {
    TMutexLocker lock(&m_mutex);
    for (Buffer& b : m_buffers) {
        if (b.texture != 0) glDeleteTextures(1, &b.texture);
        b.texture = 0;
        b.recreate = true;
    }
}

void DecodedFrameBuffer::Draw(SPOINT origin) {
    TMutexLocker lock(&m_mutex);
    Buffer& front = m_buffers[m_front];
    if (front.memory == nullptr || front.width <= 0 || front.height <= 0) return;
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    if (front.recreate) {
        if (front.texture != 0) glDeleteTextures(1, &front.texture);
        glGenTextures(1, &front.texture);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, front.texture);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(front.rowBytes / 4));
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, front.width, front.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     front.memory);
        front.recreate = false;
        front.dirty = false;
    } else {
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, front.texture);
        if (front.dirty) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(front.rowBytes / 4));
            for (int32_t i = 0; i < m_count; ++i) {
                const SRECT& s = m_source[i];
                const SRECT r{std::max(s.xmin, 0), std::min(s.xmax, front.width), std::max(s.ymin, 0),
                              std::min(s.ymax, front.height)};
                if (r.xmin >= r.xmax || r.ymin >= r.ymax) continue;
                glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin, GL_BGRA,
                                GL_UNSIGNED_BYTE,
                                front.memory + int64_t{r.xmin} * 4 + int64_t{r.ymin} * front.rowBytes);
            }
            front.dirty = false;
        }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glUseProgramObjectARB(0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    for (int32_t i = 0; i < m_count; ++i) {
        const SRECT& d = m_destination[i];
        DrawTexturedQuad(m_source[i], SRECT{origin.x + d.xmin, origin.x + d.xmax, origin.y + d.ymin, origin.y + d.ymax},
                         1.0f, 1.0f);
    }
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
}
