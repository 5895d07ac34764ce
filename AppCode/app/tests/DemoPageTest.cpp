// The demo meeting's page on WebKit in the real program, with stand-ins for the application's
// extensions: what it draws on its canvas and shows of the audio level and the summary, as each
// role sees it. The page runs in a frame of a page of the test's own: the program gives only a
// main frame's document its extensions, so the frame's page has the stand-ins alone. The
// outer page logs what the frame showed and closes the window.
#include "ProgramFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {
// Once the meeting's final report is in, the canvas's size and pixels, the level and the
// summary shown, handed to the outer page.
constexpr char kReadBack[] = R"(
(function wait() {
  if (!(reports.length > 0 && reports[reports.length - 1].final)) { setTimeout(wait, 10); return; }
  var c = document.querySelector('canvas');
  var out = ['canvas=' + (c ? c.id + ' ' + c.width + 'x' + c.height : 'none')];
  if (c) {
    var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, pixels = [];
    for (var i = 0; i < d.length; i += 4) pixels.push([d[i], d[i + 1], d[i + 2], d[i + 3]].join(','));
    out.push('pixels=' + pixels.join(' '));
  }
  var level = document.getElementById('audioLevel'), summary = document.getElementById('summary');
  out.push('level=' + (level ? level.textContent : 'none'));
  out.push('summary=' + (summary ? summary.textContent.split('\n').join(' | ') : 'none'));
  out.push('final=' + (reports.length > 0 && reports[reports.length - 1].final));
  out.push('reason=' + reports[reports.length - 1].reason);
  parent.shown(out.join(';'));
})();
)";

constexpr char kOuterPage[] = R"(<!DOCTYPE html><html><head><title>demo frame</title></head><body>
<script>
function shown(text) {
  console.log('shown ' + text);
  window.close();
}
</script>
<iframe src="demo.html?role=ROLE&QUERY&stream=demo&server=rtmp://127.0.0.1/x"></iframe>
</body></html>)";

class DemoPageTest : public ProgramFixture {
 protected:
  // The page of `role` with `setup` run before the meeting's script and `query` in its address;
  // what it showed.
  std::string showPage(const std::string& role, const std::string& setup, const std::string& query = "seconds=1") {
    const fs::path source(QUENTH_SOURCE_DIR);
    const fs::path www = pagesFolder();
    fs::copy_file(source / "AppCode/app/tests/data/demo_page_stubs.js", www / "demo_page_stubs.js",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(source / "AppCode/app/resources/www/demo/meeting.js", www / "meeting.js",
                  fs::copy_options::overwrite_existing);
    std::ofstream(www / "demo.html") << "<!DOCTYPE html><html><head><meta charset=\"utf-8\">\n"
                                     << "<script src=\"demo_page_stubs.js\"></script>\n<script>" << setup
                                     << "</script>\n<script src=\"meeting.js\"></script>\n</head><body>\n<script>"
                                     << kReadBack << "</script></body></html>\n";
    std::string outer = kOuterPage;
    outer.replace(outer.find("ROLE"), 4, role);
    outer.replace(outer.find("QUERY"), 5, query);
    const auto result = runPage("outer.html", outer);
    const std::string log = programtest::readFile(logFile());
    EXPECT_EQ(result.exit_code, 0) << result.Describe() << log;
    const std::string open = ") : shown ";
    const size_t from = log.find(open);
    const size_t to = from == std::string::npos ? from : log.find('\n', from);
    if (to == std::string::npos) return "no result: " + result.Describe() + log;
    return log.substr(from + open.size(), to - from - open.size());
  }
};
}  // namespace

