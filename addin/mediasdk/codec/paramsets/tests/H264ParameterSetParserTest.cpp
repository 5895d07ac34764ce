#include <gtest/gtest.h>

#include <vector>

#include "BitWriter.h"
#include "RecordingSink.h"
#include "mediasdk/codec/paramsets/H264ParameterSetParser.h"

using namespace mediasdk;

namespace {

using Bytes = std::vector<uint8_t>;

struct Sps {
    int profile = 100;
    int constraints = 0;
    int level = 31;
    int chroma = 1;
    int depthLuma = 0;
    int depthChroma = 0;
    int maxRefFrames = 4;
    int widthMbsMinus1 = 79;
    int heightMapUnitsMinus1 = 44;
    bool frameMbsOnly = true;
    int cropBottom = -1;  // none
    bool vui = false;
    int aspectIndex = -1;  // none
    int matrix = -1;       // no colour description
};

Bytes h264Sps(const Sps& s) {
    BitWriter w;
    w.bits(s.profile, 8).bits(0, 3).bits(s.constraints, 5).bits(s.level, 8).ue(0);
    if (s.profile != 66 && s.profile != 77 && s.profile != 88) {
        w.ue(s.chroma);
        if (s.chroma == 3) w.flag(false);
        w.ue(s.depthLuma).ue(s.depthChroma).flag(false).flag(false);
    }
    w.ue(0).ue(0).ue(0).ue(s.maxRefFrames).flag(false).ue(s.widthMbsMinus1).ue(s.heightMapUnitsMinus1);
    w.flag(s.frameMbsOnly);
    if (!s.frameMbsOnly) w.flag(false);
    w.flag(true);
    w.flag(s.cropBottom >= 0);
    if (s.cropBottom >= 0) w.ue(0).ue(0).ue(0).ue(s.cropBottom);
    w.flag(s.vui);
    if (s.vui) {
        w.flag(s.aspectIndex >= 0);
        if (s.aspectIndex >= 0) w.bits(s.aspectIndex, 8);
        w.flag(false);
        w.flag(s.matrix >= 0);
        if (s.matrix >= 0) w.bits(5, 3).flag(false).flag(true).bits(1, 8).bits(1, 8).bits(s.matrix, 8);
        w.flag(false).flag(false).flag(false).flag(false).flag(false).flag(false);
    }
    return w.nal({0x67});
}

Bytes h264Pps(int sliceGroupsMinus1 = 0) {
    BitWriter w;
    w.ue(0).ue(0).flag(true).flag(false).ue(sliceGroupsMinus1);
    if (sliceGroupsMinus1 != 0) {
        w.ue(0);
        for (int i = 0; i <= sliceGroupsMinus1; ++i) w.ue(3);
    }
    w.ue(0).ue(0).flag(false).bits(0, 2).se(0).se(0).se(0).flag(true).flag(false).flag(false);
    return w.nal({0x68});
}

Bytes avcc(const std::vector<Bytes>& spss, const std::vector<Bytes>& ppss, int level = 31, int lengthSize = 4) {
    Bytes r = {1,
               uint8_t(spss.empty() ? 100 : spss[0][1]),
               0,
               uint8_t(level),
               uint8_t(0xFC | (lengthSize - 1)),
               uint8_t(0xE0 | spss.size())};
    for (const Bytes& s : spss) {
        r.push_back(uint8_t(s.size() >> 8));
        r.push_back(uint8_t(s.size()));
        r.insert(r.end(), s.begin(), s.end());
    }
    r.push_back(uint8_t(ppss.size()));
    for (const Bytes& p : ppss) {
        r.push_back(uint8_t(p.size() >> 8));
        r.push_back(uint8_t(p.size()));
        r.insert(r.end(), p.begin(), p.end());
    }
    return r;
}

Bytes accessUnit(const std::vector<Bytes>& nals, int lengthSize = 4) {
    Bytes au;
    for (const Bytes& n : nals) {
        for (int i = lengthSize - 1; i >= 0; --i) au.push_back(uint8_t(n.size() >> (8 * i)));
        au.insert(au.end(), n.begin(), n.end());
    }
    return au;
}

const Bytes kStartCode = {0, 0, 0, 1};

bool configure(H264ParameterSetParser& p, const Bytes& record, uint8_t mode, bool keep = true) {
    return p.configure(record.data(), int32_t(record.size()), keep, mode);
}

int32_t process(H264ParameterSetParser& p, const Bytes& au, bool check = false) {
    return p.processAccessUnit(77, au.data(), int32_t(au.size()), check);
}

}  // namespace

