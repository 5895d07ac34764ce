// Encoding speed and picture quality of the VP6 encoder for each speed class at three picture
// sizes, side by side with libvpx's VP8 encoder in real-time mode at the same size, frame rate
// and bit rate. Prints at the end the time ratio (our time per frame over the peer's; 1.0 is
// parity, below 1 is faster) beside both PSNRs. Vp6EncodePlain runs the encoder
// with its processor-specific variants switched off (the same stream, for comparison).
#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/machinespecific.h"
#include "vp6enc/mbloop.h"
#include "vp6enc/vp6driver.h"

namespace {

using vp6enc::MakeFourcc;

constexpr int kFps = 30;
constexpr int kFrames = 30;

struct Size {
  int width;
  int height;
  int kbps;
};
const Size kSizes[] = {{320, 240, 300}, {640, 480, 600}, {1280, 720, 1500}};

// A moving test card: smooth shading, sharp moving squares and a little noise; made once per size.
const std::vector<std::vector<uint8_t>>& Content(int w, int h) {
  static std::map<int, std::vector<std::vector<uint8_t>>> cache;
  std::vector<std::vector<uint8_t>>& frames = cache[w * 10000 + h];
  if (!frames.empty()) return frames;
  uint32_t seed = 1;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        seed = seed * 1664525 + 1013904223;
        int v = static_cast<int>(128 + 60 * std::sin((x + 2 * f) * 0.03) * std::cos((y - f) * 0.02));
        if (((x + 3 * f) / 32 + (y + f) / 32) % 4 == 0) v = 220;
        v += static_cast<int>((seed >> 28) & 3);
        frame[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::min(255, std::max(0, v)));
      }
    }
    for (size_t i = static_cast<size_t>(w) * h; i < frame.size(); ++i) {
      frame[i] = static_cast<uint8_t>(128 + ((i + f) % 24) - 12);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

struct Result {
  double fps = 0;
  double psnr = 0;
  double kbps = 0;
};
std::map<std::string, Result> gResults;

std::string Key(const char* codec, int speed, const Size& s) {
  return std::string(codec) + "/" + std::to_string(speed) + "/" + std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Y-plane PSNR of a reconstruction against its source frame, measured alike for both encoders
// and outside their timing; bottomUp: the reconstruction's first row is the picture's last.
double LumaPsnr(const uint8_t* recon, int stride, bool bottomUp, const uint8_t* source, int width, int height) {
  double squared = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = recon + static_cast<ptrdiff_t>(y) * stride;
    const uint8_t* b = source + static_cast<size_t>(bottomUp ? height - 1 - y : y) * width;
    for (int x = 0; x < width; ++x) squared += double(a[x] - b[x]) * (a[x] - b[x]);
  }
  const double n = double(width) * height;
  return squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / squared);
}

