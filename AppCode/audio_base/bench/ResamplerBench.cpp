// Our sample-rate converter against speexdsp's (qualities 0, 3, 5 and 10) and libswresample, on
// 16-bit mono speech-like noise fed in 10 ms blocks: input Msamples/s, the signal-to-noise ratio
// of a 1 kHz tone, and at 48000 to 16000 Hz the level at which a 10 kHz tone aliases to 6 kHz.
// Prints the medians of the repetitions and ours / peer speed ratios at the end.
#include "audio_base/AudioResampler.h"
#include "audio_base/testing/PeerResamplers.h"
#include "audio_base/testing/Tones.h"
#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TConversion {
  unsigned in, out;
};
constexpr TConversion kConversions[] = {{48000, 16000}, {44100, 48000}, {16000, 48000}};
const char* const kEngines[] = {"ours", "speex0", "speex3", "speex5", "speex10", "swr"};
constexpr int kSpeexQualities[] = {0, 3, 5, 10};
constexpr double kToneHz = 1000;
constexpr double kAliasedToneHz = 10000;
constexpr double kAliasHz = 6000;  // 16000 - 10000
constexpr double kAmplitude = 0.5;

using TEngine = std::function<void(const int16_t*, size_t, std::vector<int16_t>&)>;

TEngine makeEngine(int engine, const TConversion& c) {
  if (engine == 0) {
    std::shared_ptr<IAudioResampler> ours =
        IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, c.in, c.out);
    auto buffer = std::make_shared<CBuffer<std::byte>>(0);
    return [ours, buffer](const int16_t* in, size_t frames, std::vector<int16_t>& out) {
      ours->manipulate({reinterpret_cast<const std::byte*>(in), frames * 2}, buffer.get());
      const size_t start = out.size();
      out.resize(start + buffer->unread() / 2);
      std::memcpy(out.data() + start, buffer->data(), buffer->unread());
    };
  }
  if (engine <= 4) {
    auto speex = std::make_shared<audio_testing::CSpeexPeerResampler>(1, c.in, c.out, kSpeexQualities[engine - 1]);
    return [speex](const int16_t* in, size_t frames, std::vector<int16_t>& out) { speex->process(in, frames, out); };
  }
  auto swr = std::make_shared<audio_testing::CSwrPeerResampler>(1, c.in, c.out);
  return [swr](const int16_t* in, size_t frames, std::vector<int16_t>& out) { swr->process(in, frames, out); };
}

std::vector<int16_t> runAll(const TEngine& engine, const std::vector<int16_t>& input, unsigned inRate) {
  const size_t block = inRate / 100;
  std::vector<int16_t> out;
  for (size_t at = 0; at < input.size(); at += block) engine(input.data() + at, std::min(block, input.size() - at), out);
  return out;
}

void Resample(benchmark::State& state) {
  const int engine = static_cast<int>(state.range(0));
  const TConversion& c = kConversions[state.range(1)];
  const auto input = audio_testing::toInt16(audio_testing::speechLikeNoise(c.in, c.in, 0.7, 1));
  const size_t block = c.in / 100;
  std::vector<int16_t> out;
  out.reserve(c.out * 2);
  auto run = makeEngine(engine, c);
  for (auto _ : state) {
    out.clear();
    for (size_t at = 0; at < input.size(); at += block) run(input.data() + at, block, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
  state.SetLabel(std::string(kEngines[engine]) + " " + std::to_string(c.in) + "->" + std::to_string(c.out));
}

double toneSnr(int engine, const TConversion& c) {
  const auto input = audio_testing::toInt16(audio_testing::tone(kToneHz, c.in, c.in, kAmplitude));
  const auto out = runAll(makeEngine(engine, c), input, c.in);
  const size_t skip = c.out / 10;
  return audio_testing::fitTone(audio_testing::toDouble(out.data() + skip, out.size() - 3 * skip), kToneHz, c.out).snrDb;
}

double aliasDb(int engine) {
  const TConversion c{48000, 16000};
  const auto input = audio_testing::toInt16(audio_testing::tone(kAliasedToneHz, c.in, c.in, kAmplitude));
  const auto out = runAll(makeEngine(engine, c), input, c.in);
  const size_t skip = c.out / 10;
  const double level =
      audio_testing::toneAmplitude(audio_testing::toDouble(out.data() + skip, out.size() - 3 * skip), kAliasHz, c.out);
  return 20.0 * std::log10(std::max(level, 1e-9) / kAmplitude);
}

}  // namespace

BENCHMARK(Resample)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchreport::CRatioReporter reporter;
  if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
  auto msamples = [&](const std::string& label) { return reporter.medianCounterOfLabel(label, "items_per_second") / 1e6; };
  std::printf("\n%-8s %-12s %12s %14s %12s %14s\n", "engine", "conversion", "Msamples/s", "ours/peer", "1 kHz SNR",
              "10 kHz alias");
  for (const TConversion& c : kConversions) {
    const std::string conversion = std::to_string(c.in) + "->" + std::to_string(c.out);
    const double ours = msamples("ours " + conversion);
    for (int e = 0; e < 6; ++e) {
      const double speed = msamples(std::string(kEngines[e]) + " " + conversion);
      const std::string alias = c.in == 48000 && c.out == 16000 ? std::to_string(aliasDb(e)).substr(0, 6) + " dB" : "";
      std::printf("%-8s %-12s %12.1f %14.2f %9.1f dB %14s\n", kEngines[e], conversion.c_str(), speed,
                  speed > 0 ? ours / speed : 0.0, toneSnr(e, c), alias.c_str());
    }
  }
  std::printf("\nMedians of the repetitions. Ours filters with a Kaiser-windowed sinc of 64 taps per period of\n"
              "the lower rate (stop band 90 dB down from just above the lower Nyquist frequency); speexdsp's\n"
              "quality 3 and 5 come closest to it in SNR and aliasing, libswresample's default filter is\n"
              "shorter and lets aliases through near -77 dB.\n");
  benchmark::Shutdown();
  return 0;
}
