// The update dialogs and the palette on a private Xvfb with openbox, shown by the window server
// as cefquenth shows them: the small dialog blocks in its modal run, is found by its title with
// the shipped English texts, looks as the headless drawing does, takes a click on "Update" and the
// keys Tab and Return (which press "Not now" and end the run); the up-to-date notice closes on a
// click of "OK"; the palette and a toast take a click on a button. GTK runs in a child process of this test.
#include "FakeMeetingBrowser.h"

#include "appkit/NSImage.h"
#include "appkit/NSMainQueue.h"
#include "appkit/NSWindowRenderer.h"
#include "appkitgtk/GtkWindowServer.h"
#include "appkitgtk/testing/GtkScreenProbe.h"
#include "mac/NSBundle.h"
#include "mac/NSLocalizedString.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "ui/CMacToastManager.h"
#include "ui/FullPaletteViewController.h"
#include "ui/ToastViews.h"
#include "ui/MacPaletteWindowController.h"
#include "ui/MacUpdateWindowDialog.h"
#include "ui/ViewController.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

// After gtest and GTK: X11's macros would change their names.
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {
using appkitgtk::testing::GtkScreenProbe;
using appkitgtk::testing::pumpUntil;
namespace fs = std::filesystem;
constexpr const char kInnerSwitch[] = "UI_ON_SCREEN_UNDER_XVFB";

// A bundle holding the shipped string table and the buttons' pictures, as the built application
// has them.
void useShippedStrings(const quenth::testpeers::TempDirectory& folder) {
  const fs::path bundle = folder.Path() / "Velnor Quenth.app" / "Contents";
  fs::create_directories(bundle / "MacOS");
  fs::create_directories(bundle / "Resources" / "en.lproj");
  fs::copy_file(QUENTH_STRING_TABLE, bundle / "Resources" / "en.lproj" / NSStringTables::kTableFile);
  const auto icons = quenth::testpeers::RunProgram({QUENTH_PALETTE_ICONS, (bundle / "Resources").string()},
                                                   std::chrono::seconds(60));
  EXPECT_EQ(icons.exit_code, 0) << icons.Describe();
  NSBundle::overrideExecutablePathForTesting((bundle / "MacOS" / "cefquenth").string());
  NSStringTables::forgetForTesting();
}

bool looksAsDrawn(GtkScreenProbe& probe, unsigned long x11, const NSWindow& model) {
  const NSBitmap drawn = NSWindowRenderer::render(model);
  std::vector<uint32_t> expected;
  for (uint32_t p : drawn.pixels()) expected.push_back(p & 0xffffff);
  return probe.capture(x11, drawn.width(), drawn.height()) == expected;
}

// A point of a view, from its window's top left.
std::pair<int, int> centreOf(const NSView& view) {
  const NSRect r = view.convertRectToWindow(view.bounds());
  return {static_cast<int>(r.x + r.width / 2), static_cast<int>(view.window()->frame().height - r.y - r.height / 2)};
}
}  // namespace

TEST(UiOnScreen, UpdateDialogsUnderXvfb) { appkitgtk::testing::RunCasesUnderXvfb(kInnerSwitch, "UiOnScreen.Inside"); }

