#pragma once

#include <cstdint>
#include <memory>

#include "core/Bitmap3D/Context3DResource.h"
#include "platform/generic/stage3dgl/GLTextureHandle.h"

class Context3DOpenGL;

// The frames' texture in the back-end's own GL context. A frame the video side stored in the core
// texture is uploaded into it, so that the layer's context samples its own object and never one
// of another context. GL calls run under the GPU lock.
class GLVideoSurface {
public:
    bool IsReady() const { return true; }
    // The texture of the current frame for a sampler unit; 0 before the first frame.
    GLuint TextureName(int32_t unit) const { return unit == 0 && m_uploaded ? m_name : 0; }
    GLenum TextureTarget() const { return m_uploaded ? GLenum(GL_TEXTURE_2D) : GLenum(0); }
    void Resize(int32_t width, int32_t height) {
        m_width = width;
        m_height = height;
    }
    // Uploads the frame (0xAARRGGBB words, top row first); updated says whether anything changed.
    bool UpdateFromFrame(const uint32_t* pixels, int32_t width, int32_t height, bool& updated);
    // Deletes the texture (the GPU lock is held).
    void DeleteNames();

private:
    GLuint m_name = 0;
    bool m_uploaded = false;
    int32_t m_width = 0, m_height = 0;
    int32_t m_storedWidth = 0, m_storedHeight = 0;
};

// A texture whose contents are the current frame of a camera or stream attached by script.
class VideoTextureOpenGL final : public Context3DVideoTexture, public GLTextureHandle {
public:
    explicit VideoTextureOpenGL(Context3DOpenGL* context);
    ~VideoTextureOpenGL() override;
    void DetachFromContext() override;
    bool IsValid() const override;
    bool SetSize(int32_t width, int32_t height) override;
    void* GetSurface() override { return m_surface.get(); }
    bool AttachSurface() override;
    void DetachSurface() override;
    bool UpdateFrame(bool& updated) override;
    void MarkFrameDirty() override { m_frameDirty = true; }
    bool HasFrame() const override;
    void BindForSampler(int32_t slot) override;
    bool BeginRenderTarget(int32_t) override { return false; }
    bool EndRenderTarget(int32_t) override { return false; }
    Context3DTextureBase* Texture() override { return this; }

private:
    Context3DOpenGL* GL() const;
    // Deletes the surface and its GL texture (under the GPU lock while the context exists).
    void DeleteSurface();

    std::unique_ptr<GLVideoSurface> m_surface;
    bool m_frameDirty = true;
};
