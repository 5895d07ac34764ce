// Whole playback from nginx: the streamer downloads and demuxes the peers' streams, its sink is
// the presenter, which decodes through the engine's threaded decoder into the null outputs. What
// the video output shows is held against ffmpeg's framemd5 of the same stream.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "PlaybackPipeline.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/bitrate/BitrateSwitcher.h"
#include "mediasdk/playback/Presenter.h"
#include "mediasdk/playback/testing/NullAudioOutput.h"
#include "mediasdk/playback/testing/NullVideoOutput.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/testing/PlaybackComponents.h"
#include "testpeers/runprogram.h"

using namespace mediasdk;

using quenth::testpeers::PlaybackPeers;
using quenth::testpeers::StreamFacts;

namespace {

// The manifests' load kinds.
constexpr int32_t kHlsKind = 3;
constexpr int32_t kProgressiveKind = 4;
constexpr int32_t kDashKind = 5;

struct PlayCase {
    const char* name;
    PlaybackPeers::Stream stream;
    int32_t kind;
};

class PlaybackEndToEndTest : public PlaybackPipelineTest {
protected:
    // Plays the stream whole: every frame shown once like ffmpeg's, the sound pulled, the end.
    void playWhole(const PlayCase& c);
    void seekAndExpectLanding(const PlayCase& c, int64_t target, int32_t flags, int64_t landing);

    static void SetUpTestSuite() { s_peers = new PlaybackPeers(); }
    static void TearDownTestSuite() {
        delete s_peers;
        s_peers = nullptr;
    }

    void SetUp() override {
        QUENTH_START_PEER(s_peers->Start());
        buildPipeline();
    }

    ::testing::AssertionResult load(PlaybackPeers::Stream stream, int32_t kind) {
        const size_t before = streamerEvents.loadedCopy().size();
        const int32_t answer = streamer->load(s_peers->Url(stream), kind, 16, 0);
        if (answer != kAsyncOperationInProgress) return ::testing::AssertionFailure() << "load answered " << answer;
        streamerEvents.awaitLoaded(before + 1);
        const auto loaded = streamerEvents.loadedCopy().back();
        if (loaded.first != kSuccess) return ::testing::AssertionFailure() << loaded.second;
        return ::testing::AssertionSuccess();
    }

    // Every frame shown once and in order, each as ffmpeg decodes it, spaced as in the stream.
    static void expectFramesLike(const std::vector<NullVideoOutput::ShownFrame>& shown,
                                 const std::vector<StreamFacts::Frame>& expected) {
        if (shown.size() != expected.size()) {
            // Which of the stream's frames were not shown, by their index in presentation order.
            std::string missing;
            size_t at = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                if (at < shown.size() && shown[at].digest == expected[i].digest)
                    ++at;
                else
                    missing += std::to_string(i) + " ";
            FAIL() << shown.size() << " of " << expected.size() << " frames shown; not shown: " << missing;
        }
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].digest, expected[i].digest) << i;
            if (i == 0) continue;
            EXPECT_GT(shown[i].time, shown[i - 1].time) << i;
            EXPECT_EQ(shown[i].time - shown[0].time, expected[i].timeNs - expected[0].timeNs) << i;
        }
    }

    static PlaybackPeers* s_peers;
};

PlaybackPeers* PlaybackEndToEndTest::s_peers = nullptr;

class PlaybackEndToEndStreams : public PlaybackEndToEndTest, public ::testing::WithParamInterface<PlayCase> {};
class PlaybackEndToEndSeeks : public PlaybackEndToEndTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlaybackEndToEndStreams, EveryFrameIsShownOnceLikeFfmpegAndTheEndIsReported) { playWhole(GetParam()); }

