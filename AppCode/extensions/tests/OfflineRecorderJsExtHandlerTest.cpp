// The OfflineRecorder extension driven by page scripts: a recording of a test window with the
// players' audio (a tone on the scripted speaker) read back by FFmpeg's prober, the completed
// event with the recorder's own path, a discard that deletes that file, the settings and the
// functions that only answer.
#include "extensions/OfflineRecorderJsExtHandler.h"

#include "AudioProcessState.h"
#include "ExtensionPage.h"

#include "app_base/JsonUtils.h"
#include "app_base/PlatformConfig.h"
#include "app_base/StringUtils.h"
#include "audio_base/testing/Tones.h"
#include "audiodevices/testing/ScriptedAudioDevices.h"
#include "bridge_media/AudioPacket.h"
#include "mac/NSWindow.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using extension_page::Page;

namespace {
constexpr TAudioDeviceId kSpeakers = 10;
constexpr unsigned kRate = 48000;

// A window of rows of different colours, so that the recorder's border scan finds a body.
class StripedWindow : public IRecorderWindowSource {
 public:
  static constexpr int kWidth = 320, kHeight = 240;
  bool captureWindow(TRecorderImage& image) override {
    image.width = kWidth;
    image.height = kHeight;
    image.pixels.resize(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int row = 0; row < kHeight; ++row) {
      for (int column = 0; column < kWidth; ++column) {
        uint8_t* pixel = &image.pixels[(static_cast<size_t>(row) * kWidth + column) * 4];
        pixel[0] = static_cast<uint8_t>(row);
        pixel[1] = static_cast<uint8_t>(255 - row);
        pixel[2] = 128;
        pixel[3] = 255;
      }
    }
    return true;
  }
};

class OfflineRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSScreen::setMainScreenForTesting(NSRect{0, 0, 1920, 1080});
    devices = std::make_shared<CScriptedAudioDevices>();
    devices->addDevice(CScriptedAudioDevices::output(kSpeakers, "Speakers"));
    devices->changeDefault(TAudioScope::kOutput, kSpeakers);
    audio = std::make_unique<AudioProcessState>(devices);
    handler = COfflineRecorderJsExtHandler::createOfflineRecorderJsExtHandler(nullptr);
    handler->setWindowSource(std::make_shared<StripedWindow>());
    page = std::make_unique<Page>(
        std::vector<extension_page::TExtension>{{"OfflineRecorder", "OfflineRecorder.js", handler}});
    page->run("var R = quenthApp.OfflineRecorder, done = [];"
              "R.setCompletedEventHandler(function(e) { done.push(e.filename + '|' + e.size + '|' + e.fps); });"
              "function report(v) { quenthApp.probe.report(typeof v + ':' + v); }");
  }
  void TearDown() override {
    handler->stop(false);
    page.reset();
    handler = nullptr;
    audio.reset();
    NSScreen::setMainScreenForTesting(std::nullopt);
  }
  std::string eval(const std::string& code) { return page->eval(code); }
  std::string settings(const fs::path& file, int resolution = 480) {
    return "{selectedResolution: " + std::to_string(resolution) + ", selectedFPS: 10, selectedBandwidth: 500, finalPath: '" +
           file.string() + "'}";
  }
  // Records until the window has been taken a few times, with a tone playing.
  void recordAWhile() {
    CAudioPlayerSession tone(kRate, 16, 1, false);
    const auto samples = audio_testing::toInt16(audio_testing::tone(1000, kRate, kRate, 0.5));
    auto packet = IAudioPacket::createFromBuffer(reinterpret_cast<const std::byte*>(samples.data()), samples.size() * 2,
                                                 kRate, 1, sampleInt16, packingInterleaved);
    tone.consumeAudioPacket(0ms, packet.get());
    const auto until = std::chrono::steady_clock::now() + 1s;
    page->pumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, [this] { devices->advance(10ms); });
  }
  // The completed events the page has had.
  std::string completed() { return eval("quenthApp.probe.report(done.join(';'))"); }
  bool waitForCompleted(size_t count) {
    return page->pumpUntil([&] { return eval("quenthApp.probe.report(String(done.length))") == std::to_string(count); });
  }

  quenth::testpeers::TempDirectory folder{"offline-recorder"};
  std::shared_ptr<CScriptedAudioDevices> devices;
  std::unique_ptr<AudioProcessState> audio;
  CefRefPtr<COfflineRecorderJsExtHandler> handler;
  std::unique_ptr<Page> page;
};
}  // namespace

