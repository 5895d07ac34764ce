// Box headers, containers, limits and where reading stops.
#include <gtest/gtest.h>

#include "ParserFixture.h"

using namespace boxfix;

namespace {

Bytes oneTrackMovie() {
    Track t;
    t.entry = avcEntry();
    t.stts = {{2, 100}};
    t.stsc = {{1, 2, 1}};
    t.sizes = {10, 20};
    t.chunks = {5000};
    return moov({trak(t)});
}

}  // namespace

TEST(IsoBoxReading, BoxSizesAtTheEdges) {
    struct Case {
        const char* name;
        Bytes file;
        bool result;
        bool stopped;
        int tracks;
    };
    const Bytes movie = oneTrackMovie();
    const Case cases[] = {
        // Size 0 runs to the end: reading ends there, with the movie read before it.
        {"size 0 ends the sequence", cat({ftyp(), movie, W().u32(0).cc("free").u32(0xDEADBEEF)}), true, false, 1},
        // A largesize of 24: 8 payload bytes, the next header 24 bytes after the start.
        {"largesize 24", cat({ftyp(), W().u32(1).cc("free").u64(24).u64(0), movie}), true, false, 1},
        {"size 7", cat({ftyp(), W().u32(7).cc("free").zeros(8), movie}), false, true, 0},
        {"largesize 15", cat({ftyp(), W().u32(1).cc("free").u64(15).zeros(8), movie}), false, true, 0},
        {"largesize with the top bit", cat({ftyp(), W().u32(1).cc("free").u64(1ull << 63), movie}), false, true, 0},
        // The bytes end exactly at a box boundary.
        {"end at a boundary", cat({ftyp(), movie}), true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.file);
        EXPECT_EQ(r.whole(), c.result);
        EXPECT_EQ(r.parser->stopped != 0, c.stopped);
        EXPECT_EQ(r.parser->trackCount, c.tracks);
        if (c.stopped) {
            const int64_t before = r.source.bytesRead();
            EXPECT_FALSE(r.more());
            EXPECT_EQ(r.source.bytesRead(), before);
        }
    }
}

TEST(IsoBoxReading, SizeZeroSeeksToTheEnd) {
    const Bytes file = cat({ftyp(), oneTrackMovie(), W().u32(0).cc("free").zeros(100)});
    Reader r(file);
    EXPECT_TRUE(r.whole());
    EXPECT_EQ(r.position(), int64_t(file.size()));
}

TEST(IsoBoxReading, MovieAfterALargeMediaDataBoxIsFoundWithOneSeek) {
    const Bytes mdat = box("mdat", Bytes(200000, 0xAB));
    const Bytes file = cat({ftyp(), mdat, oneTrackMovie()});
    Reader r(file);
    EXPECT_TRUE(r.whole());
    EXPECT_TRUE(r.parser->ready);
    EXPECT_EQ(r.parser->trackCount, 1);
    EXPECT_EQ(r.source.relativeSeeks(), 1);
    EXPECT_LT(r.source.bytesRead(), 4000);
    EXPECT_EQ(r.parser->mdatSize, 200000);
}

TEST(IsoBoxReading, MovieFirstStopsAtTheMediaData) {
    const Bytes head = cat({ftyp(), oneTrackMovie()});
    Reader r(cat({head, box("mdat", Bytes(64, 1))}));
    EXPECT_TRUE(r.whole());
    EXPECT_EQ(r.position(), int64_t(head.size()) + 8);
    EXPECT_EQ(r.parser->resumePosition, int64_t(head.size()) + 72);
}

TEST(IsoBoxReading, MovieBeyondTheKnownLength) {
    Bytes file = cat({ftyp(), oneTrackMovie()});
    file.resize(file.size() - 20);
    {
        Reader r(file);
        EXPECT_FALSE(r.whole(-1));
        EXPECT_FALSE(r.parser->stopped);
    }
    {
        Reader r(file);
        EXPECT_FALSE(r.whole(int64_t(file.size())));
        EXPECT_TRUE(r.parser->stopped);
    }
}

