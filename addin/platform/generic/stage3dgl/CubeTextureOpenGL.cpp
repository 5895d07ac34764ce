#include "platform/generic/stage3dgl/CubeTextureOpenGL.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/Bitmap3D/Context3DTextureFormat.h"
#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/TextureOpenGL.h"
#include "vm/memory/SystemAlloc.h"

namespace {

bool IsCompressedFormat(int32_t f) {
    return f == kFormatCompressed || f == kFormatCompressedAlpha || f == kFormatCompressedSRGB ||
           f == kFormatCompressedAlphaSRGB;
}

// Halves square 32-bit-per-pixel data with a 2 x 2 box filter.
std::vector<uint8_t> HalveBox(const uint8_t* in, int32_t size, int32_t bpp) {
    const int32_t half = std::max(1, size / 2);
    std::vector<uint8_t> out(size_t(half) * size_t(half) * size_t(bpp));
    for (int32_t y = 0; y < half; ++y)
        for (int32_t x = 0; x < half; ++x)
            for (int32_t c = 0; c < bpp; ++c) {
                int32_t sum = 0;
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx) {
                        const int32_t sx = std::min(size - 1, 2 * x + dx), sy = std::min(size - 1, 2 * y + dy);
                        sum += in[(size_t(sy) * size_t(size) + size_t(sx)) * size_t(bpp) + size_t(c)];
                    }
                out[(size_t(y) * size_t(half) + size_t(x)) * size_t(bpp) + size_t(c)] = uint8_t((sum + 2) / 4);
            }
    return out;
}

}  // namespace

CubeTextureOpenGL::CubeTextureOpenGL(Context3DOpenGL* context, int32_t edge, int32_t format,
                                     bool optimizeForRenderToTexture, int32_t streamingLevels)
    : GLTexture(context, edge, edge, format, optimizeForRenderToTexture, GL_TEXTURE_CUBE_MAP) {
    m_streamingLevels = streamingLevels;
}

bool CubeTextureOpenGL::Realize() {
    if (mainName) return true;
    if (!CheckLimits() || !GL()) return false;
    if (!MapTextureFormat(*GL(), *this, *this)) return false;
    while (m_width > GL()->MaxCubeSize() && GL()->MaxCubeSize() > 0) {
        m_width /= 2;
        ++m_downscaleShift;
    }
    m_height = m_width;
    InitMipLevels();
    // The shadow and the sampler cache belong to whoever holds the GPU lock (the render thread reads
    // them while drawing).
    Stage3DGPULock lock(GL()->GLContext(), kGPUOwnerResource, GL(), kGPUOwnerDraw, GL());
    if (!lock.Ok()) return false;
    cachedSampler = kInvalidSampler;
    m_mipmapsPending = 0;
    GL()->Shadow().textureUnits[0] = 0;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &mainName);
    sampleName = mainName;
    glBindTexture(GL_TEXTURE_CUBE_MAP, mainName);
    const bool compressed = IsCompressedFormat(m_format);
    const int32_t blockBytes = m_format == kFormatCompressedAlpha || m_format == kFormatCompressedAlphaSRGB ? 16 : 8;
    std::vector<uint8_t> scratch;
    if (compressed) scratch.assign(size_t(std::max(1, (m_width / 4) * (m_width / 4))) * size_t(blockBytes), 0);
    for (int32_t face = 0; face < 6; ++face)
        for (int32_t j = 0; (m_width >> j) != 0; ++j) {
            const GLsizei s = std::max(1, m_width >> j);
            const GLenum faceTarget = GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
            if (compressed)
                glCompressedTexImage2D(faceTarget, j, internalFormat, s, s, 0,
                                       std::max(1, s / 4) * std::max(1, s / 4) * blockBytes, scratch.data());
            else
                glTexImage2D(faceTarget, j, GLint(internalFormat), s, s, 0, pixelFormat, pixelType, nullptr);
        }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return glGetError() == GL_NO_ERROR;
}

