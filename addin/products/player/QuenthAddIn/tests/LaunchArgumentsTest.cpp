// The command line, the URL scheme's links and the user defaults of the add-in, and what start-up
// chooses to open from them and from the relaunch files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "products/player/QuenthAddIn/LaunchArguments.h"
#include "products/player/QuenthAddIn/LaunchLinks.h"
#include "products/player/QuenthAddIn/MacSAPApplication.h"
#include "products/player/QuenthAddIn/UserDefaults.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

TEST(LaunchArguments, KeysFillTheArgumentDomainAndOneWordIsTheDocument) {
    LaunchArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseLaunchArguments({"-dwzUrlRedirectfromCef", "https://h/m.dwz", "-donotlaunch", "1", "-a.b_c", "",
                                      "-donotlaunch", "0", "movie.dwz"},
                                     &parsed, &error))
        << error;
    EXPECT_EQ(parsed.argumentDomain.at("dwzUrlRedirectfromCef"), "https://h/m.dwz");
    // The last of a repeated key holds; an empty value is a value.
    EXPECT_EQ(parsed.argumentDomain.at("donotlaunch"), "0");
    EXPECT_EQ(parsed.argumentDomain.at("a.b_c"), "");
    EXPECT_EQ(parsed.document, "movie.dwz");
    EXPECT_FALSE(parsed.Headless());

    ASSERT_TRUE(ParseLaunchArguments({"quenthpro:dwzUrl=x", "--seconds", "2.5", "--frames", "out"}, &parsed, &error));
    EXPECT_EQ(parsed.schemeLink, "quenthpro:dwzUrl=x");
    EXPECT_EQ(parsed.document, "");
    EXPECT_TRUE(parsed.Headless());
    EXPECT_EQ(parsed.framesFolder, "out");
    EXPECT_DOUBLE_EQ(parsed.seconds, 2.5);
    EXPECT_TRUE(parsed.argumentDomain.empty());
    // A windowed run may be given its time too.
    ASSERT_TRUE(ParseLaunchArguments({"m.dwz", "--seconds", "3"}, &parsed, &error)) << error;
    EXPECT_FALSE(parsed.Headless());
    EXPECT_DOUBLE_EQ(parsed.seconds, 3);
    // A last key without a value is no default.
    ASSERT_TRUE(ParseLaunchArguments({"m.dwz", "-dwzUrlRedirectfromCef"}, &parsed, &error)) << error;
    EXPECT_TRUE(parsed.argumentDomain.empty());
    EXPECT_EQ(parsed.document, "m.dwz");
}

TEST(LaunchArguments, CommandLinesThatCannotRunAreRefusedWithTheirReason) {
    struct Case {
        Words words;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {{"-bad/key", "1"}, "is no option"},
        {{"--unknown"}, "is no option"},
        {{"-"}, "is no option"},
        {{"a.dwz", "b.dwz"}, "only one"},
        {{"a.dwz", "quenthpro:x"}, "only one"},
        {{"--frames", "out"}, "--frames needs --seconds"},
        {{"--frames"}, "needs a value"},
        {{"--frames", "out", "--seconds", "0"}, "positive number"},
        {{"--frames", "out", "--seconds", "-3"}, "positive number"},
        {{"--frames", "out", "--seconds", "nan"}, "positive number"},
        {{"--frames", "out", "--seconds", "1x"}, "positive number"},
        {{"--frames", "out", "--seconds", "1e9"}, "positive number"},
        {{"-" + std::string(kMaxLaunchKeyLength + 1, 'k'), "1"}, "is no option"},
        {{std::string(kMaxLaunchValueLength + 1, 'v')}, "longer than"},
        {Words(kMaxLaunchArguments + 1, "x"), "too many"},
    };
    for (const Case& c : cases) {
        LaunchArguments parsed;
        std::string error;
        EXPECT_FALSE(ParseLaunchArguments(c.words, &parsed, &error)) << c.words[0];
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.words[0] << ": " << error;
    }
}

