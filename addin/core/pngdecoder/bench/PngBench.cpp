// PNG decode of a 640x480 picture written by libpng (level 6, every filter) with alpha, as a
// palette with some transparent entries, or as grey with alpha: ours into a premultiplied bitmap
// beside libpng reading the same file into 8-bit RGBA rows.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/pngdecoder/PngDecoder.h"
#include "core/sobject/SBitmap.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void Append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void NoFlush(png_structp) {}

// Channels of pixel (x, y): red, green, blue, alpha.
void Sample(int x, int y, png_byte* p) {
    p[0] = static_cast<png_byte>(128 + 100 * std::sin(x * 0.05));
    p[1] = static_cast<png_byte>(128 + 100 * std::cos(y * 0.03));
    p[2] = static_cast<png_byte>((x ^ y) & 0xFF);
    p[3] = static_cast<png_byte>(x < kWidth / 2 ? 255 : (x + y) % 256);
}

const std::string& File(int colourType, bool interlaced) {
    static std::map<std::pair<int, bool>, std::string> files;
    std::string& file = files[{colourType, interlaced}];
    if (!file.empty()) return file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &file, Append, NoFlush);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, kWidth, kHeight, 8, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    const int channels = colourType == PNG_COLOR_TYPE_RGBA ? 4 : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // 256 colours, the first 64 of them partly transparent.
        png_color palette[256];
        png_byte alphas[64];
        for (int i = 0; i < 256; ++i)
            palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)};
        for (int i = 0; i < 64; ++i) alphas[i] = static_cast<png_byte>(i * 4);
        png_set_PLTE(png, info, palette, 256);
        png_set_tRNS(png, info, alphas, 64, nullptr);
    }
    png_write_info(png, info);
    std::vector<png_byte> pixels(static_cast<size_t>(kWidth) * kHeight * channels);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            png_byte rgba[4];
            Sample(x, y, rgba);
            png_byte* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * channels];
            if (channels == 4) std::memcpy(p, rgba, 4);
            if (channels == 2) p[0] = rgba[0], p[1] = rgba[3];
            if (channels == 1) p[0] = static_cast<png_byte>(rgba[0] ^ rgba[2]);
        }
    std::vector<png_bytep> rows;
    for (int y = 0; y < kHeight; ++y) rows.push_back(&pixels[static_cast<size_t>(y) * kWidth * channels]);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

void OursPng(benchmark::State& state) {
    const std::string& file = File(static_cast<int>(state.range(0)), state.range(1) != 0);
    CorePlayer player;
    player.SetCurrentDwzVersion(13);
    for (auto _ : state) {
        SBitmap bitmap;
        PngDecoder decoder(reinterpret_cast<const uint8_t*>(file.data()), static_cast<uint32_t>(file.size()), &bitmap,
                           &player);
        if (!decoder.ReadHeader() || !decoder.Decode()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bitmap.GetBits());
    }
}

struct Reader {
    const std::string* file;
    size_t at;
};
void ReadFrom(png_structp png, png_bytep data, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    std::memcpy(data, reader->file->data() + reader->at, length);
    reader->at += length;
}

void PeerPng(benchmark::State& state) {
    const std::string& file = File(static_cast<int>(state.range(0)), state.range(1) != 0);
    std::vector<png_byte> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    std::vector<png_bytep> rows;
    for (int y = 0; y < kHeight; ++y) rows.push_back(&rgba[static_cast<size_t>(y) * kWidth * 4]);
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        Reader reader{&file, 0};
        png_set_read_fn(png, &reader, ReadFrom);
        png_read_info(png, info);
        // Every kind as 8-bit RGBA, as ours gives.
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(rgba.data());
    }
}

}  // namespace

// Colour type (6 RGBA, 3 palette, 4 grey with alpha), then 1 for interlaced.
void Cases(benchmark::internal::Benchmark* b) {
    b->Args({PNG_COLOR_TYPE_RGBA, 0})
        ->Args({PNG_COLOR_TYPE_RGBA, 1})
        ->Args({PNG_COLOR_TYPE_PALETTE, 0})
        ->Args({PNG_COLOR_TYPE_GRAY_ALPHA, 0})
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(OursPng)->Apply(Cases);
BENCHMARK(PeerPng)->Apply(Cases);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(
        reporter, "ms per 640x480 decode (args: colour type 6 RGBA, 3 palette, 4 grey+alpha; interlaced)", 1e3,
        "libpng");
    return 0;
}
