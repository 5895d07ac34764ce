#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CoreServicesHost.h"
#include "core/HashTable.h"
#include "core/LogFileSettings.h"
#include "core/PlayerHost/PlatformHook.h"
#include "core/RuntimeLog.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/osx/PlatformGlobals.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

// The player as the core sees it: it adds and registers itself while it lives.
class TestPlayer : public CorePlayer {
public:
    TestPlayer(CoreGlobals& globals, zvm::GC* gc) : m_globals(globals), m_gc(gc) {
        m_globals.AddPlayer();
        m_globals.RegisterPlayer(this);
    }
    ~TestPlayer() override {
        m_globals.UnregisterPlayer(this);
        m_globals.RemovePlayer();
    }
    zvm::GC* gc() const { return m_gc; }

private:
    CoreGlobals& m_globals;
    zvm::GC* m_gc;
};

namespace {

class RecordingHost : public CoreServicesHost {
public:
    CorePlayer* CreatePlayer(CoreGlobals& globals, zvm::GC* gc, void*) override {
        Record("player");
        return new TestPlayer(globals, gc);
    }
    void DestroyPlayer(CorePlayer* player) override { delete player; }
    void CreateDeferredDeleteList() override { Record("+deferred"); }
    void CreateThreadPool() override { Record("+pool"); }
    void CreateCaptureManagers() override { Record("+capture"); }
    void CreateNetworkChangeDetector() override { Record("+network"); }
    void CreateToastWindow() override { Record("+toast"); }
    void CreateAudioOutputManager() override { Record("+audioout"); }
    void AcquireMediaSdkRoot() override { Record("+sdk"); }
    void ReleaseGlyphCaches() override { Record("-glyphs"); }
    void DrainDeferredDeletes() override { Record("~deferred"); }
    void DestroyCaptureServices() override { Record("-capture"); }
    void FreeDeferredDeleteList() override { Record("-deferred"); }
    void ReleaseMediaSdkRoot() override { Record("-sdk"); }
    void DestroyThreadPool() override { Record("-pool"); }
    void DestroyToastWindow() override { Record("-toast"); }
    void StopLogFile() override { Record("-log"); }
    // Players are made on any thread.
    void Record(const char* call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

class CoreGlobalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        OSXFileSystem::SetRootForTesting(root.path());
        globals.SetManagesHeap(true);
        globals.SetServicesHost(&host);
        globals.InitGC();
    }
    void TearDown() override {
        globals.Shutdown();
        OSXFileSystem::SetRootForTesting("");
    }
    CorePlayer* NewPlayer() { return CreatePlayerInstance(&globals, nullptr, nullptr); }
    void Destroy(CorePlayer* player) {
        DestroyPlayerInstance(&globals, player, static_cast<TestPlayer*>(player)->gc());
    }

    TempFolder root;
    TraceRecorder trace;
    RecordingHost host;
    PlatformGlobals globals;
};

TEST_F(CoreGlobalsTest, FirstPlayerStartsAndLastStopsTheServicesInOrder) {
    CorePlayer* first = NewPlayer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"+deferred", "+pool", "+capture", "+network", "+toast", "+audioout",
                                                    "+sdk", "player"}));
    EXPECT_EQ(globals.playerCount(), 1);
    EXPECT_NE(globals.threadPool(), nullptr);
    EXPECT_EQ(zvm::GCHeap::instance()->holdCount, 1u);
    CorePlayer* second = NewPlayer();
    EXPECT_EQ(globals.playerCount(), 2);
    EXPECT_TRUE(globals.IsPlayerRegistered(second));
    host.calls.clear();
    Destroy(first);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(trace.contains("Destroying core globals.\n"));
    EXPECT_NE(globals.platformHook(), nullptr);
    EXPECT_EQ(globals.GetFirstRegisteredPlayer(), second);
    Destroy(second);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"-glyphs", "~deferred", "-capture", "-deferred", "-sdk", "-pool",
                                                    "-toast", "-log"}));
    EXPECT_TRUE(trace.contains("Destroying core globals.\n"));
    EXPECT_EQ(globals.playerCount(), 0);
    EXPECT_EQ(globals.threadPool(), nullptr);
    EXPECT_EQ(globals.platformHook(), nullptr);
    EXPECT_EQ(zvm::GCHeap::instance()->holdCount, 0u);
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST_F(CoreGlobalsTest, ANewFirstPlayerReadsTheSettingsAgain) {
    root.Write("etc/xdg/Pemrik/tqs.cfg", "FileUploadDisable=1\n");
    CorePlayer* player = NewPlayer();
    EXPECT_TRUE(globals.IsFileUploadDisabled());
    root.Write("etc/xdg/Pemrik/tqs.cfg", "FileUploadDisable=0\n");
    Destroy(player);
    player = NewPlayer();
    EXPECT_FALSE(globals.IsFileUploadDisabled());
    Destroy(player);
}

