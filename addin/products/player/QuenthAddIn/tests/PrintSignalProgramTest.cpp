// SIGINT and SIGTERM while the print panels hold the program on a private Xvfb: the open dialog (page
// setup, or print after page setup was taken) is cancelled and the program ends as a window close
// ends it. Each dialog is the movie window's transient.
#include <gtest/gtest.h>

// After gtest: X11's macros (None) would change its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramOnXvfb.h"
#include "ProgramRun.h"
#include "XTestKeys.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/filewait.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kPatience = 60s;
constexpr const char kMovieName[] = "printsignal.dwz";

// The window the hint makes this one a transient of, 0 for none.
::Window TransientFor(Display* display, ::Window window) {
    ::Window owner = 0;
    return XGetTransientForHint(display, window, &owner) != 0 ? owner : 0;
}

struct Case {
    int signal;
    bool throughPageSetup;  // the page setup taken with Return, the signal then under the print dialog
};

}  // namespace

TEST(AddinPrintPanels, ASignalUnderAPrintDialogCancelsItAndEndsTheRun) {
    const std::vector<Case> cases = {{SIGTERM, false}, {SIGINT, true}};
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << each.signal << (each.throughPageSetup ? " under Print" : ""));
        addinrun::ProgramOnXvfb run("printsignal");
        std::string error;
        ASSERT_TRUE(run.StartServer(&error)) << error;
        Display* display = run.display();
        // Only the file printer: no print server is asked.
        const pid_t program =
            run.StartProgram(std::string(ADDIN_TEST_DATA) + "/" + kMovieName, {{"GTK_PRINT_BACKENDS", "file"}}, &error);
        ASSERT_GT(program, 0) << error;

        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        const ::Window player = addinrun::NextMapped(display, kMovieName, deadline);
        const ::Window setup = player != 0 ? addinrun::NextMapped(display, "Page Setup", deadline) : 0;
        ::Window dialog = setup;
        if (setup != 0 && each.throughPageSetup) {
            addinrun::TypeKey(display, setup, XK_Return);
            dialog = addinrun::NextMapped(display, "Print", deadline);
        }
        const ::Window owner = dialog != 0 ? TransientFor(display, dialog) : 0;
        if (dialog != 0) (void)kill(program, each.signal);
        const bool ended = dialog != 0 && quenth::testpeers::WaitForExit(program, kPatience);
        const int status = quenth::testpeers::ReapProcessGroup(program);
        ASSERT_NE(dialog, 0u) << run.Written();
        EXPECT_EQ(owner, player);
        ASSERT_TRUE(ended) << run.Written();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.Written();
        // The dialog answered as cancelled: the job did not start, nothing was printed.
        EXPECT_EQ(addinrun::FileText(run.Output()), "printing\nstarted false\n");
        EXPECT_FALSE(fs::exists(run.Folder() / "output.pdf"));
    }
}