TEST_F(OfflineRecorderTest, ARecordingHoldsTheWindowAndTheAudioAndIsReportedWithItsSize) {
  const fs::path file = folder.Path() / "meeting.mov";
  EXPECT_EQ(eval("report(R.start(" + settings(file) + "))"), "boolean:true");
  EXPECT_EQ(eval("report(R.start(" + settings(folder.Path() / "other.mov") + "))"), "boolean:true");  // no restart
  EXPECT_EQ(eval("report(R.pause())"), "undefined:undefined");
  EXPECT_EQ(eval("report(R.pause(true) && R.pause(false))"), "boolean:true");
  recordAWhile();
  EXPECT_EQ(eval("report(R.stop())"), "boolean:true");
  ASSERT_TRUE(waitForCompleted(1));
  std::smatch match;
  const std::string event = completed();
  ASSERT_TRUE(std::regex_match(event, match, std::regex("(.*)\\|([0-9]+\\.[0-9]{2}MB)\\|10"))) << event;
  EXPECT_EQ(match[1].str(), file.string());
  EXPECT_FALSE(fs::exists(folder.Path() / "other.mov"));
  const auto probe = quenth::testpeers::RunProgram(
      {"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height", "-of", "csv=p=0",
       file.string()},
      30s);
  ASSERT_EQ(probe.exit_code, 0) << probe.Describe();
  EXPECT_NE(probe.output.find("h264,video,640,480"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("aac,audio"), std::string::npos) << probe.output;
}

TEST_F(OfflineRecorderTest, TheRecorderChoosesAFreeNameAndADiscardDeletesOnlyWhatItWrote) {
  const fs::path taken = folder.Path() / "meeting.mov";
  { std::ofstream(taken) << "the participant's own file"; }
  EXPECT_EQ(eval("report(R.start(" + settings(taken, 720) + "))"), "boolean:true");
  recordAWhile();
  EXPECT_EQ(eval("report(R.stop(true))"), "boolean:true");
  ASSERT_TRUE(waitForCompleted(1));
  EXPECT_EQ(completed(), (folder.Path() / "meeting_1.mov").string() + "||10");
  EXPECT_TRUE(fs::exists(taken));
  EXPECT_FALSE(fs::exists(folder.Path() / "meeting_1.mov"));
  // A path the recorder refuses ends the recording at once, and nothing is written there.
  EXPECT_EQ(eval("report(R.start({selectedFPS: 10, finalPath: '" + folder.Path().string() + "/../escape.mov'}))"),
            "boolean:true");
  EXPECT_EQ(eval("report(R.stop())"), "boolean:true");
  EXPECT_FALSE(fs::exists(folder.Path().parent_path() / "escape.mov"));
  EXPECT_FALSE(fs::exists(folder.Path() / "meeting_1.mov"));
  EXPECT_EQ(completed(), (folder.Path() / "meeting_1.mov").string() + "||10");
}

TEST_F(OfflineRecorderTest, SettingsBecomeTheRecorderParameters) {
  struct Case {
    const char* settings;
    uint32_t width, height, fps, bandwidth;
  };
  const Case cases[] = {
      {nullptr, 1280, 720, 10, 800000},
      {R"({"selectedResolution": 480, "selectedFPS": 5, "selectedBandwidth": 300})", 640, 480, 5, 300000},
      {R"({"selectedResolution": 600})", 800, 600, 0, 0},
      {R"({"selectedResolution": 1080, "selectedFPS": 30})", 1920, 1080, 30, 0},
      {R"({"selectedResolution": 900, "selectedFPS": 15, "selectedBandwidth": 1000})", 1280, 720, 15, 1000000},
      {R"({"selectedResolution": "480", "selectedFPS": -4})", 1280, 720, 0, 0},
  };
  for (const auto& c : cases) {
    Json::Value settings;
    if (c.settings) settings = CJsonUtils::parseJson(c.settings, true);
    const RecorderParameter p = COfflineRecorderJsExtHandler::parametersFrom(c.settings ? &settings : nullptr);
    EXPECT_EQ(std::vector<uint32_t>({p.width, p.height, p.frameRate, p.bandwidth, p.bitsPerPixel, p.audioChannels,
                                     p.audioSampleRate}),
              std::vector<uint32_t>({c.width, c.height, c.fps, c.bandwidth, 32, 1, 48000}))
        << (c.settings ? c.settings : "none");
  }
}

TEST_F(OfflineRecorderTest, TheFunctionsThatOnlyAnswer) {
  std::vector<std::pair<std::string, std::string>> panels;
  std::optional<std::wstring> answer = L"/home/me/chosen.mov";
  handler->setSavePanel([&](const std::string& directory, const std::string& name) {
    panels.emplace_back(directory, name);
    return answer;
  });
  EXPECT_EQ(eval("report(R.selectFinalPath('/home/me\\\\talk.mov'))"), "string:/home/me/chosen.mov");
  answer.reset();  // cancelled: the last path again
  EXPECT_EQ(eval("report(R.selectFinalPath('plain.mov'))"), "string:/home/me/chosen.mov");
  EXPECT_EQ(panels, (std::vector<std::pair<std::string, std::string>>{{"/home/me", "talk.mov"}, {"plain.mov", "plain.mov"}}));
  EXPECT_EQ(eval("report(R.getDefaultFilepath())"), "string:" + CStringUtils::StringFromWide(CPlatformConfig::getDownloadPath()));
  EXPECT_EQ(eval("report(R.setProgressEventHandler(function() {}))"), "undefined:undefined");
  // No result, yet the call is handled; a handled call with no result elsewhere is not.
  const auto progress = page->call("setProgressEventHandler");
  EXPECT_TRUE(progress.found);
  EXPECT_TRUE(progress.returned);
  EXPECT_FALSE(page->call("pause").returned);
  EXPECT_EQ(eval("report(R.setCompletedEventHandler('not a function'))"), "boolean:true");
  EXPECT_EQ(eval("report(R.setCompletedEventHandler())"), "boolean:false");
  page->engine->ClearRecords();
  EXPECT_EQ(eval("report(R.closeRecApp())"), "boolean:true");
  const auto messages = page->engine->SentMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].name, "closeRecordingApp");
  EXPECT_TRUE(messages[0].arguments->GetBool(0));
  // The callback kept through the refused registrations still hears a recording's end.
  EXPECT_EQ(eval("report(R.start(" + settings(folder.Path() / "kept.mov") + ") && R.stop(true))"), "boolean:true");
  ASSERT_TRUE(waitForCompleted(1));
  EXPECT_EQ(completed(), (folder.Path() / "kept.mov").string() + "||10");
}
