#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/StreamProfile.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSManifestParser.h"
#include "mediasdk/manifest/hls/HLSPeriod.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"

using namespace mediasdk;

namespace {
constexpr int64_t kSecond = 1000000000;
const std::string kRoot = "http://media.test/show/";

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }

// A media playlist of `count` segments of `seconds` from sequence `first`.
std::string mediaPlaylist(int64_t first, int count, int seconds = 6, bool endList = false,
                          const std::string& extra = {}) {
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:" + std::to_string(seconds) +
                       "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n" + extra;
    for (int i = 0; i < count; ++i)
        text += "#EXTINF:" + std::to_string(seconds) + ".0,\nseg" + std::to_string(first + i) + ".ts\n";
    if (endList) text += "#EXT-X-ENDLIST\n";
    return text;
}

struct RecordingSelector : ProfileSelector {
    int32_t choose(StreamProfile* const*, uint32_t count, int32_t) override {
        offered.push_back(count);
        return pick;
    }
    void profilesChanged() override { ++changes; }
    void setExcluded(bool excluded, int32_t index) override { this->excluded[index] = excluded; }
    bool isExcluded(int32_t index) override { return excluded[index]; }
    std::map<int32_t, bool> excluded;
    int32_t pick = 0;
    std::vector<uint32_t> offered;
    int changes = 0;
};

class HLSManifestTest : public ::testing::Test {
protected:
    // A manifest held by the test; the test's reference is dropped at the end.
    HLSManifest* make(const std::string& url, bool redirectBase = false) {
        manifest = new HLSManifest(u8(url), nullptr, &source, redirectBase, nullptr);
        return manifest;
    }
    // Periods hold a reference on their manifest, so they go first.
    static void drop(HLSManifest* m) {
        m->releasePeriods();
        m->releaseRef();
    }
    void TearDown() override {
        if (manifest != nullptr) drop(manifest);
    }
    int32_t parse(ProfileSelector* selector = nullptr) {
        return manifest->parseManifest(selector, true, nullptr, &text, 0);
    }
    std::vector<int32_t> eventCodes() const {
        std::vector<int32_t> codes;
        for (const auto& e : source.events) codes.push_back(e.code);
        return codes;
    }

    FakeStreamSource source;
    HLSManifest* manifest = nullptr;
    kernel::UTF8String text;
};
}  // namespace

TEST_F(HLSManifestTest, MediaPlaylistAsManifestLoadsInOneDownload) {
    source.fetcher.serve(kRoot + "index.m3u8", mediaPlaylist(40, 3, 6, true));
    make(kRoot + "index.m3u8");
    ASSERT_EQ(parse(), kStatusSuccess);
    EXPECT_EQ(source.fetcher.fetched.size(), 1u);
    ASSERT_EQ(manifest->profileCount(), 1u);
    HLSProfile* p = manifest->currentProfile();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->firstSequence, 40);
    EXPECT_EQ(p->targetDuration, 6000u);
    EXPECT_FALSE(manifest->live());
    EXPECT_TRUE(manifest->isParsed());
    EXPECT_EQ(manifest->duration(), 18 * kSecond);
    ASSERT_NE(manifest->period(), nullptr);
    EXPECT_EQ(manifest->period()->duration, 18 * kSecond);
    EXPECT_EQ(str(p->segments[1]->resolvedURI()), kRoot + "seg41.ts");
    EXPECT_EQ(manifest->targetDurationMs(), 6000);
}

