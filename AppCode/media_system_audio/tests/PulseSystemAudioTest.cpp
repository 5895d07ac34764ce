// System audio from a private PulseAudio daemon: a tone that the daemon's player (pacat) plays
// into the default null sink is captured from that sink's monitor, this process's own sound on the
// sink is left out, and killing our record stream through the server (as a mixer does) counts as
// the user ending the share.
#include "media_system_audio/ScreenCameraSystemAudio.h"
#include "ReceivedAudio.h"

#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/testing/PulseDaemon.h"

#include "audio_base/AudioLog.h"
#include "audio_base/testing/Tones.h"

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
constexpr unsigned kRate = 48000;
constexpr double kToneHz = 440;
constexpr auto kWait = 30s;

// Kills a record stream the way a mixer does (this pactl has no kill command); true on success.
bool killSourceOutput(uint32_t index) {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "killer");
  bool ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  while (ok && pa_context_get_state(context) != PA_CONTEXT_READY) {
    ok = PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && pa_mainloop_iterate(loop, 1, nullptr) >= 0;
  }
  int success = 0;
  pa_operation* operation =
      ok ? pa_context_kill_source_output(
               context, index, [](pa_context*, int done, void* user) { *static_cast<int*>(user) = done; }, &success)
         : nullptr;
  while (operation != nullptr && pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
         pa_mainloop_iterate(loop, 1, nullptr) >= 0) {
  }
  if (operation != nullptr) pa_operation_unref(operation);
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return success != 0;
}

class PulseSystemAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    ASSERT_EQ(daemon.pactl({"set-default-sink", "speakers"}).exit_code, 0);
    IAudioDeviceSystem::install(std::make_shared<CPulseAudioDeviceSystem>());
  }
  void TearDown() override {
    audio.reset();
    if (player > 0) daemon.endTool(player);
    IAudioDeviceSystem::install(nullptr);
  }

  void play(double seconds) {
    const fs::path tone = daemon.directory() / "tone.raw";
    const auto samples = audio_testing::toInt16(audio_testing::tone(kToneHz, kRate, static_cast<size_t>(kRate * seconds), 0.5));
    std::ofstream(tone, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    player = daemon.startTool({"pacat", "--raw", "--format=s16le", "--rate=48000", "--channels=1", "-d", "speakers"},
                              tone, daemon.directory() / "pacat.out");
    ASSERT_GT(player, 0);
  }

  // The samples after the first sound.
  std::vector<double> heard() {
    auto all = got.samples();
    auto first = std::find_if(all.begin(), all.end(), [](double v) { return std::abs(v) > 0.05; });
    return {first, all.end()};
  }

  CPulseDaemon daemon{{"module-null-sink sink_name=speakers rate=48000 channels=2",
                       "module-null-sink sink_name=other rate=44100 channels=2"}};
  pid_t player = -1;
  CReceivedAudio got;
  std::unique_ptr<CScreenCameraSystemAudio> audio =
      std::make_unique<CScreenCameraSystemAudio>(got.callbacks([] { return true; }));
};
}  // namespace

TEST_F(PulseSystemAudioTest, AToneOnTheDefaultSinkIsCapturedFromItsMonitor) {
  audio->enableAudioSharing();
  audio->start();
  play(4.0);
  ASSERT_TRUE(pollUntil([&] { return heard().size() >= kRate; }, kWait)) << "no sound from the monitor";
  audio->stop();
  auto window = heard();
  window.resize(kRate / 2);
  EXPECT_EQ(audio_testing::strongestFrequency(window, kRate, 100, 4000, 10), kToneHz);
  EXPECT_GT(audio_testing::toneAmplitude(window, kToneHz, kRate), 0.3);
}

TEST_F(PulseSystemAudioTest, TheProcesssOwnSoundIsLeftOut) {
  // This process plays a louder tone of its own into the same sink while another process plays.
  constexpr double kOwnHz = 3000;
  TAudioDeviceId speakers = kNoAudioDevice;
  ASSERT_EQ(IAudioDeviceSystem::get()->defaultDevice(TAudioScope::kOutput, speakers), kAudioOk);
  std::unique_ptr<IAudioOutputStream> own;
  ASSERT_EQ(IAudioDeviceSystem::get()->openOutput(speakers, own), kAudioOk);
  ASSERT_EQ(own->setFormat({double(kRate), 1, 16, false}), kAudioOk);
  const auto ownTone = audio_testing::toInt16(audio_testing::tone(kOwnHz, kRate, kRate, 0.9));
  std::atomic<size_t> played{0};
  ASSERT_EQ(own->setRenderCallback([&](std::byte* out, size_t frames) {
    auto* samples = reinterpret_cast<int16_t*>(out);
    for (size_t i = 0; i < frames; ++i) samples[i] = ownTone[(played + i) % ownTone.size()];
    played += frames;
    return kAudioOk;
  }),
            kAudioOk);
  ASSERT_EQ(own->start(), kAudioOk);
  audio->enableAudioSharing();
  audio->start();
  play(4.0);
  ASSERT_TRUE(pollUntil([&] { return heard().size() >= kRate; }, kWait)) << "no sound of the other process";
  audio->stop();
  own->stop();
  EXPECT_GT(played.load(), size_t{kRate / 2}) << "our own tone played meanwhile";
  auto window = heard();
  window.resize(kRate / 2);
  EXPECT_EQ(audio_testing::strongestFrequency(window, kRate, 100, 4000, 10), kToneHz);
  EXPECT_LT(audio_testing::toneAmplitude(window, kOwnHz, kRate), 0.01) << "our own sound went into the share";
}

TEST_F(PulseSystemAudioTest, KillingTheRecordStreamIsTheUsersStop) {
  audio->enableAudioSharing();
  audio->start();
  uint32_t index = 0;
  ASSERT_TRUE(pollUntil(
      [&] {
        std::istringstream list(daemon.pactl({"list", "short", "source-outputs"}).output);
        return static_cast<bool>(list >> index);
      },
      kWait));
  ASSERT_TRUE(killSourceOutput(index));
  EXPECT_TRUE(pollUntil([&] { return got.userStops.load() == 1; }, kWait));
  audio->stop();
}
