#pragma once

#include "core/Bitmap3D/Context3DResource.h"
#include "platform/generic/stage3dgl/GLTexture.h"

// A single-level texture of any size.
class RectangleTextureOpenGL : public GLTexture<Context3DRectangleTexture> {
public:
    RectangleTextureOpenGL(Context3DOpenGL* context, int32_t width, int32_t height, int32_t format,
                           bool optimizeForRenderToTexture)
        : GLTexture(context, width, height, format, optimizeForRenderToTexture, GL_TEXTURE_2D) {}
    bool Upload(const uint8_t* pixels, int32_t rowBytes, int32_t sourceFormat, int32_t width, int32_t height,
                uint32_t flip) override;
    bool Realize() override;
    bool BeginRenderTarget(int32_t) override { return true; }
    bool EndRenderTarget(int32_t) override { return true; }
};
