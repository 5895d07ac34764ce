#include <gtest/gtest.h>

#include <string>

#include "ManifestFixture.h"
#include "mediasdk/manifest/hls/HLSPeriod.h"

using namespace mediasdk;

namespace {
constexpr int64_t kSecond = 1000000000;
const std::string kRoot = "http://media.test/p/";

std::string media(const std::string& prefix, int count, bool endList, const std::string& between = {}) {
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n";
    for (int i = 0; i < count; ++i) {
        if (i == 2) text += between;
        text += "#EXTINF:6,\n" + prefix + std::to_string(i) + ".ts\n";
    }
    return endList ? text + "#EXT-X-ENDLIST\n" : text;
}

class HLSPeriodTest : public ManifestFixture {
protected:
    HLSPeriod* load(const std::string& master, bool live = false) {
        for (const char* name : {"main", "aud", "vid", "sub"})
            source.fetcher.serve(kRoot + name + ".m3u8", media(name, 5, !live));
        EXPECT_EQ(loadMaster(kRoot + "master.m3u8", master), kStatusSuccess);
        HLSPeriod* period = manifest->period();
        period->live = manifest->live();
        return period;
    }
    void loadRenditions() {
        kernel::UTF8String id;
        ASSERT_EQ(manifest->loadRenditions(manifest->currentProfile(), &id, 0), kStatusSuccess);
    }
    std::string itemURL(const HLSPeriod* period, int32_t i) { return str(period->fragment().url(i)); }
};

const std::string kPlain = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmain.m3u8\n";
const std::string kWithRenditions = "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"A\",URI=\"aud.m3u8\"\n"
                                    "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"v\",NAME=\"V\",URI=\"vid.m3u8\"\n"
                                    "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\",VIDEO=\"v\"\nmain.m3u8\n";
}  // namespace

TEST_F(HLSPeriodTest, SplitAndCut) {
    HLSPeriod* period = load(kPlain);
    EXPECT_EQ(period->duration, 30 * kSecond);
    EXPECT_EQ(period->split(0), nullptr);  // no segment starts before the first one
    ManifestPeriod* tail = period->split(27 * kSecond);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(period->duration, 27 * kSecond);
    EXPECT_EQ(tail->start, 27 * kSecond);
    EXPECT_EQ(tail->duration, 3 * kSecond);
    EXPECT_EQ(tail->timelineStart, 27 * kSecond);
    EXPECT_NE(tail->id(), period->id());
    delete tail;

    EXPECT_EQ(period->cut(40 * kSecond, 50 * kSecond), kStatusRangeError);
    EXPECT_EQ(period->cut(5 * kSecond, 10 * kSecond), kStatusCannotEraseTimeline);
    EXPECT_EQ(period->duration, 27 * kSecond);
    EXPECT_EQ(period->cut(0, 6 * kSecond), kStatusSuccess);  // the head
    EXPECT_EQ(period->start, 6 * kSecond);
    EXPECT_EQ(period->duration, 21 * kSecond);
    EXPECT_EQ(period->timelineStart, 0);
    EXPECT_EQ(period->cut(20 * kSecond, 40 * kSecond), kStatusSuccess);  // the tail
    EXPECT_EQ(period->duration, 14 * kSecond);
}

TEST_F(HLSPeriodTest, MarginKeepsTheLastSegmentsBack) {
    for (const bool live : {false, true}) {
        HLSPeriod* period = load(kPlain, live);
        int64_t position = 0;
        ASSERT_EQ(period->seek(0, &position, 3, 0, 0), kStatusSuccess);
        const struct {
            int32_t offset;
            int32_t status;
        } cases[] = {
            {0, kStatusSuccess}, {1, kStatusSuccess}, {2, live ? kStatusLiveHold : kStatusCurrentPeriodExpired}};
        for (const auto& c : cases) {
            FragmentRequest request;
            EXPECT_EQ(period->nextFragment(&request, c.offset, 3), c.status) << live << " " << c.offset;
            EXPECT_EQ(request.manifest, manifest);
            if (c.status == kStatusSuccess) {
                EXPECT_EQ(itemURL(period, 0), kRoot + "main" + std::to_string(c.offset) + ".ts");
                EXPECT_EQ(request.start, 6 * kSecond * c.offset);
                EXPECT_EQ(request.duration, 6 * kSecond);
            }
        }
        FragmentRequest last;
        ASSERT_EQ(period->nextFragment(&last, 4, 0), kStatusSuccess);
        EXPECT_EQ(last.last, !live);
        EXPECT_EQ(period->seek(0, &position, 5, 0, 0), kStatusInvalidParameter);
        TearDown();
    }
}