TEST_F(CoreGlobalsTest, SettingsFilesAreReadInTheirOrder) {
    root.Write("etc/xdg/Velnor/velnorquenthaddin.cfg", "AutoUpdateInterval=1\nScreenShareEnabledDomain=a.example\n");
    root.Write("home/.config/VelnorQuenthAddin/velnorquenthaddin.cfg", "AutoUpdateInterval=2\n");
    root.Write("home/velnorquenthaddin.cfg", "AutoUpdateInterval=3\nProductDisabled=Alpha\n");
    root.Write("etc/xdg/Velnor/tqs.cfg", "AutoUpdateInterval=4\nScreenShareEnabledDomain=b.example\n");
    root.Write("etc/xdg/Pemrik/tqs.cfg",
               "AutoUpdateInterval=5\nProductDownloadBaseUrl=[alpha]http://a/[default]http://d/\n");
    root.Write("etc/xdg/Pemrik/oem.cfg", "ScreenDPI=120\n");
    root.Write("etc/xdg/Pemrik/ss.cfg", "TraceOutputFileEnable=1\n");
    CorePlayer* player = NewPlayer();
    const AdminSettings& s = globals.settings();
    EXPECT_EQ(s.autoUpdateInterval, 5);
    EXPECT_TRUE(globals.IsScreenShareEnabledDomain("A.EXAMPLE"));
    EXPECT_TRUE(globals.IsScreenShareEnabledDomain("b.example"));
    EXPECT_FALSE(globals.IsScreenShareEnabledDomain(nullptr));
    EXPECT_TRUE(globals.IsProductDisabled("alpha"));
    EXPECT_FALSE(globals.IsProductDisabled("Alpha"));
    char* url = globals.GetProductDownloadUrl("ALPHA");
    EXPECT_STREQ(url, "http://a/");
    std::free(url);
    url = globals.GetProductDownloadUrl("beta");
    EXPECT_STREQ(url, "http://d/");
    std::free(url);
    EXPECT_EQ(globals.platformHook()->ScreenResolution(), 120);
    EXPECT_EQ(globals.supportReport(), "Status = 2\r\nTraceOutputFileEnable=1\n");
    EXPECT_EQ(s.networkRequestTimeoutMs, 0);
    Destroy(player);
}

TEST_F(CoreGlobalsTest, ShutdownWithALivePlayerIsReported) {
    CorePlayer* player = NewPlayer();
    globals.Shutdown();
    EXPECT_EQ(trace.assertFailures(), 1);
    globals.InitGC();
    trace.clear();
    Destroy(player);
}

// Past the soft limit the globals give free pages back; an abort reaches them as the aborted
// thread leaves the heap, which the live player keeps.
TEST_F(CoreGlobalsTest, MemoryStatusReachesTheGlobals) {
    CorePlayer* player = NewPlayer();
    zvm::GCHeap& heap = *zvm::GCHeap::instance();
    zvm::HeapPartition& partition = heap.partition(zvm::GCHeap::kKitMemory);
    // Free pages beyond the partition's initial size, which is never given back.
    constexpr int kBlocks = 128;
    void* blocks[kBlocks];
    ASSERT_TRUE(zvm::runInHeap([&] {
        for (void*& block : blocks) block = partition.alloc(8, zvm::HeapPartition::kExpand);
        for (void* block : blocks) partition.free(block, true);
    }));
    EXPECT_EQ(heap.decommittedPages, 0u);
    heap.config().heapSoftLimit = heap.chargedSize();
    heap.signalExternalAllocation(zvm::GCHeap::kPageSize);
    EXPECT_GT(heap.decommittedPages, 0u);
    EXPECT_FALSE(globals.heapAborted());
    // The runtime's heap ends the process when exhausted; without the exit status the abort is
    // seen by the globals.
    EXPECT_EQ(heap.config().initialSize, 512u);
    EXPECT_EQ(heap.config().oomExitStatus, 128);
    heap.config().oomExitStatus = 0;
    heap.config().heapLimit = heap.chargedSize();
    EXPECT_FALSE(zvm::runInHeap([&] { partition.alloc(4096, zvm::HeapPartition::kExpand); }));
    EXPECT_TRUE(globals.heapAborted());
    ASSERT_EQ(zvm::GCHeap::instance(), &heap);
    Destroy(player);
}

TEST_F(CoreGlobalsTest, AnExhaustedRuntimeHeapEndsTheProcessWith128) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            NewPlayer();
            zvm::GCHeap& heap = *zvm::GCHeap::instance();
            heap.config().heapLimit = heap.chargedSize();
            zvm::runInHeap([&] { heap.partition(zvm::GCHeap::kKitMemory).alloc(4096, zvm::HeapPartition::kExpand); });
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(128), "");
}

