// Encoding cost of the gateway's media per second of media: camera frames (B, G, R, 1280 x 720,
// 30 a second) through our converter, VP8 encoder and packetizer, and 48000 Hz mono through our
// Opus encoder and packetizer; beside each, FFmpeg's own path (swscale and its libvpx and libopus
// encoders at the same settings). Prints CPU seconds per media second and our/peer ratios.
#include "webrtc/ImageConverter.h"
#include "webrtc/OpusAudioEncoder.h"
#include "webrtc/Vp8Encoder.h"
#include "webrtc/Vp8Packetizer.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace {

using namespace webrtc;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr int kKbps = 1500;
constexpr int kRate = 48000;
constexpr int kBlock = 960;  // 20 ms

std::map<std::string, double> gCpuPerMediaSecond;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One second of a moving picture in B, G, R.
const std::vector<std::vector<std::uint8_t>>& frames() {
  static const auto made = [] {
    std::vector<std::vector<std::uint8_t>> out;
    for (int f = 0; f < kFps; ++f) {
      std::vector<std::uint8_t> bgr(static_cast<std::size_t>(kWidth) * kHeight * 3);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          auto* p = &bgr[(static_cast<std::size_t>(y) * kWidth + x) * 3];
          const bool square = ((x + 8 * f) / 64 + y / 64) % 3 == 0;
          p[0] = static_cast<std::uint8_t>(square ? 230 : 100 + 50 * std::sin((x + f) * 0.02));
          p[1] = static_cast<std::uint8_t>(120 + 60 * std::cos(y * 0.015));
          p[2] = static_cast<std::uint8_t>((x * y + f) % 256 / 4 + 64);
        }
      }
      out.push_back(std::move(bgr));
    }
    return out;
  }();
  return made;
}

const std::vector<std::int16_t>& speech() {
  static const auto made = [] {
    std::vector<std::int16_t> out(kRate);
    for (int i = 0; i < kRate; ++i) {
      out[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 220 * i / kRate) * (0.6 + 0.4 * std::sin(i * 0.0005)) +
                                         2000 * std::sin(2 * M_PI * 1750 * i / kRate));
    }
    return out;
  }();
  return made;
}

template <typename Encode>
void measure(benchmark::State& state, const std::string& name, Encode&& encodeOneSecond) {
  double cpu = 0;
  int seconds = 0;
  for (auto _ : state) {
    const double start = cpuSeconds();
    encodeOneSecond();
    cpu += cpuSeconds() - start;
    ++seconds;
  }
  gCpuPerMediaSecond[name] = cpu / seconds;
  state.counters["cpu_s_per_media_s"] = cpu / seconds;
}

void BM_OurVp8Camera720p30(benchmark::State& state) {
  ImageConverter converter;
  Vp8Encoder encoder({kWidth, kHeight, kFps}, kKbps);
  Vp8Packetizer packetizer;
  std::int64_t ms = 0;
  std::size_t bytes = 0;
  measure(state, "vp8 ours", [&] {
    for (const auto& bgr : frames()) {
      VideoFrame frame{{kWidth, kHeight, kWidth * 3, PixelFormat::kBgr24, std::make_shared<const std::vector<std::uint8_t>>(bgr)},
                       ms += 33};
      converter.process(MediaUnit(std::move(frame)), [&](MediaUnit&& i420) {
        encoder.process(std::move(i420), [&](MediaUnit&& encoded) {
          packetizer.process(std::move(encoded), [&](MediaUnit&& p) { bytes += std::get<RtpPayload>(p).data.size(); });
        });
      });
    }
  });
  state.counters["kbit_per_s"] = benchmark::Counter(static_cast<double>(bytes) * 8 / 1000 / state.iterations());
}

