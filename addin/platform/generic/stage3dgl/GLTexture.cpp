#include "platform/generic/stage3dgl/GLTexture.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/Bitmap3D/Context3DTextureFormat.h"
#include "platform/generic/stage3dgl/TextureOpenGL.h"
#include "vm/memory/SystemAlloc.h"

namespace {

bool IsBlockFormat(int32_t format) {
    return format == kFormatCompressed || format == kFormatCompressedAlpha || format == kFormatCompressedSRGB ||
           format == kFormatCompressedAlphaSRGB || format == kFormatCompressedYCoCgAlpha ||
           format == kFormatCompressedYCoCgAlphaSRGB;
}

int32_t BlockBytes(int32_t format) {
    constexpr int32_t kDxt1BlockBytes = 8, kDxt5BlockBytes = 16;
    return format == kFormatCompressedAlpha || format == kFormatCompressedAlphaSRGB ? kDxt5BlockBytes : kDxt1BlockBytes;
}

GLsizei BlockLevelBytes(int32_t format, int32_t width, int32_t height) {
    return GLsizei(std::max(1, width / 4) * std::max(1, height / 4) * BlockBytes(format));
}

// Halves width x height pixels of bpp bytes with a 2 x 2 box filter, the last row and column
// repeated for odd sizes.
std::vector<uint8_t> HalveBox(const uint8_t* in, int32_t width, int32_t height, int32_t bpp) {
    const int32_t halfW = std::max(1, width / 2), halfH = std::max(1, height / 2);
    std::vector<uint8_t> out(size_t(halfW) * size_t(halfH) * size_t(bpp));
    for (int32_t y = 0; y < halfH; ++y)
        for (int32_t x = 0; x < halfW; ++x)
            for (int32_t c = 0; c < bpp; ++c) {
                int32_t sum = 0;
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx) {
                        const int32_t sx = std::min(width - 1, 2 * x + dx), sy = std::min(height - 1, 2 * y + dy);
                        sum += in[(size_t(sy) * size_t(width) + size_t(sx)) * size_t(bpp) + size_t(c)];
                    }
                out[(size_t(y) * size_t(halfW) + size_t(x)) * size_t(bpp) + size_t(c)] = uint8_t((sum + 2) / 4);
            }
    return out;
}

// What one upload allocated, freed however the upload ends.
struct LevelBuffers {
    uint8_t* owned = nullptr;   // malloc'd repack or conversion
    uint8_t* blocks = nullptr;  // blocks compressed here (systemFree)
    ~LevelBuffers() {
        std::free(owned);
        zvm::systemFreeIfNotNull(blocks);
    }
};

}  // namespace

template <class Core>
bool GLTexture<Core>::AllocateLevels(int32_t faces) {
    Context3DOpenGL* gl = GL();
    // The shadow and the sampler cache belong to whoever holds the GPU lock (the render thread reads
    // them while drawing).
    Stage3DGPULock lock(gl->GLContext(), kGPUOwnerResource, gl, kGPUOwnerDraw, gl);
    if (!lock.Ok()) return false;
    cachedSampler = kInvalidSampler;
    this->m_mipmapsPending = 0;
    gl->Shadow().textureUnits[0] = 0;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &mainName);
    sampleName = mainName;
    glBindTexture(target, mainName);
    const int32_t format = this->m_format, width = this->m_width, height = this->m_height;
    const bool compressed = IsBlockFormat(format);
    std::vector<uint8_t> zeros;
    if (compressed) zeros.assign(size_t(BlockLevelBytes(format, width, height)), 0);
    for (int32_t face = 0; face < faces; ++face) {
        const GLenum faceTarget = faces == 1 ? target : GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        for (int32_t j = 0; (width >> j) != 0 || (height >> j) != 0; ++j) {
            const GLsizei w = std::max(1, width >> j), h = std::max(1, height >> j);
            if (compressed)
                glCompressedTexImage2D(faceTarget, j, internalFormat, w, h, 0, BlockLevelBytes(format, w, h),
                                       zeros.data());
            else
                glTexImage2D(faceTarget, j, GLint(internalFormat), w, h, 0, pixelFormat, pixelType, nullptr);
        }
    }
    glBindTexture(target, 0);
    return glGetError() == GL_NO_ERROR;
}

