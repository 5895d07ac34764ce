// The meetingPage handler's device monitor in the in-process engine: the handler goes while its
// monitor waits for a page that never runs the notification. That the handler's release ends the
// monitor is seen only inside the process that holds the handler (a web process of WebKit ends
// with exit(), whatever its threads do); the page's calls run on WebKit in MeetingPageExtensionTest.
#include "HandlerPage.h"
#include "MeetingDevices.h"

#include "extensions/MacMeetingPageJsExtHandler.h"

class MeetingPageMonitorTest : public HandlerPage {
 protected:
  void SetUp() override {
    HandlerPage::SetUp();
    installMeetingDevices(cameras, audio);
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
  CefRefPtr<MacMeetingPageJsExtHandler> handler{new MacMeetingPageJsExtHandler(kTestPollInterval)};
  std::shared_ptr<PluggableCameras> cameras = std::make_shared<PluggableCameras>();
  std::shared_ptr<CScriptedAudioDevices> audio = std::make_shared<CScriptedAudioDevices>();
};

TEST_F(MeetingPageMonitorTest, AMonitorWaitingForThePageIsReleasedWhenTheHandlerGoes) {
  run("quenthApp.meetingPage.setDeviceChangeCallback(function () { quenthApp.probe.report('x'); });");
  cameras->set({"Cam A"});
  // The page never runs the notification: the engine goes first, then the handler joins its
  // monitor, which may be waiting for that notification (TearDown).
}
