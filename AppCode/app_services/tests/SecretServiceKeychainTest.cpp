// The keychain in a secret service: on a private session bus with gnome-keyring, a refresh token
// and a session cookie saved through the platform utilities are the service's network-password
// items (secret-tool finds them), read back, cleared, and never written to the store file; one the
// service refuses, or whose prompt the user cancels, is kept in the file and said once, and a save
// returns while the service's prompt is open.
#include "app_services/MacPlatformUtils.h"
#include "desktop/testing/XvfbServer.h"
#include "mac/NSURLCredentialStorage.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// After gtest: X11's macros (None, Bool) would change its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quenth::testpeers::RunProgram;
constexpr const char kInnerSwitch[] = "KEYCHAIN_ON_A_SESSION_BUS";

// gnome-keyring's secret service, a process of this test on its session bus: with an unlocked
// login keyring (`unlocked`, as a desktop session has) or with none. Nothing asks the bus for the
// service before it owns the name: the bus would start another.
class CKeyringDaemon {
 public:
  explicit CKeyringDaemon(bool unlocked) {
    std::vector<std::string> command{"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets"};
    fs::path input = "/dev/null";
    if (unlocked) {
      input = folder_.Path() / "password";
      std::ofstream(input) << "test-password";
      command.push_back("--unlock");
    }
    pid_ = quenth::testpeers::SpawnProcess(command, folder_.Path(), input, folder_.Path() / "out",
                                           folder_.Path() / "err", &error_);
  }
  ~CKeyringDaemon() {
    if (pid_ > 0) (void)quenth::testpeers::ReapProcessGroup(pid_);
  }
  CKeyringDaemon(const CKeyringDaemon&) = delete;
  CKeyringDaemon& operator=(const CKeyringDaemon&) = delete;
  // Waits until the daemon owns the service's name.
  bool owned() {
    if (pid_ <= 0) return false;
    wait_ = RunProgram({"/usr/bin/gdbus", "wait", "--session", "--timeout", "60", "org.freedesktop.secrets"}, 90s);
    return wait_.exit_code == 0;
  }
  std::string describe() const { return error_ + wait_.Describe(); }

 private:
  quenth::testpeers::TempDirectory folder_{"keyringdaemon"};
  std::string error_;
  pid_t pid_ = -1;
  quenth::testpeers::ProgramResult wait_;
};

// Runs one case of this program on a session bus of its own, in a home of its own, with
// `environment` added (else without a display).
quenth::testpeers::ProgramResult runOnPrivateBus(const quenth::testpeers::TempDirectory& folder,
                                                 const std::string& filter,
                                                 const std::vector<std::string>& environment = {}) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> command{"/usr/bin/env", "-u", "DISPLAY", "HOME=" + folder.Path().string(),
                                   "XDG_RUNTIME_DIR=" + (folder.Path() / "runtime").string(),
                                   "XDG_DATA_HOME=" + (folder.Path() / "data").string(),
                                   std::string(kInnerSwitch) + "=1", "NO_AT_BRIDGE=1",
                                   // glib's bus threads keep allocations of their own to the end.
                                   "ASAN_OPTIONS=detect_leaks=0"};
  command.insert(command.end(), environment.begin(), environment.end());
  command.insert(command.end(), {"/usr/bin/dbus-run-session", "--", self, "--gtest_filter=" + filter});
  return RunProgram(command, 180s);
}

// The keyring prompter's shown window on $DISPLAY; 0 while there is none.
unsigned long shownPrompter() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      XWindowAttributes attributes;
      XClassHint hint{};
      if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
      if (XGetClassHint(display, children[i], &hint) != 0) {
        if (hint.res_name != nullptr && std::string(hint.res_name) == "gcr-prompter") found = children[i];
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
    }
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(display);
  return found;
}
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
  const auto result = runOnPrivateBus(folder, "SecretServiceKeychain.Inside");
  EXPECT_EQ(result.exit_code, 0) << result.Describe();
  EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.Describe();
}

// A service that refuses (no keyring yet, and the prompt for a new one goes away unanswered, as
// when the user cancels it): the page's save returns at once, the item is kept in the file for the
// user alone and read back, and standard error says so once, without the secret.
TEST(SecretServiceKeychain, RefusedUnderAPrivateSessionBus) {
  quenth::testpeers::TempDirectory folder("keychainrefused");
  fs::create_directories(folder.Path() / "runtime");
  fs::permissions(folder.Path() / "runtime", fs::perms::owner_all);
  const auto result = runOnPrivateBus(folder, "SecretServiceKeychain.InsideRefused");
  EXPECT_EQ(result.exit_code, 0) << result.Describe();
  EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.Describe();
  const std::string said = "the secret service did not store a keychain item";
  const size_t first = result.errors.find(said);
  EXPECT_NE(first, std::string::npos) << result.errors;
  EXPECT_EQ(result.errors.find(said, first + 1), std::string::npos) << "said once: " << result.errors;
  EXPECT_EQ(result.errors.find("secret-one"), std::string::npos) << result.errors;
  EXPECT_EQ(result.errors.find("secret-two"), std::string::npos) << result.errors;
}