void BM_PeerFfmpegVp8Camera720p30(benchmark::State& state) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libvpx");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = kWidth;
  ctx->height = kHeight;
  ctx->time_base = {1, 1000};
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->bit_rate = kKbps * 1000;
  ctx->thread_count = 2;
  av_opt_set(ctx->priv_data, "deadline", "realtime", 0);
  av_opt_set_int(ctx->priv_data, "cpu-used", 10, 0);
  av_opt_set_int(ctx->priv_data, "lag-in-frames", 0, 0);
  if (avcodec_open2(ctx, codec, nullptr) != 0) {
    state.SkipWithError("no libvpx encoder in FFmpeg");
    return;
  }
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR24, kWidth, kHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
  AVFrame* picture = av_frame_alloc();
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = kWidth;
  picture->height = kHeight;
  av_frame_get_buffer(picture, 32);
  AVPacket* packet = av_packet_alloc();
  std::int64_t pts = 0;
  measure(state, "vp8 peer", [&] {
    for (const auto& bgr : frames()) {
      const std::uint8_t* src[] = {bgr.data()};
      const int srcStride[] = {kWidth * 3};
      av_frame_make_writable(picture);
      sws_scale(sws, src, srcStride, 0, kHeight, picture->data, picture->linesize);
      picture->pts = pts += 33;
      avcodec_send_frame(ctx, picture);
      while (avcodec_receive_packet(ctx, packet) == 0) av_packet_unref(packet);
    }
  });
  av_packet_free(&packet);
  av_frame_free(&picture);
  sws_freeContext(sws);
  avcodec_free_context(&ctx);
}

void BM_OurOpus48kMono(benchmark::State& state) {
  OpusAudioEncoder encoder({kRate, 1});
  OpusPacketizer packetizer;
  measure(state, "opus ours", [&] {
    for (int at = 0; at + kBlock <= kRate; at += kBlock) {
      auto data = std::make_shared<std::vector<std::uint8_t>>(kBlock * 2);
      std::memcpy(data->data(), speech().data() + at, kBlock * 2);
      encoder.process(MediaUnit(AudioFrame{{kRate, 1}, data, 20, at / 48}), [&](MediaUnit&& encoded) {
        packetizer.process(std::move(encoded), [](MediaUnit&&) {});
      });
    }
  });
}

void BM_PeerFfmpegOpus48kMono(benchmark::State& state) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libopus");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = kRate;
  ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&ctx->ch_layout, 1);
  ctx->bit_rate = 32000;
  av_opt_set(ctx->priv_data, "application", "voip", 0);
  if (avcodec_open2(ctx, codec, nullptr) != 0) {
    state.SkipWithError("no libopus encoder in FFmpeg");
    return;
  }
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_SAMPLE_FMT_S16;
  frame->nb_samples = kBlock;
  frame->sample_rate = kRate;
  av_channel_layout_default(&frame->ch_layout, 1);
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  std::int64_t pts = 0;
  measure(state, "opus peer", [&] {
    for (int at = 0; at + kBlock <= kRate; at += kBlock) {
      av_frame_make_writable(frame);
      std::memcpy(frame->data[0], speech().data() + at, kBlock * 2);
      frame->pts = pts += kBlock;
      avcodec_send_frame(ctx, frame);
      while (avcodec_receive_packet(ctx, packet) == 0) av_packet_unref(packet);
    }
  });
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
}

BENCHMARK(BM_OurVp8Camera720p30)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PeerFfmpegVp8Camera720p30)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OurOpus48kMono)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PeerFfmpegOpus48kMono)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-6s %18s %18s %8s\n", "codec", "ours cpu s/media s", "peer cpu s/media s", "ratio");
  for (const char* codec : {"vp8", "opus"}) {
    const double ours = gCpuPerMediaSecond[std::string(codec) + " ours"];
    const double peer = gCpuPerMediaSecond[std::string(codec) + " peer"];
    if (ours > 0 && peer > 0) std::printf("%-6s %18.4f %18.4f %8.2f\n", codec, ours, peer, ours / peer);
  }
  benchmark::Shutdown();
  return 0;
}