TEST(H264ParameterSetParser, WritesParameterSetsAfterStartCodes) {
    const Bytes sps = h264Sps({});
    const Bytes pps = h264Pps();
    H264ParameterSetParser parser;
    RecordingSink sink;
    parser.setSink(&sink);
    ASSERT_TRUE(configure(parser, avcc({sps}, {pps}), 1));
    ASSERT_EQ(sink.calls.size(), 4u);
    EXPECT_EQ(sink.calls[0].bytes, kStartCode);
    EXPECT_TRUE(sink.calls[0].first);
    EXPECT_EQ(sink.calls[1].bytes, sps);
    EXPECT_EQ(sink.calls[2].bytes, kStartCode);
    EXPECT_FALSE(sink.calls[2].first);
    EXPECT_EQ(sink.calls[3].bytes, pps);
    EXPECT_TRUE(sink.calls[3].last);
    for (const auto& c : sink.calls) EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(parser.codedWidth(), 1280);
    EXPECT_EQ(parser.codedHeight(), 720);
    EXPECT_EQ(parser.displayWidth(), 1280);
    EXPECT_EQ(parser.displayHeight(), 720);
    EXPECT_EQ(parser.colourMatrixCode(), 0);
    EXPECT_EQ(parser.profile(), 100);
    EXPECT_EQ(parser.level(), 31);
    EXPECT_EQ(parser.nalLengthSize(), 4);
    EXPECT_TRUE(parser.configured());
    EXPECT_TRUE(parser.hasConfiguration());
}

TEST(H264ParameterSetParser, DisplaySizeFromCropAndAspect) {
    struct Case {
        Sps sps;
        int cropBottom, width, height, colour;
    };
    Sps cropNoVui;
    cropNoVui.cropBottom = 4;
    Sps cropVui = cropNoVui;
    cropVui.vui = true;
    cropVui.aspectIndex = 14;
    Sps field;  // field coding doubles the map units and the vertical crop unit
    field.frameMbsOnly = false;
    field.heightMapUnitsMinus1 = 22;
    field.cropBottom = 2;
    field.vui = true;
    Sps tooMuchCrop = cropVui;
    tooMuchCrop.cropBottom = 360;
    Sps colour;
    colour.vui = true;
    colour.matrix = 9;
    const Case cases[] = {
        {cropNoVui, 8, 1280, 720, 0},   {cropVui, 8, 1706, 712, 0}, {field, 8, 1280, 728, 0},
        {tooMuchCrop, 0, 1706, 720, 0}, {colour, 0, 1280, 720, 4},
    };
    for (const Case& c : cases) {
        H264ParameterSetParser parser;
        ASSERT_TRUE(configure(parser, avcc({h264Sps(c.sps)}, {h264Pps()}), 0));
        EXPECT_EQ(parser.cropBottom(), c.cropBottom);
        EXPECT_EQ(parser.displayWidth(), c.width);
        EXPECT_EQ(parser.displayHeight(), c.height);
        EXPECT_EQ(parser.colourMatrixCode(), c.colour);
    }
}

TEST(H264ParameterSetParser, ModeOneHoldsToDecoderLimits) {
    std::vector<Sps> refused(14);
    refused[0].profile = 110;
    refused[1].profile = 122;
    refused[2].chroma = 2;
    refused[3].depthLuma = 2;
    refused[4].frameMbsOnly = false;
    refused[5].widthMbsMinus1 = 10;
    refused[6].widthMbsMinus1 = 257;
    refused[7].heightMapUnitsMinus1 = 8;
    refused[8].heightMapUnitsMinus1 = 257;
    refused[9].maxRefFrames = 17;
    const int matrices[] = {0, 3, 4, 7};
    for (int i = 0; i < 4; ++i) {
        refused[10 + i].vui = true;
        refused[10 + i].matrix = matrices[i];
    }
    for (const Sps& s : refused) {
        const Bytes record = avcc({h264Sps(s)}, {h264Pps()});
        H264ParameterSetParser strict;
        EXPECT_FALSE(configure(strict, record, 1));
        EXPECT_FALSE(strict.configured());
        H264ParameterSetParser lenient;
        EXPECT_TRUE(configure(lenient, record, 0));
    }
    // Slice groups are refused after the SPS went to the sink.
    const Bytes record = avcc({h264Sps({})}, {h264Pps(1)});
    H264ParameterSetParser strict;
    RecordingSink sink;
    strict.setSink(&sink);
    EXPECT_FALSE(configure(strict, record, 1));
    EXPECT_EQ(sink.calls.size(), 2u);
    H264ParameterSetParser lenient;
    EXPECT_TRUE(configure(lenient, record, 0));
    EXPECT_EQ(lenient.pictureParameters().sliceGroupCount, 2);
}

