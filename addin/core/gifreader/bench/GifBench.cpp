// GIF decode of a 640x480 picture of 256 colours written by giflib: ours into an 8-bit bitmap
// beside giflib's DGifSlurp of the same file.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "core/gifreader/GifDecoder.h"
#include "core/sobject/SBitmap.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

int Append(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return length;
}

const std::string& File() {
    static const std::string file = [] {
        std::string out;
        int error = 0;
        GifFileType* gif = EGifOpen(&out, Append, &error);
        ColorMapObject* map = GifMakeMapObject(256, nullptr);
        for (int i = 0; i < 256; ++i)
            map->Colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                              static_cast<GifByteType>(i * 3)};
        EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
        std::vector<GifPixelType> line(kWidth);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                line[static_cast<size_t>(x)] = static_cast<GifPixelType>((x / 4 + y / 3) ^ (x * y >> 9));
            EGifPutLine(gif, line.data(), kWidth);
        }
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        return out;
    }();
    return file;
}

void OursGif(benchmark::State& state) {
    const std::string& file = File();
    for (auto _ : state) {
        SBitmap bitmap;
        GifDecoder decoder(reinterpret_cast<const uint8_t*>(file.data()), static_cast<uint32_t>(file.size()), &bitmap);
        if (!decoder.ReadHeader() || !decoder.Decode()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bitmap.GetBits());
    }
}

struct Source {
    const std::string* file;
    size_t at;
};
int ReadFrom(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<Source*>(gif->UserData);
    const size_t count = std::min(static_cast<size_t>(length), source->file->size() - source->at);
    std::memcpy(out, source->file->data() + source->at, count);
    source->at += count;
    return static_cast<int>(count);
}

void PeerGif(benchmark::State& state) {
    const std::string& file = File();
    for (auto _ : state) {
        Source source{&file, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&source, ReadFrom, &error);
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
}

}  // namespace

BENCHMARK(OursGif)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerGif)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms per 640x480 decode", 1e3, "giflib");
    return 0;
}
