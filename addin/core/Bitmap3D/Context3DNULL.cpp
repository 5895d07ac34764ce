#include "core/Bitmap3D/Context3DNULL.h"

#include <cstdlib>
#include <cstring>

#include "core/Bitmap3D/Context3DResource.h"
#include "core/PlayerHost/Canvas.h"
#include "platform/PlayerTrace.h"

namespace {

// Null resources have no device objects and no owner: nothing is registered, stored or accounted.
template <class Base>
class NullTextureOf : public Base {
public:
    NullTextureOf() : Base(nullptr) {}
    bool Upload(const uint8_t*, int32_t, int32_t, int32_t, int32_t, uint32_t) override { return true; }
    bool IsComplete(bool) const override { return false; }
    void MarkAllLevelsLoaded(int32_t) override {}
    void SetCompressionSupport(int32_t) override { this->m_format = kFormatBgra; }
    int32_t GetCompressionSupport() const override { return 0; }
    bool Realize() override { return false; }
};

class NullProgram : public Context3DProgram {
public:
    NullProgram() : Context3DProgram(nullptr) {}
    bool IsValid() const override { return true; }
    bool Upload(const uint8_t*, size_t, const uint8_t*, size_t, Context3DToplevel*, ShaderErrorContext&) override {
        return true;
    }
};

class NullIndexBuffer : public Context3DIndexBuffer {
public:
    explicit NullIndexBuffer(int32_t usage) : Context3DIndexBuffer(nullptr) { m_usage = usage; }
    bool Upload(const uint16_t*, int32_t, int32_t) override { return true; }
    bool UploadFromWords(const uint32_t*, int32_t, int32_t) override { return true; }
    bool Allocate(int32_t) override { return true; }
};

class NullVertexBuffer : public Context3DVertexBuffer {
public:
    explicit NullVertexBuffer(int32_t usage) : Context3DVertexBuffer(nullptr) { m_usage = usage; }
    bool UploadBytes(const uint8_t*, int32_t, int32_t, int32_t) override { return true; }
    bool UploadNumbers(const double*, int32_t, int32_t) override { return true; }
    bool Allocate(int32_t, int32_t) override { return true; }
};

}  // namespace

Context3DNULL::Context3DNULL(Mode mode, int32_t profile) : Context3D(profile), m_mode(mode) {}

Context3DNULL::~Context3DNULL() { Destroy(); }

Context3DTexture* Context3DNULL::CreateTexture(int32_t, int32_t, int32_t, bool, int32_t) {
    return new NullTextureOf<Context3DTexture>();
}

Context3DCubeTexture* Context3DNULL::CreateCubeTexture(int32_t, int32_t, bool, int32_t) {
    return new NullTextureOf<Context3DCubeTexture>();
}

Context3DProgram* Context3DNULL::CreateProgram() { return new NullProgram(); }

Context3DIndexBuffer* Context3DNULL::CreateIndexBuffer(int32_t, int32_t usage) { return new NullIndexBuffer(usage); }

Context3DVertexBuffer* Context3DNULL::CreateVertexBuffer(int32_t, int32_t, int32_t usage) {
    return new NullVertexBuffer(usage);
}

bool Context3DNULL::PresentToBitmap(Canvas* canvas) {
    if (m_mode == kModeEmpty) return true;
    if (!canvas) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    int32_t width = canvas->CanvasWidth(), height = canvas->CanvasHeight();
    SRECT all;
    all.xmin = 0;
    all.xmax = width;
    all.ymin = 0;
    all.ymax = height;
    if (width <= 0 || height <= 0) {
        // Nothing to lock; the generator still restarts and advances once per row.
        std::srand(0);
        for (int32_t y = 0; y < height; ++y) (void)std::rand();
        return true;
    }
    if (!canvas->LockBits(all, 0)) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    uint8_t* pixels = canvas->GetBits();
    int32_t stride = canvas->GetRowBytes();
    int format = canvas->PixelFormat();
    std::srand(0);
    if (pixels && stride >= width * 4 &&
        (format == Canvas::kFormatOpaque || format == Canvas::kFormatPremultipliedAlpha)) {
        for (int32_t y = 0; y < height; ++y) {
            // One opaque value a row, taken from the generator's low byte over the colour word.
            uint32_t pixel = ((uint32_t(std::rand()) << 8 | m_color) & 0xff00u) | 0xff000000u;
            uint8_t* row = pixels + size_t(y) * size_t(stride);
            for (int32_t x = 0; x < width; ++x) std::memcpy(row + 4 * size_t(x), &pixel, 4);
        }
    } else {
        ZORVEL_ASSERT_FAILED();
        std::srand(0);
    }
    canvas->UnlockBits(false);
    return true;
}
