// The keychain in a secret service: on a private session bus with gnome-keyring, a refresh token
// and a session cookie saved through the platform utilities are the service's network-password
// items (secret-tool finds them), read back, cleared, and never written to the store file.
#include "app_services/MacPlatformUtils.h"
#include "mac/NSURLCredentialStorage.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quenth::testpeers::RunProgram;
constexpr const char kInnerSwitch[] = "KEYCHAIN_ON_A_SESSION_BUS";
}  // namespace

TEST(SecretServiceKeychain, UnderAPrivateSessionBus) {
  quenth::testpeers::TempDirectory folder("keychainbus");
  fs::create_directories(folder.Path() / "runtime");
  fs::permissions(folder.Path() / "runtime", fs::perms::owner_all);
  {
    // Without a session bus the store is the file.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedBus = bus != nullptr ? bus : "", savedRuntime = runtime != nullptr ? runtime : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", (folder.Path() / "runtime").c_str(), 1);
    NSURLCredentialStorage::setBackendForTesting(std::nullopt);
    EXPECT_EQ(NSURLCredentialStorage::backend(), NSURLCredentialStorage::Backend::file);
    NSURLCredentialStorage::setBackendForTesting(std::nullopt);
    if (bus != nullptr) ::setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
    if (runtime != nullptr) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto result = RunProgram(
      {"/usr/bin/env", "HOME=" + folder.Path().string(), "XDG_RUNTIME_DIR=" + (folder.Path() / "runtime").string(),
       "XDG_DATA_HOME=" + (folder.Path() / "data").string(), std::string(kInnerSwitch) + "=1",
       // glib's bus threads keep allocations of their own to the end.
       "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/dbus-run-session", "--", self,
       "--gtest_filter=SecretServiceKeychain.Inside"},
      180s);
  EXPECT_EQ(result.exit_code, 0) << result.Describe();
  EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.Describe();
}

TEST(SecretServiceKeychain, Inside) {
  if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by UnderAPrivateSessionBus";
  // An unlocked login keyring, as a desktop session has; the daemon is a process of this test.
  // Nothing asks the bus for the service before it owns the name: the bus would start another.
  quenth::testpeers::TempDirectory folder("keyringdaemon");
  std::ofstream(folder.Path() / "password") << "test-password";
  std::string error;
  const pid_t daemon = quenth::testpeers::SpawnProcess(
      {"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, folder.Path(),
      folder.Path() / "password", folder.Path() / "out", folder.Path() / "err", &error);
  ASSERT_GT(daemon, 0) << error;
  struct Reap {
    pid_t pid;
    ~Reap() { (void)quenth::testpeers::ReapProcessGroup(pid); }
  } reap{daemon};
  const auto owned =
      RunProgram({"/usr/bin/gdbus", "wait", "--session", "--timeout", "60", "org.freedesktop.secrets"}, 90s);
  ASSERT_EQ(owned.exit_code, 0) << owned.Describe();
  ASSERT_EQ(NSURLCredentialStorage::backend(), NSURLCredentialStorage::Backend::secretService);

  const std::wstring token = L"refresh-token-secret";
  CPlatformUtils::SaveRefreshToken(L"https://meet.example.com", token);
  CPlatformUtils::SaveCookie(L"https://meet.example.com", {{L"SESSION", L"cookie-secret"}, {L"domain", L".example.com"}});
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://meet.example.com"), token);
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://other.example.com"), L"");
  EXPECT_EQ(CPlatformUtils::GetCookie(L"https://meet.example.com").at(L"SESSION"), L"cookie-secret");
  EXPECT_TRUE(CPlatformUtils::haveSessionCookies());

  // The desktop's own tool sees the token as a network password of the server.
  const auto lookup = RunProgram({"/usr/bin/secret-tool", "lookup", "server", "meet.example.com", "protocol", "https",
                                  "user", "com.velnor.cefquenth.app.extra"},
                                 60s);
  EXPECT_EQ(lookup.output, "refresh-token-secret") << lookup.Describe();
  std::error_code missing;
  EXPECT_FALSE(fs::exists(NSURLCredentialStorage::storeFile(), missing)) << "nothing is written to the file";

  EXPECT_TRUE(CPlatformUtils::clearRefreshToken());
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://meet.example.com"), L"");
  EXPECT_TRUE(CPlatformUtils::clearCookies());
  EXPECT_FALSE(CPlatformUtils::haveSessionCookies());
  EXPECT_NE(RunProgram({"/usr/bin/secret-tool", "lookup", "server", "meet.example.com"}, 60s).exit_code, 0);
  NSURLCredentialStorage::setBackendForTesting(std::nullopt);
}
