// Starts the real program from a copy of its bundle, with its own quenth.cfg and home folder.
#include "ProgramFixture.h"
#include "TopWindows.h"
#include "app_base/testing/FakeProgram.h"
#include "testpeers/waitfor.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quenth::testpeers::RunProgram;
using programtest::readFile;

namespace {
class CefquenthTest : public ProgramFixture {};

bool hasMessage(const std::string& log, const std::string& level, const std::string& text) {
  return log.find("] (" + level + ") : " + text + "\n") != std::string::npos;
}

// Waits for a line the program flushes to its log as it writes it.
bool waitForLine(const fs::path& logFile, const std::regex& line) {
  return quenth::testpeers::PollUntil([&] { return std::regex_search(readFile(logFile), line); }, 30s);
}

// The local time of now in the form of the per-run log names, "YYYYmmdd_HHMMSS".
std::string nameStampOfNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}
}  // namespace

TEST_F(CefquenthTest, HeadlessStartLoadsTheStartPageAndShutsDownCleanly) {
  auto result = RunProgram(command({}), 60s);
  ASSERT_TRUE(result.started) << result.Describe();
  EXPECT_FALSE(result.timed_out) << result.Describe();
  EXPECT_EQ(result.exit_code, 0) << result.Describe();
  std::string log = readFile(logFile());
  EXPECT_TRUE(hasMessage(log, "info", "=== Browser Client #1 Initialized ===")) << log;
  EXPECT_TRUE(hasMessage(log, "info", "=== Browser Client Created (visible=true, primary=true) ==="));
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\(info\) : Page loaded from http://127\.0\.0\.1:\d+/index\.html; no display, closing)")))
      << log;
  // Said where the one who started it looks.
  EXPECT_TRUE(std::regex_search(result.errors, std::regex(R"((^|\n)cefquenth: start page loaded from http://127\.0\.0\.1:\d+/index\.html; no display, closing\n)")))
      << result.errors;
  // Lines of the renderer child: its own thread ids never write the file, the browser's
  // receiving thread does.
  EXPECT_TRUE(hasMessage(log, "debug", "OnWebKitInitialized... ")) << log;
  EXPECT_TRUE(hasMessage(log, "debug", "OnBeforeCommandLineProcessing... "));
  EXPECT_TRUE(hasMessage(log, "info", "=== Browser Client Destroyed (visible=true, primary=true) ==="));
  EXPECT_TRUE(hasMessage(log, "info", "Closing Log File"));
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\] \[0x[0-9a-f]+\] \((trace|debug|info|warning|error|fatal)\) : .*)")))
        << line;
  }
}

TEST_F(CefquenthTest, WithADisplayItRunsUntilTerminatedAndThenClosesCleanly) {
  std::string error;
  pid_t pid = quenth::testpeers::SpawnProcess(command({}, display()), dir.Path(), {}, dir.Path() / "out.txt",
                                              dir.Path() / "err.txt", &error);
  ASSERT_GT(pid, 0) << error;
  // With a display the page load is flushed to the file as it happens; where a headless run
  // closes, this one goes on. The renderer's lines follow when the file closes.
  EXPECT_TRUE(waitForLine(logFile(), std::regex(R"(\(info\) : Page loaded from http://127\.0\.0\.1:\d+/index\.html\n)")))
      << readFile(logFile());
  EXPECT_FALSE(quenth::testpeers::HasExited(pid));
  // The start page's window is named by the page's <title>.
  EXPECT_TRUE(quenth::testpeers::PollUntil([&] { return apptest::topWindows(*display()).count("Velnor Quenth") > 0; }, 30s))
      << "windows: " << [&] {
           std::string names;
           for (const auto& [title, window] : apptest::topWindows(*display())) names += "\"" + title + "\" ";
           return names;
         }();
  kill(pid, SIGTERM);
  bool exited = quenth::testpeers::WaitForExit(pid, 30s);
  int status = quenth::testpeers::ReapProcessGroup(pid);
  ASSERT_TRUE(exited);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string log = readFile(logFile());
  EXPECT_EQ(log.find("no display, closing"), std::string::npos);
  EXPECT_TRUE(hasMessage(log, "debug", "OnWebKitInitialized... ")) << log;
  EXPECT_TRUE(hasMessage(log, "info", "Closing Log File")) << log;
}

