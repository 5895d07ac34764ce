// The period-manager stand-in over the end-to-end fixture's streams (ffmpeg output served by
// nginx): the segment plan of each kind of presentation, profile selection on the ladder, track
// selection among audio and subtitle renditions,
// failover to the backup, and a live window refreshed ten times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/ManifestStatus.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/playback/standin/ClosedCaptionDecoder.h"
#include "mediasdk/playback/standin/CurlPlaylistFetcher.h"
#include "mediasdk/playback/standin/PeriodManagerStandIn.h"
#include "mediasdk/playback/standin/StandInDocument.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

using namespace mediasdk;

using namespace std::chrono_literals;
using quenth::testpeers::PlaybackPeers;

namespace {

constexpr int64_t kNs = 1'000'000'000;
constexpr int32_t kKindHls = 3;
constexpr int32_t kKindProgressive = 4;
constexpr int32_t kKindDash = 5;
constexpr int32_t kEndOfPresentation = 2;

struct PlannedSet {
    int64_t start;
    int64_t duration;
    std::vector<std::string> urls;
    std::vector<std::string> inits;
    std::vector<int32_t> demuxers;
};

int httpStatus(const std::string& url) { return PlaybackPeers::Fetch(url).first; }

class PeriodManagerStandInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peers = new PlaybackPeers(); }
    static void TearDownTestSuite() {
        delete peers;
        peers = nullptr;
    }
    void SetUp() override {
        QUENTH_START_PEER(peers->Start());
        installPeriodStandIns();
        engine = MediaEngine::instance();
        manager = static_cast<PeriodManagerStandIn*>(engine->createComponent(kPeriodManager));
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        if (manager != nullptr) engine->destroyComponent(manager);
        for (MediaComponent* c : parsers) engine->destroyComponent(c);
        if (engine != nullptr) engine->release();
    }
    int32_t open(int32_t kind, const std::string& url) {
        const int32_t type = kind == kKindHls    ? kHLSManifestParser
                             : kind == kKindDash ? kDASHManifestParser
                                                 : kProgressiveManifestParser;
        MediaComponent* parser = engine->createComponent(type);
        parsers.push_back(parser);
        auto* opener = dynamic_cast<ManifestDocumentOpener*>(parser);
        if (opener == nullptr) return -100;
        ManifestDocument* document = opener->openDocument(kind, url, manager, nullptr, nullptr, 0);
        if (document == nullptr) return -101;
        std::string content;
        const int32_t result = manager->openMainManifest(document, 16, 0, &content);
        document->release();
        return result;
    }
    // The current period's profile record, read out of its 16 bytes.
    int32_t profileRecord(PeriodProfileRecord* record) {
        uint8_t bytes[sizeof(PeriodProfileRecord)];
        const int32_t count = manager->profileRecord(-1, bytes);
        std::memcpy(record, bytes, sizeof bytes);
        return count;
    }
    // The segment sets from the download position on, each followed by an advance of every track.
    std::vector<PlannedSet> plan(int32_t* lastResult, int limit = 50) {
        std::vector<PlannedSet> sets;
        for (int i = 0; i < limit; ++i) {
            SegmentBatch batch;
            *lastResult = manager->nextSegmentBatch(&batch, 0);
            if (*lastResult != kStatusSuccess) break;
            PlannedSet s{batch.set->start(), batch.set->duration(), {}, {}, {}};
            for (int32_t t = 0; t < batch.set->numberOfTracks(); ++t) {
                int64_t offset = 0;
                int64_t length = 0;
                s.urls.push_back(batch.set->mediaUrl(t));
                s.inits.push_back(batch.set->initSegment(t, &offset, &length));
                s.demuxers.push_back(batch.set->demuxerType(t));
            }
            sets.push_back(s);
            uint32_t changed = 0;
            uint8_t pending = 0;
            *lastResult = manager->advance(-1, 1, &changed, &pending);
            if (*lastResult != kStatusSuccess) break;
        }
        return sets;
    }

    static PlaybackPeers* peers;
    MediaEngine* engine = nullptr;
    PeriodManagerStandIn* manager = nullptr;
    std::vector<MediaComponent*> parsers;
};
PlaybackPeers* PeriodManagerStandInTest::peers = nullptr;