void EncodeVp6(benchmark::State& state, bool plain) {
  const Size& size = kSizes[state.range(0)];
  const int speedClass = static_cast<int>(state.range(1));
  const auto& frames = Content(size.width, size.height);
  DriverProcVP6(0, 0, vp6drv::kDrvLoad, 0, 0);
  // After the load, which installs the variants this processor runs.
  if (plain) vp6enc::CMachineSpecificConfig(0);
  vp6drv::OpenRequest open{sizeof(open), vp6drv::kTypeVideoCompressor, MakeFourcc('V', 'P', '6', '2'), 0, 1};
  const uint64_t handle = static_cast<uint64_t>(DriverProcVP6(0, 0, vp6drv::kDrvOpen, 0, reinterpret_cast<intptr_t>(&open)));
  vp6drv::BitmapFormat in{};
  in.size = sizeof(in);
  in.width = size.width;
  in.height = size.height;
  in.bitCount = 12;
  in.compression = MakeFourcc('I', '4', '2', '0');
  vp6drv::BitmapFormat out = in;
  out.compression = MakeFourcc('V', 'P', '6', '2');
  DriverProcVP6(handle, 0, vp6drv::kCompressBegin, reinterpret_cast<intptr_t>(&in), reinterpret_cast<intptr_t>(&out));
  std::vector<uint8_t> record(2048);
  DriverProcVP6(handle, 0, vp6drv::kGetState, reinterpret_cast<intptr_t>(record.data()), 2048);
  auto set = [&](int offset, int32_t v) { std::memcpy(record.data() + offset, &v, 4); };
  set(12, size.width);
  set(16, size.height);
  set(20, size.kbps);
  set(28, kFps);
  set(32, 1);
  set(92, speedClass);
  DriverProcVP6(handle, 0, vp6drv::kSetState, reinterpret_cast<intptr_t>(record.data()), 2048);
  std::vector<uint8_t> buffer(static_cast<size_t>(size.width) * size.height * 2 + 4096);
  auto* instance = reinterpret_cast<vp6drv::Vp6DriverInstance*>(static_cast<uintptr_t>(handle));
  auto compress = [&](size_t index, vp6drv::BitmapFormat* format) {
    vp6drv::CompressRequest request{};
    request.outputsUsed = 1;
    request.outputFormats[0] = format;
    request.outputBuffers[0] = buffer.data();
    request.frameSize = static_cast<uint32_t>(buffer.size());
    request.inputFormat = &in;
    request.inputPixels = frames[index].data();
    DriverProcVP6(handle, 0, vp6drv::kCompress, reinterpret_cast<intptr_t>(&request), sizeof(request));
  };
  // One pass over the content first, so that the measured frames are past the first key frame.
  for (size_t i = 0; i < frames.size(); ++i) {
    vp6drv::BitmapFormat format = out;
    compress(i, &format);
  }
  uint64_t bytes = 0, frameCount = 0;
  uint64_t passes[4] = {};
  double psnr = 0;
  size_t next = 0;
  for (auto _ : state) {
    vp6drv::BitmapFormat format = out;
    compress(next, &format);
    state.PauseTiming();
    bytes += format.imageSize;
    for (int k = 0; k < 4; ++k) passes[k] += instance->mainEncoder->passStore.passesByKind[k];
    // The reconstruction is what a decoder shows (the encoder codes the picture bottom row first).
    const vp6enc::YV12_BUFFER_CONFIG* recon = instance->mainEncoder->lastFrame;
    psnr += LumaPsnr(recon->y_buffer, recon->y_stride, true, frames[next].data(), size.width, size.height);
    ++frameCount;
    next = (next + 1) % frames.size();
    state.ResumeTiming();
  }
  state.counters["q"] = instance->mainEncoder->quantizer->q;
  // Coding passes per frame: those that transform and quantise (complete, first, requantising)
  // and those that only re-tokenise.
  using vp6enc::PassKind;
  const double coded = std::max<double>(1, static_cast<double>(frameCount));
  state.counters["passes"] = static_cast<double>(passes[static_cast<int>(PassKind::kComplete)] +
                                                 passes[static_cast<int>(PassKind::kTransform)] +
                                                 passes[static_cast<int>(PassKind::kRequantise)]) /
                             coded;
  state.counters["retok"] = static_cast<double>(passes[static_cast<int>(PassKind::kRetokenise)]) / coded;
  DriverProcVP6(handle, 0, vp6drv::kCompressEnd, 0, 0);
  DriverProcVP6(handle, 0, vp6drv::kDrvClose, 0, 0);
  DriverProcVP6(0, 0, vp6drv::kDrvFree, 0, 0);
  if (plain) vp6enc::CMachineSpecificConfig(vp6enc::DetectCpuFeatures());
  state.SetItemsProcessed(static_cast<int64_t>(frameCount));
  Result& r = gResults[Key(plain ? "vp6plain" : "vp6", speedClass, size)];
  r.psnr = psnr / double(frameCount);
  r.kbps = bytes * 8.0 * kFps / double(frameCount) / 1000;
  state.counters["psnr"] = r.psnr;
  state.counters["kbps"] = r.kbps;
}

void Vp6Encode(benchmark::State& state) { EncodeVp6(state, false); }
void Vp6EncodePlain(benchmark::State& state) { EncodeVp6(state, true); }

