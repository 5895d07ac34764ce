#include <gtest/gtest.h>

#include <string>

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
