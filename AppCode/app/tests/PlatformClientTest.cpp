// The platform browser client on the in-process engine: its own process messages (window,
// toasts, screen share, palette, update), full screen, closing, the page-audio relay and the
// file-open sheet.
#include "app/testing/EngineFixture.h"
#include "app/testing/UiDoubles.h"

#include "app/MacQuenthBrowserClient.h"
#include "app/PopUpButtonHandler.h"
#include "mac/NSOpenPanel.h"
#include "mac/NSWindow.h"

#include "include/cef_dialog_handler.h"
#include "include/cef_request_context.h"

namespace {
class RecordingFileCallback : public CefFileDialogCallback {
 public:
  void Continue(const std::vector<CefString>& paths) override {
    for (const auto& p : paths) continued.push_back(p.ToString());
    ++answers;
  }
  void Cancel() override {
    cancelled = true;
    ++answers;
  }
  std::vector<std::string> continued;
  bool cancelled = false;
  int answers = 0;
  IMPLEMENT_REFCOUNTING(RecordingFileCallback);
};

std::vector<float> plane(int frames, float value) { return std::vector<float>(static_cast<size_t>(frames), value); }
}  // namespace

class PlatformClientTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    NSView::forgetAllWindowsForTesting();
    NSApplication::sharedApplication().resetForTesting();
    NSScreen::setMainScreenForTesting(NSRect{0, 25, 1440, 850});
  }
  void TearDown() override {
    paletteWindowController.reset();
    EngineFixture::TearDown();
    NSView::forgetAllWindowsForTesting();
  }
  MacQuenthBrowserClient* mac() const { return static_cast<MacQuenthBrowserClient*>(client().get()); }
  // The meeting window: the one of the main browser's window handle, which the client took at
  // the first navigation.
  NSWindow* withWindow() {
    NSView* view = NSView::viewForHandle(mainBrowser()->GetHost()->GetWindowHandle());
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(view, mac()->mainView());
    return view ? view->window() : nullptr;
  }
  std::string lastScript() const {
    auto scripts = engine->ExecutedScripts();
    return scripts.empty() ? std::string() : scripts.back().code;
  }

  UiDoubles ui;
};

TEST_F(PlatformClientTest, WindowMessagesActOnTheMeetingWindowOnceThereIsOne) {
  start();
  EXPECT_TRUE(sendToBrowser("maximize"));  // no main view yet: consumed, nothing happens
  NSWindow* window = withWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(sendToBrowser("maximize"));
  EXPECT_EQ(window->frame(), (NSRect{0, 25, 1440, 850}));
  EXPECT_EQ(window->title(), "Velnor Quenth.app");
  EXPECT_TRUE(sendToBrowser("setwindowframe", [](auto a) {
    a->SetInt(0, 800);
    a->SetInt(1, 600);
  }));
  EXPECT_EQ(window->frame(), (NSRect{0, 25, 800, 628}));
  EXPECT_EQ(window->styleMask() & (NSWindowStyleMaskResizable | NSWindowStyleMaskMiniaturizable), 0u);
  EXPECT_TRUE(sendToBrowser("setwindowresizing", [](auto a) { a->SetBool(0, true); }));
  EXPECT_NE(window->styleMask() & NSWindowStyleMaskResizable, 0u);
  EXPECT_TRUE(sendToBrowser("setwindowdimension", [](auto a) {
    a->SetInt(0, 400);
    a->SetInt(1, 300);
  }));
  EXPECT_EQ(window->frame(), (NSRect{520, 286, 400, 328}));
  EXPECT_TRUE(sendToBrowser("setWindowText"));  // no argument: title unchanged
  EXPECT_EQ(window->title(), "Velnor Quenth.app");
  EXPECT_TRUE(sendToBrowser("setWindowText", [](auto a) { a->SetString(0, "Meeting \xC3\xBC"); }));
  EXPECT_EQ(window->title(), "Meeting \xC3\xBC");
  EXPECT_TRUE(sendToBrowser("setWindowText", [](auto a) { a->SetString(0, ""); }));
  EXPECT_EQ(window->title(), "");
  EXPECT_TRUE(sendToBrowser("maximizewindowframe"));
  EXPECT_EQ(window->styleMask() & NSWindowStyleMaskResizable, 0u);
  EXPECT_TRUE(sendToBrowser("minimize"));
  EXPECT_TRUE(window->isMiniaturized());
}

