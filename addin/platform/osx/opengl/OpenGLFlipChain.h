#pragma once

#include <cstdint>

#include "platform/osx/opengl/ConversionTarget.h"
#include "platform/osx/opengl/VideoPictureSource.h"

#include "core/videocodec/StageVideoSurface.h"

class GLShaderProgram;
class OpenGLContext;
class OpenGLVideoFrame;

// The flip chain of a StageVideo plane on the GL compositor: its slots are GL video frames made
// on the compositor's context; decoders take a free frame, write it and present it, and the
// compositor draws the current one as a video plane.
class OpenGLFlipChain : public BaseFlipChain, public VideoPictureSource {
public:
    // use2D: the frames are OpenGLVideoFrame2D.
    OpenGLFlipChain(StageVideoView* owner, OpenGLContext* context, int32_t frameFormat, bool use2D = false);
    ~OpenGLFlipChain() override;

    void* CreateSlotSurface(int32_t width, int32_t height) override;
    void DestroySlotSurface(void* surface) override;
    void* ResizeSlotSurface(void* surface, int32_t width, int32_t height) override;
    // The picture's planes into a free three-plane frame, which becomes the current one (the one
    // shown before is given back), with the conversion of the colour space.
    bool ShowPlanarPicture(const uint8_t* const planes[3], const int32_t strides[3], int32_t width, int32_t height,
                           int32_t colorSpace, bool fullRange) override;
    uint8_t PrepareGeometry() override { return 0; }
    void ApplyGeometry() override {}

    // A written frame becomes the current one (the plane is redrawn); false for a frame of
    // another chain.
    bool PresentFrame(OpenGLVideoFrame* frame);
    // The frame's slot may be taken again.
    void ReleaseFrame(OpenGLVideoFrame* frame);
    // The current frame, or none when the current index is off the slots or its slot is empty.
    OpenGLVideoFrame* CurrentFrame() const;
    // As the plane's picture source: each draw shows the current frame anew.
    int32_t PreparePicture(const SRECT&, const float[9], float) override { return 1; }
    OpenGLVideoFrame* DrawablePicture() override { return CurrentFrame(); }
    // Plane 0 of the current frame bound on the unit; 0 without a current frame.
    uint32_t GetTexture(int32_t unit);
    uint32_t GetTarget() const;
    // A texture (and its target) answered instead of the current frame's while texture is not 0.
    void SetTextureOverride(uint32_t texture, uint32_t target) {
        m_textureOverride = texture;
        m_targetOverride = target;
    }
    // The current frame's conversion-program format (its video frame format), 1 without one.
    int32_t FrameFormat() const;
    // Every frame's GL objects made again (false at the first failure) or dropped (with the
    // conversion's).
    bool CreateAllFrames();
    virtual void ReleaseGL();
    // The current frame's planes on units 0.. (the program's samplers s0-s2 set to them), or
    // unbound; nothing without a current frame.
    void BindCurrent(GLShaderProgram* program);
    void UnbindCurrent();
    // The current frame of a planar format converted into the chain's RGBA texture (matrix rows
    // blue, green, red; luma offset in levels), once per presented picture: converted tells
    // whether it was. A BGRA frame, or none, reports true without converting.
    bool ConvertCurrent(const float matrix[9], bool* converted, float offset);
    // The texture the last conversion drew into (0 before one).
    uint32_t ConvertedTexture() const { return m_conversion.Texture(); }
    uint32_t ConvertedFramebuffer() const { return m_conversion.Framebuffer(); }

private:
    // The conversion's source is the chain's current frame.
    class Conversion final : public ConversionTarget {
    public:
        explicit Conversion(OpenGLFlipChain* chain) : m_chain(chain) {}
        void BindSource(GLShaderProgram* program) override { m_chain->BindCurrent(program); }
        void UnbindSource() override { m_chain->UnbindCurrent(); }

    private:
        OpenGLFlipChain* m_chain;
    };

    int32_t SlotOf(const OpenGLVideoFrame* frame) const;

    OpenGLContext* m_context;
    int32_t m_frameFormat;
    bool m_use2D;
    uint32_t m_textureOverride = 0;
    uint32_t m_targetOverride = 0;
    Conversion m_conversion{this};
};
