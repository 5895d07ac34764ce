// The microphone extensions on the PulseAudio backend against a private daemon: a tone that the
// daemon's player (pacat) feeds into the microphone's source arrives as encoded packets on the
// microphone's stream, and the page's local take of it, played back, is heard on the null sink's
// monitor, read with the daemon's recorder (parec).
#include "extensions/MicrophoneMgrJsExtHandler.h"

#include "AudioProcessState.h"
#include "ExtensionPage.h"
#include "RouteRecorder.h"

#include "audio_base/testing/Tones.h"
#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/testing/PulseDaemon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using extension_page::Page;

namespace {
constexpr unsigned kRate = 48000;
constexpr double kToneSeconds = 3.0;
constexpr auto kWait = 30s;

std::vector<double> readRecording(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return audio_testing::toDouble(samples);
}

class MicrophonePulseAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    ASSERT_EQ(daemon.pactl({"set-default-sink", "speakers"}).exit_code, 0);
    ASSERT_EQ(daemon.pactl({"set-default-source", "mic"}).exit_code, 0);
    audio = std::make_unique<AudioProcessState>(std::make_shared<CPulseAudioDeviceSystem>());
    handler = CMicrophoneMgrJsExtHandler::createMicrophoneMgrJsExtHandler(nullptr);
    handler->setRoutes(recorder.routes());
    page = std::make_unique<Page>(std::vector<extension_page::TExtension>{
        {"MicrophoneMgr", "MicrophoneMgr.js", handler}, {"Microphone", "Microphone.js", handler}});
  }
  void TearDown() override {
    page.reset();
    handler = nullptr;
    for (pid_t tool : tools) daemon.endTool(tool);
    audio.reset();
  }
  pid_t startTool(const std::vector<std::string>& arguments, const fs::path& input, const fs::path& output) {
    const pid_t pid = daemon.startTool(arguments, input, output);
    EXPECT_GT(pid, 0);
    tools.push_back(pid);
    return pid;
  }

  CPulseDaemon daemon{{"module-null-sink sink_name=speakers rate=48000 channels=2",
                       "module-null-sink sink_name=micfeed rate=48000 channels=1",
                       "module-remap-source master=micfeed.monitor source_name=mic channels=1"}};
  std::vector<pid_t> tools;
  std::unique_ptr<AudioProcessState> audio;
  RouteRecorder recorder;
  CefRefPtr<CMicrophoneMgrJsExtHandler> handler;
  std::unique_ptr<Page> page;
};
}  // namespace

TEST_F(MicrophonePulseAudioTest, AFedToneIsSentAsPacketsAndTheTakeIsHeardOnTheSpeakers) {
  const fs::path tone = daemon.directory() / "tone.raw";
  {
    const auto samples = audio_testing::toInt16(audio_testing::tone(1000, kRate, static_cast<size_t>(kRate * kToneSeconds), 0.5));
    std::ofstream out(tone, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  }
  ASSERT_EQ(page->eval("var M = quenthApp.MicrophoneMgr, Mic = quenthApp.Microphone, mic = {micIdx: 0, micName: ''};"
                       "var levels = []; M.refreshMicrophones();"
                       "Mic.setActivityLevelCallback(mic, function(level) { levels.push(level); });"
                       "quenthApp.probe.report(M.createMicrophone(mic) + ' ' + Mic.setTargetStreamId(mic, 'live') + ' ' +"
                       " Mic.localRecord(mic, true));"),
            "true true true");
  startTool({"pacat", "--raw", "--format=s16le", "--rate=48000", "--channels=1", "-d", "micfeed"}, tone,
            daemon.directory() / "pacat.out");
  // The tone's activity level reaches the page, packets reach the stream.
  ASSERT_TRUE(page->pumpUntil(
      [&] { return page->eval("quenthApp.probe.report(String(Math.max.apply(null, levels.concat([0])) >= 40))") == "true"; },
      {}, kWait));
  ASSERT_TRUE(page->pumpUntil([&] { return recorder.sentCount() >= 25; }, {}, kWait));  // a second of Opus
  for (const auto& packet : recorder.sentPackets()) EXPECT_EQ(packet.stream, "live");
  ASSERT_EQ(page->eval("quenthApp.probe.report(String(Mic.localRecord(mic, false)))"), "true");
  const int duration = std::stoi(page->eval("quenthApp.probe.report(String(Mic.recordingDuration(mic)))"));
  EXPECT_GT(duration, 900);

  const fs::path heard = daemon.directory() / "speakers.raw";
  startTool({"parec", "--raw", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=20", "-d",
             "speakers.monitor"},
            {}, heard);
  ASSERT_EQ(page->eval("quenthApp.probe.report(String(Mic.playLocalRecording(mic)))"), "true");
  // Half a second of the tone in the monitor, past the silence before playback.
  std::vector<double> window;
  ASSERT_TRUE(quenth::testpeers::PollUntil(
      [&] {
        const auto samples = readRecording(heard);
        size_t first = 0;
        while (first < samples.size() && std::abs(samples[first]) < 0.05) ++first;
        const size_t skip = kRate / 10;
        const size_t length = kRate / 2;
        if (first + skip + length > samples.size()) return false;
        window.assign(samples.begin() + static_cast<std::ptrdiff_t>(first + skip),
                      samples.begin() + static_cast<std::ptrdiff_t>(first + skip + length));
        return true;
      },
      kWait));
  EXPECT_NEAR(audio_testing::strongestFrequency(window, kRate, 200, 4000, 10), 1000, 10);
  EXPECT_GT(audio_testing::toneAmplitude(window, 1000, kRate), 0.3);
  EXPECT_EQ(page->eval("quenthApp.probe.report(String(M.stopLocalRecordingplayback()))"), "true");
}
