#pragma once

#include "core/Bitmap3D/Context3DResource.h"
#include "platform/generic/stage3dgl/GLTextureHandle.h"

class Context3DOpenGL;

// A single-level texture of any size.
class RectangleTextureOpenGL : public Context3DRectangleTexture, public GLTextureHandle {
public:
    RectangleTextureOpenGL(Context3DOpenGL* context, int32_t width, int32_t height, int32_t format,
                           bool optimizeForRenderToTexture);
    ~RectangleTextureOpenGL() override;
    void DetachFromContext() override;
    bool IsValid() const override { return mainName != 0; }
    bool Upload(const uint8_t* pixels, int32_t rowBytes, int32_t sourceFormat, int32_t width, int32_t height,
                uint32_t flip) override;
    bool Realize() override;
    bool BeginRenderTarget(int32_t) override { return true; }
    bool EndRenderTarget(int32_t) override { return true; }
    Context3DTextureBase* Texture() override { return this; }

private:
    Context3DOpenGL* GL() const;
    void Release();
};
