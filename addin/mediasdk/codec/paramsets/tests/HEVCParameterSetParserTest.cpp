#include <gtest/gtest.h>

#include "HevcTestStreams.h"
#include "RecordingSink.h"
#include "mediasdk/codec/paramsets/HEVCParameterSetParser.h"

using namespace mediasdk;

using namespace hevctest;

namespace {

const Bytes kStartCode = {0, 0, 0, 1};

bool configure(HEVCParameterSetParser& p, const Bytes& record) {
    return p.configure(record.data(), int32_t(record.size()), true, 1);
}

// Set 0 has two pictures before and one after; set 1 is predicted from set 0 with a delta of -1
// and keeps three of its four candidates, so set 2, predicted from set 1, reads four flags.
void predictedSets(BitWriter& w) {
    w.ue(3);
    w.ue(2).ue(1).ue(0).flag(true).ue(0).flag(true).ue(0).flag(true);
    w.flag(true).flag(true).ue(0);
    for (int j = 0; j < 4; ++j) w.flag(true);
    w.flag(true).flag(false).ue(1);
    for (int j = 0; j < 4; ++j) w.flag(true);
}

void tooManySets(BitWriter& w) { w.ue(65); }

}  // namespace

TEST(HEVCParameterSetParser, WritesEachArrayAfterAStartCode) {
    const Bytes s = sps({});
    HEVCParameterSetParser parser;
    RecordingSink sink;
    parser.setSink(&sink);
    ASSERT_TRUE(configure(parser, hvcc({vps(), s, pps()})));
    ASSERT_EQ(sink.calls.size(), 7u);
    const Bytes expected[] = {kStartCode, vps(), kStartCode, s, kStartCode, pps(), {}};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(sink.calls[i].bytes, expected[i]) << i;
        EXPECT_EQ(sink.calls[i].first, i == 0);
        EXPECT_EQ(sink.calls[i].last, i == 6);
    }
    EXPECT_EQ(parser.codedWidth(), 1920);
    EXPECT_EQ(parser.displayHeight(), 1080);
    const HEVCSequenceParameters& p = parser.sequenceParameters();
    EXPECT_EQ(p.general.profile_idc, 1);
    EXPECT_EQ(p.general.level_idc, 93);
    EXPECT_EQ(p.general.profile_compatibility_flags, 0x6u);
    EXPECT_EQ(p.general.progressive_source_flag, 1);
    EXPECT_EQ(p.general.frame_only_constraint_flag, 1);
    EXPECT_EQ(parser.colourMatrixCode(), 1);
}

TEST(HEVCParameterSetParser, ShortAndTruncatedRecords) {
    HEVCParameterSetParser parser;
    RecordingSink sink;
    parser.setSink(&sink);
    const Bytes shortRecord(21, 0);
    ASSERT_TRUE(configure(parser, shortRecord));
    EXPECT_EQ(parser.nalLengthSize(), 0);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_TRUE(sink.calls[0].bytes.empty());
    EXPECT_TRUE(sink.calls[0].first);
    EXPECT_TRUE(sink.calls[0].last);
    // An access unit with no room for lengths ends at once.
    const Bytes au = {0, 0, 0, 2, 0x26, 0x01};
    EXPECT_EQ(parser.processAccessUnit(0, au.data(), int32_t(au.size()), false), kAccessUnitDone);

    Bytes full = hvcc({vps(), sps({}), pps()});
    const Bytes cuts[] = {Bytes(full.begin(), full.end() - 1), Bytes(full.begin(), full.begin() + 26)};
    for (const Bytes& cut : cuts) {
        HEVCParameterSetParser p;
        EXPECT_FALSE(configure(p, cut));
        EXPECT_FALSE(p.configured());
    }
    Bytes refusedSink = full;
    HEVCParameterSetParser p;
    RecordingSink refusing;
    refusing.refuseAt = 6;
    p.setSink(&refusing);
    EXPECT_FALSE(configure(p, refusedSink));
}

