// The login tokens: without a session bus they live in a file only the user may read; under a
// private session bus with gnome-keyring they are the secret service's items, which secret-tool
// (the desktop's own client) reads, and items it stored for the account are found and removed.
#include "products/player/QuenthAddIn/TokenKeychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace std::chrono_literals;
using quenth::testpeers::RunProgram;
namespace fs = std::filesystem;

constexpr const char kInnerSwitch[] = "TOKEN_KEYCHAIN_UNDER_BUS";
const LoginProtectionSpace kServer{"https", "meet.example.com", 0};
const LoginProtectionSpace kOther{"https", "other.example.com", 0};

}  // namespace

TEST(TokenKeychain, WithoutABusTheTokensLiveInAPrivateFile) {
    quenth::testpeers::TempDirectory folder("tokens");
    const std::string path = (folder.Path() / "config" / "tokens.json").string();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    EXPECT_FALSE(TokenKeychain::ServiceAnswers());
    {
        TokenKeychain keychain(false, path);
        EXPECT_FALSE(keychain.usesService());
        EXPECT_FALSE(keychain.GetToken(kServer).has_value());
        ASSERT_TRUE(keychain.SaveToken(kServer, "secret-1"));
        ASSERT_TRUE(keychain.SaveToken(kOther, "secret-2"));
        ASSERT_TRUE(keychain.SaveToken(kServer, "secret-3"));
        EXPECT_FALSE(keychain.SaveToken(kOther, ""));
    }
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(fs::path(path).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A later run reads them back.
    TokenKeychain keychain(false, path);
    EXPECT_EQ(keychain.GetToken(kServer), "secret-3");
    EXPECT_EQ(keychain.GetToken(kOther), "secret-2");
    EXPECT_EQ(keychain.FindTokens().size(), 2u);
    keychain.RemoveToken(kOther);
    EXPECT_FALSE(keychain.GetToken(kOther).has_value());
    EXPECT_EQ(keychain.RemoveAllTokens(), 1u);
    EXPECT_TRUE(keychain.FindTokens().empty());
    EXPECT_FALSE(TokenKeychain(false, path).GetToken(kServer).has_value());
}

// Runs this program's test below under dbus-run-session, with a private home and runtime folder.
TEST(TokenKeychain, UnderASessionBusTheSecretServiceHoldsThem) {
    quenth::testpeers::TempDirectory folder("keyring");
    fs::create_directories(folder.Path() / "runtime");
    fs::permissions(folder.Path() / "runtime", fs::perms::owner_all);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto result = RunProgram(
        {"/usr/bin/env", "HOME=" + folder.Path().string(), "XDG_RUNTIME_DIR=" + (folder.Path() / "runtime").string(),
         "XDG_DATA_HOME=" + (folder.Path() / "data").string(), std::string(kInnerSwitch) + "=1",
         // glib's bus threads keep allocations of their own to the end.
         "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/dbus-run-session", "--", self,
         "--gtest_filter=TokenKeychain.InsideTheBus"},
        180s);
    EXPECT_EQ(result.exit_code, 0) << result.Describe();
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.Describe();
}

TEST(TokenKeychain, InsideTheBus) {
    if (std::getenv(kInnerSwitch) == nullptr) GTEST_SKIP() << "run by UnderASessionBusTheSecretServiceHoldsThem";
    // An unlocked login keyring, as a desktop session has: the daemon stays in the foreground (a
    // process of this test), and once started it owns the secret service's name; asking before
    // that would have the bus start a second daemon.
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
    const auto start = RunProgram({"/usr/bin/gnome-keyring-daemon", "--start", "--components=secrets"}, 60s);
    ASSERT_EQ(start.exit_code, 0) << start.Describe();
    const auto owned =
        RunProgram({"/usr/bin/gdbus", "wait", "--session", "--timeout", "60", "org.freedesktop.secrets"}, 90s);
    ASSERT_EQ(owned.exit_code, 0) << owned.Describe();
    ASSERT_TRUE(TokenKeychain::ServiceAnswers());
    TokenKeychain keychain(true, "");
    ASSERT_TRUE(keychain.SaveToken(kServer, "service-token"));
    EXPECT_EQ(keychain.GetToken(kServer), "service-token");
    const auto lookup = RunProgram({"/usr/bin/secret-tool", "lookup", "user", TokenKeychain::kAccount, "server",
                                    kServer.host, "protocol", "https"},
                                   60s);
    EXPECT_EQ(lookup.exit_code, 0) << lookup.Describe();
    EXPECT_EQ(lookup.output, "service-token");
    // An internet password of the account stored by the desktop's tool is one of ours; another
    // account's, or an item of another kind, is not.
    const auto store = RunProgram({"/usr/bin/secret-tool", "store", "--label=other", "xdg:schema",
                                   "org.gnome.keyring.NetworkPassword", "user", TokenKeychain::kAccount, "server",
                                   kOther.host, "protocol", "https", "port", "0", "authtype", "digest"},
                                  60s, "tool-token");
    ASSERT_EQ(store.exit_code, 0) << store.Describe();
    const auto foreign =
        RunProgram({"/usr/bin/secret-tool", "store", "--label=foreign", "xdg:schema",
                    "org.gnome.keyring.NetworkPassword", "user", "someone.else", "server", kOther.host},
                   60s, "x");
    ASSERT_EQ(foreign.exit_code, 0) << foreign.Describe();
    const auto plain = RunProgram(
        {"/usr/bin/secret-tool", "store", "--label=plain", "user", TokenKeychain::kAccount, "note", "1"}, 60s, "y");
    ASSERT_EQ(plain.exit_code, 0) << plain.Describe();
    EXPECT_EQ(keychain.GetToken(kOther), "tool-token");
    std::vector<LoginProtectionSpace> found = keychain.FindTokens();
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.host < b.host; });
    EXPECT_EQ(found, (std::vector<LoginProtectionSpace>{kServer, kOther}));
    EXPECT_EQ(keychain.RemoveAllTokens(), 2u);
    EXPECT_TRUE(keychain.FindTokens().empty());
    EXPECT_NE(
        RunProgram({"/usr/bin/secret-tool", "lookup", "user", TokenKeychain::kAccount, "server", kServer.host}, 60s)
            .exit_code,
        0);
    EXPECT_EQ(RunProgram({"/usr/bin/secret-tool", "lookup", "user", "someone.else"}, 60s).output, "x");
    EXPECT_EQ(RunProgram({"/usr/bin/secret-tool", "lookup", "user", TokenKeychain::kAccount, "note", "1"}, 60s).output,
              "y");
}
