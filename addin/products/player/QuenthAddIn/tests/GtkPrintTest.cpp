// The player's print panels as GTK's on a private Xvfb: a movie's page printed through the page
// setup and print dialogs (each taken with Return) to GTK's file printer, and the file it writes
// read back by poppler's pdftoppm against the stage.
#include <gtest/gtest.h>

// After gtest: X11's macros (None) would change its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/select.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "GtkUnderXvfb.h"
#include "XTestKeys.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "platformplayer/player/PlatformPlayerBase.h"
#include "platformplayer/print/testing/PrintedPage.h"
#include "products/player/QuenthAddIn/GtkPrint.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
constexpr const char kInnerSwitch[] = "GTK_PRINT_UNDER_XVFB";

// Takes the page setup dialog with Return, then the print dialog: Down picks its one printer (the
// file printer, which no setting names yet) and Return prints, again until the dialog is gone
// (the printer may still be on its way when the dialog maps).
void TakeThePanels(std::promise<void>* listening) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        listening->set_value();
        FAIL() << "no display";
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    listening->set_value();
    ::Window print = 0;
    for (;;) {
        if (print != 0 && XPending(display) == 0) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(ConnectionNumber(display), &readable);
            timeval wait{0, 500000};
            if (select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait) == 0) {
                addinrun::TypeKey(display, print, XK_Down);
                addinrun::TypeKey(display, print, XK_Return);
                continue;
            }
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == UnmapNotify && event.xunmap.window == print) break;
        if (event.type != MapNotify) continue;
        char* name = nullptr;
        const std::string title = XFetchName(display, event.xmap.window, &name) != 0 && name != nullptr ? name : "";
        if (name != nullptr) XFree(name);
        if (title == "Page Setup") addinrun::TypeKey(display, event.xmap.window, XK_Return);
        if (title == "Print") {
            print = event.xmap.window;
            addinrun::TypeKey(display, print, XK_Down);
            addinrun::TypeKey(display, print, XK_Return);
        }
    }
    XCloseDisplay(display);
}

}  // namespace

TEST(GtkPrint, AMoviesPageThroughTheDialogsToTheFilePrinterUnderXvfb) {
    // Only the file printer: no print server is asked.
    addinrun::RunGtkCasesUnderXvfb(kInnerSwitch, "GtkPrint.InsideTheDisplay", {"GTK_PRINT_BACKENDS=file"});
}

TEST(GtkPrint, InsideTheDisplay) {
    if (std::getenv(kInnerSwitch) == nullptr)
        GTEST_SKIP() << "run by AMoviesPageThroughTheDialogsToTheFilePrinterUnderXvfb";
    InstallGtkPrinting();
    TestCollector collector;
    PlatformPlayerBase player(nullptr, collector.gc(), nullptr);
    ASSERT_TRUE(printedpage::LoadMovie(&player, printedpage::BoxMovie()));
    player.timelineStarted = true;

    std::promise<void> listening;
    std::thread answer([&] { TakeThePanels(&listening); });
    listening.get_future().wait();
    player.PrintTimeline(nullptr, CorePlayer::kPrintAll);
    answer.join();
    ASSERT_EQ(player.printedPages, 1);

    // The file printer's own choice of name, in the folder the program runs in.
    const fs::path printed = fs::current_path() / "output.pdf";
    ASSERT_TRUE(fs::exists(printed));
    quenth::testpeers::TempDirectory folder("gtkprint");
    printedpage::Ppm page;
    ASSERT_TRUE(printedpage::RenderFirstPage(printed, folder.Path(), &page));
    // The dialogs' paper, its printable area from the top-left corner.
    const NSPrintInfo& info = MacPrint::SharedPrintInfo();
    EXPECT_EQ(page.width, static_cast<int32_t>(std::ceil(info.paperWidth)));
    EXPECT_EQ(page.height, static_cast<int32_t>(std::ceil(info.paperHeight)));
    const printedpage::Printable printable{info.imageableX, info.paperHeight - info.imageableY - info.imageableHeight,
                                           info.imageableWidth, info.imageableHeight};
    EXPECT_GE(printedpage::PsnrAgainstStage(page, printable), 40);
    // The margins stay paper.
    ASSERT_GE(printable.left, 2);
    EXPECT_EQ(printedpage::At(page, 1, page.height / 2), 0xFFFFFFu);
}