TEST(HEVCParameterSetParser, DisplaySizes) {
    struct Case {
        Sps sps;
        int codedHeight, width, height;
    };
    Sps conformance;
    conformance.height = 1088;
    conformance.confBottom = 4;
    Sps conformanceVui = conformance;
    conformanceVui.vui = true;
    Sps aspect14;
    aspect14.vui = true;
    aspect14.aspectIndex = 14;
    Sps predicted;
    predicted.writeSets = predictedSets;
    predicted.vui = true;
    predicted.aspectIndex = 255;
    predicted.sarWidth = 4;
    predicted.sarHeight = 3;
    Sps tooMany;
    tooMany.writeSets = tooManySets;
    tooMany.vui = true;
    const Case cases[] = {
        {conformance, 1088, 1920, 1088}, {conformanceVui, 1088, 1920, 1080},
        {aspect14, 1080, 2560, 1080},    {predicted, 1080, 2560, 1080},
        {tooMany, 1080, 0, 0},
    };
    for (const Case& c : cases) {
        HEVCParameterSetParser parser;
        ASSERT_TRUE(configure(parser, hvcc({vps(), sps(c.sps), pps()})));
        EXPECT_EQ(parser.codedHeight(), c.codedHeight);
        EXPECT_EQ(parser.displayWidth(), c.width);
        EXPECT_EQ(parser.displayHeight(), c.height);
    }
    HEVCParameterSetParser parser;
    ASSERT_TRUE(configure(parser, hvcc({vps(), sps(predicted), pps()})));
    const HEVCSequenceParameters& p = parser.sequenceParameters();
    EXPECT_EQ(p.shortTermSets[1].num_negative_pics, 3);
    EXPECT_EQ(p.shortTermSets[1].num_positive_pics, 0);
    EXPECT_EQ(p.shortTermSets[1].deltaPocS0[2], -3);
}

TEST(HEVCParameterSetParser, BitstreamRestrictionAfterTimingAndHrd) {
    Sps s;
    s.vui = true;
    s.timing = true;
    s.minSpatialSegmentation = 7;
    HEVCParameterSetParser parser;
    ASSERT_TRUE(configure(parser, hvcc({vps(), sps(s), pps()})));
    const HEVCSequenceParameters& p = parser.sequenceParameters();
    EXPECT_EQ(p.vui_time_scale, 25u);
    EXPECT_EQ(p.min_spatial_segmentation_idc, 7);
    EXPECT_EQ(p.max_bytes_per_pic_denom, 2);
    EXPECT_EQ(p.log2_max_mv_length_vertical, 15);
}

TEST(HEVCParameterSetParser, AccessUnitsPassThroughWithTheirParameterSets) {
    HEVCParameterSetParser parser;
    const Bytes au0 = {0, 0, 0, 2, 0x26, 0x01};
    EXPECT_EQ(parser.processAccessUnit(0, au0.data(), int32_t(au0.size()), false), kAccessUnitNotConfigured);
    ASSERT_TRUE(configure(parser, hvcc({vps(), sps({}), pps()}, 2)));
    RecordingSink sink;
    parser.setSink(&sink);
    Sps other;
    other.width = 1280;
    const Bytes inBand = sps(other);
    Bytes au = {uint8_t(inBand.size() >> 8), uint8_t(inBand.size())};
    au.insert(au.end(), inBand.begin(), inBand.end());
    const Bytes slice = {0x26, 0x01, 0xAF, 0x00, 0x00, 0x01, 0x10};
    au.push_back(0);
    au.push_back(uint8_t(slice.size()));
    au.insert(au.end(), slice.begin(), slice.end());
    EXPECT_EQ(parser.processAccessUnit(5, au.data(), int32_t(au.size()), true), kAccessUnitDone);
    ASSERT_EQ(sink.calls.size(), 6u);
    EXPECT_EQ(sink.calls[1].bytes, inBand);
    EXPECT_EQ(sink.calls[3].bytes, (Bytes{0x26, 0x01, 0xAF}));
    EXPECT_EQ(sink.calls[5].bytes, (Bytes{0x10}));
    EXPECT_EQ(parser.codedWidth(), 1920);
}

TEST(HEVCParameterSetParser, FramePackingInPrefixSei) {
    BitWriter w;
    w.ue(0).flag(false).bits(4, 7).flag(false).bits(1, 6).flag(false).flag(false).bits(0, 4).bits(0, 16);
    w.bits(0, 8).flag(false).flag(false);
    const Bytes payload = w.nal({});
    Bytes sei = {0x4E, 0x01, 45, uint8_t(payload.size())};
    sei.insert(sei.end(), payload.begin(), payload.end());
    sei.push_back(0x80);
    Bytes au = {0, 0, 0, uint8_t(sei.size())};
    au.insert(au.end(), sei.begin(), sei.end());
    HEVCParameterSetParser parser;
    ASSERT_TRUE(configure(parser, hvcc({vps(), sps({}), pps()})));
    EXPECT_EQ(parser.processAccessUnit(0, au.data(), int32_t(au.size()), false), kAccessUnitDone);
    EXPECT_EQ(parser.stereoLayout(), kStereoTopAndBottom);
}
