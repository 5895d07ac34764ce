// The AudioPlayer extension driven by page scripts over the scripted devices and the speaker
// manager: the list, choosing a speaker by name or index, refused choices, late-packet counts.
#include "extensions/AudioPlayerJsExtHandler.h"

#include "AudioProcessState.h"
#include "ExtensionPage.h"

#include "app_base/StringUtils.h"
#include "audiodevices/testing/ScriptedAudioDevices.h"
#include "media_audio/SpeakerManager.h"

#include <gtest/gtest.h>

using extension_page::Page;

namespace {
constexpr TAudioDeviceId kSpeakers = 10;
constexpr TAudioDeviceId kHeadphones = 11;

class AudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devices = std::make_shared<CScriptedAudioDevices>();
    devices->addDevice(CScriptedAudioDevices::output(kSpeakers, "Speakers"));
    devices->addDevice(CScriptedAudioDevices::output(kHeadphones, "Headphones"));
    devices->changeDefault(TAudioScope::kOutput, kHeadphones);
    audio = std::make_unique<AudioProcessState>(devices);
    handler = CAudioPlayerJsExtHandler::createAudioPlayerJsExtHandler(nullptr);
    handler->setSpeakerChangedListener([this] { ++changes; });
    page = std::make_unique<Page>(std::vector<extension_page::TExtension>{{"AudioPlayer", "AudioPlayer.js", handler}});
    page->run("var P = quenthApp.AudioPlayer;");
  }
  void TearDown() override {
    page.reset();
    handler = nullptr;
    audio.reset();
  }
  std::string eval(const std::string& code) { return page->eval("quenthApp.probe.report(String(" + code + "))"); }

  std::shared_ptr<CScriptedAudioDevices> devices;
  std::unique_ptr<AudioProcessState> audio;
  CefRefPtr<CAudioPlayerJsExtHandler> handler;
  std::unique_ptr<Page> page;
  int changes = 0;
};
}  // namespace

TEST_F(AudioPlayerTest, ThePageListsTheSpeakersWithTheDefaultFirst) {
  const auto names = CSpeakerManager::getInstance()->getSpeakerNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(eval("P.getDevicesCount()"), "2");
  EXPECT_EQ(eval("P.getDevicesNames().join('|')"),
            CStringUtils::StringFromWide(names[0]) + "|" + CStringUtils::StringFromWide(names[1]));
  EXPECT_EQ(eval("P.getDefaultDeviceName()"), CStringUtils::StringFromWide(names[0]));
  EXPECT_NE(eval("P.getDefaultDeviceName()").find("Headphones"), std::string::npos);
}

TEST_F(AudioPlayerTest, ASpeakerIsChosenByNameOrIndexAndOtherValuesAreRefused) {
  const std::string other = CStringUtils::StringFromWide(CSpeakerManager::getInstance()->getSpeakerName(1));
  struct Case {
    std::string call;
    const char* result;
    int changes;
  };
  const Case cases[] = {
      {"P.setDefaultAudioPlayer()", "false", 0},
      {"P.setDefaultAudioPlayer(-1)", "false", 0},
      {"P.setDefaultAudioPlayer(1.5)", "false", 0},
      {"P.setDefaultAudioPlayer({index: 1})", "false", 0},
      {"P.setDefaultAudioPlayer('No such speaker')", "false", 0},
      {"P.setDefaultAudioPlayer(7)", "false", 0},
      {"P.setDefaultAudioPlayer('" + other + "')", "true", 1},
      {"P.setDefaultAudioPlayer(1)", "true", 2},  // the list keeps the default first
      {"P.setDefaultAudioPlayer(P.getDefaultDeviceName())", "false", 2},  // the manager keeps the current one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(c.call), c.result) << c.call;
    EXPECT_EQ(changes, c.changes) << c.call;
  }
}

TEST_F(AudioPlayerTest, LatePacketCountsArriveAsReadOnlyEntriesInStreamOrder) {
  EXPECT_EQ(eval("P.getDelayedAudioPacketCounts().length"), "0");
  auto speakers = CSpeakerManager::getInstance();
  speakers->incrementDelayedSoundPacket("stream-b");
  speakers->incrementDelayedSoundPacket("stream-a");
  speakers->incrementDelayedSoundPacket("stream-b");
  EXPECT_EQ(eval("P.getDelayedAudioPacketCounts().map(function(e) { return e.streamId + '=' + e.delayCount; }).join()"),
            "stream-a=1,stream-b=2");
  EXPECT_EQ(eval("(function() { var e = P.getDelayedAudioPacketCounts()[0]; e.delayCount = 9; e.streamId = 'x';"
                 " return e.streamId + '=' + e.delayCount; })()"),
            "stream-a=1");
}

TEST_F(AudioPlayerTest, WithoutSpeakersTheListsAreEmpty) {
  devices->removeDevice(kSpeakers);
  devices->removeDevice(kHeadphones);
  page->run("");
  handler->refreshDevices();
  EXPECT_EQ(eval("P.getDevicesCount() + ':' + P.getDevicesNames().length"), "0:0");
  EXPECT_EQ(eval("P.setDefaultAudioPlayer(0)"), "false");
  EXPECT_EQ(changes, 0);
}
