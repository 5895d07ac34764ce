// Script bitmap-data operations with arguments taken from the input: pixel reads and writes, flood
// fills, bounds, thresholds, channel copies, merges, palette maps, comparisons, hit tests,
// scrolls, noise, Perlin noise and dissolves on small canvases of both formats.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/bmpfilters/BitmapNoise.h"
#include "core/bmpfilters/BitmapPixelOps.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_pos < m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return v;
    }
    // Coordinates mostly near the canvases, sometimes far outside.
    int32_t Coordinate() {
        const uint8_t kind = Byte();
        if (kind % 16 == 0) return static_cast<int32_t>(Word());
        return static_cast<int8_t>(Byte()) / 4;
    }
    SRECT Rect() {
        const int32_t x = Coordinate(), y = Coordinate();
        const int32_t w = Byte() % 40, h = Byte() % 40;
        // A corner near the largest coordinate keeps its rectangle inside 32 bits.
        auto end = [](int32_t from, int32_t size) {
            return static_cast<int32_t>(std::min<int64_t>(int64_t{from} + size, INT32_MAX));
        };
        return MakeRect(x, y, end(x, w), end(y, h));
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

constexpr int kOperations = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    Reader in(data, size);
    std::unique_ptr<PixelCanvas> canvases[2] = {PixelCanvas::Create(1 + in.Byte() % 24, 1 + in.Byte() % 24, 1),
                                                PixelCanvas::Create(1 + in.Byte() % 24, 1 + in.Byte() % 24, 0)};
    for (auto& c : canvases)
        for (int32_t y = 0; y < c->CanvasHeight(); ++y)
            for (int32_t x = 0; x < c->CanvasWidth(); ++x) c->SetPixel(x, y, ScalePixelByAlpha(in.Word(), in.Byte()));
    std::vector<int32_t> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = static_cast<int32_t>(static_cast<uint32_t>(i) * 0x01010101u);
    for (int step = 0; step < 32 && in.More(); ++step) {
        const uint8_t op = in.Byte();
        PixelCanvas* a = canvases[op >> 7].get();
        PixelCanvas* b = canvases[(op >> 6) & 1].get();
        switch (op % kOperations) {
        case 0: (void)BitmapPixelOps::GetPixel32(a, in.Coordinate(), in.Coordinate()); break;
        case 1: BitmapPixelOps::SetPixel32(a, in.Coordinate(), in.Coordinate(), in.Word()); break;
        case 2: BitmapPixelOps::SetPixel(a, in.Coordinate(), in.Coordinate(), in.Word()); break;
        case 3: {
            SRECT changed;
            BitmapPixelOps::FloodFillCanvas(a, in.Rect(), in.Coordinate(), in.Coordinate(), in.Word(), &changed);
            break;
        }
        case 4: {
            SRECT r;
            BitmapPixelOps::GetColorBoundsRect(a, in.Rect(), in.Word(), in.Word(), &r, in.Byte() & 1);
            break;
        }
        case 5:
            BitmapPixelOps::Threshold(a, b, in.Rect(), in.Coordinate(), in.Coordinate(), in.Word(), in.Word(),
                                      in.Word(), in.Byte() % 8, in.Byte() & 1);
            break;
        case 6:
            BitmapPixelOps::CopyChannel(a, b, in.Rect(), in.Coordinate(), in.Coordinate(), in.Byte() % 10,
                                        in.Byte() % 10);
            break;
        case 7:
            BitmapPixelOps::Merge(a, b, in.Rect(), in.Coordinate(), in.Coordinate(), in.Word(), in.Word(), in.Word(),
                                  in.Word());
            break;
        case 8:
            BitmapPixelOps::PaletteMap(a, b, in.Rect(), in.Coordinate(), in.Coordinate(),
                                       in.Byte() & 1 ? palette.data() : nullptr, nullptr,
                                       in.Byte() & 1 ? palette.data() : nullptr, nullptr);
            break;
        case 9: (void)BitmapPixelOps::Compare(a, b); break;
        case 10:
            (void)BitmapPixelOps::HitTestBitmap(a, in.Byte(), in.Coordinate(), in.Coordinate(), b, in.Byte(),
                                                in.Coordinate(), in.Coordinate());
            (void)BitmapPixelOps::HitTestPoint(a, in.Byte(), in.Coordinate(), in.Coordinate(), in.Coordinate(),
                                               in.Coordinate());
            break;
        case 11: BitmapPixelOps::Scroll(a, in.Coordinate(), in.Coordinate()); break;
        case 12: {
            const uint32_t low = in.Byte(), high = in.Byte();
            NoiseFill(a, in.Rect(), static_cast<int32_t>(in.Word()), std::min(low, high), std::max(low, high),
                      in.Byte() & 15, in.Byte() & 1);
            break;
        }
        case 13: {
            const int32_t octaves = in.Byte() % 4;
            double offsets[4] = {static_cast<double>(in.Coordinate()), 0, 1.5, -3};
            PerlinNoiseFill(a, in.Rect(), octaves, static_cast<int32_t>(in.Word()), in.Byte() & 1, in.Byte() & 1,
                            static_cast<double>(static_cast<int8_t>(in.Byte())),
                            static_cast<double>(static_cast<int8_t>(in.Byte())), in.Byte() & 15, in.Byte() & 1, offsets,
                            offsets);
            break;
        }
        case 14:
            PixelDissolve(a, in.Rect(), b, in.Coordinate(), in.Coordinate(), static_cast<int32_t>(in.Word()),
                          in.Word() % 2000, in.Word());
            break;
        default: (void)BitmapPixelOps::HitTestRect(a, in.Byte(), in.Coordinate(), in.Coordinate(), in.Rect()); break;
        }
    }
    return 0;
}