TEST(H264ParameterSetParser, MalformedRecordsKeepAnEarlierConfiguration) {
    const Bytes good = avcc({h264Sps({})}, {h264Pps()});
    Bytes version2 = good;
    version2[0] = 2;
    Bytes badProfile = good;
    badProfile[1] = 44;
    Bytes cutInSps(good.begin(), good.begin() + 12);
    Bytes cutBeforePps(good.begin(), good.end() - int(h264Pps().size()) - 3);
    Bytes cutInPps(good.begin(), good.end() - 1);
    const Bytes refused[] = {Bytes{},      Bytes{1},   Bytes(good.begin(), good.begin() + 5),
                             version2,     badProfile, cutInSps,
                             cutBeforePps, cutInPps};
    for (const Bytes& r : refused) {
        H264ParameterSetParser fresh;
        EXPECT_FALSE(configure(fresh, r, 0));
        EXPECT_FALSE(fresh.configured());
    }
    // No PPS: false on a fresh parser, true on one configured before.
    const Bytes noPps = avcc({h264Sps({})}, {});
    H264ParameterSetParser parser;
    EXPECT_FALSE(configure(parser, noPps, 0));
    ASSERT_TRUE(configure(parser, good, 0));
    EXPECT_TRUE(configure(parser, noPps, 0));
    EXPECT_FALSE(configure(parser, version2, 0));
    EXPECT_TRUE(parser.configured());
    EXPECT_EQ(parser.displayWidth(), 1280);
}

TEST(H264ParameterSetParser, RaisedLevelMakesAnInBandSpsAChange) {
    Sps low;
    low.level = 30;
    const Bytes sps = h264Sps(low);
    const Bytes record = avcc({sps}, {h264Pps()}, 40);
    H264ParameterSetParser parser;
    ASSERT_TRUE(configure(parser, record, 0));
    EXPECT_FALSE(parser.sameConfiguration(record.data(), int32_t(record.size())));
    const Bytes slice = {0x65, 0x88, 0x84, 0x00};
    EXPECT_EQ(process(parser, accessUnit({sps, slice}), true), kAccessUnitParameterSetChanged);
    Bytes raised = sps;
    raised[3] = 40;
    EXPECT_EQ(process(parser, accessUnit({raised, slice}), true), kAccessUnitDone);
    EXPECT_EQ(process(parser, accessUnit({sps, slice}), false), kAccessUnitDone);
    ASSERT_TRUE(parser.reconfigure(1));
    EXPECT_EQ(parser.sequenceParameters().level_idc, 40);
}

TEST(H264ParameterSetParser, AccessUnitsBecomeStartCodeStreams) {
    const Bytes slice = {0x65, 0x88, 0x00, 0x00, 0x01, 0x99, 0x77};
    const Bytes aud = {0x09, 0xF0};
    Bytes output[3];
    const int lengthSizes[] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        H264ParameterSetParser parser;
        RecordingSink sink;
        EXPECT_EQ(process(parser, accessUnit({aud, slice}, lengthSizes[i])), kAccessUnitNotConfigured);
        ASSERT_TRUE(configure(parser, avcc({h264Sps({})}, {h264Pps()}, 31, lengthSizes[i]), 0));
        parser.setSink(&sink);
        EXPECT_EQ(process(parser, accessUnit({aud, slice}, lengthSizes[i])), kAccessUnitDone);
        for (const auto& c : sink.calls) EXPECT_EQ(c.time, 77);
        // The inner 00 00 01 splits the slice into two units.
        ASSERT_EQ(sink.calls.size(), 6u);
        EXPECT_EQ(sink.calls[3].bytes, (Bytes{0x65, 0x88}));
        EXPECT_EQ(sink.calls[4].bytes, kStartCode);
        EXPECT_EQ(sink.calls[5].bytes, (Bytes{0x99, 0x77}));
        output[i] = sink.stream();
    }
    EXPECT_EQ(output[0], output[1]);
    EXPECT_EQ(output[1], output[2]);

    H264ParameterSetParser parser;
    ASSERT_TRUE(configure(parser, avcc({h264Sps({})}, {h264Pps()}), 0));
    RecordingSink refusing;
    refusing.refuseAt = 1;
    parser.setSink(&refusing);
    EXPECT_EQ(process(parser, accessUnit({aud})), kAccessUnitSinkRefused);
    // A length past the end is cut to what is there.
    RecordingSink sink;
    parser.setSink(&sink);
    Bytes cut = accessUnit({slice});
    cut[3] = 200;
    EXPECT_EQ(process(parser, cut), kAccessUnitDone);
    EXPECT_EQ(sink.stream().size(), 4 + slice.size() + 4 - 3);
}

