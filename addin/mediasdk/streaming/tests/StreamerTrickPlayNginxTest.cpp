// Trick play from the I-frame playlist of a presentation ffmpeg wrote, served by nginx on a free
// loopback port, and the seek landing across batches, through the streamer with the HLS period
// stand-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "StreamerDoubles.h"
#include "TrickPresentations.h"
#include "mediasdk/playback/standin/PeriodManagerStandIn.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/TrickPlayCompanion.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

using namespace mediasdk;

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kFrame = 40'000'000;  // 25 frames a second
constexpr int64_t kRepeat = 125'000'000;
constexpr int64_t kAacSilence = 46'439'909;
constexpr int32_t kSilentAacBytes = 102;
constexpr int32_t kSeekAfterTrickPlay = 4;
constexpr int32_t kEndPlay = 0;
constexpr int32_t kEndEOS = 4;
constexpr int kSeconds = kTrickSeconds;

// Remembers the state it is given; trick play must switch it off and give it back.
class Companion : public TrickPlayCompanion {
public:
    uint8_t companionState() override { return state.load(); }
    void setCompanionState(uint8_t value) override {
        state = value;
        ++changes;
    }
    std::atomic<uint8_t> state{1};
    std::atomic<int> changes{0};
};

// A segment set whose start lies shift away from where the inner one says.
class ShiftedSet : public SegmentSet {
public:
    ShiftedSet(SegmentSet* inner, int64_t shift) : m_inner(inner), m_shift(shift) {}
    int64_t start() const override { return m_inner->start() + m_shift; }
    int64_t duration() const override { return m_inner->duration(); }
    int32_t numberOfTracks() const override { return m_inner->numberOfTracks(); }
    std::string mediaUrl(int32_t t) const override { return m_inner->mediaUrl(t); }
    int32_t demuxerType(int32_t t) const override { return m_inner->demuxerType(t); }
    int32_t trackContentCode(int32_t t) const override { return m_inner->trackContentCode(t); }
    int64_t trackTimeOffset(int32_t t) const override { return m_inner->trackTimeOffset(t); }
    std::string initSegment(int32_t t, int64_t* from, int64_t* to) const override {
        return m_inner->initSegment(t, from, to);
    }
    void byteRange(int32_t t, int64_t* from, int64_t* to) const override { m_inner->byteRange(t, from, to); }
    int64_t segmentStartTime(int32_t t) const override { return m_inner->segmentStartTime(t); }
    bool endsPresentation() const override { return m_inner->endsPresentation(); }

private:
    std::unique_ptr<SegmentSet> m_inner;
    int64_t m_shift;
};

// The HLS stand-in with two twists for trick play, set by the test before it starts: its I-frame
// sets start shift away from their segments, and it takes the presentation for a live one whose
// live start position is liveStart (when not none).
std::atomic<int64_t> g_trickShift{0};
std::atomic<int64_t> g_liveStart{kNoTime};

class TwistedStandIn : public PeriodManagerStandIn {
public:
    int32_t nextSegmentBatch(SegmentBatch* batch, int32_t relativeIndex) override {
        const int32_t result = PeriodManagerStandIn::nextSegmentBatch(batch, relativeIndex);
        StreamProfile* profile = currentProfile();
        if (result == kSuccess && g_trickShift != 0 && profile != nullptr && profile->iframe)
            batch->set = new ShiftedSet(batch->set, g_trickShift);
        return result;
    }
    bool isLive() override { return g_liveStart != kNoTime || PeriodManagerStandIn::isLive(); }
    int64_t liveStartPosition(int32_t bufferMs) override {
        return g_liveStart != kNoTime ? g_liveStart.load() : PeriodManagerStandIn::liveStartPosition(bufferMs);
    }
    int32_t refreshLive(bool* updated) override {
        if (g_liveStart == kNoTime) return PeriodManagerStandIn::refreshLive(updated);
        *updated = false;
        return kSuccess;
    }
};

