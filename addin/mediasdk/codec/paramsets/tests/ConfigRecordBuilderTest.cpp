#include <gtest/gtest.h>

#include <numeric>

#include "HevcTestStreams.h"
#include "mediasdk/codec/paramsets/ConfigRecordBuilder.h"
#include "mediasdk/codec/paramsets/HEVCParameterSetParser.h"

using namespace mediasdk;

using namespace hevctest;

namespace {

Bytes build(const ConfigRecordBuilder& b) {
    Bytes out(size_t(b.recordSize()), 0xEE);
    EXPECT_EQ(b.write(out.data(), int32_t(out.size())), int32_t(out.size()));
    return out;
}

Bytes filled(size_t n, uint8_t first) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), first);
    return b;
}

}  // namespace

TEST(ConfigRecordBuilder, AvcLayout) {
    Bytes sps = {0x67, 100, 0, 31, 0xAC, 0xD9, 0x40, 0x50, 0x05, 0xBB};
    Bytes pps = {0x68, 0xEB, 0xE3, 0xCB};
    ConfigRecordBuilder b;
    b.setSequenceParameterSet(sps.data(), sps.size());
    EXPECT_EQ(b.recordSize(), 0);
    b.setPictureParameterSet(pps.data(), pps.size());
    ASSERT_EQ(b.recordSize(), 25);
    const Bytes r = build(b);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 8), (Bytes{0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x0A}));
    EXPECT_EQ(Bytes(r.begin() + 8, r.begin() + 18), sps);
    EXPECT_EQ(Bytes(r.begin() + 18, r.begin() + 21), (Bytes{0x01, 0x00, 0x04}));
    EXPECT_EQ(Bytes(r.begin() + 21, r.end()), pps);

    Bytes small(24, 0xEE);
    EXPECT_EQ(b.write(small.data(), int32_t(small.size())), 0);
    EXPECT_EQ(small, Bytes(24, 0xEE));
    // Too long for a 16-bit length: no record from a cut unit.
    Bytes huge(70000, 0x41);
    b.setPictureParameterSet(huge.data(), huge.size());
    EXPECT_EQ(b.recordSize(), 0);
    b.setPictureParameterSet(pps.data(), 0);
    EXPECT_EQ(b.recordSize(), 0);
    b.reset();
    EXPECT_EQ(b.recordSize(), 0);
}

TEST(ConfigRecordBuilder, HevcLayoutFromTheSps) {
    const Bytes vpsBytes = filled(25, 0x40);
    const Bytes spsBytes = filled(30, 0x42);
    const Bytes ppsBytes = filled(7, 0x44);
    ConfigRecordBuilder b;
    b.setVideoParameterSet(vpsBytes.data(), vpsBytes.size());
    b.setSequenceParameterSet(spsBytes.data(), spsBytes.size());
    EXPECT_EQ(b.recordSize(), 0);
    b.setPictureParameterSet(ppsBytes.data(), ppsBytes.size());
    ASSERT_EQ(b.recordSize(), 100);
    const Bytes r = build(b);
    EXPECT_EQ(Bytes(r.begin() + 22, r.begin() + 28), (Bytes{0x03, 0xA0, 0x00, 0x01, 0x00, 0x19}));
    EXPECT_EQ(Bytes(r.begin() + 28, r.begin() + 53), vpsBytes);
    EXPECT_EQ(r[53], 0xA1);
    EXPECT_EQ(r[88], 0xA2);
    EXPECT_EQ(Bytes(r.end() - 7, r.end()), ppsBytes);

    Sps main10;
    main10.tier = 1;
    main10.profileIdc = 2;
    main10.compatibility = 0x20000000;
    main10.bitDepthMinus8 = 2;
    main10.nesting = false;
    main10.vui = true;
    main10.timing = true;
    main10.minSpatialSegmentation = 7;
    const Bytes realSps = sps(main10);
    const Bytes realVps = hevctest::vps();
    const Bytes realPps = hevctest::pps();
    b.setVideoParameterSet(realVps.data(), realVps.size());
    b.setSequenceParameterSet(realSps.data(), realSps.size());
    b.setPictureParameterSet(realPps.data(), realPps.size());
    const Bytes h = build(b);
    EXPECT_EQ(h[1], 0x22);
    EXPECT_EQ(Bytes(h.begin() + 2, h.begin() + 6), (Bytes{0x20, 0x00, 0x00, 0x00}));
    EXPECT_EQ(h[6], 0x90);
    EXPECT_EQ(h[12], 93);
    EXPECT_EQ(Bytes(h.begin() + 13, h.begin() + 15), (Bytes{0xF0, 0x07}));
    EXPECT_EQ(h[16], 0xFD);
    EXPECT_EQ(h[17], 0xFA);
    EXPECT_EQ(h[18], 0xFA);
    EXPECT_EQ(h[21], 0x0B);
    // The record reads back through the parser.
    HEVCParameterSetParser parser;
    ASSERT_TRUE(parser.configure(h.data(), int32_t(h.size()), false, 0));
    EXPECT_EQ(parser.displayWidth(), 1920);
    EXPECT_EQ(parser.nalLengthSize(), 4);
}