// A seek forward while playing, to a time between key frames. The decoder is fed from the key
// frame before the target, but nothing before the frame the seek lands on reaches the screen:
// after the pictures that were due before the seek took hold, the next one shown is the landing
// frame, at its own time, and playback goes on from there frame by frame to the end.
void PlaybackEndToEndTest::seekAndExpectLanding(const PlayCase& c, int64_t target, int32_t flags, int64_t landing) {
    const StreamFacts& facts = s_peers->Facts(c.stream);
    ASSERT_FALSE(facts.frames.empty());
    ASSERT_TRUE(load(c.stream, c.kind));
    ASSERT_EQ(presenter->play(), kResultSuccess);
    ASSERT_TRUE(video.waitForFrames(10, kEventLimit));
    const size_t shownBeforeSeek = video.frames().size();
    ASSERT_EQ(presenter->seek(-1, target, flags), kResultSuccess);
    ASSERT_TRUE(events.waitFor("play:" + std::to_string(kPlayEnded))) << "no end of content";
    const std::vector<NullVideoOutput::ShownFrame> shown = video.frames();
    // Every break in the run of shown times since the seek was asked for: exactly one, the seek's.
    constexpr int64_t kFrameStep = 1'000'000'000 / PlaybackPeers::kFrameRate;
    std::vector<size_t> breaks;
    for (size_t i = shownBeforeSeek; i < shown.size(); ++i)
        if (shown[i].time - shown[i - 1].time != kFrameStep) breaks.push_back(i);
    ASSERT_EQ(breaks.size(), 1u) << "a frame from before the landing was shown, or the seek was not seen";
    const size_t at = breaks[0];
    size_t k = 0;
    while (k < facts.frames.size() && facts.frames[k].timeNs - facts.frames[0].timeNs < landing) ++k;
    ASSERT_LT(k, facts.frames.size());
    EXPECT_EQ(shown[at].digest, facts.frames[k].digest) << "the first frame shown is not the landing frame";
    // Shown at its own time on the timeline the first frames were shown on.
    EXPECT_EQ(shown[at].time - shown[0].time, facts.frames[k].timeNs - facts.frames[0].timeNs);
    const std::vector<StreamFacts::Frame> rest(facts.frames.begin() + long(k), facts.frames.end());
    expectFramesLike(std::vector<NullVideoOutput::ShownFrame>(shown.begin() + long(at), shown.end()), rest);
}

// An exact seek lands on the first frame at or after its target (3.5 s lies between two frames).
TEST_P(PlaybackEndToEndSeeks, ASeekBetweenKeyFramesShowsNothingBeforeItsTarget) {
    seekAndExpectLanding(GetParam(), 3'500'000'000, 0, 3'500'000'000);
}

// A seek to a key frame: the streamer starts the batch at the nearer key frame (here the one at
// 3 s, before the target) but announces the target it was asked for, so the presenter moves its
// decoder there, and the frames from the key frame up to the target are decoded, never shown.
TEST_P(PlaybackEndToEndSeeks, ASeekToAKeyFrameShowsNothingBeforeTheAnnouncedTarget) {
    constexpr int32_t kToKeyFrame = 1;
    seekAndExpectLanding(GetParam(), 3'300'000'000, kToKeyFrame, 3'300'000'000);
}

// The ladder's top variant comes at a rate below its bitrate (nginx's limit_rate), the others at
// loopback speed. Starting on the top one, the switcher comes down once the meter has seen it
// crawl and climbs again over the free bandwidth of the lower ones; each switch reaches the
// presenter's listeners as a profile switch, up or down as the bitrate went.
TEST_F(PlaybackEndToEndTest, TheLadderSwitchesDownUnderTheRateLimitAndUpWithFreeBandwidth) {
    // Following the measured bandwidth at once: a few segments a variant leave no room for a
    // policy's patience.
    AbrParameters parameters;
    parameters.policy = AbrParameters::kAggressive;
    parameters.startBitrate = int32_t(PlaybackPeers::kVariants[2].bitrate);
    streamer->abr()->setParameters(parameters);
    // Each cycle reads a whole segment: how a slow segment would split between cycles depends
    // on the machine's load, and the decisions come where the segments end.
    streamer->setBlockDuration(int64_t(PlaybackPeers::kLadderSeconds) * 1'000'000'000);
    ASSERT_TRUE(load(PlaybackPeers::kLadder, kHlsKind));
    ASSERT_EQ(presenter->play(), kResultSuccess);
    ASSERT_TRUE(events.waitFor("play:" + std::to_string(kPlayEnded))) << "no end of content";
    bool up = false;
    bool down = false;
    int32_t last = -1;
    std::string seen;
    for (const PlayEvents::Switch& s : events.switches()) {
        seen += std::to_string(s.bitrate) + " " + s.detail + "; ";
        if (s.reset != 0) continue;
        if (last >= 0 && s.bitrate > last) up = up || s.detail.rfind("Bitrate::=up;", 0) == 0;
        if (last >= 0 && s.bitrate < last) down = down || s.detail.rfind("Bitrate::=down;", 0) == 0;
        last = s.bitrate;
    }
    EXPECT_TRUE(down) << seen;
    EXPECT_TRUE(up) << seen;
    // Across the switches no moment of the picture is shown twice, whichever variant gave it.
    const auto shown = video.frames();
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i].time, shown[i - 1].time) << i;
}