// A streamer with a listener, a sink, a tracer and a trick-play companion of its own.
struct Player {
    explicit Player(MediaEngine* engine)
        : engine(engine), streamer(static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer))) {
        streamer->addListener(&heard);
        streamer->setTracer(&tracer);
        streamer->setTrickPlayCompanion(&companion);
        streamer->setSink(&sink);
    }
    ~Player() { stop(); }
    testing::AssertionResult load(const std::string& url) {
        if (streamer->load(url, 3, 16, 0) != kAsyncOperationInProgress) return testing::AssertionFailure() << url;
        heard.awaitLoaded(1);
        const auto loaded = heard.loadedCopy().back();
        if (loaded.first != kSuccess) return testing::AssertionFailure() << loaded.first << " " << loaded.second;
        return testing::AssertionSuccess();
    }
    // Plays until the sink has its first sample.
    void startPlaying() {
        streamer->setPlayMode(kPlayModePlaying);
        sink.awaitSamples(1);
    }
    // Stops the worker: what the sink got stays as it is.
    void stop() {
        if (streamer == nullptr) return;
        streamer->setSink(nullptr);
        engine->destroyComponent(streamer);
        streamer = nullptr;
    }

    MediaEngine* engine;
    RecordingListener heard;
    RecordingSink sink;
    RecordingTracer tracer;
    Companion companion;
    HTTPStreamer* streamer;
};

class StreamerTrickPlayNginxTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = installStreamerNginxComponents();
        if (engine == nullptr) GTEST_SKIP() << "ffmpeg is not installed";
    }
    void TearDown() override {
        if (engine != nullptr) engine->release();
    }
    MediaEngine* engine = nullptr;
};

// What the sink got from index from on, up to the next seek start (or the end).
struct Played {
    std::vector<RecordingSink::Delivered> video;  // frames
    std::vector<RecordingSink::Delivered> audio;  // frames and configurations
};

Played playedBetween(const std::vector<RecordingSink::Delivered>& samples, size_t from, size_t to) {
    Played out;
    for (size_t i = from; i < to && i < samples.size(); ++i) {
        const auto& s = samples[i];
        if (s.mediaType == kMediaVideo && s.kind <= kSampleLastOrdinary) out.video.push_back(s);
        if (s.mediaType == kMediaAudio && (s.kind == kSampleAudioFrame || s.kind == kSampleAudioConfig))
            out.audio.push_back(s);
    }
    return out;
}

// What a switch marker (a profile marker that is no reset) says of its profile, read by the byte
// positions the presenter reads it by.
struct ProfileFields {
    int32_t bitrate = 0;
    float scale = 0;
    int32_t generation = 0;
    int32_t direction = 0;
    int32_t failureMarks = 0;  // the 16 bits after the scale, always zero
};

std::vector<ProfileFields> switchMarkers(const std::vector<RecordingSink::Delivered>& samples, size_t from, size_t to) {
    std::vector<ProfileFields> out;
    for (size_t i = from; i < to && i < samples.size(); ++i) {
        const auto& p = samples[i].payload;
        if (samples[i].kind != RecordingSink::kProfileMarkerKind || p.size() < 200) continue;
        int32_t reset = 0;
        std::memcpy(&reset, p.data(), 4);
        if (reset != 0) continue;
        ProfileFields f;
        uint16_t marks = 0;
        std::memcpy(&f.bitrate, p.data() + 4, 4);
        std::memcpy(&f.scale, p.data() + 148, 4);
        std::memcpy(&marks, p.data() + 152, 2);
        std::memcpy(&f.generation, p.data() + 156, 4);
        std::memcpy(&f.direction, p.data() + 160, 4);
        f.failureMarks = marks;
        out.push_back(f);
    }
    return out;
}

}  // namespace

