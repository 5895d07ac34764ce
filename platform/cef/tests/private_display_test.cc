// The private X server: it starts on a display of its own, accepts connections there, and is
// gone when its owner lets go of it; EnsureDisplay starts one only when DISPLAY is unset.
#include "src/private_display.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace cef_internal {
namespace {

// Whether the X server of ":N" accepts a connection on its local socket.
bool Accepts(const std::string& display) {
  const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(PrivateDisplay, TwoServersGetDisplaysOfTheirOwnAndEndWithTheirOwners) {
  std::string error;
  auto first = PrivateDisplay::Start(error);
  ASSERT_TRUE(first) << error;
  auto second = PrivateDisplay::Start(error);
  ASSERT_TRUE(second) << error;
  EXPECT_NE(first->name(), second->name());
  EXPECT_EQ(first->name().rfind(':', 0), 0u);
  EXPECT_TRUE(Accepts(first->name()));
  EXPECT_TRUE(Accepts(second->name()));
  const pid_t pid = first->pid();
  first.reset();
  // (Its display number is free again, and another test may have taken it already.)
  EXPECT_FALSE(Alive(pid));
  EXPECT_TRUE(Accepts(second->name()));
}

class EnsureDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* display = std::getenv("DISPLAY")) saved_ = display, had_ = true;
  }
  void TearDown() override {
    ReleaseDisplay();
    if (had_) ::setenv("DISPLAY", saved_.c_str(), 1);
    else ::unsetenv("DISPLAY");
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(EnsureDisplayTest, WithoutDisplayStartsOneSetsItAndStopsItAtRelease) {
  ::unsetenv("DISPLAY");
  std::string error;
  const std::string name = EnsureDisplay(error);
  ASSERT_FALSE(name.empty()) << error;
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  EXPECT_EQ(name, std::getenv("DISPLAY"));
  EXPECT_TRUE(Accepts(name));
  EXPECT_EQ(EnsureDisplay(error), name) << "a second call keeps the server it started";
  const pid_t pid = PrivateDisplayPid();
  ASSERT_GT(pid, 0);
  ReleaseDisplay();
  EXPECT_EQ(std::getenv("DISPLAY"), nullptr);
  EXPECT_FALSE(Alive(pid));
  EXPECT_EQ(PrivateDisplayPid(), 0);
}

TEST_F(EnsureDisplayTest, ASetDisplayIsUsedAsItIs) {
  ::setenv("DISPLAY", ":4711", 1);
  std::string error;
  EXPECT_EQ(EnsureDisplay(error), ":4711");
  EXPECT_EQ(PrivateDisplayPid(), 0);
  ReleaseDisplay();
  EXPECT_STREQ(std::getenv("DISPLAY"), ":4711") << "a display the process did not start is left alone";
}

}  // namespace
}  // namespace cef_internal
