// The browser client with the native user interface installed: palette clicks and toast buttons
// reach the renderer as process messages, and the toolkit's main queue runs on the UI thread.
#include "app/testing/EngineFixture.h"

#include "app/MacQuenthBrowserClient.h"
#include "appkit/NSMainQueue.h"
#include "appkit/NSPointer.h"
#include "mac/NSWindow.h"
#include "ui/CMacToastManager.h"
#include "ui/FullPaletteViewController.h"
#include "ui/MacPaletteWindowController.h"
#include "ui/NativeUi.h"
#include "ui/ViewController.h"

namespace {
class NativeUiTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    NSView::forgetAllWindowsForTesting();
    NSMainQueue::main().resetForTesting();
    NSScreen::setMainScreenForTesting(NSRect{0, 0, 1440, 875});
    installNativeUiFactories([this]() -> CefRefPtr<CefBrowser> { return mainBrowser(); }, false);
  }
  void TearDown() override {
    paletteWindowController.reset();
    EngineFixture::TearDown();
    setUiFactories({});
    NSMainQueue::main().resetForTesting();
    NSView::forgetAllWindowsForTesting();
  }
  static NSPoint centre(const NSView* view) {
    const NSRect r = view->convertRectToWindow(view->bounds());
    return NSPoint{r.x + r.width / 2, r.y + r.height / 2};
  }
};

TEST_F(NativeUiTest, APaletteClickReachesTheRendererAsSetRender) {
  start();
  ASSERT_TRUE(sendToBrowser("showPalette", [](auto a) { a->SetBool(1, true); }));
  MacPaletteWindowController* palette = MacPaletteWindowController::current();
  ASSERT_NE(palette, nullptr);
  EXPECT_TRUE(palette->m_webrtc);
  sendToBrowser("enableButton", [](auto a) {
    a->SetString(0, "chat");
    a->SetBool(1, true);
  });
  FullPaletteViewController* full = palette->viewController()->firstViewController();
  ASSERT_NE(full, nullptr);
  engine->ClearRecords();
  engine->RunOnUI([&] { NSPointer(*palette->window()).click(centre(full->chatButton)); });
  engine->RunUntilIdle();
  auto sent = sentNamed("setRender");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].arguments->GetString(0).ToString(), "chat");

  // Stopping from the palette ends palette mode once the main queue has run on the UI thread.
  engine->RunOnUI([&] { NSPointer(*palette->window()).click(centre(full->stopShareButton)); });
  engine->RunUntilIdle();
  EXPECT_EQ(paletteWindowController, nullptr);
  EXPECT_EQ(NSMainQueue::main().pendingCount(), 0u);
}

TEST_F(NativeUiTest, AToastButtonReachesTheRendererAsToastClicked) {
  start();
  sendToBrowser("inittoastmanager");
  ASSERT_TRUE(sendToBrowser("createToast", [](auto a) {
    a->SetString(0, "Guest entry");
    a->SetString(1, "A guest is waiting");
    a->SetBool(2, false);
    a->SetString(3, "Accept");
    a->SetString(4, "Decline");
    a->SetInt(5, 0);
    a->SetInt(6, 12);
  }));
  engine->AdvanceClock(CMacToastManager::kLayoutIntervalMs * 2);
  engine->RunUntilIdle();
  auto* mac = static_cast<MacQuenthBrowserClient*>(client().get());
  auto* toasts = dynamic_cast<CMacToastManager*>(mac->toastManager());
  ASSERT_NE(toasts, nullptr);
  EXPECT_TRUE(toasts->toastWindow().isVisible());
  const auto cards = toasts->cards();
  ASSERT_EQ(cards.size(), 1u);
  ToastButton* close = nullptr;
  for (NSView* v : cards[0]->subviews()) {
    if (auto* b = dynamic_cast<ToastButton*>(v); b != nullptr && b->buttonID() == 4) close = b;
  }
  ASSERT_NE(close, nullptr);
  engine->ClearRecords();
  engine->RunOnUI([&] { NSPointer(toasts->toastWindow()).click(centre(close)); });
  engine->RunUntilIdle();
  auto sent = sentNamed("toastclicked");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].arguments->GetInt(0), 12);
  EXPECT_EQ(sent[0].arguments->GetInt(1), 4);
}
}  // namespace
