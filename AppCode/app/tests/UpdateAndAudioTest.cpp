// The update description and version rule, the installer's trusted origins and relaunch link,
// and the renderer's page-audio player with recording audio services.
#include "TestBundle.h"

#include "app/BrowserAudioHandler.h"
#include "app/InstallerHelper.h"
#include "app/MacQuenthBrowserClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fmt/format.h>

TEST(UpdateDescriptionTest, VersionRule) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    std::optional<bool> newer;
  } cases[] = {
      {L"2026.2", L"2026.1.39.64", true},       {L"2026.1.39", L"2026.1.39.64", false},
      {L"2026.1.39.64", L"2026.1.39", true},    {L"2026.01.39.64", L"2026.1.39.64", false},
      {L"2026.1.39.64", L"2026.01.39.64", false}, {L"2026.1.0", L"2026.1", true},
      {L"2026.x", L"2026.1", std::nullopt},     {L"", L"1", std::nullopt},
      {L"1..2", L"1", std::nullopt},            {L"99999999999999999999", L"1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MacQuenthBrowserClient::isNewerVersion(c.a, c.b), c.newer) << c.a << " " << c.b;
  EXPECT_EQ(MacQuenthBrowserClient::runningVersion(), L"2026.1.39.64");
}

TEST(UpdateDescriptionTest, ReleasesOfThePlatformElement) {
  const std::string description =
      "<UpdateDescr>"
      "<Mac><Release Version=\"2026.2.0.1\" ReleaseDate=\"2026-03-07\" Update=\"optional\">"
      "<DownloadPath>https://dl.velnor.example/mac.zip</DownloadPath>"
      "<Description lang=\"en\">first</Description><Description lang=\"en\">New things</Description>"
      "<Description lang=\"\">ignored</Description><Description lang=\"de\"></Description></Release>"
      "<Release Version=\"2026.1.39.64\" ReleaseDate=\"2026-01-02\" Update=\"mandatory\"/></Mac>"
      "<Macintel><Release Version=\"2030.1\" ReleaseDate=\"2030-01-01\"/></Macintel>"
      "</UpdateDescr>";
  auto arm = MacQuenthBrowserClient::readReleases(description, false);
  ASSERT_EQ(arm.size(), 2u);
  EXPECT_EQ(arm[0].version, L"2026.2.0.1");
  EXPECT_FALSE(arm[0].mandatory);
  EXPECT_EQ(arm[0].year, 2026);
  EXPECT_EQ(arm[0].month, 3);
  EXPECT_EQ(arm[0].day, 7);
  EXPECT_EQ(arm[0].downloadPath, L"https://dl.velnor.example/mac.zip");
  EXPECT_EQ(arm[0].descriptions, (std::map<std::wstring, std::wstring>{{L"en", L"New things"}}));
  EXPECT_TRUE(arm[1].mandatory);
  auto intel = MacQuenthBrowserClient::readReleases(description, true);
  ASSERT_EQ(intel.size(), 1u);
  EXPECT_EQ(intel[0].version, L"2030.1");
  // Unreadable versions or dates make the description unusable; so does no platform element.
  for (const char* bad : {"<U><Mac><Release Version=\"2026.beta\" ReleaseDate=\"2026-01-01\"/></Mac></U>",
                          "<U><Mac><Release Version=\"2027\" ReleaseDate=\"soon\"/></Mac></U>",
                          "<U><Mac><Release Version=\"2027\" ReleaseDate=\"2026-xx-01\"/></Mac></U>",
                          "<U><Windows><Release Version=\"2027\" ReleaseDate=\"2026-01-01\"/></Windows></U>", "not xml", ""}) {
    EXPECT_TRUE(MacQuenthBrowserClient::readReleases(bad, false).empty()) << bad;
  }
}

TEST(InstallerDownloadTest, TrustedOrigins) {
  CInstallerHelper::setTrustedDomainsForTesting({"velnor.example", "quenth.example"});
  struct Case {
    const wchar_t* url;
    bool valid;
  } cases[] = {
      {L"https://velnor.example/a.zip", true},
      {L"https://dl.velnor.example/a.zip?noCache=1&NOCACHE=2", true},
      {L"https://dl.velnor.example/a.zip?x=1", false},
      {L"https://dl.velnor.example/a.zip?x=1?noCache=5", false},
      {L"http://velnor.example/a.zip", false},
      {L"HTTPS://velnor.example/a.zip", false},
      {L"https://evilvelnor.example/a.zip", false},
      {L"https://velnor.example.evil.com/a.zip", false},
      {L"https://user@velnor.example/a.zip", false},
      {L"https://.velnor.example/a.zip", false},
      {L"https://quenth.example", true},
      {L"/relative/a.zip", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CInstallerHelper::isValidDownloadUrl(c.url), c.valid) << c.url;
  CInstallerHelper::setTrustedDomainsForTesting({});
}

TEST(InstallerDownloadTest, RefusedUrlsAreNotDownloaded) {
  TestBundle bundle;
  EXPECT_FALSE(CInstallerHelper::downloadPayload(L"http://velnor.example/a.zip", L"", nullptr));
}

TEST(InstallerDownloadTest, RelaunchLinkWithoutABrowser) {
  TestBundle bundle;
  EXPECT_EQ(CInstallerHelper::relaunchLink(), "");
  NSUserDefaults::standardUserDefaults().setObject("https://meet.example.com/room?a=1", "quenthprotolink");
  EXPECT_EQ(CInstallerHelper::relaunchLink(), "https://meet.example.com/room?a=1");
  NSUserDefaults::standardUserDefaults().setObject("https://meet.example.com/room?session=abc123&a=1", "quenthprotolink");
  EXPECT_EQ(CInstallerHelper::relaunchLink(), "https://meet.example.com/room?a=1");
}

TEST(InstallerDownloadTest, SessionParametersLeaveTheLink) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://m.example/r", "https://m.example/r"},
      {"https://m.example/r?a=1&b=2&", "https://m.example/r?a=1&b=2&"},
      {"https://m.example/r?session=abc", "https://m.example/r"},
      {"https://m.example/r?session=abc&a=1", "https://m.example/r?a=1"},
      {"https://m.example/r?a=1&session=abc&session=def&b=2", "https://m.example/r?a=1&b=2"},
      {"https://m.example/r?a=1&session=abc#frag?session=x", "https://m.example/r?a=1#frag?session=x"},
      {"https://m.example/r?session", "https://m.example/r"},
      // Only the parameter of that exact name.
      {"https://m.example/r?mysession=1&sessionid=2&Session=3", "https://m.example/r?mysession=1&sessionid=2&Session=3"},
  };
  for (const auto& c : cases) EXPECT_EQ(CInstallerHelper::withoutSessionParameters(c.url), c.expected) << c.url;
}

