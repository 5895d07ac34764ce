#pragma once

#include <cstdint>

#include "core/GPUResource.h"
#include "core/raster/HardwareSurface.h"

class OpenGLBitBufferBase;

// A canvas's pixels as a texture of the GL compositor (RGBA bytes holding the canvas's BGRA
// premultiplied pixels, with a framebuffer object on it). An upload puts the staging rectangle
// into a scratch texture and draws it over the surface with premultiplied blending, 1:1 with
// nearest sampling. GL work takes the compositor's context lock, its GPU lock and make-current.
// Registered in the compositor's resource list: a lost context drops the texture, whose contents
// are then lost (ContentsLost) until the next restore and upload.
class OpenGLHardwareSurface final : public HardwareSurface, public GPUResource {
public:
    OpenGLHardwareSurface(OpenGLBitBufferBase* compositor, int32_t width, int32_t height);
    ~OpenGLHardwareSurface() override;

    // The texture and framebuffer, cleared to transparent black; false when GL refuses them.
    bool Create();
    void AddUse() override { ++m_uses; }
    void ReleaseUse() override {
        if (m_uses > 0) --m_uses;
    }
    int32_t Uses() const { return m_uses; }
    bool Upload(const MemoryCanvas& staging, const SRECT& rect, uint64_t token) override;
    bool Fill(const SRECT& rect, uint32_t pixel) override;
    // The surface's pixels into dst (width x height, BGRA premultiplied, top row first).
    bool ReadBack(MemoryCanvas* dst);
    uint64_t LastToken() const { return m_lastToken; }
    bool ContentsLost() const { return m_lost; }
    void ReleaseGL() override;
    bool RestoreGL() override { return Create(); }
    int64_t GPUMemoryUsed() override { return m_texture != 0 ? int64_t{m_width} * m_height * 4 : 0; }

private:
    void DeleteObjects();

    OpenGLBitBufferBase* m_compositor;
    int32_t m_width;
    int32_t m_height;
    uint32_t m_texture = 0;
    uint32_t m_framebuffer = 0;
    uint32_t m_scratch = 0;
    int32_t m_uses = 0;
    uint64_t m_lastToken = 0;
    bool m_lost = false;
};
