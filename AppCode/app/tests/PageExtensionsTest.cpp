// The page's palette, toast, window and meeting-page extensions through the whole program: the
// web process registers them from the shipped script texts, a page of the program's own page server calls
// them, and the browser process acts on what arrives. Seen from outside: the page's console
// lines and the program's own lines in its log, and the legacy application it starts.
#include "ProgramFixture.h"
#include "app_base/testing/FakeProgram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"

#include <csignal>
#include <chrono>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

namespace {
// What each page starts with: `when` runs `then` once `ready` holds (the browser's answers reach
// the page as messages, after the call that caused them), `finish` ends the run.
constexpr char kPageHead[] = R"(<!DOCTYPE html><html><head><title>extensions</title></head><body><script>
function when(ready, then) {
  if (ready()) then(); else setTimeout(function () { when(ready, then); }, 10);
}
function finish() {
  console.log('page done');
  window.close();
}
)";
constexpr char kPageTail[] = "\n</script></body></html>";

class PageExtensionsTest : public ProgramFixture {
 protected:
  // Runs the page script `code` to its `finish()`; the log, for messages.
  std::string runScript(const std::string& code) {
    const auto result = runPage("meeting.html", kPageHead + code + kPageTail);
    const std::string log = programtest::readFile(logFile());
    EXPECT_EQ(result.exit_code, 0) << result.Describe() << log;
    EXPECT_TRUE(pageLogged("page done")) << log;
    return log;
  }
  // What an X11 tool prints about the private display.
  std::string runX11Tool(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"-display", *display()});
    const auto result = quenth::testpeers::RunProgram(args, std::chrono::seconds(30));
    EXPECT_EQ(result.exit_code, 0) << result.Describe();
    return result.output;
  }
  // The shown top-level window of the program `name` (its X class), as the X tools name it, and
  // what xwininfo tells of it; empty when there is none. GDK's group leader of the same class is
  // never mapped.
  std::string shownWindow(const std::string& name, std::string& info) {
    const std::string tree = runX11Tool({"/usr/bin/xwininfo", "-root", "-children"});
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);) {
      const size_t start = line.find("0x");
      if (start == std::string::npos || line.find("(\"" + name + "\" ") == std::string::npos) continue;
      const std::string id = line.substr(start, line.find(' ', start) - start);
      info = runX11Tool({"/usr/bin/xwininfo", "-id", id});
      if (info.find("Map State: IsViewable\n") != std::string::npos) return id;
    }
    ADD_FAILURE() << "no shown window of " << name << " in\n" << tree;
    info.clear();
    return {};
  }
  // Whether a shown window has that name now (its id in `id`).
  bool shownWindowNamed(const std::string& title, std::string& id) {
    const auto result = quenth::testpeers::RunProgram(
        {"/usr/bin/xwininfo", "-display", *display(), "-name", title}, std::chrono::seconds(30));
    const size_t at = result.output.find("Window id: ");
    if (result.exit_code != 0 || at == std::string::npos ||
        result.output.find("Map State: IsViewable") == std::string::npos) {
      return false;
    }
    id = result.output.substr(at + 11, result.output.find(' ', at + 11) - at - 11);
    return true;
  }
};
}  // namespace

TEST_F(PageExtensionsTest, ThePageSizesTheWindowAndReadsTheSizeBack) {
  // The frame is the content's size plus the title bar's 28 points.
  const std::string log = runScript(R"(
var Window = quenthApp.Window;
console.log('set ' + Window.setWindowDimension(400, 300) + ' ' + Window.setWindowText('Room 7'));
when(function () { return Window.getWindowDimension().cx === 400; }, function () {
  var d = Window.getWindowDimension();
  console.log('size ' + d.cx + 'x' + d.cy);
  finish();
});)");
  EXPECT_TRUE(pageLogged("set true true")) << log;
  EXPECT_TRUE(pageLogged("size 400x328")) << log;
}

