// The local connection under callers that attack it: callers that stay connected or trickle
// bytes, floods of empty lines, many callers at once.
#include "app_base/testing/TestBundle.h"

#include "app_services/LocalConnectionListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr auto kWait = 10s;

class Caller {
 public:
  explicit Caller(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Caller() { close(fd_); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  bool connected() const { return connected_; }
  bool send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // True when the listener closed the connection within `timeout`.
  bool waitForClose(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char byte;
    return recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};
}  // namespace

class LocalConnectionHostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bundle.root() / "run");
    chmod((bundle.root() / "run").c_str(), 0700);
  }
  std::string socketPath() const { return (bundle.root() / "run" / "quenth" / "localconnection.sock").string(); }
  std::vector<std::string> waitForMethods(size_t count) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, kWait, [&] { return methods.size() >= count; });
    return methods;
  }
  CLocalConnectionListener::Delivery recorder() {
    return [this](TLocalConnectionCall&& call) {
      std::lock_guard lock(mutex);
      methods.push_back(call.header.methodName);
      cv.notify_all();
    };
  }
  static std::string callLine(const std::string& method) { return R"({"method":")" + method + R"(","arguments":[]})" "\n"; }

  TestBundle bundle;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> methods;
};

// Callers that stay connected without finishing do not keep another caller out: its call is
// delivered while they are all still connected.
TEST_F(LocalConnectionHostileTest, LingeringCallersDoNotKeepOthersOut) {
  CLocalConnectionListener listener(recorder());
  listener.setCallerDeadline(60s);
  ASSERT_TRUE(listener.start(socketPath()));
  constexpr int kLingering = 4;
  std::vector<std::unique_ptr<Caller>> lingering;
  for (int i = 0; i < kLingering; ++i) {
    lingering.push_back(std::make_unique<Caller>(socketPath()));
    ASSERT_TRUE(lingering.back()->connected());
    ASSERT_TRUE(lingering.back()->send(callLine("first" + std::to_string(i)) + R"({"method":)"));
  }
  ASSERT_EQ(waitForMethods(kLingering).size(), static_cast<size_t>(kLingering));
  Caller other(socketPath());
  ASSERT_TRUE(other.send(callLine("other")));
  auto got = waitForMethods(kLingering + 1);
  ASSERT_EQ(got.size(), static_cast<size_t>(kLingering + 1));
  EXPECT_EQ(got.back(), "other");
  for (auto& c : lingering) EXPECT_FALSE(c->waitForClose(0ms));
}

// A caller that trickles bytes, each well inside the deadline, is dropped when the deadline for its
// whole connection has passed; its unfinished call is not delivered.
TEST_F(LocalConnectionHostileTest, TricklingCallerIsDroppedAtItsDeadline) {
  CLocalConnectionListener listener(recorder());
  listener.setCallerDeadline(300ms);
  ASSERT_TRUE(listener.start(socketPath()));
  Caller slow(socketPath());
  const std::string line = R"({"method":"late","arguments":[)" + std::string(2000, ' ') + "]}";
  bool closed = false;
  for (size_t i = 0; i < line.size() && !closed; ++i) {
    if (!slow.send(line.substr(i, 1))) break;
    closed = slow.waitForClose(50ms);  // the attacker's pace, ended early by the listener's close
  }
  EXPECT_TRUE(closed || slow.waitForClose(kWait));
  Caller next(socketPath());
  ASSERT_TRUE(next.send(callLine("next")));
  auto got = waitForMethods(1);
  EXPECT_EQ(got, std::vector<std::string>{"next"});
}

// A megabyte of empty lines is skipped quickly enough that the call after it comes inside a short
// deadline; many callers at once are all delivered.
TEST_F(LocalConnectionHostileTest, EmptyLineFloodAndManyCallers) {
  CLocalConnectionListener listener(recorder());
  listener.setCallerDeadline(3s);
  ASSERT_TRUE(listener.start(socketPath()));
  {
    Caller flood(socketPath());
    ASSERT_TRUE(flood.send(std::string(1 << 20, '\n') + std::string(1000, '\r') + "\n" + callLine("after")));
    EXPECT_EQ(waitForMethods(1), std::vector<std::string>{"after"});
  }
  // Each caller hangs up after its call, as the legacy application does; most wait in the
  // listen queue meanwhile.
  constexpr int kCallers = 100;
  for (int i = 0; i < kCallers; ++i) ASSERT_TRUE(Caller(socketPath()).send(callLine("c")));
  EXPECT_EQ(waitForMethods(kCallers + 1).size(), static_cast<size_t>(kCallers + 1));
}

// Two thousand callers at once all get through: those beyond the ones served together wait in
// the listen queue instead of being refused.
TEST_F(LocalConnectionHostileTest, ABurstOfCallersIsNotRefused) {
  CLocalConnectionListener listener(recorder());
  ASSERT_TRUE(listener.start(socketPath()));
  constexpr int kCallers = 2000;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  socketPath().copy(addr.sun_path, sizeof addr.sun_path - 1);
  std::vector<int> callers;
  int refused = 0;
  for (int i = 0; i < kCallers; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ++refused;
      close(fd);
      continue;
    }
    callers.push_back(fd);
  }
  EXPECT_EQ(refused, 0);
  const std::string line = callLine("burst");
  for (int fd : callers) {
    EXPECT_EQ(send(fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
    close(fd);
  }
  EXPECT_EQ(waitForMethods(callers.size()).size(), callers.size());
}
