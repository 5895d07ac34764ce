// The bitmap encoders on any canvas: the first bytes choose the size, the format, the rectangle
// and the quality, the rest are the pixels (repeated to fill the canvas).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "zvmglue/display/ImageGlue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const int32_t width = 1 + data[0] % 64;
    const int32_t height = 1 + data[1] % 64;
    const int32_t format = data[2] & 1;
    const bool png = (data[2] & 2) != 0;
    const int32_t quality = data[3] % 101;
    SRECT rect = MakeRect(data[4] % width, data[5] % height, 0, 0);
    rect.xmax = rect.xmin + 1 + data[6] % (width - rect.xmin);
    rect.ymax = rect.ymin + 1 + data[7] % (height - rect.ymin);
    auto canvas = PixelCanvas::Create(width, height, format);
    if (canvas == nullptr || !canvas->LockBits()) return 0;
    const uint8_t* pixels = data + 8;
    const size_t count = size - 8;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t value = 0;
            for (int32_t k = 0; k < 4 && count > 0; ++k) {
                value = (value << 8) | pixels[(static_cast<size_t>(y * width + x) * 4 + k) % count];
            }
            // Stored form: premultiplied (no channel above alpha) or opaque.
            const uint32_t a = value >> 24;
            if (format == 1) {
                value = ScalePixelByAlpha(value | 0xFF000000u, a);
            } else {
                value |= 0xFF000000u;
            }
            canvas->SetPixel(x, y, value);
        }
    }
    std::vector<uint8_t> out;
    if (png) {
        EncodePng(canvas.get(), rect, (data[3] & 1) != 0, &out);
    } else {
        EncodeJpeg(canvas.get(), rect, quality, &out);
    }
    canvas->UnlockBits(false);
    return 0;
}
