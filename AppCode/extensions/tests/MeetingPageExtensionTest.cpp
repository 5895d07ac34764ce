// The meetingPage extension from page scripts: its messages to the browser process, its values,
// and the device-change notification over scripted cameras, microphones and speakers.
#include "HandlerPage.h"

#include "extensions/MacMeetingPageJsExtHandler.h"

#include "app_base/StringUtils.h"
#include "app_services/CefHelper.h"
#include "app_services/MacPlatformUtils.h"
#include "audiodevices/testing/ScriptedAudioDevices.h"
#include "avcapture/CaptureDevices.h"
#include "media_audio/MediaAudioServices.h"
#include "media_audio/MicrophoneManager.h"
#include "media_audio/SpeakerManager.h"
#include "testpeers/waitfor.h"

#include <mutex>

namespace {
using namespace std::chrono_literals;

// Cameras a test plugs in and out while the monitor polls.
class PluggableCameras : public avcapture::ICaptureDevices {
 public:
  void set(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    names_ = std::move(names);
  }
  std::vector<avcapture::TCaptureDeviceInfo> devices() override {
    std::lock_guard lock(mutex_);
    std::vector<avcapture::TCaptureDeviceInfo> out;
    for (const auto& name : names_) out.push_back({"uid-" + name, name});
    return out;
  }
  std::unique_ptr<avcapture::ICaptureSession> openSession(const std::string&) override { return nullptr; }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};

constexpr TAudioDeviceId kSpeakers = 10;
constexpr TAudioDeviceId kHeadphones = 11;
constexpr TAudioDeviceId kBuiltInMic = 20;
constexpr TAudioDeviceId kUsbMic = 21;
// Short, so that a test sees several polls; the order of events does not depend on it.
constexpr std::chrono::milliseconds kTestPollInterval{5};
}  // namespace

class MeetingPageExtensionTest : public HandlerPage {
 protected:
  void SetUp() override {
    HandlerPage::SetUp();
    cameras->set({"Cam B", "Cam A"});
    avcapture::ICaptureDevices::setSystemForTests(cameras);
    audio->addDevice(CScriptedAudioDevices::output(kSpeakers, "Speakers"));
    audio->addDevice(CScriptedAudioDevices::input(kBuiltInMic, "Built-in Microphone"));
    audio->changeDefault(TAudioScope::kOutput, kSpeakers);
    audio->changeDefault(TAudioScope::kInput, kBuiltInMic);
    IAudioDeviceSystem::install(audio);
    CMicrophoneManager::resetForTesting();
    CSpeakerManager::resetForTesting();
    installMediaAudioServices();
    start({{"meetingPage", "MeetingExtension.js", handler}});
  }
  void TearDown() override {
    HandlerPage::TearDown();
    handler = nullptr;  // joins the monitor
    CMicrophoneManager::resetForTesting();
    CSpeakerManager::resetForTesting();
    IAudioDeviceSystem::install(nullptr);
    avcapture::ICaptureDevices::setSystemForTests(nullptr);
  }
  // Pumps the page until it has had `count` notifications.
  bool waitForNotifications(size_t count) {
    return quenth::testpeers::PollUntil(
        [&] {
          engine->RunUntilIdle(50);
          return reports().size() >= count;
        },
        10s, 1ms);
  }

  CefRefPtr<MacMeetingPageJsExtHandler> handler{new MacMeetingPageJsExtHandler(kTestPollInterval)};
  std::shared_ptr<PluggableCameras> cameras = std::make_shared<PluggableCameras>();
  std::shared_ptr<CScriptedAudioDevices> audio = std::make_shared<CScriptedAudioDevices>();
};

TEST_F(MeetingPageExtensionTest, UpdateCheckLegacyAppAndRecoveryUrlGoToTheBrowser) {
  EXPECT_EQ(eval("quenthApp.meetingPage.checkForUpdates('http://u/desc.xml', true, false)"), "undefined undefined");
  EXPECT_EQ(eval("quenthApp.meetingPage.launchOldApp('', true)"), "boolean false");
  EXPECT_EQ(eval("quenthApp.meetingPage.launchOldApp('https://m/room', false)"), "boolean true");
  EXPECT_EQ(eval("quenthApp.meetingPage.setRecoveryUrl('https://m/recover')"), "boolean true");
  EXPECT_EQ(eval("quenthApp.meetingPage.getRecoveryUrl()"), "string \"https://m/recover\"");
  ASSERT_EQ(receivedNames(), (std::vector<std::string>{"checkForUpdatesMsg", "switchToVintrelView", "recoveryUrlMsg"}));
  auto update = received("checkForUpdatesMsg")[0].arguments;
  ASSERT_EQ(update->GetSize(), 3u);
  EXPECT_EQ(update->GetString(0).ToString(), "http://u/desc.xml");
  EXPECT_TRUE(update->GetBool(1));
  EXPECT_FALSE(update->GetBool(2));
  auto legacy = received("switchToVintrelView")[0].arguments;
  EXPECT_EQ(legacy->GetString(0).ToString(), "https://m/room");
  EXPECT_EQ(legacy->GetType(1), VTYPE_BOOL);
  EXPECT_FALSE(legacy->GetBool(1));
  EXPECT_EQ(received("recoveryUrlMsg")[0].arguments->GetString(0).ToString(), "https://m/recover");
}

