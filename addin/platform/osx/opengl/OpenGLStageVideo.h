#pragma once

#include <cstdint>

#include "core/GPUResource.h"
#include "core/SRECT.h"
#include "core/TMutex.h"
#include "platform/osx/opengl/DecodedFrameBuffer.h"
#include "platform/osx/opengl/OpenGLFlipChain.h"

// The StageVideo surface the GL compositor makes for a plane: its flip chain of three-plane GL
// frames, which software-decoded pictures fill, and the decoded-frame buffer a hardware decoder
// would fill instead (registered in the compositor's resource list, so a lost context drops its
// textures). The compositor draws the chain's current frame as the plane; the picture drawn, the
// buffer goes over it at the destination's origin.
class OpenGLStageVideo final : public OpenGLFlipChain {
public:
    // The pictures' range value (every picture of these frames is limited to 240 levels).
    static constexpr int32_t kRangeValue = 240;

    OpenGLStageVideo(StageVideoView* owner, OpenGLContext* context, GPUResourceList* resources);
    ~OpenGLStageVideo() override;

    // The conversion program's format code of the current frame: {3, 3, 9, 8} for the frame
    // formats 1 to 4, 3 without a current frame.
    int32_t PictureFormatIndex() const;
    static int32_t FormatIndexOf(int32_t frameFormat);
    DecodedFrameBuffer* DecodedBuffer() { return &m_decoded.buffer; }
    // The decoded-frame buffer's rectangles at the destination origin (current context).
    void DrawDecodedBuffer(SPOINT origin) { m_decoded.buffer.Draw(origin); }
    void PictureDrawn(OpenGLVideoFrame* picture, const SRECT& destination) override;
    // The buffer reset, every frame's GL objects and the conversion's dropped.
    void ReleaseGL() override;
    TMutex* Mutex() { return &m_mutex; }

private:
    // The buffer as a resource of the compositor's list.
    struct Decoded final : GPUResource {
        explicit Decoded(GPUResourceList* list) : GPUResource(list) {}
        void ReleaseGL() override { buffer.ReleaseGL(); }
        bool RestoreGL() override { return true; }
        DecodedFrameBuffer buffer;
    };

    Decoded m_decoded;
    TMutex m_mutex;
};