void Vp8Realtime(benchmark::State& state) {
  const Size& size = kSizes[state.range(0)];
  const auto& frames = Content(size.width, size.height);
  vpx_codec_enc_cfg_t cfg;
  vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
  cfg.g_w = static_cast<unsigned>(size.width);
  cfg.g_h = static_cast<unsigned>(size.height);
  cfg.g_timebase = {1, kFps};
  cfg.rc_target_bitrate = static_cast<unsigned>(size.kbps);
  cfg.rc_end_usage = VPX_CBR;
  cfg.g_lag_in_frames = 0;
  cfg.g_threads = 1;
  cfg.g_error_resilient = 0;
  vpx_codec_ctx_t codec;
  // No PSNR of libvpx's own: it would be computed inside the timed encode.
  vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0);
  vpx_codec_control(&codec, VP8E_SET_CPUUSED, -6);
  vpx_image_t image;
  vpx_codec_pts_t pts = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, cfg.g_w, cfg.g_h, 1, const_cast<uint8_t*>(frames[i].data()));
    vpx_codec_encode(&codec, &image, pts++, 1, 0, VPX_DL_REALTIME);
    vpx_codec_iter_t iter = nullptr;
    while (vpx_codec_get_cx_data(&codec, &iter)) {
    }
  }
  uint64_t bytes = 0, frameCount = 0;
  double psnr = 0;
  size_t next = 0;
  // The last frame's reconstruction, as a decoder shows it, copied out after each encode.
  vpx_ref_frame_t reference{};
  reference.frame_type = VP8_LAST_FRAME;
  vpx_img_alloc(&reference.img, VPX_IMG_FMT_I420, cfg.g_w, cfg.g_h, 16);
  for (auto _ : state) {
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, cfg.g_w, cfg.g_h, 1, const_cast<uint8_t*>(frames[next].data()));
    vpx_codec_encode(&codec, &image, pts++, 1, 0, VPX_DL_REALTIME);
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec, &iter)) {
      if (packet->kind == VPX_CODEC_CX_FRAME_PKT) bytes += packet->data.frame.sz;
    }
    state.PauseTiming();
    if (vpx_codec_control(&codec, VP8_COPY_REFERENCE, &reference) != VPX_CODEC_OK) {
      state.SkipWithError("libvpx gave no reconstruction");
      break;
    }
    psnr += LumaPsnr(reference.img.planes[VPX_PLANE_Y], reference.img.stride[VPX_PLANE_Y], false, frames[next].data(),
                     size.width, size.height);
    ++frameCount;
    next = (next + 1) % frames.size();
    state.ResumeTiming();
  }
  vpx_img_free(&reference.img);
  vpx_codec_destroy(&codec);
  state.SetItemsProcessed(static_cast<int64_t>(frameCount));
  Result& r = gResults[Key("vp8", 0, size)];
  r.psnr = psnr / double(frameCount);
  r.kbps = bytes * 8.0 * kFps / double(frameCount) / 1000;
  state.counters["psnr"] = r.psnr;
  state.counters["kbps"] = r.kbps;
}

// Collects frames per second from the runs for the ratio table: each run's own figure, or with
// --benchmark_repetitions the median of the repetitions (the mean, deviation and variation rows
// are no speeds).
int SizeIndex(const std::string& name) {
  const size_t slash = name.find('/');
  return std::stoi(name.substr(slash + 1));
}

int SpeedOf(const std::string& name) {
  const size_t first = name.find('/');
  const size_t second = name.find('/', first + 1);
  return std::stoi(name.substr(second + 1));
}

// Frames per second of each run: the median of its repetitions.
void CollectFps(const benchreport::CRatioReporter& reporter) {
  for (const auto& [name, runs] : reporter.runs()) {
    const auto it = runs.counters.find("items_per_second");
    if (it == runs.counters.end()) continue;
    const Size& size = kSizes[SizeIndex(name)];
    const bool vp8 = name.find("Vp8") == 0;
    const bool plain = name.find("Vp6EncodePlain") == 0;
    const int speed = vp8 ? 0 : SpeedOf(name);
    gResults[Key(vp8 ? "vp8" : (plain ? "vp6plain" : "vp6"), speed, size)].fps = benchreport::median(it->second);
  }
}

}  // namespace

BENCHMARK(Vp6Encode)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Vp6EncodePlain)->Args({1, 2})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Vp8Realtime)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchreport::CRatioReporter reporter;
  // Repetitions interleaved with the peer's unless the command line says otherwise (later flags
  // win), so that load on a shared machine falls on both encoders alike.
  if (!benchreport::runBenchmarks(argc, argv, reporter,
                                  {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"})) {
    return 1;
  }
  CollectFps(reporter);
  std::printf("\n%-10s %-6s %10s %10s %10s %10s %10s %10s\n", "size", "class", "vp6 fps", "vp8 fps", "time ratio",
              "vp6 dB", "vp8 dB", "dB diff");
  for (const Size& size : kSizes) {
    const Result& vp8 = gResults[Key("vp8", 0, size)];
    for (int speed = 0; speed < 4; ++speed) {
      const Result& vp6 = gResults[Key("vp6", speed, size)];
      if (vp6.fps == 0 || vp8.fps == 0) continue;
      std::printf("%4dx%-5d %-6d %10.1f %10.1f %10.2f %10.2f %10.2f %10.2f   (kbit/s %.0f / %.0f)\n", size.width,
                  size.height, speed, vp6.fps, vp8.fps, vp8.fps / vp6.fps, vp6.psnr, vp8.psnr, vp6.psnr - vp8.psnr,
                  vp6.kbps, vp8.kbps);
      const Result& plain = gResults[Key("vp6plain", speed, size)];
      if (plain.fps != 0) {
        std::printf("%4dx%-5d %-6d %10.1f   plain functions only (time fast/plain %.2f)\n", size.width, size.height,
                    speed, plain.fps, plain.fps / vp6.fps);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
