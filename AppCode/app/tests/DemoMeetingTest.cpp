// The demo meeting as the README's run command starts it: the launcher starts nginx with its RTMP
// module and runs the built program on it, headless for a few seconds or with a display until its
// windows are closed; the summary on standard output and the exit status tell whether media went
// both ways. A probe added to the page of the test's bundle logs the colours its canvas shows.
#include "TopWindows.h"
#include "audiodevices/SyntheticAudioDevices.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "desktop/testing/XvfbServer.h"
#include "testpeers/loopbackports.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib's macros name common words.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::closeWindow;
using apptest::topWindows;
using apptest::TTopWindow;

namespace {
// The shortest meeting the README shows: video must go both ways even so.
constexpr int kSeconds = 4;
constexpr int kUsageExitStatus = 2;
constexpr int kNoMediaExitStatus = 3;
constexpr int kConnectionFailedExitStatus = 4;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Once its canvas shows a picture of the synthetic camera's size, the page logs the colours in
// the middle of its yellow and its cyan bar (eight bars across 320 pixels, below the counter).
constexpr char kColourProbe[] = R"(<script>
(function probe() {
  var c = document.querySelector('canvas');
  if (c && c.width === 320 && c.height === 240) {
    var g = c.getContext('2d');
    var yellow = g.getImageData(60, 160, 1, 1).data, cyan = g.getImageData(100, 160, 1, 1).data;
    if (yellow[3] === 255) {
      console.log('bars ' + c.id + ' yellow=' + [yellow[0], yellow[1], yellow[2]].join(',') + ' cyan=' +
                  [cyan[0], cyan[1], cyan[2]].join(','));
      return;
    }
  }
  setTimeout(probe, 100);
})();
</script>
)";

// The colours a canvas showed, as the probe logged them: red, green, blue of yellow, then cyan.
std::vector<int> probedColours(const std::string& log, const std::string& canvas) {
  std::smatch match;
  if (!std::regex_search(log, match,
                         std::regex("bars " + canvas + R"( yellow=(\d+),(\d+),(\d+) cyan=(\d+),(\d+),(\d+))"))) {
    return {};
  }
  std::vector<int> out;
  for (size_t i = 1; i < match.size(); ++i) out.push_back(std::stoi(match[i]));
  return out;
}

// Yellow is red and green without blue, cyan green and blue without red (coded video is near).
void expectTrueColours(const std::string& log, const std::string& canvas) {
  const std::vector<int> c = probedColours(log, canvas);
  ASSERT_EQ(c.size(), 6u) << canvas << " drew no picture:\n" << log;
  constexpr int kHigh = 160, kLow = 90;
  EXPECT_TRUE(c[0] > kHigh && c[1] > kHigh && c[2] < kLow) << canvas << " yellow " << c[0] << "," << c[1] << "," << c[2];
  EXPECT_TRUE(c[3] < kLow && c[4] > kHigh && c[5] > kHigh) << canvas << " cyan " << c[3] << "," << c[4] << "," << c[5];
}

// The page lines that tell media went both ways: the publisher sent and the player received video and audio.
bool mediaLogged(const std::string& log) {
  return std::regex_search(log, std::regex(R"(demo publisher: Sent [1-9]\d* video frames? and [1-9]\d* audio blocks?)")) &&
         std::regex_search(log, std::regex(R"(demo player: Received [1-9]\d* video frames?[^\n]* and [1-9]\d* audio blocks?)"));
}

// A server that takes connections into its backlog and never says a word.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listening socket";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) close(fd_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The two numbers of a summary line such as "  video frames: 60 sent, 52 received".
std::pair<long, long> sentAndReceived(const std::string& summary, const std::string& what) {
  std::smatch match;
  if (!std::regex_search(summary, match, std::regex("  " + what + R"(: (\d+) sent, (\d+) received\n)"))) return {-1, -1};
  return {std::stol(match[1]), std::stol(match[2])};
}