namespace {
struct AudioRecord {
  std::vector<std::string> calls;
  size_t packets = 0;
  size_t lastPacketBytes = 0;
  unsigned lastPacketRate = 0;
  bool refusePlayers = false;
};

class Player : public IAudioPlayer {
 public:
  explicit Player(AudioRecord& r) : record(r) {}
  void setLiveMode(bool) override { record.calls.push_back("live"); }
  void setVolume(unsigned v) override { record.calls.push_back("volume" + std::to_string(v)); }
  void pause(bool p) override { record.calls.push_back(p ? "pause" : "resume"); }
  void setNativeStreamMode(bool) override { record.calls.push_back("native"); }
  void start() override { record.calls.push_back("start"); }
  bool consumeAudioPacket(long long, const IAudioPacket* packet) override {
    ++record.packets;
    record.lastPacketBytes = packet->size();
    record.lastPacketRate = packet->rate();
    return true;
  }
  void changeOutputDevice(int index) override { record.calls.push_back("device" + std::to_string(index)); }
  void stopRequested() override { record.calls.push_back("stop"); }
  AudioRecord& record;
};

class Speakers : public ISpeakerManager {
 public:
  int getDefaultDeviceIdx() override { return 3; }
};

class PageAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CBrowserAudioHandler::resetForTesting();
    TAudioServiceFactories f;
    f.player = [this](unsigned rate, unsigned bits, unsigned channels, bool) -> std::unique_ptr<IAudioPlayer> {
      record.calls.push_back(fmt::format("player {} {} {}", rate, bits, channels));
      if (record.refusePlayers) return nullptr;
      return std::make_unique<Player>(record);
    };
    f.speakerManager = [] { return std::make_shared<Speakers>(); };
    setAudioServiceFactories(f);
  }
  void TearDown() override {
    CBrowserAudioHandler::resetForTesting();
    setAudioServiceFactories({});
  }
  AudioRecord record;
};
}  // namespace

