// The program with a bundle movie, on a private Xvfb: the login page shows over the movie's window,
// the participant types a room of the meeting server on loopback (XTest) and presses Return (or a
// later start of the program hands a link over); the meeting movie on the same server is fetched
// over http and opens in a window of its own and takes keys; the window manager's close request
// ends the program with status 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "LoginServer.h"
#include "ProgramRun.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/filewait.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"

// Xlib's macros last: they clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "XTestKeys.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr auto kPatience = 90s;
constexpr const char kPageTitle[] = "Velnor Quenth";

// The first top-level window with the title, or 0.
::Window FindTitled(Display* display, const std::string& title) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr && title == name) found = children[i];
        if (name != nullptr) XFree(name);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Types text through XTest into whatever has the keyboard (Shift where the character needs it).
void TypeText(Display* display, const std::string& text) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (char c : text) {
        const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(display, sym);
        KeySym* map = nullptr;
        int perCode = 0;
        map = XGetKeyboardMapping(display, code, 1, &perCode);
        const bool shifted = map != nullptr && perCode > 1 && map[0] != sym && map[1] == sym;
        if (map != nullptr) XFree(map);
        if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XSync(display, False);
}

void PressKey(Display* display, KeySym key) {
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

// The program with its own bundle (the program as a hard link, so that it finds this bundle's
// resources, the bundle movie and the login page), started on the Xvfb until its login page is
// ready for typing.
class AddinLogin : public ::testing::Test {
protected:
    void StartAddin() {
        std::string error;
        ASSERT_TRUE(pulse.start(&error)) << error;
        ASSERT_TRUE(server.start(error)) << error;
        const auto started = meetings.Start();
        ASSERT_TRUE(started.ok()) << started.message();
        const fs::path bundle = pulse.directory() / "Test.app" / "Contents";
        fs::create_directories(bundle / "MacOS");
        fs::create_directories(bundle / "Resources");
        program = bundle / "MacOS" / "velnorquenthaddin";
        std::error_code failed;
        fs::create_hard_link(addinrun::Program(), program, failed);
        if (failed) fs::copy_file(addinrun::Program(), program);
        fs::copy_file(std::string(ADDIN_TEST_DATA) + "/fullscreen.dwz", bundle / "Resources" / "movie.dwz");
        fs::copy_file(fs::path(addinrun::Program()).parent_path().parent_path() / "Resources" / "login.html",
                      bundle / "Resources" / "login.html");
        output = pulse.directory() / "addin.out";
        errors = pulse.directory() / "addin.err";
        environment = addinrun::ProgramEnvironment(server.displayName());
        // The toolkit, the web engine and fontconfig keep what they loaded to the end of the
        // process; nothing else is excused.
        const fs::path suppressions = pulse.directory() / "lsan.supp";
        std::ofstream(suppressions)
            << "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libwebkit2gtk-4.1.so\n"
               "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
               "leak:libgio-2.0.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n"
               "leak:libharfbuzz.so\n";
        environment.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string());
        // The web engine releases its shared pointers through the copy of the release function
        // this program carries, whose type check cannot see the engine's types.
        const fs::path typeChecks = pulse.directory() / "ubsan.supp";
        std::ofstream(typeChecks) << "vptr:_Sp_counted_base\n";
        environment.push_back("UBSAN_OPTIONS=print_stacktrace=1:suppressions=" + typeChecks.string());
        environment.push_back("NO_AT_BRIDGE=1");
        environment.push_back("WEBKIT_DISABLE_COMPOSITING_MODE=1");
        environment.push_back("GTK_IM_MODULE=gtk-im-context-simple");
        environment.push_back("XDG_RUNTIME_DIR=" + pulse.directory().string());
        environment.push_back("XDG_CACHE_HOME=" + (pulse.directory() / "cache").string());
        addin = quenth::testpeers::SpawnProcess({program.string(), "--verbose"}, pulse.directory(), {}, output, errors,
                                                &error, environment);
        ASSERT_GT(addin, 0) << error;
        // The bundle movie runs under the page.
        ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, "ready\n", kPatience)) << addinrun::FileText(errors);
        display = XOpenDisplay(server.displayName().c_str());
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(
            quenth::testpeers::PollUntil([&] { return (page = FindTitled(display, kPageTitle)) != 0; }, kPatience))
            << addinrun::FileText(errors);
        ASSERT_TRUE(quenth::testpeers::WaitForFileText(errors, "Login: the page is ready\n", kPatience))
            << addinrun::FileText(errors);
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }
    // The meeting movie's window: the one of the stage's size.
    ::Window MeetingWindow() const {
        ::Window movie = 0;
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes shown;
            if (XGetWindowAttributes(display, children[i], &shown) != 0 && shown.map_state == IsViewable &&
                shown.width == addinrun::kStageSize && shown.height == addinrun::kStageSize)
                movie = children[i];
        }
        if (children != nullptr) XFree(children);
        return movie;
    }
    // The meeting opened in place of the bundle movie and its page, and takes keys; closing its
    // window ends the program with status 0.
    void ExpectTheMeetingThenClose() {
        ASSERT_TRUE(
            quenth::testpeers::PollUntil([&] { return Count(addinrun::FileText(output), "ready\n") >= 2; }, kPatience))
            << addinrun::FileText(output) << addinrun::FileText(errors);
        EXPECT_NE(meetings.Requests().find("/movies/meeting.dwz\n"), std::string::npos) << meetings.Requests();
        EXPECT_EQ(FindTitled(display, kPageTitle), 0u);
        const ::Window movie = MeetingWindow();
        ASSERT_NE(movie, 0u);
        XSetInputFocus(display, movie, RevertToParent, CurrentTime);
        PressKey(display, XK_a);
        EXPECT_TRUE(quenth::testpeers::WaitForFileText(output, "key 65\n", kPatience)) << addinrun::FileText(output);
        addinrun::SendCloseRequest(display, movie);
        EXPECT_TRUE(quenth::testpeers::WaitForExit(addin, kPatience));
        const int status = quenth::testpeers::ReapProcessGroup(addin);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << addinrun::FileText(errors);
    }
    // A later start of the program with a link: it hands the link over and ends.
    void StartWithLink(const std::string& link) {
        const auto run = quenth::testpeers::RunProgram(
            [&] {
                // The same environment as the running add-in's: the first entry of a name is the one
                // a program reads, so only that one goes to env.
                std::vector<std::string> command{"/usr/bin/env", "-i"};
                std::set<std::string> names;
                for (const std::string& entry : environment)
                    if (names.insert(entry.substr(0, entry.find('='))).second) command.push_back(entry);
                command.push_back(program.string());
                command.push_back(link);
                return command;
            }(),
            kPatience);
        EXPECT_EQ(run.exit_code, 0) << run.Describe();
        EXPECT_NE(run.errors.find("the running add-in takes the link"), std::string::npos) << run.Describe();
    }

    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    desktop::testing::CXvfbServer server{1024, 768};
    LoginServer meetings{addinrun::KeyToneMovie()};
    fs::path program;
    fs::path output;
    fs::path errors;
    std::vector<std::string> environment;
    pid_t addin = 0;
    Display* display = nullptr;
    ::Window page = 0;
};

