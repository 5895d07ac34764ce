#define GL_GLEXT_PROTOTYPES 1
#include "platform/osx/opengl/OpenGLTextureBitBuffer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GPULock.h"
#include "core/PlayerHost/View.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/opengl/OpenGLBitBuffer.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int32_t kErrorBeforeCreate = 1980;
constexpr int32_t kNoTextureName = 1987;
constexpr int32_t kErrorOnDefine = 2066;

void Assert(int32_t line) { ReportAssertFailure("openglbitmap", line); }

uint32_t PowerOfTwoAtLeast(int32_t size) {
    uint32_t p = 1;
    while (p < static_cast<uint32_t>(size)) p <<= 1;
    return p;
}

// The full-screen stage is scaled: smooth it; 1:1 it is copied texel for pixel.
bool ScaledFullScreen(View* view) {
    CorePlayer* player = view != nullptr ? view->GetPlayer() : nullptr;
    return view != nullptr && view->IsFullScreen() && player != nullptr && !SRECT::IsEmpty(player->fullScreenRect);
}

}  // namespace

OpenGLTextureBitBuffer::OpenGLTextureBitBuffer(OpenGLBitBufferBase* compositor, View* view, int32_t width,
                                               int32_t height)
    : MacBitBufferBase(view, width, height, kFormatPremultipliedAlpha, kStageFlags), GPUResource(compositor),
      m_compositor(compositor) {}

OpenGLTextureBitBuffer::~OpenGLTextureBitBuffer() { ReleaseTexture(); }

void OpenGLTextureBitBuffer::ReleaseBits() {
    ReleaseTexture();
    MacBitBufferBase::ReleaseBits();
}

bool OpenGLTextureBitBuffer::AllocateBits() { return MacBitBufferBase::AllocateBits() && CreateTexture(); }

bool OpenGLTextureBitBuffer::CreateTexture() {
    if (m_texture != 0) return true;
    // Without storage yet there is nothing to put up: the texture comes with AllocateBits.
    if (StoredBits() == nullptr) return true;
    if (!m_compositor->LockContext()) return false;
    if (!m_compositor->BeginCurrent(true)) {
        m_compositor->UnlockContext();
        return false;
    }
    const uint32_t target = m_compositor->TextureTarget();
    const int32_t width = CanvasWidth();
    const int32_t height = CanvasHeight();
    bool created = false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (target == OpenGLBitBufferBase::kTextureRectangle) {
        glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, &maxSize);
        m_textureWidth = static_cast<uint32_t>(width);
        m_textureHeight = static_cast<uint32_t>(height);
        m_texScaleX = m_texScaleY = 1.0f;
    } else if (m_compositor->NpotSupported()) {
        m_textureWidth = static_cast<uint32_t>(width);
        m_textureHeight = static_cast<uint32_t>(height);
        m_texScaleX = 1.0f / static_cast<float>(width);
        m_texScaleY = 1.0f / static_cast<float>(height);
    } else {
        m_textureWidth = PowerOfTwoAtLeast(width);
        m_textureHeight = PowerOfTwoAtLeast(height);
        m_texScaleX = 1.0f / static_cast<float>(m_textureWidth);
        m_texScaleY = 1.0f / static_cast<float>(m_textureHeight);
    }
    if (glGetError() != GL_NO_ERROR) {
        Assert(kErrorBeforeCreate);
    } else if (width <= 0 || height <= 0 || m_textureWidth > static_cast<uint32_t>(maxSize) ||
               m_textureHeight > static_cast<uint32_t>(maxSize)) {
        // Larger than the driver takes: no texture, and the back-end fails instead of showing
        // nothing (the view client then makes the bit-buffer back-end).
    } else {
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0) {
            Assert(kNoTextureName);
        } else {
            glBindTexture(target, name);
            glEnable(target);
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            if (m_rgbaUpload && !m_compositor->BuildSwizzleProgram()) m_rgbaUpload = false;
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, ScaledFullScreen(GetView()) ? GL_LINEAR : GL_NEAREST);
            glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, GetRowBytes() / 4);
            const GLenum order = m_rgbaUpload ? GL_RGBA : GL_BGRA;
            glTexImage2D(target, 0, GL_RGBA, static_cast<GLsizei>(m_textureWidth),
                         static_cast<GLsizei>(m_textureHeight), 0, order, GL_UNSIGNED_BYTE, nullptr);
            glTexSubImage2D(target, 0, 0, 0, width, height, order, GL_UNSIGNED_BYTE, StoredBits());
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glBindTexture(target, 0);
            glDisable(target);
            const GLenum error = glGetError();
            if (error == GL_NO_ERROR) {
                m_texture = name;
                created = true;
            } else {
                if (error != GL_INVALID_VALUE) Assert(kErrorOnDefine);
                glDeleteTextures(1, &name);
            }
        }
    }
    m_bound = false;
    m_compositor->EndCurrent();
    m_compositor->UnlockContext();
    return created;
}

