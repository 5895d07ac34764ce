#include <gtest/gtest.h>


#include "StreamerFixture.h"
#include "mediasdk/engine/StreamProfile.h"
#include "mediasdk/streaming/HTTPStreamer.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// Two profiles, or none when empty.
class TwoProfileStreamSet : public StreamSet {
public:
    TwoProfileStreamSet() {
        m_low.bandwidth = 100000;
        m_high.bandwidth = 900000;
    }
    int32_t profileList(int32_t, StreamProfile*** list, float) override {
        *list = m_profiles;
        return empty ? 0 : 2;
    }
    int32_t trickProfileList(int32_t, StreamProfile*** list) override {
        *list = nullptr;
        return 0;
    }
    int32_t segmentDurationMs() override {
        return 2000;
    }
    int32_t selectProfile(int32_t*, bool, int32_t) override {
        return 10;
    }
    int32_t selectTrickProfile(int32_t*, bool, int32_t) override {
        return 10;
    }
    int64_t segmentIntervalNs() override {
        return 2000 * kMs;
    }

    bool empty = false;

private:
    StreamProfile m_low;
    StreamProfile m_high;
    StreamProfile* m_profiles[2] = {&m_low, &m_high};
};

class StreamerSwitchTest : public StreamerFixture {
protected:
    // The worker loads the manifest and then only waits, so the test's switchProfile calls are
    // the only ones.
    void loadIdle() {
        streamer->setSink(&sink);
        streamer->setManifestOnlyMode();
        ASSERT_EQ(streamer->load("http://h/m.m3u8", 3, 16, 0), kAsyncOperationInProgress);
        listener.awaitLoaded(1);
        periodScript().streams = &streams;
    }

    TwoProfileStreamSet streams;
};

TEST_F(StreamerSwitchTest, NoDecisionInTheLastFifteenSecondsOfARecordedPeriod) {
    ASSERT_NO_FATAL_FAILURE(loadIdle());
    const struct {
        const char* name;
        bool live;
        bool emptyList;
        int64_t end;
        int64_t position;
        bool decides;
        bool firstDecision = false;
    } cases[] = {
        {"plenty left", false, false, 60000 * kMs, 0, true},
        {"15001 ms left", false, false, 40000 * kMs, 24999 * kMs, true},
        {"15000 ms left", false, false, 40000 * kMs, 25000 * kMs, false},
        {"at the end", false, false, 40000 * kMs, 40000 * kMs, false},
        {"past the end", false, false, 40000 * kMs, 43000 * kMs, false},
        // Each side is truncated to milliseconds before the difference.
        {"truncated sides", false, false, 40000 * kMs, 24999 * kMs + 999'999, true},
        {"live near its end", true, false, 40000 * kMs, 39000 * kMs, true},
        {"unknown position", false, false, 40000 * kMs, kNoTime, true},
        {"unknown period end", false, false, kNoTime, 39000 * kMs, true},
        {"no profiles to choose from", false, true, 40000 * kMs, 39000 * kMs, true},
        // The first decision chooses the profiles and loads the renditions, however little is left.
        {"first decision near the end", false, false, 40000 * kMs, 39000 * kMs, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(periodScript().mutex);
            periodScript().live = c.live;
        }
        streams.empty = c.emptyList;
        streamer->abr()->clearSelection();
        if (!c.firstDecision) {
            // A decision with plenty left loads the switcher's lists first.
            periodScript().periodEnd = 60000 * kMs;
            periodScript().downloadAt = 0;
            (void)streamer->switchProfile();
        }
        periodScript().periodEnd = c.end;
        periodScript().downloadAt = c.position;
        const int32_t before = streamer->abr()->decisionsTaken();
        const int32_t answer = streamer->switchProfile();
        EXPECT_EQ(streamer->abr()->decisionsTaken() != before, c.decides);
        if (!c.decides) EXPECT_EQ(answer, kSuccess);
    }
}

}  // namespace
