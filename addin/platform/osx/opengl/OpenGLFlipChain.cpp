#define GL_GLEXT_PROTOTYPES 1
#include "platform/osx/opengl/OpenGLFlipChain.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "core/OpenGLContext.h"
#include "core/videocodec/VideoCodec.h"
#include "platform/osx/opengl/GLShaderProgram.h"
#include "platform/osx/opengl/OpenGLVideoFrame.h"

OpenGLFlipChain::OpenGLFlipChain(StageVideoView* owner, OpenGLContext* context, int32_t frameFormat, bool use2D)
    : BaseFlipChain(owner), m_context(context), m_frameFormat(frameFormat), m_use2D(use2D) {
    if (m_frameFormat == OpenGLVideoFrame::kFormatThreePlanes) CountPlanarChain(true);
}

OpenGLFlipChain::~OpenGLFlipChain() {
    if (m_frameFormat == OpenGLVideoFrame::kFormatThreePlanes) CountPlanarChain(false);
    // The converted picture's texture and framebuffer go with the chain, as the frames' do.
    m_conversion.ReleaseGL();
    for (void*& slot : slots) {
        delete static_cast<OpenGLVideoFrame*>(slot);
        slot = nullptr;
    }
}

void* OpenGLFlipChain::CreateSlotSurface(int32_t width, int32_t height) {
    OpenGLVideoFrame* frame = m_use2D ? new OpenGLVideoFrame2D(m_context, width, height, m_frameFormat)
                                      : new OpenGLVideoFrame(m_context, width, height, m_frameFormat);
    if (frame->Create()) return frame;
    delete frame;
    return nullptr;
}

void OpenGLFlipChain::DestroySlotSurface(void* surface) { delete static_cast<OpenGLVideoFrame*>(surface); }

void* OpenGLFlipChain::ResizeSlotSurface(void* surface, int32_t width, int32_t height) {
    auto* frame = static_cast<OpenGLVideoFrame*>(surface);
    if (frame != nullptr && frame->Width() == width && frame->Height() == height) return frame;
    delete frame;
    return CreateSlotSurface(width, height);
}

int32_t OpenGLFlipChain::SlotOf(const OpenGLVideoFrame* frame) const {
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i] == frame && frame != nullptr) return i;
    return -1;
}

bool OpenGLFlipChain::PresentFrame(OpenGLVideoFrame* frame) {
    const int32_t slot = SlotOf(frame);
    if (slot < 0) return false;
    current = slot;
    frameReady = true;
    m_conversion.MarkDirty();
    if (frame->Width() != width || frame->Height() != height) {
        width = frame->Width();
        height = frame->Height();
    }
    return true;
}

void OpenGLFlipChain::ReleaseFrame(OpenGLVideoFrame* frame) {
    const int32_t slot = SlotOf(frame);
    if (slot >= 0) slotBusy[slot] = 0;
}

OpenGLVideoFrame* OpenGLFlipChain::CurrentFrame() const {
    if (current < 0 || current >= slotCount) return nullptr;
    return static_cast<OpenGLVideoFrame*>(slots[current]);
}

uint32_t OpenGLFlipChain::GetTexture(int32_t unit) {
    OpenGLVideoFrame* frame = CurrentFrame();
    if (frame == nullptr) return 0;
    if (m_textureOverride != 0) return m_textureOverride;
    return frame->BindPlane(unit, 0);
}

uint32_t OpenGLFlipChain::GetTarget() const {
    if (m_textureOverride != 0) return m_targetOverride;
    OpenGLVideoFrame* frame = CurrentFrame();
    return frame != nullptr ? frame->GetTextureTarget() : 0;
}

int32_t OpenGLFlipChain::FrameFormat() const {
    OpenGLVideoFrame* frame = CurrentFrame();
    return frame != nullptr ? frame->Format() : OpenGLVideoFrame::kFormatBGRA;
}

bool OpenGLFlipChain::CreateAllFrames() {
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i] != nullptr && !static_cast<OpenGLVideoFrame*>(slots[i])->Create()) return false;
    return true;
}

void OpenGLFlipChain::ReleaseGL() {
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots[i] != nullptr) static_cast<OpenGLVideoFrame*>(slots[i])->Destroy();
    m_conversion.ReleaseGL();
}

void OpenGLFlipChain::BindCurrent(GLShaderProgram* program) {
    OpenGLVideoFrame* frame = CurrentFrame();
    if (frame == nullptr) return;
    for (int32_t i = 0; i < frame->PlaneCount(); ++i) {
        frame->BindPlane(i, i);
        if (program != nullptr && program->SamplerLocation(i) >= 0) glUniform1iARB(program->SamplerLocation(i), i);
    }
}

void OpenGLFlipChain::UnbindCurrent() {
    OpenGLVideoFrame* frame = CurrentFrame();
    if (frame == nullptr) return;
    for (int32_t i = frame->PlaneCount() - 1; i >= 0; --i) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        glBindTexture(frame->GetTextureTarget(), 0);
        glDisable(frame->GetTextureTarget());
    }
}

bool OpenGLFlipChain::ConvertCurrent(const float matrix[9], bool* converted, float offset) {
    OpenGLVideoFrame* frame = CurrentFrame();
    if (converted != nullptr) *converted = false;
    if (frame == nullptr || (frame->Format() != OpenGLVideoFrame::kFormatLumaChroma &&
                             frame->Format() != OpenGLVideoFrame::kFormatThreePlanes))
        return true;
    if (converted != nullptr) *converted = true;
    float sx = 1.0f, sy = 1.0f;
    frame->GetTexScale(&sx, &sy);
    return m_conversion.ConvertToTexture(matrix, frame->Width(), frame->Height(), frame->Format(), offset, sx, sy,
                                         frame->GetTextureTarget());
}

bool OpenGLFlipChain::ShowPlanarPicture(const uint8_t* const planes[3], const int32_t strides[3], int32_t width,
                                        int32_t height, int32_t colorSpace, bool fullRange) {
    if (m_frameFormat != OpenGLVideoFrame::kFormatThreePlanes || planes[0] == nullptr || planes[1] == nullptr ||
        planes[2] == nullptr || strides[1] != strides[2])
        return false;
    OpenGLVideoFrame* shown = CurrentFrame();
    auto* frame = static_cast<OpenGLVideoFrame*>(AcquireSlot(width, height));
    if (frame == nullptr) return false;
    const uint8_t* rows[4] = {planes[0], planes[1], planes[2], nullptr};
    bool written = frame->LockPlanes(nullptr);
    if (written) {
        written = frame->WriteFrame(rows, 0, height, strides[0], strides[1], 0);
        frame->UnlockPlanes();
    }
    if (!written || !PresentFrame(frame)) {
        ReleaseFrame(frame);
        return false;
    }
    // The shown frame stays taken until the next one replaces it.
    if (shown != nullptr && shown != frame) ReleaseFrame(shown);
    float matrix[9];
    VideoCodec::ComputeColorMatrix(colorSpace, fullRange, matrix);
    constexpr int32_t kFullRangeType = 16;
    constexpr float kLimitedLumaOffset = 16.0f;
    SetColorMatrix(matrix, colorSpace + (fullRange ? kFullRangeType : 0), fullRange ? 0.0f : kLimitedLumaOffset);
    return true;
}