TEST_F(CefquenthTest, ProcessTypesWithoutApplicationObjectEndAtOnceWithoutLogging) {
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {{{"--type=gpu-process"}}, {{"--type=Renderer"}}, {{"--type="}}, {{"--type=utility", "--x"}}};
  for (const auto& c : cases) {
    auto result = RunProgram(command(c.args), 20s);
    EXPECT_EQ(result.exit_code, 0) << result.Describe();
  }
  EXPECT_TRUE(fs::is_empty(logs()));
  EXPECT_TRUE(fs::is_empty(home()) || !fs::exists(home() / "velnorquenthapp.log"));
}

TEST_F(CefquenthTest, RendererWithoutItsBrowserEndsAndWritesNoLog) {
  auto result = RunProgram(command({"--type=renderer"}), 20s);
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out) << result.Describe();
  EXPECT_TRUE(fs::is_empty(logs()));
}

TEST_F(CefquenthTest, PerRunLogFilesAreKeptToMaxLogFiles) {
  writeCfg("SingleLogFile = false\nmaxLogFiles = 2\n");
  for (int run = 0; run < 3; ++run) {
    auto result = RunProgram(command({}), 60s);
    ASSERT_EQ(result.exit_code, 0) << result.Describe();
    // Names carry the second the file was opened: the next run starts in a later one.
    std::string newest;
    for (const auto& e : fs::directory_iterator(logs())) newest = std::max(newest, e.path().filename().string());
    ASSERT_EQ(newest.size(), std::string("velnorquenthapp_00000000_000000.log").size()) << newest;
    std::string stamp = newest.substr(std::string("velnorquenthapp_").size(), 15);
    ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return nameStampOfNow() > stamp; }, 5s)) << stamp;
  }
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(logs())) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(velnorquenthapp_\d{8}_\d{6}\.log)"))) << name;
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

