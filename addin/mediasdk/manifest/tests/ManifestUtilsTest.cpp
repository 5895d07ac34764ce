#include <gtest/gtest.h>

#include <string>

#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/ManifestBase.h"
#include "mediasdk/manifest/ManifestURL.h"
#include "mediasdk/manifest/TrackLists.h"

using namespace mediasdk;

namespace {
kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }
}  // namespace

TEST(ManifestURL, ClassifiesNamesPathsAndLocations) {
    const struct {
        const char* url;
        int32_t expected;
    } cases[] = {
        {"seg1.ts", kURLBareName},
        {"media/seg1.ts", kURLRelative},
        {"http://h/a.ts", kURLAbsolute},
        {"https://h:8443/x/y", kURLAbsolute},
        {"C:\\dir\\a.ts", kURLAbsolute},
        {"/a.ts", kURLBareName},
        {"a.ts?x=/y", kURLBareName},
        {"file:///tmp/a.ts", kURLAbsolute},
        {"", kURLBareName},
        {"http:", kURLBareName},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyURL(u8(c.url)), c.expected) << c.url;
}

TEST(ManifestURL, HostPart) {
    EXPECT_EQ(str(urlHostPart(u8("http://example.test:8080/live/a.m3u8"), false)), "example.test:8080");
    EXPECT_EQ(str(urlHostPart(u8("http://example.test:8080/live/a.m3u8"), true)), "http://example.test:8080");
    EXPECT_EQ(str(urlHostPart(u8("C:\\dir\\a.ts"), false)), "");
    EXPECT_EQ(str(urlHostPart(u8("media/a.ts"), true)), "");
    EXPECT_EQ(str(urlHostPart(u8("https://h/"), false)), "h");
}

TEST(ManifestURL, ResolvesAgainstBase) {
    const struct {
        const char* uri;
        const char* base;
        bool keepQuery;
        const char* expected;
    } cases[] = {
        {"seg1.ts", "http://h/live/index.m3u8", true, "http://h/live/seg1.ts"},
        {"a/seg1.ts", "http://h/live/index.m3u8?tok=1", true, "http://h/live/a/seg1.ts?tok=1"},
        {"a/seg1.ts", "http://h/live/index.m3u8?tok=1", false, "http://h/live/a/seg1.ts"},
        {"seg1.ts?x=2", "http://h/live/index.m3u8?tok=1", true, "http://h/live/seg1.ts?x=2"},
        {"/root/seg1.ts", "http://h:81/live/index.m3u8", true, "http://h:81/root/seg1.ts"},
        {"http://o/seg.ts", "http://h/live/index.m3u8", true, "http://o/seg.ts"},
        {"../up.ts", "http://h/live/index.m3u8", true, "http://h/live/../up.ts"},
        {"seg.ts", "", true, "seg.ts"},
        {"seg.ts", "index.m3u8", true, "seg.ts"},
        {"http://h/x.m3u8", "http://h/x.m3u8", false, "http://h/x.m3u8"},
        {"/abs.ts", "media/index.m3u8", true, "/abs.ts"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(resolvePlaylistURL(u8(c.uri), u8(c.base), c.keepQuery)), c.expected) << c.uri << " on " << c.base;
}

TEST(ManifestURL, Latin1FromUTF8DropsWhatLatin1CannotHold) {
    const kernel::Latin1String s = latin1FromUTF8(u8("caf\xC3\xA9 \xE2\x82\xAC!"));
    EXPECT_EQ(std::string(s.c_str(), size_t(s.length())), "caf\xE9 !");
}

TEST(TrackLists, CopyFromReplacesRecordsAndRestampsProfiles) {
    TrackLists from;
    auto* audio = new AudioTrackInfo();
    audio->name = "Main Audio";
    ASSERT_TRUE(from.append(audio));
    auto* profile = new ProfileDescriptor();
    profile->bandwidth = 800000;
    profile->reserved = 7;
    profile->generation = 1;
    std::strcpy(profile->codecs, "avc1.4d401f");
    ASSERT_TRUE(from.append(profile));

    TrackLists to;
    ASSERT_TRUE(to.append(new VideoTrackInfo()));
    ASSERT_TRUE(to.append(new AudioTrackInfo()));
    nextProfileGeneration();
    to.copyFrom(from);
    EXPECT_EQ(to.video.count(), 0u);
    ASSERT_EQ(to.audio.count(), 1u);
    EXPECT_NE(to.audio[0], audio);
    EXPECT_EQ(to.audio[0]->name, audio->name);  // texts are shared, not copied
    ASSERT_EQ(to.profiles.count(), 1u);
    EXPECT_EQ(to.profiles[0]->bandwidth, 800000u);
    EXPECT_STREQ(to.profiles[0]->codecs, "avc1.4d401f");
    EXPECT_EQ(to.profiles[0]->reserved, 0);
    EXPECT_EQ(to.profiles[0]->generation, currentProfileGeneration());
    EXPECT_EQ(currentProfileGeneration(), nextProfileGeneration() - 1);
}

TEST(AttributeTable, KeepsPairsAndCountsReferences) {
    AttributeTable* table = AttributeTable::create();
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(table->put(u8("K" + std::to_string(i)), u8("v" + std::to_string(i))));
    ASSERT_TRUE(table->put(u8("K3"), u8("again")));
    EXPECT_EQ(table->count(), 40u);
    EXPECT_EQ(str(*table->get("K3")), "again");
    EXPECT_EQ(table->get("missing"), nullptr);
    table->addRef();
    table->release();
    EXPECT_EQ(str(*table->get("K39")), "v39");
    table->release();
}

TEST(ManifestBase, AudioStreamsCaptionsAndBaseBodies) {
    ManifestBase base(u8("http://h/m.m3u8"), nullptr, nullptr, false, nullptr);
    base.addAudioStream(3, u8("en"), u8("English"));
    base.addAudioStream(3, u8("fr"), u8("Francais"));
    base.addAudioStream(4, u8("fr"), u8("Francais"));
    ASSERT_EQ(base.audioStreams().count(), 2u);
    EXPECT_EQ(str(base.audioStreams()[0]->language), "en");
    base.setCaptionPresent(0, 3);
    base.setCaptionPresent(1, 5);
    EXPECT_TRUE(base.captionPresent(0, 3));
    EXPECT_TRUE(base.captionPresent(1, 5));
    EXPECT_FALSE(base.captionPresent(0, 4));
    EXPECT_FALSE(base.captionPresent(1, 6));
    EXPECT_FALSE(base.captionPresent(2, 0));
    EXPECT_EQ(base.maskBits(0x1, 3), 0x9u);
    base.addSubscribedTag(u8("#EXT-X-X:1"));
    ASSERT_EQ(base.masterTags().count(), 1u);
    EXPECT_EQ(base.masterTags()[0]->sequence, -1);
    EXPECT_FALSE(base.takeBeforeWindowFlag());
    EXPECT_EQ(base.parseManifest(nullptr, false, nullptr, nullptr, 0), kStatusNotImplemented);
}