TEST(UiOnScreen, Inside) {
  if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by UpdateDialogsUnderXvfb";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  ASSERT_TRUE(GtkWindowServer::install(GtkWindowServer::Options{}));
  quenth::testpeers::TempDirectory folder("uionscreen");
  useShippedStrings(folder);
  GtkScreenProbe probe;
  CefRefPtr<FakeMeetingBrowser> browser = new FakeMeetingBrowser(nullptr);
  setUpdateRequestBrowser([&]() -> CefRefPtr<CefBrowser> { return browser; });

  struct Answer {
    GtkScreenProbe* probe;
    FakeMeetingBrowser* browser;
    bool shown = false, drawn = false, sent = false;
  } answer{&probe, browser.get()};
  // Runs inside the dialog's modal run.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* a = static_cast<Answer*>(data);
        const unsigned long x11 = a->probe->waitForWindow("Velnor Quenth");
        auto* dialog = static_cast<MacUpdateWindowDialog*>(windowDialog.get());
        if (x11 == 0 || dialog == nullptr) return G_SOURCE_REMOVE;
        a->shown = true;
        a->drawn = pumpUntil([&] { return looksAsDrawn(*a->probe, x11, *dialog->window()); });
        UpdateDialogViewController& c = *dialog->updateController()->updateDialogViewController();
        const auto [x, y] = centreOf(*c.mUpdateButton);
        a->probe->click(x11, x, y);
        a->sent = pumpUntil([&] { return !a->browser->sent.empty(); });
        // Tab goes from "Update" to "Not now"; Return presses it.
        a->probe->key(x11, XK_Tab);
        pumpUntil([&] { return dialog->window()->firstResponder() == c.mNotNowButton; });
        a->probe->key(x11, XK_Return);
        return G_SOURCE_REMOVE;
      },
      &answer);
  windowDialog = std::make_shared<MacUpdateWindowDialog>(TUpdateDialogKind::small);
  windowDialog->setVersionString(L"4.2.1");
  windowDialog->loadWindow();  // returns when the run ends
  EXPECT_TRUE(answer.shown);
  EXPECT_TRUE(answer.drawn);
  EXPECT_TRUE(answer.sent);
  EXPECT_EQ(browser->sent, (TSentMessages{{"updateclicked", ""}}));
  EXPECT_EQ(windowDialog, nullptr) << "\"Not now\" closed it";
  NSMainQueue::main().runPending();
  EXPECT_TRUE(probe.waitUntilGone("Velnor Quenth"));

  // The up-to-date notice: no modal run, its English text, closed by "OK".
  MacNoUpdateAvailableController notice;
  EXPECT_EQ(notice.mLabel().string, "Velnor Quenth app is up to date. Please check for updates at a later date.");
  notice.showWindow();
  const unsigned long x11 = probe.waitForWindow("Velnor Quenth Update");
  ASSERT_NE(x11, 0u);
  EXPECT_TRUE(pumpUntil([&] { return looksAsDrawn(probe, x11, notice.window()); }));
  const auto [x, y] = centreOf(notice.mOKButton());
  probe.click(x11, x, y);
  EXPECT_TRUE(pumpUntil([&] { return notice.window().isClosed(); }));
  EXPECT_TRUE(probe.waitUntilGone("Velnor Quenth Update"));
  setUpdateRequestBrowser(nullptr);

  // The palette, as "showPalette" starts it: found by its accessible name, drawn as the model
  // draws it, a click on its chat button reported to the page.
  int handle = 0;
  NSWindow* meeting = NSView::registerWindowForHandle(&handle)->window();
  meeting->setFrame(NSRect{100, 120, 1024, 700}, true);
  CefRefPtr<FakeMeetingBrowser> meetingBrowser = new FakeMeetingBrowser(&handle);
  paletteWindowController = std::make_shared<MacPaletteWindowController>("PaletteWindowController");
  paletteWindowController->setOriginalWindowLevel(meeting->level());
  paletteWindowController->setWindowYes(meeting);
  paletteWindowController->setBrowserYes(meetingBrowser);
  paletteWindowController->setBrowserDimension(1024, 700);
  paletteWindowController->setBrowserCoorindates(100, 120);
  paletteWindowController->showWindow();
  NSMainQueue::main().runPending();
  MacPaletteWindowController* palette = MacPaletteWindowController::current();
  ASSERT_NE(palette, nullptr);
  FullPaletteViewController* full = palette->viewController()->firstViewController();
  ASSERT_NE(full, nullptr);
  for (ImageButton* button : palette->getButtonArray()) {
    button->setButtonAvailability(true);
    button->initialiseImages();
  }
  // The chat button shows its picture (white strokes on the button's grey).
  EXPECT_NE(NSImage::imageNamed(full->chatButton->image()), nullptr) << full->chatButton->image();
  const unsigned long paletteX11 = probe.waitForWindow("Velnor Quenth Mini Controls");
  ASSERT_NE(paletteX11, 0u);
  EXPECT_TRUE(pumpUntil([&] { return looksAsDrawn(probe, paletteX11, *palette->window()); }));
  const auto [chatX, chatY] = centreOf(*full->chatButton);
  probe.click(paletteX11, chatX, chatY);
  EXPECT_TRUE(pumpUntil([&] {
    NSMainQueue::main().runPending();
    return !meetingBrowser->sent.empty();
  }));
  EXPECT_EQ(meetingBrowser->sent, (TSentMessages{{"setRender", "chat"}}));
  paletteWindowController.reset();
  NSMainQueue::main().runPending();
  EXPECT_TRUE(probe.waitUntilGone("Velnor Quenth Mini Controls"));

  // A toast: its card at the bottom right, drawn as the model draws it, a click on its first
  // button reported to the page.
  {
    CMacToastManager toasts;
    toasts.browser = meetingBrowser;
    meetingBrowser->sent.clear();
    toasts.ShowToast(std::make_unique<CToastWindow>(L"Guest", L"wants to enter", false, L"Accept", L"Decline", 0, 12));
    NSMainQueue::main().advance(CMacToastManager::kLayoutIntervalMs);
    NSWindow& card = toasts.toastWindow();
    // Named, and a notification: out of the task lists.
    const unsigned long toastX11 = probe.waitForWindow(CMacToastManager::kWindowName);
    ASSERT_NE(toastX11, 0u);
    EXPECT_EQ(probe.types(toastX11), (std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NOTIFICATION"}));
    EXPECT_TRUE(pumpUntil([&] { return looksAsDrawn(probe, toastX11, card); }));
    // The information mark shows: blue in the icon's place.
    const NSBitmap drawnCard = NSWindowRenderer::render(card);
    const NSColor mark = drawnCard.colorAt(333, 128);
    EXPECT_LT(mark.red, 0.5);
    EXPECT_GT(mark.blue, 0.8);
    ToastButton* accept = nullptr;
    for (NSView* view : toasts.cards().front()->subviews()) {
      if (auto* button = dynamic_cast<ToastButton*>(view); button != nullptr && accept == nullptr) accept = button;
    }
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->titleText(), "Accept");
    const auto [acceptX, acceptY] = centreOf(*accept);
    probe.click(toastX11, acceptX, acceptY);
    EXPECT_TRUE(pumpUntil([&] { return !meetingBrowser->sent.empty(); }));
    EXPECT_EQ(meetingBrowser->sent, (TSentMessages{{"toastclicked", ""}}));
    EXPECT_EQ(meetingBrowser->ints, (std::vector<std::pair<int, int>>{{12, 1}}));
  }
  NSView::forgetAllWindowsForTesting();
}

