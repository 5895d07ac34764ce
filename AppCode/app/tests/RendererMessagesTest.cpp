// Messages of the browser process and the native user interface as the renderer's application
// object receives them.
#include "app/testing/EngineFixture.h"

#include "extensions/PalettePanelJsExtHandler.h"
#include "extensions/ScreenCameraManagerJsExtHandler.h"
#include "extensions/ToastManagerJsExtHandler.h"

#include "include/cef_frame.h"
#include "include/cef_v8.h"

class RendererMessagesTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    bundle.writeResource("PalettePanel.js", "native function setBtnClickHandler(); native function setVolumeChangedHandler();");
    start();
    id = mainBrowser()->GetIdentifier();
    app = rendererApp(id);
    ASSERT_NE(app, nullptr);
  }
  // Sends a message from the browser process to the page's renderer and runs it.
  void send(const std::string& name, const std::function<void(CefRefPtr<CefListValue>)>& fill = {}) {
    auto message = CefProcessMessage::Create(name);
    if (fill) fill(message->GetArgumentList());
    engine->RunOnUI([&] { mainBrowser()->GetMainFrame()->SendProcessMessage(PID_RENDERER, message); });
    engine->RunUntilIdle();
  }
  // Answers directly, on the renderer thread.
  bool handled(const std::string& name) {
    bool result = false;
    engine->RunOnRenderer([&] {
      auto browser = engine->RendererBrowser(id);
      result = app->OnProcessMessageReceived(browser, browser->GetMainFrame(), PID_BROWSER, CefProcessMessage::Create(name));
    });
    return result;
  }
  // Registers `fn` in a callback record of a handler, as the page's registration would.
  void registerCallback(TJsCallback& record, const cef_testing::RecordingFunction& fn) {
    engine->RunOnRenderer([&] {
      auto context = engine->RendererBrowser(id)->GetMainFrame()->GetV8Context();
      record.set(CefTaskRunner::GetForCurrentThread(), context, fn.value());
    });
  }
  static std::string firstString(const std::vector<CefV8ValueList>& calls, size_t i) {
    return calls.size() > i && !calls[i].empty() ? calls[i][0]->GetStringValue().ToString() : std::string();
  }

  int id = 0;
  MacQuenthApp* app = nullptr;
};

TEST_F(RendererMessagesTest, BasePortAndMainViewAreStored) {
  send("basePortValueMsgId", [](auto a) { a->SetInt(0, 9001); });
  EXPECT_EQ(CefHelper::getBaseHttpPort(), 9001);
  send("basePortValueMsgId", [](auto a) { a->SetInt(0, 70000); });
  EXPECT_EQ(CefHelper::getBaseHttpPort(), 9001);
  send("mainHwndValueMsgId", [](auto a) { a->SetString(0, "-140737488355328"); });
  EXPECT_EQ(app->getMainHWnd(), -140737488355328LL);
  send("mainHwndValueMsgId", [](auto a) { a->SetString(0, "12x"); });
  EXPECT_EQ(app->getMainHWnd(), -140737488355328LL);
}

TEST_F(RendererMessagesTest, PaletteClicksReachThePageAnnotateHalfASecondLater) {
  cef_testing::RecordingFunction clicks;
  auto result = engine->CallNativeFunction(id, "setBtnClickHandler", {clicks.value()});
  ASSERT_TRUE(result.found);
  ASSERT_TRUE(result.retval && result.retval->GetBoolValue());

  send("setRender", [](auto a) { a->SetString(0, "chat"); });
  EXPECT_EQ(app->getPalettePanel()->getActivePaletteIcon(), kPaletteChat);
  ASSERT_EQ(clicks.calls().size(), 1u);
  EXPECT_EQ(firstString(clicks.calls(), 0), "chat");

  send("setRender", [](auto a) { a->SetString(0, "annotate"); });
  EXPECT_EQ(app->getPalettePanel()->getActivePaletteIcon(), kPaletteAnnotate);
  EXPECT_EQ(clicks.calls().size(), 1u);
  engine->AdvanceClock(499);
  EXPECT_EQ(clicks.calls().size(), 1u);
  engine->AdvanceClock(1);
  ASSERT_EQ(clicks.calls().size(), 2u);
  EXPECT_EQ(firstString(clicks.calls(), 1), "annotate");

  send("setRender", [](auto a) { a->SetString(0, "nonsense"); });
  EXPECT_EQ(app->getPalettePanel()->getActivePaletteIcon(), kPaletteNone);
  EXPECT_EQ(clicks.calls().size(), 3u);
  EXPECT_EQ(firstString(clicks.calls(), 2), "");

  send("setActiveIcon", [](auto a) { a->SetString(0, "video"); });
  EXPECT_EQ(app->getPalettePanel()->getActivePaletteIcon(), kPaletteVideo);
  EXPECT_EQ(clicks.calls().size(), 3u);
}

TEST_F(RendererMessagesTest, SpeakerVolumeSetsTheSpeakerIconAndCallsThePage) {
  cef_testing::RecordingFunction volume;
  ASSERT_TRUE(engine->CallNativeFunction(id, "setVolumeChangedHandler", {volume.value()}).found);
  send("setSpeakerVolume", [](auto a) { a->SetInt(0, 42); });
  EXPECT_EQ(app->getPalettePanel()->getActivePaletteIcon(), kPaletteNone);
  ASSERT_EQ(volume.calls().size(), 1u);
  EXPECT_EQ(volume.calls()[0][0]->GetUIntValue(), 42u);
}

