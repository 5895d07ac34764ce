// The meetingPage extension from a page on WebKit: its messages to the browser process, its
// values, and the device-change notification over scripted cameras, microphones and speakers. The
// handler, the devices and the credential store are the web process's; the probe's commands plug
// devices in and out and read the store there.
#include "MeetingDevices.h"
#include "WebKitHandlerPage.h"

class MeetingPageExtensionTest : public WebKitHandlerPage {
 protected:
  void TearDown() override {
    // Ends the device monitor (the call returns once it has) before the page goes.
    eval("quenthApp.meetingPage.setDeviceChangeCallback(0)");
    WebKitHandlerPage::TearDown();
  }
  // Waits until the page has had `count` notifications.
  bool waitForNotifications(size_t count) { return waitForReports(count); }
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
            "string \"" + command("appVersion") + "\"");
  EXPECT_EQ(eval("quenthApp.meetingPage.nativeStreamClient()"), "boolean true");
  // The configuration is read at every call.
  bundle.writeCfg("[Audio]\nShareSystemAudio = false\n");
  EXPECT_EQ(eval("quenthApp.meetingPage.nativeStreamClient()"), "boolean false");
  bundle.writeCfg("[Audio]\nShareSystemAudio = true\n");
  EXPECT_EQ(eval("quenthApp.meetingPage.nativeStreamClient()"), "boolean true");
}

TEST_F(MeetingPageExtensionTest, SaveSessionStoresTheSessionCookieOnlyWithBothValues) {
  const std::string url = "https://meet.example.com:8443/room";
  eval("quenthApp.meetingPage.saveSession('https://meet.example.com:8443/room', '')");
  EXPECT_EQ(command("cookies", 0, 0, url), "");
  eval("quenthApp.meetingPage.saveSession('https://meet.example.com:8443/room', 'abc123')");
  EXPECT_EQ(command("cookies", 0, 0, url), "VAZEDAVIROZIRO=abc123");
}

TEST_F(MeetingPageExtensionTest, DeviceChangesReachThePageOncePerChangeAndSorted) {
  run("quenthApp.meetingPage.setDeviceChangeCallback(function (c, m, s) { quenthApp.probe.report(c + ',' + m + ',' + s); });");
  command("cameras", 0, 0, "Cam B,Cam A,Cam C");
  ASSERT_TRUE(waitForNotifications(1));
  EXPECT_EQ(reports()[0], "true,false,false");
  // The same cameras in another order count as no change; the microphone does.
  command("cameras", 0, 0, "Cam C,Cam A,Cam B");
  command("addInput", kUsbMic, 0, "USB Microphone");
  ASSERT_TRUE(waitForNotifications(2));
  EXPECT_EQ(reports()[1], "false,true,false");
  command("addOutput", kHeadphones, 0, "Headphones");
  ASSERT_TRUE(waitForNotifications(3));
  EXPECT_EQ(reports()[2], "false,false,true");
  EXPECT_EQ(reports().size(), 3u);
}

TEST_F(MeetingPageExtensionTest, ANonFunctionStopsNotificationsAndANewCallbackTakesOver) {
  run("quenthApp.meetingPage.setDeviceChangeCallback(function () { quenthApp.probe.report('first'); });");
  command("cameras", 0, 0, "Cam A");
  ASSERT_TRUE(waitForNotifications(1));
  // Returns once the monitor has ended: nothing can be posted after it.
  EXPECT_EQ(eval("quenthApp.meetingPage.setDeviceChangeCallback(5)"), "boolean true");
  clearReports();
  command("cameras");
  command("removeDevice", kBuiltInMic);
  run("");  // what the page's thread has been given meanwhile runs before this
  EXPECT_TRUE(reports().empty());
  // A new monitor starts from the lists as they are now.
  run("quenthApp.meetingPage.setDeviceChangeCallback(function (c, m, s) { quenthApp.probe.report('second ' + c + m + s); });");
  command("removeDevice", kSpeakers);
  ASSERT_TRUE(waitForNotifications(1));
  EXPECT_EQ(reports()[0], "second falsefalsetrue");
}

