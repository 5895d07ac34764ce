#pragma once

#include <cstdint>

#include "core/GPUResource.h"
#include "platform/osx/display/MacBitBufferBase.h"
#include "platform/osx/opengl/OpenGLBitBuffer.h"

// The stage buffer of the GL compositor: the rasterizer draws into its memory as into any bit
// buffer, and each unlock after drawing uploads the changed area into one texture of the stage's
// size (the union of the areas of nested locks, so that none of their changes is lost). The
// canvas counts as having pixels only while the texture exists. The compositor's context must
// be usable (its context lock, GPU lock and make-current are taken for each GL step).
class OpenGLTextureBitBuffer final : public MacBitBufferBase,
                                     public GPUResource,
                                     public OpenGLBitBufferBase::GLTexture {
public:
    // The canvas flags of the stage buffer: soft allocation failure and CPU pixels among them.
    static constexpr uint32_t kStageFlags = 0x4801;

    OpenGLTextureBitBuffer(OpenGLBitBufferBase* compositor, View* view, int32_t width, int32_t height);
    ~OpenGLTextureBitBuffer() override;

    int64_t GetBitsSize() override { return int64_t{CanvasHeight()} * CanvasWidth() * 4; }
    bool HasBits() override { return m_texture != 0; }
    bool IsAccelerated() override { return true; }
    void* GetGLSurface() override { return static_cast<OpenGLBitBufferBase::GLTexture*>(this); }
    void ReleaseBits() override;
    // The storage, then the texture (with the current pixels).
    bool AllocateBits() override;
    bool CreateTexture();
    void ReleaseTexture();

    void ReleaseGL() override { ReleaseTexture(); }
    bool RestoreGL() override { return CreateTexture(); }

    bool GetPixelOrder() override { return m_rgbaUpload; }
    void Bind(bool program) override;
    void Unbind() override;
    void GetTexScale(float* sx, float* sy) override {
        *sx = m_texScaleX;
        *sy = m_texScaleY;
    }

    uint32_t Texture() const { return m_texture; }
    uint32_t TextureWidth() const { return m_textureWidth; }
    uint32_t TextureHeight() const { return m_textureHeight; }
    bool IsBound() const { return m_bound; }
    // Uploads made by unlocks (tests compare them with what was drawn).
    int32_t UploadCount() const { return m_uploads; }

protected:
    bool LockBitsImpl() override;
    void UnlockBitsImpl(bool unchanged) override;

private:
    OpenGLBitBufferBase* m_compositor;
    uint32_t m_texture = 0;
    uint32_t m_textureWidth = 0;
    uint32_t m_textureHeight = 0;
    float m_texScaleX = 1.0f;
    float m_texScaleY = 1.0f;
    bool m_rgbaUpload = true;
    bool m_bound = false;
    int32_t m_uploads = 0;
};

// A canvas for pixels read back from GL: rows stored bottom-up (its bits are the last row of the
// block, its stride negative), so that glReadPixels's bottom-first rows read as an upright image.
class ReadbackCanvas final : public Canvas {
public:
    ReadbackCanvas(View* view, int32_t width, int32_t height);
    ~ReadbackCanvas() override;

    bool HasBits() override { return m_storage != nullptr; }
    int64_t GetBitsSize() override { return int64_t{CanvasWidth()} * CanvasHeight() * 4; }
    // The block glReadPixels fills (its first row is the image's bottom row).
    uint8_t* Storage() const { return m_storage; }

private:
    uint8_t* m_storage = nullptr;
};
