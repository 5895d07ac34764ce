// The page's palette, toast, window and meeting-page extensions through the whole program: the
// web process registers them from the shipped script texts, a page served from loopback calls
// them, and the browser process acts on what arrives. Seen from outside: the page's console
// lines and the program's own lines in its log, and the legacy application it starts.
#include "ProgramFixture.h"
#include "app_base/testing/FakeProgram.h"

#include <chrono>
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
