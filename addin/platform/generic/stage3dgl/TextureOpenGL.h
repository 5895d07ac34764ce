#pragma once

#include "core/Bitmap3D/Context3DResource.h"
#include "platform/generic/stage3dgl/GLTexture.h"

// A 2D texture with its mip chain and streaming base on the GPU.
class TextureOpenGL : public GLTexture<Context3DTexture> {
public:
    TextureOpenGL(Context3DOpenGL* context, int32_t width, int32_t height, int32_t format,
                  bool optimizeForRenderToTexture, int32_t streamingLevels);
    bool Upload(const uint8_t* pixels, int32_t rowBytes, int32_t sourceFormat, int32_t width, int32_t height,
                uint32_t flip) override;
    bool Realize() override;
    bool BeginRenderTarget(int32_t face) override;
    bool EndRenderTarget(int32_t face) override;
};

// Maps a texture's format to GL formats; false when it has no GL storage here.
bool MapTextureFormat(Context3DOpenGL& context, Context3DTextureBase& texture, GLTextureHandle& handle);
// Repacks and converts an upload into the level's size and the texture's storage; the result is the
// pixels to hand to GL (`owned` is set when they must be freed), or null on failure.
const uint8_t* PrepareLevel(const Context3DTextureBase& texture, const uint8_t* pixels, int32_t rowBytes,
                            int32_t sourceFormat, int32_t width, int32_t height, bool flip, int32_t levelWidth,
                            int32_t levelHeight, uint8_t*& owned);
// 32-bit pixels for a block-format level, compressed to the texture's DXT kind at the level's size;
// null when the source is not 32-bit or too short. The caller frees the blocks with systemFree.
uint8_t* CompressLevel(const Context3DTextureBase& texture, const uint8_t* pixels, int32_t rowBytes,
                       int32_t sourceFormat, int32_t width, int32_t height, bool flip, int32_t levelWidth,
                       int32_t levelHeight);