bool CubeTextureOpenGL::Upload(const uint8_t* pixels, int32_t rowBytes, int32_t sourceFormat, int32_t width,
                               int32_t height, uint32_t flip) {
    if (!Realize() || !IsValid() || m_uploadLevel < 0 || m_uploadLevel > 30 || m_uploadFace < 0 || m_uploadFace > 5)
        return false;
    const int32_t size = std::max(1, (m_width << m_downscaleShift) >> m_uploadLevel);
    const bool compressed = IsCompressedFormat(m_format);
    int32_t glLevel = m_uploadLevel;
    if (compressed) {
        glLevel = m_uploadLevel - m_downscaleShift;
        if (glLevel < 0) return true;  // compressed levels above the stored size are accepted, not stored
    } else if (m_downscaleShift > 0 && size < (1 << m_downscaleShift)) {
        return true;  // a level smaller than the halving has no GL level of its own
    }
    uint8_t* owned = nullptr;
    // Pixels for a block format are compressed here, at the level's size.
    uint8_t* blocks = nullptr;
    const uint8_t* level = nullptr;
    if (compressed && !IsCompressedFormat(sourceFormat)) {
        level = blocks = CompressLevel(*this, pixels, rowBytes, sourceFormat, width, height, flip != 0, size, size);
        width = height = size;
    } else {
        level = PrepareLevel(*this, pixels, rowBytes, sourceFormat, width, height, flip != 0, size, size, owned);
    }
    if (!level) return false;
    std::vector<uint8_t> halved;
    int32_t storedSize = size;
    if (!compressed && m_downscaleShift > 0) {
        const int32_t bpp =
            int32_t(kContext3DTextureFormats[kContext3DTextureFormats[m_format].baseFormat].bytesPerBlock);
        halved.assign(level, level + size_t(size) * size_t(size) * size_t(bpp));
        for (int32_t s = 0; s < m_downscaleShift; ++s) {
            halved = HalveBox(halved.data(), storedSize, bpp);
            storedSize = std::max(1, storedSize / 2);
        }
        level = halved.data();
    }
    Stage3DGPULock lock(GL()->GLContext(), kGPUOwnerResource, GL(), kGPUOwnerDraw, GL());
    if (!lock.Ok()) {
        std::free(owned);
        zvm::systemFreeIfNotNull(blocks);
        return false;
    }
    glActiveTexture(GL_TEXTURE0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, m_format == kFormatBgrPacked565 || m_format == kFormatBgraPacked4444 ? 2 : 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    MarkLevelLoaded();
    glBindTexture(GL_TEXTURE_CUBE_MAP, mainName);
    const GLenum faceTarget = GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + m_uploadFace);
    if (compressed) {
        const int32_t blockBytes =
            m_format == kFormatCompressedAlpha || m_format == kFormatCompressedAlphaSRGB ? 16 : 8;
        glCompressedTexImage2D(faceTarget, glLevel, internalFormat, storedSize >> 0, storedSize, 0,
                               std::max(1, width / 4) * std::max(1, height / 4) * blockBytes, level);
    } else {
        glTexImage2D(faceTarget, glLevel, GLint(internalFormat), storedSize, storedSize, 0, pixelFormat, pixelType,
                     level);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (m_streamingLevels != 0) SetBaseLevel(m_streamingBase);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    cachedSampler = kInvalidSampler;
    GL()->Shadow().textureUnits[0] = 0;
    m_mipmapsPending = 0;
    if (copyName) {
        glDeleteTextures(1, &copyName);
        copyName = 0;
    }
    std::free(owned);
    zvm::systemFreeIfNotNull(blocks);
    return true;
}

bool CubeTextureOpenGL::BeginRenderTarget(int32_t) {
    if (!IsValid()) return false;
    if (!GL()->CopiesRenderTargets() || copyName) return true;
    Stage3DGPULock lock(GL()->GLContext(), kGPUOwnerResource, GL(), kGPUOwnerDraw, GL());
    if (!lock.Ok()) return false;
    glGenTextures(1, &copyName);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, copyName);
    for (int32_t face = 0; face < 6; ++face)
        glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GLint(internalFormat), 1, 1, 0, pixelFormat,
                     pixelType, nullptr);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &copyName);
        copyName = 0;
        return false;
    }
    cachedSampler = kInvalidSampler;
    GL()->Shadow().textureUnits[0] = 0;
    return true;
}

bool CubeTextureOpenGL::EndRenderTarget(int32_t face) {
    if (!IsValid()) return false;
    if (!GL()->CopiesRenderTargets()) return true;
    if (!copyName || face < 0 || face > 5) return false;
    Stage3DGPULock lock(GL()->GLContext(), kGPUOwnerResource, GL(), kGPUOwnerDraw, GL());
    if (!lock.Ok()) return false;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, copyName);
    glCopyTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, internalFormat, 0, 0, m_width, m_width, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    GL()->Shadow().textureUnits[0] = 0;
    return true;
}
