// The output player's device side on the scripted devices: the formats it feeds, the render path,
// the echo-canceller feed, the recording tap, device changes and every failing step of opening.
#include "media_audio/CoreAudioPlayer.h"

#include "AudioDeviceFixture.h"

#include "audio_base/testing/Tones.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {
constexpr unsigned kRate = 48000;

std::vector<float> floats(const std::vector<std::byte>& bytes) {
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

class RecordingWriter : public IAudioWriterInput {
 public:
  bool appendSamples(TAudioBlockView, const TAudioDescr& format, int64_t presentationFrame, size_t frames) override {
    std::lock_guard lock(mutex);
    presentations.push_back(presentationFrame);
    lastFrames = frames;
    lastRate = format.rate;
    return true;
  }
  std::mutex mutex;
  std::vector<int64_t> presentations;
  size_t lastFrames = 0;
  unsigned lastRate = 0;
};

class CoreAudioPlayerDeviceTest : public AudioDeviceFixture {};
}  // namespace

TEST_F(CoreAudioPlayerDeviceTest, WithoutSpeakersThePlayerStaysClosed) {
  devices->removeDevice(kSpeakers);
  CoreAudioPlayer player(0, kRate, 16, 1, true);
  EXPECT_FALSE(player.deviceOpen());
  player.start();
  EXPECT_FALSE(player.running());
  EXPECT_FALSE(player.pause(true));
  EXPECT_FALSE(player.consumeAudioPacket(1, 0ms, constant16(1, kRate, 1, 10).get()));
  EXPECT_EQ(devices->startedStreams(TAudioScope::kOutput), 0u);
}

TEST_F(CoreAudioPlayerDeviceTest, LiveModeFeedsSixteenBitMonoAtTheDeviceRate) {
  CoreAudioPlayer player(0, 22050, 16, 1, true);
  ASSERT_TRUE(player.deviceOpen());
  EXPECT_TRUE(player.feedsEchoCanceller());
  EXPECT_EQ(player.deviceSampleType(), sampleInt16);
  EXPECT_EQ(player.deviceChannelCount(), 1u);
  EXPECT_EQ(player.deviceSampleRate(), 48000u);
  ASSERT_EQ(devices->nominalRateCalls().size(), 1u);
  EXPECT_EQ(devices->nominalRateCalls()[0].value, 48000.0);
  EXPECT_TRUE(logged("Successfully set speaker format for AEC"));
  devices->advance(100ms);
  const auto rendered = devices->rendered(kSpeakers);
  EXPECT_EQ(rendered.format, (TAudioStreamFormat{48000, 1, 16, false}));
  EXPECT_EQ(rendered.bytes.size(), 4800u * 2);
}

TEST_F(CoreAudioPlayerDeviceTest, OfflineModeFeedsTheDeviceFormatWithMonoOnBothChannels) {
  CoreAudioPlayer player(0, kRate, 16, 1, false);
  ASSERT_TRUE(player.deviceOpen());
  EXPECT_FALSE(player.feedsEchoCanceller());
  EXPECT_EQ(player.deviceSampleType(), sampleFloat);
  EXPECT_TRUE(logged("Speaker device format: FloatSamples"));
  player.start();
  const auto tone = audio_testing::toInt16(audio_testing::tone(1000, kRate, kRate, 0.5));
  ASSERT_TRUE(player.consumeAudioPacket(1, 0ms, packet16(tone, kRate).get()));
  devices->advance(1500ms);
  const auto samples = floats(devices->rendered(kSpeakers).bytes);
  ASSERT_EQ(samples.size(), 72000u * 2);
  std::vector<double> left;
  std::vector<double> right;
  // The second after the half second of silence.
  for (size_t f = 24000; f < 72000; ++f) {
    left.push_back(samples[2 * f]);
    right.push_back(samples[2 * f + 1]);
  }
  EXPECT_EQ(left, right);
  EXPECT_NEAR(audio_testing::toneAmplitude(left, 1000, kRate), 0.5, 0.01);
}

TEST_F(CoreAudioPlayerDeviceTest, EchoCancellingOffKeepsTheDeviceFormat) {
  for (const wchar_t* value : {L"false", L"False"}) {
    devices = std::make_shared<CScriptedAudioDevices>();
    devices->addDevice(CScriptedAudioDevices::output(kSpeakers, "Speakers"));
    devices->changeDefault(TAudioScope::kOutput, kSpeakers);
    IAudioDeviceSystem::install(devices);
    CSpeakerManager::resetForTesting();
    setUseAec(value);
    CoreAudioPlayer player(0, kRate, 16, 1, true);
    const bool off = std::wstring(value) == L"false";
    EXPECT_EQ(player.feedsEchoCanceller(), !off);
    EXPECT_EQ(devices->nominalRateCalls().empty(), off);
    EXPECT_EQ(player.deviceSampleType(), off ? sampleFloat : sampleInt16);
  }
}