void OpenGLTextureBitBuffer::ReleaseTexture() {
    if (m_texture != 0 && m_compositor->LockContext()) {
        if (m_compositor->BeginCurrent(true)) {
            const GLuint name = m_texture;
            glDeleteTextures(1, &name);
            m_compositor->EndCurrent();
        }
        m_compositor->UnlockContext();
    }
    m_texture = 0;
    m_bound = false;
}

bool OpenGLTextureBitBuffer::LockBitsImpl() {
    // The pixels stay in memory: the lock only times itself.
    const zvm::TelemetrySpan span(m_compositor->Telemetry(), ".rend.gl.lock");
    return MacBitBufferBase::LockBitsImpl();
}

void OpenGLTextureBitBuffer::UnlockBitsImpl(bool unchanged) {
    const zvm::TelemetrySpan span(m_compositor->Telemetry(), ".rend.gl.unlock");
    if (!unchanged && m_texture != 0 && m_compositor->LockContext()) {
        {
            GPULockHolder lock(m_compositor->GetGPULock(), GPULock::kStageBuffer);
            if (m_compositor->BeginCurrent(true)) {
                const uint32_t target = m_compositor->TextureTarget();
                // Every area written under this lock and the locks nested in it.
                const SRECT r = LockedUnionInImpl();
                glBindTexture(target, m_texture);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, GetRowBytes() / 4);
                const uint8_t* first = StoredBits() + int64_t{GetRowBytes()} * r.ymin + int64_t{r.xmin} * 4;
                glTexSubImage2D(target, 0, r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin,
                                m_rgbaUpload ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, first);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                glBindTexture(target, 0);
                ++m_uploads;
                m_compositor->EndCurrent();
            }
        }
        m_compositor->UnlockContext();
    }
    MacBitBufferBase::UnlockBitsImpl(unchanged);
}

void OpenGLTextureBitBuffer::Bind(bool program) {
    const uint32_t target = m_compositor->TextureTarget();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, m_texture);
    glEnable(target);
    if (program) glUniform1iARB(m_compositor->SwizzleSamplerLocation(), 0);
    m_bound = true;
}

void OpenGLTextureBitBuffer::Unbind() {
    const uint32_t target = m_compositor->TextureTarget();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, 0);
    glDisable(target);
    m_bound = false;
}

// --- ReadbackCanvas ------------------------------------------------------------------------------

ReadbackCanvas::ReadbackCanvas(View* view, int32_t width, int32_t height)
    : Canvas(view, width, height, kFormatPremultipliedAlpha, kFlagCpuPixels) {
    const int64_t pixels = int64_t{width} * height;
    if (width < 0 || height < 0 || pixels * 4 > INT32_MAX) zvm::GCHeap::signalObjectTooLarge();
    const int32_t rowBytes = width * 4;
    m_storage = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(pixels > 0 ? pixels * 4 : 4), 1));
    if (m_storage == nullptr) return;
    SetBits(m_storage + int64_t{height > 0 ? height - 1 : 0} * rowBytes);
    SetRowBytes(-rowBytes);
}

ReadbackCanvas::~ReadbackCanvas() { std::free(m_storage); }
