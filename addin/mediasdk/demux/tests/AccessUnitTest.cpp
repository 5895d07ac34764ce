// H.264 and HEVC access units cut out of transport-stream video PES packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "DemuxTestSupport.h"
#include "mediasdk/demux/M2TSDemuxer.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

using demuxtest::Bytes;
using demuxtest::TsWriter;

constexpr int kPmtPid = 0x1000;
constexpr int kVideoPid = 0x200;

// H.264 units (first byte = header); HEVC units carry two header bytes.
const Bytes kAud{0x09, 0xF0};
const Bytes kSps{0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50};
const Bytes kPps{0x68, 0xEB, 0xE3, 0xCB};
const Bytes kSei{0x06, 0x05, 0x01, 0x00, 0x80};
const Bytes kIdr{0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSlice{0x41, 0x9A, 0x02, 0x04};

Bytes hevcUnit(int type, Bytes body = {0x11, 0x22}) {
    Bytes u{uint8_t(type << 1), 0x01};
    u.insert(u.end(), body.begin(), body.end());
    return u;
}

Bytes annexB(const std::vector<Bytes>& units) {
    Bytes out;
    for (const Bytes& u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

Bytes withTrailingZeros(Bytes b) {
    b.insert(b.end(), {0, 0, 0, 0});
    return b;
}

struct VideoStream {
    explicit VideoStream(int type) {
        w.section(0, demuxtest::pat({{1, kPmtPid}}));
        w.section(kPmtPid, demuxtest::pmt({{type, kVideoPid, {}}}));
    }
    void pes(int64_t pts, const Bytes& payload) { w.pes(kVideoPid, demuxtest::pesPacket(0xE0, pts, payload, -1)); }
    // Demuxes with the final flush (or without it) and answers what came.
    std::vector<RecordedSample> run(int32_t flag = 1, int32_t limit = 0, std::vector<int32_t>* errors = nullptr) {
        demuxtest::Rig rig(new M2TSDemuxer(), w.out, 188);
        if (limit > 0) static_cast<M2TSDemuxer*>(rig.demuxer.get())->setAccessUnitLimit(limit);
        rig.demuxer->parseHeader(&rig.completion);
        rig.demuxer->parse(flag);
        if (errors != nullptr) *errors = rig.receiver.errors();
        return rig.receiver.samplesOf(kMediaVideo);
    }
    TsWriter w;
};

TEST(AccessUnits, DelimitedH264UnitWithItsParameterSets) {
    VideoStream v(0x1B);
    v.pes(90000, annexB({kAud, kSps, kPps, kSei, kIdr}));
    v.pes(93600, annexB({kAud, kSlice}));
    const auto s = v.run(0);
    // The second unit has no delimiter behind it: the end of the segment's data completes it.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].kind, kSampleAVCConfig);
    EXPECT_EQ(s[0].time, 1000000000);
    EXPECT_EQ(s[0].videoCodec, kCodecH264);
    EXPECT_EQ(s[1].kind, kSampleKeyFrame);
    EXPECT_EQ(s[1].time, 1000000000);
    EXPECT_EQ(demuxtest::lengthPrefixedUnits(s[1].payload), (std::vector<Bytes>{kAud, kSps, kPps, kSei, kIdr}));
    EXPECT_EQ(s[2].kind, kSampleFrame);
    EXPECT_EQ(s[2].time, 1040000000);
    EXPECT_EQ(demuxtest::lengthPrefixedUnits(s[2].payload), (std::vector<Bytes>{kAud, kSlice}));
}

TEST(AccessUnits, EachSegmentsLastUnitComesAtItsEndAndOnlyOnce) {
    VideoStream first(0x1B);
    first.pes(0, annexB({kAud, kIdr}));
    first.pes(3600, annexB({kAud, kSlice}));
    // The next segment carries its tables again and begins with a delimiter.
    VideoStream second(0x1B);
    second.pes(7200, annexB({kAud, kIdr}));
    demuxtest::Rig rig(new M2TSDemuxer(), first.w.out, 188);
    rig.demuxer->parseHeader(&rig.completion);
    EXPECT_EQ(rig.demuxer->parse(0), kDemuxEndOfData);
    auto times = [&] {
        std::vector<int64_t> out;
        for (const RecordedSample& s : rig.receiver.samplesOf(kMediaVideo)) out.push_back(s.time);
        return out;
    };
    EXPECT_EQ(times(), (std::vector<int64_t>{0, 40000000}));
    EXPECT_FALSE(rig.demuxer->hasPendingData());
    // A block-mode caller asks again at the end of the data: nothing comes a second time.
    EXPECT_EQ(rig.demuxer->parseFor(0, 1000000000), kDemuxEndOfData);
    EXPECT_EQ(times(), (std::vector<int64_t>{0, 40000000}));
    rig.source.appendData(second.w.out);
    EXPECT_EQ(rig.demuxer->parse(1), kDemuxEndOfData);
    EXPECT_EQ(times(), (std::vector<int64_t>{0, 40000000, 80000000}));
}

TEST(AccessUnits, CuttingEdges) {
    struct Case {
        const char* name;
        int streamType;
        std::vector<Bytes> pesPayloads;  // each at 90000 ticks apart from 0
        int32_t flag;
        std::vector<int32_t> kinds;  // video samples, in order
        std::vector<size_t> units;   // NAL units of each frame sample
        std::vector<int64_t> times;
    };
    const Bytes idrUnit = annexB({kAud, kIdr});
    Bytes split = annexB({kAud, kSlice, kSlice});
    const Bytes splitHead(split.begin(), split.end() - 3);
    const Bytes splitTail(split.end() - 3, split.end());
    const Case cases[] = {
        {"no final delimiter: the end of the data delivers the last unit",
         0x1B,
         {idrUnit, annexB({kAud, kSlice})},
         0,
         {kSampleKeyFrame, kSampleFrame},
         {2, 2},
         {0, 1000000000}},
        {"the same at the end of the stream",
         0x1B,
         {idrUnit, annexB({kAud, kSlice})},
         1,
         {kSampleKeyFrame, kSampleFrame},
         {2, 2},
         {0, 1000000000}},
        {"trailing zero bytes after the last unit",
         0x1B,
         {idrUnit, withTrailingZeros(annexB({kAud, kSlice}))},
         0,
         {kSampleKeyFrame, kSampleFrame},
         {2, 2},
         {0, 1000000000}},
        {"units before the first delimiter form a unit at time 0",
         0x1B,
         {annexB({kSlice}), idrUnit},
         1,
         {kSampleFrame, kSampleKeyFrame},
         {1, 2},
         {0, 1000000000}},
        {"a unit split over two PES comes whole",
         0x1B,
         {splitHead, splitTail, annexB({kAud, kSlice})},
         0,
         {kSampleFrame, kSampleFrame},
         {3, 2},
         {0, 2000000000}},
        {"HEVC RASL joins the unit and is not key",
         0x24,
         {annexB({hevcUnit(35), hevcUnit(9)}), annexB({hevcUnit(35), hevcUnit(5)}),
          annexB({hevcUnit(35), hevcUnit(1)})},
         0,
         {kSampleFrame, kSampleFrame, kSampleFrame},
         {2, 2, 2},
         {0, 1000000000, 2000000000}},
        {"HEVC IDR and CRA are key",
         0x24,
         {annexB({hevcUnit(35), hevcUnit(19)}), annexB({hevcUnit(35), hevcUnit(21)}),
          annexB({hevcUnit(35), hevcUnit(1)})},
         0,
         {kSampleKeyFrame, kSampleKeyFrame, kSampleFrame},
         {2, 2, 2},
         {0, 1000000000, 2000000000}},
        {"HEVC without a VPS gets no configuration record",
         0x24,
         {annexB({hevcUnit(35), hevcUnit(33), hevcUnit(34), hevcUnit(19)})},
         1,
         {kSampleKeyFrame},
         {4},
         {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoStream v(c.streamType);
        for (size_t i = 0; i < c.pesPayloads.size(); ++i) v.pes(int64_t(90000 * i), c.pesPayloads[i]);
        const auto s = v.run(c.flag);
        ASSERT_EQ(s.size(), c.kinds.size());
        for (size_t i = 0; i < s.size(); ++i) {
            EXPECT_EQ(s[i].kind, c.kinds[i]) << i;
            EXPECT_EQ(s[i].time, c.times[i]) << i;
            EXPECT_EQ(demuxtest::lengthPrefixedUnits(s[i].payload).size(), c.units[i]) << i;
        }
    }
}

TEST(AccessUnits, HevcRecordWithAllThreeParameterSets) {
    VideoStream v(0x24);
    v.pes(0, annexB({hevcUnit(35), hevcUnit(32), hevcUnit(33), hevcUnit(34), hevcUnit(19)}));
    const auto s = v.run(1);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].kind, kSampleHEVCConfig);
    EXPECT_EQ(s[0].videoCodec, kCodecHEVC);
    EXPECT_EQ(s[1].kind, kSampleKeyFrame);
}

TEST(AccessUnits, FourByteStartCodeZeroStaysOutOfTheUnitBefore) {
    VideoStream v(0x1B);
    Bytes payload = annexB({kAud, kIdr});
    payload.insert(payload.end(), {0, 0, 1});  // a 3-byte code after a 4-byte one
    payload.insert(payload.end(), kSlice.begin(), kSlice.end());
    v.pes(0, payload);
    const auto s = v.run(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(demuxtest::lengthPrefixedUnits(s[0].payload), (std::vector<Bytes>{kAud, kIdr, kSlice}));
}

TEST(AccessUnits, UndelimitedUnitIsDroppedAndReportedAtTheBound) {
    VideoStream v(0x1B);
    // No delimiter anywhere: the unit grows PES by PES until the bound.
    const Bytes chunk = annexB({kIdr, Bytes(300, 0x5A)});
    for (int i = 0; i < 6; ++i) v.pes(i * 3600, chunk);
    std::vector<int32_t> errors;
    const auto s = v.run(1, 1000, &errors);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], kDemuxParseError);
    // What remains after the last drop comes at the end, below the bound.
    for (const RecordedSample& r : s) EXPECT_LE(r.payload.size(), 1000u);
}

// Video PES packets that are not the plain case (over several transport packets, a declared
// length never reached, a header longer than its first transport packet, a loss, a second video
// PID, the unit bound reached mid-packet, a packet cut by the end of a segment) give their units
// whole, in order, or drop exactly the units they damage.
TEST(AccessUnits, VideoPacketsComeWholeHoweverTheyAreCollected) {
    constexpr int kSecondPid = 0x201;
    const Bytes bigIdr = [] {
        Bytes b = kIdr;
        b.insert(b.end(), 500, 0x5A);
        return b;
    }();
    const Bytes bigSlice = [] {
        Bytes b = kSlice;
        b.insert(b.end(), 400, 0x3C);
        return b;
    }();
    struct Frame {
        int64_t time;
        std::vector<Bytes> units;
    };
    struct Case {
        const char* name;
        std::function<void(TsWriter&)> write;  // after the PAT and a PMT of two H.264 PIDs
        size_t segmentEnd;                     // packets of the first segment; 0: one segment
        int32_t limit;
        std::vector<Frame> frames;
        size_t errors;
    };
    auto pes = [](TsWriter& w, int pid, int64_t pts, const Bytes& payload, int lengthField = -2) {
        w.pes(pid, demuxtest::pesPacket(0xE0, pts, payload, lengthField));
    };
    const Case cases[] = {
        {"bounded packets over several transport packets",
         [&](TsWriter& w) {
             pes(w, kVideoPid, 0, annexB({kAud, bigIdr}));
             pes(w, kVideoPid, 90000, annexB({kAud, bigSlice}));
         },
         0,
         0,
         {{0, {kAud, bigIdr}}, {1000000000, {kAud, bigSlice}}},
         0},
        {"a declared length that is never reached drops that packet",
         [&](TsWriter& w) {
             pes(w, kVideoPid, 0, annexB({kAud, bigIdr}), 900);
             pes(w, kVideoPid, 90000, annexB({kAud, kSlice}));
         },
         0,
         0,
         {{1000000000, {kAud, kSlice}}},
         0},
        {"a header longer than its first transport packet",
         [&](TsWriter& w) {
             Bytes p = demuxtest::pesPacket(0xE0, 0, annexB({kAud, bigIdr}), -1);
             p.insert(p.begin() + 14, 200, 0xFF);  // stuffing after the PTS
             p[8] = uint8_t(5 + 200);
             w.pes(kVideoPid, p);
             pes(w, kVideoPid, 90000, annexB({kAud, kSlice}));
         },
         0,
         0,
         {{0, {kAud, bigIdr}}, {1000000000, {kAud, kSlice}}},
         0},
        {"a lost transport packet drops the unit it was in and the one waiting",
         [&](TsWriter& w) {
             pes(w, kVideoPid, 0, annexB({kAud, kIdr}));
             const Bytes p = demuxtest::pesPacket(0xE0, 90000, annexB({kAud, bigSlice}));
             for (size_t at = 0; at < p.size(); at += 184) {
                 if (at == 184) {
                     ++w.counters[kVideoPid];
                     continue;
                 }
                 w.packet(kVideoPid, at == 0,
                          Bytes(p.begin() + long(at), p.begin() + long(std::min(p.size(), at + 184))));
             }
             pes(w, kVideoPid, 180000, annexB({kAud, kSlice}));
         },
         0,
         0,
         {{2000000000, {kAud, kSlice}}},
         0},
        {"two video PIDs share the units in the order their packets complete",
         [&](TsWriter& w) {
             pes(w, kVideoPid, 0, annexB({kAud, bigIdr}));
             pes(w, kSecondPid, 90000, annexB({kAud, bigSlice}));
             pes(w, kVideoPid, 180000, annexB({kAud, kSlice}));
             pes(w, kSecondPid, 270000, annexB({kAud, bigSlice}));
         },
         0,
         0,
         {{0, {kAud, bigIdr}},
          {1000000000, {kAud, bigSlice}},
          {2000000000, {kAud, kSlice}},
          {3000000000, {kAud, bigSlice}}},
         0},
        {"the bound reached in the middle of a packet",
         [&](TsWriter& w) {
             pes(w, kVideoPid, 0, annexB({kAud, bigIdr}));
             pes(w, kVideoPid, 90000, annexB({kAud, bigSlice, bigSlice}));
         },
         0,
         1000,
         {{1000000000, {kAud, bigSlice, bigSlice}}},
         1},
        {"a packet whose declared length the segment does not reach waits for the next one",
         [&](TsWriter& w) {
             pes(w, kVideoPid, 0, annexB({kAud, bigIdr}));
             pes(w, kVideoPid, 90000, annexB({kAud, bigSlice}));
         },
         2 + 3 + 2,
         0,
         {{0, {kAud, bigIdr}}, {1000000000, {kAud, bigSlice}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TsWriter w;
        w.section(0, demuxtest::pat({{1, kPmtPid}}));
        w.section(kPmtPid, demuxtest::pmt({{0x1B, kVideoPid, {}}, {0x1B, kSecondPid, {}}}));
        c.write(w);
        const size_t cut = c.segmentEnd > 0 ? c.segmentEnd * 188 : w.out.size();
        demuxtest::Rig rig(new M2TSDemuxer(), Bytes(w.out.begin(), w.out.begin() + long(cut)), 188);
        if (c.limit > 0) static_cast<M2TSDemuxer*>(rig.demuxer.get())->setAccessUnitLimit(c.limit);
        rig.demuxer->parseHeader(&rig.completion);
        if (cut < w.out.size()) {
            rig.demuxer->parse(0);
            rig.source.appendData(Bytes(w.out.begin() + long(cut), w.out.end()));
        }
        rig.demuxer->parse(1);
        std::vector<Frame> got;
        for (const RecordedSample& r : rig.receiver.samplesOf(kMediaVideo))
            if (r.kind == kSampleKeyFrame || r.kind == kSampleFrame)
                got.push_back({r.time, demuxtest::lengthPrefixedUnits(r.payload)});
        ASSERT_EQ(got.size(), c.frames.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].time, c.frames[i].time) << i;
            EXPECT_EQ(got[i].units, c.frames[i].units) << i;
        }
        EXPECT_EQ(rig.receiver.errors().size(), c.errors);
    }
}

}  // namespace
