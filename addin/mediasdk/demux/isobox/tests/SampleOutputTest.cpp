// Samples handed out in file order, with their times, flags and pseudo-samples.
#include <gtest/gtest.h>

#include <algorithm>

#include "ParserFixture.h"

using namespace boxfix;
using isobox::SampleInfo;

namespace {

constexpr int64_t kSecond = 1000000000;

Bytes plainFile(std::initializer_list<Bytes> traks) {
    Bytes body = mvhd(1000, 0);
    for (const Bytes& t : traks) body = cat({body, t});
    return cat({ftyp(), box("moov", body), box("mdat", Bytes(16, 0))});
}

Track avcTrack(uint32_t id) {
    Track t;
    t.trackId = id;
    t.entry = avcEntry();
    return t;
}

Track aacTrack(uint32_t id) {
    Track t;
    t.trackId = id;
    t.entry = aacEntry();
    return t;
}

struct Seen {
    int32_t kind;
    int64_t offset;
    int track;
};

std::vector<Seen> seen(const std::vector<SampleInfo>& samples) {
    std::vector<Seen> out;
    for (const SampleInfo& s : samples) out.push_back({s.kind, s.offset, s.trackIndex});
    return out;
}

bool operator==(const Seen& a, const Seen& b) { return a.kind == b.kind && a.offset == b.offset && a.track == b.track; }
std::ostream& operator<<(std::ostream& o, const Seen& s) {
    return o << "{kind " << s.kind << ", offset " << s.offset << ", track " << s.track << "}";
}

// A fragmented movie of one AVC track (id 1); each fragment a moof with one traf and an mdat.
Bytes fragmentedFile(const std::vector<Bytes>& trafs, const Bytes& trex_ = trex(1, 1, 100, 50, 0)) {
    Track t = avcTrack(1);
    Bytes file = cat({ftyp(), box("moov", cat({mvhd(1000, 0), box("mvex", trex_), trak(t)}))});
    uint32_t sequence = 1;
    for (const Bytes& traf : trafs)
        file = cat({file, box("moof", cat({fullBox("mfhd", 0, 0, W().u32(sequence++)), box("traf", traf)})),
                    box("mdat", Bytes(200, 0))});
    return file;
}

// All samples of a fragmented file, fragment by fragment, as the demuxer pulls them.
std::vector<SampleInfo> fragmentSamples(Reader& r) {
    std::vector<SampleInfo> all;
    EXPECT_TRUE(r.whole());
    int64_t length = 0;
    r.source.getLength(&length);
    while (r.position() < length && r.more()) {
        const auto some = r.samples();
        all.insert(all.end(), some.begin(), some.end());
        if (!r.parser->seek(r.source, r.parser->resumePosition)) break;
    }
    return all;
}

// Position of the n-th (0-based) box header of `type` at the top level.
int64_t topLevelBox(const Bytes& file, const char* type, int n) {
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const uint32_t size =
            (uint32_t(file[at]) << 24) | (uint32_t(file[at + 1]) << 16) | (uint32_t(file[at + 2]) << 8) | file[at + 3];
        if (std::equal(type, type + 4, file.begin() + long(at) + 4) && n-- == 0) return int64_t(at);
        if (size < 8) break;
        at += size;
    }
    return -1;
}

}  // namespace

