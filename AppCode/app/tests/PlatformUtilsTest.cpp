#include "TestBundle.h"

#include "app/InstallerHelper.h"
#include "app/MacPlatformUtils.h"
#include "app/StringUtils.h"
#include "mac/NSUserDefaults.h"
#include "mac/NSWorkspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

class PlatformUtilsTest : public ::testing::Test {
 protected:
  TestBundle bundle;
};

TEST_F(PlatformUtilsTest, MissingFileGivesDefaultsByKeyName) {
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  };
  const Case cases[] = {
      {L"Logging", L"AppLogging", L"true"},     {L"Logging", L"LogLevel", L"Info"},
      {L"Logging", L"SingleLogFile", L"true"},  {L"DEBUG", L"ShowDebugTools", L"false"},
      {L"Offline", L"EnableGpu", L"true"},      {L"Anything", L"EnableGpu", L"true"},
      {L"Audio", L"UseAEC", L"true"},           {L"Audio", L"ShareSystemAudio", L""},
      {L"ScreenShare", L"useCEFSS", L""},       {L"x", L"InduceCrash", L"false"},
      {L"x", L"updateDescr", L"http://127.0.0.1:8000/UpdateDescr.xml"},
      {L"x", L"payloadGoUrl", L"http://127.0.0.1:8000/VelnorQuenthInstaller.zip"},
      {L"Logging", L"maxLogFiles", L""},        {L"x", L"NoSuchKey", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CPlatformUtils::getValuesFromCfg(c.section, c.key), c.value) << CStringUtils::StringFromWide(c.key);
  }
}

TEST_F(PlatformUtilsTest, ValuesAreReadAgainAtEachQuery) {
  bundle.writeCfg("[Offline]\nEnableGpu = false\n[Logging]\nAppLogging =\n");
  EXPECT_EQ(CPlatformUtils::getValuesFromCfg(L"Offline", L"EnableGpu"), L"false");
  EXPECT_EQ(CPlatformUtils::getValuesFromCfg(L"Logging", L"AppLogging"), L"true");  // empty value -> default
  bundle.writeCfg("[Offline]\nEnableGpu = maybe\n");
  EXPECT_EQ(CPlatformUtils::getValuesFromCfg(L"Offline", L"EnableGpu"), L"maybe");
}

TEST_F(PlatformUtilsTest, BooleansAreExactWords) {
  bundle.writeCfg("[DEBUG]\nShowDebugTools = True\n[Logging]\nSingleLogFile = false\n");
  EXPECT_FALSE(CPlatformUtils::showDebugTools());
  EXPECT_FALSE(CPlatformUtils::singleLogFile());
  bundle.writeCfg("[DEBUG]\nShowDebugTools = true\n");
  EXPECT_TRUE(CPlatformUtils::showDebugTools());
  EXPECT_TRUE(CPlatformUtils::singleLogFile());
}

TEST_F(PlatformUtilsTest, BadFilesGiveDefaults) {
  for (const char* text : {"[Logging\nAppLogging=false\n", "[Logging]\nAppLogging=false\nAppLogging=false\n",
                           "garbage without equals\n", "\xFF\xFE\x00[\x01"}) {
    bundle.writeCfg(text);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CPlatformUtils::getValuesFromCfg(L"Logging", L"AppLogging"), L"true") << text;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Caught exception \""), std::string::npos);
  }
}

TEST_F(PlatformUtilsTest, NoConfigurationOutsideTheBundle) {
  NSBundle::overrideExecutablePathForTesting((bundle.root() / "bin" / "cefquenth").string());
  bundle.writeCfg("[Offline]\nEnableGpu = false\n");
  EXPECT_EQ(CPlatformUtils::getValuesFromCfg(L"Offline", L"EnableGpu"), L"true");
}

TEST_F(PlatformUtilsTest, InstallerReaders) {
  EXPECT_EQ(CInstallerHelper::getMaxLogFiles(), 10);
  EXPECT_EQ(CInstallerHelper::getCustomLogLocation(), "");
  EXPECT_EQ(CInstallerHelper::getUpdateDescrUrl(), L"https://www.velnor.example/go/UpdateDescr");
  struct Case {
    const char* value;
    int expected;
  };
  const Case cases[] = {{"abc", 10}, {"3x", 3}, {"-2", -2}, {"+4", 4}, {"", 10}, {"99999999999", INT_MAX}};
  for (const auto& c : cases) {
    bundle.writeCfg(std::string("[Logging]\nmaxLogFiles = ") + c.value + "\n[paths]\nupdateDescr = https://u/x\n");
    EXPECT_EQ(CInstallerHelper::getMaxLogFiles(), c.expected) << c.value;
  }
  EXPECT_EQ(CInstallerHelper::getUpdateDescrUrl(), L"https://u/x");
}

TEST_F(PlatformUtilsTest, LogFolderIsCustomLocationOrHome) {
  EXPECT_EQ(CPlatformUtils::getLogFileBasePath(), bundle.home().string());
  fs::path custom = bundle.root() / "logs" / "deeper";
  bundle.writeCfg("[Logging]\nlocation = " + custom.string() + "\n");
  EXPECT_EQ(CPlatformUtils::getLogFileBasePath(), custom.string());
  EXPECT_TRUE(fs::is_directory(custom));
  TestBundle::writeFile(bundle.root() / "afile", "x");
  bundle.writeCfg("[Logging]\nlocation = " + (bundle.root() / "afile" / "sub").string() + "\n");
  EXPECT_EQ(CPlatformUtils::getLogFileBasePath(), bundle.home().string());
}