// A size the participant gives the meeting window (the window system tells its model) reaches
// the page as the sizes of the Window extension's own calls do.
TEST_F(PlatformClientTest, AMeetingWindowResizedByTheParticipantTellsThePage) {
  start();
  NSWindow* window = withWindow();
  ASSERT_NE(window, nullptr);
  const size_t before = sentNamed("mainWindowSizeMsgId").size();
  window->windowSystemDidResize(NSRect{40, 60, 900, 728});
  engine->RunUntilIdle();
  const auto sizes = sentNamed("mainWindowSizeMsgId");
  ASSERT_EQ(sizes.size(), before + 1);
  EXPECT_EQ(sizes.back().arguments->GetInt(0), 900);
  EXPECT_EQ(sizes.back().arguments->GetInt(1), 728);
}

TEST_F(PlatformClientTest, ToastsNeedTheirManagerAndMarkThePalette) {
  start();
  auto toast = [this](const char* title, int id) {
    return sendToBrowser("createToast", [&](auto a) {
      a->SetString(0, title);
      a->SetString(1, "text");
      a->SetBool(2, true);
      a->SetString(3, "OK");
      a->SetString(4, "");
      a->SetInt(5, 3000);
      a->SetInt(6, id);
    });
  };
  EXPECT_FALSE(toast("Chat message", 1));  // before "inittoastmanager": answered false, not passed on
  EXPECT_FALSE(sendToBrowser("removeToast", [](auto a) { a->SetInt(0, 1); }));
  EXPECT_TRUE(sendToBrowser("inittoastmanager"));
  ASSERT_NE(ui.toasts, nullptr);
  RecordingToasts* first = ui.toasts;
  EXPECT_TRUE(sendToBrowser("inittoastmanager"));
  EXPECT_EQ(ui.toasts, first);
  EXPECT_TRUE(mac()->toastManager()->browser->IsSame(mainBrowser()));
  EXPECT_TRUE(sendToBrowser("showPalette", [](auto a) { a->SetBool(1, true); }));
  RecordingPalette& palette = *ui.palettes.at(0);
  EXPECT_TRUE(toast("Chat message", 1));
  EXPECT_FALSE(palette.dots[0]->isHidden());
  EXPECT_TRUE(palette.dots[2]->isHidden());
  EXPECT_TRUE(toast("Screen share request", 2));
  EXPECT_FALSE(palette.dots[2]->isHidden());
  ASSERT_EQ(first->getToastCount(), 2);
  EXPECT_EQ(first->toasts[0]->identifier, 2);
  EXPECT_EQ(first->toasts[0]->displayTime, 3000);
  EXPECT_TRUE(sendToBrowser("removeToast", [](auto a) { a->SetInt(0, 1); }));
  EXPECT_FALSE(palette.dots[2]->isHidden());  // one left
  EXPECT_TRUE(sendToBrowser("removeToast", [](auto a) { a->SetInt(0, 2); }));
  EXPECT_TRUE(palette.dots[2]->isHidden());
}

TEST_F(PlatformClientTest, ShareDialogGetsANewManagerEachTime) {
  std::vector<MacScreenCameraManager*> shown;
  MacScreenCameraManager::setDialogPresenter([&](MacScreenCameraManager& m, CefRefPtr<CefBrowser>) { shown.push_back(&m); });
  start();
  auto share = [this](std::vector<std::string> deny, std::vector<std::string> allow, int disabled) {
    return sendToBrowser("showShareDialog", [&](auto a) {
      auto d = CefListValue::Create();
      for (size_t i = 0; i < deny.size(); ++i) d->SetString(i, deny[i]);
      auto w = CefListValue::Create();
      for (size_t i = 0; i < allow.size(); ++i) w->SetString(i, allow[i]);
      a->SetList(0, d);
      a->SetList(1, w);
      a->SetInt(2, disabled);
      a->SetBool(3, true);
      a->SetBool(4, false);
    });
  };
  EXPECT_TRUE(share({"Terminal"}, {}, 1));
  EXPECT_TRUE(share({"Mail", "Notes"}, {"Browser"}, 4));
  ASSERT_EQ(shown.size(), 2u);
  MacScreenCameraManager* manager = mac()->screenShareManager();
  EXPECT_EQ(manager, shown[1]);
  EXPECT_EQ(manager->denyList, (std::vector<std::string>{"Mail", "Notes"}));
  EXPECT_EQ(manager->allowList, (std::vector<std::string>{"Browser"}));
  EXPECT_EQ(manager->disabledCaptureTypes, 4);
  EXPECT_TRUE(manager->optionFlag);
  EXPECT_FALSE(manager->useEngineCapture);
  ASSERT_TRUE(manager->camera);
  EXPECT_TRUE(manager->camera->browser->IsSame(mainBrowser()));
  EXPECT_TRUE(sendToBrowser("setupScreenShareMenu"));
  MacScreenCameraManager::setDialogPresenter(nullptr);
}