TEST_F(CefquenthTest, HeadlessStartWithALaunchLinkEndsAfterThatPage) {
  // A page of our own on a second server stands for the meeting server.
  fs::path www = dir.Path() / "meeting";
  fs::create_directories(www);
  std::ofstream(www / "room.html") << "<html>room</html>";
  InternalWebServer meeting;
  ASSERT_TRUE(meeting.start(www));
  std::string link = "http://127.0.0.1:" + std::to_string(meeting.port()) + "/room.html?ticket=abcdef0123456789";
  auto result = RunProgram(command({"-quenthprotolink", link}), 60s);
  EXPECT_EQ(result.exit_code, 0) << result.Describe();
  std::string log = readFile(logFile());
  EXPECT_TRUE(hasMessage(log, "info", "Page loaded from http://127.0.0.1:" + std::to_string(meeting.port()) +
                                          "/room.html?ticket=****6789; no display, closing"))
      << log;
  EXPECT_EQ(log.find("abcdef0123456789"), std::string::npos);
  EXPECT_NE(result.errors.find("cefquenth: page loaded from http://127.0.0.1:" + std::to_string(meeting.port()) +
                               "/room.html?ticket=****6789; no display, closing\n"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(result.errors.find("abcdef0123456789"), std::string::npos);
}

// Without a runtime folder libpulse makes one of its own in the temporary folder, and a link to
// it: gone again when the program ends.
TEST_F(CefquenthTest, WithoutARuntimeFolderTheSoundLibrarysFolderGoesWithTheProgram) {
  const fs::path temp = dir.Path() / "tmp";
  fs::create_directories(temp);
  std::vector<std::string> cmd = command({});
  std::erase_if(cmd, [](const std::string& word) { return word.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
  cmd.insert(std::find(cmd.begin(), cmd.end(), exe().string()), "TMPDIR=" + temp.string());
  cmd.insert(cmd.begin() + 1, {"-u", "XDG_RUNTIME_DIR", "-u", "PULSE_RUNTIME_PATH", "-u", "PULSE_SERVER"});
  auto result = RunProgram(cmd, 60s);
  EXPECT_EQ(result.exit_code, 0) << result.Describe();
  std::vector<std::string> left;
  for (const fs::path& folder : {temp, home() / ".config" / "pulse"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) left.push_back(entry.path().string());
  }
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

// A link on a port the engine never opens is told as any link that cannot load, and the start
// page comes.
TEST_F(CefquenthTest, ALaunchLinkOnABlockedPortIsToldAndTheStartPageComes) {
  auto result = RunProgram(command({"-quenthprotolink", "http://127.0.0.1:6000/j/42?pwd=Secr3tPwd"}), 60s);
  EXPECT_EQ(result.exit_code, 0) << result.Describe();
  EXPECT_NE(result.errors.find("cefquenth: http://127.0.0.1:6000/j/42?pwd=**** did not load: the browser engine does not "
                               "open addresses on that port (error -312); showing the start page\n"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("cefquenth: start page loaded from"), std::string::npos) << result.errors;
  EXPECT_EQ(result.errors.find("about:blank"), std::string::npos) << result.errors;
  EXPECT_EQ(result.errors.find("Secr3tPwd"), std::string::npos) << result.errors;
  EXPECT_EQ(readFile(logFile()).find("Secr3tPwd"), std::string::npos);
}

TEST_F(CefquenthTest, LaunchLinkSessionsAreMaskedInTheLog) {
  // The link fails to load (nothing listens there): the local start page comes instead, once,
  // and the headless run ends.
  auto result = RunProgram(command({"-quenthprotolink", "http://127.0.0.1:9/meeting?session=abcdef0123456789"}), 60s);
  EXPECT_EQ(result.exit_code, 0) << result.Describe();
  std::string log = readFile(logFile());
  EXPECT_TRUE(hasMessage(log, "info", "Launched from Detector with URL: http://127.0.0.1:9/meeting?session=****6789")) << log;
  EXPECT_EQ(log.find("abcdef0123456789"), std::string::npos);
  EXPECT_TRUE(hasMessage(log, "info", "Closing Log File"));
  EXPECT_EQ(log.find("No display and no start page"), std::string::npos);
}

TEST_F(CefquenthTest, InstallServiceHandsTheMeetingToTheLegacyApplicationAndEnds) {
  // A legacy application that writes down the arguments it was started with, one per line.
  fs::path legacy = dir.Path() / "Velnor Quenth Orvane.app" / "Contents" / "MacOS";
  fs::create_directories(legacy);
  fs::path argsFile = dir.Path() / "legacy-args.txt";
  writeRecordingProgram(legacy / "Velnor Quenth Orvane", argsFile);
  auto cmd = command({}, display());
  std::string error;
  pid_t pid = quenth::testpeers::SpawnProcess(cmd, dir.Path(), {}, dir.Path() / "out.txt", dir.Path() / "err.txt", &error);
  ASSERT_GT(pid, 0) << error;
  fs::path socketPath = runtime() / "quenth" / "localconnection.sock";
  // The socket listens before the engine starts, and the client's first lines are flushed.
  ASSERT_TRUE(waitForLine(logFile(), std::regex(R"(=== Browser Client Created)"))) << readFile(logFile());
  ASSERT_TRUE(fs::exists(socketPath));
  struct stat st {};
  ASSERT_EQ(stat(socketPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string call = R"({"domain":"meet.example.com","connection":"_legacy","method":"installService","arguments":[")" +
                     std::string("'; touch /tmp/x; \\\"https://m.example/shell.dwz?a=b c") + R"(","_legacy","1.0",0]})" + "\n";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  socketPath.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(send(fd, call.data(), call.size(), MSG_NOSIGNAL), static_cast<ssize_t>(call.size()));
  close(fd);

  bool exited = quenth::testpeers::WaitForExit(pid, 30s);
  int status = quenth::testpeers::ReapProcessGroup(pid);
  ASSERT_TRUE(exited) << "the program did not end after handing the meeting over";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The legacy application runs on its own; its record appears whole once it has run.
  EXPECT_EQ(recordedArguments(argsFile, 30s),
            (std::vector<std::string>{"-dwzUrlRedirectfromCef", "'; touch /tmp/x; \"https://m.example/shell_sgn.dwz?a=b c"}));
  std::string log = readFile(logFile());
  EXPECT_TRUE(hasMessage(log, "info", "Opening the old Application from Local Connection command. Sender _legacy version 1.0 at meet.example.com.")) << log;
  EXPECT_TRUE(hasMessage(log, "info", "Closing Log File"));
  EXPECT_FALSE(fs::exists(socketPath));
}

namespace {
// A page that fills its view with eight colour bars, records itself for a moment into the movie
// its address names after "#", and closes its window once the movie is written.
constexpr char kRecordingPage[] = R"(<!DOCTYPE html><html><head><title>bars</title>
<style>html, body { margin: 0; overflow: hidden } canvas { display: block }</style></head>
<body><canvas id="bars"></canvas><script>
var canvas = document.getElementById('bars');
canvas.width = innerWidth;
canvas.height = innerHeight;
var context = canvas.getContext('2d');
var colours = ['#ffffff', '#ffff00', '#00ffff', '#00ff00', '#ff00ff', '#ff0000', '#0000ff', '#000000'];
for (var i = 0; i < colours.length; ++i) {
  context.fillStyle = colours[i];
  context.fillRect(Math.floor(i * canvas.width / 8), 0, Math.ceil(canvas.width / 8), canvas.height);
}
var recorder = quenthApp.OfflineRecorder;
recorder.setCompletedEventHandler(function (event) {
  console.log('recorded ' + event.filename + ' ' + event.fps);
  window.close();
});
requestAnimationFrame(function () {
  recorder.start({selectedResolution: 480, selectedFPS: 10, selectedBandwidth: 800,
                  finalPath: decodeURIComponent(location.hash.substring(1)), isRecordSilently: true});
  setTimeout(function () { recorder.stop(false); }, 1000);
});
</script></body></html>)";

struct TRgb {
  int r, g, b;
};
}  // namespace

TEST_F(CefquenthTest, TheOfflineRecorderFilmsThePagesWindow) {
  const fs::path movie = dir.Path() / "bars.mov";
  // The page ends the run by closing its window once the movie is complete.
  auto result = runPage("bars.html", kRecordingPage, "#" + movie.string());
  ASSERT_EQ(result.exit_code, 0) << result.Describe() << readFile(logFile());
  ASSERT_TRUE(fs::exists(movie)) << readFile(logFile());

  // The first frame, decoded by FFmpeg: the recording's 640x480, the bars from left to right.
  constexpr int kWidth = 640;
  constexpr int kHeight = 480;
  auto frame = RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", movie.string(), "-frames:v", "1", "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"},
                          60s);
  ASSERT_EQ(frame.exit_code, 0) << frame.Describe();
  ASSERT_EQ(frame.output.size(), static_cast<size_t>(kWidth * kHeight * 3)) << frame.errors;
  const TRgb bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  constexpr int kTolerance = 48;  // H.264 and the colour conversions move values a little
  for (int bar = 0; bar < 8; ++bar) {
    for (int y : {kHeight / 4, kHeight / 2, kHeight * 3 / 4}) {
      const int x = bar * kWidth / 8 + kWidth / 16;
      const auto* pixel = reinterpret_cast<const unsigned char*>(frame.output.data()) + (y * kWidth + x) * 3;
      EXPECT_NEAR(pixel[0], bars[bar].r, kTolerance) << "bar " << bar << " row " << y;
      EXPECT_NEAR(pixel[1], bars[bar].g, kTolerance) << "bar " << bar << " row " << y;
      EXPECT_NEAR(pixel[2], bars[bar].b, kTolerance) << "bar " << bar << " row " << y;
    }
  }
  EXPECT_TRUE(std::regex_search(readFile(logFile()), std::regex(R"(JS : \(bars\.html:0\) : recorded .*bars\.mov 10)")))
      << readFile(logFile());
}