TEST_F(CoreGlobalsTest, PlayersOnSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 20; ++i) Destroy(NewPlayer());
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(globals.playerCount(), 0);
    EXPECT_EQ(trace.assertFailures(), 0);
}

int32_t g_ticks = 0;

TEST(PauseClockTest, PausedTimeIsTotalled) {
    TraceRecorder trace;
    PauseClock::SetTickSourceForTesting([] { return g_ticks; });
    PauseClock clock;
    g_ticks = 100;
    clock.Pause();
    g_ticks = 160;
    clock.Resume();
    EXPECT_EQ(clock.GetPausedTotal(), 60);
    EXPECT_TRUE(trace.contains("Pausing at 100"));
    EXPECT_TRUE(trace.contains("Paused for 60, Total 60"));
    clock.Pause();
    g_ticks = 170;
    clock.Reset();
    EXPECT_EQ(clock.GetPausedTotal(), 0);
    PauseClock::SetTickSourceForTesting(nullptr);
}

TEST(CoreGlobalsSmallTest, BitBuffersAndPlacement) {
    TraceRecorder trace;
    EXPECT_EQ(CoreGlobals::BitBufferBitsPerPixel(0), 32);
    EXPECT_EQ(CoreGlobals::BitBufferBitsPerPixel(1), 32);
    CoreGlobals::BitBufferBitsPerPixel(2);
    EXPECT_EQ(trace.assertFailures(), 1);
    PlatformGlobals globals;
    globals.SetWindowPlacement(false, 9);
    EXPECT_EQ(globals.windowPlacementValue(), 0);
    globals.SetWindowPlacement(true, 9);
    EXPECT_EQ(globals.windowPlacementValue(), 9);
    EXPECT_GE(PlatformGlobals::GetProcessCPUTime(), 0.0);
}

TEST_F(CoreGlobalsTest, ScriptTraceFollowsItsSwitches) {
    CorePlayer* player = NewPlayer();
    OSXFileSystem fs;
    const std::string logs = "home/.config/Pemrik/Zorvel Player/Logs/";

    testing::internal::CaptureStderr();
    globals.TraceOutput(fs, "to stderr %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr 1\n");
    EXPECT_FALSE(root.Exists(logs + "zorvellog.txt"));

    globals.mutableSettings().traceToFile = true;
    testing::internal::CaptureStderr();
    globals.TraceOutput(fs, "a %s\n", "line");
    globals.TraceOutput(fs, "b\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(root.Read(logs + "zorvellog.txt"), "a line\nb\n");

    globals.traceSwitches().customFileName = "custom.txt";
    globals.TraceOutput(fs, "c\n");
    EXPECT_EQ(root.Read(logs + "custom.txt"), "c\n");

    globals.traceSwitches().keepOpen = true;
    root.Write(logs + "custom.txt", "old contents\n");
    globals.TraceOutput(fs, "kept\n");
    globals.TraceOutput(fs, "open\n");
    EXPECT_EQ(root.Read(logs + "custom.txt"), "kept\nopen\n");

    globals.mutableSettings().traceFromSupportFile = true;
    globals.mutableSettings().traceFilePath = (root.path() + "/support/trace/out.txt").c_str();
    globals.mutableSettings().traceFilePathGiven = true;
    globals.TraceOutput(fs, "support\n");
    EXPECT_EQ(root.Read("support/trace/out.txt"), "support\n");

    globals.mutableSettings().traceToFile = false;
    globals.traceSwitches().standardError = false;
    testing::internal::CaptureStderr();
    globals.TraceOutput(fs, "nowhere\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Destroy(player);
}

TEST_F(CoreGlobalsTest, TheFirstPlayerStartsTheLogAndTheLastStopsIt) {
    ProcessLogSettings() = LogFileSettings();  // other tests read settings files that change them
    root.Write("etc/xdg/Pemrik/tqs.cfg", "PlayerLogging=1\n");
    root.Write("home/.keep", "");
    CorePlayer* player = NewPlayer();
    EXPECT_EQ(LogCategoryMask(), 0xC0u);
    PlayerTrace("while the player lives\n");
    Destroy(player);
    PlayerTrace("after the last player\n");
    const std::string log = root.Read("home/velnorquenthaddin.log");
    EXPECT_NE(log.find("\tPLAYER_TRACE\twhile the player lives\r"), std::string::npos);
    EXPECT_NE(log.find("\tPLAYER_TRACE\tStopping log file\r"), std::string::npos);
    EXPECT_EQ(log.find("after the last player"), std::string::npos);
}

}  // namespace
