// An HLS presentation whose sound is a separate audio rendition (EXT-X-MEDIA TYPE=AUDIO), as
// ffmpeg writes it, served by nginx and played through the streamer with the HLS period stand-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "StreamerDoubles.h"
#include "mediasdk/demux/FormatDetectDemuxer.h"
#include "mediasdk/net/HTTPSource.h"
#include "mediasdk/playback/standin/PeriodManagerStandIn.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace fs = std::filesystem;

namespace {

class AlternateAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
        HTTPStreamer::install();
        HTTPSource::install();
        FormatDetectDemuxer::installComponents();
        installPeriodStandIns();
        engine = MediaEngine::instance();
        streamer = static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer));
        streamer->addListener(&listener);
        streamer->setTracer(&tracer);
    }
    void TearDown() override {
        if (streamer != nullptr) engine->destroyComponent(streamer);
        if (engine != nullptr) engine->release();
    }
    // Six seconds of video-only segments under a master whose variant takes its sound from the
    // audio group's one rendition (stream_1.m3u8), both cut into 2-second segments, from 0 s
    // (or from offset seconds).
    static void writePresentation(const fs::path& folder, int offset = 0) {
        fs::create_directories(folder);
        const std::string command =
            "cd " + folder.string() +
            " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 "
            "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 6 -map 0:v -map 1:a -c:v libx264 -preset "
            "ultrafast -g 25 -c:a aac -b:a 64k -muxdelay 0 -muxpreload 0 -output_ts_offset " +
            std::to_string(offset) +
            " -f hls -hls_time 2 -hls_playlist_type vod -master_pl_name master.m3u8 -var_stream_map "
            "'v:0,agroup:aud a:0,agroup:aud,default:yes' stream_%v.m3u8";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Loads url and plays it to its end; the samples the sink got.
    std::vector<RecordingSink::Delivered> playToEnd(const std::string& url) {
        RecordingSink played;
        streamer->setSink(&played);
        const size_t before = listener.loadedCopy().size();
        EXPECT_EQ(streamer->load(url, 3, 16, 0), kAsyncOperationInProgress);
        listener.awaitLoaded(before + 1);
        const auto loaded = listener.loadedCopy().back();
        EXPECT_EQ(loaded.first, kSuccess) << loaded.second;
        if (loaded.first == kSuccess) {
            streamer->setPlayMode(kPlayModePlaying);
            EXPECT_TRUE(played.awaitEndFor(std::chrono::seconds(60))) << "no end of " << url;
        }
        streamer->setSink(nullptr);
        EXPECT_EQ(played.endCodesCopy(), std::vector<int32_t>{0});
        return played.samplesCopy();
    }

    MediaEngine* engine = nullptr;
    HTTPStreamer* streamer = nullptr;
    RecordingListener listener;
    RecordingTracer tracer;
};

// Both renditions reach the sink whole: the variant's pictures and the audio group's sound, each
// in time order and from the start of the presentation.
TEST_F(AlternateAudioTest, TheVariantAndItsAudioRenditionPlayTogether) {
    quenth::testpeers::TempDirectory www("streamer-alternate-audio");
    writePresentation(www.Path());
    if (HasFatalFailure()) return;
    quenth::testpeers::NginxFolderServer server("nginx-alternate-audio", www.Path(), "");
    QUENTH_START_PEER(server.Start());
    const auto samples = playToEnd(server.url("/master.m3u8"));
    int video = 0;
    int audio = 0;
    int64_t lastVideo = INT64_MIN;
    int64_t lastAudio = INT64_MIN;
    for (const auto& s : samples) {
        if (s.mediaType == kMediaVideo && s.kind <= kSampleLastOrdinary) {
            ++video;
            EXPECT_GT(s.time, lastVideo);
            lastVideo = s.time;
        } else if (s.mediaType == kMediaAudio && s.kind == kSampleAudioFrame) {
            ++audio;
            EXPECT_GT(s.time, lastAudio);
            lastAudio = s.time;
        }
    }
    EXPECT_EQ(video, 150);
    // 44100 Hz in frames of 1024 samples: about 258 in six seconds.
    EXPECT_NEAR(audio, 258, 3);
    EXPECT_TRUE(tracer.named("streamer.redownload").empty());
}

// What the stand-in below was told, and how it answers: a period that changes with the second
// segment set, and whether the current profile's sound comes from the audio rendition.
struct PeriodChangeScript {
    bool changeAtSecondSet = false;
    bool alternateAudio = true;
    std::mutex mutex;
    int advances = 0;
    std::vector<std::pair<int64_t, int64_t>> realigned;
};
PeriodChangeScript g_script;

