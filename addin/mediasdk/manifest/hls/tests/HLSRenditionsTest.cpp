#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "mediasdk/kernel/IKernel.h"

#include "ManifestFixture.h"

namespace {
constexpr int64_t kSecond = 1000000000;
const std::string kRoot = "http://media.test/show/";

std::string media(int64_t first, int count, bool endList = true) {
    std::string text = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    for (int i = 0; i < count; ++i) text += "#EXTINF:6,\ns" + std::to_string(first + i) + ".ts\n";
    return endList ? text + "#EXT-X-ENDLIST\n" : text;
}

const std::string kMaster =
    "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\",URI=\"en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Deutsch\",LANGUAGE=\"de\",DEFAULT=YES,URI=\"de.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"French\",LANGUAGE=\"fr\",URI=\"fr.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO=\"aud\","
    "SUBTITLES=\"subs\"\nv1.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,PROGRAM-ID=2,RESOLUTION=640x360,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO="
    "\"aud\"\n"
    "v2.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,PROGRAM-ID=3,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO=\"aud\"\nv3.m3u8\n";

class HLSRenditionsTest : public ManifestFixture {
protected:
    void SetUp() override {
        source.captions = &captions;
        for (const char* name : {"v1", "v2", "v3", "en", "de", "fr"})
            source.fetcher.serve(kRoot + name + ".m3u8", media(0, 3));
    }
    void load(const std::string& master) { ASSERT_EQ(loadMaster(kRoot + "master.m3u8", master), kStatusSuccess); }
    FakeCaptionSink captions;
};
}  // namespace

TEST_F(HLSRenditionsTest, WithoutRenditionsTheMainTracksStandIn) {
    load("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv1.m3u8\n");
    const TrackLists& t = manifest->trackLists();
    ASSERT_EQ(t.audio.count(), 1u);
    EXPECT_STREQ(t.audio[0]->name, "Main Audio");
    EXPECT_STREQ(t.audio[0]->language, "unknown");
    ASSERT_EQ(t.video.count(), 1u);
    EXPECT_STREQ(t.video[0]->name, "Main Video");
    EXPECT_STREQ(manifest->audioSelectionName(), "Main Audio");
    EXPECT_EQ(str(manifest->videoName()), "Main Video");
    EXPECT_EQ(str(manifest->subtitleName()), "CC1");
    EXPECT_EQ(t.captions.count(), 10u);  // the caption sink's channels
}

