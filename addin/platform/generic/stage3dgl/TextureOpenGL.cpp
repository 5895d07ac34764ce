#include "platform/generic/stage3dgl/TextureOpenGL.h"

#include <algorithm>
#include <cstdlib>

#include "core/Bitmap3D/Context3DTextureFormat.h"
#include "core/Bitmap3D/Dxt.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"

namespace {

bool IsCompressed(int32_t format) {
    return format == kFormatCompressed || format == kFormatCompressedAlpha || format == kFormatCompressedSRGB ||
           format == kFormatCompressedAlphaSRGB || format == kFormatCompressedYCoCgAlpha ||
           format == kFormatCompressedYCoCgAlphaSRGB;
}

int32_t LinearFormat(int32_t format) {
    return format >= 1 && format < kFormatCount ? kContext3DTextureFormats[format].baseFormat : 0;
}

}  // namespace

GLTextureHandle* GLHandleOf(Context3DTextureBase* texture) { return dynamic_cast<GLTextureHandle*>(texture); }

void GLTextureHandle::SetBaseLevel(int32_t level) {
    if (level < 0) return;
    if (level > 16) ZORVEL_ASSERT_FAILED();
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, level);
}

void GLTextureHandle::ReleaseNames(Context3DOpenGL* context) {
    if (context && (mainName || copyName)) {
        Stage3DGPULock lock(context->GLContext(), kGPUOwnerResource, context, kGPUOwnerDraw, context);
        if (lock.Ok()) {
            context->GLContext()->PrepareObjectDeletion();
            const GLuint names[2] = {mainName, copyName};
            for (GLuint name : names)
                if (name) glDeleteTextures(1, &name);
            context->Shadow().textureUnits[0] = 0;
        }
    }
    sampleName = sampleAlphaName = mainName = copyName = 0;
}

bool MapTextureFormat(Context3DOpenGL& context, Context3DTextureBase& texture, GLTextureHandle& handle) {
    const int32_t format = texture.m_format;
    const bool dxt1 = format == kFormatCompressed || format == kFormatCompressedSRGB;
    const bool dxt5 = format == kFormatCompressedAlpha || format == kFormatCompressedAlphaSRGB;
    if ((dxt1 || dxt5) && texture.GetCompressionSupport() == 0) {
        const uint32_t mask = context.GetCompressedFormatSupport();
        if (dxt1 && (mask & 1)) texture.SetCompressionSupport(1);
        if (dxt5 && (mask & 16)) texture.SetCompressionSupport(16);
    }
    const GLFormatRow& row = context.FormatRow(format);
    handle.internalFormat = row.internalFormat;
    handle.pixelFormat = row.pixelFormat;
    handle.pixelType = row.pixelType;
    const int32_t mode = texture.GetCompressionSupport();
    if (dxt1)
        handle.internalFormat = !(mode & 1)                   ? 0
                                : format == kFormatCompressed ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT
                                                              : GL_COMPRESSED_SRGB_S3TC_DXT1_EXT;
    if (dxt5)
        handle.internalFormat = !(mode & 16)                       ? 0
                                : format == kFormatCompressedAlpha ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
                                                                   : GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT;
    return handle.internalFormat != 0;
}

