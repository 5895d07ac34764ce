// The box blur of the blur filter (four channels) and of the shadow planes (one channel) on a
// 1080p image beside pixman's separable convolution and OpenCV's box filter with the same box run
// for the same passes; the colour matrix and convolution filters beside OpenCV's transform and
// filter2D. Everything runs on one thread. After the runs it prints, for each case, our time, the
// peers' and the ratios.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/bmpfilters/BoxBlur.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"

namespace {

int32_t g_width = 1920;
int32_t g_height = 1080;

using Key = std::tuple<int, int, int>;  // channels, size, passes
std::map<Key, double> g_ours;
std::map<Key, double> g_peer;
std::map<Key, double> g_opencv;
// The filters, by name: ours and OpenCV's.
std::map<std::string, double> g_filterOurs;
std::map<std::string, double> g_filterOpenCV;

std::vector<uint8_t> Pixels(int channels) {
    std::vector<uint8_t> v(static_cast<size_t>(g_width) * g_height * channels);
    std::mt19937 random(5);
    for (auto& b : v) b = static_cast<uint8_t>(random());
    if (channels == 4)
        for (size_t i = 0; i < v.size(); i += 4) v[i + 3] = 255;  // opaque, so pixman's values are the same
    return v;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Ours(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0)), size = static_cast<int>(state.range(1));
    const int passes = static_cast<int>(state.range(2));
    std::vector<uint8_t> src = Pixels(channels), work(src.size()), dst(src.size());
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (channels == 4) {
            BlurLines32(src.data(), g_width * 4, work.data(), g_height * 4, g_width, g_height, size, passes);
            BlurLines32(work.data(), g_height * 4, dst.data(), g_width * 4, g_height, g_width, size, passes);
        } else {
            BlurLines8(src.data(), g_width, work.data(), g_height, g_width, g_height, size, passes);
            BlurLines8(work.data(), g_height, dst.data(), g_width, g_height, g_width, size, passes);
        }
        benchmark::DoNotOptimize(dst.data());
        total += Seconds(start);
    }
    g_ours[{channels, size, passes}] = total / static_cast<double>(state.iterations());
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(g_width) * g_height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void Pixman(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0)), size = static_cast<int>(state.range(1));
    const int passes = static_cast<int>(state.range(2));
    const pixman_format_code_t format = channels == 4 ? PIXMAN_a8r8g8b8 : PIXMAN_a8;
    // A box of the blur's width (odd, at least 1), separable, no subpixel phases.
    const int taps = std::max(1, size | 1);
    std::vector<pixman_fixed_t> params = {pixman_int_to_fixed(taps), pixman_int_to_fixed(taps), 0, 0};
    for (int axis = 0; axis < 2; ++axis)
        for (int i = 0; i < taps; ++i) params.push_back(pixman_double_to_fixed(1.0 / taps));
    const int stride = ((g_width * channels + 3) / 4) * 4;
    std::vector<uint32_t> a(static_cast<size_t>(stride / 4) * g_height), b(a.size());
    const std::vector<uint8_t> src = Pixels(channels);
    for (int y = 0; y < g_height; ++y)
        std::memcpy(reinterpret_cast<uint8_t*>(a.data()) + y * stride, src.data() + y * g_width * channels,
                    static_cast<size_t>(g_width) * channels);
    pixman_image_t* ia = pixman_image_create_bits(format, g_width, g_height, a.data(), stride);
    pixman_image_t* ib = pixman_image_create_bits(format, g_width, g_height, b.data(), stride);
    for (pixman_image_t* image : {ia, ib}) {
        pixman_image_set_filter(image, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(),
                                static_cast<int>(params.size()));
        pixman_image_set_repeat(image, PIXMAN_REPEAT_PAD);
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < passes; ++p) {
            pixman_image_t* from = p % 2 == 0 ? ia : ib;
            pixman_image_t* to = p % 2 == 0 ? ib : ia;
            pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, g_width, g_height);
        }
        benchmark::DoNotOptimize(b.data());
        total += Seconds(start);
    }
    pixman_image_unref(ia);
    pixman_image_unref(ib);
    g_peer[{channels, size, passes}] = total / static_cast<double>(state.iterations());
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(g_width) * g_height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void OpenCV(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0)), size = static_cast<int>(state.range(1));
    const int passes = static_cast<int>(state.range(2));
    const int taps = std::max(1, size | 1);
    std::vector<uint8_t> src = Pixels(channels);
    const cv::Mat in(g_height, g_width, CV_8UC(channels), src.data());
    cv::Mat a = in.clone(), b = in.clone();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < passes; ++p) {
            cv::blur(p % 2 == 0 ? a : b, p % 2 == 0 ? b : a, cv::Size(taps, taps), cv::Point(-1, -1),
                     cv::BORDER_REPLICATE);
        }
        benchmark::DoNotOptimize(b.data);
        total += Seconds(start);
    }
    g_opencv[{channels, size, passes}] = total / static_cast<double>(state.iterations());
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(g_width) * g_height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// An opaque 32-bit canvas of random pixels and the same pixels as an OpenCV image.
std::unique_ptr<PixelCanvas> OpaqueCanvas() {
    auto canvas = PixelCanvas::Create(g_width, g_height, 1);
    const std::vector<uint8_t> bytes = Pixels(4);
    for (int32_t y = 0; y < g_height; ++y)
        std::memcpy(canvas->BaseBits() + static_cast<ptrdiff_t>(y) * canvas->RowBytes(),
                    bytes.data() + static_cast<size_t>(y) * g_width * 4, static_cast<size_t>(g_width) * 4);
    return canvas;
}