TEST(IsoBoxSampleOutput, InterleavedChunksComeOutInFileOrder) {
    Track audio = aacTrack(1);
    audio.stts = {{4, 1024}};
    audio.stsc = {{1, 2, 1}};
    audio.sizes = {10, 11, 12, 13};
    audio.chunks = {1000, 9000};
    Track video = avcTrack(2);
    video.stts = {{2, 100}};
    video.stsc = {{1, 2, 1}};
    video.sizes = {300, 400};
    video.chunks = {5000};
    Reader r(plainFile({trak(audio), trak(video)}));
    ASSERT_TRUE(r.whole());
    const auto samples = r.samples();
    const std::vector<Seen> expected = {
        {12, 0, 0},   {13, 1000, 0}, {13, 1010, 0}, {6, 0, 1}, {5, 5000, 1},
        {5, 5300, 1}, {13, 9000, 0}, {13, 9012, 0}, {7, 0, 1},
    };
    auto got = seen(samples);
    // Configuration records carry the entry's configuration position, not a sample's.
    got[0].offset = 0;
    got[3].offset = 0;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(r.parser->totalSamples, int64_t(samples.size()));
    EXPECT_EQ(samples[0].syncFlags, 2);
    EXPECT_EQ(samples[3].syncFlags, 1);
    ASSERT_NE(samples[3].configData, nullptr);
    EXPECT_EQ((*samples[3].configData)[1], 0x64);
    EXPECT_EQ(samples[3].size, int32_t(samples[3].configData->size()));
    // Only the first AVC sample is flagged without an stss table.
    EXPECT_EQ(samples[4].syncFlags, 1);
    EXPECT_EQ(samples[5].syncFlags, 0);
    EXPECT_EQ(samples[8].decodeTime, 200 * kSecond / 1000);
    SampleInfo after;
    EXPECT_FALSE(r.parser->nextSample(&after));
}

TEST(IsoBoxSampleOutput, CompositionOffsetsFromTheTable) {
    Track t = avcTrack(1);
    t.stts = {{3, 1000}};
    t.ctts = {{1, 2000}, {2, 0}};
    t.stsc = {{1, 3, 1}};
    t.sizes = {1, 1, 1};
    t.chunks = {100};
    Reader r(plainFile({trak(t)}));
    ASSERT_TRUE(r.whole());
    const auto s = r.samples();
    ASSERT_EQ(s.size(), 5u);
    const int64_t decode[] = {0, kSecond, 2 * kSecond};
    const int64_t composition[] = {2 * kSecond, 0, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s[size_t(i) + 1].decodeTime, decode[i]);
        EXPECT_EQ(s[size_t(i) + 1].compositionOffset, composition[i]);
    }
}