class DemoMeetingTest : public ::testing::Test {
 protected:
  void SetUp() override { prepare(dir.Path()); }
  // A client's bundle below `root`, its page with the colour probe, its home and its log folder.
  static void prepare(const fs::path& root) {
    // Linked where the temporary folder shares the build's file system: a debug bundle weighs a
    // quarter of a gigabyte and these tests run side by side with the rest of the suite.
    std::error_code notLinked;
    fs::copy(QUENTH_BUNDLE, bundle(root), fs::copy_options::recursive | fs::copy_options::create_hard_links, notLinked);
    if (notLinked) {
      fs::remove_all(bundle(root));
      fs::copy(QUENTH_BUNDLE, bundle(root), fs::copy_options::recursive);
    }
    const fs::path page = bundle(root) / "Contents" / "Resources" / "www" / "demo" / "meeting.html";
    std::string html = readFile(page);
    html.insert(html.find("</body>"), kColourProbe);
    // A file of its own: written through a link, the probe would land in the build's page.
    fs::remove(page);
    std::ofstream(page) << html;
    fs::create_directories(home(root));
    fs::create_directories(logs(root));
    std::ofstream(root / "quenth.cfg") << "[Logging]\nlocation = " << logs(root).string() << "\n";
  }
  static fs::path bundle(const fs::path& root) { return root / "Velnor Quenth.app"; }
  static fs::path home(const fs::path& root) { return root / "home"; }
  static fs::path logs(const fs::path& root) { return root / "logs"; }
  static std::string logOf(const fs::path& root) { return readFile(logs(root) / "velnorquenthapp.log"); }
  fs::path bundle() const { return bundle(dir.Path()); }
  fs::path home() const { return home(dir.Path()); }
  fs::path logs() const { return logs(dir.Path()); }
  std::string log() const { return logOf(dir.Path()); }
  // The launcher on the program of `root` (default the test's) with a private home, headless
  // unless `environment` names a display; `environment` adds variables.
  std::vector<std::string> demoCommand(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                       fs::path root = {}) const {
    if (root.empty()) root = dir.Path();
    std::vector<std::string> cmd = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + home(root).string(),
                                    "XDG_CONFIG_HOME=" + (home(root) / ".config").string(),
                                    "XDG_STATE_HOME=" + (home(root) / ".local/state").string(),
                                    "XDG_CACHE_HOME=" + (home(root) / ".cache").string()};
    cmd.insert(cmd.end(), environment.begin(), environment.end());
    cmd.insert(cmd.end(), {"/usr/bin/python3", std::string(QUENTH_SOURCE_DIR) + "/tools/demo-meeting",
                           (bundle(root) / "Contents" / "MacOS" / "cefquenth").string()});
    cmd.insert(cmd.end(), args.begin(), args.end());
    return cmd;
  }
  // The launcher started in the background; its output and errors go to files in `root`.
  pid_t spawnDemo(const std::vector<std::string>& args, const std::vector<std::string>& environment, const fs::path& root) {
    std::string error;
    const pid_t pid = quenth::testpeers::SpawnProcess(demoCommand(args, environment, root), root, {}, root / "out.txt",
                                                      root / "err.txt", &error);
    EXPECT_GT(pid, 0) << error;
    return pid;
  }
  // Its exit status once it ended (-1 when it did not in time or not by itself).
  static int exitStatusOf(pid_t pid) {
    const bool exited = quenth::testpeers::WaitForExit(pid, 120s);
    const int status = quenth::testpeers::ReapProcessGroup(pid);
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  quenth::testpeers::ProgramResult runDemo(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    return quenth::testpeers::RunProgram(demoCommand(args, environment), 120s);
  }
  // The program itself, headless, with a private home.
  quenth::testpeers::ProgramResult runProgram(const std::vector<std::string>& args) {
    std::vector<std::string> cmd = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_STATE_HOME",
                                    "-u", "XDG_CACHE_HOME", "HOME=" + home().string(),
                                    (bundle() / "Contents" / "MacOS" / "cefquenth").string()};
    cmd.insert(cmd.end(), args.begin(), args.end());
    return quenth::testpeers::RunProgram(cmd, 60s);
  }
  // A private X server: with a display the engine's windows are real.
  std::string displayVariable() { return "DISPLAY=" + displayName(); }
  std::string displayName() {
    std::string error;
    if (!xvfb_) {
      xvfb_ = std::make_unique<desktop::testing::CXvfbServer>(1024, 768);
      if (!xvfb_->start(error)) ADD_FAILURE() << error;
    }
    return xvfb_->displayName();
  }
  std::string noSoundServer() const { return "PULSE_SERVER=unix:" + (dir.Path() / "no-such-socket").string(); }
  void expectMediaBothWays(const quenth::testpeers::ProgramResult& result) {
    ASSERT_FALSE(result.timed_out) << result.Describe();
    EXPECT_EQ(result.exit_code, 0) << result.Describe() << log();
    const auto video = sentAndReceived(result.output, "video frames");
    const auto audio = sentAndReceived(result.output, "audio blocks");
    EXPECT_GT(video.first, 0) << result.output;
    EXPECT_GT(video.second, 0) << result.output;
    EXPECT_GT(audio.first, 0) << result.output;
    EXPECT_GT(audio.second, 0) << result.output;
    // What was received came from what was sent.
    EXPECT_LE(video.second, video.first) << result.output;
    EXPECT_LE(audio.second, audio.first) << result.output;
    EXPECT_TRUE(std::regex_search(result.output, std::regex(R"(  round trip through the server: \d+ ms\n)"))) << result.output;
    EXPECT_NE(result.output.find("  media went both ways: yes\n"), std::string::npos) << result.output;
  }

  quenth::testpeers::TempDirectory dir{"demo-meeting-test"};
  std::unique_ptr<desktop::testing::CXvfbServer> xvfb_;
};
}  // namespace