ColorMatrixBitmapFilter Sepia() {
    ColorMatrixBitmapFilter f;
    const float m[20] = {0.393f, 0.769f, 0.189f, 0, 10, 0.349f, 0.686f, 0.168f, 0, 5,
                         0.272f, 0.534f, 0.131f, 0, 0,  0,      0,      0,      1, 0};
    std::copy(std::begin(m), std::end(m), f.matrix);
    f.Prepare();
    return f;
}

// A sharpening kernel of the side (the general path), or with smooth the 3 x 3 binomial one over
// 16 (small integers: the integer path).
std::vector<float> ConvolutionWeights(int side, bool smooth) {
    if (smooth)
        return {1 / 16.0f, 2 / 16.0f, 1 / 16.0f, 2 / 16.0f, 4 / 16.0f, 2 / 16.0f, 1 / 16.0f, 2 / 16.0f, 1 / 16.0f};
    std::vector<float> w(static_cast<size_t>(side) * side, -1.0f);
    w[w.size() / 2] = static_cast<float>(side * side);
    return w;
}

std::string ConvolutionName(int side, bool smooth) {
    return "convolution " + std::to_string(side) + "x" + std::to_string(side) + (smooth ? " integer" : "");
}

ConvolutionBitmapFilter Convolution(int side, bool smooth) {
    ConvolutionBitmapFilter f;
    f.SetMatrixSize(side, side);
    f.matrix = ConvolutionWeights(side, smooth);
    f.divisor = 1;
    if (smooth) {
        for (float& w : f.matrix) w *= 16;
        f.divisor = 16;
    }
    return f;
}

template <typename Run>
void TimeIt(benchmark::State& state, double* total, Run run) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run();
        *total += Seconds(start);
    }
    *total /= static_cast<double>(state.iterations());
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(g_width) * g_height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void OursColorMatrix(benchmark::State& state) {
    auto src = OpaqueCanvas();
    auto dst = PixelCanvas::Create(g_width, g_height, 1);
    const ColorMatrixBitmapFilter f = Sepia();
    double total = 0;
    TimeIt(state, &total, [&] { f.Apply(src.get(), src->Bounds(), dst.get(), src->Bounds(), src->Bounds(), {}); });
    g_filterOurs["colour matrix"] = total;
}

void OpenCVColorMatrix(benchmark::State& state) {
    std::vector<uint8_t> src = Pixels(4);
    const cv::Mat in(g_height, g_width, CV_8UC4, src.data());
    cv::Mat out;
    // Channels in memory are blue, green, red, alpha: the sepia rows reordered for them.
    float rows[20] = {0.131f, 0.534f, 0.272f, 0, 0,  0.168f, 0.686f, 0.349f, 0, 5,
                      0.189f, 0.769f, 0.393f, 0, 10, 0,      0,      0,      1, 0};
    const cv::Mat m(4, 5, CV_32F, rows);
    double total = 0;
    TimeIt(state, &total, [&] { cv::transform(in, out, m); });
    g_filterOpenCV["colour matrix"] = total;
}

void OursConvolution(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const bool smooth = state.range(1) != 0;
    auto src = OpaqueCanvas();
    const ConvolutionBitmapFilter f = Convolution(side, smooth);
    SRECT rect;
    f.CalcFilterRect(src->Bounds(), src->Bounds(), &rect, 1, {});
    auto dst = PixelCanvas::Create(rect.xmax - rect.xmin, rect.ymax - rect.ymin, 1);
    double total = 0;
    TimeIt(state, &total, [&] { f.Apply(src.get(), src->Bounds(), dst.get(), rect, src->Bounds(), {}); });
    g_filterOurs[ConvolutionName(side, smooth)] = total;
}

