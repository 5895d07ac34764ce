// The selection dialog on a private Xvfb with openbox, shown by the window server as cefquenth
// shows it: found by its title with the English texts, drawn as the headless drawing is, over the
// meeting window and on the screen, its tabs switched by a click, its modal run blocking until a
// click on "Share" sends the result and ends it, or the program's end ends it unanswered. GTK
// runs in a child process of this test.
#include "screen_dialog/ScreenShareDialogController.h"
#include "screen_dialog/ScreenShareDialogPresenter.h"

#include "appkit/NSMainQueue.h"
#include "appkit/NSWindowRenderer.h"
#include "appkitgtk/GtkWindowServer.h"
#include "appkitgtk/testing/GtkScreenProbe.h"
#include "cef_testing/recording_browser.h"
#include "desktop/testing/ScriptedDesktop.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace {
using appkitgtk::testing::GtkScreenProbe;
using appkitgtk::testing::pumpUntil;
constexpr const char kInnerSwitch[] = "SHARE_DIALOG_UNDER_XVFB";

bool looksAsDrawn(GtkScreenProbe& probe, unsigned long x11, const NSWindow& model) {
  const NSBitmap drawn = NSWindowRenderer::render(model);
  std::vector<uint32_t> expected;
  for (uint32_t p : drawn.pixels()) expected.push_back(p & 0xffffff);
  return probe.capture(x11, drawn.width(), drawn.height()) == expected;
}
}  // namespace

TEST(ScreenShareDialogOnScreen, UnderXvfb) { appkitgtk::testing::RunCasesUnderXvfb(kInnerSwitch, "ScreenShareDialogOnScreen.Inside"); }

TEST(ScreenShareDialogOnScreen, Inside) {
  if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by UnderXvfb";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(GtkWindowServer::install(GtkWindowServer::Options{}));
  NSMainQueue::main().resetForTesting();
  auto scripted = std::make_shared<desktop::testing::CScriptedDesktop>();
  desktop::IDesktop::setSystemForTests(scripted);
  DesktopWindowList windows;
  DesktopWindowInfo display;
  display.name = "Built-in Display";
  display.displayId = scripted->addDisplay({0, 0, 1280, 800}, desktop::testing::Rgba{0, 0, 200, 255});
  windows.push_back(display);
  ApplicationList apps;
  TShareDialogModel model;
  model.windowList = &windows;
  model.applicationList = &apps;
  model.numMonitors = 1;
  // The meeting window the request comes from, right of the middle of the screen.
  int handle = 0;
  NSView::registerWindowForHandle(&handle)->window()->setFrame(NSRect{400, 100, 860, 650}, false);
  CefRefPtr<cef_testing::RecordingBrowser> browser = new cef_testing::RecordingBrowser(&handle);
  GtkScreenProbe probe;
  {
    ScreenShareDialogController dialog;
    dialog.browser = browser;
    dialog.doDialog(std::move(model), ScreenShareDialogController::kDesktop);
    const unsigned long x11 = probe.waitForWindow("Screen Share");
    ASSERT_NE(x11, 0u);
    EXPECT_EQ(dialog.mShare.title, "Share");
    EXPECT_TRUE(pumpUntil([&] { return looksAsDrawn(probe, x11, *dialog.window()); }));
    // Wholly on the 1280x800 screen, over the meeting window's middle (830, 375 from the top
    // left; the window manager's decoration moves it a little).
    constexpr int kDecoration = 40;
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(probe.geometry(x11, left, top, width, height));
    EXPECT_GE(left, 0);
    EXPECT_GE(top, 0);
    EXPECT_LE(left + width, 1280);
    EXPECT_LE(top + height, 800);
    EXPECT_NEAR(left + width / 2, 830, kDecoration);
    EXPECT_NEAR(top + height / 2, 375, kDecoration);

    // The tabs switch with the pointer, and the screen follows; back on Desktop, Share shares it.
    const auto clickTab = [&](const std::string& identifier) {
      const NSView* view = dialog.mTabView.tabViewItemView(identifier);
      ASSERT_NE(view, nullptr) << identifier;
      const NSRect tab = view->convertRectToWindow(view->bounds());
      probe.click(x11, static_cast<int>(tab.x + tab.width / 2), static_cast<int>(height - tab.y - tab.height / 2));
    };
    clickTab("Windows");
    EXPECT_TRUE(pumpUntil([&] { return dialog.selectedType() == ScreenShareDialogController::kWindows; }));
    EXPECT_TRUE(pumpUntil([&] { return looksAsDrawn(probe, x11, *dialog.window()); }));
    clickTab("Desktop");
    ASSERT_TRUE(pumpUntil([&] { return dialog.selectedType() == ScreenShareDialogController::kDesktop; }));

    struct Click {
      GtkScreenProbe* probe;
      unsigned long window;
      NSButton* share;
      bool clicked = false;
    } click{&probe, x11, &dialog.mShare};
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* c = static_cast<Click*>(data);
          const NSRect r = c->share->convertRectToWindow(c->share->bounds());
          const double height = c->share->window()->frame().height;
          c->probe->click(c->window, static_cast<int>(r.x + r.width / 2), static_cast<int>(height - r.y - r.height / 2));
          c->clicked = true;
          return G_SOURCE_REMOVE;
        },
        &click);
    // The modal run starts once the dialog has been up for a moment, and blocks until "Share".
    NSMainQueue::main().advance(ScreenShareDialogController::kModalDelayMs);
    EXPECT_TRUE(click.clicked);
    ASSERT_EQ(browser->frame->sent.size(), 1u);
    EXPECT_EQ(browser->frame->sent.back()->GetName().ToString(), "captureType");
    EXPECT_TRUE(probe.waitUntilGone("Screen Share"));
  }

  // The program ending while the dialog's modal run waits for an answer: the run returns, the
  // dialog goes, the page hears nothing.
  {
    MacScreenCameraManager manager;
    manager.camera = std::make_unique<CScreenCamera>(nullptr, false, false);
    ScreenShareDialogPresenter::install();
    browser->frame->sent.clear();
    manager.ShowScreenSharingDialog(browser);
    ASSERT_NE(probe.waitForWindow("Screen Share"), 0u);
    g_idle_add(
        +[](gpointer) -> gboolean {
          if (NSApplication::sharedApplication().modalDepth() == 0) return G_SOURCE_CONTINUE;
          ScreenShareDialogPresenter::closeForExit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
    NSMainQueue::main().advance(ScreenShareDialogController::kModalDelayMs);
    EXPECT_EQ(NSApplication::sharedApplication().modalDepth(), 0);
    EXPECT_EQ(ScreenShareDialogPresenter::openDialog(), nullptr);
    EXPECT_TRUE(probe.waitUntilGone("Screen Share"));
    EXPECT_TRUE(browser->frame->sent.empty());
    MacScreenCameraManager::setDialogPresenter(nullptr);
  }
  desktop::IDesktop::setSystemForTests(nullptr);
  NSView::forgetAllWindowsForTesting();
  NSMainQueue::main().resetForTesting();
}
