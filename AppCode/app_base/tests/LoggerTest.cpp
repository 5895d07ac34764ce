#include "app_base/testing/TestBundle.h"

#include "app_base/Logger.h"

#include <boost/interprocess/ipc/message_queue.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The message part of every line, after checking the line's form.
std::vector<std::string> messages(const fs::path& file) {
  static const std::regex form(
      R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\] \[0x[0-9a-f]+\] \((trace|debug|info|warning|error|fatal)\) : (.*)$)");
  std::vector<std::string> out;
  for (const auto& line : lines(TestBundle::readFile(file))) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, form)) << line;
    if (!m.empty()) out.push_back("(" + m[1].str() + ") " + m[2].str());
  }
  return out;
}

bool contains(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

int runChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string exe = APP_LOG_CHILD;
  argv.push_back(exe.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// Waits until the file holds the line or the time is up.
bool waitForLine(const fs::path& file, const std::string& needle) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    CLogger::flushLog();
    if (TestBundle::readFile(file).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}
}  // namespace

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logDir = bundle.root() / "logs";
    fs::create_directories(logDir);
  }
  void useCfg(const std::string& extra) { bundle.writeCfg("[Logging]\nlocation = " + logDir.string() + "\n" + extra); }
  fs::path logFile() const { return logDir / "velnorquenthapp.log"; }

  TestBundle bundle;
  fs::path logDir;
};

TEST_F(LoggerTest, BrowserLinesHaveTheFileFormatAndLevelNames) {
  useCfg("LogLevel = Debug\n");
  TestBundle::writeFile(logFile(), "old run\n");
  ASSERT_TRUE(CLogger::initLogging(0));
  for (int level : {0, 1, 2, 3, 4, 5, 9, -1}) CLogger::logString(static_cast<TLogLevel>(level), "level " + std::to_string(level));
  CLogger::logString(kLogInfo, std::wstring_view(L"wide \u00e9"));
  CLogger::LogWarning(std::wstring(L"warned"));
  CLogger::deInitLogging();
  auto m = messages(logFile());
  ASSERT_GE(m.size(), 5u);
  EXPECT_EQ(m[0], "(info) " + logFile().string());  // the file replaced the old one
  EXPECT_EQ(m[1], "(info) === Browser Client #1 Initialized ===");
  EXPECT_EQ(m[2], "(info) Quenth CEF app");
  EXPECT_EQ(m[3], "(info) 2026,01,39,64");
  EXPECT_FALSE(contains(m, "(trace) level 0"));
  for (const char* expected : {"(debug) level 1", "(info) level 2", "(warning) level 3", "(error) level 4",
                               "(fatal) level 5", "(info) level 9", "(info) level -1", "(info) wide \xC3\xA9",
                               "(warning) warned"}) {
    EXPECT_TRUE(contains(m, expected)) << expected;
  }
  EXPECT_EQ(m.back(), "(info) Closing Log File");
  EXPECT_FALSE(CLogger::logString(kLogInfo, "after close"));
}

TEST_F(LoggerTest, TwoInitialisationsShareOneFileUntilTheLastRelease) {
  useCfg("");
  ASSERT_TRUE(CLogger::initLogging(0));
  ASSERT_TRUE(CLogger::initLogging(0));
  CLogger::deInitLogging();
  CLogger::logString(kLogInfo, "still open");
  CLogger::deInitLogging();
  auto m = messages(logFile());
  auto first = std::find(m.begin(), m.end(), "(info) === Browser Client #1 Initialized ===");
  auto second = std::find(m.begin(), m.end(), "(info) === Browser Client #2 Initialized ===");
  ASSERT_NE(first, m.end());
  ASSERT_NE(second, m.end());
  EXPECT_LT(first, second);
  EXPECT_TRUE(contains(m, "(info) still open"));
  EXPECT_EQ(std::count(m.begin(), m.end(), "(info) Closing Log File"), 1);
  EXPECT_EQ(m.back(), "(info) Closing Log File");
}

