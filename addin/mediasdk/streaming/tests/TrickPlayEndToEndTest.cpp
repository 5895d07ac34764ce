// Trick play through the presenter: a rate set on the presenter reaches the streamer, which
// plays the I-frame playlist of an HLS presentation or the trick-mode representation of a DASH
// one from nginx; the presenter decodes the key frames into the null outputs, hears the streamer
// halt at the presentation's end, ends trick play and plays on normally from where it resumed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "PlaybackPipeline.h"
#include "TrickPresentations.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"

using namespace mediasdk;

using quenth::testpeers::PlaybackPeers;
using quenth::testpeers::StreamFacts;

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int32_t kHlsKind = 3;
constexpr int32_t kDashKind = 5;

struct Row {
    const char* name;
    bool dash;
    float rate;
    size_t framesFirst;    // normal play before the pause and the rate
    int64_t resume;        // where normal play goes on when trick play reached an end
    int64_t firstSegment;  // of the I-frame playlist or the trick-mode representation
    // The main video's key frame nearest the resume position in its segment, where the streamer
    // lands normal play.
    int64_t resumeKey;
};

// Both presentations, written and served once for the suite.
class TrickPlayEndToEndTest : public PlaybackPipelineTest, public ::testing::WithParamInterface<Row> {
protected:
    static void SetUpTestSuite() {
        s_www = new quenth::testpeers::TempDirectory("trick-e2e");
        writePresentation(s_www->Path() / "hls");
        writeDashTrickPresentation(s_www->Path() / "dash");
        s_server = new quenth::testpeers::NginxFolderServer("nginx-trick-e2e", s_www->Path());
        s_started = new quenth::testpeers::PeerStatus(s_server->Start());
    }
    static void TearDownTestSuite() {
        delete s_started;
        delete s_server;
        delete s_www;
        s_started = nullptr;
        s_server = nullptr;
        s_www = nullptr;
    }

    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
        QUENTH_START_PEER(*s_started);
        buildPipeline();
    }

    static quenth::testpeers::TempDirectory* s_www;
    static quenth::testpeers::NginxFolderServer* s_server;
    static quenth::testpeers::PeerStatus* s_started;
};

quenth::testpeers::TempDirectory* TrickPlayEndToEndTest::s_www = nullptr;
quenth::testpeers::NginxFolderServer* TrickPlayEndToEndTest::s_server = nullptr;
quenth::testpeers::PeerStatus* TrickPlayEndToEndTest::s_started = nullptr;

