// The reader against hand-computed bytes: integers, bit fields across refills, the records and
// the tag headers, and the one failure state that every read honours.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/splay/DwzTags.h"
#include "core/splay/PtrList.h"
#include "core/splay/SParser.h"
#include "core/splay/SShapeParser.h"
#include "core/splay/ShareableBuffer.h"
#include "platform/PlayerTrace.h"

namespace {

SParser Over(const std::vector<uint8_t>& bytes) {
    SParser p;
    p.Attach(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    return p;
}

TEST(SParserTest, IntegersAreLittleEndianAndAReadPastTheEndFailsForGood) {
    std::vector<uint8_t> bytes = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA};
    SParser p = Over(bytes);
    EXPECT_EQ(p.GetByte(), 0x01);
    EXPECT_EQ(p.GetWord(), 0x1234);
    EXPECT_EQ(p.GetDWord(), 0x12345678u);
    std::vector<std::string> trace;
    SetPlayerTraceObserver([&](const char* line) { trace.emplace_back(line); });
    EXPECT_EQ(p.GetWord(), 0);  // one byte left
    SetPlayerTraceObserver(nullptr);
    EXPECT_TRUE(p.Failed());
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0], "SetParserUnsafe called!\n");
    // The byte that is there is no longer read: the failure sticks.
    EXPECT_EQ(p.GetByte(), 0);
    uint8_t out = 0xEE;
    EXPECT_EQ(p.GetData(&out, 1), 0);
    EXPECT_EQ(out, 0xEE);
    EXPECT_EQ(p.GetBits(3), 0u);
}

TEST(SParserTest, BitsAreReadMostSignificantFirstAcrossRefills) {
    std::vector<uint8_t> bytes = {0b10110011, 0b01011100, 0xFF, 0x00, 0b11000000, 0x42};
    SParser p = Over(bytes);
    p.InitBits();
    EXPECT_EQ(p.GetBits(3), 0b101u);
    EXPECT_EQ(p.GetSBits(3), -4);  // 100
    EXPECT_EQ(p.GetBits(10), 0b1101011100u);
    EXPECT_EQ(p.GetBits(16), 0xFF00u);  // ends exactly at the first refill's end
    EXPECT_EQ(p.GetBit(), 1u);          // second refill
    EXPECT_EQ(p.GetSBits(2), -2);       // 10
    p.EndBits();
    EXPECT_EQ(p.Pos(), 5);
    EXPECT_EQ(p.GetByte(), 0x42);
    EXPECT_FALSE(p.Failed());
}

TEST(SParserTest, BitsPastTheDataFail) {
    std::vector<uint8_t> bytes = {0xFF, 0xFF};
    SParser p = Over(bytes);
    p.InitBits();
    EXPECT_EQ(p.GetBits(16), 0xFFFFu);  // the refill read zeros beyond, none consumed
    EXPECT_FALSE(p.Failed());
    EXPECT_EQ(p.GetBits(1), 0u);
    EXPECT_TRUE(p.Failed());
    p.EndBits();
    EXPECT_LE(p.Pos(), p.End());
}

TEST(SParserTest, RecordsReadFromHandComputedBytes) {
    std::vector<uint8_t> bytes = {
        0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00,                    // rect 0..11000, 0..8000
        0xC9, 0x80, 0x00, 0x20, 0x00, 0x2A, 0x40, 0x30, 0x04, 0xB2, 0x3B, 0x00,  // matrix
        0xE9, 0x00, 0x20, 0x3C, 0x03, 0xFF, 0xF6, 0x05, 0x00, 0x0C, 0x04,        // cxform with alpha
        0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x44,                                // colours
        'a',  'b',  0,    'c',  0,
    };
    SParser p = Over(bytes);
    SRECT r;
    p.GetRect(&r);
    EXPECT_EQ(r, (SRECT{0, 11000, 0, 8000}));
    GeomMatrix m;
    p.GetMatrix(&m);
    EXPECT_EQ(m.a, 0x18000);
    EXPECT_EQ(m.d, 0x8000);
    EXPECT_EQ(m.b, 0x100);
    EXPECT_EQ(m.c, -0x100);
    EXPECT_EQ(m.tx, 200);
    EXPECT_EQ(m.ty, -40);
    ColorTransformRecord cx;
    p.GetColorTransform(&cx, true);
    EXPECT_EQ(cx.kind, ColorTransformRecord::kHasAdd | ColorTransformRecord::kHasMultiply);
    EXPECT_EQ(cx.rMul, 256);
    EXPECT_EQ(cx.gMul, 128);
    EXPECT_EQ(cx.bMul, -64);
    EXPECT_EQ(cx.aMul, 255);
    EXPECT_EQ(cx.rAdd, -10);
    EXPECT_EQ(cx.gAdd, 20);
    EXPECT_EQ(cx.bAdd, 0);
    EXPECT_EQ(cx.aAdd, -255);
    EXPECT_EQ(p.GetColor(false), 0xFF112233u);
    EXPECT_EQ(p.GetColor(true), 0x44112233u);
    EXPECT_STREQ(p.GetString(), "ab");
    char* dup = p.GetStringDup();
    EXPECT_STREQ(dup, "c");
    delete[] dup;
    EXPECT_FALSE(p.Failed());
    EXPECT_EQ(p.Pos(), p.End());
}