TEST_F(RendererMessagesTest, UpdateClickedIsAnsweredToTheBrowser) {
  engine->ClearRecords();
  send("updateclicked");
  auto replies = sentNamed("updateclickedresponse");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].target, PID_BROWSER);
}

TEST_F(RendererMessagesTest, CaptureTypeKeepsTheSelectionAndMapsTheCallbackType) {
  cef_testing::RecordingFunction dialog;
  // The page's request makes the dialog callback pending.
  engine->RunOnRenderer([&] {
    auto context = engine->RendererBrowser(id)->GetMainFrame()->GetV8Context();
    ASSERT_TRUE(context->Enter());
    CefRefPtr<CefV8Value> result;
    CefString exception;
    app->getScreenCameraManagerHandler()->Execute("showShareDialog", nullptr,
                                                  {CefV8Value::CreateObject(nullptr, nullptr), dialog.value()}, result,
                                                  exception);
    context->Exit();
  });
  send("captureType", [](CefRefPtr<CefListValue> a) {
    a->SetInt(0, 4);
    auto apps = CefListValue::Create();
    apps->SetInt(0, 3);
    apps->SetInt(1, 0);
    a->SetList(1, apps);
    auto windows = CefListValue::Create();
    windows->SetInt(0, 0);
    a->SetList(2, windows);
    a->SetBool(3, true);
    a->SetInt(4, 2);
    a->SetBool(5, false);
    a->SetBool(6, true);
    a->SetBool(7, false);
  });
  TShareDialogSelection* selection = app->shareDialogSelection();
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->captureType, 4);
  EXPECT_EQ(selection->applications, (std::vector<int>{1, 0}));
  EXPECT_EQ(selection->windows, (std::vector<int>{0}));
  EXPECT_TRUE(selection->fullScreen);
  EXPECT_EQ(selection->windowSharingDisplay, 2);
  EXPECT_TRUE(selection->optimizeForVideo);
  ASSERT_EQ(dialog.calls().size(), 1u);
  ASSERT_EQ(dialog.calls()[0].size(), 4u);
  EXPECT_EQ(dialog.calls()[0][0]->GetStringValue().ToString(), "None");
  EXPECT_TRUE(dialog.calls()[0][1]->GetBoolValue());
  EXPECT_FALSE(dialog.calls()[0][2]->GetBoolValue());
  EXPECT_TRUE(dialog.calls()[0][3]->GetBoolValue());
  EXPECT_EQ(app->takeShareDialogSelection()->captureType, 4);
  EXPECT_EQ(app->shareDialogSelection(), nullptr);
}

TEST_F(RendererMessagesTest, ToastClicksMapButtonNumbersToClickSources) {
  cef_testing::RecordingFunction toasts;
  registerCallback(app->getToastManagerHandler()->eventHandler(), toasts);
  const std::pair<int, const char*> cases[] = {{1, "Button1"}, {2, "Button2"}, {3, "Message"}, {0, "CloseButton"}, {7, "CloseButton"}};
  for (const auto& [button, name] : cases) {
    send("toastclicked", [button = button](auto a) {
      a->SetInt(0, 11);
      a->SetInt(1, button);
    });
  }
  ASSERT_EQ(toasts.calls().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(toasts.calls()[i][0]->GetUIntValue(), 11u);
    EXPECT_EQ(toasts.calls()[i][1]->GetStringValue().ToString(), cases[i].second);
  }
}

TEST_F(RendererMessagesTest, PageAudioIsMixedWithinTheBuffers) {
  auto binary = [](float value, size_t count) {
    std::vector<float> samples(count, value);
    return CefBinaryValue::Create(samples.data(), samples.size() * sizeof(float));
  };
  send("setBrowserAudioBuffer", [&](auto a) {
    a->SetInt(0, 4);
    a->SetBinary(1, binary(1.0f, 4));
    a->SetBinary(2, binary(0.0f, 4));
  });
  EXPECT_FLOAT_EQ(app->mixedAudioBuffer()[0], 0.5f);
  EXPECT_FLOAT_EQ(app->mixedAudioBuffer()[3], 0.5f);
  // More frames than the buffers hold or than the binary values carry: nothing past either.
  send("setBrowserAudioBuffer", [&](auto a) {
    a->SetInt(0, 100000);
    a->SetBinary(1, binary(0.25f, 3));
    a->SetBinary(2, binary(0.75f, 3000));
  });
  EXPECT_FLOAT_EQ(app->mixedAudioBuffer()[2], 0.5f);
  EXPECT_FLOAT_EQ(app->mixedAudioBuffer()[3], 0.5f);  // left from the first packet
  send("setBrowserAudioBuffer", [&](auto a) { a->SetInt(0, 0); });
}

TEST_F(RendererMessagesTest, NamesAreHandledOrPassedOn) {
  for (const char* name : {"basePortValueMsgId", "currentUrlMsgId", "setBrowserAudioBuffer", "setBrowserAudioParams",
                           "stopBrowserAudio", "stopOfflineRecording", "stopCamera", "pauseCamera", "toastclicked",
                           "setRender", "setActiveIcon", "setSpeakerVolume", "updateclicked", "captureType",
                           "mainHwndValueMsgId"}) {
    bool result = handled(name);
    // The three screen and toast names go on to the base class, which does not know them.
    bool passedOn = std::string(name) == "stopCamera" || std::string(name) == "pauseCamera" ||
                    std::string(name) == "toastclicked";
    EXPECT_EQ(result, !passedOn) << name;
  }
  EXPECT_FALSE(handled("noSuchMessage"));
  EXPECT_FALSE(handled("BasePortValueMsgId"));
}
