// The time from consuming a click in a new playback session to its arrival in the default sink's
// monitor, on the PulseAudio server named by PULSE_SERVER (start a private one, for example
// `pulseaudio -n --daemonize=no --exit-idle-time=-1 -L module-null-sink -L
// "module-native-protocol-unix socket=/tmp/x/native"` and PULSE_SERVER=unix:/tmp/x/native).
// The peer is a bare playback stream of the same server writing the click at once; the ratio
// shows what the player adds (its start-up buffer of half a second, by design).
#include "media_audio/AudioPlayerSession.h"
#include "media_audio/SpeakerManager.h"

#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/PulseAudioStreams.h"
#include "audiodevices/PulseConnection.h"
#include "bridge_media/AudioPacket.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
constexpr unsigned kRate = 48000;
constexpr int16_t kClickLevel = 16000;
constexpr int16_t kHeardLevel = 4000;
constexpr auto kWait = std::chrono::seconds(5);
constexpr auto kSettle = std::chrono::milliseconds(300);

double g_ours = 0;
double g_peer = 0;

// Watches the default sink's monitor for the click.
class CClickWatch {
 public:
  bool open() {
    if (std::getenv("PULSE_SERVER") == nullptr) return false;
    CPulseAudioDeviceSystem system;
    std::vector<TAudioDeviceInfo> devices;
    TAudioDeviceId sink = kNoAudioDevice;
    if (system.listDevices(devices) != kAudioOk || system.defaultDevice(TAudioScope::kOutput, sink) != kAudioOk) {
      return false;
    }
    std::string name;
    for (const auto& device : devices) {
      if (device.id == sink && device.uid) name = *device.uid;
    }
    connection = std::make_shared<CPulseConnection>();
    if (name.empty() || !connection->ready()) return false;
    monitor = std::make_unique<CPulseInputStream>(connection, name + ".monitor", TAudioStreamFormat{kRate, 1, 16, false});
    monitor->setFormat({kRate, 1, 16, false});
    monitor->setCaptureCallback([this](TAudioStatus, const std::byte* data, size_t frames) {
      for (size_t i = 0; data != nullptr && i < frames; ++i) {
        int16_t sample;
        std::memcpy(&sample, data + 2 * i, 2);
        if (sample > kHeardLevel || sample < -kHeardLevel) {
          std::lock_guard lock(mutex);
          if (!heard) {
            heard = true;
            heardAt = Clock::now();
            changed.notify_all();
          }
          return;
        }
      }
    });
    return monitor->start() == kAudioOk;
  }
  void arm() {
    std::lock_guard lock(mutex);
    heard = false;
  }
  // Seconds from `from` to the click, or a negative value.
  double wait(Clock::time_point from) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, kWait, [&] { return heard; })) return -1;
    return std::chrono::duration<double>(heardAt - from).count();
  }

  std::shared_ptr<CPulseConnection> connection;
  std::unique_ptr<CPulseInputStream> monitor;
  std::mutex mutex;
  std::condition_variable changed;
  bool heard = true;
  Clock::time_point heardAt;
};

// Runs the iterations: `play` starts a click; each iteration's time is until the monitor hears it.
template <typename Play>
double measure(benchmark::State& state, CClickWatch& watch, Play play) {
  double total = 0;
  for (auto _ : state) {
    auto settle = play.prepare();
    std::this_thread::sleep_for(kSettle);
    watch.arm();
    const auto start = Clock::now();
    play.click(settle);
    const double seconds = watch.wait(start);
    if (seconds < 0) {
      state.SkipWithError("the click never arrived");
      break;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  return state.iterations() != 0 ? total / static_cast<double>(state.iterations()) : 0;
}

std::unique_ptr<IAudioPacket> clickPacket() {
  std::vector<int16_t> samples(kRate / 100, kClickLevel);
  return IAudioPacket::createFromBuffer(reinterpret_cast<const std::byte*>(samples.data()), samples.size() * 2, kRate,
                                        1, sampleInt16, packingInterleaved);
}

void BM_SessionToMonitor(benchmark::State& state) {
  CClickWatch watch;
  if (!watch.open()) {
    state.SkipWithError("PULSE_SERVER names no server with a default sink");
    return;
  }
  IAudioDeviceSystem::install(std::make_shared<CPulseAudioDeviceSystem>());
  CSpeakerManager::resetForTesting();
  {
    // Keeps the shared player (and its device) between the measured sessions.
    CAudioPlayerSession holder(kRate, 16, 1, true);
    struct TPlay {
      std::unique_ptr<IAudioPacket> packet = clickPacket();
      std::unique_ptr<CAudioPlayerSession> prepare() { return std::make_unique<CAudioPlayerSession>(kRate, 16, 1, true); }
      void click(const std::unique_ptr<CAudioPlayerSession>& session) {
        session->consumeAudioPacket(std::chrono::milliseconds(0), packet.get());
      }
    };
    g_ours = measure(state, watch, TPlay{});
  }
  IAudioDeviceSystem::install(nullptr);
  CSpeakerManager::resetForTesting();
}

void BM_BareStreamToMonitor(benchmark::State& state) {
  CClickWatch watch;
  if (!watch.open()) {
    state.SkipWithError("PULSE_SERVER names no server with a default sink");
    return;
  }
  CPulseAudioDeviceSystem system;
  TAudioDeviceId sink = kNoAudioDevice;
  system.defaultDevice(TAudioScope::kOutput, sink);
  std::unique_ptr<IAudioOutputStream> stream;
  if (system.openOutput(sink, stream) != kAudioOk) {
    state.SkipWithError("no playback stream");
    return;
  }
  std::atomic<int> clickFrames{0};
  stream->setFormat({kRate, 1, 16, false});
  stream->setRenderCallback([&](std::byte* out, size_t frames) {
    auto* samples = reinterpret_cast<int16_t*>(out);
    for (size_t i = 0; i < frames; ++i) samples[i] = clickFrames.fetch_sub(1) > 0 ? kClickLevel : 0;
    return kAudioOk;
  });
  stream->start();
  struct TPlay {
    std::atomic<int>* frames;
    int prepare() { return 0; }
    void click(int) { *frames = kRate / 100; }
  };
  g_peer = measure(state, watch, TPlay{&clickFrames});
  stream->stop();
}

BENCHMARK(BM_SessionToMonitor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStreamToMonitor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_ours > 0 && g_peer > 0) {
    std::printf("\nconsume to monitor: ours %.1f ms, bare stream %.1f ms, ratio %.2f\n", g_ours * 1000, g_peer * 1000,
                g_ours / g_peer);
  }
  benchmark::Shutdown();
  return 0;
}