TEST_F(PlatformClientTest, OtherNamesGoToTheBaseDispatcher) {
  start();
  EXPECT_TRUE(sendToBrowser("saveSessionMsg"));
  EXPECT_FALSE(sendToBrowser("notAMessage"));
  EXPECT_TRUE(sendToBrowser("setPaletteMode", [](auto a) { a->SetInt(0, 2); }));
  EXPECT_EQ(mac()->paletteMode(), 2);
  EXPECT_TRUE(sendToBrowser("cancelUpdatesMsg"));
  EXPECT_TRUE(mac()->needCancellation());
  EXPECT_EQ(lastScript(), "showProgressBar(false, 0);");
  mac()->setNeedCancellation();
  EXPECT_FALSE(mac()->needCancellation());
}

TEST_F(PlatformClientTest, PaletteOpensOnceAndClosingRestoresTheMeetingWindow) {
  start();
  NSWindow* meeting = withWindow();
  meeting->setFrame(NSRect{10, 20, 1000, 700}, true);
  meeting->setLevel(3);
  EXPECT_FALSE(sendToBrowser("setButtonNotification", [](auto a) { a->SetString(0, "chat"); }));  // no palette
  EXPECT_TRUE(sendToBrowser("showPalette", [](auto a) { a->SetBool(1, true); }));
  EXPECT_FALSE(sendToBrowser("showPalette", [](auto a) { a->SetBool(1, false); }));
  ASSERT_EQ(ui.palettes.size(), 1u);
  RecordingPalette& palette = *ui.palettes[0];
  EXPECT_EQ(ui.nibs.front(), "PaletteWindowController");
  EXPECT_TRUE(palette.m_webrtc);
  EXPECT_EQ(palette.originalLevel, 3);
  EXPECT_EQ(palette.saved, (NSRect{10, 20, 1000, 700}));
  EXPECT_EQ(palette.own.collectionBehavior(), NSWindowCollectionBehaviorCanJoinAllSpaces);
  EXPECT_FALSE(palette.floating.isVisible());
  EXPECT_EQ(palette.shown, 1);

  meeting->setFrame(NSRect{0, 0, 300, 200}, true);
  meeting->setStyleMask(NSWindowStyleMaskTitled | NSWindowStyleMaskFullScreen | 64);
  palette.own.addChildWindow(meeting, NSWindowAbove);
  engine->ClearRecords();
  EXPECT_TRUE(sendToBrowser("closePaletteIfVisible"));
  EXPECT_EQ(meeting->frame(), (NSRect{10, 20, 1000, 700}));
  EXPECT_EQ(meeting->styleMask(), 15u);
  EXPECT_TRUE(palette.own.childWindows().empty());
  EXPECT_TRUE(palette.own.isClosed());
  EXPECT_EQ(palette.floating.level(), 3);
  ASSERT_EQ(sentNamed("setRender").size(), 1u);
  EXPECT_EQ(sentNamed("setRender")[0].arguments->GetString(0).ToString(), "stopShare");
  EXPECT_EQ(paletteWindowController, nullptr);
  EXPECT_TRUE(sendToBrowser("closePaletteIfVisible"));  // none left
}

