// The print job's page masks.
#include "zvmglue/system/PrintJobGlue.h"

#include "core/PlayerHost/Canvas.h"
#include "core/SRECT.h"
#include "core/sobject/SBitmap.h"

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr int32_t kAlphaByte = 3;

}  // namespace

std::unique_ptr<SBitmap> CreatePrintMask(Canvas* canvas, int32_t onValue) {
    int format = canvas->PixelFormat();
    if (format != Canvas::kFormatOpaque && format != Canvas::kFormatPremultipliedAlpha) return nullptr;
    int32_t width = canvas->CanvasWidth();
    int32_t height = canvas->CanvasHeight();
    auto mask = std::make_unique<SBitmap>();
    if (width <= 0 || height <= 0 || !mask->AllocBits(SBitmap::kFormat1Bit, width, height)) return nullptr;
    uint32_t colors[2];
    colors[onValue != 0 ? 1 : 0] = kOpaqueBlack;
    colors[onValue != 0 ? 0 : 1] = kOpaqueWhite;
    mask->SetColorTable(colors, 2);
    if (!canvas->LockBits()) return nullptr;
    const int32_t stride = canvas->GetRowBytes();
    const uint8_t* pixels = canvas->GetBits();
    if (pixels == nullptr) {
        canvas->UnlockBits(false);
        return nullptr;
    }
    mask->LockBits(false);
    uint8_t* bits = mask->GetBits();
    int32_t maskStride = mask->GetRowBytes();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<int64_t>(y) * stride;
        uint8_t* out = bits + static_cast<int64_t>(y) * maskStride;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            if (row[4 * x + kAlphaByte] == 255) {
                out[x >> 3] |= bit;
            } else {
                out[x >> 3] &= static_cast<uint8_t>(~bit);
            }
        }
    }
    mask->UnlockBits();
    canvas->UnlockBits(false);
    return mask;
}