TEST(H264ParameterSetParser, FramePackingSeiSetsTheStereoLayout) {
    auto sei = [](int type, bool flipped, bool quincunx, bool cancel) {
        BitWriter w;
        w.ue(0).flag(cancel);
        if (!cancel) w.bits(type, 7).flag(quincunx).bits(1, 6).flag(flipped).flag(false).bits(0, 4).bits(0, 16);
        w.bits(0, 8).ue(0).flag(false);
        Bytes payload = w.nal({});
        Bytes unit = {0x06, 45, uint8_t(payload.size())};
        unit.insert(unit.end(), payload.begin(), payload.end());
        unit.push_back(0x80);
        return unit;
    };
    struct Case {
        int type;
        bool flipped, quincunx, cancel;
        int fillerUnits;
        int layout;
    };
    const Case cases[] = {
        {4, false, false, false, 0, kStereoTopAndBottom}, {3, false, false, false, 16, kStereoSideBySide},
        {3, true, false, false, 0, kStereoNone},          {4, false, false, false, 17, kStereoNone},
        {4, false, false, true, 0, kStereoNone},
    };
    const Bytes filler = {0x01, 0x9A, 0x00, 0x11, 0x22};
    for (const Case& c : cases) {
        H264ParameterSetParser parser;
        ASSERT_TRUE(configure(parser, avcc({h264Sps({})}, {h264Pps()}), 0));
        std::vector<Bytes> units(size_t(c.fillerUnits), filler);
        units.push_back(sei(c.type, c.flipped, c.quincunx, c.cancel));
        EXPECT_EQ(process(parser, accessUnit(units)), kAccessUnitDone);
        EXPECT_EQ(parser.stereoLayout(), c.layout) << c.type << " after " << c.fillerUnits;
    }
    // A checkerboard without quincunx is not what the scan looks for: a later one still counts.
    H264ParameterSetParser parser;
    ASSERT_TRUE(configure(parser, avcc({h264Sps({})}, {h264Pps()}), 0));
    EXPECT_EQ(process(parser, accessUnit({sei(0, false, false, false), sei(4, false, false, false)})), kAccessUnitDone);
    EXPECT_EQ(parser.stereoLayout(), kStereoTopAndBottom);
}

TEST(H264ParameterSetParser, KeepsTheConfigurationSampleAndLeavesItUnchanged) {
    Sps low;
    low.level = 30;
    Bytes record = avcc({h264Sps(low)}, {h264Pps()}, 40);
    const Bytes original = record;
    MediaSample* config = new MediaSample(kMediaVideo, kSampleAVCConfig, 0);
    config->setPayload(nullptr, record.data(), int32_t(record.size()));
    MediaSample* other = new MediaSample(kMediaVideo, kSampleAVCConfig, 0);
    other->setPayload(nullptr, record.data(), int32_t(record.size()));
    {
        H264ParameterSetParser parser;
        EXPECT_FALSE(parser.hasConfiguration());
        ASSERT_TRUE(parser.configure(config, true, 0));
        EXPECT_EQ(config->count(), 2);
        EXPECT_EQ(parser.keptConfiguration(), config);
        EXPECT_EQ(record, original);
        EXPECT_EQ(parser.sequenceParameters().level_idc, 40);
        // Taking another sample releases the first.
        ASSERT_TRUE(parser.configure(other, true, 0));
        EXPECT_EQ(config->count(), 1);
        EXPECT_EQ(other->count(), 2);
        const Bytes slice = {0x65, 0x88, 0x84, 0x00};
        MediaSample* au = new MediaSample(kMediaVideo, kSampleKeyFrame, 5);
        Bytes unit = accessUnit({h264Sps(low), slice});
        au->setPayload(nullptr, unit.data(), int32_t(unit.size()));
        EXPECT_EQ(parser.processAccessUnit(au, true), kAccessUnitParameterSetChanged);
        au->release();
    }
    EXPECT_EQ(other->count(), 1);
    config->release();
    other->release();
}