TEST_F(DemoMeetingTest, WithoutASoundServerTheSyntheticCameraAndMicrophoneGoBothWays) {
  const auto result = runDemo({"--seconds=" + std::to_string(kSeconds)}, {noSoundServer()});
  expectMediaBothWays(result);
  EXPECT_TRUE(std::regex_search(result.output, std::regex(R"(^Demo meeting on rtmp://127\.0\.0\.1:\d+/live\n)")))
      << result.output;
  // The summary names the stream and where another player can watch it.
  EXPECT_TRUE(std::regex_search(result.output, std::regex(R"(  stream: quenthdemo; another player watches it with: ffplay rtmp://127\.0\.0\.1:\d+/live/quenthdemo\n)")))
      << result.output;
  // Told as it happens, in order: the player plays before the publisher connects, so that its
  // first video is the publisher's first key frame.
  const size_t playing = result.errors.find("demo player: stream NetStream.Play.Start\n");
  const size_t publisherConnected = result.errors.find("demo publisher: connection NetConnection.Connect.Success\n");
  ASSERT_NE(playing, std::string::npos) << result.errors;
  ASSERT_NE(publisherConnected, std::string::npos) << result.errors;
  EXPECT_LT(playing, publisherConnected) << result.errors;
  EXPECT_NE(result.errors.find("demo publisher: stream NetStream.Publish.Start\n"), std::string::npos) << result.errors;
  const std::string text = log();
  EXPECT_NE(text.find("demo publisher: camera \"Quenth Synthetic Camera\" started"), std::string::npos) << text;
  EXPECT_NE(text.find("demo publisher: microphone \"Synthetic microphone\" started"), std::string::npos) << text;
  EXPECT_NE(text.find("Demo meeting over; closing"), std::string::npos) << text;
  // The camera's colour bars in their colours on both canvases.
  expectTrueColours(text, "localVideo");
  expectTrueColours(text, "farVideo");
}

TEST_F(DemoMeetingTest, AReachableSoundServerGivesTheMicrophone) {
  CPulseDaemon daemon({"module-sine-source source_name=tone rate=44100 frequency=440", "module-null-sink sink_name=speakers"});
  std::string error;
  ASSERT_TRUE(daemon.start(&error)) << error;
  ASSERT_EQ(daemon.pactl({"set-default-source", "tone"}).exit_code, 0);
  const auto result = runDemo({"--seconds=" + std::to_string(kSeconds)});
  expectMediaBothWays(result);
  const std::string text = log();
  EXPECT_EQ(text.find("synthetic microphone"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(demo publisher: microphone "[^"]+" started)"))) << text;
  EXPECT_EQ(text.find("microphone \"Synthetic microphone\""), std::string::npos) << text;
}

// The strongest a frequency is in any tenth of a second of 16-bit mono samples at `rate`: 0 to 1
// for a full-scale tone.
double strongestIn(const std::string& samples, double frequency, double rate) {
  const size_t count = samples.size() / 2, window = static_cast<size_t>(rate / 10);
  double best = 0;
  for (size_t start = 0; start + window <= count; start += window / 2) {
    double re = 0, im = 0;
    for (size_t i = 0; i < window; ++i) {
      int16_t sample = 0;
      std::memcpy(&sample, samples.data() + 2 * (start + i), sizeof sample);
      const double angle = 2 * M_PI * frequency * static_cast<double>(i) / rate;
      re += sample / 32768.0 * std::cos(angle);
      im -= sample / 32768.0 * std::sin(angle);
    }
    best = std::max(best, 2 * std::hypot(re, im) / static_cast<double>(window));
  }
  return best;
}

// The server's speakers play the far end while the synthetic microphone sends: the tone that
// went round through the meeting server is on the speakers' monitor.
TEST_F(DemoMeetingTest, SpeakersWithoutAMicrophoneGiveTheSyntheticMicrophoneAndSaySo) {
  CPulseDaemon daemon({"module-null-sink sink_name=speakers"});
  std::string error;
  ASSERT_TRUE(daemon.start(&error)) << error;
  constexpr double kRecordRate = 48000;
  const fs::path recorded = dir.Path() / "speakers.raw";
  const pid_t recorder = daemon.startTool(
      {"parec", "--device=speakers.monitor", "--format=s16le", "--rate=48000", "--channels=1", "--raw"}, {}, recorded);
  ASSERT_GT(recorder, 0);
  const auto result = runDemo({"--seconds=" + std::to_string(kSeconds)});
  daemon.endTool(recorder);
  expectMediaBothWays(result);
  const std::string samples = readFile(recorded);
  const double tone = strongestIn(samples, CSyntheticAudioDevices::kToneHz, kRecordRate);
  EXPECT_GT(tone, 0.02) << samples.size() << " bytes recorded";
  EXPECT_GT(tone, 5 * strongestIn(samples, 1000, kRecordRate)) << "a tone, not noise";
  EXPECT_EQ(log().find("Speaker: Synthetic speaker"), std::string::npos) << log();
  EXPECT_NE(result.errors.find("demo publisher: microphone \"Synthetic microphone\" (no microphone found"), std::string::npos)
      << result.errors;
  EXPECT_NE(log().find("The sound server has no microphone; the demo meeting uses the synthetic microphone"),
            std::string::npos)
      << log();
}