TEST(SParserTest, AStringWithoutItsZeroFails) {
    std::vector<uint8_t> bytes = {'a', 'b', 'c', 0};
    SParser p;
    p.Attach(bytes.data(), 0, 3);  // the 0 lies outside the data
    EXPECT_EQ(p.GetString(), nullptr);
    EXPECT_TRUE(p.Failed());
}

TEST(SParserTest, TagHeadersShortLongIncompleteAndBroken) {
    // ShowFrame (short, empty), DoAction long form with 2 bytes, then a FrameLabel of 3 bytes.
    std::vector<uint8_t> bytes = {0x40, 0x00, 0x3F, 0x03, 0x02, 0x00, 0x00, 0x00, 0x96, 0x00, 0xC3, 0x0A, 'x', 0};
    struct Case {
        int32_t present;
        int32_t limit;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        {14, 15, {kTagShowFrame, kTagDoAction, -1}},  // the last tag needs 3 bytes, 2 are there
        {13, 40, {kTagShowFrame, kTagDoAction, -1}},  // not yet loaded
        {14, 13, {kTagShowFrame, kTagDoAction, -2}},  // reaches past the declared end
        {5, 5, {kTagShowFrame, -2}},                  // the long length is cut by the end
        {5, 40, {kTagShowFrame, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present);
        SParser p;
        p.AttachTags(bytes.data(), 0, c.present, c.limit);
        std::vector<int32_t> codes;
        for (;;) {
            int32_t length = 0;
            int32_t code = p.GetTag(&length);
            codes.push_back(code);
            if (code < 0) break;
            if (code == kTagDoAction) {
                EXPECT_EQ(length, 2);
                EXPECT_EQ(p.GetByte(), 0x96);
            }
            p.SkipTag();
        }
        EXPECT_EQ(codes, c.codes);
    }
}

TEST(SShapeParserTest, GlyphRecordsGiveMovesAndAbsoluteEdges) {
    std::vector<uint8_t> bytes = {0x10, 0x14, 0xE5, 0x0A, 0x74, 0xBC, 0x06, 0xAA, 0x89, 0x36, 0x2A, 0xC9, 0xC0};
    SShapeParser p;
    p.Init(nullptr, nullptr, bytes.data(), 0, static_cast<int32_t>(bytes.size()), nullptr);
    SShapeEdge e;
    EXPECT_EQ(p.GetEdge(&e), static_cast<int32_t>(kShapeStateMoveTo | kShapeStateFillStyle1));
    EXPECT_EQ(p.PenX(), 20);
    EXPECT_EQ(p.PenY(), 20);
    EXPECT_EQ(p.Fill1(), 1);
    struct Want {
        bool curved;
        int32_t cx, cy, ax, ay;
    };
    const Want want[] = {{false, 50, 20, 50, 20}, {false, 50, 60, 50, 60}, {true, 40, 70, 20, 45}};
    for (const Want& w : want) {
        ASSERT_EQ(p.GetEdge(&e), 0);
        EXPECT_EQ(e.curved, w.curved);
        EXPECT_EQ(e.controlX, w.cx);
        EXPECT_EQ(e.controlY, w.cy);
        EXPECT_EQ(e.anchorX, w.ax);
        EXPECT_EQ(e.anchorY, w.ay);
    }
    EXPECT_EQ(p.GetEdge(&e), SShapeParser::kShapeEnd);
    EXPECT_EQ(p.GetEdge(&e), SShapeParser::kShapeEnd);
    EXPECT_FALSE(p.Failed());

    // Cut anywhere inside, the walk ends and the parser is failed.
    for (int32_t cut = 1; cut < static_cast<int32_t>(bytes.size()) - 1; ++cut) {
        SShapeParser q;
        q.Init(nullptr, nullptr, bytes.data(), 0, cut, nullptr);
        int32_t steps = 0;
        while (q.GetEdge(&e) != SShapeParser::kShapeEnd) ASSERT_LT(++steps, 10);
        EXPECT_TRUE(q.Failed()) << cut;
    }
}

TEST(SShapeParserTest, TheMatrixMapsEdges) {
    std::vector<uint8_t> bytes = {0x10, 0x14, 0xE5, 0x0A, 0x74, 0xBC, 0x06, 0xAA, 0x89, 0x36, 0x2A, 0xC9, 0xC0};
    GeomMatrix m;
    m.a = 0x20000;  // x2
    m.d = 0x10000;
    m.tx = 5;
    SShapeParser p;
    p.Init(nullptr, nullptr, bytes.data(), 0, static_cast<int32_t>(bytes.size()), &m);
    SShapeEdge e;
    (void)p.GetEdge(&e);
    ASSERT_EQ(p.GetEdge(&e), 0);
    EXPECT_EQ(e.anchorX, 105);
    EXPECT_EQ(e.anchorY, 20);
}

// Line styles of the newer shape tag (the bytes of the fuzzer's shape4_lines seed): a 20-pixel
// line without caps, with a miter join and a linear gradient, and a solid one with square caps and
// a bevel join; an unknown kind for the line's fill is malformed.
TEST(SShapeParserTest, NewerLineStylesGiveTheirFlagsMiterAndFill) {
    std::vector<uint8_t> bytes = {0x00, 0x02, 0x90, 0x01, 0x68, 0x01, 0x00, 0x03, 0x10, 0xbc, 0xfa, 0x01,
                                  0xf4, 0x03, 0x4f, 0xa0, 0x00, 0x00, 0x02, 0x00, 0xff, 0x00, 0x00, 0xff,
                                  0xff, 0x00, 0x00, 0xff, 0xff, 0xc8, 0x00, 0x90, 0x02, 0x20, 0xa0, 0x40,
                                  0xff, 0x02, 0x25, 0x83, 0x20, 0x4b, 0x0f, 0x75, 0x14, 0x00, 0x00, 0x00};
    constexpr int32_t kFillAt = 8;
    SShapeParser p;
    p.Init(nullptr, nullptr, bytes.data(), 0, static_cast<int32_t>(bytes.size()), nullptr);
    ASSERT_TRUE(p.ReadStyles(kTagDefineShape4));
    ASSERT_EQ(p.LineCount(), 2);
    EXPECT_EQ(p.LineWidth(0), 400);
    EXPECT_EQ(p.LineFlags(0), 1 << kLineStartCapShift | kLineJoinMiter << kLineJoinShift | kLineHasFill | 1);
    EXPECT_EQ(p.LineMiterLimit(0), 0x300);
    EXPECT_EQ(p.LineFillPos(0), kFillAt);
    EXPECT_EQ(p.LineColor(0), 0u);
    EXPECT_EQ(p.LineFlags(1), 2 << kLineStartCapShift | 1 << kLineJoinShift | 2);
    EXPECT_EQ(p.LineMiterLimit(1), 3 << 8);
    EXPECT_EQ(p.LineFillPos(1), -1);
    EXPECT_EQ(p.LineColor(1), 0xFF20A040u);
    SShapeEdge e;
    EXPECT_EQ(p.GetEdge(&e), static_cast<int32_t>(kShapeStateMoveTo | kShapeStateLineStyle));
    EXPECT_EQ(p.Line(), 1);
    ASSERT_EQ(p.GetEdge(&e), 0);
    EXPECT_EQ(e.anchorX, 3000);
    EXPECT_EQ(e.anchorY, 600);
    EXPECT_EQ(p.GetEdge(&e), SShapeParser::kShapeEnd);
    EXPECT_FALSE(p.Failed());

    bytes[kFillAt] = 0x33;
    SShapeParser bad;
    bad.Init(nullptr, nullptr, bytes.data(), 0, static_cast<int32_t>(bytes.size()), nullptr);
    EXPECT_FALSE(bad.ReadStyles(kTagDefineShape4));
    EXPECT_EQ(bad.GetEdge(&e), SShapeParser::kShapeEnd);
}

TEST(ShareableBufferTest, TheLastReleaseFrees) {
    const uint8_t bytes[] = {1, 2, 3};
    ShareableBuffer* b = ShareableBuffer::Copy(bytes, 3);
    b->AddRef();
    EXPECT_EQ(b->RefCount(), 2);
    b->Release();
    EXPECT_EQ(b->Data()[2], 3);
    b->Release();  // ASan reports a leak or a double free otherwise
}

TEST(PtrListTest, AppendGrowsAndRemoveAtCloses) {
    PtrList list;
    list.Init();
    int values[20];
    for (int& v : values) ASSERT_TRUE(list.Append(&v));
    EXPECT_EQ(list.count, 20);
    list.RemoveAt(0);
    list.RemoveAt(18);
    list.RemoveAt(40);
    EXPECT_EQ(list.count, 18);
    EXPECT_EQ(list.Get(0), &values[1]);
    EXPECT_EQ(list.Get(17), &values[18]);
    EXPECT_EQ(list.Get(18), nullptr);
    list.Destroy();
}

}  // namespace
