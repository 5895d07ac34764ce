// Encoding speed and picture quality of the VP6 encoder for each speed class at three picture
// sizes, side by side with libvpx's VP8 encoder in real-time mode at the same size, frame rate
// and bit rate, and again at the bit rate that gives VP8 our speed class 2's PSNR. Prints at the
// end the time ratio (our time per frame over the peer's; 1.0 is parity, below 1 is faster)
// beside both PSNRs. Vp6EncodePlain runs the encoder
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

// One VP6 encoder through its driver, past one pass over the content (so that measured frames
// are past the first key frame).
class Vp6Session {
 public:
  Vp6Session(const Size& size, int speedClass, bool plain) : size_(size), frames_(Content(size.width, size.height)), plain_(plain) {
    DriverProcVP6(0, 0, vp6drv::kDrvLoad, 0, 0);
    // After the load, which installs the variants this processor runs.
    if (plain) vp6enc::CMachineSpecificConfig(0);
    vp6drv::OpenRequest open{sizeof(open), vp6drv::kTypeVideoCompressor, MakeFourcc('V', 'P', '6', '2'), 0, 1};
    handle_ = static_cast<uint64_t>(DriverProcVP6(0, 0, vp6drv::kDrvOpen, 0, reinterpret_cast<intptr_t>(&open)));
    in_.size = sizeof(in_);
    in_.width = size.width;
    in_.height = size.height;
    in_.bitCount = 12;
    in_.compression = MakeFourcc('I', '4', '2', '0');
    out_ = in_;
    out_.compression = MakeFourcc('V', 'P', '6', '2');
    DriverProcVP6(handle_, 0, vp6drv::kCompressBegin, reinterpret_cast<intptr_t>(&in_), reinterpret_cast<intptr_t>(&out_));
    std::vector<uint8_t> record(2048);
    DriverProcVP6(handle_, 0, vp6drv::kGetState, reinterpret_cast<intptr_t>(record.data()), 2048);
    auto set = [&](int offset, int32_t v) { std::memcpy(record.data() + offset, &v, 4); };
    set(12, size.width);
    set(16, size.height);
    set(20, size.kbps);
    set(28, kFps);
    set(32, 1);
    set(92, speedClass);
    DriverProcVP6(handle_, 0, vp6drv::kSetState, reinterpret_cast<intptr_t>(record.data()), 2048);
    buffer_.resize(static_cast<size_t>(size.width) * size.height * 2 + 4096);
    instance_ = reinterpret_cast<vp6drv::Vp6DriverInstance*>(static_cast<uintptr_t>(handle_));
    for (size_t i = 0; i < frames_.size(); ++i) Compress(i);
  }
  ~Vp6Session() {
    DriverProcVP6(handle_, 0, vp6drv::kCompressEnd, 0, 0);
    DriverProcVP6(handle_, 0, vp6drv::kDrvClose, 0, 0);
    DriverProcVP6(0, 0, vp6drv::kDrvFree, 0, 0);
    if (plain_) vp6enc::CMachineSpecificConfig(vp6enc::DetectCpuFeatures());
  }
  Vp6Session(const Vp6Session&) = delete;
  Vp6Session& operator=(const Vp6Session&) = delete;

  // Encodes content frame `index`; returns the coded size in bytes.
  uint32_t Compress(size_t index) {
    vp6drv::BitmapFormat format = out_;
    vp6drv::CompressRequest request{};
    request.outputsUsed = 1;
    request.outputFormats[0] = &format;
    request.outputBuffers[0] = buffer_.data();
    request.frameSize = static_cast<uint32_t>(buffer_.size());
    request.inputFormat = &in_;
    request.inputPixels = frames_[index].data();
    DriverProcVP6(handle_, 0, vp6drv::kCompress, reinterpret_cast<intptr_t>(&request), sizeof(request));
    return format.imageSize;
  }
  // The PSNR of the last encoded frame's reconstruction, which is what a decoder shows (the
  // encoder codes the picture bottom row first).
  double Psnr(size_t index) const {
    const vp6enc::YV12_BUFFER_CONFIG* recon = instance_->mainEncoder->lastFrame;
    return LumaPsnr(recon->y_buffer, recon->y_stride, true, frames_[index].data(), size_.width, size_.height);
  }
  vp6drv::Vp6DriverInstance* instance() const { return instance_; }
  size_t frameCount() const { return frames_.size(); }

