#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "fakeprograms/fakeprogram.h"
#include "launchd/Launchctl.h"
#include "launchd/Quarantine.h"
#include "testpeers/tempdirectory.h"

namespace {

using quenth::fakeprograms::Args;
using quenth::fakeprograms::FakeProgram;

class LaunchctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    ::setenv("PATH", (dir_.Path() / "bin").c_str(), 1);
    // A runtime folder of the test's own: no service manager of the user's is reached.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    savedRuntime_ = runtime != nullptr ? std::optional<std::string>(runtime) : std::nullopt;
    std::filesystem::create_directories(dir_.Path() / "runtime");
    ::setenv("XDG_RUNTIME_DIR", (dir_.Path() / "runtime").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    if (savedRuntime_) ::setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }

  quenth::testpeers::TempDirectory dir_{"launchctl"};
  std::string savedPath_;
  std::optional<std::string> savedRuntime_;
};

// The user's folders follow the XDG variables that name absolute folders, else the home's
// defaults; the agents' property lists lie in the data folder.
TEST(LaunchdUserFolders, FollowTheXdgVariablesWhenTheyAreAbsolute) {
  std::optional<std::string> saved[2];
  const char* names[2] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  for (int i = 0; i < 2; ++i) {
    if (const char* value = std::getenv(names[i])) saved[i] = value;
  }
  struct Case {
    const char* config;
    const char* data;
    std::filesystem::path configFolder, dataFolder;
  };
  const Case cases[] = {
      {nullptr, nullptr, "/home/ann/.config", "/home/ann/.local/share"},
      {"/x/conf", "/x/data", "/x/conf", "/x/data"},
      {"relative/conf", "", "/home/ann/.config", "/home/ann/.local/share"},
  };
  for (const Case& c : cases) {
    c.config ? (void)::setenv(names[0], c.config, 1) : (void)::unsetenv(names[0]);
    c.data ? (void)::setenv(names[1], c.data, 1) : (void)::unsetenv(names[1]);
    EXPECT_EQ(launchd::Launchctl::userConfigFolder("/home/ann"), c.configFolder);
    EXPECT_EQ(launchd::Launchctl::userDataFolder("/home/ann"), c.dataFolder);
    EXPECT_EQ(launchd::Launchctl::userAgentsFolder("/home/ann"), c.dataFolder / "LaunchAgents");
  }
  for (int i = 0; i < 2; ++i) saved[i] ? (void)::setenv(names[i], saved[i]->c_str(), 1) : (void)::unsetenv(names[i]);
}

// Where the user's service manager runs, an agent's load enables and starts its user unit and
// unload stops and disables it; launchctl is not asked.
TEST_F(LaunchctlTest, WithAUserServiceManagerAgentsAreUserUnits) {
  FakeProgram launchctl(dir_.Path() / "bin" / "launchctl");
  FakeProgram systemctl(dir_.Path() / "bin" / "systemctl");
  EXPECT_FALSE(launchd::Launchctl::userSystemdRuns()) << "no manager's socket yet";
  std::filesystem::create_directories(dir_.Path() / "runtime" / "systemd");
  std::ofstream(dir_.Path() / "runtime" / "systemd" / "private") << "";
  ASSERT_TRUE(launchd::Launchctl::userSystemdRuns());
  const std::string plist = (dir_.Path() / ".local/share/LaunchAgents/com.velnor.quenthDetector.plist").string();
  EXPECT_TRUE(launchd::Launchctl::shared().load(plist));
  EXPECT_TRUE(launchd::Launchctl::shared().unload(plist));
  EXPECT_EQ(systemctl.Runs(), (std::vector<Args>{{"--user", "daemon-reload"},
                                                 {"--user", "enable", "--now", "com.velnor.quenthDetector.service"},
                                                 {"--user", "disable", "--now", "com.velnor.quenthDetector.service"}}));
  EXPECT_TRUE(launchctl.Runs().empty());
}

TEST_F(LaunchctlTest, RunsTheToolWithThePathAsOneArgument) {
  FakeProgram tool(dir_.Path() / "bin" / "launchctl");
  const std::string plist = (dir_.Path() / "Library/Launch Agents/$(touch x) 'a'.plist").string();
  EXPECT_TRUE(launchd::Launchctl::shared().unload(plist));
  EXPECT_TRUE(launchd::Launchctl::shared().load(plist));
  EXPECT_EQ(tool.Runs(), (std::vector<Args>{{"unload", plist}, {"load", plist}}));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "x"));
}

TEST_F(LaunchctlTest, FailingOrMissingToolReportsFalse) {
  EXPECT_FALSE(launchd::Launchctl::shared().load("/nowhere.plist"));
  FakeProgram tool(dir_.Path() / "bin" / "launchctl", {.exit_status = 3});
  EXPECT_FALSE(launchd::Launchctl::shared().load("/nowhere.plist"));
  EXPECT_EQ(tool.Runs().size(), 1u);
}

TEST(QuarantineTest, MarkIsRemovedFromTheWholeTreeButNotThroughLinks) {
  quenth::testpeers::TempDirectory dir("quarantine");
  quenth::testpeers::TempDirectory outside("quarantine-outside");
  const auto bundle = dir.Path() / "Velnor Quenth.app";
  std::filesystem::create_directories(bundle / "Contents/MacOS");
  std::ofstream(bundle / "Contents/MacOS/Velnor Quenth") << "x";
  std::ofstream(outside.Path() / "kept") << "x";
  std::filesystem::create_directory_symlink(outside.Path(), bundle / "Contents/link");
  const char* mark = launchd::Quarantine::kAttribute;
  for (const auto& p : {bundle, bundle / "Contents/MacOS/Velnor Quenth", outside.Path() / "kept"}) {
    if (::setxattr(p.c_str(), mark, "0081", 4, 0) != 0) GTEST_SKIP() << "no user attributes here: " << errno;
  }
  EXPECT_TRUE(launchd::Quarantine::shared().removeRecursively(bundle));
  char value[16];
  EXPECT_LT(::getxattr(bundle.c_str(), mark, value, sizeof value), 0);
  EXPECT_LT(::getxattr((bundle / "Contents/MacOS/Velnor Quenth").c_str(), mark, value, sizeof value), 0);
  EXPECT_EQ(::getxattr((outside.Path() / "kept").c_str(), mark, value, sizeof value), 4);
  EXPECT_FALSE(launchd::Quarantine::shared().removeRecursively(dir.Path() / "absent"));
}

}  // namespace