TEST_F(PlatformClientTest, PaletteButtonsMicrophoneAndPreview) {
  start();
  withWindow();
  EXPECT_TRUE(sendToBrowser("showPalette", [](auto a) { a->SetBool(1, true); }));
  RecordingPalette& palette = *ui.palettes[0];
  struct MicCase {
    const char* text;
    bool webrtc;
    const char* image;
    TMicMode mode;
  } mics[] = {{"micConnected", true, "MicrophoneGreen_s2", micConnected},
              {"micMuted", true, "mic_s2", micMuted},
              {"phoneDisabled", true, "audioConference", phoneDisabled},
              {"unknown", true, "audioConference", micEnabled}};  // images unchanged
  for (const auto& c : mics) {
    EXPECT_TRUE(sendToBrowser("setMicMode", [&](auto a) { a->SetString(0, c.text); }));
    EXPECT_EQ(palette.button(1).image, c.image) << c.text;
    EXPECT_EQ(palette.button(1).micMode, c.mode) << c.text;
  }
  palette.m_webrtc = false;
  EXPECT_TRUE(sendToBrowser("setMicMode", [](auto a) { a->SetString(0, "micDisabled"); }));
  EXPECT_EQ(palette.button(1).image, "mic_disabled");
  palette.m_webrtc = true;
  EXPECT_TRUE(sendToBrowser("setMicMode", [](auto a) { a->SetString(0, "micDisabled"); }));
  EXPECT_FALSE(palette.button(1).enabled);

  // A greyed annotate button never touches an arrow.
  palette.button(7).buttonState = 1;
  EXPECT_TRUE(sendToBrowser("enableButton", [](auto a) {
    a->SetString(0, "annotate");
    a->SetBool(1, false);
  }));
  EXPECT_FALSE(palette.button(7).available);
  EXPECT_EQ(palette.button(7).background, (NSColor{30.0 / 255, 30.0 / 255, 30.0 / 255, 1}));
  for (auto& arrow : palette.arrows) EXPECT_FALSE(arrow->isHidden());
  palette.button(2).buttonState = 1;
  EXPECT_TRUE(sendToBrowser("enableButton", [](auto a) {
    a->SetString(0, "video");
    a->SetBool(1, false);
  }));
  EXPECT_TRUE(palette.arrows[1]->isHidden());
  EXPECT_TRUE(sendToBrowser("setButtonNotification", [](auto a) {
    a->SetString(0, "video");
    a->SetInt(1, 1);
  }));
  EXPECT_EQ(palette.button(2).image, "CameraGreen_s2");
  EXPECT_FALSE(palette.button(2).enabled);  // not available
  EXPECT_TRUE(sendToBrowser("setRaiseHandNotification", [](auto a) {
    a->SetString(0, "raiseHand");
    a->SetInt(1, 4);
  }));
  EXPECT_EQ(palette.button(5).count, 4);
  EXPECT_EQ(palette.button(5).dot, palette.dots[1].get());

  EXPECT_TRUE(sendToBrowser("openPalettePreviewWindow"));
  EXPECT_EQ(palette.own.childWindows(), (std::vector<NSWindow*>{&palette.floating}));
  EXPECT_FALSE(palette.focusedArrow.isHidden());
  palette.floating.orderFront();
  EXPECT_TRUE(sendToBrowser("setPaletteMode", [](auto a) { a->SetInt(0, 1); }));
  EXPECT_TRUE(sendToBrowser("closePalettePreviewWindow"));
  EXPECT_TRUE(palette.floating.isVisible());  // mode 1 keeps it
  EXPECT_TRUE(palette.focusedArrow.isHidden());
  for (size_t i = 0; i < palette.buttons.size(); ++i) {
    EXPECT_EQ(palette.button(i).initialised > 0, i != 6) << i;  // all but "speaker"
  }
  EXPECT_TRUE(sendToBrowser("setPaletteMode", [](auto a) { a->SetInt(0, 2); }));
  EXPECT_TRUE(sendToBrowser("closePalettePreviewWindow"));
  EXPECT_FALSE(palette.floating.isVisible());
  EXPECT_EQ(stringToMicMode("micEnabled"), micEnabled);
  EXPECT_EQ(stringToMicMode(""), micEnabled);
  EXPECT_EQ(stringToMicMode("phoneDisabled"), phoneDisabled);
}