TEST(LaunchLinks, SchemeLinksBecomeTheMovieUrlTheyName) {
    struct Case {
        const char* link;
        const char* url;
    };
    for (const Case& c : {
             Case{"quenthpro:dwzUrl=https%3A%2F%2Fh.example%2Fa%2Fshell.dwz", "https://h.example/a/shell_sgn.dwz"},
             // Text before the first dwzUrl= goes; every dwzUrl= goes.
             Case{"quenthpro:junk&dwzUrl=https%3A//h/m.dwz%3Fx=1dwzUrl=", "https://h/m.dwz?x=1"},
             // Without dwzUrl= the text keeps its escapes.
             Case{"quenthpro:https://h/a%20b/shell.dwz", "https://h/a%20b/shell_sgn.dwz"},
             Case{"quenthpro:quenthpro:x", "x"},
             // A broken escape stays as it is.
             Case{"quenthpro:dwzUrl=a%2", "a%2"},
             Case{"quenthpro:dwzUrl=a%zz", "a%zz"},
         }) {
        EXPECT_EQ(MovieUrlOfSchemeLink(c.link), c.url) << c.link;
    }
    EXPECT_EQ(LocalPathOfDocument("file:///tmp/a%20b.dwz"), "/tmp/a b.dwz");
    // The query is the movie's, not the file's name.
    EXPECT_EQ(LocalPathOfDocument("file:///tmp/m.dwz?a=1&b=%3F#top"), "/tmp/m.dwz");
    EXPECT_EQ(QueryOfDocument("file:///tmp/m.dwz?a=1&b=%3F#top"), "?a=1&b=%3F");
    EXPECT_EQ(QueryOfDocument("file:///tmp/m.dwz"), "");
    EXPECT_EQ(QueryOfDocument("/tmp/m.dwz?a=1"), "");
    EXPECT_EQ(LocalPathOfDocument("/tmp/m.dwz"), "/tmp/m.dwz");
    EXPECT_EQ(LocalPathOfDocument("movies/m:1.dwz"), "movies/m:1.dwz");
    EXPECT_EQ(LocalPathOfDocument("https://h/m.dwz"), "");
}

class HomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        m_home = home != nullptr ? home : "";
        const char* config = std::getenv("XDG_CONFIG_HOME");
        m_config = config != nullptr ? config : "";
        setenv("HOME", m_folder.Path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        setenv("HOME", m_home.c_str(), 1);
        if (!m_config.empty()) setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
    }
    fs::path Home() const { return m_folder.Path(); }

private:
    quenth::testpeers::TempDirectory m_folder{"addinhome"};
    std::string m_home;
    std::string m_config;
};

using UserDefaultsTest = HomeTest;

TEST_F(UserDefaultsTest, TheFileIsTheUsersAloneAndTheArgumentDomainComesFirst) {
    const std::string path = UserDefaults::DefaultPath();
    EXPECT_EQ(path, (Home() / ".config/velnorquenthaddin/defaults.json").string());
    {
        UserDefaults defaults({}, path);
        ASSERT_TRUE(defaults.Load());
        defaults.SetString("dwzToOpenAtRelaunch", "https://h/\"quoted\"\n.dwz");
        defaults.SetArray("RecentlyOpenedDocuments", {"a.dwz", "b.dwz"});
        defaults.SetString("gone", "x");
        defaults.Remove("gone");
        ASSERT_TRUE(defaults.Synchronize());
    }
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    UserDefaults again({{"dwzToOpenAtRelaunch", "from the command line"}, {"donotlaunch", "YES"}}, path);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.GetString("dwzToOpenAtRelaunch"), "from the command line");
    EXPECT_EQ(again.GetArray("RecentlyOpenedDocuments"), (std::vector<std::string>{"a.dwz", "b.dwz"}));
    EXPECT_EQ(again.GetString("gone"), "");
    EXPECT_TRUE(again.GetBool("donotlaunch"));
    UserDefaults stored({}, path);
    ASSERT_TRUE(stored.Load());
    EXPECT_EQ(stored.GetString("dwzToOpenAtRelaunch"), "https://h/\"quoted\"\n.dwz");
    for (const char* text : {"1", "yes", "TRUE", "2.5"}) EXPECT_TRUE(UserDefaults({{"k", text}}, "").GetBool("k"));
    for (const char* text : {"0", "no", "", "1x"}) EXPECT_FALSE(UserDefaults({{"k", text}}, "").GetBool("k"));
}

TEST_F(UserDefaultsTest, AFileThatIsNoObjectLoadsEmptyAndIsReplaced) {
    const std::string path = UserDefaults::DefaultPath();
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "[\"not an object\"";
    UserDefaults defaults({}, path);
    EXPECT_FALSE(defaults.Load());
    defaults.SetString("k", "v");
    ASSERT_TRUE(defaults.Synchronize());
    UserDefaults again({}, path);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.GetString("k"), "v");
}

using StartDocumentTest = HomeTest;