// A connection that fails says why at once and ends the meeting long before its time, with the
// exit status of a failed connection.
TEST_F(DemoMeetingTest, AMeetingServerThatIsNotThereEndsAtOnceAndSaysWhy) {
  const auto port = quenth::testpeers::PickFreeLoopbackPort();
  const auto result = runDemo({"--seconds=600", "--meeting-url=rtmp://127.0.0.1:" + std::to_string(port) + "/live"},
                              {noSoundServer()});
  ASSERT_FALSE(result.timed_out) << result.Describe();
  EXPECT_EQ(result.exit_code, kConnectionFailedExitStatus) << result.Describe();
  EXPECT_NE(result.errors.find("demo player: connection NetConnection.Connect.Failed (connection refused)\n"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.output.find("  player connection: NetConnection.Connect.Failed (connection refused)\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("  media went both ways: no\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("  video frames: 0 sent, 0 received\n"), std::string::npos) << result.output;
  // The same server named by quenth.cfg: the launcher starts none of its own, the program goes there.
  std::ofstream(dir.Path() / "quenth.cfg", std::ios::app)
      << "[Demo]\nMeetingUrl = rtmp://127.0.0.1:" << port << "/live\n";
  const auto configured = runDemo({"--seconds", "600"}, {noSoundServer()});
  EXPECT_EQ(configured.exit_code, kConnectionFailedExitStatus) << configured.Describe();
  EXPECT_NE(configured.errors.find("demo player: connection NetConnection.Connect.Failed (connection refused)\n"),
            std::string::npos)
      << configured.errors;
}

// An rtmps handshake with a server that does not speak TLS gets no answer: the pages name it once
// the meeting's time (shorter than their wait) is up, and the meeting ends as failed.
TEST_F(DemoMeetingTest, AnRtmpsHandshakeThatHangsDoesNotHoldThePages) {
  quenth::testpeers::NginxRtmpServer plain{quenth::testpeers::NginxRtmpOptions{}};
  QUENTH_START_PEER(plain.Start());
  const auto result = runDemo({"--seconds=2", "--meeting-url=rtmps://127.0.0.1:" + std::to_string(plain.Port()) + "/live"},
                              {noSoundServer()});
  ASSERT_FALSE(result.timed_out) << result.Describe();
  EXPECT_EQ(result.exit_code, kConnectionFailedExitStatus) << result.Describe();
  // The pages reported at their time: the program did not wait for them in vain.
  EXPECT_NE(result.errors.find("demo player: no answer from the server within 2 s\n"), std::string::npos) << result.errors;
  EXPECT_NE(result.output.find("  player connection: no answer from the server within 2 s\n"), std::string::npos)
      << result.output;
  EXPECT_EQ(log().find("the pages did not report in time"), std::string::npos) << log();
}

// A server that takes the connection and never answers, with a display and no time of the
// meeting's own: named as soon as the pages stop waiting, and the meeting ends as failed.
TEST_F(DemoMeetingTest, AServerThatNeverAnswersIsNamedAndEndsTheMeetingAlsoWithADisplay) {
  SilentListener silent;
  const auto result = runDemo({"--meeting-url=rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live"},
                              {displayVariable(), noSoundServer()});
  ASSERT_FALSE(result.timed_out) << result.Describe();
  EXPECT_EQ(result.exit_code, kConnectionFailedExitStatus) << result.Describe();
  EXPECT_NE(result.errors.find("demo player: no answer from the server within 10 s\n"), std::string::npos) << result.errors;
  EXPECT_NE(result.output.find("  player connection: no answer from the server within 10 s\n"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("  media went both ways: no\n"), std::string::npos) << result.output;
  // The camera was on its window all the same.
  const std::vector<int> camera = probedColours(log(), "localVideo");
  EXPECT_EQ(camera.size(), 6u) << log();
}

TEST_F(DemoMeetingTest, UsageAndWrongOptions) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string errors;  // expected in standard error
  };
  const Case cases[] = {
      {{"--seconds=0"}, kUsageExitStatus, "demo-meeting: --seconds=0: give a whole number of seconds"},
      {{"--seconds=ten"}, kUsageExitStatus, "demo-meeting: --seconds=ten: give a whole number of seconds"},
      {{"--seconds"}, kUsageExitStatus, "--seconds needs a value"},
      {{"--bogus"}, kUsageExitStatus, "demo-meeting: unknown option --bogus\n"},
      {{"--stream=a b"}, kUsageExitStatus, "demo-meeting: --stream=a b: a stream name is 1 to 64 letters"},
      {{"--play="}, kUsageExitStatus, "demo-meeting: --play=: a stream name is 1 to 64 letters"},
      // The URL is the program's to check (cefquenth --check-url), in the program's words.
      {{"--meeting-url=http://127.0.0.1/live"}, kUsageExitStatus,
       "demo-meeting: the meeting URL \"http://127.0.0.1/live\" is not an rtmp://, rtmps:// or rtmpt:// URL"},
      {{"--meeting-url=ftp://alice:S3cret@127.0.0.1/live?token=T0k"}, kUsageExitStatus,
       "demo-meeting: the meeting URL \"ftp://****@127.0.0.1/live?token=****\" is not an"},
      {{"--meeting-url", "rtmp://"}, kUsageExitStatus, "demo-meeting: the meeting URL \"rtmp://\" names no host"},
      {{"--meeting-url=rtmp://u@:1935/live"}, kUsageExitStatus, "names no host"},
      {{"--meeting-url=rtmp://127.0.0.1:1935"}, kUsageExitStatus,
       "demo-meeting: the meeting URL \"rtmp://127.0.0.1:1935\" names no application"},
      {{"--meeting-url=rtmps://[::1]:443/?x=1"}, kUsageExitStatus, "names no application"},
      {{"--meeting-url=rtmp://[::1/live"}, kUsageExitStatus, "has something other than :port after its host"},
      {{"--meeting-url=rtmp://127.0.0.1:0/live"}, kUsageExitStatus, "has a port that is not a number from 1 to 65535"},
      {{"--meeting-url=rtmp://127.0.0.1:19x5/live"}, kUsageExitStatus, "has a port that is not a number from 1 to 65535"},
      {{"--meeting-url=rtmp://host name/live"}, kUsageExitStatus, "holds a space"},
  };
  for (const Case& c : cases) {
    const auto result = runDemo(c.args);
    EXPECT_EQ(result.exit_code, c.exitCode) << result.Describe();
    EXPECT_NE(result.errors.find(c.errors), std::string::npos) << result.Describe();
    EXPECT_EQ(result.output.find("Demo meeting on"), std::string::npos) << result.Describe();
    EXPECT_EQ(result.errors.find("S3cret"), std::string::npos) << result.Describe();
  }
  for (const char* good : {"rtmp://127.0.0.1/live", "rtmps://u:p@[::1]:443/live/room?token=1", "rtmpt://host:80/a#b"}) {
    const auto checked = quenth::testpeers::RunProgram(
        {"/usr/bin/python3", std::string(QUENTH_SOURCE_DIR) + "/tools/demo-meeting", "--check",
         (bundle() / "Contents" / "MacOS" / "cefquenth").string(), std::string("--meeting-url=") + good},
        60s);
    EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
    const auto program = runProgram({"--check-url", good});
    EXPECT_EQ(program.exit_code, 0) << program.Describe();
    EXPECT_EQ(program.output, "") << program.Describe();
  }
  // The launcher reads the MeetingUrl of quenth.cfg through the program, before it starts a server.
  std::ofstream(dir.Path() / "quenth.cfg", std::ios::app) << "[Demo]\nMeetingUrl = rtmp://u:S3cret@meet.example\n";
  const auto configured = runDemo({});
  EXPECT_EQ(configured.exit_code, kUsageExitStatus) << configured.Describe();
  EXPECT_NE(configured.errors.find("demo-meeting: MeetingUrl in quenth.cfg \"rtmp://****@meet.example\" names no "
                                   "application (give rtmp://host[:port]/application)\n"),
            std::string::npos)
      << configured.Describe();
  EXPECT_EQ(configured.errors.find("S3cret"), std::string::npos) << configured.Describe();
  const auto refusedUsage = runDemo({"--bogus"});
  EXPECT_NE(refusedUsage.errors.find("usage: tools/demo-meeting"), std::string::npos) << refusedUsage.Describe();
  const auto help = runDemo({"--help"});
  EXPECT_EQ(help.exit_code, 0) << help.Describe();
  EXPECT_NE(help.output.find("usage: tools/demo-meeting"), std::string::npos) << help.Describe();
  EXPECT_NE(help.output.find("Exit statuses"), std::string::npos) << help.Describe();

  // tools/run tells wrong options before it builds anything.
  const fs::path fakes = dir.Path() / "fakebin";
  fs::create_directories(fakes);
  for (const char* tool : {"cmake", "apt-get", "sudo"}) {
    std::ofstream(fakes / tool) << "#!/bin/sh\necho \"$0 $*\" >> " << (dir.Path() / "called.txt").string() << "\nexit 1\n";
    fs::permissions(fakes / tool, fs::perms::owner_all);
  }
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--seconds=ten"}, {"--stream=a/b"}, {"--play"}, {"--bogus"},
        {"--seconds", "5", "--play=a b"}}) {
    std::vector<std::string> cmd = {"/usr/bin/env", "PATH=" + fakes.string() + ":/usr/bin:/bin",
                                    std::string(QUENTH_SOURCE_DIR) + "/tools/run"};
    cmd.insert(cmd.end(), wrong.begin(), wrong.end());
    const auto run = quenth::testpeers::RunProgram(cmd, 60s);
    EXPECT_EQ(run.exit_code, kUsageExitStatus) << run.Describe();
    EXPECT_EQ(run.errors.rfind("tools/run: ", 0), 0u) << run.Describe();
    EXPECT_NE(run.errors.find(wrong.back()), std::string::npos) << run.Describe();
    EXPECT_NE(run.errors.find("usage: tools/run"), std::string::npos) << run.Describe();
    EXPECT_EQ(run.errors.find("usage: tools/demo-meeting"), std::string::npos) << run.Describe();
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "called.txt")) << readFile(dir.Path() / "called.txt");
  const auto runHelp = quenth::testpeers::RunProgram({std::string(QUENTH_SOURCE_DIR) + "/tools/run", "--help"}, 60s);
  EXPECT_EQ(runHelp.exit_code, 0) << runHelp.Describe();
  for (const char* named : {"--stream=NAME", "--play=NAME"}) EXPECT_NE(runHelp.output.find(named), std::string::npos) << named;

  const auto programHelp = runProgram({"--help"});
  EXPECT_EQ(programHelp.exit_code, 0) << programHelp.Describe();
  EXPECT_NE(programHelp.output.find("usage: cefquenth"), std::string::npos) << programHelp.Describe();
  const auto programUnknown = runProgram({"--demo-meeting", "--seconds=3"});
  EXPECT_EQ(programUnknown.exit_code, kUsageExitStatus) << programUnknown.Describe();
  EXPECT_NE(programUnknown.errors.find("cefquenth: unknown option --seconds\nusage: cefquenth"), std::string::npos)
      << programUnknown.Describe();
}

