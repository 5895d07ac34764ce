// The detector process: port choice, the watcher that removes the launch agent, and the shipped
// program started from a bundle the way the launch agent starts it.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "DetectorTestBundle.h"
#include "QuenthDetector/DetectorProcess.h"
#include "fakeprograms/fakeprogram.h"
#include "mac/NSBundle.h"
#include "testpeers/waitfor.h"
#include "testpeers/loopbackports.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"

namespace {

using namespace std::chrono_literals;
using detector::testing::DetectorTestBundle;
using quenth::fakeprograms::Args;
using quenth::fakeprograms::FakeProgram;

// How often the process has given up the processor of its own accord, as the kernel counts it
// (-1 when it cannot be read). The watcher does so once a round, in its sleep between checks.
long VoluntarySwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Holds a port the way another program would: listening on the wildcard address.
class PortHolder {
 public:
  explicit PortHolder(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    // Lingering connections of an earlier detector on the port must not keep the holder out.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    held_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
  }
  ~PortHolder() { ::close(fd_); }
  // False when another program listens there.
  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

class EnvironmentGuard {
 public:
  EnvironmentGuard(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvironmentGuard() { had_ ? (void)::setenv(name_, old_.c_str(), 1) : (void)::unsetenv(name_); }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(DetectorListingTest, PortsComeFromTheAddressColumn) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"*:10042", 10042},      {"127.0.0.1:54321->127.0.0.1:10042", 54321},
      {"NAME", std::nullopt},  {"localhost:http", std::nullopt},
      {"*:", std::nullopt},    {"*:99999", std::nullopt},
      {"*:123456789012345678901234567890", std::nullopt},
      {"*:80\n", 80},
  };
  for (const auto& [line, port] : cases) EXPECT_EQ(detector::portOfListingLine(line), port) << line;
  EXPECT_TRUE(detector::isNumber("0123"));
  EXPECT_FALSE(detector::isNumber("12a"));
}

TEST(DetectorListingTest, ListingSkipsItsHeadingAndShortLines) {
  quenth::testpeers::TempDirectory dir("listing");
  FakeProgram lsof(dir.Path() / "lsof",
                   {.output = "COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                              "d 1 u 3u IPv4 1 0t0 TCP *:10042 (LISTEN)\n"
                              "c 2 u 4u IPv4 2 0t0 TCP 127.0.0.1:54321->127.0.0.1:10042 (ESTABLISHED)\n"
                              "short line\n"});
  EnvironmentGuard path("PATH", dir.Path().string());
  EXPECT_EQ(detector::getInUsePorts(), (std::vector<std::uint16_t>{10042, 54321}));
  EXPECT_EQ(lsof.Runs(), (std::vector<Args>{{"-i", "TCP"}, {"-i", "UDP"}}));
}

TEST(DetectorPortTest, FirstPortThatNobodyListensOnIsChosen) {
  const auto ports = quenth::testpeers::PickFreeLoopbackPorts(3);
  PortHolder first(ports[0]);
  ASSERT_TRUE(first.Held());
  EXPECT_TRUE(detector::port_in_use(ports[0]));
  EXPECT_FALSE(detector::port_in_use(ports[1]));
  EXPECT_EQ(detector::chooseFreePort(ports), ports[1]);
  PortHolder second(ports[1]), third(ports[2]);
  EXPECT_EQ(detector::chooseFreePort(ports), std::nullopt);
}

TEST(DetectorWatcherTest, RemovedApplicationUnloadsAndDeletesTheAgentAndItsLoginStartAndEndsTheProcess) {
  DetectorTestBundle bundle;
  // In the user's XDG folders, which the variables name.
  const auto agent = bundle.Root() / "data" / "LaunchAgents" / detector::kLaunchAgentFile;
  std::filesystem::create_directories(agent.parent_path());
  std::ofstream(agent) << "<plist/>";
  // The login start the installer wrote beside it.
  const auto autostart = bundle.Root() / "config" / "autostart" / detector::kLoginAutostartFile;
  std::filesystem::create_directories(autostart.parent_path());
  std::ofstream(autostart) << "[Desktop Entry]\n";
  FakeProgram launchctl(bundle.Root() / "bin" / "launchctl");
  EnvironmentGuard home("HOME", bundle.Root().string());
  EnvironmentGuard data("XDG_DATA_HOME", (bundle.Root() / "data").string());
  EnvironmentGuard config("XDG_CONFIG_HOME", (bundle.Root() / "config").string());
  EnvironmentGuard path("PATH", (bundle.Root() / "bin").string());
  NSBundle::overrideExecutablePathForTesting(bundle.DetectorExecutable().string());
  const pid_t child = ::fork();
  if (child == 0) {
    detector::checkIfAppIsInstalled(20ms);
    ::_exit(1);
  }
  // With the application in place the watcher keeps going: still there after rounds of its own.
  constexpr long kRounds = 5;
  quenth::testpeers::PollUntil(
      [&] { return VoluntarySwitches(child) >= kRounds || quenth::testpeers::HasExited(child); }, 20s);
  EXPECT_GE(VoluntarySwitches(child), kRounds);
  EXPECT_FALSE(quenth::testpeers::HasExited(child));
  std::filesystem::rename(bundle.AppBundle(), bundle.Root() / "trash.app");
  ASSERT_TRUE(quenth::testpeers::WaitForExit(child, 20s));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), detector::kExitApplicationRemoved);
  EXPECT_FALSE(std::filesystem::exists(agent));
  EXPECT_FALSE(std::filesystem::exists(autostart));
  EXPECT_EQ(launchctl.Runs(), (std::vector<Args>{{"unload", agent.string()}}));
  NSBundle::overrideExecutablePathForTesting("");
}