// The service prompting for a new keyring's password on a display: the page's save returns while
// the prompt is open, its item is read back meanwhile, and once the user cancels the prompt it is
// kept in the file.
TEST(SecretServiceKeychain, PromptUnderAPrivateSessionBus) {
  quenth::testpeers::TempDirectory folder("keychainprompt");
  fs::create_directories(folder.Path() / "runtime");
  fs::permissions(folder.Path() / "runtime", fs::perms::owner_all);
  desktop::testing::CXvfbServer xvfb{1024, 768};
  std::string error;
  ASSERT_TRUE(xvfb.start(error)) << error;
  // The bus starts the prompter with its own environment: the display goes in before it.
  const auto result = runOnPrivateBus(folder, "SecretServiceKeychain.InsidePrompt", {"DISPLAY=" + xvfb.displayName()});
  EXPECT_EQ(result.exit_code, 0) << result.Describe();
  EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.Describe();
}

TEST(SecretServiceKeychain, InsidePrompt) {
  if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by PromptUnderAPrivateSessionBus";
  CKeyringDaemon daemon(false);
  ASSERT_TRUE(daemon.owned()) << daemon.describe();
  ASSERT_EQ(NSURLCredentialStorage::backend(), NSURLCredentialStorage::Backend::secretService);
  CPlatformUtils::SaveRefreshToken(L"https://meet.example.com", L"secret-three");
  // Back while the service asks for the new keyring's password.
  unsigned long prompt = 0;
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return (prompt = shownPrompter()) != 0; }, 60s));
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://meet.example.com"), L"secret-three");
  // The user cancels it.
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr);
  desktop::testing::RequestClose(display, prompt);
  NSURLCredentialStorage::waitForWrites();
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://meet.example.com"), L"secret-three");
  std::ifstream in(NSURLCredentialStorage::storeFile());
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("secret-three"), std::string::npos);
  NSURLCredentialStorage::setBackendForTesting(std::nullopt);
}

TEST(SecretServiceKeychain, InsideRefused) {
  if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by RefusedUnderAPrivateSessionBus";
  // No login keyring and no display for the prompter: a store to the default keyring is refused.
  ::unsetenv("DISPLAY");
  CKeyringDaemon daemon(false);
  ASSERT_TRUE(daemon.owned()) << daemon.describe();
  ASSERT_EQ(NSURLCredentialStorage::backend(), NSURLCredentialStorage::Backend::secretService);

  CPlatformUtils::SaveRefreshToken(L"https://meet.example.com", L"secret-one");
  // Seen at once, before the service has answered.
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://meet.example.com"), L"secret-one");
  CPlatformUtils::SaveRefreshToken(L"https://meet.example.com", L"secret-two");
  NSURLCredentialStorage::waitForWrites();
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://meet.example.com"), L"secret-two");
  // Kept in the file, for the user alone, the newer one only.
  const fs::path file = NSURLCredentialStorage::storeFile();
  ASSERT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream in(file);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text.find("secret-one"), std::string::npos);
  EXPECT_NE(text.find("secret-two"), std::string::npos);
  // Not in the service.
  EXPECT_NE(RunProgram({"/usr/bin/secret-tool", "lookup", "server", "meet.example.com"}, 60s).exit_code, 0);

  EXPECT_TRUE(CPlatformUtils::clearRefreshToken());
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://meet.example.com"), L"");
  NSURLCredentialStorage::setBackendForTesting(std::nullopt);
}

TEST(SecretServiceKeychain, Inside) {
  if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by UnderAPrivateSessionBus";
  CKeyringDaemon daemon(true);
  ASSERT_TRUE(daemon.owned()) << daemon.describe();
  ASSERT_EQ(NSURLCredentialStorage::backend(), NSURLCredentialStorage::Backend::secretService);

  const std::wstring token = L"refresh-token-secret";
  CPlatformUtils::SaveRefreshToken(L"https://meet.example.com", token);
  CPlatformUtils::SaveCookie(L"https://meet.example.com", {{L"SESSION", L"cookie-secret"}, {L"domain", L".example.com"}});
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://meet.example.com"), token);
  EXPECT_EQ(CPlatformUtils::GetRefreshToken(L"https://other.example.com"), L"");
  EXPECT_EQ(CPlatformUtils::GetCookie(L"https://meet.example.com").at(L"SESSION"), L"cookie-secret");
  EXPECT_TRUE(CPlatformUtils::haveSessionCookies());

  // The desktop's own tool sees the token as a network password of the server, once written.
  NSURLCredentialStorage::waitForWrites();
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
