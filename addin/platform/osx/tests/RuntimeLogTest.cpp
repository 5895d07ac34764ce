#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/LogFileSettings.h"
#include "core/RuntimeLog.h"
#include "core/ThreadHeapEntry.h"
#include "core/ZorvelString.h"
#include "platform/PlayerTrace.h"
#include "platform/TSafeThread.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TempFolder.h"

namespace {

constexpr int32_t kTestThreadKind = 98;
// Far beyond what a thread that sets one flag needs, even on a loaded machine.
constexpr int32_t kGenerousStopMs = 60000;

double g_now = 0;
double TestClock() { return g_now; }

class RuntimeLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        OSXFileSystem::SetRootForTesting(root.path());
        root.Write("home/.keep", "");
        SetLogClockForTesting(TestClock);
        g_now = 0;
        ProcessLogSettings() = LogFileSettings();
    }
    void TearDown() override {
        StopLogFile();
        SetLogClockForTesting(nullptr);
        OSXFileSystem::SetRootForTesting("");
    }
    void Start(uint32_t mask = (1u << kLogPlayerTrace) | (1u << kLogActionTrace)) {
        StartLogFile(&fs);
        SetLogCategoryMask(mask);
    }
    std::string Log(const std::string& name = "velnorquenthaddin.log") const { return root.Read("home/" + name); }
    std::string LogPath(const std::string& name = "velnorquenthaddin.log") const {
        return root.path() + "/home/" + name;
    }

    TempFolder root;
    OSXFileSystem fs;
};

TEST_F(RuntimeLogTest, HeaderAndLinesAreCREndedWithTabbedFields) {
    g_now = 1625140800123.0;  // 2021-07-01 12:00:00.123 UTC
    Start();
    LogWrite(kLogPlayerTrace, "first line\n");
    LogWrite(kLogActionTrace, "second\n\n");
    const std::string header = "#Version: 1.0\r#Start-Date:  2021-07-01 12:00:00 (utc)\r#Location: " + LogPath() +
                               "\r#Fields: time x-milliseconds x-source x-comment\r";
    const std::string log = Log();
    ASSERT_EQ(log.substr(0, header.size()), header);
    const std::regex lines(
        "12:00:00\\t[0-9]+\\tPLAYER_TRACE\\tfirst line\\r12:00:00\\t[0-9]+\\tACTION_TRACE\\tsecond\\n\\r");
    EXPECT_TRUE(std::regex_match(log.substr(header.size()), lines)) << log;
}

TEST_F(RuntimeLogTest, NothingIsWrittenBeforeTheStartOrForAClearedCategory) {
    SetLogCategoryMask(0xFFFFFFFFu);
    LogWrite(kLogPlayerTrace, "too early\n");
    EXPECT_FALSE(root.Exists("home/velnorquenthaddin.log"));
    Start(1u << kLogActionTrace);
    LogWrite(kLogPlayerTrace, "not enabled\n");
    LogWrite(kLogPlayerStats, "not a file category\n");
    EXPECT_FALSE(root.Exists("home/velnorquenthaddin.log"));
    LogWrite(kLogActionTrace, "enabled\n");
    EXPECT_NE(Log().find("enabled"), std::string::npos);
    EXPECT_EQ(Log().find("not enabled"), std::string::npos);
}

TEST_F(RuntimeLogTest, TheDebugTraceReachesTheLog) {
    Start();
    PlayerTrace("from the trace %d\n", 42);
    EXPECT_NE(Log().find("\tPLAYER_TRACE\tfrom the trace 42\r"), std::string::npos);
}

TEST_F(RuntimeLogTest, SizeLimitStopsWritingAndNoLimitGrows) {
    ProcessLogSettings().logSizeLimitKB = 1;
    Start();
    const std::string text(100, 'x');
    size_t size = 0;
    for (int i = 0; i < 30 && size < 1024; ++i) {
        LogWrite(kLogPlayerTrace, text.c_str());
        size = Log().size();
    }
    ASSERT_GE(size, 1024u);
    for (int i = 0; i < 5; ++i) LogWrite(kLogPlayerTrace, text.c_str());
    EXPECT_EQ(Log().size(), size);

    StopLogFile();
    EXPECT_EQ(ProcessLogSettings().logSizeLimitKB, 10240);
    ProcessLogSettings().logSizeLimitKB = -1;
    Start();
    for (int i = 0; i < 30; ++i) LogWrite(kLogPlayerTrace, text.c_str());
    EXPECT_GT(Log().size(), 3000u);
}

TEST_F(RuntimeLogTest, EachStartReplacesTheFileOrMakesADatedOne) {
    Start();
    LogWrite(kLogPlayerTrace, "first run\n");
    StopLogFile();
    Start();
    LogWrite(kLogPlayerTrace, "second run\n");
    EXPECT_EQ(Log().find("first run"), std::string::npos);
    EXPECT_NE(Log().find("second run"), std::string::npos);
    StopLogFile();

    for (double now : {1e12, 1e12 + 1000}) {
        ProcessLogSettings().singleLogFile = false;
        g_now = now;
        Start();
        LogWrite(kLogPlayerTrace, "dated\n");
        StopLogFile();
    }
    EXPECT_NE(Log("velnorquenthaddin-2001-09-09-01-46-40.log").find("dated"), std::string::npos);
    EXPECT_NE(Log("velnorquenthaddin-2001-09-09-01-46-41.log").find("dated"), std::string::npos);
    EXPECT_TRUE(ProcessLogSettings().singleLogFile);
    EXPECT_EQ(LogCategoryMask(), 0u);
}

