#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Bitmap3D/Context3D.h"
#include "core/Bitmap3D/Context3DResource.h"
#include "core/Bitmap3D/Context3DTextureFormat.h"
#include "platform/generic/stage3dgl/EGLStage3DGLContext.h"

// The first eight bytes choose a texture (format, kind, size), the level and face written, the
// source's format, size, row padding and row order; the rest are the pixels, repeated to fill the
// rows the upload is told about (as the script classes guarantee). Every choice must upload or be
// refused, never read outside the source or write outside the texture.
namespace {

Context3D* Context() {
    static Context3D* context = [] {
        Context3D* made = NewHeadlessContext3DOpenGL(4);
        if (made != nullptr && !made->Init()) made = nullptr;
        return made;
    }();
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Context3D* context = Context();
    if (context == nullptr || size < 8) return 0;
    const int32_t format = 1 + data[0] % (kFormatCount - 2);
    const bool cube = (data[1] & 0x80) != 0, rectangle = (data[1] & 0x40) != 0;
    const int32_t width = 1 << (data[1] & 7), height = cube ? width : 1 << ((data[1] >> 3) & 7);
    const int32_t level = data[2] & 15, face = (data[2] >> 4) % 6;
    const int32_t sourceFormat = 1 + data[3] % (kFormatCount - 2);
    const int32_t sourceWidth = 1 + data[4] % 160, sourceHeight = 1 + data[5] % 160;
    const int32_t bytesPerPixel = int32_t(kContext3DTextureFormats[sourceFormat].bytesPerBlock);
    const int32_t rowBytes = sourceWidth * bytesPerPixel + (data[6] & 15);
    const bool flip = (data[7] & 1) != 0;

    Context3DTextureBase* texture = nullptr;
    if (cube) {
        auto* t = context->CreateCubeTexture(width, format, false, 0);
        t->m_uploadLevel = level;
        t->m_uploadFace = face;
        texture = t;
    } else if (rectangle) {
        texture = context->CreateRectangleTexture(width, height, format, false);
    } else {
        auto* t = context->CreateTexture(width, height, format, false, 0);
        t->m_uploadLevel = level;
        texture = t;
    }
    if (texture == nullptr) return 0;
    texture->m_requestedFormat = format;
    std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(sourceHeight));
    const uint8_t* payload = data + 8;
    const size_t payloadSize = size - 8;
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = payloadSize != 0 ? payload[i % payloadSize] : uint8_t(i);
    texture->BeginUpload();
    texture->Upload(pixels.data(), rowBytes, sourceFormat, sourceWidth, sourceHeight, flip ? 1u : 0u);
    texture->EndUpload();
    texture->Release();
    return 0;
}