// The shipped English table gives every key a text, and the keys that are not sentences read as
// sentences; a language without a table falls back to English, an unknown key shows itself.
TEST(StringTables, EnglishIsShippedAndKeysAreNotShown) {
  quenth::testpeers::TempDirectory folder("stringtables");
  useShippedStrings(folder);
  const fs::path german = folder.Path() / "Velnor Quenth.app" / "Contents" / "Resources" / "de.lproj";
  fs::create_directories(german);
  std::FILE* file = std::fopen((german / NSStringTables::kTableFile).c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("{\"Update\": \"Aktualisieren\"}", file);
  std::fclose(file);
  NSStringTables::forgetForTesting();
  const char* saved = std::getenv("LC_ALL");
  const std::string before = saved != nullptr ? saved : "";
  const struct {
    const char* language;
    const char* key;
    const char* text;
  } cases[] = {
      {"C", "RaiseHandNotAvailable", "Raise hand not available"},
      {"C", "RaiseHand", "Raise hand"},
      {"C", "Update", "Update"},
      {"de_DE.UTF-8", "Update", "Aktualisieren"},
      {"de_DE.UTF-8", "Not now", "Not now"},
      {"fr_FR.UTF-8", "RaiseHand", "Raise hand"},
      {"C", "No such key", "No such key"},
      {"C", "Display#", "Display "},
  };
  for (const auto& c : cases) {
    ::setenv("LC_ALL", c.language, 1);
    EXPECT_EQ(NSLocalizedString(c.key), c.text) << c.language << " " << c.key;
  }
  if (saved != nullptr) ::setenv("LC_ALL", before.c_str(), 1);
  else ::unsetenv("LC_ALL");
  NSBundle::overrideExecutablePathForTesting("");
  NSStringTables::forgetForTesting();
}