// "Debug" holds back only trace lines; any other level, or none, installs no filter at all.
TEST_F(LoggerTest, OnlyTheDebugLevelFiltersAndThenOnlyTraceLines) {
  struct Case {
    const char* logLevel;
    bool traceWritten;
  };
  for (const Case& c : {Case{"LogLevel = Debug\n", false}, Case{"LogLevel = debug\n", true}, Case{"", true},
                        Case{"LogLevel = Info\n", true}}) {
    useCfg(c.logLevel);
    fs::remove(logFile());
    ASSERT_TRUE(CLogger::initLogging(0));
    CLogger::logString(kLogTrace, "a trace line");
    CLogger::logString(kLogDebug, "a debug line");
    CLogger::logString(kLogInfo, "an info line");
    CLogger::deInitLogging();
    auto m = messages(logFile());
    EXPECT_EQ(contains(m, "(trace) a trace line"), c.traceWritten) << c.logLevel;
    EXPECT_TRUE(contains(m, "(debug) a debug line")) << c.logLevel;
    EXPECT_TRUE(contains(m, "(info) an info line")) << c.logLevel;
  }
}

TEST_F(LoggerTest, TheFileIsPrivateAndEachLineIsInItAtOnce) {
  for (const char* cfg : {"", "SingleLogFile = false\n"}) {
    useCfg(cfg);
    for (const auto& e : fs::directory_iterator(logDir)) fs::remove(e.path());
    // A log of an earlier version, readable by others.
    TestBundle::writeFile(logDir / "velnorquenthapp_20200101_000000.log", "old run\n");
    fs::permissions(logDir / "velnorquenthapp_20200101_000000.log", fs::perms(0644));
    if (*cfg == '\0') {
      TestBundle::writeFile(logFile(), "old run\n");
      fs::permissions(logFile(), fs::perms(0644));
    }
    ASSERT_TRUE(CLogger::initLogging(0));
    CLogger::logString(kLogInfo, "written at once");
    // Read while the logger still runs, without flushing it.
    std::string text;
    for (const auto& e : fs::directory_iterator(logDir)) text += TestBundle::readFile(e.path());
    CLogger::deInitLogging();
    EXPECT_NE(text.find("written at once\n"), std::string::npos) << cfg << text;
    for (const auto& e : fs::directory_iterator(logDir)) {
      if (e.path().filename() == "velnorquenthapp_20200101_000000.log") continue;  // not ours to change
      EXPECT_EQ(static_cast<unsigned>(fs::status(e.path()).permissions() & fs::perms::all), 0600u) << cfg << e.path();
    }
  }
}

TEST_F(LoggerTest, EarlierRunsAreKeptUpToMaxLogFiles) {
  useCfg("maxLogFiles = 3\n");
  auto now = fs::file_time_type::clock::now();
  for (int run = 0; run < 5; ++run) {
    if (fs::exists(logFile())) fs::last_write_time(logFile(), now - std::chrono::hours(10 - run));
    ASSERT_TRUE(CLogger::initLogging(0));
    CLogger::logString(kLogInfo, "run " + std::to_string(run));
    CLogger::deInitLogging();
  }
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(logDir)) {
    const std::string text = TestBundle::readFile(e.path());
    for (int run = 0; run < 5; ++run) {
      if (text.find(") : run " + std::to_string(run) + "\n") != std::string::npos) kept.push_back(std::to_string(run) + " " + e.path().filename().string());
    }
  }
  std::sort(kept.begin(), kept.end());
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(std::regex_match(kept[0], std::regex(R"(2 velnorquenthapp_\d{8}_\d{6}\.log)"))) << kept[0];
  EXPECT_TRUE(std::regex_match(kept[1], std::regex(R"(3 velnorquenthapp_\d{8}_\d{6}\.log)"))) << kept[1];
  EXPECT_EQ(kept[2], "4 velnorquenthapp.log");
}

