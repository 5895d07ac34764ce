// The microphone extensions driven by page scripts, on the scripted audio devices: listing and
// control of the microphones, refused calls, the encoded audio on its routes, silence, the
// gateway mode, activity levels, and the local take with its playback.
#include "extensions/MicrophoneMgrJsExtHandler.h"

#include "AudioProcessState.h"
#include "ExtensionPage.h"
#include "RouteRecorder.h"

#include "audio_base/testing/Tones.h"
#include "audiodevices/testing/ScriptedAudioDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <numbers>
#include <thread>

using namespace std::chrono_literals;
using extension_page::Page;

namespace {
constexpr TAudioDeviceId kSpeakers = 10;
constexpr TAudioDeviceId kBuiltInMic = 20;
constexpr TAudioDeviceId kHeadsetMic = 21;
constexpr unsigned kDeviceRate = 48000;
constexpr int kNellyFormat = 6;
constexpr size_t kTail = kDeviceRate / 10;
constexpr int kRawFormat = 0;  // raw PCM carries no format bits of its own

class MicrophoneMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devices = std::make_shared<CScriptedAudioDevices>();
    devices->addDevice(CScriptedAudioDevices::output(kSpeakers, "Speakers"));
    devices->addDevice(CScriptedAudioDevices::input(kBuiltInMic, "Built-in Microphone"));
    devices->addDevice(CScriptedAudioDevices::input(kHeadsetMic, "Headset Microphone"));
    devices->changeDefault(TAudioScope::kOutput, kSpeakers);
    devices->changeDefault(TAudioScope::kInput, kHeadsetMic);
    audio = std::make_unique<AudioProcessState>(devices);
    handler = CMicrophoneMgrJsExtHandler::createMicrophoneMgrJsExtHandler(nullptr);
    handler->setRoutes(recorder.routes());
    page = std::make_unique<Page>(std::vector<extension_page::TExtension>{
        {"MicrophoneMgr", "MicrophoneMgr.js", handler}, {"Microphone", "Microphone.js", handler}});
    page->run("var M = quenthApp.MicrophoneMgr, Mic = quenthApp.Microphone;"
              "var mic = {micIdx: 0, micName: 'Headset Microphone'};"
              "var levels = []; M.refreshMicrophones();"
              "function report(v) { quenthApp.probe.report(typeof v + ':' + v); }");
  }
  void TearDown() override {
    page.reset();
    handler = nullptr;  // stops every microphone
    audio.reset();
  }
  void playTone(TAudioDeviceId device, double frequency, double amplitude) {
    devices->setSource(device, [=](uint64_t frame, unsigned) {
      return amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / kDeviceRate);
    });
  }
  void silence(TAudioDeviceId device) {
    devices->setSource(device, [](uint64_t, unsigned) { return 0.0; });
  }
  // Moves the devices on in steps of 20 ms, pumping the page, until `done`.
  bool runUntil(const std::function<bool()>& done) {
    return page->pumpUntil(done, [this] { devices->advance(20ms); });
  }
  std::string eval(const std::string& code) { return page->eval(code); }

  std::shared_ptr<CScriptedAudioDevices> devices;
  std::unique_ptr<AudioProcessState> audio;
  RouteRecorder recorder;
  CefRefPtr<CMicrophoneMgrJsExtHandler> handler;
  std::unique_ptr<Page> page;
};
}  // namespace

