#include "platform/osx/opengl/OpenGLStageVideo.h"

#include "platform/osx/opengl/OpenGLVideoFrame.h"

OpenGLStageVideo::OpenGLStageVideo(StageVideoView* owner, OpenGLContext* context, GPUResourceList* resources)
    : OpenGLFlipChain(owner, context, OpenGLVideoFrame::kFormatThreePlanes), m_decoded(resources) {}

OpenGLStageVideo::~OpenGLStageVideo() {
    m_decoded.buffer.ReleaseGL();
    m_decoded.buffer.Reset();
}

int32_t OpenGLStageVideo::FormatIndexOf(int32_t frameFormat) {
    constexpr int32_t kFormatIndex[4] = {3, 3, 9, 8};
    return frameFormat >= 1 && frameFormat <= 4 ? kFormatIndex[frameFormat - 1] : kFormatIndex[0];
}

int32_t OpenGLStageVideo::PictureFormatIndex() const {
    const OpenGLVideoFrame* frame = CurrentFrame();
    return frame != nullptr ? FormatIndexOf(frame->Format()) : FormatIndexOf(0);
}

void OpenGLStageVideo::PictureDrawn(OpenGLVideoFrame*, const SRECT& destination) {
    if (m_decoded.buffer.RectCount() > 0) DrawDecodedBuffer(SPOINT{destination.xmin, destination.ymin});
}

void OpenGLStageVideo::ReleaseGL() {
    m_decoded.buffer.ReleaseGL();
    m_decoded.buffer.Reset();
    OpenGLFlipChain::ReleaseGL();
}
