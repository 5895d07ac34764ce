// The caption-file cache hands every loader back exactly once, whichever way an entry goes.
#include <gtest/gtest.h>

#include <map>

#include "mediasdk/streaming/CaptionFileCache.h"

using namespace mediasdk;

namespace {

// Loaders are only counted, never used: distinct addresses stand in for them.
struct ReleaseCounter {
    std::map<const void*, int> released;
    CaptionFileCache cache{[this](ByteSource* loader) { ++released[loader]; }};
};

ByteSource* fakeLoader(int i) {
    static char slots[16];
    return reinterpret_cast<ByteSource*>(&slots[i]);
}

std::vector<CaptionTrack> twoTracks() {
    std::vector<CaptionTrack> tracks(2);
    tracks[0].files = {{"http://h/en/1.vtt", 0, 2, false}, {"http://h/en/2.vtt", 2, 4, true}};
    tracks[1].files = {{"http://h/fr/1.vtt", 0, 4, false}};
    return tracks;
}

}  // namespace

TEST(CaptionFileCacheTest, EntriesFollowTheTracksAndLoadedFilesAreNeverOpened) {
    ReleaseCounter c;
    c.cache.fill(twoTracks());
    ASSERT_EQ(c.cache.size(), 3u);
    EXPECT_EQ(c.cache.at(1).url, "http://h/en/2.vtt");
    EXPECT_EQ(c.cache.at(2).start, 0);
    EXPECT_EQ(c.cache.at(2).end, 4);
    EXPECT_EQ(c.cache.nextToOpen(), 0);
    c.cache.store(0, fakeLoader(0));
    // The loaded second file is skipped.
    EXPECT_EQ(c.cache.nextToOpen(), 2);
    c.cache.store(2, fakeLoader(2));
    EXPECT_EQ(c.cache.nextToOpen(), -1);
    EXPECT_EQ(c.cache.loaderFor("http://h/fr/1.vtt"), fakeLoader(2));
    EXPECT_EQ(c.cache.loaderFor("http://h/en/2.vtt"), nullptr);
    EXPECT_TRUE(c.released.empty());
}

TEST(CaptionFileCacheTest, EveryWayOutReleasesEachLoaderOnce) {
    ReleaseCounter c;
    c.cache.fill(twoTracks());
    c.cache.store(0, fakeLoader(0));
    // A second loader for a taken entry, and one for an entry that does not exist, go at once.
    c.cache.store(0, fakeLoader(1));
    c.cache.store(7, fakeLoader(3));
    c.cache.store(-1, fakeLoader(4));
    EXPECT_EQ(c.cache.loaderFor("http://h/en/1.vtt"), fakeLoader(0));
    // Refilling drops the previous entries with their loaders.
    c.cache.fill(twoTracks());
    EXPECT_EQ(c.cache.nextToOpen(), 0);
    c.cache.store(2, fakeLoader(5));
    c.cache.clear();
    EXPECT_EQ(c.cache.size(), 0u);
    c.cache.clear();
    const std::map<const void*, int> expected = {
        {fakeLoader(0), 1}, {fakeLoader(1), 1}, {fakeLoader(3), 1}, {fakeLoader(4), 1}, {fakeLoader(5), 1}};
    EXPECT_EQ(c.released, expected);
    // The destructor releases what is still held.
    std::map<const void*, int> atEnd;
    {
        CaptionFileCache cache([&atEnd](ByteSource* loader) { ++atEnd[loader]; });
        cache.fill(twoTracks());
        cache.store(0, fakeLoader(6));
    }
    EXPECT_EQ(atEnd, (std::map<const void*, int>{{fakeLoader(6), 1}}));
}

TEST(CaptionFileCacheTest, ATakenLoaderLeavesTheCacheAndIsNotReleasedByIt) {
    ReleaseCounter c;
    c.cache.fill(twoTracks());
    c.cache.store(0, fakeLoader(0));
    // Only a whole-file read matches the whole-file open; another URL or range finds nothing.
    EXPECT_EQ(c.cache.take("http://h/en/1.vtt", 100, INT64_MAX), nullptr);
    EXPECT_EQ(c.cache.take("http://h/en/1.vtt", 0, 99), nullptr);
    EXPECT_EQ(c.cache.take("http://h/fr/1.vtt", 0, INT64_MAX), nullptr);
    EXPECT_EQ(c.cache.take("http://h/en/1.vtt", 0, INT64_MAX), fakeLoader(0));
    EXPECT_EQ(c.cache.take("http://h/en/1.vtt", 0, INT64_MAX), nullptr);
    EXPECT_TRUE(c.cache.at(0).loaded);
    // Taken means loaded: it is not opened again.
    EXPECT_EQ(c.cache.nextToOpen(), 2);
    c.cache.clear();
    EXPECT_TRUE(c.released.empty());
}