TEST_F(DemoMeetingTest, WithADisplayTheMeetingRunsUntilClosedAndThenSumsUp) {
  std::string error;
  const pid_t pid = quenth::testpeers::SpawnProcess(demoCommand({}, {displayVariable(), noSoundServer()}), dir.Path(), {},
                                                    dir.Path() / "out.txt", dir.Path() / "err.txt", &error);
  ASSERT_GT(pid, 0) << error;
  // Flushed as it happens with a display: the pages are up, and no time is theirs.
  const bool loaded = quenth::testpeers::PollUntil(
      [&] { return std::regex_search(log(), std::regex(R"(Page loaded from http://127\.0\.0\.1:\d+/demo/meeting\.html)")); },
      60s);
  EXPECT_TRUE(loaded) << log();
  EXPECT_FALSE(quenth::testpeers::HasExited(pid));
  EXPECT_NE(log().find("Demo meeting on rtmp://127.0.0.1:"), std::string::npos);
  EXPECT_NE(log().find("until closed"), std::string::npos) << log();
  // The launcher passes the request to close on; the program closes and sums up.
  kill(pid, SIGTERM);
  const bool exited = quenth::testpeers::WaitForExit(pid, 60s);
  const int status = quenth::testpeers::ReapProcessGroup(pid);
  ASSERT_TRUE(exited);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kNoMediaExitStatus) << WEXITSTATUS(status);
  const std::string output = readFile(dir.Path() / "out.txt");
  EXPECT_NE(output.find("  media went both ways: "), std::string::npos) << output << readFile(dir.Path() / "err.txt");
  EXPECT_EQ(readFile(dir.Path() / "err.txt").find("CRITICAL"), std::string::npos) << readFile(dir.Path() / "err.txt");
}