// A first sequence number at the top of its 64 bits: every segment is still handed out in turn,
// the last marked so, and none past it.
TEST_F(HLSPeriodTest, TheLargestMediaSequenceStillPlaysEverySegment) {
    for (const char* first : {"18446744073709551615", "9223372036854775807"}) {
        SCOPED_TRACE(first);
        std::string text = std::string("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:") + first + "\n";
        for (int i = 0; i < 3; ++i) text += "#EXTINF:6,\nmain" + std::to_string(i) + ".ts\n";
        source.fetcher.serve(kRoot + "main.m3u8", text + "#EXT-X-ENDLIST\n");
        ASSERT_EQ(loadMaster(kRoot + "master.m3u8", kPlain), kStatusSuccess);
        HLSPeriod* period = manifest->period();
        int64_t position = 0;
        ASSERT_EQ(period->seek(0, &position, 0, 0, 0), kStatusSuccess);
        for (int32_t offset = 0; offset < 3; ++offset) {
            FragmentRequest request;
            ASSERT_EQ(period->nextFragment(&request, offset, 0), kStatusSuccess) << offset;
            EXPECT_EQ(itemURL(period, 0), kRoot + "main" + std::to_string(offset) + ".ts");
            EXPECT_EQ(request.last, offset == 2);
        }
        FragmentRequest beyond;
        EXPECT_EQ(period->nextFragment(&beyond, 3, 0), kStatusCurrentPeriodExpired);
        TearDown();
    }
}

TEST_F(HLSPeriodTest, SeekFindsTheSegmentAndTheEarliestRendition) {
    HLSPeriod* period = load(kWithRenditions);
    loadRenditions();
    int64_t position = 0;
    ASSERT_EQ(period->seek(13 * kSecond, &position, 0, 0, 0), kStatusSuccess);
    EXPECT_EQ(position, 12 * kSecond);
    EXPECT_EQ(manifest->currentProfile()->position, 2);
    FragmentRequest request;
    ASSERT_EQ(period->nextFragment(&request, 0, 0), kStatusSuccess);
    const HLSFragment& f = period->fragment();
    ASSERT_EQ(f.itemCount(), 2);
    EXPECT_EQ(itemURL(period, 0), kRoot + "vid2.ts");
    EXPECT_EQ(f.itemType(0), kItemVideo);
    EXPECT_EQ(itemURL(period, 1), kRoot + "aud2.ts");
    EXPECT_EQ(f.itemType(1), kItemAudio);
    EXPECT_EQ(f.demuxerType(0), 33);
    int64_t offset = 1;
    int64_t length = 1;
    EXPECT_EQ(f.byteRange(2, &offset, &length), 2);
    EXPECT_EQ(offset, 1);
}

TEST_F(HLSPeriodTest, AudioOnlyProfileTakesItsRenditionAsTheFirstItem) {
    HLSPeriod* period = load("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"A\",URI=\"aud.m3u8\"\n"
                             "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"mp4a.40.2\",AUDIO=\"a\"\nmain.m3u8\n");
    ASSERT_TRUE(manifest->currentProfile()->audioOnly);
    loadRenditions();
    FragmentRequest request;
    ASSERT_EQ(period->nextFragment(&request, 0, 0), kStatusSuccess);
    EXPECT_EQ(period->fragment().itemCount(), 1);
    EXPECT_EQ(itemURL(period, 0), kRoot + "aud0.ts");
    EXPECT_EQ(period->fragment().itemType(0), kItemMuxed);
}

