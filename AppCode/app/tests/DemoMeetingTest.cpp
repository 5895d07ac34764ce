// The demo meeting as the README's run command starts it: the launcher starts nginx with its RTMP
// module and runs the built program on it, headless, for a few seconds; the summary on standard
// output and the exit status tell whether media went both ways.
#include "audiodevices/testing/PulseDaemon.h"
#include "testpeers/loopbackports.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <csignal>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr int kSeconds = 4;
constexpr int kNoMediaExitStatus = 3;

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
};
}  // namespace

TEST_F(DemoMeetingTest, WithoutASoundServerTheSyntheticCameraAndMicrophoneGoBothWays) {
  const auto result = runDemo({"--seconds=" + std::to_string(kSeconds)},
                              {"PULSE_SERVER=unix:" + (dir.Path() / "no-such-socket").string()});
  expectMediaBothWays(result);
  EXPECT_TRUE(std::regex_search(result.output, std::regex(R"(^Demo meeting on rtmp://127\.0\.0\.1:\d+/live\n)")))
      << result.output;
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

TEST_F(DemoMeetingTest, AMeetingServerThatIsNotThereEndsWithoutMedia) {
  const auto port = quenth::testpeers::PickFreeLoopbackPort();
  const auto result = runDemo({"--seconds=2", "--meeting-url=rtmp://127.0.0.1:" + std::to_string(port) + "/live"},
                              {"PULSE_SERVER=unix:" + (dir.Path() / "no-such-socket").string()});
  ASSERT_FALSE(result.timed_out) << result.Describe();
  EXPECT_EQ(result.exit_code, kNoMediaExitStatus) << result.Describe();
  EXPECT_NE(result.output.find("  media went both ways: no\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("  video frames: 0 sent, 0 received\n"), std::string::npos) << result.output;
}

TEST_F(DemoMeetingTest, WrongDemoOptionsAreRefused) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--seconds=0"}, {"--seconds=ten"},
                                               {"--meeting-url=http://127.0.0.1/live"}}) {
    const auto result = runDemo(args);
    EXPECT_EQ(result.exit_code, 1) << result.Describe();
    EXPECT_NE(result.errors.find("cefquenth: "), std::string::npos) << result.Describe();
  }
}

TEST_F(DemoMeetingTest, WithADisplayTheMeetingRunsUntilClosedAndThenSumsUp) {
  std::string error;
  // No window reaches a screen here: the display only has to be named.
  const pid_t pid = quenth::testpeers::SpawnProcess(
      demoCommand({"--seconds=1"}, {"DISPLAY=:99", "PULSE_SERVER=unix:" + (dir.Path() / "no-such-socket").string()}),
      dir.Path(), {}, dir.Path() / "out.txt", dir.Path() / "err.txt", &error);
  ASSERT_GT(pid, 0) << error;
  // Flushed as it happens with a display: the pages are up, and the one-second limit is not theirs.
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
