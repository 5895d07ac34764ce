// Playback sessions and microphones on the PulseAudio backend against a private daemon: what is
// played is read back from the null sink's monitor with the daemon's own recorder (parec), and
// the microphone hears a tone the daemon's player (pacat) feeds into its source.
#include "media_audio/AudioPlayerSession.h"
#include "media_audio/AudioSettings.h"
#include "media_audio/CoreAudioPlayer.h"
#include "media_audio/MicrophoneManager.h"
#include "media_audio/RecorderAudioTap.h"
#include "media_audio/SpeakerManager.h"

#include "app_services/MacPlatformUtils.h"
#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/testing/PulseDaemon.h"

#include "audio_base/AudioLog.h"
#include "audio_base/testing/Tones.h"
#include "bridge_media/AudioPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
constexpr unsigned kRate = 48000;
constexpr auto kWait = 30s;

std::vector<double> readRecording(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return audio_testing::toDouble(reinterpret_cast<const int16_t*>(bytes.data()), bytes.size() / 2);
}

// The part of a recording after the first sound, skipping the start-up.
std::vector<double> soundFrom(const std::vector<double>& samples, size_t skip, size_t length) {
  size_t first = 0;
  while (first < samples.size() && std::abs(samples[first]) < 0.02) ++first;
  if (first + skip + length > samples.size()) return {};
  return {samples.begin() + static_cast<std::ptrdiff_t>(first + skip),
          samples.begin() + static_cast<std::ptrdiff_t>(first + skip + length)};
}

// The quietest 10 ms of a window, as RMS: a gap shows as near zero.
double quietestBlock(const std::vector<double>& samples) {
  double quietest = 1.0;
  for (size_t at = 0; at + kRate / 100 <= samples.size(); at += kRate / 100) {
    std::vector<double> block(samples.begin() + static_cast<std::ptrdiff_t>(at),
                              samples.begin() + static_cast<std::ptrdiff_t>(at + kRate / 100));
    quietest = std::min(quietest, audio_testing::rms(block));
  }
  return quietest;
}

// A tone's amplitude in the median of the 10 ms blocks that sound (at least half as loud as the
// loudest; whole periods of tones at multiples of 100 Hz): the level of the mix where it plays,
// whatever gaps a loaded machine left in playback. 0 with fewer than 20 such blocks.
double soundingBlockAmplitude(const std::vector<double>& samples, double frequency) {
  std::vector<std::vector<double>> blocks;
  double loudest = 0;
  for (size_t at = 0; at + kRate / 100 <= samples.size(); at += kRate / 100) {
    blocks.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(at),
                        samples.begin() + static_cast<std::ptrdiff_t>(at + kRate / 100));
    loudest = std::max(loudest, audio_testing::rms(blocks.back()));
  }
  std::vector<double> amplitudes;
  for (const auto& block : blocks) {
    if (audio_testing::rms(block) >= loudest / 2) amplitudes.push_back(audio_testing::toneAmplitude(block, frequency, kRate));
  }
  if (amplitudes.size() < 20) return 0;
  std::nth_element(amplitudes.begin(), amplitudes.begin() + static_cast<std::ptrdiff_t>(amplitudes.size() / 2),
                   amplitudes.end());
  return amplitudes[amplitudes.size() / 2];
}

std::unique_ptr<IAudioPacket> tonePacket(double frequency, unsigned rate, unsigned channels, double seconds,
                                         double amplitude) {
  const auto samples = audio_testing::toInt16(
      audio_testing::tone(frequency, rate, static_cast<size_t>(rate * seconds), amplitude), channels);
  return IAudioPacket::createFromBuffer(reinterpret_cast<const std::byte*>(samples.data()), samples.size() * 2, rate,
                                        channels, sampleInt16, packingInterleaved);
}

class PulseAudioPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    CAudioSettings::setUseAecSourceForTesting([] { return std::wstring(L"false"); });
    IAudioDeviceSystem::install(std::make_shared<CPulseAudioDeviceSystem>());
    CSpeakerManager::resetForTesting();
    CMicrophoneManager::resetForTesting();
    CAudioPlayerSession::resetRegistryForTesting();
  }
  void TearDown() override {
    CRecorderAudioTap::instance()->setRecorderSink(nullptr);
    setAudioServiceFactories({});
    for (pid_t tool : tools) daemon.endTool(tool);
    CAudioPlayerSession::resetRegistryForTesting();
    CMicrophoneManager::resetForTesting();
    CSpeakerManager::resetForTesting();
    IAudioDeviceSystem::install(nullptr);
    CAudioSettings::setUseAecSourceForTesting({});
  }
  // Records a sink's monitor as 16-bit mono at 48 kHz.
  fs::path record(const std::string& sink) {
    const fs::path file = daemon.directory() / (sink + ".raw");
    const pid_t pid = daemon.startTool({"parec", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                                        "--latency-msec=20", "-d", sink + ".monitor"},
                                       {}, file);
    EXPECT_GT(pid, 0);
    tools.push_back(pid);
    return file;
  }
  bool waitForSeconds(const fs::path& file, double seconds) {
    const auto bytes = static_cast<uintmax_t>(seconds * kRate * 2);
    return pollUntil([&] { return fs::exists(file) && fs::file_size(file) >= bytes; }, kWait);
  }
  // From now on every block the players render (what they hand the output stream) is kept, as
  // 16-bit mono at 48 kHz; call before the player opens its device.
  void tapRenderedAudio() {
    TAudioServiceFactories factories;
    factories.writerInput = [] { return CRecorderAudioTap::instance()->createWriterInput(); };
    setAudioServiceFactories(factories);
    CRecorderAudioTap::instance()->setRecorderSink([this](const int16_t* samples, size_t frames) {
      auto part = audio_testing::toDouble(samples, frames);
      std::lock_guard lock(renderedMutex);
      rendered.insert(rendered.end(), part.begin(), part.end());
      renderedChanged.notify_all();
    });
  }
  // The rendered audio from `skip` frames after its first sound, `length` frames long, once the
  // players have rendered that far.
  std::vector<double> renderedWindow(size_t skip, size_t length) {
    std::unique_lock lock(renderedMutex);
    std::vector<double> window;
    renderedChanged.wait_for(lock, kWait, [&] { return !(window = soundFrom(rendered, skip, length)).empty(); });
    return window;
  }
  unsigned loadModule(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"load-module"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto result = daemon.pactl(command);
    EXPECT_EQ(result.exit_code, 0) << result.Describe();
    return static_cast<unsigned>(std::stoul(result.output));
  }

  CPulseDaemon daemon{{"module-null-sink sink_name=speakers rate=48000 channels=2",
                       "module-null-sink sink_name=micfeed rate=48000 channels=1",
                       "module-remap-source master=micfeed.monitor source_name=mic channels=1"}};
  std::vector<pid_t> tools;
  std::mutex renderedMutex;
  std::condition_variable renderedChanged;
  std::vector<double> rendered;
};
}  // namespace

// The player renders the tone whole and contiguous: a gap our code makes (a stream starved,
// a block skipped or zeroed) shows in what it hands the stream. Gaps the daemon adds when a loaded
// machine misses a deadline are real-time delivery, not checked here: the sink's recording only
// has to carry the tone at its level.
TEST_F(PulseAudioPlaybackTest, AToneReachesTheSinkWithoutGaps) {
  ASSERT_EQ(daemon.pactl({"set-default-sink", "speakers"}).exit_code, 0);
  const fs::path recording = record("speakers");
  tapRenderedAudio();
  CAudioPlayerSession session(kRate, 16, 1, false);
  ASSERT_TRUE(session.player()->running());
  session.consumeAudioPacket(0ms, tonePacket(1000, kRate, 1, 3.0, 0.5).get());
  const auto played = renderedWindow(kRate / 10, kRate * 2);
  ASSERT_FALSE(played.empty()) << "the player did not render 2 s of the tone";
  EXPECT_NEAR(audio_testing::toneAmplitude(played, 1000, kRate), 0.5, 0.03);
  EXPECT_NEAR(audio_testing::strongestFrequency(played, kRate, 200, 4000, 10), 1000, 10);
  EXPECT_GT(quietestBlock(played), 0.3);
  ASSERT_TRUE(waitForSeconds(recording, 3.0));
  const auto heard = soundFrom(readRecording(recording), kRate / 10, kRate);
  ASSERT_FALSE(heard.empty()) << "nothing reached the sink";
  EXPECT_NEAR(soundingBlockAmplitude(heard, 1000), 0.5, 0.03);
}

TEST_F(PulseAudioPlaybackTest, TwoStreamsOfDifferentFormatsAreMixed) {
  ASSERT_EQ(daemon.pactl({"set-default-sink", "speakers"}).exit_code, 0);
  const fs::path recording = record("speakers");
  CAudioSettings::setUseAecSourceForTesting([] { return std::wstring(); });  // one shared player
  CAudioPlayerSession first(kRate, 16, 1, false);
  CAudioPlayerSession second(22050, 16, 2, false);  // resampled and mixed down by the shared player
  ASSERT_EQ(first.player(), second.player());
  first.consumeAudioPacket(0ms, tonePacket(1000, kRate, 1, 3.0, 0.3).get());
  second.consumeAudioPacket(0ms, tonePacket(1500, 22050, 2, 3.0, 0.2).get());
  ASSERT_TRUE(waitForSeconds(recording, 3.0));
  const auto window = soundFrom(readRecording(recording), kRate / 10, kRate * 2);
  ASSERT_FALSE(window.empty());
  EXPECT_NEAR(soundingBlockAmplitude(window, 1000), 0.3, 0.03);
  EXPECT_NEAR(soundingBlockAmplitude(window, 1500), 0.2, 0.03);
}

