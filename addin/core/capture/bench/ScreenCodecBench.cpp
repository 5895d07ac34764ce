// The screen encoder at 1080p with 5 % of its blocks changed per frame, beside ffmpeg's encoders
// of codec ids 3 and 6 (libavcodec, called directly, given the same pictures: they find the
// changed blocks themselves). Ours is timed on its worker, from the frame's pick-up to its message;
// ffmpeg's around its encode call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "benchreport/RatioReporter.h"
#include "core/capture/ScreenVideoCompressor.h"
#include "core/capture/testing/ScreenEncoderDriver.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBlock = 128;  // the grab's block for a side of 512 or more
constexpr int kColumns = (kWidth + kBlock - 1) / kBlock;
constexpr int kRows = (kHeight + kBlock - 1) / kBlock;

// A desktop-like picture: flat panels with text-like strokes.
std::vector<uint8_t> Desktop() {
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &picture[(size_t(y) * kWidth + x) * 3];
            const bool stroke = (y % 18) < 12 && ((x * 7 + y * 3) % 11) < 3 && (x / 240) % 2 == 0;
            p[0] = stroke ? 0x20 : 0xF0 - (x / 480) * 0x10;
            p[1] = stroke ? 0x20 : 0xF0;
            p[2] = stroke ? 0x20 : 0xE8 + (y / 540) * 0x08;
        }
    return picture;
}

// Frame n: the desktop with 5 % of the blocks (chosen anew each frame) repainted.
void Dirty(std::vector<uint8_t>* picture, int n) {
    const int blocks = kColumns * kRows * 5 / 100;
    uint32_t seed = 2654435761u * uint32_t(n + 1);
    for (int i = 0; i < blocks; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int block = int(seed >> 8) % (kColumns * kRows);
        const int bx = (block % kColumns) * kBlock, by = (block / kColumns) * kBlock;
        for (int y = by; y < std::min(kHeight, by + kBlock); ++y)
            for (int x = bx + 8; x < std::min(kWidth, bx + 100); ++x)
                (*picture)[(size_t(y) * kWidth + x) * 3 + (n % 3)] ^= uint8_t(0x40 + (x & 7));
    }
}

void OursScreen(benchmark::State& state) {
    ScreenEncoderDriver driver(kWidth, kHeight, kBlock, kBlock);
    std::vector<uint8_t> picture = Desktop();
    driver.Capture(picture);
    driver.Encode();
    int n = 0;
    for (auto _ : state) {
        Dirty(&picture, n++);
        driver.Capture(picture);
        const std::vector<uint8_t> message = driver.Encode();
        benchmark::DoNotOptimize(message.data());
        state.SetIterationTime(double(driver.compressor()->lastCompressMicros()) / 1e6);
    }
}

void PeerScreen(benchmark::State& state, AVCodecID id) {
    const AVCodec* codec = avcodec_find_encoder(id);
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (context == nullptr) {
        state.SkipWithError("no ffmpeg encoder");
        return;
    }
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_BGR24;
    context->time_base = AVRational{1, 25};
    context->gop_size = 1 << 20;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        state.SkipWithError("ffmpeg encoder does not open");
        avcodec_free_context(&context);
        return;
    }
    AVFrame* frame = av_frame_alloc();
    frame->width = kWidth;
    frame->height = kHeight;
    frame->format = AV_PIX_FMT_BGR24;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> picture = Desktop();
    int n = 0;
    auto encode = [&] {
        av_frame_make_writable(frame);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(frame->data[0] + y * frame->linesize[0], &picture[size_t(y) * kWidth * 3], size_t(kWidth) * 3);
        frame->pts = n;
        avcodec_send_frame(context, frame);
        while (avcodec_receive_packet(context, packet) == 0) av_packet_unref(packet);
    };
    encode();
    for (auto _ : state) {
        Dirty(&picture, n++);
        const auto start = std::chrono::steady_clock::now();
        encode();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

BENCHMARK(OursScreen)->Name("OursScreen1080pDirty5")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerScreen, v1, AV_CODEC_ID_FLASHSV)
    ->Name("PeerScreen1080pDirty5")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerScreen, v2, AV_CODEC_ID_FLASHSV2)
    ->Name("PeerScreen2_1080pDirty5")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ms", 1e3, "ffmpeg's screen video encoder (codec id 3)");
    const double ours = reporter.medianRealSeconds("OursScreen1080pDirty5/manual_time");
    const double v2 = reporter.medianRealSeconds("PeerScreen2_1080pDirty5/manual_time");
    if (ours > 0 && v2 > 0)
        std::printf("ffmpeg's version 2 encoder (codec id 6): %.3f ms per frame, ours / it = %.2f\n", v2 * 1e3,
                    ours / v2);
    return 0;
}
