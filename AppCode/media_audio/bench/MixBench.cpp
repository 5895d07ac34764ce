// The output player's cost per 10 ms of playback with 1, 4 and 16 streams: each stream consumes
// one 10 ms packet (at the player's rate, or at 44.1 kHz when resampling) and the render path
// pulls 10 ms of mixed audio in 128-byte blocks. The peer is the same work done plainly: a
// saturating sum of the streams' samples, with libswresample converting each stream first when
// resampling. Counts heap allocations per 10 ms (zero expected once warm) and prints ours / peer.
#include "media_audio/CoreAudioPlayer.h"
#include "media_audio/SpeakerManager.h"

#include "audio_base/testing/PeerResamplers.h"
#include "audio_base/testing/Tones.h"
#include "audiodevices/testing/ScriptedAudioDevices.h"
#include "bridge_media/AudioPacket.h"

#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// The counting replacements hand malloc's memory to free; gcc takes the pair for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {
constexpr unsigned kRate = 48000;
constexpr unsigned kResampledRate = 44100;
constexpr size_t kBlockBytes = 128;
constexpr size_t kWarmUpRounds = 200;


std::unique_ptr<IAudioPacket> packetOf(unsigned rate) {
  const auto samples = audio_testing::toInt16(audio_testing::tone(440, rate, rate / 100, 0.1));
  return IAudioPacket::createFromBuffer(reinterpret_cast<const std::byte*>(samples.data()), samples.size() * 2, rate, 1,
                                        sampleInt16, packingInterleaved);
}

void BM_PlayerMix(benchmark::State& state) {
  const auto streams = static_cast<unsigned>(state.range(0));
  const bool resample = state.range(1) != 0;
  auto devices = std::make_shared<CScriptedAudioDevices>();
  devices->addDevice(CScriptedAudioDevices::output(1, "Speakers"));
  devices->changeDefault(TAudioScope::kOutput, 1);
  IAudioDeviceSystem::install(devices);
  CSpeakerManager::resetForTesting();
  {
    CoreAudioPlayer player(0, kRate, 16, 1, false);
    auto packet = packetOf(resample ? kResampledRate : kRate);
    std::vector<std::byte> block(kBlockBytes);
    // 10 ms of the player's audio, in the render path's blocks.
    const size_t bytesPer10ms = kRate / 100 * 2;
    auto round = [&] {
      for (unsigned s = 0; s < streams; ++s) player.consumeAudioPacket(s + 1, std::chrono::milliseconds(0), packet.get());
      for (size_t done = 0; done < bytesPer10ms; done += kBlockBytes) {
        player.getPlayableData(block.data(), std::min(kBlockBytes, bytesPer10ms - done));
      }
    };
    for (size_t i = 0; i < kWarmUpRounds; ++i) round();
    const uint64_t before = g_allocations;
    uint64_t rounds = 0;
    for (auto _ : state) {
      round();
      ++rounds;
      benchmark::DoNotOptimize(block.data());
    }
    state.counters["allocs_per_10ms"] =
        static_cast<double>(g_allocations - before) / static_cast<double>(std::max<uint64_t>(rounds, 1));
  }
  IAudioDeviceSystem::install(nullptr);
  CSpeakerManager::resetForTesting();
}

void BM_PeerMix(benchmark::State& state) {
  const auto streams = static_cast<unsigned>(state.range(0));
  const bool resample = state.range(1) != 0;
  const auto tone = audio_testing::toInt16(audio_testing::tone(440, resample ? kResampledRate : kRate,
                                                               (resample ? kResampledRate : kRate) / 100, 0.1));
  std::vector<std::unique_ptr<audio_testing::CSwrPeerResampler>> resamplers;
  for (unsigned s = 0; resample && s < streams; ++s) {
    resamplers.push_back(std::make_unique<audio_testing::CSwrPeerResampler>(1, kResampledRate, kRate));
  }
  std::vector<std::vector<int16_t>> converted(streams);
  std::vector<int16_t> out(kRate / 100);
  for (auto _ : state) {
    for (unsigned s = 0; s < streams; ++s) {
      converted[s].clear();
      if (resample) {
        resamplers[s]->process(tone.data(), tone.size(), converted[s]);
      } else {
        converted[s].assign(tone.begin(), tone.end());
      }
    }
    std::fill(out.begin(), out.end(), int16_t{0});
    for (const auto& stream : converted) {
      const size_t n = std::min(out.size(), stream.size());
      for (size_t i = 0; i < n; ++i) {
        const int sum = out[i] + stream[i];
        out[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void arguments(benchmark::internal::Benchmark* b) {
  for (int resample : {0, 1}) {
    for (int streams : {1, 4, 16}) b->Args({streams, resample});
  }
  b->ArgNames({"streams", "resample"});
}

BENCHMARK(BM_PlayerMix)->Apply(arguments);
BENCHMARK(BM_PeerMix)->Apply(arguments);

}  // namespace

int main(int argc, char** argv) {
  benchreport::CRatioReporter reporter;
  if (!benchreport::runBenchmarks(argc, argv, reporter)) return 1;
  std::printf("\nper 10 ms of playback, median microseconds: ours / peer (libswresample and a plain saturating sum)\n");
  for (const auto& [name, runs] : reporter.runs()) {
    if (name.rfind("BM_PlayerMix", 0) != 0) continue;
    const std::string peer = "BM_PeerMix" + name.substr(std::string("BM_PlayerMix").size());
    const double time = reporter.medianRealSeconds(name) * 1e6;
    const double theirs = reporter.medianRealSeconds(peer) * 1e6;
    if (theirs == 0) continue;
    std::printf("%-40s ours %10.1f  peer %10.1f  ratio %5.2f\n", name.c_str(), time, theirs, time / theirs);
  }
  benchmark::Shutdown();
  return 0;
}