TEST_F(HLSPeriodTest, SubtitlesGoAlongUntilADiscontinuity) {
    FakeCaptionSink captions;
    captions.enabled = true;
    source.captions = &captions;
    source.fetcher.serve(kRoot + "main.m3u8", media("main", 5, true));
    source.fetcher.serve(kRoot + "sub.m3u8", media("sub", 5, true, "#EXT-X-DISCONTINUITY\n"));
    ASSERT_EQ(loadMaster(kRoot + "master.m3u8",
                         "#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"S\",URI=\"sub.m3u8\"\n"
                         "#EXT-X-STREAM-INF:BANDWIDTH=1,SUBTITLES=\"s\"\nmain.m3u8\n"),
              kStatusSuccess);
    bool changed = false;
    ASSERT_EQ(manifest->selectTrack(3, 10, {}, &changed), kStatusSuccess);
    loadRenditions();
    FragmentRequest request;
    ASSERT_EQ(manifest->period()->nextFragment(&request, 0, 0), kStatusSuccess);
    // Within 3 target durations of [0, 6 s): sub0 and sub1; sub2 starts a new discontinuity.
    ASSERT_EQ(request.subtitles.count(), 2u);
    EXPECT_EQ(str(request.subtitles[0]->url(0)), kRoot + "sub0.ts");
    EXPECT_EQ(request.subtitles[0]->demuxerType(0), 32);
    request.subtitles[0]->setDelivered(true);
    FragmentRequest again;
    ASSERT_EQ(manifest->period()->nextFragment(&again, 0, 0), kStatusSuccess);
    ASSERT_EQ(again.subtitles.count(), 1u);
    EXPECT_EQ(str(again.subtitles[0]->url(0)), kRoot + "sub1.ts");
}

TEST_F(HLSPeriodTest, AlignmentMovesRenditionsOnlyBeyondTwoSeconds) {
    HLSPeriod* period = load(kWithRenditions);
    loadRenditions();
    int64_t position = 0;
    ASSERT_EQ(period->seek(0, &position, 0, 0, 0), kStatusSuccess);
    const auto* audio = static_cast<const HLSManifest*>(manifest->findMediaGroup(u8("a"), 1)->manifest);
    const HLSProfile* r = audio->currentProfile();
    // The profile in use takes the video time; the audio rendition drifts by delta.
    EXPECT_TRUE(period->alignRenditions(2 * kSecond, 0));
    EXPECT_EQ(r->segments[0]->start, 0);
    EXPECT_EQ(manifest->currentProfile()->anchorTime, 0);
    EXPECT_EQ(r->anchorTime, 2 * kSecond);
    EXPECT_FALSE(period->alignRenditions(2 * kSecond + 1, 0));
    EXPECT_EQ(r->segments[0]->start, 2 * kSecond + 1);
    EXPECT_EQ(r->segments[1]->start, 8 * kSecond + 1);
}

TEST_F(HLSPeriodTest, ProfilesBoundariesAndClamping) {
    HLSPeriod* period =
        load("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=9\nmain.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=3\naud.m3u8\n");
    StreamProfile* const* list = nullptr;
    ASSERT_EQ(period->profiles(nullptr, &list), 2u);
    EXPECT_EQ(list[0], period->profileAt(0));
    EXPECT_EQ(period->profileAt(2), nullptr);
    EXPECT_EQ(period->trickProfiles(nullptr, &list), 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(str(period->currentPlaylistURL()), kRoot + "aud.m3u8");
    HLSProfile* p = manifest->currentProfile();
    p->position = 1;
    EXPECT_EQ(period->segmentBoundary(false, 2, 0xFF), 6 * kSecond);
    EXPECT_EQ(period->segmentBoundary(true, 2, 0xFF), 12 * kSecond);
    EXPECT_EQ(period->segmentBoundary(true, 2, 0), kNoTime);
    p->position = -4;
    EXPECT_EQ(period->segmentBoundary(true, 10, 0xFF), 0);
    period->clampPositions();
    EXPECT_EQ(p->position, 0);
    EXPECT_EQ(period->seekToStart(0, 0), kStatusSuccess);
}