TEST(IsoBoxReading, NoMovieWithinTheLimitStopsTheReader) {
    const Bytes file = cat({ftyp(), box("free", Bytes(2000, 0)), oneTrackMovie()});
    Reader r(file);
    EXPECT_FALSE(r.whole(1000));
    EXPECT_TRUE(r.parser->stopped);
    EXPECT_EQ(r.parser->trackCount, 0);
    // The free box started below 999 and was passed over; the stop came at the movie.
    EXPECT_EQ(r.position(), 24 + 2008);
}

TEST(IsoBoxReading, SixtyFifthTrackFailsTheCall) {
    Bytes traks;
    for (uint32_t i = 0; i < 65; ++i) traks = cat({traks, box("trak", tkhd(i + 1))});
    Reader r(cat({ftyp(), box("moov", cat({mvhd(1000, 0), traks}))}));
    EXPECT_FALSE(r.whole());
    EXPECT_FALSE(r.parser->stopped);
    ASSERT_EQ(r.parser->trackCount, 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(r.track(i).trackId, uint32_t(i + 1));
}

TEST(IsoBoxReading, NestingPastTheLimitIsRefused) {
    auto nested = [](int depth) {
        Bytes inner = box("free", {});
        for (int i = 0; i < depth; ++i) inner = box("udta", inner);
        return cat({ftyp(), inner});
    };
    {
        Reader r(nested(isobox::MP4BoxParser::kMaxDepth - 1));
        r.whole();
        EXPECT_FALSE(r.parser->stopped);
    }
    {
        Reader r(nested(5000));
        EXPECT_FALSE(r.whole());
        EXPECT_TRUE(r.parser->stopped);
    }
}

TEST(IsoBoxReading, AbortFlagEndsTheCall) {
    Reader r(cat({ftyp(), oneTrackMovie()}));
    r.abort = true;
    EXPECT_FALSE(r.whole());
    EXPECT_FALSE(r.parser->ready);
}

TEST(IsoBoxReading, SegmentIndexAnchoredAtTheFirstFragment) {
    Track t;
    t.entry = avcEntry();
    const Bytes init = cat({ftyp(), box("moov", cat({mvhd(1000, 0), box("mvex", trex(1, 1, 100, 0, 0)), trak(t)}))});
    const Bytes index = sidx(1000, 0, 0, {{5000, 2000}, {7000, 3000}});
    const Bytes fragment =
        box("moof", cat({fullBox("mfhd", 0, 0, W().u32(1)),
                         box("traf", cat({tfhd(1, 0), tfdt(0), trun(0x201, 8, {{0, 100, 0, 0}})}))}));
    const int64_t moofStart = int64_t(init.size() + index.size());
    Reader r(cat({init, index, fragment, box("mdat", Bytes(100, 0))}));
    EXPECT_TRUE(r.whole());
    EXPECT_TRUE(r.parser->fragmented);
    EXPECT_TRUE(r.parser->segmentAnchored);
    ASSERT_EQ(r.parser->segmentReferenceCount, 2u);
    EXPECT_EQ(r.parser->segmentReferences[0].offset, moofStart);
    EXPECT_EQ(r.parser->segmentReferences[1].offset, moofStart + 5000);
    EXPECT_TRUE(r.parser->isSegmentReferenceOffset(moofStart + 5000));
    // Back at the moof's first byte; the next call reads the fragment.
    EXPECT_EQ(r.position(), moofStart);
    EXPECT_EQ(r.parser->resumePosition, moofStart + 8);
    EXPECT_TRUE(r.more());
    EXPECT_EQ(r.track(0).runSampleCount, 1u);
    r.parser->dropSegmentIndex();
    EXPECT_EQ(r.parser->segmentReferenceCount, 0u);
    EXPECT_FALSE(r.parser->isSegmentReferenceOffset(moofStart));
}