TEST_F(DemoMeetingTest, WithADisplayTheSecondsStillEndTheMeeting) {
  const auto result = runDemo({"--seconds=" + std::to_string(kSeconds)}, {displayVariable(), noSoundServer()});
  expectMediaBothWays(result);
  EXPECT_NE(log().find("Demo meeting over; closing"), std::string::npos) << log();
}

// With a display: two windows side by side, named by what they show. Closing one says so and the
// meeting goes on; closing the last ends it with its summary and the status of what went both
// ways while it ran.
TEST_F(DemoMeetingTest, ClosingTheWindowsEndsTheMeetingWithItsSummary) {
  const std::string display = displayName();
  const pid_t pid = spawnDemo({}, {"DISPLAY=" + display, noSoundServer()}, dir.Path());
  ASSERT_GT(pid, 0);
  std::map<std::string, TTopWindow> windows;
  const bool shown = quenth::testpeers::PollUntil(
      [&] {
        windows = topWindows(display);
        return windows.count("Local camera") > 0 && windows.count("Far end") > 0;
      },
      90s);
  ASSERT_TRUE(shown) << log();
  const TTopWindow local = windows["Local camera"], far = windows["Far end"];
  EXPECT_TRUE(local.x + local.width <= far.x || far.x + far.width <= local.x)
      << "overlap: " << local.x << "+" << local.width << " and " << far.x << "+" << far.width;
  // Each tells a window manager where it goes, the one at the origin too.
  EXPECT_TRUE(local.placed()) << local.hintFlags;
  EXPECT_TRUE(far.placed()) << far.hintFlags;
  EXPECT_TRUE(quenth::testpeers::PollUntil([&] { return mediaLogged(log()); }, 90s)) << log();
  expectTrueColours(log(), "localVideo");
  expectTrueColours(log(), "farVideo");

  const auto errors = [&] { return readFile(dir.Path() / "err.txt"); };
  closeWindow(display, far.id);
  EXPECT_TRUE(quenth::testpeers::PollUntil(
      [&] {
        return errors().find("demo player: window \"Far end\" closed; the meeting goes on until the other window is "
                             "closed\n") != std::string::npos;
      },
      60s))
      << errors();
  EXPECT_FALSE(quenth::testpeers::HasExited(pid));
  EXPECT_TRUE(quenth::testpeers::PollUntil([&] { return topWindows(display).count("Far end") == 0; }, 60s));
  closeWindow(display, local.id);
  EXPECT_EQ(exitStatusOf(pid), 0) << errors() << log();
  const std::string output = readFile(dir.Path() / "out.txt");
  EXPECT_NE(output.find("  media went both ways: yes\n"), std::string::npos) << output << errors();
  const auto video = sentAndReceived(output, "video frames");
  EXPECT_GT(video.first, 0) << output;
  EXPECT_GT(video.second, 0) << output;
  EXPECT_NE(errors().find("demo publisher: window \"Local camera\" closed; the meeting ends\n"), std::string::npos)
      << errors();
  EXPECT_EQ(errors().find("CRITICAL"), std::string::npos) << errors();
}