TEST_F(PageAudioTest, ConversionChainFollowsTheInputRate) {
  EXPECT_EQ(CBrowserAudioHandler::getBrowserAudioHandler(nullptr, false), nullptr);
  auto* handler = CBrowserAudioHandler::getBrowserAudioHandler(nullptr, true);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(CBrowserAudioHandler::getBrowserAudioHandler(nullptr, false), handler);
  handler->initializeParams(48000, 2);
  EXPECT_EQ(handler->conversionStages(), 1u);  // float to 16-bit
  handler->initializeParams(44100, 2);
  handler->initializeParams(44100, 1);
  EXPECT_EQ(handler->conversionStages(), 2u);  // and 44100 to 48000 Hz
  std::vector<float> samples(441, 0.25f);
  handler->consumeAudio(samples.data(), 441);
  EXPECT_EQ(record.lastPacketBytes, 960u);
  EXPECT_EQ(record.lastPacketRate, 48000u);
}

TEST_F(PageAudioTest, FirstPacketStartsAPlayerThatStaysAcrossStops) {
  auto* handler = CBrowserAudioHandler::getBrowserAudioHandler(nullptr, true);
  handler->stopBrowserAudio();  // nothing to stop yet
  handler->defaultSpeakerChanged();
  handler->stop();
  handler->stop();
  EXPECT_TRUE(record.calls.empty());
  std::vector<float> samples(480, 0.5f);
  handler->consumeAudio(samples.data(), 480);
  EXPECT_EQ(handler->conversionStages(), 1u);  // built on demand at 48000 Hz
  EXPECT_EQ(record.calls, (std::vector<std::string>{"player 48000 16 1", "live", "volume100", "resume", "native", "start"}));
  EXPECT_EQ(record.packets, 1u);
  EXPECT_EQ(record.lastPacketBytes, 960u);
  EXPECT_EQ(record.lastPacketRate, 48000u);
  record.calls.clear();
  handler->stopBrowserAudio();
  handler->defaultSpeakerChanged();
  handler->consumeAudio(samples.data(), 480);
  EXPECT_EQ(record.calls, (std::vector<std::string>{"stop", "device3"}));
  EXPECT_EQ(record.packets, 2u);
  EXPECT_TRUE(handler->hasPlayer());
}

TEST_F(PageAudioTest, WithoutAPlayerPacketsAreDroppedAndRetried) {
  record.refusePlayers = true;
  auto* handler = CBrowserAudioHandler::getBrowserAudioHandler(nullptr, true);
  std::vector<float> samples(16, 0.1f);
  handler->consumeAudio(samples.data(), 16);
  handler->consumeAudio(samples.data(), 16);
  EXPECT_EQ(std::count(record.calls.begin(), record.calls.end(), "player 48000 16 1"), 2);
  EXPECT_EQ(record.packets, 0u);
  record.refusePlayers = false;
  handler->consumeAudio(samples.data(), 16);
  EXPECT_EQ(record.packets, 1u);
}
