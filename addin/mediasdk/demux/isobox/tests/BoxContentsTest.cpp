// What the movie, table, fragment, index and metadata boxes leave in the reader.
#include <gtest/gtest.h>

#include <cstring>

#include "ParserFixture.h"

using namespace boxfix;

namespace {

// A fragmented movie whose first track has `id`; the fragment's traf holds `trafBody`.
struct FragmentedFile {
    Bytes init;
    Bytes file;
};

FragmentedFile fragmented(const Bytes& mvex, std::initializer_list<uint32_t> ids, const Bytes& trafBody) {
    Bytes traks;
    for (uint32_t id : ids) {
        Track t;
        t.trackId = id;
        t.entry = avcEntry();
        traks = cat({traks, trak(t)});
    }
    FragmentedFile f;
    f.init = cat({ftyp(), box("moov", cat({mvhd(1000, 0), box("mvex", mvex), traks}))});
    f.file = cat({f.init, box("moof", cat({fullBox("mfhd", 0, 0, W().u32(1)), box("traf", trafBody)})),
                  box("mdat", Bytes(64, 0))});
    return f;
}

// Reads the init segment, then the fragment after it.
bool readFragment(Reader& r) { return r.whole() && r.more(); }

}  // namespace

TEST(IsoBoxContents, MovieHeaderVersionOneKeepsASixtyFourBitDuration) {
    Reader r(cat({ftyp(), box("moov", mvhd(600, 0x100000000ull, 1))}));
    EXPECT_TRUE(r.whole());
    EXPECT_EQ(r.parser->movieTimescale, 600u);
    EXPECT_EQ(r.parser->movieDuration, 4294967296ll);
}

TEST(IsoBoxContents, TrackFragmentHeaderTakesTheDefaultsOfItsTrackExtends) {
    const auto f = fragmented(cat({trex(1, 1, 10, 20, 30), trex(2, 1, 500, 300, 7)}), {1, 2},
                              cat({tfhd(2, 0), trun(0x001, 100, {{0, 0, 0, 0}, {0, 0, 0, 0}})}));
    Reader r(f.file);
    ASSERT_TRUE(readFragment(r));
    EXPECT_EQ(r.parser->fragmentTrack, 1);
    const isobox::MP4Track& t = r.track(1);
    EXPECT_EQ(t.defaultSampleDuration, 500u);
    EXPECT_EQ(t.defaultSampleSize, 300u);
    EXPECT_EQ(t.defaultSampleFlags, 7u);
    ASSERT_EQ(t.runSampleCount, 2u);
    EXPECT_EQ(t.runSamples[1].size, 300u);
    EXPECT_EQ(t.runSamples[1].duration, 500u);
    EXPECT_EQ(t.runDataOffset, 100);
}

TEST(IsoBoxContents, TrackFragmentHeaderForAnUnknownTrackFailsWithoutStopping) {
    const auto f = fragmented(trex(1, 1, 10, 20, 30), {1}, cat({tfhd(9, 0), trun(0x001, 0, {})}));
    Reader r(f.file);
    ASSERT_TRUE(r.whole());
    EXPECT_FALSE(r.more());
    EXPECT_FALSE(r.parser->stopped);
}

