#include "platform/generic/stage3dgl/CubeTextureOpenGL.h"

#include <algorithm>

#include "core/Bitmap3D/Context3DTextureFormat.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/TextureOpenGL.h"

namespace {

constexpr int32_t kCubeFaces = 6;
constexpr int32_t kLastLevel = 30;

bool IsCompressedFormat(int32_t f) {
    return f == kFormatCompressed || f == kFormatCompressedAlpha || f == kFormatCompressedSRGB ||
           f == kFormatCompressedAlphaSRGB;
}

GLenum FaceTarget(int32_t face) { return GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face); }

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
    return AllocateLevels(kCubeFaces);
}

bool CubeTextureOpenGL::Upload(const uint8_t* pixels, int32_t rowBytes, int32_t sourceFormat, int32_t width,
                               int32_t height, uint32_t flip) {
    if (!Realize() || !IsValid() || m_uploadLevel < 0 || m_uploadLevel > kLastLevel || m_uploadFace < 0 ||
        m_uploadFace >= kCubeFaces)
        return false;
    const int32_t size = std::max(1, (m_width << m_downscaleShift) >> m_uploadLevel);
    if (IsCompressedFormat(m_format)) {
        // Blocks are not halved: levels above the stored size are accepted and not stored.
        const int32_t glLevel = m_uploadLevel - m_downscaleShift;
        if (glLevel < 0) return true;
        return UploadLevel(FaceTarget(m_uploadFace), glLevel, size, size, 0, pixels, rowBytes, sourceFormat, width,
                           height, flip != 0);
    }
    // A level smaller than the halving has no GL level of its own.
    if (m_downscaleShift > 0 && size < (1 << m_downscaleShift)) return true;
    return UploadLevel(FaceTarget(m_uploadFace), m_uploadLevel, size, size, m_downscaleShift, pixels, rowBytes,
                       sourceFormat, width, height, flip != 0);
}

bool CubeTextureOpenGL::BeginRenderTarget(int32_t) { return BeginCopyTarget(kCubeFaces); }

bool CubeTextureOpenGL::EndRenderTarget(int32_t face) {
    if (face < 0 || face >= kCubeFaces) return IsValid() && !GL()->CopiesRenderTargets();
    return EndCopyTarget(FaceTarget(face));
}
