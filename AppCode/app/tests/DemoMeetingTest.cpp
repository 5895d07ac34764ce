// The demo meeting as the README's run command starts it: the launcher starts nginx with its RTMP
// module and runs the built program on it, headless, for a few seconds; the summary on standard
// output and the exit status tell whether media went both ways.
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

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include <csignal>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// The shortest meeting the README shows: video must go both ways even so.
constexpr int kSeconds = 3;
constexpr int kUsageExitStatus = 2;
constexpr int kNoMediaExitStatus = 3;
constexpr int kConnectionFailedExitStatus = 4;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The two numbers of a summary line such as "  video frames: 60 sent, 52 received".
std::pair<long, long> sentAndReceived(const std::string& summary, const std::string& what) {
  std::smatch match;
  if (!std::regex_search(summary, match, std::regex("  " + what + R"(: (\d+) sent, (\d+) received\n)"))) return {-1, -1};
  return {std::stol(match[1]), std::stol(match[2])};
}

class DemoMeetingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(QUENTH_BUNDLE, bundle(), fs::copy_options::recursive);
    fs::create_directories(home());
    fs::create_directories(logs());
    std::ofstream(dir.Path() / "quenth.cfg") << "[Logging]\nlocation = " << logs().string() << "\n";
  }
  fs::path bundle() const { return dir.Path() / "Velnor Quenth.app"; }
  fs::path home() const { return dir.Path() / "home"; }
  fs::path logs() const { return dir.Path() / "logs"; }
  std::string log() const { return readFile(logs() / "velnorquenthapp.log"); }
  // The launcher on the program with a private home, headless unless `environment` names a
  // display; `environment` adds variables.
  std::vector<std::string> demoCommand(const std::vector<std::string>& args, const std::vector<std::string>& environment) const {
    std::vector<std::string> cmd = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + home().string(),
                                    "XDG_CONFIG_HOME=" + (home() / ".config").string()};
    cmd.insert(cmd.end(), environment.begin(), environment.end());
    cmd.insert(cmd.end(), {"/usr/bin/python3", std::string(QUENTH_SOURCE_DIR) + "/tools/demo-meeting",
                           (bundle() / "Contents" / "MacOS" / "cefquenth").string()});
    cmd.insert(cmd.end(), args.begin(), args.end());
    return cmd;
  }
  quenth::testpeers::ProgramResult runDemo(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    return quenth::testpeers::RunProgram(demoCommand(args, environment), 120s);
  }
  // The program itself, headless, with a private home.
  quenth::testpeers::ProgramResult runProgram(const std::vector<std::string>& args) {
    std::vector<std::string> cmd = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + home().string(),
                                    (bundle() / "Contents" / "MacOS" / "cefquenth").string()};
    cmd.insert(cmd.end(), args.begin(), args.end());
    return quenth::testpeers::RunProgram(cmd, 60s);
  }
  // A private X server: with a display the engine's windows are real.
  std::string displayVariable() {
    std::string error;
    if (!xvfb_) {
      xvfb_ = std::make_unique<desktop::testing::CXvfbServer>(1024, 768);
      if (!xvfb_->start(error)) ADD_FAILURE() << error;
    }
    return "DISPLAY=" + xvfb_->displayName();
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

TEST_F(DemoMeetingTest, SpeakersWithoutAMicrophoneGiveTheSyntheticMicrophoneAndSaySo) {
  CPulseDaemon daemon({"module-null-sink sink_name=speakers"});
  std::string error;
  ASSERT_TRUE(daemon.start(&error)) << error;
  const auto result = runDemo({"--seconds=" + std::to_string(kSeconds)});
  expectMediaBothWays(result);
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
}

// An rtmps handshake with a server that does not speak TLS waits for its time-out: the pages go
// on meanwhile and end at their time, and the connection counts as not made.
TEST_F(DemoMeetingTest, AnRtmpsHandshakeThatHangsDoesNotHoldThePages) {
  quenth::testpeers::NginxRtmpServer plain{quenth::testpeers::NginxRtmpOptions{}};
  QUENTH_START_PEER(plain.Start());
  const auto result = runDemo({"--seconds=2", "--meeting-url=rtmps://127.0.0.1:" + std::to_string(plain.Port()) + "/live"},
                              {noSoundServer()});
  ASSERT_FALSE(result.timed_out) << result.Describe();
  EXPECT_EQ(result.exit_code, kConnectionFailedExitStatus) << result.Describe();
  // The pages reported at their time: the program did not wait for them in vain.
  EXPECT_NE(result.output.find("  player connection: not made within 2 s\n"), std::string::npos) << result.output;
  EXPECT_EQ(log().find("the pages did not report in time"), std::string::npos) << log();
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
      {{"--bogus"}, kUsageExitStatus, "demo-meeting: unknown option '--bogus'"},
      {{"--meeting-url=http://127.0.0.1/live"}, kUsageExitStatus,
       "cefquenth: --meeting-url \"http://127.0.0.1/live\" is not an rtmp://, rtmps:// or rtmpt:// URL"},
  };
  for (const Case& c : cases) {
    const auto result = runDemo(c.args);
    EXPECT_EQ(result.exit_code, c.exitCode) << result.Describe();
    EXPECT_NE(result.errors.find(c.errors), std::string::npos) << result.Describe();
    EXPECT_EQ(result.output.find("Demo meeting on"), std::string::npos) << result.Describe();
  }
  const auto refusedUsage = runDemo({"--bogus"});
  EXPECT_NE(refusedUsage.errors.find("usage: tools/demo-meeting"), std::string::npos) << refusedUsage.Describe();
  const auto help = runDemo({"--help"});
  EXPECT_EQ(help.exit_code, 0) << help.Describe();
  EXPECT_NE(help.output.find("usage: tools/demo-meeting"), std::string::npos) << help.Describe();
  EXPECT_NE(help.output.find("Exit statuses"), std::string::npos) << help.Describe();

  const auto programHelp = runProgram({"--help"});
  EXPECT_EQ(programHelp.exit_code, 0) << programHelp.Describe();
  EXPECT_NE(programHelp.output.find("usage: cefquenth"), std::string::npos) << programHelp.Describe();
  const auto programUnknown = runProgram({"--demo-meeting", "--seconds=3"});
  EXPECT_EQ(programUnknown.exit_code, kUsageExitStatus) << programUnknown.Describe();
  EXPECT_NE(programUnknown.errors.find("cefquenth: unknown option --seconds=3\nusage: cefquenth"), std::string::npos)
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
}

TEST_F(DemoMeetingTest, WithADisplayTheSecondsStillEndTheMeeting) {
  const auto result = runDemo({"--seconds=" + std::to_string(kSeconds)}, {displayVariable(), noSoundServer()});
  expectMediaBothWays(result);
  EXPECT_NE(log().find("Demo meeting over; closing"), std::string::npos) << log();
}