TEST_F(DemoPageTest, ThePublisherDrawsItsCameraAndShowsItsMicrophoneLevel) {
  const std::string shown =
      showPage("publisher", "localFrame = {cx: 1, cy: 2, buffer: bgra([[10, 20, 30, 0], [40, 50, 60, 255]])};");
  EXPECT_NE(shown.find("canvas=localVideo 1x2;pixels=30,20,10,255 60,50,40,255;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("level=Microphone level: 37.;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("summary=Sent 5 video frames and 6 audio blocks on the stream demo. | Connected to the meeting "
                       "server. | Publishing the stream demo. | The meeting is over.;final=true"),
            std::string::npos)
      << shown;
}

// The camera is on the page before the server answers, and a server that never answers is named.
TEST_F(DemoPageTest, ThePublisherDrawsItsCameraAtOnceAndNamesAServerThatDoesNotAnswer) {
  const std::string shown = showPage(
      "publisher", "silentServer = true; localFrame = {cx: 1, cy: 1, buffer: bgra([[0, 255, 255, 255]])};",
      "seconds=2&answer=1");
  EXPECT_NE(shown.find("canvas=localVideo 1x1;pixels=255,255,0,255;"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" | No answer from the server within 1 s. | The meeting is over.;"), std::string::npos) << shown;
  EXPECT_NE(shown.find(";reason=no answer from the server within 1 s"), std::string::npos) << shown;
}

TEST_F(DemoPageTest, ThePlayerDrawsTheFarEndInItsColoursAndShowsItsLevelButNoFrameShorterThanItsSize) {
  // The far end's frames come as RGBA: yellow stays yellow, cyan cyan. The second batch says 3x3
  // but holds one pixel: the first stays on the canvas.
  const std::string shown = showPage("player",
                                     "farFrames = [[{streamId: 'demo', cx: 2, cy: 1, buffer: rgba([[255, 255, 0, 255], "
                                     "[0, 255, 255, 0]])}], [{streamId: 'demo', cx: 3, cy: 3, buffer: rgba([[1, 2, 3, 4]])}], "
                                     "[{streamId: 'demo', cx: -1, cy: 5000, buffer: rgba([])}]];");
  EXPECT_NE(shown.find("canvas=farVideo 2x1;pixels=255,255,0,255 0,255,255,255;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("level=Far end level: 42.;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("summary=Received 7 video frames of 2x1 pixels and 8 audio blocks from the stream demo. The "
                       "round trip through the server is not measured yet. | Connected to the meeting server."),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("final=true"), std::string::npos) << shown;
}

// A stream that goes quiet: the player says for how long nothing has arrived, shows no stale
// level, and says that the other side left when the server tells it.
TEST_F(DemoPageTest, ThePlayerSaysWhenNothingArrivesAndWhenTheOtherSideLeft) {
  // The words: what the page shows from its level on (its empty canvas is of no interest).
  // One small frame keeps the canvas (and the line the page logs) small.
  auto showWords = [this](const std::string& setup, const std::string& query) {
    const std::string shown = showPage(
        "player", setup + "farFrames = [[{streamId: 'demo', cx: 1, cy: 1, buffer: rgba([[1, 2, 3, 255]])}]];", query);
    const size_t level = shown.find(";level=");
    return level == std::string::npos ? shown : shown.substr(level + 1);
  };
  const std::string quiet = showWords("playStatuses = ['NetStream.Play.Start'];", "seconds=3&quiet=1");
  EXPECT_EQ(quiet.rfind("level=Far end level: nothing arriving.;", 0), 0u) << quiet;
  EXPECT_TRUE(std::regex_search(quiet, std::regex(R"(not measured yet\. Nothing has arrived for \d+ seconds?\. \| Connected to )"
                                                  R"(the meeting server\. \| Playing the stream demo\.)")))
      << quiet;
  const std::string left =
      showWords("playStatuses = ['NetStream.Play.Start', 'NetStream.Play.UnpublishNotify'];", "seconds=3&quiet=1");
  EXPECT_NE(left.find(" | The other side left: the stream demo is no longer published. | The meeting is over.;"),
            std::string::npos)
      << left;
  // The server's codes are said in sentences; none shows as a code.
  const std::string notified =
      showWords("playStatuses = ['NetStream.Play.Start', 'NetStream.Play.PublishNotify'];", "seconds=1&quiet=5");
  EXPECT_NE(notified.find(" | The other side started publishing the stream demo. | The meeting is over.;"),
            std::string::npos)
      << notified;
  EXPECT_EQ(notified.substr(0, notified.find(";final=")).find("NetStream."), std::string::npos) << notified;
  // Within its quiet time a player shows what it has.
  const std::string lively = showWords("playStatuses = ['NetStream.Play.Start'];", "seconds=1&quiet=5");
  EXPECT_EQ(lively.rfind("level=Far end level: 42.;", 0), 0u) << lively;
  EXPECT_EQ(lively.find("Nothing has arrived"), std::string::npos) << lively;
}
