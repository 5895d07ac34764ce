// Decoding speed of our video wrappers (FFmpeg's decoder, colour conversion, cropping into the
// page's bitmap) beside FFmpeg's decoder alone on the same VP6 stream, and the encoding speed of
// the VP6 encoder through its driver entry, at camera and screen sizes.
#include "bridge_videocodecs/VP6Encoder.h"
#include "bridge_videocodecs/VideoDecompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kFrames = 30;

// Moving bars: a stream with real motion for the inter frames.
std::vector<std::byte> barsFrame(int width, int height, int shift) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  std::vector<std::byte> rows(stride * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int bar = ((x + shift) * 8 / width) % 8;
      const auto level = [&](int bit) { return std::byte{static_cast<uint8_t>((bar >> bit) & 1 ? 220 : 20)}; };
      std::byte* p = rows.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
      p[0] = level(2);
      p[1] = level(1);
      p[2] = level(0);
    }
  }
  return rows;
}

struct CCollect : NsQuenth::ICompressorConsumer {
  bool handleCompressedData(bool, const CBuffer<std::byte>& payload, std::chrono::milliseconds) override {
    bodies.emplace_back(payload.data(), payload.data() + payload.unread());
    return true;
  }
  std::vector<std::vector<std::byte>> bodies;
};

std::vector<std::vector<std::byte>> encodeStream(int width, int height) {
  CCollect collect;
  CVP6Encoder encoder;
  NsQuenth::TVideoEncoderSettings settings;
  settings.frameSize = CSize(width, height);
  encoder.init(&settings, &collect);
  for (int i = 0; i < kFrames; ++i) {
    auto frame = barsFrame(width, height, i * 4);
    encoder.compressFrame({frame.data(), frame.size()}, settings.frameSize, 24, std::chrono::milliseconds(i));
  }
  return collect.bodies;
}

void OurVp6Decode(benchmark::State& state) {
  const auto stream = encodeStream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoVp6);
    for (const auto& body : stream) {
      auto* copy = new std::byte[body.size()];
      std::memcpy(copy, body.data(), body.size());
      benchmark::DoNotOptimize(decoder->decompressVideo(CVideoMessage(std::chrono::milliseconds(0), {copy, body.size()}, true)));
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(stream.size()),
                                             benchmark::Counter::kIsRate);
}

// FFmpeg's vp6f decoder on the same frames, without conversion: what the wrapper adds is the rest.
void FfmpegVp6DecodeOnly(benchmark::State& state) {
  const auto stream = encodeStream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    const AVCodec* codec = avcodec_find_decoder_by_name("vp6f");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    for (const auto& body : stream) {
      av_new_packet(packet, static_cast<int>(body.size() - 2));
      std::memcpy(packet->data, body.data() + 2, body.size() - 2);
      avcodec_send_packet(context, packet);
      avcodec_receive_frame(context, frame);
      av_frame_unref(frame);
      av_packet_unref(packet);
    }
    avcodec_free_context(&context);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(stream.size()),
                                             benchmark::Counter::kIsRate);
}

void OurVp6Encode(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  std::vector<std::vector<std::byte>> frames;
  for (int i = 0; i < kFrames; ++i) frames.push_back(barsFrame(width, height, i * 4));
  for (auto _ : state) {
    CCollect collect;
    CVP6Encoder encoder;
    NsQuenth::TVideoEncoderSettings settings;
    settings.frameSize = CSize(width, height);
    encoder.init(&settings, &collect);
    for (auto& frame : frames) {
      encoder.compressFrame({frame.data(), frame.size()}, settings.frameSize, 24, std::chrono::milliseconds(0));
    }
    benchmark::DoNotOptimize(collect.bodies.size());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

#define SIZES ->Args({640, 480})->Args({1280, 720})->Args({1366, 768})->Unit(benchmark::kMillisecond)
BENCHMARK(OurVp6Decode) SIZES;
BENCHMARK(FfmpegVp6DecodeOnly) SIZES;
BENCHMARK(OurVp6Encode) SIZES;

}  // namespace

BENCHMARK_MAIN();