TEST_F(HLSManifestTest, MasterBuildsProfilesBackupsAndDropsTheImplicitOne) {
    source.fetcher.serve(
        kRoot + "master.m3u8",
        "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-CUE:ID=1\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2000000,PROGRAM-ID=1,CODECS=\"avc1.4d401f,mp4a.40.2\"\nhigh.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=500000,PROGRAM-ID=1,CODECS=\"mp4a.40.2\"\naudio.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2000000,PROGRAM-ID=1\nhttp://backup.test/high.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=900000,PROGRAM-ID=1,CODECS=\"avc1.4d401f,mp4a.40.2\"\nmid.m3u8\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"if-high.m3u8\"\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=30000,URI=\"if-low.m3u8\"\n");
    source.fetcher.serve(kRoot + "audio.m3u8", mediaPlaylist(0, 2, 4, true));
    make(kRoot + "master.m3u8");
    RecordingSelector selector;
    ASSERT_EQ(parse(&selector), kStatusSuccess);
    const auto& profiles = manifest->profiles();
    ASSERT_EQ(profiles.count(), 3u);  // the implicit profile the cue made is gone
    EXPECT_EQ(profiles[0]->bandwidth, 500000u);
    EXPECT_EQ(profiles[1]->bandwidth, 900000u);
    EXPECT_EQ(profiles[2]->bandwidth, 2000000u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(profiles[i]->listIndex, i);
    EXPECT_TRUE(profiles[0]->audioOnly);
    EXPECT_FALSE(profiles[1]->audioOnly);
    EXPECT_EQ(profiles[1]->targetDuration, 4000u);  // the master's target duration
    ASSERT_EQ(profiles[2]->backups.count(), 1u);
    const HLSProfile* backup = manifest->backupProfiles()[profiles[2]->backups[0]];
    EXPECT_EQ(str(backup->playlistURL), "http://backup.test/high.m3u8");
    EXPECT_EQ(backup->listIndex, 2u);
    EXPECT_FALSE(backup->removable);
    EXPECT_EQ(manifest->hostStats().count(), 2u);
    ASSERT_EQ(manifest->iframeProfiles().count(), 2u);
    EXPECT_EQ(manifest->iframeProfiles()[0]->bandwidth, 30000u);
    EXPECT_TRUE(manifest->hasTrickProfiles());
    EXPECT_EQ(selector.offered, std::vector<uint32_t>{3});
    EXPECT_EQ(selector.changes, 1);
    EXPECT_EQ(manifest->currentProfile(), profiles[0]);
    EXPECT_EQ(manifest->targetDurationMs(), 4000);
    EXPECT_EQ(source.fetcher.fetched, (std::vector<std::string>{kRoot + "master.m3u8", kRoot + "audio.m3u8"}));
}

TEST_F(HLSManifestTest, FailoverTriesEveryURLThenDropsTheVariant) {
    source.fetcher.serve(kRoot + "master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nmain.m3u8\n"
                                                "#EXT-X-STREAM-INF:BANDWIDTH=800000\nhttp://b1.test/main.m3u8\n"
                                                "#EXT-X-STREAM-INF:BANDWIDTH=800000\nhttp://b2.test/main.m3u8\n"
                                                "#EXT-X-STREAM-INF:BANDWIDTH=300000\nlow.m3u8\n");
    source.fetcher.serve("http://b1.test/main.m3u8", "not a playlist");
    source.fetcher.serve(kRoot + "low.m3u8", mediaPlaylist(0, 2, 6, true));
    make(kRoot + "master.m3u8");
    RecordingSelector selector;
    selector.pick = 1;  // the 800k variant
    ASSERT_EQ(parse(&selector), kStatusSuccess);
    EXPECT_EQ(source.fetcher.fetched,
              (std::vector<std::string>{kRoot + "master.m3u8", kRoot + "main.m3u8", "http://b1.test/main.m3u8",
                                        "http://b2.test/main.m3u8", kRoot + "low.m3u8"}));
    EXPECT_EQ(eventCodes(), (std::vector<int32_t>{5, 5, 5}));
    EXPECT_EQ(source.events[0].trackId, "url::=" + kRoot + "main.m3u8,periodIndex::=0");
    ASSERT_EQ(manifest->profileCount(), 1u);
    EXPECT_EQ(manifest->currentProfile()->bandwidth, 300000u);
    // The failed downloads (not the parse failure) count against their hosts.
    int32_t failures = 0;
    for (uint32_t i = 0; i < manifest->hostStats().count(); ++i) failures += manifest->hostStats()[i]->failures;
    EXPECT_EQ(failures, 5);
}

TEST_F(HLSManifestTest, BackupThatAnswersTakesOver) {
    source.fetcher.serve(kRoot + "master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nmain.m3u8\n"
                                                "#EXT-X-STREAM-INF:BANDWIDTH=800000\nhttp://b1.test/main.m3u8\n");
    // The primary's text fails after two segments; none of them may stay.
    source.fetcher.serve(kRoot + "main.m3u8", mediaPlaylist(0, 2) + "#EXT-X-BYTERANGE:x\nbad.ts\n");
    source.fetcher.serve("http://b1.test/main.m3u8", mediaPlaylist(100, 3));
    make(kRoot + "master.m3u8");
    ASSERT_EQ(parse(), kStatusSuccess);
    HLSProfile* p = manifest->currentProfile();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(str(p->playlistURL), "http://b1.test/main.m3u8");
    ASSERT_EQ(p->segments.count(), 3u);
    EXPECT_EQ(p->segments[0]->sequence, 100);
    EXPECT_EQ(p->segments[0]->start, 0);
    EXPECT_EQ(str(p->segments[0]->resolvedURI()), "http://b1.test/seg100.ts");
    EXPECT_EQ(eventCodes(), std::vector<int32_t>{5});
}

TEST_F(HLSManifestTest, EveryProfileFailingLeavesNothingToPlay) {
    source.fetcher.serve(kRoot + "master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n"
                                                "#EXT-X-STREAM-INF:BANDWIDTH=2\nb.m3u8\n");
    source.fetcher.serve(kRoot + "b.m3u8", "#EXTM3U\n#EXT-X-ENDLIST\n");  // no segments
    make(kRoot + "master.m3u8");
    EXPECT_EQ(parse(), kStatusNoPlayableProfile);
    EXPECT_EQ(manifest->profileCount(), 0u);

    source.fetcher.fail(kRoot + "gone.m3u8", kStatusFileNotFound);
    source.fetcher.entries[kRoot + "gone.m3u8"].body = "404";
    auto* other = new HLSManifest(u8(kRoot + "gone.m3u8"), nullptr, &source, false, nullptr);
    EXPECT_EQ(other->parseManifest(nullptr, true, nullptr, &text, 0), kStatusFileNotFound);
    drop(other);

    source.fetcher.serve(kRoot + "aborted.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nstop.m3u8\n");
    source.fetcher.fail(kRoot + "stop.m3u8", kStatusOperationAborted);
    auto* aborted = new HLSManifest(u8(kRoot + "aborted.m3u8"), nullptr, &source, false, nullptr);
    EXPECT_EQ(aborted->parseManifest(nullptr, true, nullptr, &text, 0), kStatusOperationAborted);
    EXPECT_EQ(aborted->profileCount(), 1u);  // a stopped load fails nothing over
    drop(aborted);
}

TEST_F(HLSManifestTest, ManifestServerParameters) {
    source.serverEnabled = true;
    source.bufferMs = 30500;
    source.settings["VelnorManifestServer"] = "1";
    source.fetcher.serve(kRoot + "master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8?s=1\n");
    source.fetcher.serve(kRoot + "a.m3u8?s=1&vebufferlength=30&vemultiplier=3", mediaPlaylist(0, 2));
    make(kRoot + "master.m3u8");
    ASSERT_EQ(parse(), kStatusSuccess);
    EXPECT_EQ(source.fetcher.fetched.back(), kRoot + "a.m3u8?s=1&vebufferlength=30&vemultiplier=3");

    source.settings.clear();
    auto* plain = new HLSManifest(u8(kRoot + "master.m3u8"), nullptr, &source, false, nullptr);
    source.fetcher.serve(kRoot + "a.m3u8?s=1", mediaPlaylist(0, 2));
    EXPECT_EQ(plain->parseManifest(nullptr, true, nullptr, &text, 0), kStatusSuccess);
    drop(plain);
    EXPECT_EQ(source.fetcher.fetched.back(), kRoot + "a.m3u8?s=1");
}

TEST_F(HLSManifestTest, DateTimesFillBackwardsAndForwards) {
    // T = 2026-12-28T05:30:00Z on the second of four 6 s segments; the fourth has its own date.
    source.fetcher.serve(kRoot + "index.m3u8",
                         "#EXTM3U\n#EXTINF:6,\na.ts\n#EXT-X-PROGRAM-DATE-TIME:2026-12-28T05:30:00Z\n#EXTINF:6,\nb.ts\n"
                         "#EXTINF:6,\nc.ts\n#EXT-X-PROGRAM-DATE-TIME:2026-12-28T07:30:00+02:00\n#EXTINF:6,\nd.ts\n");
    make(kRoot + "index.m3u8");
    ASSERT_EQ(parse(), kStatusSuccess);
    const auto& s = manifest->currentProfile()->segments;
    const int64_t t = 1798435800;
    EXPECT_EQ(s[0]->dateTime, t - 6);
    EXPECT_EQ(s[1]->dateTime, t);
    EXPECT_EQ(s[2]->dateTime, t + 6);
    EXPECT_EQ(s[3]->dateTime, t);  // a date may go backwards; it is kept as given
    ASSERT_EQ(source.dateTimes.size(), 1u);
    EXPECT_EQ(source.dateTimes[0].second, t);
}

TEST_F(HLSManifestTest, AudioCodecFilterKeepsWhatCanBeDecoded) {
    const std::string master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f,mp4a.40.2\"\naac.m3u8\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=2,CODECS=\"avc1.4d401f,ac-3\"\nac3.m3u8\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=3,CODECS=\"avc1.4d401f,ec-3\"\neac3.m3u8\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=4,CODECS=\"avc1.4d401f\"\nnone.m3u8\n";
    source.fetcher.serve(kRoot + "master.m3u8", master);
    for (const char* name : {"aac", "ac3", "eac3", "none"})
        source.fetcher.serve(kRoot + name + ".m3u8", mediaPlaylist(0, 2));
    make(kRoot + "master.m3u8");
    ASSERT_EQ(parse(), kStatusSuccess);
    ASSERT_EQ(manifest->profileCount(), 2u);  // no decoder for either Dolby codec
    EXPECT_EQ(manifest->profiles()[0]->bandwidth, 1u);
    EXPECT_EQ(manifest->profiles()[1]->bandwidth, 4u);  // no audio codec counts as AAC

    // The engine itself offers no Dolby decoder yet; a manifest that finds one keeps E-AC-3 alone.
    struct WithDecoders : HLSManifest {
        using HLSManifest::HLSManifest;
        bool decodesAudio(bool) override { return true; }
    };
    auto* withDecoder = new WithDecoders(u8(kRoot + "master.m3u8"), nullptr, &source, false, nullptr);
    EXPECT_EQ(withDecoder->parseManifest(nullptr, true, nullptr, &text, 0), kStatusSuccess);
    ASSERT_EQ(withDecoder->profileCount(), 1u);
    EXPECT_EQ(withDecoder->profiles()[0]->bandwidth, 3u);
    withDecoder->releasePeriods();
    withDecoder->releaseRef();

    EXPECT_EQ(hlsAudioCodecId("mp4a.40.2,ec-3"), kAudioCodecAAC);
    EXPECT_EQ(hlsAudioCodecId("eac3"), kAudioCodecEAC3);
    EXPECT_EQ(hlsAudioCodecId("ac3"), kAudioCodecAC3);
    EXPECT_EQ(hlsAudioCodecId(""), kAudioCodecAAC);
}

// Variants whose video no decoder takes are left out while another can play; when none can, they
// stay for the decoder to refuse.
TEST_F(HLSManifestTest, VideoCodecFilterKeepsWhatCanBeDecoded) {
    struct H264Only : HLSManifest {
        using HLSManifest::HLSManifest;
        bool decodesVideo(int32_t codec) override { return codec == kCodecH264; }
    };
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, const char*>> variants;  // bandwidth, CODECS
        std::vector<uint32_t> kept;
    };
    const Case cases[] = {
        {"HEVC first, then H.264", {{2, "hvc1.1.6.L63.90,mp4a.40.2"}, {1, "avc1.42c00d,mp4a.40.2"}}, {1}},
        {"hev1 and avc3", {{1, "hev1.1.6.L63.90"}, {2, "avc3.640028"}}, {2}},
        {"HEVC beside a variant naming no video", {{1, "hvc1.1.6.L63.90,mp4a.40.2"}, {2, "mp4a.40.2"}}, {2}},
        {"HEVC alone", {{1, "hvc1.1.6.L63.90,mp4a.40.2"}, {2, "hvc1.1.6.L93.90,mp4a.40.2"}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string master = "#EXTM3U\n";
        for (const auto& [bandwidth, codecs] : c.variants) {
            const std::string name = "v" + std::to_string(bandwidth) + ".m3u8";
            master += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(bandwidth) + ",CODECS=\"" + codecs + "\"\n" +
                      name + "\n";
            source.fetcher.serve(kRoot + name, mediaPlaylist(0, 2));
        }
        source.fetcher.serve(kRoot + "master.m3u8", master);
        auto* filtered = new H264Only(u8(kRoot + "master.m3u8"), nullptr, &source, false, nullptr);
        EXPECT_EQ(filtered->parseManifest(nullptr, true, nullptr, &text, 0), kStatusSuccess);
        std::vector<uint32_t> kept;
        for (uint32_t i = 0; i < filtered->profileCount(); ++i) kept.push_back(filtered->profiles()[i]->bandwidth);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.kept);
        filtered->releasePeriods();
        filtered->releaseRef();
    }
    EXPECT_EQ(hlsVideoCodecId("mp4a.40.2"), kNoCodec);
    EXPECT_EQ(hlsVideoCodecId(""), kNoCodec);
}

TEST_F(HLSManifestTest, AudioOnlyFromTheFirstSegment) {
    source.fetcher.serve(kRoot + "index.m3u8", "#EXTM3U\n#EXTINF:6,\naudio.aac?x=1\n#EXTINF:6,\nb.aac\n");
    make(kRoot + "index.m3u8");
    ASSERT_EQ(parse(), kStatusSuccess);
    EXPECT_TRUE(manifest->currentProfile()->audioOnly);
}

TEST_F(HLSManifestTest, RedirectedPlaylistBecomesTheBase) {
    source.fetcher.serve(kRoot + "index.m3u8", mediaPlaylist(0, 2, 6, true), "http://edge.test/x/index.m3u8");
    make(kRoot + "index.m3u8", true);
    ASSERT_EQ(parse(), kStatusSuccess);
    EXPECT_EQ(str(manifest->effectiveURL()), "http://edge.test/x/index.m3u8");
    EXPECT_EQ(str(manifest->currentProfile()->segments[0]->resolvedURI()), "http://edge.test/x/seg0.ts");
}

TEST_F(HLSManifestTest, CuesAndSubscribedTagsByTime) {
    const char* const subscribed[] = {"#EXT-X-DATERANGE"};
    source.tags.subscribedTags = subscribed;
    source.tags.subscribedTagCount = 1;
    source.fetcher.serve(kRoot + "index.m3u8",
                         "#EXTM3U\n#EXT-X-CUE:ID=0\n#EXTINF:6,\na.ts\n#EXT-X-CUE:ID=1\n#EXT-X-DATERANGE:ID=\"d\"\n"
                         "#EXTINF:6,\nb.ts\n#EXTINF:6,\nc.ts\n#EXT-X-CUE:ID=2\n#EXT-X-ENDLIST\n");
    make(kRoot + "index.m3u8");
    ASSERT_EQ(parse(), kStatusSuccess);
    int32_t first = 0;
    int32_t last = 0;
    manifest->cueRange(1, 18 * kSecond, &first, &last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    manifest->cueRange(7 * kSecond, 8 * kSecond, &first, &last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -2);
    int64_t time = 0;
    AttributeTable* cue = manifest->cueAt(2, &time);
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(str(*cue->get("ID")), "2");
    EXPECT_EQ(time, 18 * kSecond);
    EXPECT_EQ(manifest->cueAt(3, &time), nullptr);
    manifest->tagRange(0, INT64_MAX, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(str(manifest->tagAt(0, &time)->line), "#EXT-X-DATERANGE:ID=\"d\"");
    EXPECT_EQ(time, 6 * kSecond);
    EXPECT_EQ(manifest->maskBits(0xFF, 4), 0x0Fu);
}

TEST_F(HLSManifestTest, PlaylistBeyondTheArrayLimitIsRefused) {
    std::string big = "#EXTM3U\n";
    big.reserve(size_t(kernel::kArrayLimit + 1) * 16);
    for (uint32_t i = 0; i <= kernel::kArrayLimit; ++i) big += "#EXTINF:1,\ns.ts\n";
    source.fetcher.serve(kRoot + "index.m3u8", big);
    make(kRoot + "index.m3u8");
    EXPECT_EQ(parse(), kStatusParseError);
}

TEST_F(HLSManifestTest, LiveRefreshMergesMovingWindows) {
    const std::string url = kRoot + "live.m3u8";
    source.fetcher.serve(url, mediaPlaylist(10, 4, 6, false, "#EXT-X-CUE:ID=a\n"));
    make(url);
    ASSERT_EQ(parse(), kStatusSuccess);
    kernel::Mutex lock;
    kernel::MutexLocker held(&lock);
    bool changed = true;
    int64_t startTime = 0;

    // The same window: nothing changes.
    EXPECT_EQ(manifest->refresh(&changed, &lock, &startTime), kStatusSuccess);
    EXPECT_FALSE(changed);
    const HLSProfile* before = manifest->currentProfile();

    // A window that starts earlier lies behind.
    source.fetcher.serve(url, mediaPlaylist(9, 4));
    EXPECT_EQ(manifest->refresh(&changed, &lock, &startTime), kStatusWindowBehind);
    EXPECT_EQ(manifest->currentProfile(), before);
    // A single segment brings nothing either, but is behind when it starts or ends before the window.
    const std::pair<int64_t, int32_t> singles[] = {
        {9, kStatusWindowBehind}, {12, kStatusWindowBehind}, {13, kStatusSuccess}, {20, kStatusSuccess}};
    for (const auto& [first, answer] : singles) {
        SCOPED_TRACE(first);
        source.fetcher.serve(url, mediaPlaylist(first, 1));
        EXPECT_EQ(manifest->refresh(&changed, &lock, &startTime), answer);
        EXPECT_EQ(manifest->currentProfile(), before);
    }

    // Two segments later: starts continue from old segment 12.
    source.fetcher.serve(url, mediaPlaylist(12, 4));
    startTime = -1;
    EXPECT_EQ(manifest->refresh(&changed, &lock, &startTime), kStatusSuccess);
    EXPECT_TRUE(changed);
    HLSProfile* p = manifest->currentProfile();
    ASSERT_NE(p, before);
    EXPECT_EQ(startTime, 12 * kSecond);
    ASSERT_EQ(p->segments.count(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p->segments[i]->start, (12 + 6 * int64_t(i)) * kSecond);
    EXPECT_EQ(manifest->profiles()[0], p);
    ASSERT_EQ(p->cues.count(), 1u);  // the old window's cue moved over
    EXPECT_EQ(p->droppedCues, 0);

    // A window after the old one keeps the caller's start time.
    source.fetcher.serve(url, mediaPlaylist(30, 3));
    startTime = 500 * kSecond;
    EXPECT_EQ(manifest->refresh(&changed, &lock, &startTime), kStatusSuccess);
    EXPECT_EQ(manifest->currentProfile()->segments[0]->start, 500 * kSecond);

    // The same window again, now ended: changed, still 0.
    source.fetcher.serve(url, mediaPlaylist(30, 3, 6, true));
    EXPECT_EQ(manifest->refresh(&changed, &lock, &startTime), kStatusSuccess);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(manifest->live());

    // A failed reload keeps the profile in use and fails nothing over.
    source.fetcher.fail(url, kStatusFileNotFound);
    const HLSProfile* kept = manifest->currentProfile();
    EXPECT_EQ(manifest->refresh(&changed, &lock, &startTime), kStatusFileNotFound);
    EXPECT_EQ(manifest->currentProfile(), kept);
    EXPECT_EQ(manifest->profileCount(), 1u);
}

TEST_F(HLSManifestTest, PeriodsAndResources) {
    source.fetcher.serve(kRoot + "master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n"
                                                "#EXT-X-STREAM-INF:BANDWIDTH=2\nb.m3u8\n"
                                                "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=3,URI=\"i.m3u8\"\n");
    source.fetcher.serve(kRoot + "a.m3u8", mediaPlaylist(0, 2, 6, true));
    source.fetcher.serve(kRoot + "i.m3u8", "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:6,\ni.mp4\n");
    make(kRoot + "master.m3u8");
    ASSERT_EQ(parse(), kStatusSuccess);
    PeriodArray periods;
    ASSERT_EQ(manifest->insertPeriodsAt(0, &periods), kStatusSuccess);
    ASSERT_EQ(manifest->appendPeriodsTo(&periods), kStatusSuccess);
    ASSERT_EQ(periods.count(), 2u);
    EXPECT_EQ(periods[0]->duration, 12 * kSecond);
    EXPECT_NE(periods[0]->id(), periods[1]->id());
    delete periods[0];

    kernel::Array<ResourceList*> lists;
    EXPECT_EQ(manifest->listResources(&lists), kStatusSuccess);
    ASSERT_EQ(lists.count(), 1u);
    std::vector<std::string> urls;
    for (uint32_t i = 0; i < lists[0]->urls.count(); ++i) urls.push_back(str(*lists[0]->urls[i]));
    EXPECT_EQ(str(lists[0]->baseFolder), "http://media.test/show");
    EXPECT_EQ(urls,
              (std::vector<std::string>{kRoot + "master.m3u8", kRoot + "a.m3u8", kRoot + "seg0.ts", kRoot + "seg1.ts",
                                        kRoot + "i.m3u8", kRoot + "i.mp4", kRoot + "init.mp4"}));
    EXPECT_EQ(manifest->profileCount(), 1u);  // b.m3u8 did not load and was dropped
    delete lists[0];
}

TEST(HLSManifestParser, EngineMakesManifestsOfKindThree) {
    ASSERT_TRUE(HLSManifestParser::registerComponent());
    MediaEngine* engine = MediaEngine::instance();
    auto* parser = dynamic_cast<HLSManifestParser*>(engine->createComponent(kHLSManifestParser));
    ASSERT_NE(parser, nullptr);
    FakeStreamSource source;
    EXPECT_EQ(parser->createManifest(2, u8("http://h/a.m3u8"), &source, nullptr, false), nullptr);
    HLSManifest* m = parser->createManifest(3, u8("http://h/a.m3u8"), &source, nullptr, false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->engine(), engine);
    EXPECT_EQ(str(m->manifestURL()), "http://h/a.m3u8");
    m->releaseRef();
    engine->destroyComponent(parser);
    engine->release();
    MediaEngine::setComponentConstructor(kHLSManifestParser, nullptr);
}