TEST_F(PulseAudioPlaybackTest, PlaybackFollowsTheNewDefaultWhenItsSinkGoes) {
  const unsigned module = loadModule({"module-null-sink", "sink_name=doomed", "rate=48000", "channels=2"});
  ASSERT_EQ(daemon.pactl({"set-default-sink", "doomed"}).exit_code, 0);
  const fs::path recording = record("speakers");
  CAudioPlayerSession session(kRate, 16, 1, false);
  ASSERT_TRUE(session.player()->running());
  session.consumeAudioPacket(0ms, tonePacket(1000, kRate, 1, 6.0, 0.5).get());
  ASSERT_EQ(daemon.pactl({"set-default-sink", "speakers"}).exit_code, 0);
  ASSERT_EQ(daemon.pactl({"unload-module", std::to_string(module)}).exit_code, 0);
  ASSERT_TRUE(waitForSeconds(recording, 2.5));
  const auto window = soundFrom(readRecording(recording), kRate / 10, kRate);
  ASSERT_FALSE(window.empty()) << "nothing reached the new default";
  EXPECT_NEAR(soundingBlockAmplitude(window, 1000), 0.5, 0.05);
}

TEST_F(PulseAudioPlaybackTest, APlayerWithoutAServerStaysClosedAndSaysSo) {
  daemon.stop();
  std::vector<std::string> lines;
  std::mutex mutex;
  CAudioLog::setSink([&](TAudioLogLevel, std::string_view text, bool) {
    std::lock_guard lock(mutex);
    lines.emplace_back(text);
  });
  CAudioPlayerSession session(kRate, 16, 1, false);
  CAudioLog::setSink({});
  EXPECT_FALSE(session.player()->running());
  EXPECT_FALSE(session.player()->deviceOpen());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Error getting default AudioDevice."), lines.end());
}

namespace {
class ToneConsumer : public IMicrophoneConsumer {
 public:
  void microphoneInitialized(const IMicrophone*, TMicrophoneMode) override {}
  void handleAudioBuffer(const IMicrophone* microphone, std::pair<const std::byte* const, size_t> block,
                         const TMicrophoneMode&) override {
    auto part = audio_testing::toDouble(reinterpret_cast<const int16_t*>(block.first), block.second / 2);
    std::lock_guard lock(mutex);
    samples.insert(samples.end(), part.begin(), part.end());
    levels.push_back(microphone->activityLevel());
    changed.notify_all();
  }
  void sendSilencePacket(const IMicrophone*) override {
    std::lock_guard lock(mutex);
    ++silences;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<double> samples;
  std::vector<int> levels;
  int silences = 0;
};
}  // namespace

TEST_F(PulseAudioPlaybackTest, TheMicrophoneHearsAToneAndThenSilence) {
  ASSERT_EQ(daemon.pactl({"set-default-source", "mic"}).exit_code, 0);
  const fs::path tone = daemon.directory() / "tone.raw";
  {
    const auto samples = audio_testing::toInt16(audio_testing::tone(1000, kRate, kRate * 2, 0.5));
    std::ofstream out(tone, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  }
  auto manager = CMicrophoneManager::getInstance();
  ASSERT_TRUE(manager->refreshMicrophones());
  ASSERT_FALSE(manager->getMicrophoneNames().empty());
  auto microphone = manager->getMicrophone(0, L"");
  ASSERT_TRUE(microphone);
  ToneConsumer consumer;
  microphone->setConsumer(&consumer);
  microphone->initialize({1, false, 16});  // 22050 Hz mono
  microphone->setSilenceLevel(10);
  microphone->setSilenceTimeout(300ms);
  // Opening applies the saved volume to the source: full level for the measurement.
  CPlatformUtils::saveMicVolume(100);
  const bool started = microphone->start();
  CPlatformUtils::saveMicVolume(75);
  ASSERT_TRUE(started);
  const pid_t player = daemon.startTool({"pacat", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                                         "-d", "micfeed"},
                                        tone, daemon.directory() / "pacat.out");
  ASSERT_GT(player, 0);
  tools.push_back(player);
  {
    std::unique_lock lock(consumer.mutex);
    ASSERT_TRUE(consumer.changed.wait_for(lock, kWait, [&] { return consumer.silences > 0; }))
        << "no silence after the tone; " << consumer.samples.size() << " samples heard";
  }
  microphone->stop();
  std::lock_guard lock(consumer.mutex);
  std::vector<double> heard;
  for (double s : consumer.samples) {
    if (std::abs(s) > 0.02 || !heard.empty()) heard.push_back(s);
  }
  ASSERT_GT(heard.size(), 22050u);
  std::vector<double> window(heard.begin() + 2205, heard.begin() + 2205 + 11025);
  EXPECT_NEAR(audio_testing::toneAmplitude(window, 1000, 22050), 0.5, 0.05);
  EXPECT_NEAR(*std::max_element(consumer.levels.begin(), consumer.levels.end()), 51, 3);
}