TEST_F(PeriodManagerStandInTest, EveryKindOfPresentationIsPlannedToItsEnd) {
    const struct {
        PlaybackPeers::Stream stream;
        int32_t kind;
        const char* name;
        size_t minimumSets;
        bool inits;
    } cases[] = {
        {PlaybackPeers::kVodTs, kKindHls, "vod ts", 3, false},
        {PlaybackPeers::kVodFmp4, kKindHls, "vod fmp4", 3, true},
        {PlaybackPeers::kDash, kKindDash, "dash", 3, true},
        // The single file's init range is the whole file: its header is read from it.
        {PlaybackPeers::kProgressive, kKindProgressive, "progressive", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(open(c.kind, peers->Url(c.stream)), kStatusSuccess);
        EXPECT_FALSE(manager->isLive());
        EXPECT_EQ(manager->periodCount(), 1);
        EXPECT_NEAR(double(manager->end() - manager->start()) / kNs, PlaybackPeers::kSeconds, 0.2);
        int64_t actual = -1;
        ASSERT_EQ(manager->placeAtTime(0, &actual), kStatusSuccess);
        int32_t last = 0;
        const auto sets = plan(&last);
        ASSERT_GE(sets.size(), c.minimumSets);
        int64_t covered = 0;
        for (size_t i = 0; i < sets.size(); ++i) {
            const PlannedSet& s = sets[i];
            ASSERT_FALSE(s.urls.empty());
            if (i > 0) EXPECT_GE(s.start, sets[i - 1].start);
            covered += s.duration;
            for (size_t t = 0; t < s.urls.size(); ++t) {
                EXPECT_EQ(httpStatus(s.urls[t]), 200) << s.urls[t];
                EXPECT_EQ(!s.inits[t].empty(), c.inits) << s.inits[t];
                if (!s.inits[t].empty()) EXPECT_EQ(httpStatus(s.inits[t]), 200) << s.inits[t];
            }
        }
        // Every track's segments cover the presentation once (DASH plans audio and video sets).
        EXPECT_NEAR(double(covered) / kNs, PlaybackPeers::kSeconds, 0.3);
        EXPECT_TRUE(last == kStatusCurrentPeriodExpired || last == kStatusEndOfPeriod) << last;
        EXPECT_EQ(manager->nextPeriod(), kEndOfPresentation);
        if (c.kind == kKindProgressive) {
            EXPECT_EQ(sets[0].urls[0], peers->Url(c.stream));
            EXPECT_EQ(sets[0].demuxers[0], kMP4Demuxer);
            SegmentBatch batch;
            EXPECT_EQ(manager->nextSegmentBatch(&batch, 1), kStatusCurrentPeriodExpired);
        }
        PeriodProfileRecord record;
        EXPECT_EQ(profileRecord(&record), 1);
        EXPECT_EQ(record.currentProfile, 0);
        bool removed = true;
        bool drop = true;
        EXPECT_EQ(manager->replaceRange(0, kNs, nullptr, &removed, &drop), 10);
        EXPECT_FALSE(removed || drop);
        manager->resetLoadState();
    }
}

// The streamer's switch guard reads where the current period ends on the download timeline.
TEST_F(PeriodManagerStandInTest, TheCurrentPeriodEndsWithTheRecordedPresentation) {
    const struct {
        int32_t kind;
        PlaybackPeers::Stream stream;
        int seconds;
    } cases[] = {{kKindHls, PlaybackPeers::kLadder, PlaybackPeers::kLadderSeconds},
                 {kKindDash, PlaybackPeers::kDash, PlaybackPeers::kSeconds}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(open(c.kind, peers->Url(c.stream)), kStatusSuccess);
        int64_t actual = 0;
        ASSERT_EQ(manager->placeAtTime(0, &actual), kStatusSuccess);
        EXPECT_EQ(manager->currentPeriodEnd(), manager->end());
        EXPECT_NEAR(double(manager->currentPeriodEnd() - manager->start()) / kNs, c.seconds, 0.3);
        manager->resetLoadState();
    }
}

TEST_F(PeriodManagerStandInTest, ProfileSelectionMovesTheLadder) {
    ASSERT_EQ(open(kKindHls, peers->Url(PlaybackPeers::kLadder)), kStatusSuccess);
    const auto bandwidths = manager->profileBandwidths();
    ASSERT_EQ(bandwidths.size(), 3u);
    EXPECT_LT(bandwidths[0], bandwidths[1]);
    EXPECT_LT(bandwidths[1], bandwidths[2]);
    PeriodProfileRecord record;
    EXPECT_EQ(profileRecord(&record), 3);
    int64_t actual = 0;
    ASSERT_EQ(manager->placeAtTime(0, &actual), kStatusSuccess);
    const int first = manager->currentProfileIndex();
    const struct {
        int32_t asked;
        int32_t chosen;
    } steps[] = {{2, 2}, {0, 0}, {7, 2}, {-3, 0}, {1, 1}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.asked);
        ASSERT_EQ(manager->selectProfile(s.asked, 1, -1), kStatusSuccess);
        EXPECT_EQ(manager->currentProfileIndex(), s.chosen);
        ASSERT_EQ(manager->placeAtTime(0, &actual), kStatusSuccess);
        SegmentBatch batch;
        ASSERT_EQ(manager->nextSegmentBatch(&batch, 0), kStatusSuccess);
        EXPECT_NE(batch.set->mediaUrl(0).find("/ladder/v" + std::to_string(s.chosen) + "/"), std::string::npos)
            << batch.set->mediaUrl(0);
        uint32_t changed = 0;
        uint8_t pending = 0;
        EXPECT_EQ(manager->advance(-1, 1, &changed, &pending), kStatusSuccess);
    }
    EXPECT_GE(first, 0);
}