TEST(IsoBoxSampleOutput, TablesRunningOutEndTheTrack) {
    struct Case {
        const char* name;
        std::vector<boxfix::Run> stts;
        std::vector<uint32_t> sizes;
        std::vector<boxfix::Run> ctts;
        size_t frames;
    };
    const Case cases[] = {
        {"time-to-sample short", {{2, 10}, {1, 10}}, {1, 2, 3, 4, 5}, {}, 3},
        {"sizes short", {{5, 10}, {0, 1}}, {1, 2}, {}, 2},
        {"composition short", {{5, 10}, {0, 1}}, {1, 2, 3, 4, 5}, {{1, 0}}, 1},
        {"zero-count entries passed", {{0, 99}, {5, 10}}, {1, 2, 3, 4, 5}, {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Track t = avcTrack(1);
        t.stts = c.stts;
        t.stsc = {{1, 5, 1}};
        t.sizes = c.sizes;
        t.ctts = c.ctts;
        t.chunks = {100};
        Reader r(plainFile({trak(t)}));
        ASSERT_TRUE(r.whole());
        const auto s = r.samples();
        // Configuration, frames, end marker.
        ASSERT_EQ(s.size(), c.frames + 2);
        EXPECT_EQ(s.back().kind, 7);
        for (size_t i = 1; i + 1 < s.size(); ++i) EXPECT_EQ(s[i].kind, 5);
    }
}

TEST(IsoBoxSampleOutput, SyncSampleTableFlagsAndSeekPoints) {
    Track t = avcTrack(1);
    t.stts = {{40, 100}};
    t.stsc = {{1, 10, 1}};
    t.sizes.assign(40, 10);
    t.chunks = {1000, 2000, 3000, 4000};
    t.stss = {1, 31};
    Reader r(plainFile({trak(t)}));
    ASSERT_TRUE(r.whole());
    EXPECT_EQ(r.parser->totalSamples, 42);
    const auto& sync = r.track(0).syncSamples;
    EXPECT_EQ(sync[0].offset, 1000);
    EXPECT_EQ(sync[0].decodeTime, 0);
    EXPECT_EQ(sync[1].offset, 4000);
    EXPECT_EQ(sync[1].decodeTime, 3000);
    const auto s = r.samples();
    ASSERT_EQ(s.size(), 42u);
    for (size_t i = 1; i <= 40; ++i) EXPECT_EQ(s[i].syncFlags, (i == 1 || i == 31) ? 1 : 0) << i;
}

// The last listed sync sample is flagged and gets its seek point, also when it is the track's
// last sample; entries past the samples match nothing and cost nothing.
TEST(IsoBoxSampleOutput, LastSyncSampleAndEntriesPastTheSamples) {
    const struct {
        const char* name;
        std::vector<uint32_t> stss;
        std::vector<size_t> flagged;  // 1-based, as listed
    } rows[] = {
        {"only the last sample", {40}, {40}},
        {"the first and the last", {1, 40}, {1, 40}},
        {"an entry past the samples", {1, 31, 99}, {1, 31}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Track t = avcTrack(1);
        t.stts = {{40, 100}};
        t.stsc = {{1, 10, 1}};
        t.sizes.assign(40, 10);
        t.chunks = {1000, 2000, 3000, 4000};
        t.stss = row.stss;
        Reader r(plainFile({trak(t)}));
        ASSERT_TRUE(r.whole());
        const auto& sync = r.track(0).syncSamples;
        for (size_t k = 0; k < row.flagged.size(); ++k) {
            const size_t n = row.flagged[k] - 1;
            EXPECT_EQ(sync[k].offset, int64_t(1000 * (n / 10 + 1) + 10 * (n % 10))) << k;
            EXPECT_EQ(sync[k].decodeTime, int64_t(100 * n)) << k;
        }
        const auto s = r.samples();
        ASSERT_EQ(s.size(), 42u);
        for (size_t i = 1; i <= 40; ++i) {
            const bool listed = std::find(row.flagged.begin(), row.flagged.end(), i) != row.flagged.end();
            EXPECT_EQ(s[i].syncFlags, listed ? 1 : 0) << i;
        }
    }
}

TEST(IsoBoxSampleOutput, OversizedSampleIsPassedOverWholeNeverCut) {
    Track t = aacTrack(1);
    t.stts = {{3, 1024}};
    t.stsc = {{1, 3, 1}};
    t.sizes = {100, 20u << 20, 200};
    t.chunks = {1000};
    Reader r(plainFile({trak(t)}));
    ASSERT_TRUE(r.whole());
    const auto s = r.samples();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].offset, 1000);
    EXPECT_EQ(s[1].size, 100);
    EXPECT_EQ(s[2].offset, 1000 + 100 + (20 << 20));
    EXPECT_EQ(s[2].size, 200);
    EXPECT_EQ(s[2].decodeTime, 2048 * kSecond / 1000);
    EXPECT_EQ(r.parser->oversizedSamples, 1u);
    EXPECT_EQ(r.parser->lastOversizedSize, 20 << 20);

    // A positive limit is the cap.
    Reader limited(plainFile({trak(t)}));
    ASSERT_TRUE(limited.parser->parse(limited.source, &limited.abort, 150, -1));
    const auto small = limited.samples();
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[1].size, 100);
    EXPECT_EQ(limited.parser->oversizedSamples, 2u);
}

TEST(IsoBoxSampleOutput, UnknownDescriptionAndEmptyChunksContributeNothing) {
    Track t = avcTrack(1);
    t.entry = {};
    const Bytes unknown = visualEntry("xxxx", 64, 48, {});
    const Bytes stbl = cat({stsd({visualEntry("avc3", 64, 48, {}), unknown}), stts({{1, 100}}),
                            stsc({{1, 0, 1}, {2, 2, 1}, {3, 2, 2}}), stsz(10, {}, 6), stco({100, 200, 300})});
    const Bytes trakBox =
        box("trak", cat({tkhd(1), box("mdia", cat({mdhd(1000, 0), box("minf", box("stbl", stbl))}))}));
    Reader r(plainFile({trakBox}));
    ASSERT_TRUE(r.whole());
    const auto s = r.samples();
    // Chunk 1 is empty, chunk 3 has the unknown description. avc3 carries its parameter sets in
    // band: its configuration record is empty.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].kind, 6);
    EXPECT_EQ(s[0].size, 0);
    EXPECT_EQ(s[1].offset, 200);
    EXPECT_EQ(s[2].offset, 210);
}

