// The echo canceller: echo return loss enhancement on a synthetic echo path, near-end speech
// kept, rate and format adaptation, its bounded queues, the process-wide canceller and its log
// lines. Frames are processed on the canceller's thread; the tests wait for each one through the
// frame observer.
#include "echo_canceller/SoliCallEchoCanceller.h"

#include "audio_base/AudioLog.h"
#include "audio_base/testing/Tones.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {
constexpr unsigned kRate = CSoliCallEchoCanceller::kWorkingRate;
constexpr size_t kFrame = CSoliCallEchoCanceller::kFrameSamples;

template <typename T>
TAudioBlockView view(const T* samples, size_t count) {
  return {reinterpret_cast<const std::byte*>(samples), count * sizeof(T)};
}

// Counts processed frames and lets a test wait for a count, or hold the processing thread.
// A frame's result may come back with the very block that completed it, or with a later one.
// The counts live as long as the observer that the processing thread may still be running.
class FrameGate {
 public:
  explicit FrameGate(CSoliCallEchoCanceller& canceller) : canceller(canceller), state(std::make_shared<State>()) {
    canceller.setFrameObserver([state = state] {
      std::unique_lock lock(state->mutex);
      ++state->frames;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return !state->held; });
    });
  }
  ~FrameGate() {
    hold(false);
    canceller.setFrameObserver(nullptr);
  }
  FrameGate(const FrameGate&) = delete;
  FrameGate& operator=(const FrameGate&) = delete;

  void waitFor(size_t count) {
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->frames >= count; });
  }
  void hold(bool on) {
    std::lock_guard lock(state->mutex);
    state->held = on;
    state->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    size_t frames = 0;
    bool held = false;
  };
  CSoliCallEchoCanceller& canceller;
  std::shared_ptr<State> state;
};

void append(std::vector<int16_t>& to, TAudioBlockView block) {
  const size_t start = to.size();
  to.resize(start + block.second / sizeof(int16_t));
  if (block.second != 0) std::memcpy(to.data() + start, block.first, block.second);
}

// Plays `far` and captures `mic` frame by frame, in step with the processing thread; returns what
// came back, aligned with `mic`.
std::vector<int16_t> runInStep(CSoliCallEchoCanceller& canceller, const std::vector<int16_t>& far,
                               const std::vector<int16_t>& mic) {
  FrameGate gate(canceller);
  std::vector<int16_t> out;
  for (size_t k = 0; (k + 1) * kFrame <= mic.size(); ++k) {
    canceller.handlePlaybackAudio(view(far.data() + k * kFrame, kFrame), sampleInt16, kRate, 1);
    append(out, canceller.handleCapturedAudio(view(mic.data() + k * kFrame, kFrame)));
    gate.waitFor(k + 1);
  }
  append(out, canceller.handleCapturedAudio({nullptr, 0}));
  return out;
}

// A room-like echo: the played signal after `delayMs`, plus a weaker, inverted reflection.
std::vector<double> echoOf(const std::vector<double>& far, unsigned delayMs) {
  const size_t direct = kRate / 1000 * delayMs;
  const size_t reflection = direct + kRate / 1000 * 3;
  std::vector<double> echo(far.size(), 0.0);
  for (size_t i = 0; i < far.size(); ++i) {
    if (i >= direct) echo[i] += 0.5 * far[i - direct];
    if (i >= reflection) echo[i] -= 0.2 * far[i - reflection];
  }
  return echo;
}

std::vector<double> tail(const std::vector<int16_t>& v, size_t frames) {
  return audio_testing::toDouble(v.data() + v.size() - frames, frames);
}
}  // namespace

TEST(EchoCancellerTest, EchoReturnLossEnhancementAfterConvergence) {
  const size_t seconds = 6;
  const auto farSignal = audio_testing::speechLikeNoise(kRate, kRate * seconds, 0.6, 7);
  const auto far = audio_testing::toInt16(farSignal);
  for (unsigned delayMs : {0u, 10u, 25u, 40u}) {
    const auto mic = audio_testing::toInt16(echoOf(farSignal, delayMs));
    CSoliCallEchoCanceller canceller(sampleInt16, kRate, 1, kRate);
    ASSERT_TRUE(canceller.initialised());
    const auto out = runInStep(canceller, far, mic);
    ASSERT_EQ(out.size(), mic.size());
    // Passthrough leaves the echo as it is (0 dB); after four seconds the canceller removes it.
    const size_t window = kRate * 2;
    const double erle = audio_testing::energyRatioDb(tail(mic, window), tail(out, window));
    EXPECT_GT(erle, 20.0) << delayMs << " ms";
    RecordProperty("erle_" + std::to_string(delayMs) + "ms", std::to_string(erle));
  }
}

TEST(EchoCancellerTest, NearEndSpeechPassesWhileNothingPlays) {
  const auto near = audio_testing::speechLikeNoise(kRate, kRate * 3, 0.3, 11);
  const auto mic = audio_testing::toInt16(near);
  const std::vector<int16_t> silence(mic.size(), 0);
  CSoliCallEchoCanceller canceller(sampleInt16, kRate, 1, kRate);
  const auto out = runInStep(canceller, silence, mic);
  ASSERT_EQ(out.size(), mic.size());
  // The silent reference frame is used for every frame; the speech comes through.
  EXPECT_GT(audio_testing::energyRatioDb(tail(out, kRate), tail(mic, kRate)), -6.0);
}