class PeriodChangingStandIn : public PeriodManagerStandIn {
public:
    int32_t advance(int32_t mask, int32_t direction, uint32_t* changed, uint8_t* switchPending) override {
        const int32_t result = PeriodManagerStandIn::advance(mask, direction, changed, switchPending);
        std::lock_guard<std::mutex> lock(g_script.mutex);
        if (result == kSuccess) ++g_script.advances;
        return result;
    }
    int32_t currentPeriodId() override {
        std::lock_guard<std::mutex> lock(g_script.mutex);
        return g_script.changeAtSecondSet && g_script.advances != 0 ? 2 : PeriodManagerStandIn::currentPeriodId();
    }
    StreamProfile* alternateAudioProfile() override {
        return g_script.alternateAudio ? PeriodManagerStandIn::alternateAudioProfile() : nullptr;
    }
    int32_t realign(int64_t audioOffset, int64_t videoOffset) override {
        std::lock_guard<std::mutex> lock(g_script.mutex);
        g_script.realigned.emplace_back(audioOffset, videoOffset);
        return PeriodManagerStandIn::realign(audioOffset, videoOffset);
    }
};

// The audio rendition's stamps jump 3 s ahead after its first segment (the later segments come
// from a run offset by 3 s) while the pictures go on in line, so the second batch's sound and
// pictures lie apart. Where a new period begins there while the sound comes from the
// alternate-audio selection, the batch is lined up, realigned by the offsets traced and fetched
// again; anywhere else the offset is taken like one in line. Either way the sync test of spans
// apart follows, once, and then the pictures go on in time order.
TEST_F(AlternateAudioTest, ARenditionOutOfLineAtANewPeriodIsRealignedAndFetchedAgain) {
    quenth::testpeers::TempDirectory www("streamer-alternate-audio-jump");
    writePresentation(www.Path());
    if (HasFatalFailure()) return;
    writePresentation(www.Path() / "later", 3);
    if (HasFatalFailure()) return;
    for (const char* name : {"stream_11.ts", "stream_12.ts", "stream_13.ts"})
        fs::copy_file(www.Path() / "later" / name, www.Path() / name, fs::copy_options::overwrite_existing);
    quenth::testpeers::NginxFolderServer server("nginx-alternate-audio", www.Path(), "");
    QUENTH_START_PEER(server.Start());
    MediaEngine::setComponentConstructor(kPeriodManager,
                                         [](MediaEngine*) -> MediaComponent* { return new PeriodChangingStandIn(); });
    streamer->setForceAlignmentCheck(true);
    const struct {
        const char* name;
        bool periodChange;
        bool alternateAudio;
        std::vector<std::string> redownloads;  // the kinds traced, in order
    } rows[] = {
        {"a new period with the rendition's sound", true, true, {"Normal", "SyncTest"}},
        {"the same period", false, true, {"SyncTest"}},
        {"a new period with no alternate-audio selection", true, false, {"SyncTest"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard<std::mutex> lock(g_script.mutex);
            g_script.changeAtSecondSet = row.periodChange;
            g_script.alternateAudio = row.alternateAudio;
            g_script.advances = 0;
            g_script.realigned.clear();
        }
        RecordingTracer rowTracer;
        streamer->setTracer(&rowTracer);
        const auto samples = playToEnd(server.url("/master.m3u8"));
        int64_t lastVideo = INT64_MIN;
        int video = 0;
        for (const auto& s : samples)
            if (s.mediaType == kMediaVideo && s.kind <= kSampleLastOrdinary) {
                EXPECT_GT(s.time, lastVideo);
                lastVideo = s.time;
                ++video;
            }
        // The transport stream demuxer hands out a segment's last picture with the next
        // segment's data; a dropped batch takes it along.
        EXPECT_GE(video, 149);
        EXPECT_LE(video, 150);
        const auto redownloads = rowTracer.named("streamer.redownload");
        std::vector<std::string> kinds;
        for (const auto& r : redownloads) kinds.push_back(r.second.substr(0, r.second.find(' ')));
        EXPECT_EQ(kinds, row.redownloads);
        std::vector<std::pair<int64_t, int64_t>> realigned;
        {
            std::lock_guard<std::mutex> lock(g_script.mutex);
            realigned = g_script.realigned;
        }
        if (row.redownloads.front() != "Normal" || kinds.empty() || kinds.front() != "Normal") {
            EXPECT_TRUE(realigned.empty());
            continue;
        }
        ASSERT_EQ(realigned.size(), 1u);
        double ao = 0;
        double vo = 0;
        double a[2] = {};
        double v[2] = {};
        ASSERT_EQ(std::sscanf(redownloads[0].second.c_str(), "Normal ao: %lf, vo: %lf, dump: a: [%lf..%lf], v: [%lf..%lf]",
                              &ao, &vo, &a[0], &a[1], &v[0], &v[1]),
                  6)
            << redownloads[0].second;
        // The sound comes 3 s after where the last batch's ended, the pictures in line; the period
        // manager is told the very offsets traced.
        EXPECT_NEAR(ao, -3.0, 0.1);
        EXPECT_NEAR(vo, 0.0, 0.1);
        EXPECT_NEAR(a[0], 5.0, 0.1);
        EXPECT_NEAR(v[0], 2.0, 0.1);
        EXPECT_NEAR(double(realigned[0].first) / 1e9, ao, 1e-6);
        EXPECT_NEAR(double(realigned[0].second) / 1e9, vo, 1e-6);
    }
    streamer->setTracer(&tracer);
}

}  // namespace