TEST(DetectorPortTest, TestPortListsAreCheckedWhole) {
  EXPECT_EQ(detector::parsePortList("40001"), (std::vector<std::uint16_t>{40001}));
  EXPECT_EQ(detector::parsePortList("1,65535,80"), (std::vector<std::uint16_t>{1, 65535, 80}));
  std::string sixteen, seventeen;
  for (int i = 1; i <= 17; ++i) (i <= 16 ? sixteen : seventeen) += (i > 1 ? "," : "") + std::to_string(40000 + i);
  EXPECT_EQ(detector::parsePortList(sixteen)->size(), detector::kMaxTestPorts);
  for (const std::string& bad : {std::string(""), std::string(","), std::string("80,"), std::string(",80"),
                                 std::string("0"), std::string("65536"), std::string("080080"), std::string("8O"),
                                 std::string("80 ,81"), std::string("-1"), sixteen + "," + seventeen}) {
    EXPECT_FALSE(detector::parsePortList(bad).has_value()) << bad;
  }
}

// Other runs of the suite (another build's, say) may hold the table's ports themselves: a lock
// on a file of a fixed name makes the case that holds them take turns with those. Waiting for
// it is a wait on the kernel's release, bounded by the test's time-out.
class PortTableLock {
 public:
  PortTableLock() : fd_(::open("/tmp/quenth-detector-port-table.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~PortTableLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  PortTableLock(const PortTableLock&) = delete;
  PortTableLock& operator=(const PortTableLock&) = delete;

 private:
  int fd_;
};

// The shipped program on ports of the test's own (the table's may be a running detector's).
class DetectorProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0 && !reaped_) quenth::testpeers::ReapProcessGroup(pid_);
  }
  int Reap() {
    reaped_ = true;
    return quenth::testpeers::ReapProcessGroup(pid_);
  }
  pid_t Start() {
    std::string error;
    const pid_t pid = quenth::testpeers::SpawnProcess({bundle_.DetectorExecutable().string()}, bundle_.Root(), {},
                                                      bundle_.Root() / "out.log", bundle_.Root() / "err.log", &error);
    EXPECT_GT(pid, 0) << error;
    pid_ = pid;
    return pid;
  }
  // The program's ports: `count` free ones of the test's own.
  std::vector<std::uint16_t> UseTestPorts(std::size_t count) {
    std::vector<std::uint16_t> ports = quenth::testpeers::PickFreeLoopbackPorts(count);
    std::string list;
    for (std::uint16_t port : ports) list += (list.empty() ? "" : ",") + std::to_string(port);
    ports_ = std::make_unique<EnvironmentGuard>(detector::kTestPortsVariable, list);
    return ports;
  }
  // The port among `ports` the process listens on, waiting for it to come up.
  std::optional<std::uint16_t> ListeningPort(pid_t pid, const std::vector<std::uint16_t>& ports) {
    std::optional<std::uint16_t> found;
    quenth::testpeers::PollUntil(
        [&] {
          for (std::uint16_t port : ports) {
            if (quenth::testpeers::IsListening(port, pid)) found = port;
          }
          return found.has_value() || quenth::testpeers::HasExited(pid);
        },
        20s);
    return found;
  }
  int ExitStatus(pid_t pid) {
    EXPECT_TRUE(quenth::testpeers::WaitForExit(pid, 20s));
    const int status = Reap();
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status);
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  DetectorTestBundle bundle_{std::filesystem::path(DETECTOR_EXECUTABLE)};
  EnvironmentGuard home_{"HOME", bundle_.Root().string()};
  std::unique_ptr<EnvironmentGuard> ports_;
};