TEST_F(HLSRenditionsTest, GroupsTracksDescriptorsAndSelection) {
    load(kMaster);
    const TrackLists& t = manifest->trackLists();
    ASSERT_EQ(t.audio.count(), 2u);
    EXPECT_STREQ(t.audio[1]->name, "Deutsch");
    EXPECT_TRUE(t.audio[1]->isDefault);
    EXPECT_STREQ(manifest->audioSelectionName(), "Deutsch");
    ASSERT_EQ(t.captions.count(), 11u);
    EXPECT_STREQ(t.captions[10]->name, "French");
    EXPECT_EQ(t.captions[10]->kind, kCaptionSubtitle);
    EXPECT_TRUE(t.captions[10]->available);
    // Three variants differing only in program and a missing resolution make one descriptor.
    ASSERT_EQ(t.profiles.count(), 1u);
    EXPECT_EQ(t.profiles[0]->bandwidth, 800000u);

    HLSMediaGroup* g = manifest->findMediaGroup(u8("aud"), 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(str(g->name), "Deutsch");
    bool changed = false;
    EXPECT_EQ(manifest->selectTrack(1, 0, {}, &changed), kStatusSuccess);
    EXPECT_TRUE(changed);
    EXPECT_EQ(str(manifest->findMediaGroup(u8("aud"), 1)->name), "English");
    EXPECT_EQ(manifest->selectTrack(1, 2, {}, &changed), kStatusInvalidParameter);
    EXPECT_EQ(manifest->selectTrack(5, 0, u8("de"), &changed), kStatusSuccess);
    EXPECT_TRUE(changed);
    EXPECT_STREQ(manifest->audioSelectionLanguage(), "de");
    EXPECT_STREQ(manifest->audioSelectionName(), "");

    // A caption channel: the selection moves, changed stays false, the sink learns kind and run.
    EXPECT_EQ(manifest->selectTrack(3, 5, {}, &changed), kStatusSuccess);
    EXPECT_FALSE(changed);
    EXPECT_EQ(str(manifest->subtitleName()), "CS2");
    EXPECT_EQ(manifest->subtitleKind(), kCaption708);
    ASSERT_EQ(captions.selections.size(), 1u);
    EXPECT_EQ(captions.selections[0], (std::pair<int32_t, int32_t>{kCaption708, 1}));
    EXPECT_EQ(manifest->selectTrack(3, 10, {}, &changed), kStatusSuccess);
    EXPECT_EQ(captions.subtitleLanguages, std::vector<std::string>{"fr"});
    EXPECT_EQ(captions.selections.back(), (std::pair<int32_t, int32_t>{kCaptionSubtitle, 0}));
}

TEST_F(HLSRenditionsTest, RenditionsLoadIntoChildManifests) {
    load(kMaster);
    HLSProfile* p = manifest->currentProfile();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(manifest->hasLoadedRendition());
    kernel::UTF8String trackId;
    ASSERT_EQ(manifest->loadRenditions(p, &trackId, 1), kStatusSuccess);
    EXPECT_TRUE(manifest->hasLoadedRendition());
    const HLSMediaGroup* audio = manifest->findMediaGroup(u8("aud"), 1);
    ASSERT_NE(audio->manifest, nullptr);
    EXPECT_FALSE(audio->pending);
    const auto* child = static_cast<const HLSManifest*>(audio->manifest);
    ASSERT_NE(child->currentProfile(), nullptr);
    EXPECT_EQ(child->currentProfile()->segments.count(), 3u);
    EXPECT_EQ(child->currentProfile()->position, 1);  // the sequence at the current index
    EXPECT_NE(manifest->subtitleManifest(), nullptr);
    EXPECT_EQ(str(trackId), "url::=" + kRoot +
                                "fr.m3u8,periodIndex::=0,trackType::=SUBTITLES,trackGroupID::=subs,"
                                "trackName::=French");

    // A failed audio download reports 64; a failed subtitle download 94.
    source.fetcher.fail(kRoot + "de.m3u8", kStatusFileNotFound);
    const_cast<HLSMediaGroup*>(audio)->pending = true;
    EXPECT_EQ(manifest->loadRenditions(p, &trackId, 0), kStatusRenditionFailed);
    EXPECT_EQ(str(trackId), "url::=" + kRoot +
                                "de.m3u8,periodIndex::=0,trackType::=AUDIO,trackGroupID::=aud,"
                                "trackName::=Deutsch");
    EXPECT_NE(audio->manifest, nullptr);  // the previous child stays
    source.fetcher.serve(kRoot + "de.m3u8", media(0, 3));
    source.fetcher.fail(kRoot + "fr.m3u8", kStatusFileNotFound);
    manifest->findMediaGroup(u8("subs"), 2);
    bool changed = false;
    ASSERT_EQ(manifest->selectTrack(3, 10, {}, &changed), kStatusSuccess);
    EXPECT_EQ(manifest->loadRenditions(p, &trackId, 0), kStatusRenditionWarning);
}

// A download that brings no bytes is a failed rendition whatever the loader said: an empty audio
// playlist fails the switch (64), an empty subtitle playlist only warns (94).
TEST_F(HLSRenditionsTest, ARenditionServedEmptyFailsLikeAFailedDownload) {
    struct Case {
        const char* emptyName;
        int32_t result;
    };
    for (const Case& c : {Case{"de", kStatusRenditionFailed}, Case{"fr", kStatusRenditionWarning}}) {
        SCOPED_TRACE(c.emptyName);
        load(kMaster);
        source.fetcher.serve(kRoot + c.emptyName + ".m3u8", "");
        bool changed = false;
        ASSERT_EQ(manifest->selectTrack(3, 10, {}, &changed), kStatusSuccess);  // the subtitle rendition
        kernel::UTF8String trackId;
        EXPECT_EQ(manifest->loadRenditions(manifest->currentProfile(), &trackId, 0), c.result);
        drop(manifest);
        manifest = nullptr;
        source.fetcher.serve(kRoot + c.emptyName + ".m3u8", media(0, 3));
    }
}

TEST_F(HLSRenditionsTest, LiveSubtitleReloadContinuesItsTimeline) {
    source.fetcher.serve(kRoot + "v1.m3u8", media(10, 3, false));
    source.fetcher.serve(kRoot + "fr.m3u8", media(10, 3, false));
    load(kMaster);
    HLSProfile* p = manifest->currentProfile();
    kernel::UTF8String trackId;
    ASSERT_EQ(manifest->loadRenditions(p, &trackId, 0), kStatusSuccess);
    auto* first = static_cast<HLSManifest*>(manifest->subtitleManifest());
    first->currentProfile()->segments[2]->delivered = true;
    const int64_t start11 = first->currentProfile()->segments[1]->start;

    source.fetcher.serve(kRoot + "fr.m3u8", media(11, 3, false));
    bool changed = false;
    ASSERT_EQ(manifest->selectTrack(3, 10, {}, &changed), kStatusSuccess);  // marks the group pending
    ASSERT_EQ(manifest->loadRenditions(p, &trackId, 0), kStatusSuccess);
    auto* second = static_cast<HLSManifest*>(manifest->subtitleManifest());
    ASSERT_NE(second, first);
    const auto& s = second->currentProfile()->segments;
    EXPECT_EQ(s[0]->start, start11);
    EXPECT_EQ(s[1]->start, start11 + 6 * kSecond);
    EXPECT_FALSE(s[1]->delivered);  // selecting the rendition cleared it
}

namespace {
const std::string kThreeGroups =
    "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"vid\",NAME=\"Wide\",URI=\"wide.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,URI=\"en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"French\",LANGUAGE=\"fr\",URI=\"fr.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401f,mp4a.40.2\",VIDEO=\"vid\",AUDIO=\"aud\","
    "SUBTITLES=\"subs\"\nv1.m3u8\n";

// Holds every rendition fetch until all three are under way at once (or a generous limit passed),
// and notes the threads they ran on.
struct AllAtOnce {
    std::mutex mutex;
    std::condition_variable arrived;
    int underWay = 0;
    bool together = false;
    std::set<std::string> threadNames;
    void operator()(const std::string&) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::unique_lock<std::mutex> lock(mutex);
        threadNames.insert(name);
        ++underWay;
        arrived.notify_all();
        if (arrived.wait_for(lock, std::chrono::seconds(60), [&] { return underWay >= 3; })) together = true;
    }
};
}  // namespace