TEST(IsoBoxContents, TrackRunMustBeExactlyAsLongAsItsFields) {
    const Bytes run = trun(0x301, 0, {{1, 2, 0, 0}, {3, 4, 0, 0}, {5, 6, 0, 0}});
    ASSERT_EQ(run.size(), 44u);
    Bytes padded = run;
    padded.insert(padded.end(), 4, 0);
    padded[3] = 48;
    struct Case {
        const char* name;
        Bytes run;
        bool result;
    } cases[] = {{"exact", run, true}, {"four bytes more", padded, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(fragmented(trex(1, 1, 10, 20, 30), {1}, cat({tfhd(1, 0), c.run})).file);
        ASSERT_TRUE(r.whole());
        EXPECT_EQ(r.more(), c.result);
        EXPECT_FALSE(r.parser->stopped);
    }
}

TEST(IsoBoxContents, TrackRunCountBeyondTheBoxFailsBeforeAllocating) {
    // 0x10000000 samples of 8 bytes each declared in a 20-byte box.
    const Bytes run = fullBox("trun", 0, 0x300, W().u32(0x10000000));
    Reader r(fragmented(trex(1, 1, 10, 20, 30), {1}, cat({tfhd(1, 0), run})).file);
    ASSERT_TRUE(r.whole());
    EXPECT_FALSE(r.more());
    // No per-sample fields: nothing bounds the count but the reader's sample limit.
    Reader bare(
        fragmented(trex(1, 1, 10, 20, 30), {1}, cat({tfhd(1, 0), fullBox("trun", 0, 0, W().u32(0xFFFFFFF))})).file);
    ASSERT_TRUE(bare.whole());
    EXPECT_FALSE(bare.more());
}

TEST(IsoBoxContents, SampleTableShapes) {
    auto track = [](const Bytes& sizes, const Bytes& offsets, const Bytes& extra) {
        const Bytes stbl = cat({stsd({avcEntry()}), stts({}), stsc({}), sizes, offsets, extra});
        return cat(
            {ftyp(),
             moov({box("trak", cat({tkhd(1), box("mdia", cat({mdhd(1000, 0), box("minf", box("stbl", stbl))}))}))})});
    };
    {
        Reader r(track(stsz(1000, {}, 500), stco({0xFFFFFFF0u}), {}));
        EXPECT_TRUE(r.whole());
        EXPECT_EQ(r.track(0).sampleSizeCount, 1u);
        EXPECT_EQ(r.track(0).sampleSizes[0], 1000u);
        EXPECT_EQ(r.track(0).chunkOffsets[0], 4294967280ll);
        EXPECT_EQ(r.track(0).tablesRead, 6);
    }
    {
        // Ten sizes declared, room for four; a composition table of version 1, its offsets signed.
        Reader r(track(stsz(0, {1, 2, 3, 4}, 10), stco({}), ctts({{1, 5}, {3, uint32_t(-40)}}, 1)));
        EXPECT_TRUE(r.whole());
        EXPECT_EQ(r.track(0).sampleSizeCount, 4u);
        ASSERT_EQ(r.track(0).compositionCount, 2u);
        EXPECT_EQ(r.track(0).compositionOffsets[1].offset, -40);
    }
    {
        // A composition table of a version not known is passed over.
        Reader r(track(stsz(0, {1}), stco({}), ctts({{1, 5}}, 2)));
        EXPECT_TRUE(r.whole());
        EXPECT_EQ(r.track(0).compositionCount, 0u);
    }
    {
        Reader r(track(stsz(0, {}), co64({1ull << 63}), {}));
        EXPECT_FALSE(r.whole());
        EXPECT_TRUE(r.parser->stopped);
    }
    {
        // A second table of one kind in a track.
        Reader r(track(stsz(7, {}, 3), stco({}), stsz(0, {1})));
        EXPECT_FALSE(r.whole());
        EXPECT_TRUE(r.parser->stopped);
    }
    {
        // An entry count far beyond the box: the table ends at the first failed read.
        Bytes huge = fullBox("stts", 0, 0, W().u32(1398101).u32(1).u32(1));
        Reader big(cat({ftyp(), moov({box("trak", cat({tkhd(1), box("mdia", box("minf", box("stbl", huge)))}))})}));
        big.whole();
        EXPECT_LE(big.track(0).timeToSampleCount, 1u);
    }
}

TEST(IsoBoxContents, TableBoxBeforeAnyTrackStopsTheReader) {
    Reader r(cat({ftyp(), box("moov", cat({mvhd(1000, 0), stts({{1, 1}})}))}));
    EXPECT_FALSE(r.whole());
    EXPECT_TRUE(r.parser->stopped);
}

TEST(IsoBoxContents, SegmentIndexTimesAndOffsetsBeforeAnchoring) {
    Reader r(cat({ftyp(), sidx(1000, 2000, 0, {{5000, 2000}, {7000, 3000}})}));
    r.whole();
    ASSERT_EQ(r.parser->segmentReferenceCount, 2u);
    EXPECT_EQ(r.parser->segmentIndexPending, 1);
    EXPECT_EQ(r.parser->segmentStart, 2000000000ll);
    EXPECT_EQ(r.parser->segmentReferences[0].startTime, 2000000000ll);
    EXPECT_EQ(r.parser->segmentReferences[1].startTime, 4000000000ll);
    EXPECT_EQ(r.parser->segmentReferences[0].offset, 0);
    EXPECT_EQ(r.parser->segmentReferences[1].offset, 5000);
    EXPECT_EQ(r.parser->segmentReferences[1].referencedSize, 7000);
    EXPECT_EQ(r.parser->segmentReferences[0].startsWithSap, 1);
    EXPECT_EQ(r.parser->segmentEnd, 7000000000ll);

    // The 64-bit layout, and a box whose size disagrees with its count.
    Reader wide(cat({ftyp(), sidx(90000, 90000ull << 20, 0, {{1, 90000}}, 1)}));
    wide.whole();
    EXPECT_EQ(wide.parser->segmentStart, int64_t(1ll << 20) * 1000000000ll);
    Bytes bad = sidx(1000, 0, 0, {{1, 1}});
    bad[3] += 4;
    bad.insert(bad.end(), 4, 0);
    Reader mismatched(cat({ftyp(), bad}));
    EXPECT_FALSE(mismatched.whole());
    EXPECT_FALSE(mismatched.parser->stopped);
}

TEST(IsoBoxContents, ItemListImagesAndTextAndTheFirstChapterList) {
    auto data = [](uint32_t type, const Bytes& value) { return box("data", cat({W().u32(type).u32(0), value})); };
    const Bytes ilst = box("ilst", cat({box("covr", data(14, Bytes(20000, 0x89))), box("\xa9nam", data(1, {'h', 'i'})),
                                        box("trkn", data(0, {0, 0, 0, 3, 0, 9, 0, 0}))}));
    auto chpl = [](const char* title) {
        W w;
        w.u8(1).u64(50000000).u8(uint8_t(std::strlen(title))).raw(Bytes(title, title + std::strlen(title)));
        return fullBox("chpl", 0, 0, w);
    };
    // meta is entered at its first payload byte, as QuickTime writes it.
    const Bytes udta = box("udta", cat({box("meta", ilst), chpl("one"), chpl("two")}));
    Reader r(cat({ftyp(), box("moov", cat({mvhd(1000, 0), box("trak", tkhd(1)), udta}))}));
    EXPECT_TRUE(r.whole());
    ASSERT_EQ(r.parser->metadataCount, 3u);
    EXPECT_EQ(r.parser->metadata[0].dataType, 14u);
    EXPECT_EQ(r.parser->metadata[0].imageSize, 20000);
    EXPECT_EQ(r.parser->metadata[1].dataType, 1u);
    EXPECT_STREQ(r.parser->metadata[1].text.data(), "hi");
    EXPECT_EQ(r.parser->metadata[2].valueCount, 2u);
    EXPECT_EQ(r.parser->metadata[2].values[0], 3);
    EXPECT_EQ(r.parser->metadata[2].values[1], 9);
    ASSERT_EQ(r.parser->chapterCount, 1);
    EXPECT_STREQ(r.parser->chapters[0].title, "one");
    EXPECT_EQ(r.parser->chapters[0].startTime, 50000000);
}

TEST(IsoBoxContents, UserDataStrings) {
    const Bytes title = fullBox("titl", 0, 0, cat({W().u16(0x15C7), Bytes{'T', 'i', 't', 'l', 'e'}}));
    Reader r(cat({ftyp(), box("moov", cat({mvhd(1000, 0), box("udta", title)}))}));
    EXPECT_TRUE(r.whole());
    ASSERT_EQ(r.parser->metadataCount, 1u);
    EXPECT_STREQ(r.parser->metadata[0].text.data(), "Title");
    EXPECT_EQ(r.parser->metadata[0].language, 0x15C7u);
    // Too short for its header.
    Reader tiny(cat({ftyp(), box("moov", cat({mvhd(1000, 0), box("udta", box("titl", {0, 0}))}))}));
    EXPECT_FALSE(tiny.whole());
    EXPECT_TRUE(tiny.parser->stopped);
}

TEST(IsoBoxContents, ProgressiveDownloadRates) {
    struct Case {
        const char* name;
        Bytes pdin;
        uint32_t count;
        bool stopped;
    };
    const Case cases[] = {
        {"two pairs", fullBox("pdin", 0, 0, W().u32(1000).u32(5).u32(2000).u32(2)), 2, false},
        {"not whole pairs", fullBox("pdin", 0, 0, W().u32(1000).u32(5).u32(7)), 0, false},
        {"another version", fullBox("pdin", 1, 0, W().u32(1000).u32(5)), 0, false},
        {"no pairs", fullBox("pdin", 0, 0, {}), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(cat({ftyp(), c.pdin, box("moov", mvhd(1000, 0))}));
        EXPECT_EQ(r.whole(), !c.stopped);
        EXPECT_EQ(r.parser->progressiveCount, c.count);
        EXPECT_EQ(r.parser->stopped != 0, c.stopped);
    }
    Reader r(cat({ftyp(), fullBox("pdin", 0, 0, W().u32(1000).u32(5).u32(2000).u32(2)), box("moov", mvhd(1000, 0))}));
    ASSERT_TRUE(r.whole());
    EXPECT_EQ(r.parser->progressive[1].rate, 2000u);
    EXPECT_EQ(r.parser->progressive[1].initialDelay, 2u);
}

TEST(IsoBoxContents, OnlyTheFirstChapterListAndShortItemChildrenPassedOver) {
    auto chpl = [](std::initializer_list<const char*> titles) {
        W w;
        w.u8(uint8_t(titles.size()));
        for (const char* t : titles) w.u64(10).u8(uint8_t(std::strlen(t))).raw(Bytes(t, t + std::strlen(t)));
        return fullBox("chpl", 0, 0, w);
    };
    auto file = [](const Bytes& udta) {
        return cat({ftyp(), box("moov", cat({mvhd(1000, 0), box("trak", tkhd(1)), box("udta", udta)}))});
    };
    // An empty first list is still the file's list.
    Reader empty(file(cat({chpl({}), chpl({"late"})})));
    EXPECT_TRUE(empty.whole());
    EXPECT_EQ(empty.parser->chapterCount, 0);

    // A child smaller than its header is stepped over, not the end of its item.
    // The next child starts four bytes on, inside the short one's header.
    const Bytes data = box("data", cat({W().u32(1).u32(0), Bytes{'o', 'k'}}));
    const Bytes item = cat({W().u32(8 + 4 + data.size()).cc("\xa9nam"), W().u32(4), data});
    Reader walked(file(box("meta", box("ilst", item))));
    EXPECT_TRUE(walked.whole());
    ASSERT_EQ(walked.parser->metadataCount, 1u);
    EXPECT_STREQ(walked.parser->metadata[0].text.data(), "ok");
}