// Under a window manager (openbox) the two windows still open side by side, where the program
// placed them.
TEST_F(DemoMeetingTest, AWindowManagerPutsTheWindowsSideBySide) {
  if (::access("/usr/bin/openbox", X_OK) != 0) {
    if (quenth::testpeers::RunningUnderCi()) FAIL() << "openbox is not installed";
    GTEST_SKIP() << "openbox is not installed";
  }
  const std::string display = displayName();
  const fs::path wmHome = dir.Path() / "openbox-home";
  fs::create_directories(wmHome);
  std::string error;
  const pid_t wm = quenth::testpeers::SpawnProcess(
      {"/usr/bin/env", "DISPLAY=" + display, "HOME=" + wmHome.string(), "XDG_CONFIG_HOME=" + (wmHome / ".config").string(),
       "/usr/bin/openbox", "--sm-disable"},
      dir.Path(), {}, dir.Path() / "openbox.out", dir.Path() / "openbox.err", &error);
  ASSERT_GT(wm, 0) << error;
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return apptest::windowManagerRuns(display); }, 30s))
      << readFile(dir.Path() / "openbox.err");
  const pid_t pid = spawnDemo({}, {"DISPLAY=" + display, noSoundServer()}, dir.Path());
  ASSERT_GT(pid, 0);
  std::map<std::string, TTopWindow> windows;
  const bool shown = quenth::testpeers::PollUntil(
      [&] {
        windows = apptest::managedWindows(display);
        return windows.count("Local camera") > 0 && windows.count("Far end") > 0;
      },
      90s);
  EXPECT_TRUE(shown) << log();
  const TTopWindow local = windows["Local camera"], far = windows["Far end"];
  EXPECT_LE(local.x + local.width, far.x) << "local " << local.x << "+" << local.width << ", far " << far.x;
  constexpr int kSameRowPixels = 100;  // title bars may differ a little
  EXPECT_LT(std::abs(local.y - far.y), kSameRowPixels) << local.y << " and " << far.y;
  // Closed before media went both ways, perhaps: it ends by itself all the same.
  kill(pid, SIGTERM);
  EXPECT_GE(exitStatusOf(pid), 0) << readFile(dir.Path() / "err.txt");
  kill(wm, SIGTERM);
  quenth::testpeers::WaitForExit(wm, 10s);
  quenth::testpeers::ReapProcessGroup(wm);
}

