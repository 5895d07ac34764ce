#include "platform/generic/stage3dgl/RectangleTextureOpenGL.h"

#include <cstdlib>

#include "core/Bitmap3D/Context3DTextureFormat.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/TextureOpenGL.h"

bool RectangleTextureOpenGL::Realize() {
    if (mainName) return true;
    if (!CheckLimits() || !GL()) return false;
    // Compressed formats have no GL format here (rectangle textures keep no compression mode).
    if (!MapTextureFormat(*GL(), *this, *this)) return false;
    Stage3DGPULock lock(GL()->GLContext(), kGPUOwnerResource, GL(), kGPUOwnerDraw, GL());
    if (!lock.Ok()) return false;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &mainName);
    glBindTexture(GL_TEXTURE_2D, mainName);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), m_width, m_height, 0, pixelFormat, pixelType, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    sampleName = mainName;
    glBindTexture(GL_TEXTURE_2D, 0);
    GL()->Shadow().textureUnits[0] = 0;
    return glGetError() == GL_NO_ERROR;
}

bool RectangleTextureOpenGL::Upload(const uint8_t* pixels, int32_t rowBytes, int32_t sourceFormat, int32_t width,
                                    int32_t height, uint32_t flip) {
    if (width <= 0 || height <= 0 || sourceFormat == kFormatCompressed || sourceFormat == kFormatCompressedAlpha)
        return false;
    if (!Realize() || !IsValid()) return false;
    uint8_t* owned = nullptr;
    const uint8_t* level =
        PrepareLevel(*this, pixels, rowBytes, sourceFormat, width, height, flip != 0, m_width, m_height, owned);
    if (!level) return false;
    Stage3DGPULock lock(GL()->GLContext(), kGPUOwnerResource, GL(), kGPUOwnerDraw, GL());
    if (!lock.Ok()) {
        std::free(owned);
        return false;
    }
    glActiveTexture(GL_TEXTURE0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, m_format == kFormatBgrPacked565 || m_format == kFormatBgraPacked4444 ? 2 : 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, mainName);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), m_width, m_height, 0, pixelFormat, pixelType, level);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_notLoaded = 0;
    cachedSampler = kInvalidSampler;
    GL()->Shadow().textureUnits[0] = 0;
    std::free(owned);
    return true;
}