TEST_F(PlatformClientTest, FullScreenFollowsThePageUnlessRecordingOffline) {
  start();
  NSWindow* window = withWindow();
  engine->RunOnUI([&] { client()->OnFullscreenModeChange(mainBrowser(), false); });  // already windowed
  EXPECT_FALSE(mac()->isFullScreen());
  engine->RunOnUI([&] { client()->OnFullscreenModeChange(mainBrowser(), true); });
  EXPECT_TRUE(mac()->isFullScreen());
  EXPECT_EQ(window->collectionBehavior(), NSWindowCollectionBehaviorFullScreenPrimary);
  engine->RunOnUI([&] { client()->OnFullscreenModeChange(mainBrowser(), true); });
  EXPECT_TRUE(mac()->isFullScreen());
  // Escape in full screen leaves it through the page, on key down and key up.
  for (auto type : {KEYEVENT_KEYDOWN, KEYEVENT_KEYUP}) {
    engine->ClearRecords();
    CefKeyEvent escape;
    escape.type = type;
    escape.character = 27;
    bool shortcut = false;
    bool handled = true;
    engine->RunOnUI([&] { handled = client()->OnPreKeyEvent(mainBrowser(), escape, nullptr, &shortcut); });
    EXPECT_FALSE(handled);
    EXPECT_EQ(lastScript(), "document.exitFullscreen();");
  }
  engine->RunOnUI([&] { client()->OnFullscreenModeChange(mainBrowser(), false); });
  EXPECT_FALSE(mac()->isFullScreen());
  engine->ClearRecords();
  CefKeyEvent escape;
  escape.character = 27;
  engine->RunOnUI([&] { client()->OnPreKeyEvent(mainBrowser(), escape, nullptr, nullptr); });
  EXPECT_TRUE(engine->ExecutedScripts().empty());
  load("http://127.0.0.1:8123/rec?pbMode=offline");
  engine->RunOnUI([&] { client()->OnFullscreenModeChange(mainBrowser(), true); });
  EXPECT_FALSE(mac()->isFullScreen());
}

TEST_F(PlatformClientTest, MailLinksAndTheMainViewMessage) {
  // The first navigation takes the main browser's window and tells the renderer its handle.
  start();
  auto sent = sentNamed("mainHwndValueMsgId");
  ASSERT_EQ(sent.size(), 1u);
  const auto handle = reinterpret_cast<intptr_t>(mainBrowser()->GetHost()->GetWindowHandle());
  EXPECT_NE(handle, 0);
  EXPECT_EQ(sent[0].arguments->GetString(0).ToString(), std::to_string(handle));
  withWindow();
  engine->ClearRecords();
  load("http://127.0.0.1:8123/again.html");
  EXPECT_TRUE(sentNamed("mainHwndValueMsgId").empty());
  bool cancelled = false;
  auto request = CefRequest::Create();
  request->SetURL("mailto:someone@example.com");
  engine->RunOnUI([&] { cancelled = client()->OnBeforeBrowse(mainBrowser(), mainBrowser()->GetMainFrame(), request, true, false); });
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(workspace.opened, (std::vector<std::string>{"mailto:someone@example.com"}));
  request->SetURL("MAILTO:someone@example.com");
  engine->RunOnUI([&] { client()->OnBeforeBrowse(mainBrowser(), mainBrowser()->GetMainFrame(), request, true, false); });
  EXPECT_EQ(workspace.opened.size(), 1u);
}

TEST_F(PlatformClientTest, ClosingOneOfTwoBrowsersAndTheRendererDyingCloseThePalette) {
  start();
  withWindow();
  engine->RunOnUI([this] {
    CefBrowserHost::CreateBrowser(CefWindowInfo(), client().get(), startUrl(), CefBrowserSettings(), nullptr,
                                  CefRequestContext::GetGlobalContext());
  });
  engine->RunUntilIdle();
  auto list = client()->getBrowserList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(sendToBrowser("showPalette"));
  engine->RunOnUI([&] { client()->DoClose(list[1]); });
  ASSERT_EQ(client()->getBrowserList().size(), 1u);
  EXPECT_EQ(paletteWindowController, nullptr);
  EXPECT_TRUE(ui.palettes[0]->own.isClosed());
  engine->RunOnUI([&] { client()->OnBeforeClose(list[1]); });
  EXPECT_EQ(client()->getBrowserList().size(), 1u);

  EXPECT_TRUE(sendToBrowser("showPalette"));
  RecordingPalette& second = *ui.palettes.at(1);
  second.originalLevel = 5;
  second.own.addChildWindow(&second.floating, NSWindowAbove);
  engine->TerminateRenderer(mainBrowser()->GetIdentifier(), TS_PROCESS_CRASHED);
  engine->RunUntilIdle();
  EXPECT_EQ(paletteWindowController, nullptr);
  EXPECT_TRUE(second.own.childWindows().empty());
  EXPECT_EQ(second.floating.level(), 5);
  EXPECT_TRUE(second.own.isClosed());
}