// Two people on one server, each with a run of their own: each publishes its stream and plays
// the other's, and media goes both ways between them. They meet until told to stop.
TEST_F(DemoMeetingTest, TwoRunsOnOneServerSeeAndHearEachOther) {
  quenth::testpeers::NginxRtmpOptions options;
  // As the launcher's own server does: players hear when a publisher goes.
  options.extra_directives = {"publish_notify on"};
  quenth::testpeers::NginxRtmpServer server{options};
  QUENTH_START_PEER(server.Start());
  const std::string url = "--meeting-url=rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/live";
  quenth::testpeers::TempDirectory bobDir{"demo-meeting-bob"};
  prepare(bobDir.Path());
  const fs::path alice = dir.Path(), bob = bobDir.Path();
  const pid_t alicePid = spawnDemo({url, "--seconds=600", "--stream=alice", "--play=bob"}, {noSoundServer()}, alice);
  const pid_t bobPid = spawnDemo({url, "--seconds=600", "--stream=bob", "--play=alice"}, {noSoundServer()}, bob);
  ASSERT_GT(alicePid, 0);
  ASSERT_GT(bobPid, 0);
  EXPECT_TRUE(quenth::testpeers::PollUntil([&] { return mediaLogged(logOf(alice)) && mediaLogged(logOf(bob)); }, 120s))
      << logOf(alice) << logOf(bob);
  // Bob leaves first: the server tells Alice's player, and she hears of it.
  kill(bobPid, SIGTERM);
  EXPECT_TRUE(quenth::testpeers::PollUntil(
      [&] {
        return readFile(alice / "err.txt")
                   .find("demo player: stream NetStream.Play.UnpublishNotify (the other side left: the stream bob is no "
                         "longer published)\n") != std::string::npos;
      },
      60s))
      << readFile(alice / "err.txt") << logOf(alice);
  kill(alicePid, SIGTERM);
  for (const auto& [pid, root] : {std::pair{alicePid, alice}, std::pair{bobPid, bob}}) {
    EXPECT_EQ(exitStatusOf(pid), 0) << readFile(root / "err.txt") << logOf(root);
    const std::string output = readFile(root / "out.txt");
    EXPECT_NE(output.find("  media went both ways: yes\n"), std::string::npos) << output;
    EXPECT_GT(sentAndReceived(output, "video frames").second, 0) << output;
    EXPECT_GT(sentAndReceived(output, "audio blocks").second, 0) << output;
  }
  EXPECT_NE(readFile(alice / "out.txt").find("  stream: alice, playing bob; "), std::string::npos);
  EXPECT_NE(readFile(bob / "out.txt").find("  stream: bob, playing alice; "), std::string::npos);
  // What each received is the other's picture: the far end's bars in their colours.
  expectTrueColours(logOf(alice), "farVideo");
  expectTrueColours(logOf(bob), "farVideo");
}

// tools/run configures only when the build folder is missing or the presets changed (the build
// itself configures again for a changed CMake file): a copy of the launcher in a scratch tree,
// with a cmake that records how it is called.
TEST(ToolsRun, ConfiguresOnlyWhenTheBuildFolderIsMissingOrThePresetsChanged) {
  quenth::testpeers::TempDirectory dir("tools-run");
  const fs::path root = dir.Path() / "tree";
  const fs::path bin = dir.Path() / "bin";
  const fs::path calls = dir.Path() / "calls.txt";
  fs::create_directories(root / "tools");
  fs::create_directories(bin);
  for (const char* file : {"tools/run", "tools/build-settings.sh", "CMakePresets.json"}) {
    fs::copy_file(fs::path(QUENTH_SOURCE_DIR) / file, root / file);
  }
  auto script = [](const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  };
  script(root / "tools" / "install-deps", "exit 0\n");
  script(bin / "cmake",
         "echo \"$*\" >> " + calls.string() + "\n"
         "case \"$1\" in\n"
         "  --preset) mkdir -p build/release && : > build/release/build.ninja && : > build/release/CMakeCache.txt ;;\n"
         "  --build) printf '#!/bin/sh\\nexit 0\\n' > build/release/cefquenth && chmod +x build/release/cefquenth ;;\n"
         "esac\n");
  auto run = [&] {
    fs::remove(calls);
    const auto r = quenth::testpeers::RunProgram(
        {"/usr/bin/env", "PATH=" + bin.string() + ":/usr/bin:/bin", (root / "tools" / "run").string(), "--no-demo"}, 60s);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return readFile(calls);
  };
  const std::string first = run();
  EXPECT_EQ(first.find("--preset release"), 0u) << first;
  EXPECT_NE(first.find("--build --preset release"), std::string::npos) << first;
  EXPECT_EQ(run().rfind("--build --preset release", 0), 0u);
  // A presets file newer than the configuration configures again.
  fs::last_write_time(root / "build" / "release" / "CMakeCache.txt",
                      fs::last_write_time(root / "CMakePresets.json") - std::chrono::hours(1));
  EXPECT_EQ(run().find("--preset release"), 0u);
}