TEST_F(AddinLogin, TheLoginPageOverTheBundleMovieOpensTheRoomsMeeting) {
    ASSERT_NO_FATAL_FAILURE(StartAddin());
    // The page's field has the keyboard once the page was told its data; the room is typed.
    XSetInputFocus(display, page, RevertToParent, CurrentTime);
    XSync(display, False);
    TypeText(display, meetings.Base() + "/served/room?launcher=addin");
    PressKey(display, XK_Return);
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(meetings.Log(), "/served/room?launcher=addin\n", kPatience))
        << meetings.Requests() << addinrun::FileText(errors);
    EXPECT_NE(meetings.Requests().find("/served/room?launcher=addin&mode=xml\n"), std::string::npos);
    ExpectTheMeetingThenClose();
    EXPECT_NE(addinrun::FileText(errors).find("Login: the meeting opens"), std::string::npos);
}

// A link opened while the page shows reaches the running add-in, whose meeting it opens; once a
// meeting is open, later links are ignored.
TEST_F(AddinLogin, ALinkOfALaterStartOpensItsMeetingInTheRunningAddin) {
    ASSERT_NO_FATAL_FAILURE(StartAddin());
    ASSERT_NO_FATAL_FAILURE(StartWithLink("quenthpro:dwzUrl=" + meetings.Base() + "/movies/meeting.dwz"));
    ASSERT_TRUE(
        quenth::testpeers::PollUntil([&] { return Count(addinrun::FileText(output), "ready\n") >= 2; }, kPatience))
        << addinrun::FileText(output) << addinrun::FileText(errors);
    ASSERT_NO_FATAL_FAILURE(StartWithLink("quenthpro:dwzUrl=" + meetings.Base() + "/movies/other.dwz"));
    ExpectTheMeetingThenClose();
    EXPECT_NE(addinrun::FileText(errors).find("a link opens"), std::string::npos) << addinrun::FileText(errors);
    EXPECT_EQ(meetings.Requests().find("/movies/other.dwz"), std::string::npos) << meetings.Requests();
}