TEST_F(RuntimeLogTest, AnUnopenableLogStaysOffUntilTheNextStart) {
    root.Write("home/velnorquenthaddin.log/blocker", "");  // a folder where the file should be
    Start();
    LogWrite(kLogPlayerTrace, "lost\n");
    LogWrite(kLogPlayerTrace, "lost too\n");
    EXPECT_EQ(root.Read("home/velnorquenthaddin.log/blocker"), "");
}

TEST_F(RuntimeLogTest, ALinkAtTheLogsNameIsRefusedAndItsTargetKept) {
    root.Write("elsewhere", "precious");
    ASSERT_EQ(::symlink((root.path() + "/elsewhere").c_str(), LogPath().c_str()), 0);
    std::vector<std::string> traces;
    SetPlayerTraceObserver([&traces](const char* line) { traces.emplace_back(line); });
    Start();
    LogWrite(kLogPlayerTrace, "never written\n");
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(root.Read("elsewhere"), "precious");
    struct stat info {};
    ASSERT_EQ(::lstat(LogPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_NE(std::find(traces.begin(), traces.end(), "Failed aliasURL: " + LogPath() + "\n"), traces.end());
}

TEST_F(RuntimeLogTest, CategoryFilesGoToTheLogsFolder) {
    StartLogFile(&fs);
    SetLogCategoryMask(1u << kLogGpuStats);
    WriteCategoryLog(kLogGpuStats, "frames %d\n", 3);
    WriteCategoryLog(kLogGpuStats, "frames %d\n", 4);
    WriteCategoryLog(kLogPlayerStats, "off\n");
    const std::string logs = "home/.config/Pemrik/Zorvel Player/Logs/";
    EXPECT_EQ(root.Read(logs + "gpustats.txt"), "frames 3\nframes 4\n");
    EXPECT_FALSE(root.Exists(logs + "playerstats.txt"));
}

// Each thread start that makes a thread is a life event of the player: the starting thread's id and
// the thread object, in the category's file when the category is on.
TEST_F(RuntimeLogTest, ThreadStartsAreLifeEvents) {
    InstallThreadHeapEntry();
    StartLogFile(&fs);
    SetLogCategoryMask(1u << kLogPlayerLifeEvents);
    TSafeThread thread(kTestThreadKind);
    std::atomic<bool> ran{false};
    thread.Start([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &ran, 0, "LifeEventTest");
    ASSERT_TRUE(thread.Stop(kGenerousStopMs));
    EXPECT_TRUE(ran.load());
    const std::string text = root.Read("home/.config/Pemrik/Zorvel Player/Logs/playerlifeevents.txt");
    char expected[64];
    std::snprintf(expected, sizeof expected, "instance=%lx\n", reinterpret_cast<unsigned long>(&thread));
    EXPECT_TRUE(std::regex_search(text, std::regex("^Thread Start: id=[0-9a-f]+, "))) << text;
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // Off: nothing more is written.
    SetLogCategoryMask(0);
    TSafeThread quiet(kTestThreadKind);
    quiet.Start([](void*) {}, nullptr, 0, "LifeEventQuiet");
    ASSERT_TRUE(quiet.Stop(kGenerousStopMs));
    EXPECT_EQ(root.Read("home/.config/Pemrik/Zorvel Player/Logs/playerlifeevents.txt"), text);
}

TEST_F(RuntimeLogTest, LinesOfSeveralThreadsStayWhole) {
    Start();
    constexpr int kThreads = 4;
    constexpr int kLines = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LogWrite(kLogPlayerTrace, ("thread " + std::to_string(t) + " line\n").c_str());
        });
    for (auto& thread : threads) thread.join();
    StopLogFile();
    const std::string log = Log();
    const std::regex line("[0-9:]{8}\\t[0-9]+\\tPLAYER_TRACE\\tthread [0-3] line\\r");
    int whole = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) ++whole;
    EXPECT_EQ(whole, kThreads * kLines);
}

TEST(SnipLogSecretsTest, ValuesAfterTheMarkersAreReplaced) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"a=1&ticket=abc&password=xyz&c=3", "a=1&ticket=<Snipped>&password=<Snipped>&c=3"},
        {"TICKET=abc&Password=xyz", "TICKET=abc&Password=xyz"},
        {"ticket=", "ticket=<Snipped>"},
        {"ticket=a&ticket=b", "ticket=<Snipped>&ticket=<Snipped>"},
        {"x?password=p w", "x?password=<Snipped>"},
        {"ticket=password=secret&z", "ticket=<Snipped>&z"},
        {"no secrets here", "no secrets here"},
        {"", ""},
    };
    for (const Case& c : cases) {
        ZorvelString s(c.in);
        SnipLogSecrets(s);
        EXPECT_STREQ(s.c_str(), c.out) << c.in;
    }
}

}  // namespace