const uint8_t* PrepareLevel(const Context3DTextureBase& texture, const uint8_t* pixels, int32_t rowBytes,
                            int32_t sourceFormat, int32_t width, int32_t height, bool flip, int32_t levelWidth,
                            int32_t levelHeight, uint8_t*& owned) {
    owned = nullptr;
    if (!pixels || width <= 0 || height <= 0 || sourceFormat < 1 || sourceFormat >= kFormatCount) return nullptr;
    // Blocks go to GL as they are: only into a texture whose blocks have their size.
    if (IsCompressed(sourceFormat))
        return IsCompressed(texture.m_format) && kContext3DTextureFormats[sourceFormat].bytesPerBlock ==
                                                     kContext3DTextureFormats[texture.m_format].bytesPerBlock
                   ? pixels
                   : nullptr;
    const int32_t bpp = int32_t(kContext3DTextureFormats[sourceFormat].bytesPerBlock);
    const int32_t columns = std::min(width, levelWidth), rows = std::min(height, levelHeight);
    // Row sizes in 64 bits: a source row shorter than what is read is refused before anything is copied.
    if (rowBytes < 0 || int64_t(rowBytes) < int64_t(columns) * bpp) return nullptr;
    const uint8_t* level = pixels;
    const bool tight =
        int64_t(rowBytes) == int64_t(levelWidth) * bpp && width == levelWidth && height == levelHeight && !flip;
    if (!tight) {
        const uint64_t size = uint64_t(levelWidth) * uint64_t(levelHeight) * uint64_t(bpp);
        if (size > 0x7fffffffu) return nullptr;
        owned = static_cast<uint8_t*>(std::malloc(size_t(size)));
        if (!owned) return nullptr;
        const uint8_t* start = flip ? pixels + int64_t(rowBytes) * (height - 1) : pixels;
        Context3DTextureBase::CopyRows(start, bpp, flip ? -rowBytes : rowBytes, levelWidth * bpp, columns, rows,
                                       levelWidth - columns, levelHeight - rows, owned, false);
        level = owned;
    }
    const int32_t destination = LinearFormat(texture.m_format);
    if (LinearFormat(sourceFormat) != destination) {
        int32_t convertedRowBytes = 0;
        uint8_t* converted = Context3DTextureBase::ConvertPixels(
            texture, level, sourceFormat, levelWidth * bpp, levelWidth, levelHeight, destination, convertedRowBytes);
        std::free(owned);
        owned = converted;
        return converted;
    }
    return level;
}

uint8_t* CompressLevel(const Context3DTextureBase& texture, const uint8_t* pixels, int32_t rowBytes,
                       int32_t sourceFormat, int32_t width, int32_t height, bool flip, int32_t levelWidth,
                       int32_t levelHeight) {
    if (!pixels || LinearFormat(sourceFormat) != kFormatBgra || width <= 0 || height <= 0) return nullptr;
    const int32_t columns = std::min(width, levelWidth), rows = std::min(height, levelHeight);
    if (rowBytes < 0 || int64_t(rowBytes) < int64_t(columns) * 4) return nullptr;
    auto* copy = static_cast<uint8_t*>(std::malloc(size_t(levelWidth) * size_t(levelHeight) * 4));
    if (!copy) return nullptr;
    const uint8_t* start = flip ? pixels + int64_t(rowBytes) * (height - 1) : pixels;
    Context3DTextureBase::CopyRows(start, 4, flip ? -rowBytes : rowBytes, levelWidth * 4, columns, rows,
                                   levelWidth - columns, levelHeight - rows, copy, false);
    const uint8_t* level = copy;
    const bool alpha = texture.m_format == kFormatCompressedAlpha || texture.m_format == kFormatCompressedAlphaSRGB;
    uint8_t* blocks = nullptr;
    size_t size = 0;
    if (!DxtCompress(level, levelWidth, levelHeight, levelWidth * 4, alpha ? kDxtFormat5 : kDxtFormat1, &blocks, &size,
                     nullptr))
        blocks = nullptr;
    std::free(copy);
    return blocks;
}

TextureOpenGL::TextureOpenGL(Context3DOpenGL* context, int32_t width, int32_t height, int32_t format,
                             bool optimizeForRenderToTexture, int32_t streamingLevels)
    : GLTexture(context, width, height, format, optimizeForRenderToTexture, GL_TEXTURE_2D) {
    m_streamingLevels = streamingLevels;
}

bool TextureOpenGL::Realize() {
    if (mainName) return true;
    if (!CheckLimits() || !GL()) return false;
    if (!MapTextureFormat(*GL(), *this, *this)) return false;
    InitMipLevels();
    return AllocateLevels(1);
}

bool TextureOpenGL::Upload(const uint8_t* pixels, int32_t rowBytes, int32_t sourceFormat, int32_t width, int32_t height,
                           uint32_t flip) {
    if (!Realize() || !IsValid() || m_uploadLevel < 0 || m_uploadLevel > 30) return false;
    const int32_t levelWidth = m_width >> m_uploadLevel, levelHeight = m_height >> m_uploadLevel;
    if (levelWidth == 0 && levelHeight == 0) return false;
    return UploadLevel(GL_TEXTURE_2D, m_uploadLevel, std::max(1, levelWidth), std::max(1, levelHeight), 0, pixels,
                       rowBytes, sourceFormat, width, height, flip != 0);
}

bool TextureOpenGL::BeginRenderTarget(int32_t) { return BeginCopyTarget(1); }

bool TextureOpenGL::EndRenderTarget(int32_t) { return EndCopyTarget(GL_TEXTURE_2D); }