TEST(EchoCancellerTest, MicrophoneRateAndFormatComeBack) {
  {
    // 44100 Hz: two blocks of 441 samples make one 20 ms frame, which comes back as 882 samples.
    CSoliCallEchoCanceller canceller(sampleInt16, 44100, 1, 44100);
    FrameGate gate(canceller);
    const std::vector<int16_t> block(441, 1000);
    const TAudioBlockView first = canceller.handleCapturedAudio(view(block.data(), block.size()));
    EXPECT_EQ(first.first, nullptr);
    EXPECT_EQ(first.second, 0u);
    EXPECT_EQ(canceller.queueLevels().captured, 960u);
    size_t returned = canceller.handleCapturedAudio(view(block.data(), block.size())).second;
    gate.waitFor(1);
    returned += canceller.handleCapturedAudio({nullptr, 0}).second;
    EXPECT_EQ(returned, 1764u);
  }
  {
    // Float stereo at 32000 Hz in, float stereo at 32000 Hz out.
    CSoliCallEchoCanceller canceller(sampleFloat, 32000, 2, 32000);
    FrameGate gate(canceller);
    const std::vector<float> block(640 * 2, 0.25f);  // 20 ms
    size_t returned = canceller.handleCapturedAudio(view(block.data(), block.size())).second;
    gate.waitFor(1);
    returned += canceller.handleCapturedAudio({nullptr, 0}).second;
    EXPECT_EQ(returned, block.size() * sizeof(float));
  }
}

TEST(EchoCancellerTest, ReferenceIsConvertedAndItsQueueKeepsTheNewest30Ms) {
  CSoliCallEchoCanceller canceller(sampleInt16, kRate, 1, kRate);
  // 20 ms of float stereo at 44100 Hz is 20 ms of 16-bit mono at 48000 Hz.
  const std::vector<float> played(882 * 2, 0.5f);
  canceller.handlePlaybackAudio(view(played.data(), played.size()), sampleFloat, 44100, 2);
  EXPECT_EQ(canceller.queueLevels().playback, CSoliCallEchoCanceller::kFrameBytes);
  // 100 ms at once: only the newest 30 ms stay.
  const std::vector<int16_t> burst(kRate / 10, 7);
  canceller.handlePlaybackAudio(view(burst.data(), burst.size()), sampleInt16, kRate, 1);
  EXPECT_EQ(canceller.queueLevels().playback, CSoliCallEchoCanceller::kPlaybackQueueLimit);
}

TEST(EchoCancellerTest, CapturedQueueStaysBoundedWhileProcessingStalls) {
  CSoliCallEchoCanceller canceller(sampleInt16, kRate, 1, kRate);
  FrameGate gate(canceller);
  gate.hold(true);
  const std::vector<int16_t> block(kFrame, 100);
  canceller.handleCapturedAudio(view(block.data(), block.size()));
  gate.waitFor(1);  // the thread now waits in the observer
  for (int i = 0; i < 50; ++i) canceller.handleCapturedAudio(view(block.data(), block.size()));
  const size_t limit = kRate / 1000 * CSoliCallEchoCanceller::kQueueLimitMs * sizeof(int16_t);
  EXPECT_EQ(canceller.queueLevels().captured, limit);
  gate.hold(false);
  gate.waitFor(1 + limit / CSoliCallEchoCanceller::kFrameBytes);
}

TEST(EchoCancellerTest, TheProcessWideCancellerIsTheNewest) {
  EXPECT_EQ(IEchoCanceller::getEchoCanceller(), nullptr);
  std::vector<std::string> lines;
  std::mutex linesMutex;
  CAudioLog::setSink([&](TAudioLogLevel level, std::string_view text, bool flush) {
    std::lock_guard lock(linesMutex);
    if (level == TAudioLogLevel::kDebug && flush) lines.emplace_back(text);
  });
  auto first = IEchoCanceller::createEchoCanceller(sampleInt16, kRate, 1, kRate);
  EXPECT_EQ(IEchoCanceller::getEchoCanceller(), first);
  EXPECT_EQ(first->requiredArtificialDelay(), 0u);
  auto second = IEchoCanceller::createEchoCanceller(sampleInt16, 16000, 1, 16000);
  EXPECT_EQ(IEchoCanceller::getEchoCanceller(), second);
  // The first keeps working for its owner.
  {
    auto& firstCanceller = static_cast<CSoliCallEchoCanceller&>(*first);
    FrameGate gate(firstCanceller);
    const std::vector<int16_t> block(kFrame, 100);
    size_t returned = firstCanceller.handleCapturedAudio(view(block.data(), block.size())).second;
    gate.waitFor(1);
    returned += firstCanceller.handleCapturedAudio({nullptr, 0}).second;
    EXPECT_EQ(returned, CSoliCallEchoCanceller::kFrameBytes);
  }
  second.reset();
  EXPECT_EQ(IEchoCanceller::getEchoCanceller(), nullptr);
  first.reset();
  CAudioLog::setSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"Initializing Solicall: Proccessing Data Size: 1920",
                                             "Initializing Solicall: Proccessing Data Size: 1920", "Destroying Solicall",
                                             "Destroying Solicall"}));
}