TEST(IsoBoxSampleOutput, FragmentsRestartTheConfigurationAndTheKeyFrame) {
    auto traf = [](uint64_t time, uint32_t dataOffset) {
        // The first sample is a key frame by the run's first-sample flags, the others not.
        return cat({tfhd(1, 0), tfdt(time),
                    trun(0x705, dataOffset, {{100, 30, 0x10000, 0}, {100, 40, 0x10000, 0}, {100, 50, 0x10000, 0}},
                         0x2000000)});
    };
    const Bytes file = fragmentedFile({traf(0, 200), traf(300, 200)});
    Reader r(file);
    const auto s = fragmentSamples(r);
    ASSERT_EQ(s.size(), 8u);
    const int32_t kinds[] = {6, 5, 5, 5, 6, 5, 5, 5};
    const uint8_t flags[] = {1, 1, 0, 0, 1, 1, 0, 0};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(s[i].kind, kinds[i]) << i;
        EXPECT_EQ(s[i].syncFlags, flags[i]) << i;
    }
    EXPECT_EQ(s[5].decodeTime, 300 * kSecond / 1000);
    // The run's data offset counts from the moof's first byte.
    EXPECT_EQ(s[1].offset, topLevelBox(file, "moof", 0) + 200);
    EXPECT_EQ(s[2].offset, s[1].offset + 30);
    EXPECT_EQ(s[5].offset, topLevelBox(file, "moof", 1) + 200);
    EXPECT_EQ(r.parser->totalSamples, 4);
}

// Key frames of a fragment come from its samples' flags, wherever the flags are given.
TEST(IsoBoxSampleOutput, FragmentKeyFramesFollowTheSampleFlags) {
    constexpr uint32_t kNonKey = 0x1010000;  // depends on others, non-sync
    constexpr uint32_t kKey = 0x2000000;     // depends on none
    struct Row {
        const char* name;
        Bytes trex;
        Bytes traf;
        std::vector<uint8_t> sync;  // of the four frames
    };
    const std::vector<RunSample> four = {{100, 10, 0, 0}, {100, 10, 0, 0}, {100, 10, 0, 0}, {100, 10, 0, 0}};
    const std::vector<RunSample> keyEveryTwo = {
        {100, 10, kKey, 0}, {100, 10, kNonKey, 0}, {100, 10, kKey, 0}, {100, 10, kNonKey, 0}};
    const std::vector<Row> rows = {
        {"flags in trex only: no key frame at all",
         trex(1, 1, 100, 10, kNonKey),
         cat({tfhd(1, 0), tfdt(0), trun(0x001, 200, four)}),
         {0, 0, 0, 0}},
        {"tfhd defaults override trex",
         trex(1, 1, 100, 10, kKey),
         cat({tfhd(1, 0x20, {kNonKey}), tfdt(0), trun(0x001, 200, four)}),
         {0, 0, 0, 0}},
        {"first-sample flags over tfhd defaults",
         trex(1, 1, 100, 10, kKey),
         cat({tfhd(1, 0x20, {kNonKey}), tfdt(0), trun(0x005, 200, four, kKey)}),
         {1, 0, 0, 0}},
        {"first-sample flags saying non-key",
         trex(1, 1, 100, 10, kKey),
         cat({tfhd(1, 0), tfdt(0), trun(0x005, 200, four, kNonKey)}),
         {0, 1, 1, 1}},
        {"per-sample flags, two key frames",
         trex(1, 1, 100, 10, kNonKey),
         cat({tfhd(1, 0), tfdt(0), trun(0x401, 200, keyEveryTwo)}),
         {1, 0, 1, 0}},
        {"all sync: default flags of zero",
         trex(1, 1, 100, 10, 0),
         cat({tfhd(1, 0), tfdt(0), trun(0x001, 200, four)}),
         {1, 1, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reader r(fragmentedFile({row.traf}, row.trex));
        const auto s = fragmentSamples(r);
        ASSERT_EQ(s.size(), 5u);
        EXPECT_EQ(s[0].kind, 6);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(s[i + 1].syncFlags, row.sync[i]) << i;
    }
}

TEST(IsoBoxSampleOutput, RunOffsetsAndCompositionInFragments) {
    const Bytes moofTraf = cat({tfhd(1, 0), tfdt(0), trun(0xB01, 16, {{1000, 10, 0, -1000}, {1000, 20, 0, 0}})});
    Reader r(fragmentedFile({moofTraf}));
    const auto s = fragmentSamples(r);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].compositionOffset, -kSecond);
    EXPECT_EQ(s[2].compositionOffset, 0);
}

