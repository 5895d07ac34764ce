// The demo meeting's page in a real browser (headless Chromium), with stand-ins for the
// application's extensions: what it draws on its canvas and shows of the audio level and the
// summary, as each role sees it.
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
std::optional<std::string> findChromium() {
  for (const char* candidate : {"/usr/bin/chromium-headless-shell", "/usr/bin/chromium"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// After the page's time is up, the canvas's size and pixels, the level and the summary shown.
constexpr const char* kReadBack = R"(
setTimeout(function() {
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
  document.getElementById('result').textContent = out.join(';');
}, 1500);
)";

class DemoPageTest : public ::testing::Test {
 protected:
  // The page of `role` with `setup` run before the meeting's script; what it showed.
  std::string showPage(const std::string& role, const std::string& setup) {
    const fs::path source(QUENTH_SOURCE_DIR);
    const fs::path page = dir.Path() / "page.html";
    std::ofstream(page) << "<!DOCTYPE html><html><head><meta charset=\"utf-8\">\n"
                        << "<script src=\"file://" << (source / "AppCode/app/tests/data/demo_page_stubs.js").string()
                        << "\"></script>\n<script>" << setup << "</script>\n"
                        << "<script src=\"file://" << (source / "AppCode/app/resources/www/demo/meeting.js").string()
                        << "\"></script>\n</head><body><div id=\"result\">pending</div>\n<script>" << kReadBack
                        << "</script></body></html>\n";
    std::vector<std::string> args{*chromium};
    if (::geteuid() == 0) args.emplace_back("--no-sandbox");
    for (const char* flag : {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync", "--allow-file-access-from-files",
                             "--virtual-time-budget=5000", "--dump-dom"}) {
      args.emplace_back(flag);
    }
    args.push_back("--user-data-dir=" + (dir.Path() / "profile").string());
    args.push_back("file://" + page.string() + "?role=" + role + "&seconds=1&stream=demo&server=rtmp://127.0.0.1/x");
    const auto r = quenth::testpeers::RunProgram(args, 120s);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    const std::string open = "<div id=\"result\">";
    const size_t from = r.output.find(open);
    const size_t to = from == std::string::npos ? from : r.output.find("</div>", from);
    if (to == std::string::npos) return "no result: " + r.Describe();
    return r.output.substr(from + open.size(), to - from - open.size());
  }

  void SetUp() override {
    chromium = findChromium();
    if (!chromium) {
      if (quenth::testpeers::RunningUnderCi()) FAIL() << "chromium-headless-shell is not installed";
      GTEST_SKIP() << "chromium-headless-shell is not installed";
    }
  }

  std::optional<std::string> chromium;
  quenth::testpeers::TempDirectory dir{"demopage"};
};
}  // namespace

TEST_F(DemoPageTest, ThePublisherDrawsItsCameraAndShowsItsMicrophoneLevel) {
  const std::string shown =
      showPage("publisher", "localFrame = {cx: 1, cy: 2, buffer: bgra([[10, 20, 30, 0], [40, 50, 60, 255]])};");
  EXPECT_NE(shown.find("canvas=localVideo 1x2;pixels=30,20,10,255 60,50,40,255;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("level=Microphone level: 37;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("summary=sent 5 frames, 6 audio blocks; received 7 frames , 8 audio blocks"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find(" | ended;final=true"), std::string::npos) << shown;
}

TEST_F(DemoPageTest, ThePlayerDrawsTheFarEndAndShowsItsLevelButNoFrameShorterThanItsSize) {
  // The second frame says 3x3 but holds one pixel: the first stays on the canvas.
  const std::string shown = showPage("player",
                                     "farFrames = [[{streamId: 'demo', cx: 2, cy: 1, buffer: bgra([[255, 0, 0, 255], "
                                     "[0, 255, 0, 0]])}], [{streamId: 'demo', cx: 3, cy: 3, buffer: bgra([[1, 2, 3, 4]])}], "
                                     "[{streamId: 'demo', cx: -1, cy: 5000, buffer: bgra([])}]];");
  EXPECT_NE(shown.find("canvas=farVideo 2x1;pixels=0,0,255,255 0,255,0,255;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("level=Far end level: 42;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("connection: NetConnection.Connect.Success"), std::string::npos) << shown;
  EXPECT_NE(shown.find("final=true"), std::string::npos) << shown;
}
