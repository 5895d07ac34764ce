#include <gtest/gtest.h>

#include <string>

#include "core/CoreServicesHost.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/osx/PlatformGlobals.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr char kAdmin[] = "etc/xdg/Pemrik/";
constexpr char kUser[] = "home/.config/Pemrik/Zorvel Player/#Security/";

class TrustFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        OSXFileSystem::SetRootForTesting(root.path());
        globals.InitGC();
    }
    void TearDown() override {
        if (started) globals.RemovePlayer();
        globals.Shutdown();
        OSXFileSystem::SetRootForTesting("");
    }
    // The first player's start-up reads the settings and records the trust folder.
    void Start() {
        globals.AddPlayer();
        started = true;
    }
    bool Trusted(const std::string& path) { return globals.IsPathTrusted(fs, path.c_str()) == 3; }

    TempFolder root;
    TraceRecorder trace;
    OSXFileSystem fs;
    PlatformGlobals globals;
    bool started = false;
};

TEST_F(TrustFilesTest, EntriesTrustFilesAndFolderTrees) {
    root.Write(std::string(kAdmin) + "ZorvelPlayerTrust/movies.cfg",
               "# trusted movies\n  /Users/Shared/Movies  \n/opt/one.dwz # the only one\n"
               "file://localhost/srv/My%20Movies/\n\n");
    root.Write(std::string(kAdmin) + "ZorvelPlayerTrust/sub/ignored.cfg", "/ignored\n");
    Start();
    struct {
        const char* path;
        bool trusted;
    } cases[] = {
        {"/Users/Shared/Movies/a.dwz", true},
        {"/Users/Shared/Movies", true},
        {"/Users/Shared/MoviesOld/a.dwz", false},
        {"/users/shared/movies/a.dwz", false},
        {"/opt/one.dwz", true},
        {"/opt/one.dwz/x", true},
        {"/opt/one", false},
        {"/srv/My Movies/", true},
        {"/srv/My Movies/x.dwz", false},
        {"/Users/Shared/Movies/../../../etc/passwd", false},
        {"/ignored", false},
        {"relative/path", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Trusted(c.path), c.trusted) << c.path;
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST_F(TrustFilesTest, EncodedNulAndUserTrustSetting) {
    root.Write(std::string(kAdmin) + "tqs.cfg", "AllowUserLocalTrust=0\n");
    root.Write(std::string(kAdmin) + "ZorvelPlayerTrust/t.cfg", "file:///evil%00/x\n");
    root.Write(std::string(kUser) + "ZorvelPlayerTrust/mine.cfg", "/home/me/movies\n");
    Start();
    EXPECT_FALSE(Trusted("/evil"));
    EXPECT_FALSE(Trusted("/home/me/movies/a.dwz"));
}

TEST_F(TrustFilesTest, UserTrustWhenAllowedInUTF16) {
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("/home/me/movies\n")) utf16 += std::string(1, c) + '\0';
    root.Write(std::string(kUser) + "ZorvelPlayerTrust/mine.cfg", utf16);
    root.Write(std::string(kAdmin) + "ZorvelPlayerTrust/.keep", "");
    Start();
    EXPECT_TRUE(Trusted("/home/me/movies/a.dwz"));
}

TEST_F(TrustFilesTest, AuthorPromptLines) {
    struct {
        const char* admin;
        const char* user;
        bool prompt;
    } cases[] = {
        {"LocalSecurityPrompt = Author\n", nullptr, true},
        {"LocalSecurityPrompt=author\n", nullptr, true},
        {" LocalSecurityPrompt=author\n", nullptr, false},
        {"LocalSecurityPrompt = Author\n", "# nothing here\n", false},
        {"# LocalSecurityPrompt = Author\n", nullptr, false},
        {"LocalSecurityPrompt = User\n", "LocalSecurityPrompt=Author # yes\n", true},
    };
    for (const auto& c : cases) {
        TempFolder other;
        OSXFileSystem::SetRootForTesting(other.path());
        other.Write(std::string(kAdmin) + "ZorvelAuthor.cfg", c.admin);
        if (c.user != nullptr) other.Write(std::string(kUser) + "ZorvelAuthor.cfg", c.user);
        PlatformGlobals g;
        g.InitGC();
        g.AddPlayer();
        g.IsPathTrusted(fs, "/x");
        EXPECT_EQ(g.IsAuthorSecurityPrompt(fs), c.prompt) << c.admin << " / " << (c.user ? c.user : "-");
        g.RemovePlayer();
        g.Shutdown();
    }
    OSXFileSystem::SetRootForTesting(root.path());
    EXPECT_EQ(trace.assertFailures(), 0);
    Start();
    globals.IsAuthorSecurityPrompt(fs);  // asked before any trust question
    EXPECT_EQ(trace.assertFailures(), 1);
}

}  // namespace