// The three renditions download at once on loader threads; they are then taken in the order video,
// audio, subtitles, so the first of them that failed decides the answer.
TEST_F(HLSRenditionsTest, RenditionsDownloadTogetherAndAreTakenVideoAudioSubtitles) {
    if (kernel::getKernel() == nullptr) kernel::startup(0, nullptr, nullptr);
    source.fetcher.serve(kRoot + "wide.m3u8", media(0, 3));
    struct Case {
        const char* name;
        int32_t video, audio, subtitles;  // fetch answers, 0 served
        int32_t result;
        const char* trackOf;  // the group whose identifier is reported
    };
    const Case cases[] = {
        {"all served", 0, 0, 0, kStatusSuccess, "fr"},
        {"video failed before a stopped audio", kStatusFileNotFound, kStatusOperationAborted, 0, kStatusRenditionFailed,
         "wide"},
        {"audio stopped", 0, kStatusOperationAborted, kStatusFileNotFound, kStatusOperationAborted, "en"},
        {"subtitles failed", 0, 0, kStatusFileNotFound, kStatusRenditionWarning, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(kThreeGroups);
        bool changed = false;
        ASSERT_EQ(manifest->selectTrack(3, 10, {}, &changed), kStatusSuccess);  // the subtitle rendition
        const std::pair<const char*, int32_t> answers[] = {{"wide", c.video}, {"en", c.audio}, {"fr", c.subtitles}};
        for (const auto& [name, status] : answers) {
            if (status == 0)
                source.fetcher.serve(kRoot + name + ".m3u8", media(0, 3));
            else
                source.fetcher.fail(kRoot + name + ".m3u8", status);
        }
        AllAtOnce gate;
        source.fetcher.onFetch = std::ref(gate);
        const size_t before = source.fetcher.fetchedUrls().size();
        kernel::UTF8String trackId;
        EXPECT_EQ(manifest->loadRenditions(manifest->currentProfile(), &trackId, 0), c.result);
        source.fetcher.onFetch = nullptr;
        EXPECT_TRUE(gate.together);
        EXPECT_EQ(gate.threadNames, std::set<std::string>{"FileLoaderThrea"});
        EXPECT_EQ(source.fetcher.fetchedUrls().size() - before, 3u);  // every download was made
        EXPECT_NE(str(trackId).find("url::=" + kRoot + c.trackOf + ".m3u8,"), std::string::npos) << str(trackId);
        const bool parsed = c.result == kStatusSuccess;
        EXPECT_EQ(manifest->findMediaGroup(u8("vid"), 3)->manifest != nullptr, parsed);  // parsed only after all came
        drop(manifest);
        manifest = nullptr;
    }
}
