// Files dragged from another client onto the program's window on a private Xvfb, by the X
// drag-and-drop protocol: the movie's root hears "dragFileOver" once as the pointer enters it
// (not again while it moves over it), "dragFileOut" as it moves off onto nothing, "dragFileOver"
// again as it comes back, and "dragFileDrop" where it was last, each with the dropped files'
// names; the source hears a finished copy.
#include <gtest/gtest.h>

// After gtest: X11's macros (None) would change its names.
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "XTestKeys.h"
#include "desktop/testing/XvfbServer.h"
#include "platformplayer/window/testing/XdndTestSource.h"
#include "testpeers/filewait.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kPatience = 60s;
constexpr const char kMovieName[] = "filedrop.dwz";

// Handles the display's events (the source's among them, when there is one) until done holds or
// the deadline passes; false then. A mapped window of the movie's name is given to mapped.
bool PumpUntil(Display* display, XdndTestSource* source, const std::function<bool()>& done,
               std::chrono::steady_clock::time_point deadline, ::Window* mapped = nullptr) {
    while (!done()) {
        while (XPending(display) == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            (void)poll(&ready, 1, static_cast<int>(left.count()));
        }
        XEvent event;
        XNextEvent(display, &event);
        if (mapped != nullptr && event.type == MapNotify &&
            addinrun::WindowName(display, event.xmap.window).find(kMovieName) != std::string::npos)
            *mapped = event.xmap.window;
        if (source != nullptr) source->Handle(event);
    }
    return true;
}

}  // namespace

TEST(AddinFileDrop, FilesDroppedOnTheWindowReachTheMovieWithTheirNames) {
    desktop::testing::CXvfbServer server{1024, 768};
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    quenth::testpeers::TempDirectory folder("filedrop");
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const fs::path output = folder.Path() / "addin.out";
    const fs::path errors = folder.Path() / "addin.err";
    const std::string movie = std::string(ADDIN_TEST_DATA) + "/" + kMovieName;
    const pid_t program =
        quenth::testpeers::SpawnProcess({addinrun::Program(), movie}, folder.Path(), {}, output, errors, &error,
                                        addinrun::GtkProgramEnvironment(server.displayName()));
    ASSERT_GT(program, 0) << error;

    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    ::Window player = 0;
    bool ready = false, finished = false;
    std::vector<bool> statuses;
    {
        (void)PumpUntil(
            display, nullptr, [&] { return player != 0; }, deadline, &player);
        ready = player != 0 && quenth::testpeers::WaitForFileText(output, "ready\n", kPatience);
        if (ready) {
            XdndTestSource files(display, player);
            files.data = "file:///tmp/one.txt\r\nfile:///tmp/two%20words.dwz\r\n";
            files.Enter(files.InternAtom("text/uri-list"));
            const std::vector<std::pair<int, int>> moves = {{20, 20}, {40, 30}, {70, 30}, {30, 30}};
            const std::vector<const char*> heard = {"dragFileOver 20 20 one.txt|two words.dwz\n", nullptr,
                                                    "dragFileOut 70 30 one.txt|two words.dwz\n",
                                                    "dragFileOver 30 30 one.txt|two words.dwz\n"};
            bool going = true;
            for (size_t i = 0; i < moves.size() && going; ++i) {
                int rootX = 0, rootY = 0;
                ::Window child = 0;
                XTranslateCoordinates(display, player, DefaultRootWindow(display), moves[i].first, moves[i].second,
                                      &rootX, &rootY, &child);
                files.Position(rootX, rootY);
                going = PumpUntil(
                            display, &files, [&] { return files.statuses.size() == i + 1; }, deadline) &&
                        (heard[i] == nullptr || quenth::testpeers::WaitForFileText(output, heard[i], kPatience));
            }
            if (going) {
                files.Drop();
                finished =
                    PumpUntil(
                        display, &files, [&] { return files.finished; }, deadline) &&
                    files.finishedAccepted &&
                    quenth::testpeers::WaitForFileText(output, "dragFileDrop 30 30 one.txt|two words.dwz\n", kPatience);
            }
            statuses = files.statuses;
        }
    }
    (void)quenth::testpeers::ReapProcessGroup(program);
    XCloseDisplay(display);
    ASSERT_TRUE(ready) << addinrun::FileText(output) << addinrun::FileText(errors);
    EXPECT_EQ(statuses, (std::vector<bool>{true, true, true, true}));
    EXPECT_TRUE(finished) << addinrun::FileText(output) << addinrun::FileText(errors);
    // Over once a visit: the move within the root said nothing.
    const std::string text = addinrun::FileText(output);
    size_t overs = 0;
    for (size_t at = text.find("dragFileOver"); at != std::string::npos; at = text.find("dragFileOver", at + 1))
        ++overs;
    EXPECT_EQ(overs, 2u) << text;
}