TEST(IsoBoxSampleOutput, TrafWithTwoRunsKeepsTheSecond) {
    const Bytes traf =
        cat({tfhd(1, 0), tfdt(0), trun(0x201, 100, {{0, 1, 0, 0}, {0, 2, 0, 0}}), trun(0x201, 120, {{0, 7, 0, 0}})});
    Reader r(fragmentedFile({traf}));
    const auto s = fragmentSamples(r);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].size, 7);
}

TEST(IsoBoxSampleOutput, ExplicitBaseDataOffsetIsAbsolute) {
    const Bytes traf = cat({tfhd(1, 0x01, {4242}), tfdt(0), trun(0x201, 8, {{0, 5, 0, 0}})});
    Reader r(fragmentedFile({traf}));
    const auto s = fragmentSamples(r);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].offset, 4250);
}

TEST(IsoBoxSampleOutput, FragmentConfigurationReplacesTheFirstEntrysRecord) {
    const Bytes avcn = box("avcn", {1, 0x4D, 0x40, 0x1E, 0xFF, 0xE0, 0});
    const Bytes traf = cat({tfhd(1, 0), avcn, tfdt(0), trun(0x201, 8, {{0, 5, 0, 0}})});
    Reader r(fragmentedFile({traf}));
    const auto s = fragmentSamples(r);
    ASSERT_EQ(s.size(), 2u);
    ASSERT_EQ(s[0].kind, 6);
    ASSERT_NE(s[0].configData, nullptr);
    EXPECT_EQ((*s[0].configData)[1], 0x4D);
    EXPECT_EQ(s[0].size, 7);
    EXPECT_STREQ(r.track(0).codecString, "avc1.4d401e");

    // A record of another version stops the reader.
    const Bytes bad = cat({tfhd(1, 0), box("avcn", {2, 0x4D, 0x40, 0x1E}), tfdt(0), trun(0x201, 8, {{0, 5, 0, 0}})});
    Reader refused(fragmentedFile({bad}));
    ASSERT_TRUE(refused.whole());
    EXPECT_FALSE(refused.more());
    EXPECT_TRUE(refused.parser->stopped);
}

TEST(IsoBoxSampleOutput, TrackLeftOutOfAFragmentHasNoSamplesInIt) {
    Track video = avcTrack(1);
    Track audio = aacTrack(2);
    Bytes file =
        cat({ftyp(), box("moov", cat({mvhd(1000, 0), box("mvex", cat({trex(1, 1, 100, 0, 0), trex(2, 1, 1024, 0, 0)})),
                                      trak(video), trak(audio)}))});
    const Bytes both = cat({box("traf", cat({tfhd(1, 0), tfdt(0), trun(0x201, 300, {{0, 10, 0, 0}})})),
                            box("traf", cat({tfhd(2, 0), tfdt(0), trun(0x201, 310, {{0, 4, 0, 0}, {0, 4, 0, 0}})}))});
    const Bytes videoOnly = box("traf", cat({tfhd(1, 0), tfdt(100), trun(0x201, 300, {{0, 12, 0, 0}})}));
    file = cat({file, box("moof", cat({fullBox("mfhd", 0, 0, W().u32(1)), both})), box("mdat", Bytes(400, 0)),
                box("moof", cat({fullBox("mfhd", 0, 0, W().u32(2)), videoOnly})), box("mdat", Bytes(400, 0))});
    Reader r(file);
    const auto s = fragmentSamples(r);
    int audioSamples = 0;
    for (const SampleInfo& i : s) audioSamples += i.kind == 13;
    EXPECT_EQ(audioSamples, 2);
    EXPECT_EQ(s.back().kind, 5);
    EXPECT_EQ(s.back().size, 12);
    // The count keeps room for an AAC configuration record this fragment does not carry.
    EXPECT_EQ(r.parser->totalSamples, 1 + 1 + 1);
}