// What start-up opens, given the relaunch files, the redirect argument, a link and a document.
TEST_F(StartDocumentTest, RelaunchFilesThenTheRedirectThenTheLinkThenTheDocument) {
    const fs::path folder = MacSAPApplication::AddinFolder();
    ASSERT_NE(folder.string().find(Home().string() + "/Library/Preferences/Pemrik/Zorvel Player/"), std::string::npos);
    ASSERT_TRUE(folder.string().ends_with("/bin/velnorquenthaddin"));
    fs::create_directories(folder);
    const auto choose = [&](const Words& words, LaunchState* state = nullptr, bool* loginPage = nullptr) {
        LaunchArguments parsed;
        std::string error;
        EXPECT_TRUE(ParseLaunchArguments(words, &parsed, &error)) << error;
        UserDefaults defaults(parsed.argumentDomain, UserDefaults::DefaultPath());
        EXPECT_TRUE(defaults.Load());
        MacSAPApplication application(parsed, &defaults, (Home() / "app/Contents/MacOS/velnorquenthaddin").string());
        std::string chosen = application.ChooseStartDocument();
        if (state != nullptr) *state = application.state();
        if (loginPage != nullptr) *loginPage = application.ShowsLoginPage();
        return chosen;
    };
    const Words redirect = {"-dwzUrlRedirectfromCef", "https://h/r.dwz", "doc.dwz"};
    // Both relaunch files: both go and the URL opens.
    std::ofstream(folder / "relaunchUrl") << "https://h/relaunched.dwz";
    std::ofstream(folder / "relaunch") << "program";
    LaunchState state;
    EXPECT_EQ(choose(redirect, &state), "https://h/relaunched.dwz");
    EXPECT_TRUE(state.openedFromOutside && state.quitOnWindowRelease && !state.resourceMovieMode);
    EXPECT_FALSE(fs::exists(folder / "relaunchUrl"));
    EXPECT_FALSE(fs::exists(folder / "relaunch"));
    // A relaunch URL without the program is deleted and discarded.
    std::ofstream(folder / "relaunchUrl") << "https://h/stale.dwz";
    EXPECT_EQ(choose(redirect), "https://h/r.dwz");
    EXPECT_FALSE(fs::exists(folder / "relaunchUrl"));
    // The link is stored for a relaunch.
    EXPECT_EQ(choose({"quenthpro:dwzUrl=https%3A%2F%2Fh%2Fshell.dwz"}, &state), "https://h/shell_sgn.dwz");
    EXPECT_EQ(state.launchMode, "Protocol");
    UserDefaults stored({}, UserDefaults::DefaultPath());
    ASSERT_TRUE(stored.Load());
    EXPECT_EQ(stored.GetString("dwzToOpenAtRelaunch"), "https://h/shell_sgn.dwz");
    // Started by the runtime itself, the add-in takes no link.
    EXPECT_EQ(choose({"-launchedfromzorvel", "YES", "quenthpro:dwzUrl=https%3A%2F%2Fh%2Fother.dwz"}), "");
    // A document of the command line goes to the recent documents, the newest last.
    EXPECT_EQ(choose({"a.dwz"}, &state), "a.dwz");
    EXPECT_FALSE(state.openedFromOutside);
    EXPECT_EQ(choose({"b.dwz"}), "b.dwz");
    EXPECT_EQ(choose({"a.dwz"}), "a.dwz");
    ASSERT_TRUE(stored.Load());
    EXPECT_EQ(stored.GetArray("RecentlyOpenedDocuments"), (std::vector<std::string>{"b.dwz", "a.dwz"}));
    // The bundle's own movie, when nothing else is named.
    fs::create_directories(Home() / "app/Contents/Resources");
    std::ofstream(Home() / "app/Contents/Resources/movie.dwz") << "movie";
    bool loginPage = false;
    EXPECT_EQ(choose({}, &state, &loginPage), (Home() / "app/Contents/Resources/movie.dwz").string());
    EXPECT_TRUE(state.resourceMovieMode);
    EXPECT_TRUE(loginPage);
    // ... with the login page over it unless the runtime started the add-in.
    EXPECT_EQ(choose({"-launchedfromzorvel", "1"}, &state, &loginPage),
              (Home() / "app/Contents/Resources/movie.dwz").string());
    EXPECT_FALSE(loginPage);
}

}  // namespace

namespace {

// The program's switches come through the shared parser: both forms, and "-help" is help, not a
// user default named "help".
TEST(LaunchArguments, TheSharedParserHandsItsWordsOn) {
    struct Case {
        Words arguments;
        bool proceeds;
        int status;
        Words words;
    };
    const Case cases[] = {
        {{"-help", "movie.dwz"}, false, 0, {}},
        {{"--version"}, false, 0, {}},
        {{"--seconds=2", "--frames", "out", "-donotlaunch", "1", "m.dwz"},
         true,
         0,
         {"-donotlaunch", "1", "m.dwz", "--frames", "out", "--seconds", "2"}},
        {{"--bogus", "m.dwz"}, false, 2, {}},
    };
    for (const Case& c : cases) {
        quenth::CommandLine line = LaunchCommandLine();
        std::ostringstream out, err;
        EXPECT_EQ(line.parse(c.arguments, out, err), c.proceeds) << c.arguments[0];
        EXPECT_EQ(line.exitStatus(), c.status) << c.arguments[0];
        if (c.proceeds) EXPECT_EQ(LaunchWords(line), c.words);
    }
    const std::string usage = LaunchUsage();
    for (const char* said : {"--frames=DIR", "--seconds=N", "-donotlaunch 1", "Exit statuses: 0 the movie played"})
        EXPECT_NE(usage.find(said), std::string::npos) << said;
}

}  // namespace