 private:
  Size size_;
  const std::vector<std::vector<uint8_t>>& frames_;
  bool plain_;
  uint64_t handle_ = 0;
  vp6drv::BitmapFormat in_{};
  vp6drv::BitmapFormat out_{};
  std::vector<uint8_t> buffer_;
  vp6drv::Vp6DriverInstance* instance_ = nullptr;
};

// libvpx's VP8 encoder in real-time mode at a constant bit rate, past one pass over the content.
class Vp8Session {
 public:
  Vp8Session(const Size& size, int kbps) : size_(size), frames_(Content(size.width, size.height)) {
    vpx_codec_enc_cfg_t cfg;
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
    cfg.g_w = static_cast<unsigned>(size.width);
    cfg.g_h = static_cast<unsigned>(size.height);
    cfg.g_timebase = {1, kFps};
    cfg.rc_target_bitrate = static_cast<unsigned>(kbps);
    cfg.rc_end_usage = VPX_CBR;
    cfg.g_lag_in_frames = 0;
    cfg.g_threads = 1;
    cfg.g_error_resilient = 0;
    // No PSNR of libvpx's own: it would be computed inside the timed encode.
    vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &cfg, 0);
    vpx_codec_control(&codec_, VP8E_SET_CPUUSED, -6);
    // The last frame's reconstruction, as a decoder shows it, copied out after each encode.
    reference_.frame_type = VP8_LAST_FRAME;
    vpx_img_alloc(&reference_.img, VPX_IMG_FMT_I420, cfg.g_w, cfg.g_h, 16);
    for (size_t i = 0; i < frames_.size(); ++i) Encode(i);
  }
  ~Vp8Session() {
    vpx_img_free(&reference_.img);
    vpx_codec_destroy(&codec_);
  }
  Vp8Session(const Vp8Session&) = delete;
  Vp8Session& operator=(const Vp8Session&) = delete;

  // Encodes content frame `index`; returns the coded size in bytes.
  uint64_t Encode(size_t index) {
    vpx_image_t image;
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, static_cast<unsigned>(size_.width), static_cast<unsigned>(size_.height), 1,
                 const_cast<uint8_t*>(frames_[index].data()));
    vpx_codec_encode(&codec_, &image, pts_++, 1, 0, VPX_DL_REALTIME);
    uint64_t bytes = 0;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iter)) {
      if (packet->kind == VPX_CODEC_CX_FRAME_PKT) bytes += packet->data.frame.sz;
    }
    return bytes;
  }
  // The PSNR of the last encoded frame's reconstruction; negative when libvpx gives none.
  double Psnr(size_t index) {
    if (vpx_codec_control(&codec_, VP8_COPY_REFERENCE, &reference_) != VPX_CODEC_OK) return -1;
    return LumaPsnr(reference_.img.planes[VPX_PLANE_Y], reference_.img.stride[VPX_PLANE_Y], false,
                    frames_[index].data(), size_.width, size_.height);
  }
  size_t frameCount() const { return frames_.size(); }

 private:
  Size size_;
  const std::vector<std::vector<uint8_t>>& frames_;
  vpx_codec_ctx_t codec_{};
  vpx_ref_frame_t reference_{};
  vpx_codec_pts_t pts_ = 0;
};

// The frames each equal-PSNR run encodes after its session's first pass: a fixed count, so that
// the searched PSNR is the one the timed run then measures (a rate control's quality drifts
// with the number of frames it has coded).
constexpr int kEqualPsnrFrames = 20 * kFrames;

