// Cost of echo cancelling one 20 ms frame: the whole canceller (resampling a 44100 Hz microphone
// and reference, queues, hand-over to its thread and back) against speexdsp's echo canceller and
// preprocessor called directly on 48000 Hz frames. Prints the CPU time per frame, its share of
// real time and the canceller / speexdsp ratio.
#include "echo_canceller/SoliCallEchoCanceller.h"

#include "audio_base/testing/Tones.h"
#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {
constexpr size_t kFrame = CSoliCallEchoCanceller::kFrameSamples;
constexpr unsigned kWorkingRate = CSoliCallEchoCanceller::kWorkingRate;
constexpr unsigned kMicRate = 44100;
constexpr size_t kMicFrame = kMicRate / 50;  // 20 ms
constexpr int kTailSamples = static_cast<int>(kWorkingRate / 1000 * CSoliCallEchoCanceller::kEchoTailMs);
constexpr double kFrameMicroseconds = 20000;

std::vector<int16_t> signal(unsigned rate, uint32_t seed) {
  return audio_testing::toInt16(audio_testing::speechLikeNoise(rate, rate * 2, 0.5, seed));
}

void Canceller(benchmark::State& state) {
  const auto far = signal(kMicRate, 3);
  const auto mic = signal(kMicRate, 4);
  CSoliCallEchoCanceller canceller(sampleInt16, kMicRate, 1, kMicRate);
  std::mutex mutex;
  std::condition_variable done;
  size_t frames = 0;
  canceller.setFrameObserver([&] {
    std::lock_guard lock(mutex);
    ++frames;
    done.notify_all();
  });
  size_t at = 0;
  size_t sent = 0;
  for (auto _ : state) {
    if (at + kMicFrame > mic.size()) at = 0;
    canceller.handlePlaybackAudio({reinterpret_cast<const std::byte*>(far.data() + at), kMicFrame * 2}, sampleInt16,
                                  kMicRate, 1);
    benchmark::DoNotOptimize(
        canceller.handleCapturedAudio({reinterpret_cast<const std::byte*>(mic.data() + at), kMicFrame * 2}));
    at += kMicFrame;
    ++sent;
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return frames >= sent; });
  }
  canceller.setFrameObserver(nullptr);
}

void Speexdsp(benchmark::State& state) {
  const auto far = signal(kWorkingRate, 3);
  const auto mic = signal(kWorkingRate, 4);
  SpeexEchoState* echo = speex_echo_state_init(static_cast<int>(kFrame), kTailSamples);
  SpeexPreprocessState* preprocess = speex_preprocess_state_init(static_cast<int>(kFrame), static_cast<int>(kWorkingRate));
  int rate = static_cast<int>(kWorkingRate);
  int on = 1;
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_DENOISE, &on);
  std::vector<int16_t> out(kFrame);
  size_t at = 0;
  for (auto _ : state) {
    if (at + kFrame > mic.size()) at = 0;
    speex_echo_cancellation(echo, mic.data() + at, far.data() + at, out.data());
    speex_preprocess_run(preprocess, out.data());
    benchmark::DoNotOptimize(out.data());
    at += kFrame;
  }
  speex_preprocess_state_destroy(preprocess);
  speex_echo_state_destroy(echo);
}

double microsecondsPerFrame(const benchreport::CRatioReporter& reporter, const char* function) {
  const auto* runs = reporter.findFunction(function);
  return runs != nullptr ? benchreport::median(runs->cpuSeconds) * 1e6 : 0;
}
}  // namespace

BENCHMARK(Canceller)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(Speexdsp)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchreport::CRatioReporter reporter;
  if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
  const double ours = microsecondsPerFrame(reporter, "Canceller");
  const double speex = microsecondsPerFrame(reporter, "Speexdsp");
  std::printf("\nMedian CPU per 20 ms frame: canceller %.1f us (%.2f%% of real time), speexdsp %.1f us (%.2f%%), ratio %.2f\n",
              ours, 100 * ours / kFrameMicroseconds, speex, 100 * speex / kFrameMicroseconds,
              speex > 0 ? ours / speex : 0.0);
  std::printf("The canceller adds the rate conversions of microphone, reference and result and the hand-over to\n"
              "its processing thread; the filtering itself is speexdsp's.\n");
  benchmark::Shutdown();
  return 0;
}