TEST_F(PlatformClientTest, PageAudioIsRelayedToTheRenderer) {
  start();
  CefAudioParameters params;
  params.sample_rate = 44100;
  params.frames_per_buffer = 512;
  engine->ClearRecords();
  auto left = plane(4, 0.25f);
  auto right = plane(4, -0.5f);
  const float* planes[] = {left.data(), right.data()};
  engine->RunOnUI([&] {
    client()->OnAudioStreamStarted(mainBrowser(), params, 2);
    client()->OnAudioStreamPacket(mainBrowser(), planes, 4, 1234);
    client()->OnAudioStreamStopped(mainBrowser());
  });
  engine->RunUntilIdle();
  auto paramsSent = sentNamed("setBrowserAudioParams");
  ASSERT_EQ(paramsSent.size(), 1u);
  EXPECT_EQ(paramsSent[0].arguments->GetInt(0), 44100);
  EXPECT_EQ(paramsSent[0].arguments->GetInt(1), 2);
  auto buffers = sentNamed("setBrowserAudioBuffer");
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0].arguments->GetInt(0), 4);
  float second[4] = {};
  ASSERT_EQ(buffers[0].arguments->GetBinary(2)->GetSize(), 16u);
  buffers[0].arguments->GetBinary(2)->GetData(second, 16, 0);
  EXPECT_EQ(second[3], -0.5f);
  // A one-channel stream sends its plane twice and never reads a second one.
  engine->ClearRecords();
  const float* mono[] = {left.data()};
  engine->RunOnUI([&] {
    client()->OnAudioStreamStarted(mainBrowser(), params, 1);
    client()->OnAudioStreamPacket(mainBrowser(), mono, 4, 0);
  });
  engine->RunUntilIdle();
  buffers = sentNamed("setBrowserAudioBuffer");
  ASSERT_EQ(buffers.size(), 1u);
  buffers[0].arguments->GetBinary(2)->GetData(second, 16, 0);
  EXPECT_EQ(second[0], 0.25f);
  CLogger::flushLog();
  EXPECT_NE(logText().find("OnAudioStreamStarted...............: 512"), std::string::npos);
}

TEST_F(PlatformClientTest, FileOpenSheetWithAFormatPopUp) {
  start();
  NSWindow* window = withWindow();
  CefRefPtr<RecordingFileCallback> callback(new RecordingFileCallback);
  bool shown = false;
  auto open = [&](cef_file_dialog_mode_t mode, std::vector<CefString> extensions, std::vector<CefString> descriptions) {
    engine->RunOnUI([&] {
      shown = client()->OnFileDialog(mainBrowser(), mode, "title", "", {}, extensions, descriptions, callback.get());
    });
  };
  open(FILE_DIALOG_SAVE, {}, {});
  EXPECT_FALSE(shown);
  open(FILE_DIALOG_OPEN, {".png;.jpg", ".", ";;"}, {"Images"});
  ASSERT_TRUE(shown);
  auto panel = NSOpenPanel::activeSheet();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->sheetWindow(), window);
  EXPECT_EQ(panel->allowedFileTypes, (std::vector<std::string>{"png", "jpg"}));
  EXPECT_FALSE(panel->allowsMultipleSelection);
  EXPECT_TRUE(panel->accessoryViewDisclosed);
  ASSERT_TRUE(panel->accessoryView);
  auto& popUp = panel->accessoryView->popUp;
  EXPECT_EQ(popUp.titles, (std::vector<std::string>{"Images (*.png, *.jpg)", "All Files (*)"}));
  EXPECT_EQ(panel->accessoryView->label.text, "Format:");
  popUp.selectedIndex = 1;
  popUp.action(popUp);
  EXPECT_TRUE(panel->allowedFileTypes.empty());
  popUp.selectedIndex = 0;
  popUp.action(popUp);
  EXPECT_EQ(panel->allowedFileTypes, (std::vector<std::string>{"png", "jpg"}));
  panel->end(NSModalResponseOK, {"/home/user/picture.png", "/other"});
  EXPECT_EQ(callback->continued, (std::vector<std::string>{"/home/user/picture.png"}));
  EXPECT_EQ(g_popUpButtonHandler, nullptr);

  open(FILE_DIALOG_OPEN, {}, {"One", "Two"});
  panel = NSOpenPanel::activeSheet();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->allowedFileTypes.size(), 15u);
  EXPECT_EQ(panel->accessoryView->popUp.titles[0].substr(0, 13), "*.jpg, *.jpeg");
  panel->end(NSModalResponseCancel, {});
  EXPECT_TRUE(callback->cancelled);
  EXPECT_EQ(callback->answers, 2);
}