namespace {

// The URLs of the first segment set: its tracks' media, then its subtitle files.
std::vector<std::string> firstSetUrls(PeriodManagerStandIn* manager) {
    std::vector<std::string> urls;
    SegmentBatch batch;
    if (manager->nextSegmentBatch(&batch, 0) != kStatusSuccess) return urls;
    for (int32_t t = 0; t < batch.set->numberOfTracks(); ++t) urls.push_back(batch.set->mediaUrl(t));
    for (const CaptionTrack& track : batch.captionTracks)
        for (const CaptionFile& file : track.files) urls.push_back(file.url);
    return urls;
}

bool anyHas(const std::vector<std::string>& urls, const std::string& part) {
    for (const std::string& url : urls)
        if (url.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// ffmpeg's master playlist with two audio renditions, and two WebVTT subtitle renditions added to
// it: a selected audio rendition is planned from the restart on (its playlist read then), a
// selected subtitle rendition without a restart; selections outside the lists are refused.
// Writes a 4 s HLS presentation whose master playlist offers two audio renditions (French, the
// default, and German) into folder.
void writeTwoAudioRenditions(const std::string& folder) {
    const std::string command =
        "cd " + folder +
        " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100 -t 4 -map 0:v -map 1:a -map 1:a -c:v libx264 -preset ultrafast -g 25 "
        "-c:a aac -b:a 64k -f hls -hls_time 2 -hls_playlist_type vod -master_pl_name master.m3u8 -var_stream_map "
        "'v:0,agroup:aud a:0,agroup:aud,language:fr,name:French,default:yes a:1,agroup:aud,language:de,name:Deutsch' "
        "stream_%v.m3u8";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(PeriodManagerStandInTest, SelectedTracksArePlannedFromTheirRenditions) {
    quenth::testpeers::TempDirectory www("standin-track-selection");
    ASSERT_NO_FATAL_FAILURE(writeTwoAudioRenditions(www.Path().string()));
    std::string master;
    {
        std::ifstream in(www.Path() / "master.m3u8");
        master.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t inf = master.find("#EXT-X-STREAM-INF:");
    ASSERT_NE(inf, std::string::npos) << master;
    master.insert(master.find('\n', inf), ",SUBTITLES=\"subs\"");
    for (const char* language : {"en", "fr"}) {
        master.insert(inf, std::string("#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"") + language +
                               "\",LANGUAGE=\"" + language + "\",AUTOSELECT=YES" +
                               (language[0] == 'e' ? ",DEFAULT=YES" : "") + ",URI=\"subs_" + language + ".m3u8\"\n");
        std::ofstream(www.Path() / ("subs_" + std::string(language) + ".m3u8"))
            << "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:4.0,\ncues_" << language
            << ".vtt\n#EXT-X-ENDLIST\n";
        std::ofstream(www.Path() / ("cues_" + std::string(language) + ".vtt"))
            << "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\n"
            << language << "\n";
    }
    std::ofstream(www.Path() / "master.m3u8") << master;
    quenth::testpeers::NginxFolderServer server("nginx-standin-tracks", www.Path(), "");
    QUENTH_START_PEER(server.Start());
    ASSERT_EQ(open(kKindHls, server.url("/master.m3u8")), kStatusSuccess);
    // Subtitle files are planned while captions are shown.
    auto* captions = dynamic_cast<ClosedCaptionDecoder*>(manager->manifest()->source()->captionSink());
    ASSERT_NE(captions, nullptr);
    captions->setEnabled(true);
    int64_t actual = 0;
    ASSERT_EQ(manager->placeAtTime(0, &actual), kStatusSuccess);
    ASSERT_EQ(manager->selectProfile(0, 1, -1), kStatusSuccess);
    ASSERT_EQ(manager->placeAtTime(0, &actual), kStatusSuccess);
    PeriodManager::PeriodTrackInfo info;
    ASSERT_TRUE(manager->getPeriodTrackInfo(-1, &info));
    ASSERT_EQ(info.audio.size(), 2u);
    int32_t french = -1;
    for (size_t i = 0; i < info.captions.size(); ++i)
        if (info.captions[i].kind == 2 && info.captions[i].language == "fr") french = int32_t(i);
    ASSERT_GE(french, 0);
    std::vector<std::string> urls = firstSetUrls(manager);
    EXPECT_TRUE(anyHas(urls, "stream_French")) << ::testing::PrintToString(urls);
    EXPECT_TRUE(anyHas(urls, "cues_en.vtt")) << ::testing::PrintToString(urls);

    bool restart = false;
    ASSERT_EQ(manager->selectForPeriod(-1, 1, 1, 0, &restart), kStatusSuccess);
    EXPECT_TRUE(restart) << "a new audio rendition";
    ASSERT_EQ(manager->selectForPeriod(-1, 3, french, 0, &restart), kStatusSuccess);
    EXPECT_FALSE(restart) << "captions change in place";
    ASSERT_EQ(manager->selectForPeriod(-1, 1, 1, 0, &restart), kStatusSuccess);
    EXPECT_FALSE(restart) << "the rendition already selected";
    ASSERT_EQ(manager->placeAtTime(0, &actual), kStatusSuccess);
    urls = firstSetUrls(manager);
    EXPECT_TRUE(anyHas(urls, "stream_Deutsch")) << ::testing::PrintToString(urls);
    EXPECT_FALSE(anyHas(urls, "stream_French")) << ::testing::PrintToString(urls);
    EXPECT_TRUE(anyHas(urls, "cues_fr.vtt")) << ::testing::PrintToString(urls);
    EXPECT_FALSE(anyHas(urls, "cues_en.vtt")) << ::testing::PrintToString(urls);
    EXPECT_EQ(captions->subtitleLanguage(), "fr");

    const struct {
        int32_t period, kind, value;
    } refused[] = {{-1, 1, 2}, {-1, 1, -1}, {-1, 3, int32_t(info.captions.size())}, {-1, 9, 0}, {5, 1, 0}};
    for (const auto& r : refused)
        EXPECT_NE(manager->selectForPeriod(r.period, r.kind, r.value, 0, &restart), kStatusSuccess)
            << r.period << " " << r.kind << " " << r.value;
}

TEST_F(PeriodManagerStandInTest, FailsOverToTheBackup) {
    ASSERT_EQ(open(kKindHls, peers->Url(PlaybackPeers::kFailover)), kStatusSuccess);
    int64_t actual = 0;
    ASSERT_EQ(manager->placeAtTime(0, &actual), kStatusSuccess);
    SegmentBatch batch;
    ASSERT_EQ(manager->nextSegmentBatch(&batch, 0), kStatusSuccess);
    const std::string primary = batch.set->mediaUrl(0);
    EXPECT_NE(primary.find("/failover/primary/"), std::string::npos) << primary;
    EXPECT_EQ(httpStatus(primary), 503);
    ASSERT_EQ(manager->failOver(0), kStatusSuccess);
    ASSERT_EQ(manager->nextSegmentBatch(&batch, 0), kStatusSuccess);
    const std::string backup = batch.set->mediaUrl(0);
    EXPECT_NE(backup.find("/failover/backup/"), std::string::npos) << backup;
    EXPECT_EQ(httpStatus(backup), 200);
    // The same place in the media: the segment names match.
    EXPECT_EQ(primary.substr(primary.rfind('/')), backup.substr(backup.rfind('/')));
    // No further backup.
    EXPECT_EQ(manager->failOver(0), kStatusCannotFailOver);
}

TEST_F(PeriodManagerStandInTest, ALiveWindowRefreshesWithoutGapsOrRepeats) {
    QUENTH_START_PEER(peers->StartLive(3));
    ASSERT_EQ(open(kKindHls, peers->Url(PlaybackPeers::kLive)), kStatusSuccess);
    EXPECT_TRUE(manager->isLive());
    EXPECT_GT(manager->liveStartPosition(1000), 0);
    int64_t actual = 0;
    ASSERT_EQ(manager->placeAtTime(manager->liveStartPosition(1000), &actual), kStatusSuccess);
    std::vector<int> numbers;
    int refreshes = 0;
    while (refreshes < 10) {
        int32_t last = 0;
        for (const PlannedSet& s : plan(&last)) {
            const std::string& url = s.urls[0];
            numbers.push_back(std::atoi(url.substr(url.rfind("seg") + 3).c_str()));
        }
        ASSERT_TRUE(last == kStatusLiveHold || last == kStatusSuccess) << last;
        // ffmpeg adds a segment a second: wait for the playlist on disk to move, then refresh.
        int64_t before = 0;
        const size_t listed = peers->LiveSegments(&before).size();
        ASSERT_TRUE(quenth::testpeers::PollUntil(
            [&] {
                int64_t now = 0;
                const size_t count = peers->LiveSegments(&now).size();
                return now != before || count != listed;
            },
            30s, 20ms));
        bool updated = false;
        ASSERT_EQ(manager->refreshLive(&updated), kStatusSuccess);
        if (updated) ++refreshes;
    }
    ASSERT_GE(numbers.size(), 8u);
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << i;
    peers->StopLive();
}

// Splicing a further presentation (the fMP4 stream, standing for an ad) into the TS stream's
// play order: the segments the manager plans across its periods, with what each edit leaves.
class SplicedPlanTest : public PeriodManagerStandInTest {
protected:
    // The file names planned from the download position to the end, across the periods.
    std::vector<std::string> playOrder() {
        std::vector<std::string> names;
        for (int i = 0; i < 60; ++i) {
            SegmentBatch batch;
            const int32_t planned = manager->nextSegmentBatch(&batch, 0);
            if (planned == kStatusSuccess) {
                const std::string url = batch.set->mediaUrl(0);
                const std::string folder = url.find("fmp4") != std::string::npos ? "ad/" : "main/";
                names.push_back(folder + url.substr(url.rfind('/') + 1));
            }
            uint32_t changed = 0;
            uint8_t pending = 0;
            const int32_t moved = manager->advance(-1, 1, &changed, &pending);
            if (moved == kStatusEndOfPeriod && manager->nextPeriod() != kStatusSuccess) break;
            if (moved != kStatusSuccess && moved != kStatusEndOfPeriod) break;
        }
        return names;
    }
    int32_t openWithAd(int32_t* handle) {
        const int32_t opened = open(kKindHls, peers->Url(PlaybackPeers::kVodTs));
        if (opened != kStatusSuccess) return opened;
        int64_t actual = 0;
        (void)manager->placeInPeriod(0, 0, &actual);
        return manager->loadManifest(kKindHls, peers->Url(PlaybackPeers::kVodFmp4), handle);
    }
};

TEST_F(SplicedPlanTest, EditsPlaceTheSplicedSegmentsAndTakeThemOutAgain) {
    const std::vector<std::string> content = {"main/seg0.ts", "main/seg1.ts", "main/seg2.ts"};
    const std::vector<std::string> ad = {"ad/seg0.m4s", "ad/seg1.m4s", "ad/seg2.m4s"};
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<std::string> first(content.begin(), content.begin() + 1);
    const std::vector<std::string> rest(content.begin() + 1, content.end());
    const std::vector<std::string> last(content.begin() + 2, content.end());
    const struct {
        const char* name;
        int64_t at;       // local time, s
        int64_t replace;  // s
        std::vector<std::string> order;
        size_t periods;
    } cases[] = {
        {"inserted inside", 2, 0, join({first, ad, rest}), 3},
        {"replacing a segment", 2, 2, join({first, ad, last}), 3},
        {"before anything was read", 0, 0, join({ad, content}), 2},
        {"after the end", PlaybackPeers::kSeconds, 0, join({content, ad}), 2},
        {"near a boundary goes to it", 3, 0, join({first, ad, rest}), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t handle = -1;
        ASSERT_EQ(openWithAd(&handle), kStatusSuccess);
        int32_t inserted = -1;
        ASSERT_EQ(manager->insertByLocalTime(0, c.at * kNs - (c.at == 3 ? kNs / 2 + kNs / 4 : 0), handle, 3001,
                                             c.replace * kNs, &inserted),
                  kStatusSuccess);
        const auto periods = manager->timelinePeriods();
        ASSERT_EQ(periods.size(), c.periods);
        ASSERT_GE(inserted, 0);
        EXPECT_EQ(periods[size_t(inserted)].userData, 3001);
        EXPECT_EQ(periods[size_t(inserted)].localStart, 0);
        // The virtual clock runs on through every period; the ad lasts as long as its stream.
        for (size_t i = 1; i < periods.size(); ++i)
            EXPECT_EQ(periods[i].virtualStart, periods[i - 1].virtualStart + periods[i - 1].duration);
        EXPECT_NEAR(double(periods[size_t(inserted)].duration) / kNs, PlaybackPeers::kSeconds, 0.2);
        EXPECT_NEAR(double(manager->end() - manager->start()) / kNs, 2.0 * PlaybackPeers::kSeconds - double(c.replace),
                    0.3);
        EXPECT_EQ(playOrder(), c.order);
        manager->resetLoadState();
    }
}

// Entering a period whose audio renditions differ from the period before it is announced once;
// the first period and a period like its predecessor are not.
TEST_F(SplicedPlanTest, APeriodWithOtherAudioRenditionsIsAnnouncedOnce) {
    quenth::testpeers::TempDirectory www("standin-announced-tracks");
    ASSERT_NO_FATAL_FAILURE(writeTwoAudioRenditions(www.Path().string()));
    quenth::testpeers::NginxFolderServer server("nginx-standin-announced", www.Path(), "");
    QUENTH_START_PEER(server.Start());
    ASSERT_EQ(open(kKindHls, peers->Url(PlaybackPeers::kVodTs)), kStatusSuccess);
    int64_t actual = 0;
    ASSERT_EQ(manager->placeInPeriod(0, 0, &actual), kStatusSuccess);
    int32_t dubbed = -1, plain = -1;
    ASSERT_EQ(manager->loadManifest(kKindHls, server.url("/master.m3u8"), &dubbed), kStatusSuccess);
    ASSERT_EQ(manager->loadManifest(kKindHls, peers->Url(PlaybackPeers::kVodFmp4), &plain), kStatusSuccess);
    int32_t inserted = -1;
    // content, dubbed, content, plain: the renditions change on entering the second and the third.
    ASSERT_EQ(manager->insertByLocalTime(0, 2 * kNs, dubbed, 1, 0, &inserted), kStatusSuccess);
    ASSERT_EQ(manager->insertByLocalTime(2, PlaybackPeers::kSeconds * kNs, plain, 2, 0, &inserted), kStatusSuccess);
    ASSERT_EQ(manager->timelinePeriods().size(), 4u);
    std::vector<bool> announced;
    announced.push_back(manager->takePeriodAnnouncement());
    for (int i = 0; i < 60 && announced.size() < 4; ++i) {
        SegmentBatch batch;
        (void)manager->nextSegmentBatch(&batch, 0);
        uint32_t changed = 0;
        uint8_t pending = 0;
        const int32_t moved = manager->advance(-1, 1, &changed, &pending);
        if (moved == kStatusEndOfPeriod) {
            if (manager->nextPeriod() != kStatusSuccess) break;
            announced.push_back(manager->takePeriodAnnouncement());
            EXPECT_FALSE(manager->takePeriodAnnouncement()) << "announced twice";
        } else if (moved != kStatusSuccess) {
            break;
        }
    }
    EXPECT_EQ(announced, (std::vector<bool>{false, true, true, false}));
}

TEST_F(SplicedPlanTest, RemovalsGiveTheContentBackInOnePeriod) {
    const std::vector<std::string> content = {"main/seg0.ts", "main/seg1.ts", "main/seg2.ts"};
    for (const char* how : {"by local time", "by virtual time", "replaced, restored"}) {
        SCOPED_TRACE(how);
        const bool replacing = std::string(how) == "replaced, restored";
        int32_t handle = -1;
        ASSERT_EQ(openWithAd(&handle), kStatusSuccess);
        int32_t inserted = -1;
        ASSERT_EQ(manager->insertByLocalTime(0, 2 * kNs, handle, 3001, replacing ? 2 * kNs : 0, &inserted),
                  kStatusSuccess);
        const PeriodManager::TimelinePeriod spliced = manager->timelinePeriods()[size_t(inserted)];
        if (std::string(how) == "by virtual time")
            ASSERT_EQ(manager->removeByVirtualTime(spliced.virtualStart, spliced.virtualStart + spliced.duration, true,
                                                   false),
                      kStatusSuccess);
        else
            ASSERT_EQ(manager->removeByLocalTime(inserted, 0, spliced.duration, true), kStatusSuccess);
        ASSERT_EQ(manager->timelinePeriods().size(), 1u);
        EXPECT_EQ(manager->timelinePeriods()[0].userData, 0) << "the content's load option";
        EXPECT_EQ(manager->releaseManifest(handle), kStatusSuccess);
        EXPECT_EQ(playOrder(), content);
        manager->resetLoadState();
    }
}

TEST_F(SplicedPlanTest, ASpliceBehindTheReadPositionStaysUnplayedAndBadEditsAreRefused) {
    int32_t handle = -1;
    ASSERT_EQ(openWithAd(&handle), kStatusSuccess);
    int32_t inserted = -1;
    EXPECT_EQ(manager->insertByLocalTime(0, 0, handle + 1, 1, 0, &inserted), kStatusInvalidParameter);
    EXPECT_EQ(manager->insertByLocalTime(5, 0, handle, 1, 0, &inserted), kStatusRangeError);
    EXPECT_EQ(manager->removeByLocalTime(0, 2, 1, false), kStatusRangeError);
    EXPECT_EQ(manager->releaseManifest(handle + 1), kStatusInvalidParameter);
    int32_t none = 0;
    EXPECT_NE(manager->loadManifest(kKindHls, peers->UrlOf("/missing/index.m3u8"), &none), kStatusSuccess);
    EXPECT_EQ(none, -1);
    // Read the first two segments, then splice at 2 s: the read is past the point already.
    for (int i = 0; i < 2; ++i) {
        SegmentBatch batch;
        ASSERT_EQ(manager->nextSegmentBatch(&batch, 0), kStatusSuccess);
        uint32_t changed = 0;
        uint8_t pending = 0;
        ASSERT_EQ(manager->advance(-1, 1, &changed, &pending), kStatusSuccess);
    }
    ASSERT_EQ(manager->insertByLocalTime(0, 2 * kNs, handle, 3001, 0, &inserted), kStatusSuccess);
    EXPECT_EQ(manager->currentPeriodIndex(), 2) << "the content after the splice is being read";
    EXPECT_EQ(playOrder(), std::vector<std::string>{"main/seg2.ts"});
}

// A later load of the same file may send back what the server answered; no other URL gets them.
TEST(CurlPlaylistFetcherTest, KeepsTheValidatorsOfItsLastUrlOnly) {
    quenth::testpeers::TempDirectory www("standin-validators");
    std::ofstream(www.Path() / "a.m3u8") << "#EXTM3U\n";
    std::ofstream(www.Path() / "b.m3u8") << "#EXTM3U\n#EXT-X-ENDLIST\n";
    quenth::testpeers::NginxFolderServer server("nginx-standin-validators", www.Path(), "");
    QUENTH_START_PEER(server.Start());
    const auto text = [](const std::string& value) { return kernel::UTF8String(value.size(), value.data()); };
    const auto str = [](const kernel::UTF8String& value) { return std::string(value.c_str(), size_t(value.length())); };
    const kernel::UTF8String a = text(server.url("/a.m3u8"));
    const kernel::UTF8String b = text(server.url("/b.m3u8"));

    CurlPlaylistFetcher fetcher;
    kernel::UTF8String tag;
    kernel::UTF8String modified;
    EXPECT_FALSE(fetcher.keptValidators(a, &tag, &modified)) << "nothing loaded yet";
    FetchResult first;
    ASSERT_EQ(fetcher.fetchWhole(a, false, &first), 0);
    ASSERT_EQ(str(first.entityTag).substr(0, 1), "\"") << str(first.entityTag);
    EXPECT_NE(str(first.lastModified).find("GMT"), std::string::npos) << str(first.lastModified);
    ASSERT_TRUE(fetcher.keptValidators(a, &tag, &modified));
    EXPECT_EQ(str(tag), str(first.entityTag));
    EXPECT_EQ(str(modified), str(first.lastModified));
    EXPECT_FALSE(fetcher.keptValidators(b, &tag, &modified));

    FetchResult second;
    ASSERT_EQ(fetcher.fetchWhole(b, false, &second), 0);
    EXPECT_NE(str(second.entityTag), str(first.entityTag)) << "the files differ in size";
    EXPECT_FALSE(fetcher.keptValidators(a, &tag, &modified)) << "another URL's load replaced them";
    ASSERT_TRUE(fetcher.keptValidators(b, &tag, &modified));
    EXPECT_EQ(str(tag), str(second.entityTag));
}

// A server that only has the compressed playlist, and a playlist named by its path on the disk.
TEST(CurlPlaylistFetcherTest, CompressedAndLocalPlaylistsArriveAsText) {
    quenth::testpeers::TempDirectory www("standin-gzip");
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nseg0.ts\n#EXT-X-ENDLIST\n";
    std::ofstream(www.Path() / "plain.m3u8") << playlist;
    ASSERT_EQ(std::system(("gzip -k -c '" + (www.Path() / "plain.m3u8").string() + "' > '" +
                           (www.Path() / "packed.m3u8.gz").string() + "'")
                              .c_str()),
              0);
    quenth::testpeers::NginxFolderServer server("nginx-standin-gzip", www.Path(),
                                                "    location /packed.m3u8 { gzip_static always; }\n");
    QUENTH_START_PEER(server.Start());
    const auto text = [](const std::string& value) { return kernel::UTF8String(value.size(), value.data()); };

    CurlPlaylistFetcher fetcher;
    for (const std::string& url :
         {server.url("/packed.m3u8"), (www.Path() / "plain.m3u8").string(), server.url("/plain.m3u8")}) {
        SCOPED_TRACE(url);
        FetchResult result;
        ASSERT_EQ(fetcher.fetchWhole(text(url), false, &result), 0);
        EXPECT_EQ(std::string(result.data.begin(), result.data.end()), playlist);
    }
    FetchResult missing;
    EXPECT_EQ(fetcher.fetchWhole(text((www.Path() / "none.m3u8").string()), false, &missing), 5);
    EXPECT_TRUE(missing.data.empty());
}

// The spans the networking parameters' tracer hears, as "name detail".
class RecordingTracer final : public EventTracer {
public:
    void* begin(const char* name, const char* detail, int64_t*) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_spans.push_back(std::string(name) + " " + detail);
        return nullptr;
    }
    void end(void*, int64_t*) override {}
    std::vector<std::string> spans() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_spans;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_spans;
};

// A document's playlists are whole-file loads of its source's file loader over the libcurl
// fetcher: each load and the master's parse are traced, the master's validators are kept for
// its URL, and once the loads are aborted nothing more is fetched.
TEST(StandInDocumentTest, PlaylistsAreFileLoaderLoadsOverTheFetcher) {
    quenth::testpeers::TempDirectory www("standin-loader");
    std::ofstream(www.Path() / "master.m3u8")
        << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=400000,CODECS=\"avc1.42e01e,mp4a.40.2\"\nlow.m3u8\n";
    std::ofstream(www.Path() / "low.m3u8")
        << "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nseg0.ts\n#EXT-X-ENDLIST\n";
    quenth::testpeers::NginxFolderServer server("nginx-standin-loader", www.Path(), "");
    QUENTH_START_PEER(server.Start());
    const std::string master = server.url("/master.m3u8");
    const auto text = [](const std::string& value) { return kernel::UTF8String(value.size(), value.data()); };

    RecordingTracer tracer;
    NetworkingParams networking;
    networking.tracer = &tracer;
    RequestHeaders headers;
    headers.networking = &networking;
    MediaEngine* engine = MediaEngine::instance();
    auto* document = new StandInDocument(HLSManifest::kLoadKind, master, engine, &headers);
    EXPECT_EQ(document->fetch(nullptr, 0, 0, nullptr, 0), kStatusSuccess) << document->errorText();
    std::vector<std::string> spans = tracer.spans();
    spans.resize(std::max<size_t>(spans.size(), 2));
    EXPECT_EQ(spans[0], "utils.readFile " + master);
    EXPECT_EQ(spans[1], "hls.parseManifest " + master);

    PlaylistFetcher* loader = document->source().fileLoader();
    EXPECT_EQ(loader, &document->source().loader());
    FetchResult again;
    ASSERT_EQ(loader->fetchWhole(text(master), true, &again), 0);
    kernel::UTF8String tag;
    kernel::UTF8String modified;
    EXPECT_TRUE(loader->keptValidators(text(master), &tag, &modified));
    EXPECT_EQ(std::string(tag.c_str(), size_t(tag.length())),
              std::string(again.entityTag.c_str(), size_t(again.entityTag.length())));
    EXPECT_EQ(std::string(tag.c_str(), 1), "\"");
    FetchResult variant;
    EXPECT_EQ(loader->fetchWhole(text(server.url("/low.m3u8")), true, &variant), 0);
    EXPECT_NE(std::string(variant.data.begin(), variant.data.end()).find("seg0.ts"), std::string::npos);
    EXPECT_FALSE(loader->keptValidators(text(master), &tag, &modified)) << "the last load was another URL's";

    document->source().abortLoads();
    FetchResult aborted;
    EXPECT_EQ(loader->fetchWhole(text(master), true, &aborted), 40);
    EXPECT_TRUE(aborted.data.empty());
    document->release();
    engine->release();
}

}  // namespace