// Mean PSNR of the frames an equal-PSNR run encodes, untimed.
template <typename Session, typename EncodeFn>
double MeanPsnr(Session& session, EncodeFn encode) {
  double psnr = 0;
  const size_t n = kEqualPsnrFrames;
  for (size_t i = 0; i < n; ++i) {
    const size_t index = i % session.frameCount();
    encode(session, index);
    psnr += session.Psnr(index);
  }
  return psnr / double(n);
}

void EncodeVp6(benchmark::State& state, const Size& size, int speedClass, bool plain, const std::string& key) {
  Vp6Session session(size, speedClass, plain);
  uint64_t bytes = 0, frameCount = 0;
  uint64_t passes[4] = {};
  double psnr = 0;
  size_t next = 0;
  for (auto _ : state) {
    const uint32_t coded = session.Compress(next);
    state.PauseTiming();
    bytes += coded;
    for (int k = 0; k < 4; ++k) passes[k] += session.instance()->mainEncoder->passStore.passesByKind[k];
    psnr += session.Psnr(next);
    ++frameCount;
    next = (next + 1) % session.frameCount();
    state.ResumeTiming();
  }
  state.counters["q"] = session.instance()->mainEncoder->quantizer->q;
  // Coding passes per frame: those that transform and quantise (complete, first, requantising)
  // and those that only re-tokenise.
  using vp6enc::PassKind;
  const double coded = std::max<double>(1, static_cast<double>(frameCount));
  state.counters["passes"] = static_cast<double>(passes[static_cast<int>(PassKind::kComplete)] +
                                                 passes[static_cast<int>(PassKind::kTransform)] +
                                                 passes[static_cast<int>(PassKind::kRequantise)]) /
                             coded;
  state.counters["retok"] = static_cast<double>(passes[static_cast<int>(PassKind::kRetokenise)]) / coded;
  state.SetItemsProcessed(static_cast<int64_t>(frameCount));
  Result& r = gResults[key];
  r.psnr = psnr / double(frameCount);
  r.kbps = bytes * 8.0 * kFps / double(frameCount) / 1000;
  state.counters["psnr"] = r.psnr;
  state.counters["kbps"] = r.kbps;
}

void EncodeClass(benchmark::State& state, bool plain) {
  const Size& size = kSizes[state.range(0)];
  const int speedClass = static_cast<int>(state.range(1));
  EncodeVp6(state, size, speedClass, plain, Key(plain ? "vp6plain" : "vp6", speedClass, size));
}
void Vp6Encode(benchmark::State& state) { EncodeClass(state, false); }
void Vp6EncodePlain(benchmark::State& state) { EncodeClass(state, true); }

// Times VP8 at `kbps`, recording its figures under `key`.
void TimeVp8(benchmark::State& state, const Size& size, int kbps, const std::string& key) {
  Vp8Session session(size, kbps);
  uint64_t bytes = 0, frameCount = 0;
  double psnr = 0;
  size_t next = 0;
  for (auto _ : state) {
    bytes += session.Encode(next);
    state.PauseTiming();
    const double framePsnr = session.Psnr(next);
    if (framePsnr < 0) {
      state.SkipWithError("libvpx gave no reconstruction");
      break;
    }
    psnr += framePsnr;
    ++frameCount;
    next = (next + 1) % session.frameCount();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(frameCount));
  Result& r = gResults[key];
  r.psnr = psnr / double(std::max<uint64_t>(1, frameCount));
  r.kbps = bytes * 8.0 * kFps / double(std::max<uint64_t>(1, frameCount)) / 1000;
  state.counters["psnr"] = r.psnr;
  state.counters["kbps"] = r.kbps;
}

void Vp8Realtime(benchmark::State& state) {
  const Size& size = kSizes[state.range(0)];
  TimeVp8(state, size, size.kbps, Key("vp8", 0, size));
}

// The speed class compared at equal PSNR, and how close the peer's PSNR must come to ours.
constexpr int kEqualPsnrClass = 2;
constexpr double kPsnrTolerance = 0.1;

