// The end-to-end fixture's streams, fetched with curl from its nginx and read back with ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "testpeers/waitfor.h"

using namespace std::chrono_literals;
using quenth::testpeers::PlaybackPeers;
using quenth::testpeers::StreamFacts;

namespace {

std::pair<int, double> fetch(const std::string& url) { return PlaybackPeers::Fetch(url); }

class PlaybackPeersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peers = new PlaybackPeers(); }
    static void TearDownTestSuite() {
        delete peers;
        peers = nullptr;
    }
    void SetUp() override { QUENTH_START_PEER(peers->Start()); }
    static PlaybackPeers* peers;
};
PlaybackPeers* PlaybackPeersTest::peers = nullptr;

TEST_F(PlaybackPeersTest, EveryStaticStreamIsServedAndProbed) {
    const struct {
        PlaybackPeers::Stream stream;
        const char* name;
        int width;
    } streams[] = {
        {PlaybackPeers::kVodTs, "vod ts", 160},
        {PlaybackPeers::kVodFmp4, "vod fmp4", 160},
        {PlaybackPeers::kLadder, "ladder", 160},
        {PlaybackPeers::kFailover, "failover backup", 160},
        {PlaybackPeers::kProgressive, "progressive", 160},
        {PlaybackPeers::kDash, "dash", 160},
    };
    const StreamFacts& reference = peers->Facts(PlaybackPeers::kVodTs);
    for (const auto& s : streams) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(fetch(peers->Url(s.stream)).first, 200);
        const StreamFacts& f = peers->Facts(s.stream);
        const int seconds =
            s.stream == PlaybackPeers::kLadder ? PlaybackPeers::kLadderSeconds : PlaybackPeers::kSeconds;
        const int64_t frames = seconds * PlaybackPeers::kFrameRate;
        EXPECT_EQ(f.videoFrames, frames);
        EXPECT_EQ(f.width, s.width);
        EXPECT_EQ(f.sampleRate, PlaybackPeers::kSampleRate);
        // AAC frames of 1024 samples over the length, give or take the priming and the last one.
        EXPECT_NEAR(double(f.audioFrames), seconds * 44100.0 / 1024, 3.0);
        EXPECT_NEAR(f.duration, seconds, 0.2);
        ASSERT_EQ(f.frames.size(), size_t(frames));
        for (size_t i = 1; i < f.frames.size(); ++i) ASSERT_GT(f.frames[i].timeNs, f.frames[i - 1].timeNs) << i;
        // Spaced by the frame rate from the stream's own start.
        EXPECT_EQ(f.frames.back().timeNs - f.frames.front().timeNs, (frames - 1) * 40'000'000);
        // One encoder, one source: every container of the same encode carries the same pictures
        // (the ladder's variants are encodes of their own).
        if (s.stream != PlaybackPeers::kLadder)
            for (size_t i = 0; i < f.frames.size(); ++i) ASSERT_EQ(f.frames[i].digest, reference.frames[i].digest) << i;
    }
}

TEST_F(PlaybackPeersTest, TheLadderHasThreeSizesAndItsLimitedVariantIsSlow) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string base = "/ladder/v" + std::to_string(i) + "/";
        // Read from the folder: over HTTP the limited variant would take its limit's time twice.
        const StreamFacts f =
            PlaybackPeers::Probe((peers->Root() / "ladder" / ("v" + std::to_string(i)) / "index.m3u8").string());
        EXPECT_EQ(f.width, PlaybackPeers::kVariants[i].width);
        EXPECT_EQ(f.height, PlaybackPeers::kVariants[i].height);
        EXPECT_EQ(f.videoFrames, PlaybackPeers::kLadderSeconds * PlaybackPeers::kFrameRate);
        const auto [code, speed] = fetch(peers->UrlOf(base + "seg1.ts"));
        EXPECT_EQ(code, 200);
        // A limit is a ceiling whatever the load. nginx sends the first second's worth at once,
        // then keeps to the rate: a file of n bytes takes at least (n - limit) / limit seconds.
        if (i == 2) {
            const double limit = 48 * 1024;
            const double size = double(std::filesystem::file_size(peers->Root() / "ladder" / "v2" / "seg1.ts"));
            ASSERT_GT(size, 2 * limit);
            EXPECT_LE(speed, 1.1 * size * limit / (size - limit));
        }
    }
}

TEST_F(PlaybackPeersTest, ThePrimaryFailsAndItsBackupServes) {
    EXPECT_EQ(fetch(peers->UrlOf("/failover/primary/index.m3u8")).first, 200);
    EXPECT_EQ(fetch(peers->UrlOf("/failover/primary/seg0.ts")).first, 503);
    EXPECT_EQ(fetch(peers->UrlOf("/failover/backup/seg0.ts")).first, 200);
}

TEST_F(PlaybackPeersTest, TheLiveWindowSlides) {
    QUENTH_START_PEER(peers->StartLive(3));
    int64_t first = -1;
    const auto segments = peers->LiveSegments(&first);
    ASSERT_GE(segments.size(), 3u);
    EXPECT_EQ(fetch(peers->Url(PlaybackPeers::kLive)).first, 200);
    EXPECT_EQ(fetch(peers->UrlOf("/live/" + segments.back())).first, 200);
    // ffmpeg writes in real time: the window moves on by two segments within a few seconds.
    int64_t now = first;
    EXPECT_TRUE(quenth::testpeers::PollUntil(
        [&] {
            peers->LiveSegments(&now);
            return now >= first + 2;
        },
        30s, 50ms));
    EXPECT_LE(peers->LiveSegments().size(), 4u);
    const StreamFacts live = PlaybackPeers::Probe(peers->UrlOf("/live/" + peers->LiveSegments().back()));
    EXPECT_EQ(live.width, 160);
    EXPECT_EQ(live.sampleRate, PlaybackPeers::kSampleRate);
    peers->StopLive();
}

}  // namespace