TEST_F(MicrophoneMgrTest, ThePageListsTheMicrophonesAndCreatesEachOnce) {
  EXPECT_EQ(eval("report(M.refreshMicrophones())"), "boolean:true");
  EXPECT_EQ(eval("report(M.getMicrophoneCount())"), "number:2");
  EXPECT_EQ(eval("report(M.hasDesktopMicrophone())"), "boolean:true");
  EXPECT_EQ(eval("report(M.getMicrophoneName(0) + '|' + M.getMicrophoneName(1) + '|' + M.getMicrophoneName(7))"),
            "string:Headset Microphone|Built-in Microphone|");
  EXPECT_EQ(eval("report(M.getDefaultMicName())"), "string:Headset Microphone");
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"report(M.createMicrophone({micIdx: 2, micName: 'x'}))", "boolean:false"},  // past the device count
      {"report(M.createMicrophone(mic))", "boolean:true"},
      {"report(M.createMicrophone(mic))", "boolean:false"},  // already there
      {"report(M.createMicrophone({micIdx: -1, micName: ''}))", "boolean:true"},  // the system default
      {"report(Mic.startMicrophone({micIdx: 1, micName: ''}))", "boolean:false"},  // never created
      {"report(Mic.stopMicrophone({micIdx: 1, micName: ''}))", "boolean:false"},
      {"report(Mic.getMicrophoneVolume({micIdx: 1}))", "number:0"},
      {"report(Mic.getMicrophoneCodec({micIdx: 1}))", "string:"},
      {"report(Mic.getAttenuationParam(mic) + ' ' + Mic.setAttenuationParam(mic, 5))", "string:0 false"},
      {"report(Mic.stopMicrophone({micIdx: -1, micName: ''}))", "boolean:true"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

TEST_F(MicrophoneMgrTest, SettingsOfAMicrophoneRoundTripAndUnknownCodecsAreRefused) {
  ASSERT_EQ(eval("report(M.createMicrophone(mic))"), "boolean:true");
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"report(Mic.getMicrophoneCodec(mic))", "string:opus"},
      {"report(Mic.setMicrophoneCodec(mic, 'Opus'))", "boolean:false"},
      {"report(Mic.setMicrophoneCodec(mic, 'nelly'))", "boolean:true"},
      {"report(Mic.getMicrophoneCodec(mic))", "string:nelly"},
      {"report(Mic.setSilenceLevel(mic, 12) + ' ' + Mic.getSilenceLevel(mic))", "string:true 12"},
      {"report(Mic.getSilenceTimeout(mic))", "number:2000"},
      {"report(Mic.setSilenceTimeout(mic, 450) + ' ' + Mic.getSilenceTimeout(mic))", "string:true 450"},
      {"report(Mic.setTargetStreamId(mic, 'stream-\u00e9') + ' ' + Mic.getTargetStreamId(mic))",
       "string:true stream-\u00e9"},
      {"report(Mic.setMicrophoneVolume(mic, 40) + ' ' + Mic.getMicrophoneVolume(mic))", "string:true 40"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

TEST_F(MicrophoneMgrTest, WrongCallsAnswerUndefinedAndChangeNothing) {
  ASSERT_EQ(eval("report(M.createMicrophone(mic))"), "boolean:true");
  const char* calls[] = {
      "M.getMicrophoneName('first')",
      "M.createMicrophone()",
      "M.createMicrophone(mic, 'yes')",
      "Mic.startMicrophone()",
      "Mic.startMicrophone(0)",
      "Mic.startMicrophone({micIdx: 'a'})",
      "Mic.startMicrophone({micIdx: 0.5})",
      "Mic.startMicrophone({micIdx: 0, micName: 3})",
      "Mic.stopMicrophone(mic, 1)",
      "Mic.pauseMicrophone(mic)",
      "Mic.setMicrophoneVolume(mic, 'loud')",
      "Mic.setSilenceLevel(mic, -1)",
      "Mic.setSilenceTimeout(mic)",
      "Mic.setMicrophoneCodec(mic, 11)",
      "Mic.setTargetStreamId(mic, {})",
      "Mic.localRecord(mic)",
      "Mic.recordingDuration()",
      "Mic.setActivityLevelCallback()",
  };
  for (const char* call : calls) {
    EXPECT_EQ(eval(std::string("report(") + call + ")"), "undefined:undefined") << call;
  }
  EXPECT_EQ(eval("report(Mic.getSilenceLevel(mic) + ' ' + Mic.getMicrophoneCodec(mic))"), "string:0 opus");
}

TEST_F(MicrophoneMgrTest, EncodedAudioGoesToTheTargetStreamWithLevelsForThePage) {
  playTone(kHeadsetMic, 1000, 0.5);
  page->run("M.createMicrophone(mic); Mic.setMicrophoneCodec(mic, 'nelly'); Mic.setTargetStreamId(mic, 'mic-1');"
            "Mic.setActivityLevelCallback(mic, function(level) { levels.push(level); });"
            "report(Mic.startMicrophone(mic)); report(Mic.startMicrophone(mic));");
  // A later target does not redirect the running thread.
  EXPECT_EQ(eval("report(Mic.setTargetStreamId(mic, 'elsewhere'))"), "boolean:true");
  ASSERT_TRUE(runUntil([&] { return recorder.sentCount() >= 20; }));
  for (const auto& packet : recorder.sentPackets()) {
    EXPECT_EQ(packet.stream, "mic-1");
    ASSERT_GT(packet.bytes.size(), 1u);
    EXPECT_EQ(std::to_integer<int>(packet.bytes[0]) >> 4, kNellyFormat);
  }
  const auto packets = recorder.sentPackets();
  for (size_t i = 1; i < packets.size(); ++i) EXPECT_GE(packets[i].timestamp, packets[i - 1].timestamp);
  ASSERT_TRUE(runUntil([&] { return eval("report(levels.length > 0)") == "boolean:true"; }));
  const int level = std::stoi(eval("report(levels[levels.length - 1])").substr(7));
  EXPECT_NEAR(level, 50, 2);
  EXPECT_EQ(eval("report(Mic.stopMicrophone(mic))"), "boolean:true");
  const size_t after = recorder.sentCount();
  devices->advance(200ms);
  page->engine->RunUntilIdle();
  EXPECT_EQ(recorder.sentCount(), after);
}

TEST_F(MicrophoneMgrTest, WithoutATargetOrAConnectionNothingIsEncoded) {
  playTone(kHeadsetMic, 1000, 0.5);
  page->run("M.createMicrophone(mic); Mic.startMicrophone(mic);");
  page->pumpUntil([] { return false; }, [this] { devices->advance(20ms); }, 300ms);
  EXPECT_EQ(recorder.sentCount(), 0u);
  recorder.connection = false;
  page->run("Mic.stopMicrophone(mic); M.createMicrophone(mic); Mic.setTargetStreamId(mic, 's');"
            "Mic.startMicrophone(mic);");
  page->pumpUntil([] { return false; }, [this] { devices->advance(20ms); }, 300ms);
  EXPECT_EQ(recorder.sentCount(), 0u);
}

TEST_F(MicrophoneMgrTest, SilenceSendsOneEmptyPacketAndLevelZeroUntilSoundReturns) {
  playTone(kHeadsetMic, 1000, 0.5);
  page->run("M.createMicrophone(mic); Mic.setTargetStreamId(mic, 'mic-1'); Mic.setSilenceLevel(mic, 10);"
            "Mic.setSilenceTimeout(mic, 100);"
            "Mic.setActivityLevelCallback(mic, function(level) { levels.push(level); });"
            "Mic.startMicrophone(mic);");
  ASSERT_TRUE(runUntil([&] { return recorder.sentCount() >= 5; }));
  silence(kHeadsetMic);
  ASSERT_TRUE(runUntil([&] { return recorder.emptyCount() == 1; }));
  ASSERT_TRUE(runUntil([&] { return eval("report(levels[levels.length - 1])") == "number:0"; }));
  // While the silence lasts the thread waits: sound again brings audio, and no other empty packet.
  const size_t during = recorder.sentCount();
  playTone(kHeadsetMic, 1000, 0.5);
  ASSERT_TRUE(runUntil([&] { return recorder.sentCount() > during + 5; }));
  EXPECT_EQ(recorder.emptyCount(), 1u);
  silence(kHeadsetMic);
  ASSERT_TRUE(runUntil([&] { return recorder.emptyCount() == 2; }));
}

TEST_F(MicrophoneMgrTest, GatewayModeSendsRawAudioToTheGatewayAndStopsItOnlyWhenAsked) {
  playTone(kHeadsetMic, 1000, 0.5);
  page->run("M.createMicrophone(mic, true); report(Mic.setMicrophoneCodec(mic, 'nelly'));"
            "report(Mic.getMicrophoneCodec(mic)); report(Mic.startMicrophone(mic));");
  ASSERT_TRUE(runUntil([&] { return recorder.gatewayCount() >= 10; }));
  {
    std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.gatewayStarts, (std::vector<std::pair<int, int>>{{48000, 1}}));
    EXPECT_EQ(std::to_integer<int>(recorder.gateway.front()[0]) >> 4, kRawFormat);
  }
  EXPECT_EQ(recorder.sentCount(), 0u);
  page->run("Mic.setSilenceLevel(mic, 10); Mic.setSilenceTimeout(mic, 100);");
  silence(kHeadsetMic);
  page->pumpUntil([] { return false; }, [this] { devices->advance(20ms); }, 300ms);
  const size_t quiet = recorder.gatewayCount();
  playTone(kHeadsetMic, 1000, 0.5);
  ASSERT_TRUE(runUntil([&] { return recorder.gatewayCount() > quiet + 5; }));
  EXPECT_EQ(recorder.emptyCount(), 0u);
  EXPECT_EQ(recorder.sentCount(), 0u);
  page->run("Mic.stopMicrophone(mic); M.createMicrophone(mic, true); Mic.startMicrophone(mic);");
  EXPECT_EQ(recorder.gatewayStops, 0);
  page->run("Mic.stopMicrophone(mic, true);");
  EXPECT_EQ(recorder.gatewayStops, 1);
}

TEST_F(MicrophoneMgrTest, PauseReachesEveryMicrophoneAndLaterOnesUntilAStop) {
  playTone(kHeadsetMic, 1000, 0.5);
  page->run("var other = {micIdx: 1, micName: ''};"
            "M.createMicrophone(mic); M.createMicrophone(other);"
            "Mic.setTargetStreamId(mic, 'a'); Mic.startMicrophone(mic);"
            "report(Mic.pauseMicrophone({micIdx: 1}, true));");
  const size_t before = recorder.sentCount();
  page->pumpUntil([] { return false; }, [this] { devices->advance(20ms); }, 300ms);
  EXPECT_LE(recorder.sentCount(), before + 1);  // a unit already queued may still leave
  page->run("Mic.pauseMicrophone(mic, false);");
  ASSERT_TRUE(runUntil([&] { return recorder.sentCount() > before + 5; }));
}

TEST_F(MicrophoneMgrTest, TheTakeIsRecordedWithoutATargetAndPlaysOnTheDefaultSpeaker) {
  playTone(kHeadsetMic, 1000, 0.5);
  EXPECT_EQ(eval("M.createMicrophone(mic); report(Mic.localRecord(mic, true))"), "boolean:true");
  page->pumpUntil([] { return false; }, [this] { devices->advance(20ms); }, 1s);
  EXPECT_EQ(eval("report(Mic.recordingDuration(mic) + ' ' + Mic.playLocalRecording(mic))"), "string:0 false");
  EXPECT_EQ(eval("report(Mic.localRecord(mic, false))"), "boolean:true");
  EXPECT_EQ(recorder.sentCount(), 0u);
  const int duration = std::stoi(eval("report(Mic.recordingDuration(mic))").substr(7));
  EXPECT_GT(duration, 300);
  EXPECT_EQ(eval("report(M.stopLocalRecordingplayback())"), "boolean:false");
  devices->clearRendered();
  EXPECT_EQ(eval("report(Mic.playLocalRecording(mic))"), "boolean:true");
  // The last 100 ms the speaker played, left channel.
  auto lastHeard = [&] {
    auto rendered = devices->rendered(kSpeakers);
    const size_t samples = rendered.bytes.size() / sizeof(float);
    std::vector<float> floats(samples);
    if (samples != 0) std::memcpy(floats.data(), rendered.bytes.data(), samples * sizeof(float));
    std::vector<double> left;
    for (size_t i = samples > 2 * kTail ? samples - 2 * kTail : 0; i + 1 < samples; i += 2) left.push_back(floats[i]);
    return left;
  };
  ASSERT_TRUE(page->pumpUntil([&] { return audio_testing::rms(lastHeard()) > 0.3; }, [this] { devices->advance(20ms); }));
  const auto played = lastHeard();
  EXPECT_NEAR(audio_testing::strongestFrequency(played, kDeviceRate, 200, 4000, 10), 1000, 10);
  EXPECT_GT(audio_testing::toneAmplitude(played, 1000, kDeviceRate), 0.3);
  // Playing again restarts; stopping answers whether a playback thread was there.
  EXPECT_EQ(eval("report(Mic.playLocalRecording(mic))"), "boolean:true");
  EXPECT_EQ(eval("report(M.stopLocalRecordingplayback())"), "boolean:true");
  EXPECT_EQ(eval("report(M.stopLocalRecordingplayback())"), "boolean:false");
  // A new take discards the last one; clearing stops the microphone and drops the take.
  EXPECT_EQ(eval("Mic.localRecord(mic, true); Mic.localRecord(mic, false); report(Mic.recordingDuration(mic))"),
            "number:0");
  EXPECT_EQ(eval("report(Mic.clearLocalRecording(mic) + ' ' + Mic.clearLocalRecording(mic))"), "string:true false");
  EXPECT_EQ(eval("report(Mic.stopMicrophone(mic))"), "boolean:false");
}

// Capture, compressor and page threads at once: starting and stopping while audio flows and
// levels wait for the page ends every thread (ThreadSanitizer).
TEST_F(MicrophoneMgrTest, StopEndsTheThreadsWhileAudioFlows) {
  playTone(kHeadsetMic, 1000, 0.5);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    while (!done) devices->advance(5ms);
  });
  page->run("Mic.setActivityLevelCallback(mic, function(level) { levels.push(level); });");
  for (int round = 0; round < 10; ++round) {
    const size_t before = recorder.sentCount();
    page->run("M.createMicrophone(mic); Mic.setTargetStreamId(mic, 's'); Mic.startMicrophone(mic);"
              "Mic.localRecord(mic, true);");
    page->pumpUntil([&] { return recorder.sentCount() > before; });
    EXPECT_EQ(eval("report(Mic.stopMicrophone(mic))"), "boolean:true");
  }
  done = true;
  feeder.join();
  EXPECT_GE(recorder.sentCount(), 10u);
}

TEST_F(MicrophoneMgrTest, OneLevelAtATimeIsOnItsWayToThePage) {
  playTone(kHeadsetMic, 1000, 0.5);
  page->run("M.createMicrophone(mic); Mic.setTargetStreamId(mic, 'a');"
            "Mic.setActivityLevelCallback(mic, function(level) { levels.push(level); }); Mic.startMicrophone(mic);");
  // The page's thread does not run meanwhile: every level after the first is dropped.
  ASSERT_TRUE(quenth::testpeers::PollUntil(
      [&] {
        devices->advance(20ms);
        return recorder.sentCount() >= 20;
      },
      30s, 1ms));
  handler->stopMicrophone(0, L"", false);
  page->engine->RunUntilIdle();
  EXPECT_EQ(eval("report(levels.length)"), "number:1");
}