// The bit rate at which VP8 reaches `target` dB on the content within the tolerance, found by
// bisection of the rate (PSNR grows with it); the closest rate tried when none is that close.
int Vp8RateForPsnr(const Size& size, double target) {
  auto psnrAt = [&](int kbps) {
    Vp8Session session(size, kbps);
    return MeanPsnr(session, [](Vp8Session& s, size_t i) { s.Encode(i); });
  };
  int lo = std::max(8, size.kbps / 32), hi = size.kbps * 4;
  int best = size.kbps;
  double bestGap = 1e9;
  for (int step = 0; step < 16 && hi - lo > 1; ++step) {
    const int mid = static_cast<int>(std::lround(std::sqrt(double(lo) * hi)));
    const double psnr = psnrAt(mid);
    std::fprintf(stderr, "VP8 %dx%d at %d kbit/s: %.2f dB (ours %.2f)\n", size.width, size.height, mid, psnr, target);
    if (std::fabs(psnr - target) < bestGap) {
      bestGap = std::fabs(psnr - target);
      best = mid;
    }
    if (bestGap <= kPsnrTolerance) break;
    (psnr < target ? lo : hi) = mid;
  }
  return best;
}

// Our class over the equal-PSNR run's frames.
void Vp6EqualPsnr(benchmark::State& state) {
  const Size& size = kSizes[state.range(0)];
  EncodeVp6(state, size, kEqualPsnrClass, false, Key("vp6eq", 0, size));
}

// VP8 over the same frames at the bit rate that gives our class's PSNR on them: our PSNR and the
// rate are found before the timing, untimed.
void Vp8EqualPsnr(benchmark::State& state) {
  const Size& size = kSizes[state.range(0)];
  static std::map<int, int> rates;
  auto found = rates.find(size.width);
  if (found == rates.end()) {
    double ours = 0;
    {
      Vp6Session session(size, kEqualPsnrClass, false);
      ours = MeanPsnr(session, [](Vp6Session& s, size_t i) { s.Compress(i); });
    }
    found = rates.emplace(size.width, Vp8RateForPsnr(size, ours)).first;
  }
  state.counters["target_kbps"] = found->second;
  TimeVp8(state, size, found->second, Key("vp8eq", 0, size));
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
    const bool equal = name.find("EqualPsnr") != std::string::npos;
    const char* codec = equal ? (vp8 ? "vp8eq" : "vp6eq")
                        : vp8 ? "vp8"
                        : name.find("Vp6EncodePlain") == 0 ? "vp6plain"
                                                           : "vp6";
    const int speed = vp8 || equal ? 0 : SpeedOf(name);
    gResults[Key(codec, speed, size)].fps = benchreport::median(it->second);
  }
}

}  // namespace

BENCHMARK(Vp6Encode)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Vp6EncodePlain)->Args({1, 2})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Vp8Realtime)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Vp6EqualPsnr)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(kEqualPsnrFrames);
BENCHMARK(Vp8EqualPsnr)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(kEqualPsnrFrames);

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
  std::printf("\nclass %d beside VP8 at equal PSNR (VP8's bit rate searched until its PSNR is within %.1f dB of ours)\n",
              kEqualPsnrClass, kPsnrTolerance);
  std::printf("%-10s %10s %10s %10s %10s %10s %10s\n", "size", "vp6 fps", "vp8 fps", "time ratio", "vp6 dB", "vp8 dB",
              "dB diff");
  for (const Size& size : kSizes) {
    const Result& vp6 = gResults[Key("vp6eq", 0, size)];
    const Result& vp8 = gResults[Key("vp8eq", 0, size)];
    if (vp6.fps == 0 || vp8.fps == 0) continue;
    std::printf("%4dx%-5d %10.1f %10.1f %10.2f %10.2f %10.2f %10.2f   (kbit/s %.0f / %.0f)\n", size.width, size.height,
                vp6.fps, vp8.fps, vp8.fps / vp6.fps, vp6.psnr, vp8.psnr, vp6.psnr - vp8.psnr, vp6.kbps, vp8.kbps);
  }
  benchmark::Shutdown();
  return 0;
}