TEST_F(MeetingPageExtensionTest, CallsWithWrongArgumentsSendNothingAndSaySo) {
  const char* calls[] = {
      "quenthApp.meetingPage.checkForUpdates('http://u/desc.xml')",
      "quenthApp.meetingPage.checkForUpdates(1, true, false)",
      "quenthApp.meetingPage.launchOldApp('https://m/room')",
      "quenthApp.meetingPage.launchOldApp(true, 'https://m/room')",
      "quenthApp.meetingPage.setRecoveryUrl()",
      "quenthApp.meetingPage.saveSession('https://m/room')",
      "quenthApp.meetingPage.launchUrl({})",
  };
  for (const char* call : calls) {
    std::string result = eval(call);
    EXPECT_TRUE(result == "boolean false" || result == "undefined undefined") << call << " gave " << result;
  }
  EXPECT_TRUE(received().empty());
  const std::string log = logText();
  for (const char* name : {"checkForUpdates", "launchOldApp", "setRecoveryUrl", "saveSession", "launchUrl"}) {
    EXPECT_NE(log.find(std::string(name) + " ignored: expected arguments"), std::string::npos) << name;
  }
  EXPECT_EQ(log.find("https://m/room"), std::string::npos);  // argument values stay out of the log
}

TEST_F(MeetingPageExtensionTest, Values) {
  EXPECT_EQ(eval("quenthApp.meetingPage.hasOldApp()"), "boolean true");
  EXPECT_EQ(eval("quenthApp.meetingPage.launchUrl('https://example.com/')"), "boolean false");
  EXPECT_EQ(eval("quenthApp.meetingPage.apiVersion()"), "number 1.1");
  EXPECT_EQ(eval("quenthApp.meetingPage.appVersion()"),
            "string \"" + CStringUtils::StringFromWide(CefHelper::getAppVersion()) + "\"");
  EXPECT_EQ(eval("quenthApp.meetingPage.nativeStreamClient()"), "boolean true");
  // The configuration is read at every call.
  bundle.writeCfg("[Audio]\nShareSystemAudio = false\n");
  EXPECT_EQ(eval("quenthApp.meetingPage.nativeStreamClient()"), "boolean false");
  bundle.writeCfg("[Audio]\nShareSystemAudio = true\n");
  EXPECT_EQ(eval("quenthApp.meetingPage.nativeStreamClient()"), "boolean true");
}

TEST_F(MeetingPageExtensionTest, SaveSessionStoresTheSessionCookieOnlyWithBothValues) {
  const std::wstring url = L"https://meet.example.com:8443/room";
  eval("quenthApp.meetingPage.saveSession('https://meet.example.com:8443/room', '')");
  EXPECT_TRUE(CPlatformUtils::GetCookie(url).empty());
  eval("quenthApp.meetingPage.saveSession('https://meet.example.com:8443/room', 'abc123')");
  auto cookies = CPlatformUtils::GetCookie(url);
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[L"VAZEDAVIROZIRO"], L"abc123");
}

TEST_F(MeetingPageExtensionTest, DeviceChangesReachThePageOncePerChangeAndSorted) {
  run("quenthApp.meetingPage.setDeviceChangeCallback(function (c, m, s) { quenthApp.probe.report(c + ',' + m + ',' + s); });");
  cameras->set({"Cam B", "Cam A", "Cam C"});
  ASSERT_TRUE(waitForNotifications(1));
  EXPECT_EQ(reports()[0], "true,false,false");
  // The same cameras in another order count as no change; the microphone does.
  cameras->set({"Cam C", "Cam A", "Cam B"});
  audio->addDevice(CScriptedAudioDevices::input(kUsbMic, "USB Microphone"));
  ASSERT_TRUE(waitForNotifications(2));
  EXPECT_EQ(reports()[1], "false,true,false");
  audio->addDevice(CScriptedAudioDevices::output(kHeadphones, "Headphones"));
  ASSERT_TRUE(waitForNotifications(3));
  EXPECT_EQ(reports()[2], "false,false,true");
  EXPECT_EQ(reports().size(), 3u);
}

TEST_F(MeetingPageExtensionTest, ANonFunctionStopsNotificationsAndANewCallbackTakesOver) {
  run("quenthApp.meetingPage.setDeviceChangeCallback(function () { quenthApp.probe.report('first'); });");
  cameras->set({"Cam A"});
  ASSERT_TRUE(waitForNotifications(1));
  // Returns once the monitor has ended: nothing can be posted after it.
  EXPECT_EQ(eval("quenthApp.meetingPage.setDeviceChangeCallback(5)"), "boolean true");
  clearReports();
  cameras->set({});
  audio->removeDevice(kBuiltInMic);
  engine->RunUntilIdle();
  EXPECT_TRUE(reports().empty());
  // A new monitor starts from the lists as they are now.
  run("quenthApp.meetingPage.setDeviceChangeCallback(function (c, m, s) { quenthApp.probe.report('second ' + c + m + s); });");
  audio->removeDevice(kSpeakers);
  ASSERT_TRUE(waitForNotifications(1));
  EXPECT_EQ(reports()[0], "second falsefalsetrue");
}

TEST_F(MeetingPageExtensionTest, AMonitorWaitingForThePageIsReleasedWhenTheHandlerGoes) {
  run("quenthApp.meetingPage.setDeviceChangeCallback(function () { quenthApp.probe.report('x'); });");
  cameras->set({"Cam A"});
  // The page never runs the notification: the engine goes first, then the handler joins its
  // monitor, which may be waiting for that notification (TearDown).
}