// The meeting page saves its session in the page's own process: where the keychain lies is
// said once in the run all the same.
TEST_F(PageExtensionsTest, TheKeychainsPlaceIsSaidOnceARun) {
  trustedPage("meeting.html", kPageHead + std::string(R"(
quenthApp.meetingPage.saveSession('https://meet.example/room', 'S3ss10n');
console.log('session saved');
finish();)") + kPageTail);
  std::vector<std::string> cmd = command({}, display());
  cmd.insert(cmd.begin() + 1, {"-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_DATA_HOME"});
  const auto result = quenth::testpeers::RunProgram(cmd, std::chrono::seconds(120));
  EXPECT_EQ(result.exit_code, 0) << result.Describe();
  EXPECT_TRUE(pageLogged("session saved")) << programtest::readFile(logFile());
  const std::string sentence = "the keychain is the file ";
  const size_t first = result.errors.find(sentence);
  EXPECT_NE(first, std::string::npos) << result.errors;
  EXPECT_EQ(result.errors.find(sentence, first + 1), std::string::npos) << result.errors;
  EXPECT_NE(programtest::readFile(home() / ".local/share/VelnorQuenth/keychain").find("meet.example"), std::string::npos);
}

TEST_F(PageExtensionsTest, TheWindowSystemShowsTheTitleAndContentSizeThePageSets) {
  // The page's view has its new size once the X window has it; the program then stays up, so the
  // test reads the window back from the X server before ending it.
  trustedPage("window.html", kPageHead + std::string(R"(
var Window = quenthApp.Window;
var before = window.innerWidth + 'x' + window.innerHeight;
Window.setWindowDimension(400, 300);
Window.setWindowText('Salle 7 \u2014 \u00e9t\u00e9');
when(function () { return window.innerWidth === 400 && window.innerHeight === 300; }, function () {
  console.log('view resized from ' + before);
});)") + kPageTail);
  std::string error;
  const pid_t pid = quenth::testpeers::SpawnProcess(command({}, display()), dir.Path(), {},
                                                    dir.Path() / "out.txt", dir.Path() / "err.txt", &error);
  ASSERT_GT(pid, 0) << error;
  const bool resized = quenth::testpeers::PollUntil(
      [&] { return programtest::readFile(logFile()).find(") : view resized from ") != std::string::npos; },
      std::chrono::seconds(60));
  // The view has its size once the X window has it; the title's property may follow a moment
  // later, when the program's X connection is next flushed.
  const std::string expectedTitle = "_NET_WM_NAME = \"Salle 7 \xE2\x80\x94 \xC3\xA9t\xC3\xA9\"";
  std::string geometry;
  const std::string window = shownWindow("cefquenth", geometry);
  std::string title;
  if (!window.empty()) {
    quenth::testpeers::PollUntil(
        [&] {
          title = runX11Tool({"/usr/bin/xprop", "-id", window, "-notype", "_NET_WM_NAME"});
          return title.find(expectedTitle) != std::string::npos;
        },
        std::chrono::seconds(10));
  }
  kill(pid, SIGTERM);
  EXPECT_TRUE(quenth::testpeers::WaitForExit(pid, std::chrono::seconds(30)));
  quenth::testpeers::ReapProcessGroup(pid);
  const std::string log = programtest::readFile(logFile());
  ASSERT_TRUE(resized) << log;
  EXPECT_FALSE(pageLogged("view resized from 400x300")) << log;
  EXPECT_NE(title.find(expectedTitle), std::string::npos) << title;
  EXPECT_NE(geometry.find("Width: 400\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Height: 300\n"), std::string::npos) << geometry;
}

TEST_F(PageExtensionsTest, ThePageOpensThePaletteAndHearsItsStopWhenClosing) {
  // The meeting window has its frame back after the palette, and the page reads that size.
  const std::string log = runScript(R"(
var Window = quenthApp.Window, palette = quenthApp.PalettePanel;
Window.setWindowDimension(640, 400);
when(function () { return Window.getWindowDimension().cx === 640; }, function () {
  var before = Window.getWindowDimension();
  var clicks = [];
  palette.setBtnClickHandler(function (button) { clicks.push(button); console.log('palette click ' + button); });
  palette.show(true);
  palette.setMicMode('micMuted');
  palette.show(false);
  when(function () { return clicks.indexOf('stopShare') >= 0; }, function () {
    var after = Window.getWindowDimension();
    console.log('before palette ' + before.cx + 'x' + before.cy + ', after palette ' + after.cx + 'x' + after.cy);
    finish();
  });
});)");
  EXPECT_NE(log.find("(info) : showPalette webrtcMode="), std::string::npos) << log;
  EXPECT_TRUE(pageLogged("palette click stopShare")) << log;
  EXPECT_TRUE(pageLogged("before palette 640x428, after palette 640x428")) << log;
}

TEST_F(PageExtensionsTest, ThePageShowsAndRemovesAToast) {
  const std::string log = runScript(R"(
QuenthToastManager.initToastManager();
var id = QuenthToastManager.createToast('Chat message', 'Hi', false, 'Reply', '', 'info');
console.log('toast id ' + (id > 0));
console.log('removed ' + new QuenthToastWindow(id).removeToast());
finish();)");
  // The browser process's own toast list is not seen from outside; what it does with these
  // messages is the browser client's unit test.
  EXPECT_TRUE(pageLogged("toast id true")) << log;
  EXPECT_TRUE(pageLogged("removed true")) << log;
}

TEST_F(PageExtensionsTest, ThePageHandsTheMeetingToTheLegacyApplication) {
  // A legacy application beside the bundle that writes down its arguments, one per line.
  const auto argsFile = dir.Path() / "legacy-args.txt";
  writeRecordingProgram(dir.Path() / "Velnor Quenth Orvane.app" / "Contents" / "MacOS" / "Velnor Quenth Orvane", argsFile);
  // The page goes on after the hand-over: its browser stays.
  const std::string log = runScript(R"(
console.log('legacy ' + quenthApp.meetingPage.launchOldApp('https://h/shell.dwz?a=1', false));
finish();)");
  EXPECT_TRUE(pageLogged("legacy true")) << log;
  EXPECT_EQ(recordedArguments(argsFile, std::chrono::seconds(30)),
            (std::vector<std::string>{"-dwzUrlRedirectfromCef", "https://h/shell_sgn.dwz?a=1"}));
}

// SIGTERM while the share dialog the page asked for waits for an answer: the program closes the
// dialog and ends at once, the page never hearing a choice.
TEST_F(PageExtensionsTest, SigtermWhileTheShareDialogIsOpenEndsTheProgram) {
  trustedPage("share.html", kPageHead + std::string(R"(
var asked = quenthApp.ScreenCameraManager.showShareDialog(null, function (type) { console.log('chosen ' + type); });
console.log('share dialog asked ' + asked);)") + kPageTail);
  std::string error;
  const pid_t pid = quenth::testpeers::SpawnProcess(command({}, display()), dir.Path(), {},
                                                    dir.Path() / "out.txt", dir.Path() / "err.txt", &error);
  ASSERT_GT(pid, 0) << error;
  std::string shareWindow;
  const bool shown = quenth::testpeers::PollUntil(
      [&] { return shownWindowNamed("Screen Share", shareWindow); }, std::chrono::seconds(60));
  // Its modal run has begun.
  const bool waiting = shown && quenth::testpeers::PollUntil(
      [&] { return programtest::readFile(logFile()).find("Screen share dialog waits for the participant's choice") != std::string::npos; },
      std::chrono::seconds(30));
  kill(pid, SIGTERM);
  const bool ended = quenth::testpeers::WaitForExit(pid, std::chrono::seconds(15));
  if (!ended) kill(pid, SIGKILL);
  const int status = quenth::testpeers::ReapProcessGroup(pid);
  const std::string log = programtest::readFile(logFile());
  ASSERT_TRUE(shown) << log;
  ASSERT_TRUE(waiting) << log;
  EXPECT_TRUE(pageLogged("share dialog asked true")) << log;
  EXPECT_TRUE(ended) << "the program waited for the dialog\n" << log;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(pageLogged("chosen None")) << log;
}