template <class Core>
bool GLTexture<Core>::UploadLevel(GLenum faceTarget, int32_t glLevel, int32_t levelWidth, int32_t levelHeight,
                                  int32_t halvings, const uint8_t* pixels, int32_t rowBytes, int32_t sourceFormat,
                                  int32_t width, int32_t height, bool flip) {
    const int32_t format = this->m_format;
    const bool compressed = IsBlockFormat(format);
    LevelBuffers buffers;
    const uint8_t* level = nullptr;
    if (compressed && !IsBlockFormat(sourceFormat)) {
        // Pixels for a block format are compressed here; the level then has the level's own size.
        level = buffers.blocks =
            CompressLevel(*this, pixels, rowBytes, sourceFormat, width, height, flip, levelWidth, levelHeight);
        width = levelWidth;
        height = levelHeight;
    } else {
        level = PrepareLevel(*this, pixels, rowBytes, sourceFormat, width, height, flip, levelWidth, levelHeight,
                             buffers.owned);
    }
    if (!level) return false;
    std::vector<uint8_t> halved;
    int32_t storedWidth = levelWidth, storedHeight = levelHeight;
    if (!compressed && halvings > 0) {
        const int32_t bpp =
            int32_t(kContext3DTextureFormats[kContext3DTextureFormats[format].baseFormat].bytesPerBlock);
        halved.assign(level, level + size_t(levelWidth) * size_t(levelHeight) * size_t(bpp));
        for (int32_t s = 0; s < halvings; ++s) {
            halved = HalveBox(halved.data(), storedWidth, storedHeight, bpp);
            storedWidth = std::max(1, storedWidth / 2);
            storedHeight = std::max(1, storedHeight / 2);
        }
        level = halved.data();
    }
    Context3DOpenGL* gl = GL();
    Stage3DGPULock lock(gl->GLContext(), kGPUOwnerResource, gl, kGPUOwnerDraw, gl);
    if (!lock.Ok()) return false;
    glActiveTexture(GL_TEXTURE0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, format == kFormatBgrPacked565 || format == kFormatBgraPacked4444 ? 2 : 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    this->MarkLevelLoaded();
    glBindTexture(target, mainName);
    if (compressed)
        glCompressedTexImage2D(faceTarget, glLevel, internalFormat, storedWidth, storedHeight, 0,
                               BlockLevelBytes(format, width, height), level);
    else
        glTexImage2D(faceTarget, glLevel, GLint(internalFormat), storedWidth, storedHeight, 0, pixelFormat, pixelType,
                     level);
    if (target == GL_TEXTURE_CUBE_MAP) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (this->m_streamingLevels != 0) SetBaseLevel(this->m_streamingBase);
    glBindTexture(target, 0);
    cachedSampler = kInvalidSampler;
    gl->Shadow().textureUnits[0] = 0;
    this->m_mipmapsPending = 0;
    // The render-target copy no longer shows the texture.
    if (copyName) {
        glDeleteTextures(1, &copyName);
        copyName = 0;
    }
    return true;
}

template <class Core>
bool GLTexture<Core>::BeginCopyTarget(int32_t faces) {
    if (!IsValid()) return false;
    Context3DOpenGL* gl = GL();
    if (!gl->CopiesRenderTargets() || copyName) return true;
    Stage3DGPULock lock(gl->GLContext(), kGPUOwnerResource, gl, kGPUOwnerDraw, gl);
    if (!lock.Ok()) return false;
    glGenTextures(1, &copyName);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, copyName);
    for (int32_t face = 0; face < faces; ++face)
        glTexImage2D(faces == 1 ? target : GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GLint(internalFormat), 1,
                     1, 0, pixelFormat, pixelType, nullptr);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(target, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &copyName);
        copyName = 0;
        return false;
    }
    cachedSampler = kInvalidSampler;
    gl->Shadow().textureUnits[0] = 0;
    return true;
}

template <class Core>
bool GLTexture<Core>::EndCopyTarget(GLenum faceTarget) {
    if (!IsValid()) return false;
    Context3DOpenGL* gl = GL();
    if (!gl->CopiesRenderTargets()) return true;
    if (!copyName) return false;
    Stage3DGPULock lock(gl->GLContext(), kGPUOwnerResource, gl, kGPUOwnerDraw, gl);
    if (!lock.Ok()) return false;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, copyName);
    glCopyTexImage2D(faceTarget, 0, internalFormat, 0, 0, this->m_width, this->m_height, 0);
    glBindTexture(target, 0);
    gl->Shadow().textureUnits[0] = 0;
    return true;
}

// The kinds with mip chains share these; the rectangle kind has a single level of its own.
template bool GLTexture<Context3DTexture>::AllocateLevels(int32_t);
template bool GLTexture<Context3DTexture>::UploadLevel(GLenum, int32_t, int32_t, int32_t, int32_t, const uint8_t*,
                                                       int32_t, int32_t, int32_t, int32_t, bool);
template bool GLTexture<Context3DTexture>::BeginCopyTarget(int32_t);
template bool GLTexture<Context3DTexture>::EndCopyTarget(GLenum);
template bool GLTexture<Context3DCubeTexture>::AllocateLevels(int32_t);
template bool GLTexture<Context3DCubeTexture>::UploadLevel(GLenum, int32_t, int32_t, int32_t, int32_t, const uint8_t*,
                                                           int32_t, int32_t, int32_t, int32_t, bool);
template bool GLTexture<Context3DCubeTexture>::BeginCopyTarget(int32_t);
template bool GLTexture<Context3DCubeTexture>::EndCopyTarget(GLenum);
