#pragma once

#include <cstdint>

#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/GLTextureHandle.h"

// What the OpenGL texture kinds share over their core class: the GL handle, the size and format given
// at creation, and the release of names and accounting when the texture goes or leaves its context.
template <class Core>
class GLTexture : public Core, public GLTextureHandle {
public:
    GLTexture(Context3DOpenGL* context, int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture,
              GLenum glTarget);
    ~GLTexture() override { Release(); }
    void DetachFromContext() override {
        Release();
        Core::DetachFromContext();
    }
    bool IsValid() const override { return mainName != 0; }
    Context3DTextureBase* Texture() override { return this; }

protected:
    Context3DOpenGL* GL() const;
    // The 2D and cube kinds' storage: the name made and every level of each face defined at its size
    // (blocks zeroed, pixels undefined), so the texture is complete before its first upload.
    bool AllocateLevels(int32_t faces);
    // One level of one face from the caller's pixels: repacked and converted, or compressed, at the
    // level's size, box-halved `halvings` times when the storage is smaller than the level (pixels
    // only), and handed to GL at glLevel.
    bool UploadLevel(GLenum faceTarget, int32_t glLevel, int32_t levelWidth, int32_t levelHeight, int32_t halvings,
                     const uint8_t* pixels, int32_t rowBytes, int32_t sourceFormat, int32_t width, int32_t height,
                     bool flip);
    // The copy that a render target is read through when the context copies targets (1 x 1 per face
    // until the first copy).
    bool BeginCopyTarget(int32_t faces);
    bool EndCopyTarget(GLenum faceTarget);
    void Release() {
        ReleaseNames(GL());
        this->ReleaseAccounting();
        this->m_width = this->m_height = this->m_format = 0;
    }
};

template <class Core>
GLTexture<Core>::GLTexture(Context3DOpenGL* context, int32_t width, int32_t height, int32_t format,
                           bool optimizeForRenderToTexture, GLenum glTarget)
    : Core(context) {
    this->m_width = width;
    this->m_height = height;
    this->m_format = format;
    this->m_optimizeForRenderToTexture = optimizeForRenderToTexture;
    target = glTarget;
}

template <class Core>
Context3DOpenGL* GLTexture<Core>::GL() const {
    return static_cast<Context3DOpenGL*>(this->m_owner);
}