void OpenCVConvolution(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const bool smooth = state.range(1) != 0;
    std::vector<uint8_t> src = Pixels(4);
    const cv::Mat in(g_height, g_width, CV_8UC4, src.data());
    std::vector<float> weights = ConvolutionWeights(side, smooth);
    const cv::Mat kernel(side, side, CV_32F, weights.data());
    cv::Mat out;
    double total = 0;
    TimeIt(state, &total, [&] { cv::filter2D(in, out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
    g_filterOpenCV[ConvolutionName(side, smooth)] = total;
}

// A bevel on a small bitmap, filtered in place, by distance: a far offset (as a movie's tag may
// give) against the default one. No outside library draws this effect; the near case is the
// figure to compare with.
std::map<int, double> g_bevel;

void OursBevelByDistance(benchmark::State& state) {
    const int distance = static_cast<int>(state.range(0));
    auto src = PixelCanvas::Create(64, 48, 1);
    for (int32_t y = 8; y < 40; ++y)
        for (int32_t x = 8; x < 56; ++x) src->SetPixel(x, y, 0xFF406080u);
    auto dst = PixelCanvas::Create(64, 48, 1);
    BevelBitmapFilter f;
    f.distance = distance;
    f.angle = 0.01;
    f.quality = 3;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f.Apply(src.get(), src->Bounds(), dst.get(), src->Bounds(), src->Bounds(), {});
        total += Seconds(start);
    }
    g_bevel[distance] = total / static_cast<double>(state.iterations());
}

void Cases(benchmark::internal::Benchmark* b) {
    for (int channels : {4, 1})
        for (int size : {4, 16, 64, 254})
            for (int passes : {1, 2, 3}) b->Args({channels, size, passes});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(Ours)->Apply(Cases);
BENCHMARK(Pixman)->Apply(Cases);
BENCHMARK(OpenCV)->Apply(Cases);
BENCHMARK(OursColorMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCVColorMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(OursConvolution)->Args({3, 0})->Args({5, 0})->Args({3, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCVConvolution)->Args({3, 0})->Args({5, 0})->Args({3, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(OursBevelByDistance)->Arg(4)->Arg(65535)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // --smoke: a small image, so that one iteration of every case stays quick in a debug build.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            g_width = 32;
            g_height = 18;
            continue;
        }
        args.push_back(argv[i]);
    }
    cv::setNumThreads(0);  // one thread, as ours run without a pool here
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-8s %5s %6s %10s %10s %10s %8s %8s\n", "channels", "size", "passes", "ours ms", "pixman ms",
                "opencv ms", "/pixman", "/opencv");
    for (const auto& [key, ours] : g_ours) {
        // A peer left out by --benchmark_filter (pixman's wide boxes take minutes) shows "-".
        const auto column = [](const std::map<Key, double>& peer, const Key& k, double ours, char* time, char* ratio) {
            const auto found = peer.find(k);
            std::snprintf(time, 16, "%s", "-");
            std::snprintf(ratio, 16, "%s", "-");
            if (found == peer.end()) return;
            std::snprintf(time, 16, "%.3f", found->second * 1e3);
            std::snprintf(ratio, 16, "%.2f", ours / found->second);
        };
        char pixmanTime[16], pixmanRatio[16], opencvTime[16], opencvRatio[16];
        column(g_peer, key, ours, pixmanTime, pixmanRatio);
        column(g_opencv, key, ours, opencvTime, opencvRatio);
        const auto [channels, size, passes] = key;
        std::printf("%-8d %5d %6d %10.3f %10s %10s %8s %8s\n", channels, size, passes, ours * 1e3, pixmanTime,
                    opencvTime, pixmanRatio, opencvRatio);
    }
    std::printf("\n%-24s %10s %10s %8s\n", "filter", "ours ms", "opencv ms", "ratio");
    for (const auto& [name, ours] : g_filterOurs) {
        const auto opencv = g_filterOpenCV.find(name);
        if (opencv == g_filterOpenCV.end()) continue;
        std::printf("%-24s %10.3f %10.3f %8.2f\n", name.c_str(), ours * 1e3, opencv->second * 1e3,
                    ours / opencv->second);
    }
    std::printf("\n%-24s %10s %10s\n", "bevel 64 x 48, distance", "ours ms", "/near");
    for (const auto& [distance, ours] : g_bevel) {
        const auto near = g_bevel.find(4);
        std::printf("%-24d %10.3f %10.2f\n", distance, ours * 1e3,
                    near == g_bevel.end() || near->second <= 0 ? 0.0 : ours / near->second);
    }
    benchmark::Shutdown();
    return 0;
}