// Beside a detector on the table's ports (held here where they are free; where they are not,
// one runs already): the program serves on the first free port of its list.
TEST_F(DetectorProgramTest, ServesFromItsBundleOnTheFirstFreePortBesideARunningDetector) {
  const PortTableLock lock;
  std::vector<std::unique_ptr<PortHolder>> table;
  for (std::uint16_t port : detector::kPortTable) table.push_back(std::make_unique<PortHolder>(port));
  const std::vector<std::uint16_t> ports = UseTestPorts(2);
  const auto first = std::make_unique<PortHolder>(ports[0]);
  ASSERT_TRUE(first->Held());
  const pid_t pid = Start();
  const auto port = ListeningPort(pid, ports);
  ASSERT_TRUE(port) << "not listening; " << ReadText(bundle_.Root() / "err.log");
  EXPECT_EQ(*port, ports[1]);
  auto r = quenth::testpeers::RunProgram({"/usr/bin/curl", "-sS", "-o", (bundle_.Root() / "got.png").string(), "-w",
                                          "%{http_code} %{content_type}",
                                          "http://127.0.0.1:" + std::to_string(*port) + "/appInstalled"},
                                         20s);
  EXPECT_EQ(r.output, "200 image/png") << r.Describe();
  EXPECT_EQ(std::filesystem::file_size(bundle_.Root() / "got.png"),
            std::filesystem::file_size(bundle_.DetectorBundle() / "Contents/Resources/response.png"));
  EXPECT_FALSE(quenth::testpeers::HasExited(pid));
  // It tells where it listens.
  const std::string line = "listening on http://127.0.0.1:" + std::to_string(*port) + "\n";
  EXPECT_TRUE(quenth::testpeers::PollUntil([&] { return ReadText(bundle_.Root() / "out.log") == line; }, 20s))
      << ReadText(bundle_.Root() / "out.log");
}

TEST_F(DetectorProgramTest, AllPortsTakenEndsWithStatusTwoAtOnce) {
  const std::vector<std::uint16_t> ports = UseTestPorts(4);
  std::vector<std::unique_ptr<PortHolder>> holders;
  std::string named;
  for (std::uint16_t port : ports) {
    holders.push_back(std::make_unique<PortHolder>(port));
    ASSERT_TRUE(holders.back()->Held()) << port;
    named += (named.empty() ? "" : ", ") + std::to_string(port);
  }
  EXPECT_EQ(ExitStatus(Start()), detector::kExitNoFreePort);
  EXPECT_EQ(ReadText(bundle_.Root() / "err.log"), "no free port among " + named + "\n");
}

TEST_F(DetectorProgramTest, AWrongTestPortListIsToldAndNothingIsServed) {
  EnvironmentGuard wrong{detector::kTestPortsVariable, "10042,http"};
  EXPECT_EQ(ExitStatus(Start()), detector::kExitNoFreePort);
  EXPECT_EQ(ReadText(bundle_.Root() / "err.log"),
            "QUENTH_DETECTOR_TEST_PORTS=10042,http is not a list of ports (1 to 16 numbers from 1 to 65535, separated by "
            "commas)\n");
}

}  // namespace