TEST_F(CoreAudioPlayerDeviceTest, EmptyBuffersRenderFullBlocksOfSilence) {
  CoreAudioPlayer player(0, kRate, 16, 2, false);
  player.start();
  devices->advance(50ms);
  const auto samples = floats(devices->rendered(kSpeakers).bytes);
  EXPECT_EQ(samples.size(), 2400u * 2);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(CoreAudioPlayerDeviceTest, EveryFailedOpeningStepLeavesThePlayerClosed) {
  struct Case {
    TAudioCall call;
    bool live;
    const char* line;
  };
  const Case cases[] = {
      {TAudioCall::kOpenOutput, true, "Failed to open speaker"},
      {TAudioCall::kOutputDeviceFormat, true, "Cannot determine supported speaker format"},
      {TAudioCall::kOutputSetFormat, false, "Cannot set speaker format: -1"},
      {TAudioCall::kOutputSetFormat, true, "Cannot set speaker format for AEC: -1"},
      {TAudioCall::kOutputSetRender, true, "Failed to set speaker callback"},
      {TAudioCall::kOutputStart, true, "Failed to start audio playback"},
  };
  for (const Case& c : cases) {
    devices->clearFailures();
    devices->fail(c.call);
    logLines.clear();
    CoreAudioPlayer player(0, kRate, 16, 1, c.live);
    EXPECT_FALSE(player.deviceOpen()) << c.line;
    EXPECT_TRUE(logged(c.line)) << c.line;
    EXPECT_FALSE(player.consumeAudioPacket(1, 0ms, constant16(1, kRate, 1, 10).get()));
    EXPECT_EQ(devices->startedStreams(TAudioScope::kOutput), 0u);
  }
}

TEST_F(CoreAudioPlayerDeviceTest, ChangingTheDeviceReopensAndMakesItTheDefault) {
  constexpr TAudioDeviceId kHeadset = 11;
  devices->addDevice(CScriptedAudioDevices::output(kHeadset, "Headset"));
  CSpeakerManager::getInstance()->refreshDevices();
  CoreAudioPlayer player(0, kRate, 16, 1, false);
  player.start();
  EXPECT_FALSE(player.changeOutputDevice(0));
  EXPECT_TRUE(devices->defaultCalls(TAudioScope::kOutput).empty());
  EXPECT_TRUE(player.changeOutputDevice(1));
  EXPECT_TRUE(logged("Changing Speaker Device to Device: Headset (Built-in)"));
  ASSERT_EQ(devices->defaultCalls(TAudioScope::kOutput).size(), 1u);
  EXPECT_EQ(devices->defaultCalls(TAudioScope::kOutput)[0].device, kHeadset);
  player.start();
  player.consumeAudioPacket(1, 0ms, constant16(8000, kRate, 1, 600).get());
  devices->advance(600ms);
  const auto samples = floats(devices->rendered(kHeadset).bytes);
  ASSERT_FALSE(samples.empty());
  EXPECT_NEAR(samples.back(), 8000.0 / 32767.0, 1e-3);
  // A speaker that does not exist closes the player.
  EXPECT_FALSE(player.changeOutputDevice(5));
  EXPECT_FALSE(player.deviceOpen());
}

TEST_F(CoreAudioPlayerDeviceTest, RecordingTapStampsFramesFromZero) {
  auto writer = std::make_shared<RecordingWriter>();
  TAudioServiceFactories factories;
  factories.writerInput = [writer] { return writer; };
  setAudioServiceFactories(factories);
  CoreAudioPlayer player(0, kRate, 16, 1, false);
  EXPECT_EQ(player.getaudioWriterInput(), writer);
  player.compressAndWriteAudio(true);
  devices->advance(20ms);
  player.compressAndWriteAudio(false);
  devices->advance(20ms);
  setAudioServiceFactories({});
  std::lock_guard lock(writer->mutex);
  ASSERT_EQ(writer->presentations.size(), 2u);  // 960 frames in blocks of 512
  EXPECT_EQ(writer->presentations[0], 0);
  EXPECT_EQ(writer->presentations[1], 512);
  EXPECT_EQ(writer->lastRate, 48000u);
  EXPECT_EQ(CoreAudioPlayer::framesAlreadyWritten, 960);
}