// Fast forward and rewind at several speeds: only key frames reach the sink, at strictly rising
// times spaced by a second of the presentation divided by the speed (the last one repeated every
// 125 ms where that is longer), over silent AAC up to the video; the presentation's start or end
// halts trick play, and ending it for that reason resumes normal play from the key frame there.
// The switch to the I-frame profile is announced with its direction, backward for a rewind.
TEST_F(StreamerTrickPlayNginxTest, TrickPlayShowsKeyFramesOnlyAndResumesWhereItEnded) {
    quenth::testpeers::TempDirectory www("streamer-trick");
    writePresentation(www.Path() / "vod");
    quenth::testpeers::NginxFolderServer server("nginx-trick", www.Path());
    QUENTH_START_PEER(server.Start());
    const struct {
        int64_t origin;
        float speed;
        int64_t firstKey;  // presentation time of the first key frame sent
        int keys;          // key frames of the presentation passed over
        int64_t step;      // between the times the sink gets
        int64_t resume;    // where normal play goes on after the end reason "EOS"
    } rows[] = {
        // Forward trick play starts one I-frame segment after its origin.
        {2 * kSecond, 8.0f, 3 * kSecond, 7, kRepeat, 9 * kSecond},
        {0, 4.0f, 1 * kSecond, 9, kRepeat, 9 * kSecond},
        {1 * kSecond, 16.0f, 2 * kSecond, 8, kRepeat / 2, 9 * kSecond},
        {6 * kSecond, -8.0f, 6 * kSecond, 7, kRepeat, 0},
        {9'500'000'000, -4.0f, 9 * kSecond, 10, kRepeat, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.speed << "x from " << row.origin);
        Player player(engine);
        HTTPStreamer* streamer = player.streamer;
        RecordingSink& sink = player.sink;
        ASSERT_TRUE(player.load(server.url("/vod/master.m3u8")));
        player.startPlaying();

        ASSERT_EQ(streamer->startTrickPlay(row.origin, row.speed), kSuccess);
        EXPECT_EQ(player.companion.state.load(), 0);
        sink.awaitEnds(1);
        EXPECT_EQ(sink.endCodesCopy(), std::vector<int32_t>{kEndOfPeriod});
        EXPECT_EQ(streamer->state(), kStreamerHalted);
        // The I-frame profile trick play switched to.
        const RecordingListener::ProfileValues trickProfile = player.heard.lastProfileCopy();
        EXPECT_EQ(streamer->endTrickPlay(kEndEOS, true), row.resume);
        EXPECT_EQ(player.companion.state.load(), 1);
        sink.awaitEnds(2);
        const auto samples = sink.samplesCopy();
        const auto seeks = sink.seeksCopy();
        player.stop();

        // The trick time base, then the resume.
        ASSERT_EQ(seeks.size(), 2u);
        EXPECT_EQ(seeks[0].position, 0);
        EXPECT_EQ(seeks[0].mode, kSeekAfterTrickPlay);
        EXPECT_EQ(seeks[1].position, row.resume);
        const Played trick = playedBetween(samples, seeks[0].samplesBefore, seeks[1].samplesBefore);
        ASSERT_FALSE(trick.video.empty());
        for (const auto& v : trick.video) EXPECT_EQ(v.kind, kSampleKeyFrame) << v.time;
        for (size_t i = 0; i < trick.video.size(); ++i) EXPECT_EQ(trick.video[i].time, int64_t(i) * row.step) << i;
        const int64_t keySpacing = int64_t(double(kSecond) / std::abs(double(row.speed)));
        EXPECT_EQ(trick.video.back().time, (row.keys - 1) * keySpacing);
        const auto bursts = player.tracer.named("streamer.sendIFrame");
        ASSERT_EQ(bursts.size(), size_t(row.keys));
        char first[64];
        std::snprintf(first, sizeof first, "Video[%f]->[%f]", double(row.firstKey) / 1e9, 0.0);
        EXPECT_NE(bursts[0].second.find(first), std::string::npos) << bursts[0].second;
        // Silent AAC: its configuration once, then a frame every 46,439,909 ns up to the video.
        ASSERT_GE(trick.audio.size(), 2u);
        EXPECT_EQ(trick.audio[0].kind, kSampleAudioConfig);
        for (size_t i = 1; i < trick.audio.size(); ++i) {
            EXPECT_EQ(trick.audio[i].kind, kSampleAudioFrame);
            EXPECT_EQ(trick.audio[i].size, kSilentAacBytes);
            EXPECT_EQ(trick.audio[i].time, int64_t(i - 1) * kAacSilence) << i;
        }
        EXPECT_GE(trick.audio.back().time + kAacSilence, trick.video.back().time);
        // The switch to it is announced by a profile marker that carries the profile's values
        // and the direction of the speed.
        const auto markers = switchMarkers(samples, seeks[0].samplesBefore, seeks[1].samplesBefore);
        ASSERT_FALSE(markers.empty());
        for (const auto& m : markers) {
            EXPECT_EQ(m.bitrate, trickProfile.bandwidth);
            EXPECT_EQ(m.scale, trickProfile.scale);
            EXPECT_EQ(m.generation, trickProfile.generation);
            EXPECT_EQ(m.direction, row.speed < 0 ? -1 : 1);
            EXPECT_EQ(m.failureMarks, 0);
        }

        // Normal play from the key frame at the resume position to the end, frame after frame.
        const Played resumed = playedBetween(samples, seeks[1].samplesBefore, samples.size());
        ASSERT_FALSE(resumed.video.empty());
        EXPECT_EQ(resumed.video.front().kind, kSampleKeyFrame);
        // At the start the picture waits for the sound, less than a frame behind it.
        EXPECT_GE(resumed.video.front().time, row.resume);
        EXPECT_LT(resumed.video.front().time, row.resume + kFrame);
        EXPECT_EQ(resumed.video.size(), size_t((kSeconds * kSecond - row.resume) / kFrame));
        for (size_t i = 1; i < resumed.video.size(); ++i)
            EXPECT_EQ(resumed.video[i].time - resumed.video[i - 1].time, kFrame) << i;
    }
}

// Ended with "Play" while it runs, trick play resumes from what the sink is showing, on the
// nearer key frame; a second start at another speed keeps the companion's state from before the
// first.
TEST_F(StreamerTrickPlayNginxTest, EndingWithPlayResumesAtTheSinksTimeOnTheNearerKeyFrame) {
    quenth::testpeers::TempDirectory www("streamer-trick-play");
    writePresentation(www.Path() / "vod");
    quenth::testpeers::NginxFolderServer server("nginx-trick-play", www.Path());
    QUENTH_START_PEER(server.Start());
    Player player(engine);
    HTTPStreamer* streamer = player.streamer;
    RecordingSink& sink = player.sink;
    ASSERT_TRUE(player.load(server.url("/vod/master.m3u8")));
    // Rates from 2 up and rewinds need the I-frame playlist the master names.
    for (const float rate : {0.5f, 1.5f, 2.0f, 8.0f, -1.0f, -16.0f}) EXPECT_TRUE(streamer->canPlayAtRate(rate)) << rate;
    player.startPlaying();
    ASSERT_EQ(streamer->startTrickPlay(0, 2.0f), kSuccess);
    sink.awaitSeeks(1);
    ASSERT_EQ(streamer->startTrickPlay(kSecond, 4.0f), kSuccess);
    EXPECT_EQ(player.companion.state.load(), 0);
    sink.awaitSeeks(2);
    sink.now = 5'300'000'000;
    EXPECT_EQ(streamer->endTrickPlay(kEndPlay, true), 5'300'000'000);
    EXPECT_EQ(player.companion.state.load(), 1);
    // Either trick play may have reached the end (and halted) before it was ended.
    sink.awaitEndCode(0);
    const auto samples = sink.samplesCopy();
    const auto seeks = sink.seeksCopy();
    player.stop();
    EXPECT_EQ(sink.endCodesCopy().back(), 0);
    ASSERT_EQ(seeks.size(), 3u);
    EXPECT_EQ(seeks[2].position, 5'300'000'000);
    const Played resumed = playedBetween(samples, seeks[2].samplesBefore, samples.size());
    ASSERT_FALSE(resumed.video.empty());
    EXPECT_EQ(resumed.video.front().kind, kSampleKeyFrame);
    EXPECT_EQ(resumed.video.front().time, 5 * kSecond);
    EXPECT_EQ(resumed.video.size(), size_t(5 * kSecond / kFrame));
}

// A seek whose target lies after the last sample of the segment the period manager placed it in
// (a target in the last frame's time of a segment) goes on into the next segment: it lands on the
// key frame its kind chooses and plays on frame after frame to the end.
TEST_F(StreamerTrickPlayNginxTest, ASeekPastTheEndOfItsBatchLandsInTheNext) {
    quenth::testpeers::TempDirectory www("streamer-seek-next");
    writePresentation(www.Path() / "vod");
    quenth::testpeers::NginxFolderServer server("nginx-seek-next", www.Path());
    QUENTH_START_PEER(server.Start());
    const struct {
        int64_t target;
        uint8_t toKey;
        int64_t landing;
    } cases[] = {
        {3'990'000'000, 0, 3 * kSecond},
        {3'990'000'000, 1, 4 * kSecond},
        {5'985'000'000, 1, 6 * kSecond},
        {7'999'000'000, 0, 7 * kSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << (c.toKey ? " to a key frame" : ""));
        Player player(engine);
        HTTPStreamer* streamer = player.streamer;
        RecordingSink& sink = player.sink;
        ASSERT_TRUE(player.load(server.url("/vod/index.m3u8")));
        // Without an I-frame playlist only forward rates below 2 play.
        EXPECT_TRUE(streamer->canPlayAtRate(1.5f));
        EXPECT_FALSE(streamer->canPlayAtRate(2.0f));
        EXPECT_FALSE(streamer->canPlayAtRate(-1.0f));
        player.startPlaying();
        ASSERT_EQ(streamer->seekToTime(c.target, c.toKey), kSuccess);
        sink.awaitEnd();
        const auto samples = sink.samplesCopy();
        const auto seeks = sink.seeksCopy();
        player.stop();
        EXPECT_EQ(sink.endCodesCopy(), std::vector<int32_t>{0});
        ASSERT_EQ(seeks.size(), 1u);
        const Played after = playedBetween(samples, seeks[0].samplesBefore, samples.size());
        ASSERT_FALSE(after.video.empty());
        EXPECT_EQ(after.video.front().kind, kSampleKeyFrame);
        EXPECT_EQ(after.video.front().time, c.landing);
        EXPECT_EQ(after.video.size(), size_t((kSeconds * kSecond - c.landing) / kFrame));
        for (size_t i = 1; i < after.video.size(); ++i)
            EXPECT_EQ(after.video[i].time - after.video[i - 1].time, kFrame) << i;
        // The sound from the picture on, without a hole.
        ASSERT_FALSE(after.audio.empty());
        EXPECT_GE(after.audio.front().time, c.landing - kFrame);
        for (size_t i = 1; i < after.audio.size(); ++i)
            EXPECT_LT(after.audio[i].time - after.audio[i - 1].time, 2 * kFrame) << i;
    }
}

// Trick play halts with the code its cause gives: sets that keep lying far from where the previous
// one led are fetched again five times and then end it with PARSE_ERROR, nothing of them sent;
// forward into a live window it ends where the live start position is, with END_OF_PERIOD, and
// resumes there.
TEST_F(StreamerTrickPlayNginxTest, TrickPlayHaltsOnDriftingSetsAndAtTheLiveStart) {
    quenth::testpeers::TempDirectory www("streamer-trick-halts");
    writePresentation(www.Path() / "vod");
    quenth::testpeers::NginxFolderServer server("nginx-trick-halts", www.Path());
    QUENTH_START_PEER(server.Start());
    MediaEngine::setComponentConstructor(kPeriodManager,
                                         [](MediaEngine*) -> MediaComponent* { return new TwistedStandIn(); });
    const struct {
        const char* name;
        int64_t shift;
        int64_t liveStart;
        int32_t endCode;
        size_t bursts;
        size_t redownloads;
        int64_t resume;
    } rows[] = {
        // 30 s away at 8x is beyond the 16 s allowed.
        {"drifting sets", 30 * kSecond, kNoTime, kParseError, 0, 6, 9 * kSecond},
        {"live start", 0, 4'500'000'000, kEndOfPeriod, 4, 0, 4'500'000'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_trickShift = 0;
        g_liveStart = kNoTime;
        Player player(engine);
        HTTPStreamer* streamer = player.streamer;
        RecordingSink& sink = player.sink;
        ASSERT_TRUE(player.load(server.url("/vod/master.m3u8")));
        player.startPlaying();
        g_trickShift = row.shift;
        g_liveStart = row.liveStart;
        ASSERT_EQ(streamer->startTrickPlay(0, 8.0f), kSuccess);
        sink.awaitEnds(1);
        EXPECT_EQ(sink.endCodesCopy(), std::vector<int32_t>{row.endCode});
        EXPECT_EQ(player.tracer.named("streamer.sendIFrame").size(), row.bursts);
        const auto redownloads = player.tracer.named("streamer.redownload");
        EXPECT_EQ(redownloads.size(), row.redownloads);
        for (const auto& r : redownloads) EXPECT_EQ(r.second, "trickplay");
        EXPECT_EQ(streamer->endTrickPlay(kEndEOS, true), row.resume);
        // Only a set that was sent set the trick time base; then normal play seeks to the resume.
        const size_t seekCount = row.bursts != 0 ? 2 : 1;
        sink.awaitSeeks(seekCount);
        const auto seeks = sink.seeksCopy();
        player.stop();
        ASSERT_EQ(seeks.size(), seekCount);
        EXPECT_EQ(seeks.back().position, row.resume);
    }
    g_trickShift = 0;
    g_liveStart = kNoTime;
    installPeriodStandIns();
}
