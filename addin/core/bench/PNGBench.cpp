// The PNG writer beside libpng at the same compression level (9 with every filter tried, or 1
// without filters for fast compression) on a 640x480 picture with alpha; the file sizes are the
// "bytes" counters.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <vector>

#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/PNGWriter.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

class Picture : public Canvas {
public:
    Picture()
        : Canvas(nullptr, kWidth, kHeight, kFormatPremultipliedAlpha, kFlagCpuPixels), pixels(kWidth * kHeight * 4) {
        SetBits(pixels.data());
        SetRowBytes(kWidth * 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &pixels[(y * kWidth + x) * 4];
                const auto a = static_cast<uint8_t>(x < kWidth / 2 ? 255 : (x + y) % 256);
                p[0] = static_cast<uint8_t>(a * (0.5 + 0.5 * std::sin(x * 0.05)));
                p[1] = static_cast<uint8_t>(a * (0.5 + 0.5 * std::cos(y * 0.03)));
                p[2] = static_cast<uint8_t>(a * ((x ^ y) & 0xFF) / 255);
                p[3] = a;
            }
    }
    bool HasBits() override { return true; }
    std::vector<uint8_t> pixels;
};

void OursPNG(benchmark::State& state) {
    Picture picture;
    SRECT rect;
    rect.xmin = 0, rect.xmax = kWidth, rect.ymin = 0, rect.ymax = kHeight;
    size_t size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        PNGByteArrayStream stream(bytes, 0);
        benchmark::DoNotOptimize(PNGWriter::Encode(picture, rect, stream, state.range(0) != 0));
        size = bytes.size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void PeerPNG(benchmark::State& state) {
    Picture picture;
    const bool fast = state.range(0) != 0;
    // libpng takes straight RGBA rows: the same un-premultiplied bytes our writer sends.
    std::vector<uint8_t> rgba(picture.pixels.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const uint8_t a = picture.pixels[i + 3];
        for (int c = 0; c < 3; ++c) {
            const int v = picture.pixels[i + 2 - c];
            rgba[i + c] = static_cast<uint8_t>(a == 0 || a == 255 ? v : std::min(255, v * 256 / a));
        }
        rgba[i + 3] = a;
    }
    size_t size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &bytes, WriteToVector, nullptr);
        png_set_compression_level(png, fast ? 1 : 9);
        png_set_compression_mem_level(png, 9);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, fast ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        for (int y = 0; y < kHeight; ++y) png_write_row(png, &rgba[static_cast<size_t>(y) * kWidth * 4]);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        size = bytes.size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}

}  // namespace

BENCHMARK(OursPNG)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerPNG)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
