// quenth.cfg, the installer's configuration readers, the log folder and its pruning.
#include "app_base/testing/TestBundle.h"

#include "app_base/InstallerConfig.h"
#include "app_base/PlatformConfig.h"
#include "app_base/StringUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <set>

namespace fs = std::filesystem;

// The configuration half of CPlatformUtils and CInstallerHelper.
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
    EXPECT_EQ(CPlatformConfig::getValuesFromCfg(c.section, c.key), c.value) << CStringUtils::StringFromWide(c.key);
  }
}

TEST_F(PlatformUtilsTest, ValuesAreReadAgainAtEachQuery) {
  bundle.writeCfg("[Offline]\nEnableGpu = false\n[Logging]\nAppLogging =\n");
  EXPECT_EQ(CPlatformConfig::getValuesFromCfg(L"Offline", L"EnableGpu"), L"false");
  EXPECT_EQ(CPlatformConfig::getValuesFromCfg(L"Logging", L"AppLogging"), L"true");  // empty value -> default
  bundle.writeCfg("[Offline]\nEnableGpu = maybe\n");
  EXPECT_EQ(CPlatformConfig::getValuesFromCfg(L"Offline", L"EnableGpu"), L"maybe");
}

TEST_F(PlatformUtilsTest, BooleansAreExactWords) {
  bundle.writeCfg("[DEBUG]\nShowDebugTools = True\n[Logging]\nSingleLogFile = false\n");
  EXPECT_FALSE(CPlatformConfig::showDebugTools());
  EXPECT_FALSE(CPlatformConfig::singleLogFile());
  bundle.writeCfg("[DEBUG]\nShowDebugTools = true\n");
  EXPECT_TRUE(CPlatformConfig::showDebugTools());
  EXPECT_TRUE(CPlatformConfig::singleLogFile());
}

TEST_F(PlatformUtilsTest, BadFilesGiveDefaultsAndAreReportedOnceOnStandardOutput) {
  struct Case {
    const char* text;
    int line;
    const char* problem;
  };
  for (const Case& c : {Case{"[Logging\nAppLogging=false\n", 1, "unmatched '['"},
                        Case{"[Logging]\nAppLogging=false\nAppLogging=false\n", 3, "duplicate key name"},
                        Case{"; comment\ngarbage without equals\n", 2, "'=' character not found in line"},
                        Case{"[A]\nx = 1\n[A]\ny = 2\n", 3, "duplicate section name"},
                        Case{"[A]\n = 1\n", 2, "key expected"},
                        Case{"\xFF\xFE\x00[\x01", 1, "'=' character not found in line"}}) {
    bundle.writeCfg(c.text);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Every query reads the file again; the fault is told once.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(CPlatformConfig::getValuesFromCfg(L"Logging", L"AppLogging"), L"true") << c.text;
    EXPECT_TRUE(CPlatformConfig::readInstallerCfg().empty());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "") << c.text;
    const std::string where = bundle.cfgPath().string() + "(" + std::to_string(c.line) + "): ";
    EXPECT_EQ(out, "Caught exception \"" + where + c.problem + "\"\n");
  }
}

// Outside a bundle the walk ends at the file-system root: the file beside the programs is not read.
TEST_F(PlatformUtilsTest, OutsideTheBundleOnlyTheRootsFileCounts) {
  NSBundle::overrideExecutablePathForTesting((bundle.root() / "bin" / "cefquenth").string());
  bundle.writeCfg("[Offline]\nEnableGpu = false\n");
  EXPECT_EQ(CPlatformConfig::getValuesFromCfg(L"Offline", L"EnableGpu"), L"true");
}

TEST_F(PlatformUtilsTest, InstallerReaders) {
  EXPECT_EQ(CInstallerConfig::getMaxLogFiles(), 10);
  EXPECT_EQ(CInstallerConfig::getCustomLogLocation(), "");
  EXPECT_EQ(CInstallerConfig::getUpdateDescrUrl(), L"https://www.velnor.example/go/UpdateDescr");
  struct Case {
    const char* value;
    int expected;
  };
  const Case cases[] = {{"abc", 10}, {"3x", 3}, {"-2", -2}, {"+4", 4}, {"", 10}, {"99999999999", INT_MAX}};
  for (const auto& c : cases) {
    bundle.writeCfg(std::string("[Logging]\nmaxLogFiles = ") + c.value + "\n[paths]\nupdateDescr = https://u/x\n");
    EXPECT_EQ(CInstallerConfig::getMaxLogFiles(), c.expected) << c.value;
  }
  EXPECT_EQ(CInstallerConfig::getUpdateDescrUrl(), L"https://u/x");
}

TEST_F(PlatformUtilsTest, LogFolderIsCustomLocationOrTheStateFolder) {
  const std::string state = (bundle.home() / ".local" / "state" / "quenth").string();
  EXPECT_EQ(CPlatformConfig::getLogFileBasePath(), state);
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_all);
  // The logs of the old place, the home folder, move there; a log of the new place stays.
  TestBundle::writeFile(bundle.home() / "velnorquenthapp.log", "old");
  TestBundle::writeFile(bundle.home() / "velnorquenthapp_2026-01-02_10-00-00.log", "older");
  TestBundle::writeFile(bundle.home() / "notes.log", "mine");
  TestBundle::writeFile(fs::path(state) / "velnorquenthapp_2026-01-02_10-00-00.log", "kept");
  EXPECT_EQ(CPlatformConfig::getLogFileBasePath(), state);
  EXPECT_EQ(TestBundle::readFile(fs::path(state) / "velnorquenthapp.log"), "old");
  EXPECT_EQ(TestBundle::readFile(fs::path(state) / "velnorquenthapp_2026-01-02_10-00-00.log"), "kept");
  EXPECT_FALSE(fs::exists(bundle.home() / "velnorquenthapp.log"));
  EXPECT_TRUE(fs::exists(bundle.home() / "notes.log"));
  fs::path custom = bundle.root() / "logs" / "deeper";
  bundle.writeCfg("[Logging]\nlocation = " + custom.string() + "\n");
  EXPECT_EQ(CPlatformConfig::getLogFileBasePath(), custom.string());
  EXPECT_TRUE(fs::is_directory(custom));
  TestBundle::writeFile(bundle.root() / "afile", "x");
  // A location that cannot be made, or is a file, is said on standard error once; the log goes home.
  for (const fs::path& unusable : {bundle.root() / "afile" / "sub", bundle.root() / "afile"}) {
    bundle.writeCfg("[Logging]\nlocation = " + unusable.string() + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(CPlatformConfig::getLogFileBasePath(), state);
    EXPECT_EQ(CPlatformConfig::getLogFileBasePath(), state);
    const std::string told = testing::internal::GetCapturedStderr();
    const std::string line = "The log location " + unusable.string() + " of quenth.cfg cannot be used (";
    EXPECT_EQ(told.find(line), 0u) << told;
    EXPECT_EQ(told.find(line, 1), std::string::npos) << told;
    EXPECT_NE(told.find("); the log goes to " + state + ".\n"), std::string::npos) << told;
  }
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
  CPlatformConfig::deleteExcessLogFile(dir.string(), 3);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"velnorquenthapp_3.log", "velnorquenthapp_4.log", "other.log",
                                         "velnorquenthapp.txt", "Velnorquenthapp_x.log"}));
  CPlatformConfig::deleteExcessLogFile(dir.string(), 0);
  EXPECT_FALSE(fs::exists(dir / "velnorquenthapp_4.log"));
  CPlatformConfig::deleteExcessLogFile((dir / "missing").string(), 1);  // nothing to open, nothing happens
}
