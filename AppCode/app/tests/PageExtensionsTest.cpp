// The page's palette, toast and window extensions through the whole application: the renderer
// registers them from the shipped script texts, the page script calls them, and the browser
// client acts on what arrives (palette opened and closed, toasts shown, the window sized).
#include "app/testing/EngineFixture.h"

#include "app/MacQuenthBrowserClient.h"
#include "appkit/NSMainQueue.h"
#include "mac/NSWindow.h"
#include "ui/MacPaletteWindowController.h"
#include "ui/NativeUi.h"

#include <filesystem>

namespace {
class LaunchRecordingWorkspace : public RecordingWorkspace {
 public:
  std::optional<pid_t> launchApplicationAtPath(const std::string&, const std::vector<std::string>& args) override {
    launches.push_back(args);
    return 4242;
  }
  std::vector<std::vector<std::string>> launches;
};

class PageExtensionsTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    for (const auto& entry : std::filesystem::directory_iterator(QUENTH_APP_RESOURCES)) {
      if (entry.path().extension() == ".js") std::filesystem::copy_file(entry.path(), bundle.resourceDir() / entry.path().filename());
    }
    NSView::forgetAllWindowsForTesting();
    NSMainQueue::main().resetForTesting();
    NSScreen::setMainScreenForTesting(NSRect{0, 0, 1440, 875});
    installNativeUiFactories([this]() -> CefRefPtr<CefBrowser> { return mainBrowser(); });
    ASSERT_TRUE(CLogger::initLogging(0));  // the page's console lines go to the log
    start();
    id = mainBrowser()->GetIdentifier();
  }
  void TearDown() override {
    paletteWindowController.reset();
    EngineFixture::TearDown();
    CLogger::deInitLogging();
    setUiFactories({});
    NSMainQueue::main().resetForTesting();
    NSView::forgetAllWindowsForTesting();
  }
  // Runs page script in the meeting page.
  void page(const std::string& code) {
    engine->RunOnUI([&] { mainBrowser()->GetMainFrame()->ExecuteJavaScript(code, startUrl(), 1); });
    engine->RunUntilIdle();
  }
  bool logged(const std::string& text) const {
    CLogger::flushLog();
    return logText().find(") : " + text) != std::string::npos;
  }
  MacQuenthBrowserClient* mac() const { return static_cast<MacQuenthBrowserClient*>(client().get()); }

  int id = 0;
};
}  // namespace

TEST_F(PageExtensionsTest, ThePageSizesTheWindowAndReadsTheSizeBack) {
  NSView* view = NSView::viewForHandle(mainBrowser()->GetHost()->GetWindowHandle());
  ASSERT_NE(view, nullptr);
  NSWindow* window = view->window();
  ASSERT_NE(window, nullptr);
  page("quenthApp.Window.setWindowDimension(400, 300); quenthApp.Window.setWindowText('Room 7');");
  EXPECT_EQ(window->title(), "Room 7");
  EXPECT_EQ(window->frame().width, 400);
  page("var d = quenthApp.Window.getWindowDimension(); console.log('size ' + d.cx + 'x' + d.cy);");
  EXPECT_TRUE(logged("size 400x" + std::to_string(static_cast<int>(window->frame().height)))) << logText();
}

TEST_F(PageExtensionsTest, ThePageOpensThePaletteAndHearsItsStopWhenClosing) {
  page("quenthApp.PalettePanel.setBtnClickHandler(function (b) { console.log('palette click ' + b); });"
       "quenthApp.PalettePanel.show(true);");
  ASSERT_NE(MacPaletteWindowController::current(), nullptr);
  page("quenthApp.PalettePanel.setMicMode('micMuted'); quenthApp.PalettePanel.show(false);");
  EXPECT_EQ(paletteWindowController, nullptr);
  EXPECT_TRUE(logged("palette click stopShare")) << logText();
}

TEST_F(PageExtensionsTest, ThePageShowsAndRemovesAToast) {
  page("QuenthToastManager.initToastManager();"
       "var id = QuenthToastManager.createToast('Chat message', 'Hi', false, 'Reply', '', 'info');"
       "console.log('toast id ' + id);");
  ASSERT_NE(mac()->toastManager(), nullptr);
  EXPECT_EQ(mac()->toastManager()->getToastCount(), 1);
  page("new QuenthToastWindow(id).removeToast();");
  EXPECT_EQ(mac()->toastManager()->getToastCount(), 0);
}

TEST_F(PageExtensionsTest, ThePageHandsTheMeetingToTheLegacyApplication) {
  LaunchRecordingWorkspace launcher;
  NSWorkspace::setSharedWorkspaceForTesting(&launcher);
  std::filesystem::create_directories(bundle.root() / "Velnor Quenth Orvane.app");
  page("console.log('legacy ' + quenthApp.meetingPage.launchOldApp('https://h/shell.dwz?a=1', false));");
  EXPECT_TRUE(logged("legacy true"));
  ASSERT_EQ(launcher.launches.size(), 1u);
  EXPECT_EQ(launcher.launches[0], (std::vector<std::string>{"-dwzUrlRedirectfromCef", "https://h/shell_sgn.dwz?a=1"}));
  EXPECT_EQ(client()->getBrowserList().size(), 1u);
  NSWorkspace::setSharedWorkspaceForTesting(&workspace);
}