TEST_F(LoggerTest, SeparatorsAndInvalidUtf8AreEscaped) {
  useCfg("");
  ASSERT_TRUE(CLogger::initLogging(0));
  struct Case {
    std::string text;
    const char* written;
  };
  const Case cases[] = {
      {"a\nb\rc", "a\\nb\\rc"},
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9nel\xC2\x85", "ls\\u2028ps\\u2029nel\\u0085"},
      {"bad\xFF\xC0\xAF", "bad\\xff\\xc0\\xaf"},
      {"cut\xE2\x82", "cut\\xe2\\x82"},
      {"surrogate\xED\xA0\x80", "surrogate\\xed\\xa0\\x80"},
      {"esc\x1b[2J", "esc\\x1b[2J"},
      {"kept \xC3\xA9 \xF0\x9F\x98\x80", "kept \xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) CLogger::logString(kLogInfo, "line " + c.text);
  CLogger::deInitLogging();
  auto m = messages(logFile());
  for (const auto& c : cases) EXPECT_TRUE(contains(m, std::string("(info) line ") + c.written)) << c.written;
}

TEST_F(LoggerTest, LoggingSwitchedOffWritesNothing) {
  useCfg("AppLogging = false\n");
  EXPECT_FALSE(CLogger::initLogging(0));
  EXPECT_FALSE(CLogger::logString(kLogInfo, "dropped"));
  CLogger::deInitLogging();
  EXPECT_TRUE(fs::is_empty(logDir));
}

TEST_F(LoggerTest, PerRunFilesArePrunedToMaxLogFiles) {
  useCfg("SingleLogFile = false\nmaxLogFiles = 3\n");
  auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 5; ++i) {
    fs::path p = logDir / ("velnorquenthapp_2020010" + std::to_string(i) + "_000000.log");
    TestBundle::writeFile(p, "x\n");
    fs::last_write_time(p, now - std::chrono::hours(10 - i));
  }
  TestBundle::writeFile(logDir / "keep.log", "x\n");
  ASSERT_TRUE(CLogger::initLogging(0));
  CLogger::deInitLogging();
  std::vector<std::string> ours;
  for (const auto& e : fs::directory_iterator(logDir)) {
    std::string name = e.path().filename().string();
    if (name.rfind("velnorquenthapp", 0) == 0) ours.push_back(name);
  }
  std::sort(ours.begin(), ours.end());
  ASSERT_EQ(ours.size(), 3u);
  EXPECT_EQ(ours[0], "velnorquenthapp_20200103_000000.log");
  EXPECT_EQ(ours[1], "velnorquenthapp_20200104_000000.log");
  EXPECT_TRUE(std::regex_match(ours[2], std::regex(R"(velnorquenthapp_\d{8}_\d{6}\.log)")));
  EXPECT_TRUE(fs::exists(logDir / "keep.log"));
}

TEST_F(LoggerTest, RendererLinesArriveThroughThePrivateQueue) {
  useCfg("");
  ASSERT_TRUE(CLogger::initLogging(0));
  std::string name = CLogger::queueName(getpid());
  // The queue is there before initLogging returns, so a renderer started next finds it.
  struct stat st {};
  ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(name.find(std::to_string(geteuid())), std::string::npos);
  EXPECT_EQ(runChild({std::to_string(getpid()), "long", "2:", "9:odd level", "4:last line"}), 0);
  ASSERT_TRUE(waitForLine(logFile(), "last line"));
  CLogger::deInitLogging();
  auto m = messages(logFile());
  EXPECT_TRUE(contains(m, "(info) renderer ready"));
  EXPECT_TRUE(contains(m, "(warning) " + std::string(2048, 'a')));  // cut at 2048 bytes
  EXPECT_TRUE(contains(m, "(info) odd level"));
  EXPECT_TRUE(contains(m, "(error) last line"));
  EXPECT_FALSE(contains(m, "(info) "));  // the empty line is not written
  EXPECT_NE(stat(("/dev/shm/" + name).c_str(), &st), 0);  // removed with the last release
}

TEST_F(LoggerTest, StaleQueueOfACrashedBrowserIsReplaced) {
  useCfg("");
  namespace ipc = boost::interprocess;
  std::string name = CLogger::queueName(getpid());
  ipc::message_queue::remove(name.c_str());
  {
    ipc::permissions perm;
    perm.set_permissions(0600);
    ipc::message_queue stale(ipc::create_only, name.c_str(), 1, 16, perm);  // too small for our lines
  }
  ASSERT_TRUE(CLogger::initLogging(0));
  EXPECT_EQ(runChild({std::to_string(getpid()), "2:through the new queue"}), 0);
  EXPECT_TRUE(waitForLine(logFile(), "through the new queue"));
  CLogger::deInitLogging();
  EXPECT_EQ(TestBundle::readFile(logFile()).find("Could not open the message queue"), std::string::npos);
}

TEST_F(LoggerTest, RendererWithoutBrowserQueueDropsItsLines) {
  useCfg("");
  // No browser with this id: the child never gets a line through and gives up.
  EXPECT_EQ(runChild({"999999999"}), 4);
}
