#pragma once

#include <cstdint>

#include "platform/generic/stage3dgl/GLHeaders.h"

class Context3DOpenGL;
class Context3DTextureBase;

// The GL side of a texture, seen by the draws (binding, sampler state) and the render surfaces whatever
// the texture's kind.
class GLTextureHandle {
public:
    // The register-type byte 5 with all following nibbles 15 matches no real sampler.
    static constexpr uint64_t kInvalidSampler = 0xFFFFFF0500000000ull;
    virtual ~GLTextureHandle() = default;
    virtual bool BeginRenderTarget(int32_t face) = 0;
    virtual bool EndRenderTarget(int32_t face) = 0;
    virtual void BindForSampler(int32_t) {}
    // The core texture this handle belongs to.
    virtual Context3DTextureBase* Texture() = 0;

    // Sampling starts at the first level from which all levels are loaded (the caller has bound it).
    void SetBaseLevel(int32_t level);
    // Deletes the GL names (under the lock when the context still exists).
    void ReleaseNames(Context3DOpenGL* context);

    GLuint sampleName = 0, sampleAlphaName = 0, mainName = 0, copyName = 0;
    GLenum internalFormat = 0, pixelFormat = 0, pixelType = 0;
    GLenum target = GL_TEXTURE_2D;
    uint64_t cachedSampler = kInvalidSampler;
};

// The GL handle of a core texture, or null.
GLTextureHandle* GLHandleOf(Context3DTextureBase* texture);