TEST_F(PlatformUtilsTest, PruningKeepsNewestAndLeavesRoomForOne) {
  fs::path dir = bundle.root() / "prune";
  fs::create_directories(dir);
  auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 5; ++i) {
    fs::path p = dir / ("velnorquenthapp_" + std::to_string(i) + ".log");
    TestBundle::writeFile(p, "x");
    fs::last_write_time(p, now - std::chrono::hours(10 - i));  // file 4 is the newest
  }
  for (const char* other : {"other.log", "velnorquenthapp.txt", "Velnorquenthapp_x.log"}) TestBundle::writeFile(dir / other, "x");
  CPlatformUtils::deleteExcessLogFile(dir.string(), 3);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"velnorquenthapp_3.log", "velnorquenthapp_4.log", "other.log",
                                         "velnorquenthapp.txt", "Velnorquenthapp_x.log"}));
  CPlatformUtils::deleteExcessLogFile(dir.string(), 0);
  EXPECT_FALSE(fs::exists(dir / "velnorquenthapp_4.log"));
  CPlatformUtils::deleteExcessLogFile((dir / "missing").string(), 1);  // nothing to open, nothing happens
}

TEST_F(PlatformUtilsTest, BaseUrlIsSchemeAndHost) {
  EXPECT_EQ(CPlatformUtils::GetBaseUrl(L"https://meet.example.com:8443/room/a?x=1"), L"https://meet.example.com");
  EXPECT_EQ(CPlatformUtils::GetBaseUrl(L"not a url"), L"");
  EXPECT_EQ(CPlatformUtils::GetBaseUrl(L"mailto:a@b"), L"");
}

TEST_F(PlatformUtilsTest, ResourcesAreLookedUpInsideTheBundleOnly) {
  bundle.writeResource("Window.js", "native function x();");
  EXPECT_EQ(CPlatformUtils::getResourceAsString("Window.js"), "native function x();");
  EXPECT_EQ(CPlatformUtils::getResourceAsString("Missing.js"), "");
  TestBundle::writeFile(bundle.bundle() / "Contents" / "secret.js", "no");
  EXPECT_EQ(CPlatformUtils::getResourceAsString("../secret.js"), "");
}

TEST_F(PlatformUtilsTest, UserDefaultsPersistPrivatelyAndEncodeHistory) {
  EXPECT_EQ(CPlatformUtils::getEncodedHistoryData(true), L"");
  EXPECT_TRUE(CPlatformUtils::saveMeetingData(L"abc"));
  EXPECT_EQ(CPlatformUtils::getEncodedHistoryData(false), L"abc");
  EXPECT_EQ(CPlatformUtils::getEncodedHistoryData(true), L"//5hAGIAYwA=");  // FF FE 61 00 62 00 63 00
  struct stat st {};
  ASSERT_EQ(stat(NSUserDefaults::storagePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  NSUserDefaults::standardUserDefaults().resetForTesting();  // read back from the file
  EXPECT_EQ(CPlatformUtils::getEncodedHistoryData(false), L"abc");
}

TEST_F(PlatformUtilsTest, LaunchLinkComesFromTheArguments) {
  EXPECT_EQ(CPlatformUtils::getOverriddenStartupUrl(), L"");
  const char* argv[] = {"cefquenth", "--type=renderer", "-quenthprotolink", "quenthpro://m?session=1234567890", "-x"};
  NSUserDefaults::standardUserDefaults().registerArgumentDomain(5, argv);
  EXPECT_EQ(CPlatformUtils::getOverriddenStartupUrl(), L"quenthpro://m?session=1234567890");
}

TEST_F(PlatformUtilsTest, SmallValues) {
  EXPECT_EQ(CPlatformUtils::getSavedMicVolume(), 75);
  CPlatformUtils::saveMicVolume(30);
  EXPECT_EQ(CPlatformUtils::getSavedMicVolume(), 30);
  CPlatformUtils::saveMicVolume(75);
  EXPECT_FALSE(CPlatformUtils::saveProperty(L"a", L"b"));
  EXPECT_EQ(CPlatformUtils::loadProperty(L"a"), L"");
}

namespace {
class RecordingWorkspace : public NSWorkspace {
 public:
  bool openURL(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::optional<pid_t> launchApplicationAtPath(const std::string& path, const std::vector<std::string>& args) override {
    launchedPath = path;
    launchedArgs = args;
    return 4242;
  }
  std::vector<std::string> opened;
  std::string launchedPath;
  std::vector<std::string> launchedArgs;
};
}  // namespace

TEST_F(PlatformUtilsTest, LegacyLaunchPassesTheUrlAsOneArgument) {
  RecordingWorkspace workspace;
  NSWorkspace::setSharedWorkspaceForTesting(&workspace);
  EXPECT_FALSE(CPlatformUtils::launchOldApplication({L"https://h/shell.dwz"}));  // not installed
  EXPECT_TRUE(workspace.launchedPath.empty());
  fs::create_directories(bundle.root() / "Velnor Quenth Orvane.app");
  EXPECT_FALSE(CPlatformUtils::launchOldApplication({}));
  EXPECT_TRUE(CPlatformUtils::launchOldApplication({L"\"; rm -rf / https://h/shell.dwz?a=shell.dwz"}));
  EXPECT_EQ(workspace.launchedPath, (bundle.root() / "Velnor Quenth Orvane.app").string());
  EXPECT_EQ(workspace.launchedArgs,
            (std::vector<std::string>{"-dwzUrlRedirectfromCef", "\"; rm -rf / https://h/shell_sgn.dwz?a=shell_sgn.dwz"}));
  NSWorkspace::setSharedWorkspaceForTesting(nullptr);
}
