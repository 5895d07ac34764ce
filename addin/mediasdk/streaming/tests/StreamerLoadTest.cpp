#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StreamerFixture.h"
#include "mediasdk/net/NetworkChangeMonitor.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/StreamerURL.h"

using namespace mediasdk;

namespace {

class StreamerTest : public StreamerFixture {};

struct LoadCase {
    const char* name;
    bool withSink;
    bool manifestOnly;
    const char* url;
    int32_t kind;
    int32_t loader;
    int32_t expected;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class StreamerLoadArguments : public StreamerTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(StreamerLoadArguments, AnswersAndStartsOnlyWhenAccepted) {
    const LoadCase c = GetParam();
    if (c.withSink) streamer->setSink(&sink);
    if (c.manifestOnly) streamer->setManifestOnlyMode();
    EXPECT_EQ(streamer->load(c.url, c.kind, c.loader, 0), c.expected);
    if (c.expected == kAsyncOperationInProgress) {
        listener.awaitLoaded(1);
    } else {
        EXPECT_EQ(streamer->state(), kStreamerNone);
        EXPECT_FALSE(streamer->workerRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streamer, StreamerLoadArguments,
    ::testing::Values(LoadCase{"NoSink", false, false, "http://h/m.m3u8", 3, 16, kWaitingForInit},
                      LoadCase{"NoSinkManifestOnly", false, true, "http://h/m.m3u8", 3, 16, kAsyncOperationInProgress},
                      LoadCase{"UpperCaseHttp", true, false, "HTTP://h/m.m3u8", 3, 16, kAsyncOperationInProgress},
                      LoadCase{"Https", true, false, "https://h/m.m3u8", 3, 16, kAsyncOperationInProgress},
                      LoadCase{"BareNameOverHttp", true, false, "m.m3u8", 3, 16, kProtocolNotSupported},
                      LoadCase{"BareNameAsFile", true, false, "m.m3u8", 3, 15, kAsyncOperationInProgress},
                      LoadCase{"DrivePath", true, false, "C:\\v\\m.m3u8", 3, 15, kAsyncOperationInProgress},
                      LoadCase{"DrivePathWithPercent", true, false, "C:\\v%20\\m.m3u8", 3, 15, kProtocolNotSupported},
                      LoadCase{"HttpWithFileLoader", true, false, "http://h/m.m3u8", 3, 15, kProtocolNotSupported},
                      LoadCase{"FtpOverHttp", true, false, "ftp://h/m.m3u8", 3, 16, kProtocolNotSupported},
                      LoadCase{"FtpAsFile", true, false, "ftp://h/m.m3u8", 3, 15, kProtocolNotSupported},
                      LoadCase{"KindWithoutParser", true, false, "http://h/m.m3u8", 2, 16, kComponentCreationFailure},
                      LoadCase{"KindBelowRange", true, false, "http://h/m.m3u8", 1, 16, kUnsupportedConfig},
                      LoadCase{"KindAboveRange", true, false, "http://h/m.m3u8", 6, 16, kUnsupportedConfig},
                      LoadCase{"EmptyUrl", true, false, "", 3, 16, kInvalidParameter}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(StreamerURL, LoopbackRetryOnlyForTheHostLocalhost) {
    const struct {
        const char* url;
        const char* retry;
    } cases[] = {
        {"http://localhost:8080/live/m.m3u8?t=1", "http://127.0.0.1:8080/live/m.m3u8?t=1"},
        {"http://LocalHost/m.m3u8", "http://127.0.0.1/m.m3u8"},
        {"http://localhost", "http://127.0.0.1"},
        {"\\\\localhost\\share\\m.m3u8", "\\\\127.0.0.1\\share\\m.m3u8"},
        {"http://localhost.example.com/m.m3u8", ""},
        {"http://localhostx:80/m.m3u8", ""},
        {"http://127.0.0.1:8080/m.m3u8", ""},
        {"m.m3u8", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(loopbackRetryUrl(c.url), c.retry) << c.url;
}

TEST(StreamerURL, PathKeyIgnoresTheHostOfAbsoluteUrls) {
    const struct {
        const char* url;
        const char* key;
    } cases[] = {
        {"http://a.example/v/seg1.ts?x=1", "/v/seg1.ts?x=1"},
        {"https://b.example:8443/v/seg1.ts", "/v/seg1.ts"},
        {"HTTP://a.example/v/seg1.ts", "/v/seg1.ts"},  // ":/" makes it absolute
        {"file:\\\\server\\v\\seg1.ts", "\\v\\seg1.ts"},
        {"http://a.example", ""},
        {"seg1.ts", "seg1.ts"},
        {"v/seg1.ts?u=http://x/y", "v/seg1.ts?u=http://x/y"},  // only what precedes "?" decides
    };
    for (const auto& c : cases) EXPECT_EQ(urlPathKey(c.url), c.key) << c.url;
    EXPECT_EQ(urlPathKey("http://one.example/p/s.ts"), urlPathKey("http://two.example/p/s.ts"));
    EXPECT_NE(urlPathKey("http://one.example/p/s.ts"), urlPathKey("http://one.example/q/s.ts"));
}

TEST(StreamerDownloadReport, FieldsInOrderAndMediaDurationZeroWithoutSamples) {
    DownloadStats stats;
    stats.sizeBytes = 5'000'000'000;
    stats.downloadTimeMs = 120;
    std::string text = "url::=http://h/s.ts";
    formatDownloadStats(&text, 2, stats);
    EXPECT_EQ(text, "url::=http://h/s.ts,periodIndex::=2,sizeBytes::=5000000000,downloadTime(ms)::=120,"
                    "mediaDuration(ms)::=0");
    stats.firstSampleTime = 1'000'000'000;
    stats.lastSampleTime = 2'999'999'999;
    stats.customHeader = "edge=3";
    text.clear();
    formatDownloadStats(&text, 0, stats);
    EXPECT_EQ(text, ",periodIndex::=0,sizeBytes::=5000000000,downloadTime(ms)::=120,mediaDuration(ms)::=1999,"
                    "customHeader::=edge=3");
    stats.reset();
    EXPECT_EQ(stats.sizeBytes, 0);
    EXPECT_EQ(stats.firstSampleTime, INT64_MAX);
    EXPECT_EQ(stats.lastSampleTime, 0);
    EXPECT_TRUE(stats.customHeader.empty());
}

TEST_F(StreamerTest, LocalhostTimeoutIsRetriedOnceOnTheLoopbackAddress) {
    periodScript().openResults = {kHttpTimeOut, kNetworkError};
    streamer->setSink(&sink);
    ASSERT_EQ(streamer->load("http://localhost:8080/v/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(1);
    streamer->unload();
    const auto loaded = listener.loadedCopy();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].first, kNetworkError);
    EXPECT_EQ(loaded[0].second, "url::=http://127.0.0.1:8080/v/m.m3u8");
    EXPECT_EQ(periodScript().openedUrls,
              (std::vector<std::string>{"http://localhost:8080/v/m.m3u8", "http://127.0.0.1:8080/v/m.m3u8"}));
}

TEST_F(StreamerTest, AHostThatOnlyBeginsWithLocalhostIsNotRetried) {
    periodScript().openResults = {kHttpTimeOut};
    streamer->setSink(&sink);
    ASSERT_EQ(streamer->load("http://localhost.example.com/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(1);
    streamer->unload();
    EXPECT_EQ(periodScript().openedUrls.size(), 1u);
    EXPECT_EQ(listener.loadedCopy()[0].first, kHttpTimeOut);
    EXPECT_EQ(streamer->state(), kStreamerStopped);
}

TEST_F(StreamerTest, FailedLoadCarriesTheManifestTextWhenTheParserHasIt) {
    const struct {
        int32_t code;
        const char* content;
        const char* detail;
    } cases[] = {
        {kParseError, "#EXTM3U\n#EXT-X-BAD", "url::=http://h/m.m3u8,content::=#EXTM3U\n#EXT-X-BAD"},
        {kFileNotFound, "404 page", "url::=http://h/m.m3u8,content::=404 page"},
        {kParseError, "", "url::=http://h/m.m3u8"},
        {kGenericError, "ignored", "url::=http://h/m.m3u8"},
    };
    streamer->setSink(&sink);
    size_t heard = 0;
    for (const auto& c : cases) {
        periodScript().openResults = {c.code};
        periodScript().content = c.content;
        ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
        listener.awaitLoaded(++heard);
        const auto loaded = listener.loadedCopy();
        EXPECT_EQ(loaded.back().first, c.code);
        EXPECT_EQ(loaded.back().second, c.detail);
    }
    // Every load after the first unloaded first and made a new period manager.
    EXPECT_EQ(periodScript().managersMade, 4);
}

TEST_F(StreamerTest, VodLoadEndsPausedAtTheStartAndTellsTheSink) {
    periodScript().batchResult = 0;
    streamer->setSink(&sink);
    ASSERT_EQ(sink.source, static_cast<PresenterSource*>(streamer));
    ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(1);
    EXPECT_EQ(listener.loadedCopy()[0], (std::pair<int32_t, std::string>{0, "url::=http://h/m.m3u8"}));
    EXPECT_EQ(sink.startTimesCopy(), std::vector<int64_t>{0});
    EXPECT_EQ(streamer->liveWaitMs(), 6000);
    EXPECT_TRUE(listener.statusCopy().empty());
    // Before any track demuxer the format is the streamer's own: no codec, 44.1 kHz stereo, 16 bits.
    demux::StreamFormat format;
    ASSERT_EQ(streamer->getStreamFormat(&format), kSuccess);
    EXPECT_EQ(format.audioCodec, 0);
    EXPECT_EQ(format.videoCodec, 0);
    EXPECT_EQ(format.sampleRate, 44100);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.bytesPerSample, 2);
    // Detaching the sink stops the worker; the streamer loads again afterwards.
    streamer->setSink(nullptr);
    EXPECT_FALSE(streamer->workerRunning());
    EXPECT_EQ(sink.source, nullptr);
    streamer->setSink(&sink);
    ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(2);
}

TEST_F(StreamerTest, LiveStartBeforeTheWindowIsReportedOnceAndTheLoadSucceeds) {
    periodScript().live = true;
    periodScript().liveStart = 5'000'000'000;
    periodScript().placedAt = 8'000'000'000;
    streamer->setSink(&sink);
    ASSERT_EQ(streamer->load("http://h/live.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(1);
    const auto status = listener.statusCopy();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].code, kTimelineTooShort);
    EXPECT_FALSE(status[0].hasDetail);
    EXPECT_EQ(listener.loadedCopy()[0].first, 0);
    EXPECT_EQ(sink.startTimesCopy(), std::vector<int64_t>{8'000'000'000});
}

std::atomic<uint32_t> g_wallMs{0};
uint32_t fakeWall() { return g_wallMs.load(); }

// Parks the worker (it then never refreshes by itself) so the test drives the refreshes.
void parkWorker(HTTPStreamer* streamer) {
    streamer->pauseThread();
    streamer->setEndLimit(0);
}

TEST_F(StreamerTest, LiveRefreshIsPacedByTheTargetDuration) {
    periodScript().live = true;
    periodScript().targetMs = 6000;
    g_wallMs = 100000;
    streamer->setWallClock(&fakeWall);
    streamer->setSink(&sink);
    ASSERT_EQ(streamer->load("http://h/live.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(1);
    parkWorker(streamer);

    // The first check refreshes at once; an unchanged playlist halves the wait.
    periodScript().refreshUpdated = {false, true};
    EXPECT_TRUE(streamer->updateLiveManifest());
    EXPECT_EQ(periodScript().refreshes.load(), 1);
    EXPECT_EQ(streamer->liveWaitMs(), 3000);
    g_wallMs += 3000;
    EXPECT_TRUE(streamer->updateLiveManifest());
    EXPECT_EQ(periodScript().refreshes.load(), 1);
    g_wallMs += 3001;
    EXPECT_TRUE(streamer->updateLiveManifest());
    EXPECT_EQ(periodScript().refreshes.load(), 2);
    EXPECT_EQ(streamer->liveWaitMs(), 6000);
}

TEST_F(StreamerTest, LiveRefreshResults) {
    periodScript().live = true;
    periodScript().targetMs = 1000;
    g_wallMs = 50000;
    streamer->setWallClock(&fakeWall);
    streamer->setSink(&sink);
    ASSERT_EQ(streamer->load("http://h/live.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(1);
    parkWorker(streamer);

    const struct {
        int32_t result;
        bool goOn;
        int32_t state;
    } cases[] = {
        {kLiveWindowMovedBackward, true, kStreamerPaused},
        {kOperationAborted, false, kStreamerPaused},
        {kCurrentPeriodExpired, true, kStreamerPaused},
        // Nothing to fail over to and no skipping allowed: the failure stops the streamer.
        {kCannotLoadPlayList, false, kStreamerStopped},
    };
    for (const auto& c : cases) {
        g_wallMs += 5000;
        periodScript().refreshResults = {c.result};
        EXPECT_EQ(streamer->updateLiveManifest(), c.goOn) << c.result;
        EXPECT_EQ(streamer->state(), c.state) << c.result;
    }
    const auto status = listener.statusCopy();
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].code, kCurrentPeriodExpired);
    EXPECT_EQ(status[0].detail, "periodIndex::=3");
    EXPECT_EQ(status[1].code, kCannotLoadPlayList);
    EXPECT_EQ(status[1].fatal, 1);
}

TEST_F(StreamerTest, MainManifestRefreshOnlyAfterItsInterval) {
    periodScript().live = true;
    g_wallMs = 10;
    streamer->setWallClock(&fakeWall);
    streamer->setSink(&sink);
    ASSERT_EQ(streamer->load("http://h/live.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(1);
    parkWorker(streamer);
    const size_t opensAfterLoad = periodScript().openedUrls.size();

    streamer->checkMainManifestRefresh();  // never with 0 minutes
    g_wallMs += 1'000'000;
    streamer->checkMainManifestRefresh();
    EXPECT_EQ(periodScript().openedUrls.size(), opensAfterLoad);

    streamer->setMainRefreshMinutes(5);
    streamer->checkMainManifestRefresh();  // the first time only starts the clock
    g_wallMs += 300000;
    streamer->checkMainManifestRefresh();
    EXPECT_EQ(periodScript().openedUrls.size(), opensAfterLoad);
    periodScript().applyResult = kCannotHandleMainManifestUpdate;
    g_wallMs += 1;
    streamer->checkMainManifestRefresh();
    EXPECT_EQ(periodScript().openedUrls.size(), opensAfterLoad + 1);
    const auto status = listener.statusCopy();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].code, kCannotHandleMainManifestUpdate);
    EXPECT_EQ(status[0].detail, "http://h/live.m3u8");
}

// Waits for a state the worker reaches by itself.
void awaitState(HTTPStreamer* streamer, int32_t state) {
    while (streamer->state() != state) std::this_thread::yield();
}

TEST_F(StreamerTest, PlayModeMovesTheWorkerBetweenPausedAndStreaming) {
    streamer->setSink(&sink);
    ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(1);
    awaitState(streamer, kStreamerPaused);
    streamer->setPlayMode(kPlayModePlaying);
    awaitState(streamer, kStreamerStreaming);
    streamer->setPlayMode(kPlayModePaused);
    streamer->resumeThread();  // wakes the worker's wait
    awaitState(streamer, kStreamerPaused);
    // Manifest-only mode never leaves its state for play requests.
    streamer->unload();
    streamer->setManifestOnlyMode();
    ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(2);
    awaitState(streamer, kStreamerManifestOnly);
    streamer->setPlayMode(kPlayModePlaying);
    streamer->resumeThread();
    EXPECT_EQ(streamer->state(), kStreamerManifestOnly);
    streamer->setNormalMode();
    streamer->resumeThread();
    awaitState(streamer, kStreamerStreaming);
}

TEST_F(StreamerTest, AFailedLiveRefreshGoesToRecoveryAndStopsWhenNothingRemains) {
    periodScript().live = true;
    periodScript().targetMs = 1;  // the paused worker's wait times out at once and refreshes
    periodScript().refreshResults = {kCannotLoadPlayList};
    streamer->setSink(&sink);
    ASSERT_EQ(streamer->load("http://h/live.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitStatus(1);
    EXPECT_EQ(streamer->state(), kStreamerStopped);
    const auto status = listener.statusCopy();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].code, kCannotLoadPlayList);
    EXPECT_EQ(status[0].fatal, 1);
}

bool refuseThread(kernel::Thread*, const char*, kernel::ThreadEntry, void*) { return false; }

TEST_F(StreamerTest, AWorkerThatCannotStartFailsTheLoadAndKeepsTheState) {
    streamer->setSink(&sink);
    streamer->setThreadStarter(&refuseThread);
    EXPECT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kGenericError);
    EXPECT_EQ(streamer->state(), kStreamerNone);
    EXPECT_FALSE(streamer->workerRunning());

    // After a finished load the state it reached is kept as well.
    streamer->setThreadStarter(&kernel::Thread::start);
    ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(1);
    awaitState(streamer, kStreamerPaused);
    streamer->setThreadStarter(&refuseThread);
    EXPECT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kGenericError);
    EXPECT_EQ(streamer->state(), kStreamerPaused);
    EXPECT_FALSE(streamer->workerRunning());
    EXPECT_EQ(listener.loadedCopy().size(), 1u);
}

// A process-wide entry hook may decline to run a thread's entry (no heap to enter): the worker's
// thread then ends at once, and the streamer no longer counts it as running, so nothing that
// waits on the worker waits for ever.
void declineEntry(kernel::Thread*, void*) {}

TEST_F(StreamerTest, AWorkerWhoseEntryIsDeclinedIsSeenEnded) {
    streamer->setSink(&sink);
    kernel::Thread::setEntryHook(&declineEntry);
    ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    while (streamer->workerRunning()) std::this_thread::yield();
    kernel::Thread::setEntryHook(nullptr);
    EXPECT_EQ(listener.loadedCopy().size(), 0u);
}

// Another thread swaps the sink and asks for the live start while the worker loads and then
// refreshes a live playlist, reading the sink and the period manager itself. Under
// ThreadSanitizer an unguarded access to either pointer fails the test.
TEST_F(StreamerTest, SinkSwapsAndLiveStartQueriesRaceFreeWithTheWorker) {
    periodScript().live = true;
    periodScript().targetMs = 1;  // the paused worker refreshes about every millisecond
    periodScript().liveStart = 7'000'000'000;
    RecordingSink other;
    streamer->setBackgroundMode();
    streamer->setRestartOnLiveStartChange(true);  // the worker asks for the live start itself
    streamer->setSink(&sink);
    ASSERT_EQ(streamer->load("http://h/live.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    // Waiting for the load here would order the worker's first accesses before ours.
    std::thread caller([&] {
        while (periodScript().refreshes.load(std::memory_order_relaxed) < 3) {
            streamer->setSink(&other);
            const int64_t start = streamer->getLiveStartPosition();
            EXPECT_TRUE(start == 0 || start == 7'000'000'000) << start;
            streamer->setSink(&sink);
            (void)streamer->getLiveStartPosition();
        }
    });
    caller.join();
    listener.awaitLoaded(1);
    EXPECT_EQ(listener.loadedCopy()[0].first, kSuccess);
    EXPECT_EQ(streamer->getLiveStartPosition(), 7'000'000'000);
    EXPECT_EQ(sink.source, static_cast<PresenterSource*>(streamer));
    EXPECT_EQ(other.source, nullptr);
}

// A monitor whose changes the test makes.
class ScriptedMonitor : public NetworkChangeMonitor {
public:
    bool setCallback(Callback c, void* context) override {
        callback = c;
        this->context = context;
        return true;
    }
    void report(bool available) { callback(context, available); }
    Callback callback = nullptr;
    void* context = nullptr;
};

TEST_F(StreamerTest, LosingTheNetworkTwiceNotifiesOnce) {
    ScriptedMonitor monitor;
    streamer->setNetworkMonitor(&monitor);
    monitor.report(false);
    monitor.report(false);
    monitor.report(true);
    monitor.report(false);
    const auto status = listener.statusCopy();
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].code, kNetworkDown);
    EXPECT_EQ(status[1].code, kNetworkDown);
    streamer->setNetworkMonitor(nullptr);
    EXPECT_EQ(monitor.callback, nullptr);
}

TEST_F(StreamerTest, ListenersAreHeldOnceAndRemovedEverywhere) {
    RecordingListener second;
    streamer->addListener(&listener);
    streamer->addListener(&second);
    ScriptedMonitor monitor;
    streamer->setNetworkMonitor(&monitor);
    monitor.report(false);
    EXPECT_EQ(listener.statusCopy().size(), 1u);
    EXPECT_EQ(second.statusCopy().size(), 1u);
    streamer->removeListener(&listener);
    streamer->removeListener(&listener);
    monitor.report(true);
    monitor.report(false);
    EXPECT_EQ(listener.statusCopy().size(), 1u);
    EXPECT_EQ(second.statusCopy().size(), 2u);
    streamer->setNetworkMonitor(nullptr);
}

}  // namespace

// A period selection restarts playback at the current time only when the period manager asks
// for it and the selection is for the period playing; one that needs no restart answers 65.
TEST_F(StreamerTest, APeriodSelectionRestartsPlaybackOnlyInThePeriodPlaying) {
    bool restart = true;
    EXPECT_EQ(streamer->applyPeriodSelection(-1, 1, 0, 0, &restart), kInvalidOperation);  // no period manager
    EXPECT_FALSE(restart);
    periodScript().batchResult = 0;
    periodScript().endTime = 100'000'000'000;
    streamer->setSink(&sink);
    ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(1);
    sink.now = 7'000'000'000;
    // Before play starts the selection is only recorded.
    periodScript().selectRestart = true;
    EXPECT_EQ(streamer->applyPeriodSelection(-1, 1, 0, 0, &restart), kSuccess);
    streamer->setPlayMode(kPlayModePlaying);
    const auto set = [](int32_t result, bool restarts, int32_t periodAt) {
        std::lock_guard<std::mutex> lock(periodScript().mutex);
        periodScript().selectResult = result;
        periodScript().selectRestart = restarts;
        periodScript().periodAt = periodAt;
    };
    const struct {
        int32_t result;
        bool restarts;
        int32_t periodAt;
        int32_t period;
        int32_t kind;
        int32_t expected;
    } cases[] = {
        {51, false, 3, -1, 1, 51},             // refused by the period manager
        {0, true, 4, -1, 1, kSuccess},         // the current period (3) is not the one playing
        {0, true, 3, 2, 1, kSuccess},          // nor is period 2
        {0, false, 3, -1, 1, kNullOperation},  // no restart
        {0, false, 3, -1, 3, kNullOperation},  // no restart; kind 3 tells the sink
    };
    for (const auto& c : cases) {
        set(c.result, c.restarts, c.periodAt);
        EXPECT_EQ(streamer->applyPeriodSelection(c.period, c.kind, 0, 0, &restart), c.expected) << c.result;
    }
    EXPECT_EQ(sink.statesCopy(), std::vector<int32_t>{2});
    EXPECT_TRUE(sink.seeksCopy().empty());
    // The one that restarts: a seek to the current time, to a key frame, for the selection.
    set(0, true, 2);
    EXPECT_EQ(streamer->applyPeriodSelection(2, 1, 0, 0, &restart), 1);
    EXPECT_TRUE(restart);
    sink.awaitSeeks(1);
    const auto seeks = sink.seeksCopy();
    EXPECT_EQ(seeks[0].position, 7'000'000'000);
    EXPECT_EQ(seeks[0].mode, kSeekForSelection);
    streamer->unload();
}
