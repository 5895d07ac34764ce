#include <gtest/gtest.h>

#include <cstring>

#include "StreamerFixture.h"
#include "mediasdk/engine/CodecIds.h"
#include "mediasdk/engine/bitrate/StreamProfile.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/SampleBatch.h"

using namespace mediasdk;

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
    int32_t segmentDurationMs() override { return 2000; }
    int32_t selectProfile(int32_t*, bool, int32_t) override { return 10; }
    int32_t selectTrickProfile(int32_t*, bool, int32_t) override { return 10; }
    int64_t segmentIntervalNs() override { return 2000 * kMs; }

    bool empty = false;
    StreamProfile& low() { return m_low; }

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

// The profile marker's payload, read by the byte positions the presenter reads: the profile's
// values (its failure marks between them are not sent), the direction of the rate, and on a
// reset marker while no seek is applied, past the first period, the previous period's pause.
TEST_F(StreamerSwitchTest, TheProfileMarkerCarriesTheProfileTheDirectionAndThePreviousPeriod) {
    ASSERT_NO_FATAL_FAILURE(loadIdle());
    // A profile with a description block (the manifests' profiles give their codecs text).
    struct DescribedProfile : StreamProfile {
        char text[kDescriptionBytes] = "avc1.4d401f,mp4a.40.2";
        const char* description() const override { return text; }
    } profile;
    profile.text[StreamProfile::kDescriptionBytes - 1] = 'z';  // the whole block goes, its last byte too
    profile.bandwidth = 800000;
    profile.width = 640;
    profile.height = 360;
    profile.iframe = 1;
    profile.scale = 2.5f;
    profile.failedNormal = profile.failedTrick = profile.disabled = 1;
    profile.generation = 7;
    periodScript().profile = &profile;
    const struct {
        const char* name;
        int32_t reset;
        float rate;
        int32_t periodIndex;
        uint8_t pause;
        int32_t direction;
        uint8_t previousKnown;
        int64_t previousValue;
    } cases[] = {
        {"a switch playing forward", 0, 1.0f, 3, 1, 1, 0, 0},
        {"a switch in a rewind", 0, -8.0f, 3, 1, -1, 0, 0},
        {"a reset after a period that pauses", 1, 1.0f, 3, 1, 1, 1, 777},
        {"a reset after a period that does not", 1, 1.0f, 3, 0, 1, 0, 0},
        {"a reset in the first period", 1, 1.0f, 0, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        periodScript().periodIndex = c.periodIndex;
        periodScript().previousPause = c.pause;
        periodScript().previousValue = c.pause != 0 ? 777 : 0;
        streamer->abr()->setRate(c.rate);
        const size_t before = sink.samplesCopy().size();
        streamer->sendProfileMarker(c.reset, kMediaData, 4, 1);
        const auto samples = sink.samplesCopy();
        ASSERT_EQ(samples.size(), before + 1);
        const std::vector<uint8_t>& p = samples.back().payload;
        ASSERT_EQ(p.size(), 200u);
        const auto word = [&](size_t at) {
            int32_t v = 0;
            std::memcpy(&v, p.data() + at, 4);
            return v;
        };
        float scale = 0;
        std::memcpy(&scale, p.data() + 148, 4);
        int64_t previousValue = 0;
        std::memcpy(&previousValue, p.data() + 192, 8);
        EXPECT_EQ(word(0), c.reset);
        EXPECT_EQ(word(4), 800000);
        EXPECT_EQ(word(8), 640);
        EXPECT_EQ(word(12), 360);
        EXPECT_EQ(std::vector<uint8_t>(p.begin() + 16, p.begin() + 144),
                  std::vector<uint8_t>(profile.text, profile.text + StreamProfile::kDescriptionBytes));
        EXPECT_EQ(p[145], 1);
        EXPECT_EQ(scale, 2.5f);
        EXPECT_EQ(p[152], 0);
        EXPECT_EQ(p[153], 0);
        EXPECT_EQ(word(156), 7);
        EXPECT_EQ(word(160), c.direction);
        EXPECT_EQ(word(176), 4);
        EXPECT_EQ(p[180], 1);
        EXPECT_EQ(p[184], c.previousKnown);
        EXPECT_EQ(previousValue, c.previousValue);
    }
    streamer->abr()->setRate(1.0f);
    periodScript().profile = nullptr;
}

// The player's settings reach the switcher: the override with its flag, the state and selected
// profile of its last decision, and the stream a profile marker made current, which lets the
// stream's picture size correct its profile.
TEST_F(StreamerSwitchTest, TheSwitchersSettingsAndTheCurrentStreamComeFromThePlayer) {
    ASSERT_NO_FATAL_FAILURE(loadIdle());
    EXPECT_EQ(streamer->getABRState(), BitrateSwitcher::kStateIdle);
    EXPECT_EQ(streamer->getCurrentProfile(), nullptr);
    EXPECT_FALSE(streamer->abr()->overrideSet());
    EXPECT_EQ(streamer->setABROverride(3), kSuccess);
    EXPECT_TRUE(streamer->abr()->overrideSet());
    EXPECT_EQ(streamer->abr()->overrideValue(), 3);

    streams.low().generation = 9;
    (void)streamer->switchProfile();
    EXPECT_EQ(streamer->getABRState(), BitrateSwitcher::kStateNormal);
    ASSERT_NE(streamer->getCurrentProfile(), nullptr);

    // The presenter's copy of a profile marker starts past the marker's reset word.
    uint8_t payload[196] = {};
    const int32_t generation = 9;
    std::memcpy(payload + 152, &generation, sizeof generation);
    streamer->setABRProfiles(5000 * kMs, payload);
    EXPECT_FALSE(streamer->abr()->updateProfileResolution(6000 * kMs, 640, 360));  // not yet taken
    (void)streamer->switchProfile();
    EXPECT_FALSE(streamer->abr()->updateProfileResolution(4000 * kMs, 640, 360));  // before it began
    EXPECT_TRUE(streamer->abr()->updateProfileResolution(6000 * kMs, 640, 360));
    EXPECT_EQ(streams.low().width, 640);
    streamer->setABRProfiles(7000 * kMs, nullptr);
    (void)streamer->switchProfile();
    EXPECT_FALSE(streamer->abr()->updateProfileResolution(8000 * kMs, 320, 180));
}

TEST_F(StreamerSwitchTest, CustomRequestHeadersRefuseWhatWouldSplitARequest) {
    const struct {
        const char* name;
        const char* value;
        int32_t result;
    } cases[] = {
        {"X-Tenant", "a", kSuccess},
        {"X-Tenant", "b", kSuccess},
        {"", "a", kInvalidParameter},
        {"X-Bad\r\nHost", "a", kInvalidParameter},
        {"X-Bad:", "a", kInvalidParameter},
        {"X-Value", "a\r\nCookie: x", kInvalidParameter},
        {"X-Value", "line\nfeed", kInvalidParameter},
    };
    for (const auto& c : cases) EXPECT_EQ(streamer->addRequestHeader(c.name, c.value), c.result) << c.name;
    const RequestHeaders* headers = streamer->getRequestHeaders();
    ASSERT_NE(headers->networking, nullptr);
    ASSERT_NE(headers->networking->customHeaders, nullptr);
    auto** values = headers->networking->customHeaders->find(kernel::UTF8String(8, "X-Tenant"));
    ASSERT_NE(values, nullptr);
    ASSERT_EQ((*values)->count(), 2u);
    const kernel::UTF8String& second = (**values)[1];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.data()), size_t(second.length())), "b");
    EXPECT_EQ(headers->networking->customHeaders->find(kernel::UTF8String(7, "X-Value")), nullptr);
    EXPECT_EQ(streamer->getReserved(), std::make_pair(0, 0));
    EXPECT_EQ(streamer->queryFirstDemuxer(), 0);
}

// An audio-only profile's audio samples carry no picture: the timeline reads their video codec.
TEST_F(StreamerSwitchTest, AudioSamplesOfAnAudioOnlyProfileSayTheyHaveNoVideo) {
    ASSERT_NO_FATAL_FAILURE(loadIdle());
    StreamProfile profile;
    periodScript().profile = &profile;
    SampleBatch batch;
    streamer->cycle().setActiveBatch(&batch);
    for (const uint8_t audioOnly : {uint8_t(0), uint8_t(1)}) {
        profile.audioOnly = audioOnly;
        streamer->deliver(new MediaSample(kMediaAudio, kSampleAudioFrame, 10), 0);
        streamer->deliver(new MediaSample(kMediaVideo, kSampleFrame, 10), 0);
    }
    ASSERT_EQ(batch.audio.count(), 2u);
    EXPECT_NE(batch.audio[0]->videoCodec, kNoCodec);
    EXPECT_EQ(batch.audio[1]->videoCodec, kNoCodec);
    EXPECT_NE(batch.video[1]->videoCodec, kNoCodec);
    streamer->cycle().setActiveBatch(nullptr);
    periodScript().profile = nullptr;
}

}  // namespace
