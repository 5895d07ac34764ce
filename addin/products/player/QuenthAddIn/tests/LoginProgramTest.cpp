// The program with a bundle movie, on a private Xvfb: the login page shows over the movie's window,
// the participant types a room of the meeting server on loopback (XTest) and presses Return; the
// server's room page names a meeting movie on the same server, which is fetched over http and
// opens in a window of its own and takes keys; the window manager's close request ends the program with status 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LoginServer.h"
#include "ProgramRun.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/filewait.h"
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

TEST(AddinLogin, TheLoginPageOverTheBundleMovieOpensTheRoomsMeeting) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    desktop::testing::CXvfbServer server{1024, 768};
    ASSERT_TRUE(server.start(error)) << error;
    LoginServer meetings(addinrun::KeyToneMovie());
    const auto started = meetings.Start();
    ASSERT_TRUE(started.ok()) << started.message();

    // A bundle of its own: the program (a hard link, so that it finds this bundle's resources),
    // the bundle movie and the login page.
    const fs::path bundle = pulse.directory() / "Test.app" / "Contents";
    fs::create_directories(bundle / "MacOS");
    fs::create_directories(bundle / "Resources");
    const fs::path program = bundle / "MacOS" / "velnorquenthaddin";
    std::error_code failed;
    fs::create_hard_link(addinrun::Program(), program, failed);
    if (failed) fs::copy_file(addinrun::Program(), program);
    fs::copy_file(std::string(ADDIN_TEST_DATA) + "/fullscreen.dwz", bundle / "Resources" / "movie.dwz");
    fs::copy_file(fs::path(addinrun::Program()).parent_path().parent_path() / "Resources" / "login.html",
                  bundle / "Resources" / "login.html");

    const fs::path output = pulse.directory() / "addin.out";
    const fs::path errors = pulse.directory() / "addin.err";
    std::vector<std::string> environment = addinrun::ProgramEnvironment(server.displayName());
    // The toolkit, the web engine and fontconfig keep what they loaded to the end of the process;
    // nothing else is excused.
    const fs::path suppressions = pulse.directory() / "lsan.supp";
    std::ofstream(suppressions)
        << "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libwebkit2gtk-4.1.so\n"
           "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n"
           "leak:libharfbuzz.so\n";
    environment.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string());
    environment.push_back("NO_AT_BRIDGE=1");
    environment.push_back("WEBKIT_DISABLE_COMPOSITING_MODE=1");
    environment.push_back("GTK_IM_MODULE=gtk-im-context-simple");
    environment.push_back("XDG_RUNTIME_DIR=" + pulse.directory().string());
    environment.push_back("XDG_CACHE_HOME=" + (pulse.directory() / "cache").string());
    const pid_t addin = quenth::testpeers::SpawnProcess({program.string(), "--verbose"}, pulse.directory(), {}, output,
                                                        errors, &error, environment);
    ASSERT_GT(addin, 0) << error;
    // The bundle movie runs under the page.
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(output, "ready\n", kPatience)) << addinrun::FileText(errors);

    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    ::Window page = 0;
    ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return (page = FindTitled(display, kPageTitle)) != 0; }, kPatience))
        << addinrun::FileText(errors);
    // The page's field has the keyboard once the page was told its data; the room is typed.
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(errors, "Login: the page is ready\n", kPatience))
        << addinrun::FileText(errors);
    XSetInputFocus(display, page, RevertToParent, CurrentTime);
    XSync(display, False);
    TypeText(display, meetings.Base() + "/served/room?launcher=addin");
    PressKey(display, XK_Return);
    ASSERT_TRUE(quenth::testpeers::WaitForFileText(meetings.Log(), "/served/room?launcher=addin\n", kPatience))
        << meetings.Requests() << addinrun::FileText(errors);
    EXPECT_NE(meetings.Requests().find("/served/room?launcher=addin&mode=xml\n"), std::string::npos);

    // The meeting movie opens in a window of its own and takes keys.
    ASSERT_TRUE(
        quenth::testpeers::PollUntil([&] { return Count(addinrun::FileText(output), "ready\n") >= 2; }, kPatience))
        << addinrun::FileText(output) << addinrun::FileText(errors);
    EXPECT_NE(addinrun::FileText(errors).find("Login: the meeting opens"), std::string::npos);
    EXPECT_NE(meetings.Requests().find("/movies/meeting.dwz\n"), std::string::npos) << meetings.Requests();
    EXPECT_EQ(FindTitled(display, kPageTitle), 0u);
    std::string movieTitle;
    ::Window movie = 0;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    ASSERT_NE(XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count), 0);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes shown;
        if (XGetWindowAttributes(display, children[i], &shown) != 0 && shown.map_state == IsViewable &&
            shown.width == addinrun::kStageSize && shown.height == addinrun::kStageSize)
            movie = children[i];
    }
    if (children != nullptr) XFree(children);
    ASSERT_NE(movie, 0u);
    XSetInputFocus(display, movie, RevertToParent, CurrentTime);
    PressKey(display, XK_a);
    EXPECT_TRUE(quenth::testpeers::WaitForFileText(output, "key 65\n", kPatience)) << addinrun::FileText(output);

    addinrun::SendCloseRequest(display, movie);
    EXPECT_TRUE(quenth::testpeers::WaitForExit(addin, kPatience));
    const int status = quenth::testpeers::ReapProcessGroup(addin);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << addinrun::FileText(errors);
    XCloseDisplay(display);
}
