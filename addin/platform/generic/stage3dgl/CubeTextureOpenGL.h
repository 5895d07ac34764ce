#pragma once

#include "core/Bitmap3D/Context3DResource.h"
#include "platform/generic/stage3dgl/GLTexture.h"

// A cube texture: six faces with their mip chains; edges above the driver's cube limit are stored halved.
class CubeTextureOpenGL : public GLTexture<Context3DCubeTexture> {
public:
    CubeTextureOpenGL(Context3DOpenGL* context, int32_t edge, int32_t format, bool optimizeForRenderToTexture,
                      int32_t streamingLevels);
    int32_t GetSize() const override { return m_width << m_downscaleShift; }
    bool Upload(const uint8_t* pixels, int32_t rowBytes, int32_t sourceFormat, int32_t width, int32_t height,
                uint32_t flip) override;
    bool Realize() override;
    bool BeginRenderTarget(int32_t face) override;
    bool EndRenderTarget(int32_t face) override;
    int32_t DownscaleShift() const { return m_downscaleShift; }

private:
    int32_t m_downscaleShift = 0;
};
