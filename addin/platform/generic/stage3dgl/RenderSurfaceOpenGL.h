#pragma once

#include <cstdint>

#include "core/Bitmap3D/Context3DResource.h"
#include "platform/generic/stage3dgl/GLHeaders.h"

class Context3DOpenGL;
class GLTextureHandle;
class Stage3DGLContext;

// A framebuffer object with its own colour texture (two for the back buffer, one shown while the other is
// drawn), optional multisample colour renderbuffers and a depth-stencil renderbuffer. Attaches textures
// as colour targets, resolves into them, and reads its pixels back. Called with the GPU lock held.
class RenderSurfaceOpenGL : public Context3DRenderSurface {
public:
    RenderSurfaceOpenGL(Stage3DGLContext* glContext, Context3DOpenGL* context, bool primary);
    ~RenderSurfaceOpenGL() override;
    // The back buffer's surface (made by the context for itself), not one of the render stage's.
    bool IsPrimary() const { return m_primary; }
    bool Matches(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
                 int32_t variant, int32_t* outWidth, int32_t* outHeight) const override;
    bool Configure(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
                   int32_t variant, bool primary) override;
    bool Activate() override;
    bool BindTarget(Context3DTextureBase* texture, int32_t face) override;
    void Resolve(Context3DTextureBase* texture, int32_t face) override;
    bool AttachColor(Context3DTextureBase* texture, int32_t face, int32_t index) override;
    void DetachColor(Context3DTextureBase* texture, int32_t face, int32_t index) override;
    void MarkInitialClearDone() override { m_initialClearDone = true; }
    void Release();
    void Deactivate();
    bool Reconfigure(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
                     bool primary);
    bool Allocate(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil, int32_t format,
                  int32_t variant, bool primary);
    // Reads up to width x height pixels as BGRA, GL's bottom row first.
    void ReadPixels(uint8_t* destination, int32_t width, int32_t height, int32_t rowBytes, bool forceOpaque);
    void CopyToTexture(GLuint name);
    bool IsSingleSampled() const { return !m_multisampled; }
    GLuint FrontTexture() const { return m_colorTexture[m_drawIndex ^ 1]; }
    void Swap();
    void GetSize(int32_t& width, int32_t& height) const {
        width = m_requestedWidth;
        height = m_requestedHeight;
    }
    bool HasDepthStencil() const { return m_depthStencil || m_depthOnly; }
    int32_t Samples() const { return m_multisampled ? m_samples : 0; }

private:
    void ResolveInto(GLuint texture, GLenum target, int32_t index);
    GLenum AttachmentTarget(GLTextureHandle& handle, Context3DTextureBase* texture, int32_t face) const;
    void BindFramebuffer();

    Stage3DGLContext* m_glContext;
    Context3DOpenGL* m_context;
    bool m_primary;
    GLuint m_framebuffer = 0;
    GLuint m_colorTexture[2] = {};
    int32_t m_drawIndex = 0;
    GLuint m_msaaColor[4] = {};
    GLuint m_depthStencil = 0, m_depthOnly = 0, m_stencilOnly = 0;
    bool m_multisampled = false;
    GLsizei m_samples = 0;
    bool m_windowMode = false;
    bool m_initialClearDone = false;
    int32_t m_requestedWidth = 0, m_requestedHeight = 0, m_requestedAntiAlias = 0;
    bool m_requestedDepthStencil = false;
    int32_t m_width = 0, m_height = 0, m_antiAlias = 0, m_format = 0, m_variant = 0;
    bool m_depthStencilAllocated = false;
    GLTextureHandle* m_attached[4] = {};
    int32_t m_attachedFace[4] = {};
    GLenum m_drawBuffers[4] = {GL_COLOR_ATTACHMENT0, GL_NONE, GL_NONE, GL_NONE};
    bool m_drawBuffersDirty = true;
};