// A short presentation of two variants, the top one behind the slow line so that it downloads
// more than twice slower than it plays, every moment of it within the period's last 15 s: the
// switcher, on its default policy, comes down on the measured throughput and the falling buffer.
TEST_F(PlaybackEndToEndTest, ATopVariantSlowerThanRealTimeIsLeftNearThePeriodsEnd) {
    constexpr int kSeconds = 12;
    struct Variant {
        const char* folder;
        const char* size;
        const char* bitrate;
        int bandwidth;
    };
    const Variant variants[] = {{"abr_short/low", "160x90", "100k", 170000},
                                {"slow/abr_short/high", "640x360", "900k", 970000}};
    std::string master = "#EXTM3U\n";
    for (const Variant& v : variants) {
        const std::filesystem::path dir = s_peers->Root() / v.folder;
        std::filesystem::create_directories(dir);
        const quenth::testpeers::ProgramResult made =
            quenth::testpeers::RunProgram({"/usr/bin/ffmpeg",
                                           "-v",
                                           "error",
                                           "-y",
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           std::string("testsrc2=size=") + v.size + ":rate=25",
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           "sine=frequency=440:sample_rate=48000",
                                           "-t",
                                           std::to_string(kSeconds),
                                           "-c:v",
                                           "libx264",
                                           "-preset",
                                           "ultrafast",
                                           "-b:v",
                                           v.bitrate,
                                           "-maxrate",
                                           v.bitrate,
                                           "-bufsize",
                                           v.bitrate,
                                           "-g",
                                           "25",
                                           "-c:a",
                                           "aac",
                                           "-b:a",
                                           "64k",
                                           "-f",
                                           "hls",
                                           "-hls_time",
                                           "2",
                                           "-hls_playlist_type",
                                           "vod",
                                           "-hls_segment_filename",
                                           (dir / "s%d.ts").string(),
                                           (dir / "index.m3u8").string()},
                                          std::chrono::seconds(120));
        ASSERT_EQ(made.exit_code, 0) << made.Describe();
        master += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(v.bandwidth) + "\n/" + v.folder + "/index.m3u8\n";
    }
    const std::filesystem::path folder = s_peers->Root() / "abr_short";
    std::ofstream(folder / "master.m3u8") << master;
    // The top variant's bytes over the slow line take longer than its playing time.
    int64_t topBytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(s_peers->Root() / variants[1].folder))
        topBytes += int64_t(entry.file_size());
    ASSERT_GT(double(topBytes) / double(PlaybackPeers::kSlowBytesPerSecond), 2.0 * kSeconds);
    AbrParameters parameters;
    parameters.startBitrate = variants[1].bandwidth;
    streamer->abr()->setParameters(parameters);
    const size_t before = streamerEvents.loadedCopy().size();
    ASSERT_EQ(streamer->load(s_peers->UrlOf("/abr_short/master.m3u8"), kHlsKind, 16, 0), kAsyncOperationInProgress);
    streamerEvents.awaitLoaded(before + 1);
    ASSERT_EQ(streamerEvents.loadedCopy().back().first, kSuccess) << streamerEvents.loadedCopy().back().second;
    ASSERT_EQ(presenter->play(), kResultSuccess);
    ASSERT_TRUE(events.waitFor("play:" + std::to_string(kPlayEnded))) << "no end of content";
    bool down = false;
    std::string seen;
    for (const PlayEvents::Switch& s : events.switches()) {
        seen += std::to_string(s.bitrate) + " " + s.detail + "; ";
        down = down || (s.reset == 0 && s.detail.rfind("Bitrate::=down;", 0) == 0);
    }
    EXPECT_TRUE(down) << seen;
}