// Paused after a while of normal play, then fast forward or rewind: the presenter shows only the
// presentation's key frames, each as ffmpeg decodes it, at strictly rising times a second of the
// presentation divided by the rate apart, in the direction of the rate. At the end it reached the
// listeners hear trick play end where normal play resumes, and normal play shows every frame from
// that key frame to the end.
TEST_P(TrickPlayEndToEndTest, KeyFramesAtTheRatesSpacingThenNormalPlayFromTheResumePosition) {
    const Row& row = GetParam();
    const std::string folder = row.dash ? "/dash/" : "/hls/";
    // The main video as ffmpeg decodes it; the DASH presentation's is main.mp4, segmented.
    const StreamFacts facts = PlaybackPeers::Probe(s_server->url(folder + (row.dash ? "main.mp4" : "index.m3u8")));
    ASSERT_EQ(facts.frames.size(), size_t(kTrickSeconds * 25));
    std::map<std::string, int64_t> keyIndex;  // digest -> second of its key frame
    for (const auto& f : facts.frames)
        if ((f.timeNs - facts.frames[0].timeNs) % kSecond == 0)
            keyIndex[f.digest] = (f.timeNs - facts.frames[0].timeNs) / kSecond;
    ASSERT_EQ(keyIndex.size(), size_t(kTrickSeconds));

    const std::string url = s_server->url(folder + (row.dash ? "manifest.mpd" : "master.m3u8"));
    ASSERT_EQ(streamer->load(url, row.dash ? kDashKind : kHlsKind, 16, 0), kAsyncOperationInProgress);
    streamerEvents.awaitLoaded(1);
    ASSERT_EQ(streamerEvents.loadedCopy().back().first, kSuccess) << streamerEvents.loadedCopy().back().second;
    ASSERT_EQ(presenter->play(), kResultSuccess);
    ASSERT_TRUE(video.waitForFrames(row.framesFirst, kEventLimit));
    ASSERT_EQ(presenter->pause(), kResultSuccess);
    const size_t before = video.frames().size();  // nothing is shown while paused
    const int64_t origin = presenter->getPosition();
    // Forward trick play starts one trick segment after the origin, rewind at the origin, each on
    // the first key frame of the trick segment there (its later ones would come before the origin).
    const int64_t firstKey =
        (origin + (row.rate > 0 ? row.firstSegment : 0)) / row.firstSegment * row.firstSegment / kSecond;

    ASSERT_EQ(presenter->setTrickRate(row.rate), kResultSuccess);
    EXPECT_EQ(presenter->getTrickRate(), row.rate);
    ASSERT_TRUE(events.waitFor("trickEnded")) << "trick play did not end";
    const auto ends = events.trickEnds();
    ASSERT_EQ(ends.size(), 1u);
    // The streamer halted at the presentation's end; the presenter ended trick play for it.
    EXPECT_EQ(ends[0].code, kResultEndOfPeriod);
    EXPECT_EQ(ends[0].position, row.resume);
    EXPECT_EQ(presenter->getTrickRate(), 1.0f);
    ASSERT_TRUE(events.waitFor("play:" + std::to_string(kPlayEnded))) << "normal play did not reach the end";
    const std::vector<NullVideoOutput::ShownFrame> shown = video.frames();

    // Trick play: key frames only, each a repeat of the one before or the next ones in the
    // direction of the rate, spaced by the rate; it ends where a frame is none of these.
    const int64_t spacing = int64_t(double(kSecond) / std::fabs(double(row.rate)));
    const int64_t direction = row.rate > 0 ? 1 : -1;
    ASSERT_GT(shown.size(), before);
    ASSERT_NE(keyIndex.find(shown[before].digest), keyIndex.end()) << "the first frame of trick play is no key frame";
    EXPECT_EQ(keyIndex[shown[before].digest], firstKey) << "origin " << origin;
    int distinct = 1;
    int64_t keyShownAt = shown[before].time;  // when the key frame on screen was first shown, before its repeats
    size_t trickEnd = before + 1;
    for (; trickEnd < shown.size(); ++trickEnd) {
        const size_t i = trickEnd;
        const auto key = keyIndex.find(shown[i].digest);
        const int64_t previous = keyIndex[shown[i - 1].digest];
        // Normal play starts anew: back in time, or (forward) far ahead on the same key frame.
        if (key == keyIndex.end() || (key->second - previous) * direction < 0 || shown[i].time <= shown[i - 1].time ||
            shown[i].time - shown[i - 1].time > kSecond)
            break;
        if (key->second == previous) continue;
        ++distinct;
        const int64_t keys = (key->second - previous) * direction;
        // A rewind walks back over every key frame, one after the other (a trick set holds two in
        // the DASH presentation).
        if (direction < 0) EXPECT_EQ(keys, 1) << "key frames skipped before " << key->second << " (frame " << i << ")";
        EXPECT_NEAR(double(shown[i].time - keyShownAt), double(keys * spacing), 1000.0) << i;
        keyShownAt = shown[i].time;
    }
    const size_t resumeFrame = size_t(row.resume / (kSecond / 25));
    const size_t tail = facts.frames.size() - resumeFrame;
    // Normal play lands on the key frame nearest the resume position in its segment, one before
    // it on the DASH rows: the decoder starts there, but nothing before the resume position is
    // shown.
    const size_t resumed = trickEnd;
    // Normal play: every frame from the resume position to the end, in order, on the timeline of
    // the first play (within a frame: a TS stream's video starts a little after its sound).
    ASSERT_EQ(shown.size(), resumed + tail) << "frames between trick play and its resume";
    EXPECT_NEAR(double(shown[resumed].time - shown[0].time), double(row.resume), double(kSecond / 25))
        << "normal play resumed shifted";
    for (size_t i = 0; i < tail; ++i) {
        EXPECT_EQ(shown[resumed + i].digest, facts.frames[resumeFrame + i].digest) << "resumed frame " << i;
        if (i != 0)
            EXPECT_EQ(shown[resumed + i].time - shown[resumed + i - 1].time, kSecond / 25) << "resumed frame " << i;
    }
    EXPECT_GE(distinct, 3) << "too few key frames shown";
    if (direction < 0) EXPECT_EQ(distinct, firstKey + 1) << "a rewind shows every key frame down to the first";
}

INSTANTIATE_TEST_SUITE_P(Presentations, TrickPlayEndToEndTest,
                         ::testing::Values(Row{"hlsForward8", false, 8.0f, 10, (kTrickSeconds - 1) * kSecond, kSecond,
                                               (kTrickSeconds - 1) * kSecond},
                                           Row{"hlsRewind4", false, -4.0f, 130, 0, kSecond, 0},
                                           Row{"dashForward16", true, 16.0f, 10, (kTrickSeconds - 1) * kSecond,
                                               2 * kSecond, (kTrickSeconds - 2) * kSecond},
                                           Row{"dashRewind8", true, -8.0f, 130, 0, 2 * kSecond, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