// A presentation whose only segment is not media: the streamer gives up on it with a fatal
// parse error and then tells its sink, which is waiting for samples, that the output has ended
// with that failure, rather than leaving it waiting for ever or letting it hear a plain end.
TEST_F(PlaybackEndToEndTest, ASegmentThatIsNotMediaEndsTheSinksOutputWithTheFailure) {
    struct Row {
        const char* name;
        const char* map;  // the playlist's map line, for fragmented MP4
        const char* segment;
    };
    for (const Row& row :
         {Row{"ts", "", "segment0.ts"}, Row{"fmp4", "#EXT-X-MAP:URI=\"/vod_fmp4/init.mp4\"\n", "segment0.m4s"}}) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path folder = s_peers->Root() / "notmedia" / row.name;
        std::filesystem::create_directories(folder);
        {
            std::ofstream playlist(folder / "index.m3u8");
            playlist << "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                     << row.map << "#EXTINF:2.0,\n"
                     << row.segment << "\n#EXT-X-ENDLIST\n";
            std::ofstream segment(folder / row.segment);
            for (int i = 0; i < 200; ++i) segment << "this line is text, not media\n";
        }
        HTTPStreamer* plain = static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer));
        ASSERT_NE(plain, nullptr);
        RecordingListener heard;
        RecordingSink sink;
        plain->addListener(&heard);
        plain->setSink(&sink);
        ASSERT_EQ(plain->load(s_peers->UrlOf("/notmedia/" + std::string(row.name) + "/index.m3u8"), kHlsKind, 16, 0),
                  kAsyncOperationInProgress);
        heard.awaitLoaded(1);
        ASSERT_EQ(heard.loadedCopy().back().first, kSuccess) << heard.loadedCopy().back().second;
        plain->setPlayMode(kPlayModePlaying);
        const bool ended = sink.awaitEndFor(std::chrono::duration_cast<std::chrono::milliseconds>(kEventLimit));
        plain->setSink(nullptr);
        engine->destroyComponent(plain);
        ASSERT_TRUE(ended) << "the sink never heard the end";
        const std::vector<int32_t> codes = sink.endCodesCopy();
        int32_t fatalCode = kSuccess;
        for (const auto& st : heard.statusCopy())
            if (st.fatal) fatalCode = st.code;
        EXPECT_EQ(fatalCode, kParseError) << "no fatal parse error reported";
        EXPECT_EQ(codes.back(), fatalCode);
    }
}

void PlaybackEndToEndTest::playWhole(const PlayCase& c) {
    const StreamFacts& facts = s_peers->Facts(c.stream);
    ASSERT_FALSE(facts.frames.empty());
    ASSERT_TRUE(load(c.stream, c.kind));
    ASSERT_EQ(presenter->play(), kResultSuccess);
    ASSERT_TRUE(events.waitFor("play:" + std::to_string(kPlayEnded))) << "no end of content";
    expectFramesLike(video.frames(), facts.frames);
    // The audio output pulled about the whole length of the sound.
    EXPECT_NEAR(double(audio.framesPulled()), facts.duration * facts.sampleRate,
                0.05 * facts.duration * facts.sampleRate);
}

// Every presentation the peers serve, played whole and sought into.
const PlayCase kPresentations[] = {
    PlayCase{"vodTs", PlaybackPeers::kVodTs, kHlsKind},
    PlayCase{"vodFmp4", PlaybackPeers::kVodFmp4, kHlsKind},
    PlayCase{"progressive", PlaybackPeers::kProgressive, kProgressiveKind},
    PlayCase{"dash", PlaybackPeers::kDash, kDashKind},
};

std::string presentationName(const ::testing::TestParamInfo<PlayCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Peers, PlaybackEndToEndStreams, ::testing::ValuesIn(kPresentations), presentationName);
INSTANTIATE_TEST_SUITE_P(Peers, PlaybackEndToEndSeeks, ::testing::ValuesIn(kPresentations), presentationName);

}  // namespace
