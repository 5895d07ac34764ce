// What the writer makes reads back through SParser to the same values, and a few byte vectors
// worked out by hand pin the layout, so that writer and reader cannot drift apart together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "core/splay/SShapeParser.h"
#include "dwz/DwzWriter.h"

namespace {

SParser Over(const std::vector<uint8_t>& bytes) {
    SParser p;
    p.Attach(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    return p;
}

GeomMatrix Matrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty) {
    GeomMatrix m;
    m.a = a, m.b = b, m.c = c, m.d = d, m.tx = tx, m.ty = ty;
    return m;
}

TEST(DwzWriterTest, RecordsReadBackUnchanged) {
    const SRECT rects[] = {{0, 0, 0, 0}, {-1, 1, -20, 20}, {-0x400000, 0x3FFFFF, 7, 8}, {-(1 << 30), (1 << 30) - 1, 0, 3}};
    const GeomMatrix matrices[] = {
        Matrix(0x10000, 0, 0, 0x10000, 0, 0),       Matrix(0x18000, 0, 0, -0x8000, 0, 0),
        Matrix(0x10000, 0x4000, -0x4000, 0x10000, 0, 0), Matrix(0x10000, 0, 0, 0x10000, -5, 123456),
        Matrix(-0x7FFFFF, 1, -1, 0x7FFFFF, -(1 << 30), (1 << 30) - 1),
    };
    auto cx = [](int32_t kind, int16_t rm, int16_t gm, int16_t bm, int16_t am, int16_t ra, int16_t ga, int16_t ba,
                 int16_t aa) {
        ColorTransformRecord c;
        c.kind = kind, c.rMul = rm, c.gMul = gm, c.bMul = bm, c.aMul = am;
        c.rAdd = ra, c.gAdd = ga, c.bAdd = ba, c.aAdd = aa;
        return c;
    };
    const int32_t both = ColorTransformRecord::kHasAdd | ColorTransformRecord::kHasMultiply;
    const ColorTransformRecord transforms[] = {
        cx(0, 256, 256, 256, 256, 0, 0, 0, 0),
        cx(ColorTransformRecord::kHasMultiply, 0, 128, -256, 512, 0, 0, 0, 0),
        cx(ColorTransformRecord::kHasAdd, 256, 256, 256, 256, -255, 255, 1, -1),
        cx(both, -16384, 16383, 0, 1, -16384, 16383, 0, -7),
    };
    DwzBitWriter w;
    for (const SRECT& r : rects) w.PutRect(r);
    for (const GeomMatrix& m : matrices) w.PutMatrix(m);
    for (const ColorTransformRecord& c : transforms) {
        w.PutColorTransform(c, true);
        w.PutColorTransform(c, false);
    }
    w.PutColor(0x80FF0001u, true);
    w.PutColor(0x00123456u, false);
    w.PutString("label");
    w.PutString("");
    w.PutU8(0xFE);
    w.PutU16(0xBEEF);
    w.PutU32(0xDEADBEEFu);
    std::vector<uint8_t> bytes = w.Take();

    SParser p = Over(bytes);
    for (const SRECT& r : rects) {
        SRECT got;
        p.GetRect(&got);
        EXPECT_EQ(got, r);
    }
    for (const GeomMatrix& m : matrices) {
        GeomMatrix got;
        p.GetMatrix(&got);
        EXPECT_EQ(got.a, m.a);
        EXPECT_EQ(got.b, m.b);
        EXPECT_EQ(got.c, m.c);
        EXPECT_EQ(got.d, m.d);
        EXPECT_EQ(got.tx, m.tx);
        EXPECT_EQ(got.ty, m.ty);
    }
    for (const ColorTransformRecord& c : transforms) {
        ColorTransformRecord got;
        p.GetColorTransform(&got, true);
        EXPECT_EQ(got, c);
        // Without alpha the alpha channel keeps its neutral values.
        ColorTransformRecord noAlpha = c;
        noAlpha.aMul = ColorTransformRecord::kUnitMultiplier;
        noAlpha.aAdd = 0;
        p.GetColorTransform(&got, false);
        EXPECT_EQ(got, noAlpha);
    }
    EXPECT_EQ(p.GetColor(true), 0x80FF0001u);
    EXPECT_EQ(p.GetColor(false), 0xFF123456u);
    EXPECT_STREQ(p.GetString(), "label");
    EXPECT_STREQ(p.GetString(), "");
    EXPECT_EQ(p.GetByte(), 0xFE);
    EXPECT_EQ(p.GetWord(), 0xBEEF);
    EXPECT_EQ(p.GetDWord(), 0xDEADBEEFu);
    EXPECT_FALSE(p.Failed());
    EXPECT_EQ(p.Pos(), p.End());
}

TEST(DwzWriterTest, TagsReadBackInBothForms) {
    std::vector<uint8_t> tags;
    const std::vector<uint8_t> bodies[] = {{}, {1, 2, 3}, std::vector<uint8_t>(62, 7), std::vector<uint8_t>(63, 8),
                                           std::vector<uint8_t>(70000, 9)};
    for (const auto& body : bodies) {
        for (bool forceLong : {false, true}) {
            std::vector<uint8_t> t = DwzWriter::TagBytes(kTagDefineFont4, body, forceLong);
            tags.insert(tags.end(), t.begin(), t.end());
        }
    }
    SParser p;
    p.AttachTags(tags.data(), 0, static_cast<int32_t>(tags.size()), static_cast<int32_t>(tags.size()));
    for (const auto& body : bodies) {
        for (int i = 0; i < 2; ++i) {
            int32_t length = -1;
            ASSERT_EQ(p.GetTag(&length), kTagDefineFont4);
            ASSERT_EQ(length, static_cast<int32_t>(body.size()));
            std::vector<uint8_t> got(body.size());
            if (!body.empty()) p.GetData(got.data(), length);
            EXPECT_EQ(got, body);
            p.SkipTag();
        }
    }
    int32_t length = 0;
    EXPECT_EQ(p.GetTag(&length), -1);
}

TEST(DwzWriterTest, HandComputedBytes) {
    DwzBitWriter w;
    w.PutRect(SRECT{0, 11000, 0, 8000});
    EXPECT_EQ(w.Take(), (std::vector<uint8_t>{0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00}));

    // A short tag: code 43 << 6 | 3; a long one: code 12 << 6 | 0x3F, then the u32 length.
    EXPECT_EQ(DwzWriter::TagBytes(kTagFrameLabel, {'a', 'b', 0}), (std::vector<uint8_t>{0xC3, 0x0A, 'a', 'b', 0}));
    EXPECT_EQ(DwzWriter::TagBytes(kTagDoAction, {0}, true),
              (std::vector<uint8_t>{0x3F, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00}));

    // The smallest movie: version 8, an empty frame, 12 frames a second, one frame.
    DwzWriter movie(8, SRECT{0, 0, 0, 0}, 0x0C00);
    movie.ShowFrame();
    EXPECT_EQ(movie.Finish(false), (std::vector<uint8_t>{'D', 'W', 'Z', 8, 18, 0, 0, 0, 0x08, 0x00, 0x00, 0x0C,
                                                         0x01, 0x00, 0x40, 0x00, 0x00, 0x00}));

    // A glyph without styles: sizes 0 and 0, a move to (10, -3) in 5 bits, a horizontal edge of 7
    // in 4 bits, the end.
    DwzShapeWriter glyph(0);
    glyph.MoveTo(10, -3);
    glyph.LineTo(17, -3);
    EXPECT_EQ(glyph.FinishGlyph(), (std::vector<uint8_t>{0x00, 0x04, 0xAA, 0xEE, 0x43, 0x80}));
}

TEST(DwzWriterTest, CompressedMovieInflatesToThePlainOne) {
    DwzWriter movie(10, SRECT{0, 4000, 0, 3000}, 0x1800);
    movie.FileAttributes(kDwzAttrScriptVM);
    movie.SetBackgroundColor(0x336699);
    movie.FrameLabel("start");
    movie.ShowFrame();
    std::vector<uint8_t> plain = movie.Finish(false);
    std::vector<uint8_t> packed = movie.Finish(true);
    ASSERT_GT(packed.size(), 8u);
    EXPECT_EQ(packed[0], 'D');
    EXPECT_EQ(packed[2], 'C');
    EXPECT_TRUE(std::equal(plain.begin() + 3, plain.begin() + 8, packed.begin() + 3));  // version, length
    std::vector<uint8_t> out(plain.size() - 8);
    uLongf size = out.size();
    ASSERT_EQ(uncompress(out.data(), &size, packed.data() + 8, packed.size() - 8), Z_OK);
    EXPECT_EQ(size, out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + 8));
}

TEST(DwzWriterTest, ShapesReadBackThroughTheShapeParser) {
    for (int32_t tag : {static_cast<int32_t>(kTagDefineShape), static_cast<int32_t>(kTagDefineShape3)}) {
        SCOPED_TRACE(tag);
        DwzShapeWriter shape(tag);
        int32_t red = shape.AddSolidFill(0x80FF0000u);
        int32_t blue = shape.AddSolidFill(0xFF0000FFu);
        int32_t line = shape.AddLineStyle(40, 0xFF00FF00u);
        shape.MoveTo(-100, 200);
        shape.SetFill0(red);
        shape.SetLine(line);
        shape.LineTo(1000, 200);
        shape.LineTo(1000, -3000);
        shape.CurveTo(-40000, 5, -100, 200);
        shape.SetFill1(blue);
        shape.SetFill0(0);
        shape.LineTo(-100, 201);
        shape.MoveTo(0, 0);
        shape.CurveTo(1, 1, 2, 0);
        std::vector<uint8_t> body = shape.Finish();

        SShapeParser p;
        p.Init(nullptr, nullptr, body.data(), 0, static_cast<int32_t>(body.size()), nullptr);
        ASSERT_TRUE(p.ReadStyles(tag));
        ASSERT_EQ(p.FillCount(), 2);
        ASSERT_EQ(p.LineCount(), 1);
        uint32_t opaque = tag == kTagDefineShape3 ? 0 : 0xFF000000u;
        EXPECT_EQ(p.FillColor(0), 0x80FF0000u | opaque);
        EXPECT_EQ(p.FillColor(1), 0xFF0000FFu);
        EXPECT_EQ(p.LineWidth(0), 40);
        EXPECT_EQ(p.LineColor(0), 0xFF00FF00u);

        SShapeEdge e;
        EXPECT_EQ(p.GetEdge(&e),
                  static_cast<int32_t>(kShapeStateMoveTo | kShapeStateFillStyle0 | kShapeStateLineStyle));
        EXPECT_EQ(p.PenX(), -100);
        EXPECT_EQ(p.PenY(), 200);
        EXPECT_EQ(p.Fill0(), red);
        EXPECT_EQ(p.Line(), line);
        struct Want {
            int32_t result;
            bool curved;
            int32_t cx, cy, ax, ay;
        };
        const Want want[] = {
            {0, false, 1000, 200, 1000, 200},    {0, false, 1000, -3000, 1000, -3000},
            {0, true, -40000, 5, -100, 200},      {static_cast<int32_t>(kShapeStateFillStyle0 | kShapeStateFillStyle1), false, 0, 0, 0, 0},
            {0, false, -100, 201, -100, 201},    {static_cast<int32_t>(kShapeStateMoveTo), false, 0, 0, 0, 0},
            {0, true, 1, 1, 2, 0},
        };
        for (const Want& w : want) {
            ASSERT_EQ(p.GetEdge(&e), w.result);
            if (w.result != 0) continue;
            EXPECT_EQ(e.curved, w.curved);
            EXPECT_EQ(e.controlX, w.cx);
            EXPECT_EQ(e.controlY, w.cy);
            EXPECT_EQ(e.anchorX, w.ax);
            EXPECT_EQ(e.anchorY, w.ay);
        }
        EXPECT_EQ(p.Fill0(), 0);
        EXPECT_EQ(p.Fill1(), blue);
        EXPECT_EQ(p.GetEdge(&e), SShapeParser::kShapeEnd);
        EXPECT_FALSE(p.Failed());
        EXPECT_EQ(p.Pos(), p.End());
    }
}

// Edges longer than a record's 17-bit deltas come back as pieces that fit, on the asked line or
// curve, ending where asked; the parser reads the whole shape.
TEST(DwzWriterTest, LongEdgesAreWrittenInPiecesThatFit) {
    struct Edge {
        bool curved;
        int32_t cx, cy, ax, ay;
    };
    const Edge edges[] = {
        {false, 0, 0, 131040, 0},                       // the first just too long for one record
        {false, 0, 0, -70000, 300001},                  // steep, in both signs
        {true, 400000, -250000, 2000, 1000},            // a control point far off
        {false, 0, 0, 65535 + 2000, 1000},              // the longest that fits as one
        {true, 1000000000, -700000000, 2000000000, 9},  // 31-bit deltas
    };
    DwzShapeWriter shape(kTagDefineShape3);
    shape.SetFill0(shape.AddSolidFill(0xFF102030u));
    shape.MoveTo(0, 0);
    for (const Edge& e : edges) e.curved ? shape.CurveTo(e.cx, e.cy, e.ax, e.ay) : shape.LineTo(e.ax, e.ay);
    std::vector<uint8_t> body = shape.Finish();

    SShapeParser p;
    p.Init(nullptr, nullptr, body.data(), 0, static_cast<int32_t>(body.size()), nullptr);
    ASSERT_TRUE(p.ReadStyles(kTagDefineShape3));
    SShapeEdge e;
    ASSERT_EQ(p.GetEdge(&e), static_cast<int32_t>(kShapeStateMoveTo | kShapeStateFillStyle0));
    int64_t x = 0, y = 0;
    auto nextEdge = [&](int64_t* px, int64_t* py, bool* curved, int64_t* ctlx, int64_t* ctly) {
        if (p.GetEdge(&e) != 0) return false;
        *curved = e.curved, *ctlx = e.controlX, *ctly = e.controlY, *px = e.anchorX, *py = e.anchorY;
        return true;
    };
    int32_t records = 0;
    for (size_t k = 0; k < std::size(edges); ++k) {
        SCOPED_TRACE(k);
        const Edge& want = edges[k];
        const int64_t x0 = x, y0 = y;
        int32_t pieces = 0;
        double along = 0;
        while (x != want.ax || y != want.ay) {
            int64_t nx, ny, cx, cy;
            bool curved = false;
            ASSERT_TRUE(nextEdge(&nx, &ny, &curved, &cx, &cy)) << "pieces end early at " << x << ", " << y;
            ++pieces, ++records;
            EXPECT_EQ(curved, want.curved);
            for (int64_t d : {cx - x, cy - y, nx - cx, ny - cy}) EXPECT_LE(std::abs(d), 65535);
            if (!want.curved) {
                // On the asked line within a twip.
                const double lx = want.ax - static_cast<double>(x0), ly = want.ay - static_cast<double>(y0);
                const double off = std::abs((nx - x0) * ly - (ny - y0) * lx) / std::hypot(lx, ly);
                EXPECT_LE(off, 1.0);
            } else {
                // The piece's end lies on the asked curve within a pixel (each halving rounds):
                // the nearest point sampled past the last piece's, then by Gauss-Newton steps.
                auto at = [&](double t, double a, double c, double b) {
                    return (1 - t) * (1 - t) * a + 2 * t * (1 - t) * c + t * t * b;
                };
                double best = 1e300;
                const double from = along;
                for (int32_t i = 0; i <= 256; ++i) {
                    const double t = from + (1 - from) * std::pow(i / 256.0, 3);  // densest just past it
                    const double d = std::hypot(at(t, x0, want.cx, want.ax) - nx, at(t, y0, want.cy, want.ay) - ny);
                    if (d < best) best = d, along = t;
                }
                for (int32_t i = 0; i < 60; ++i) {
                    const double qx = at(along, x0, want.cx, want.ax), qy = at(along, y0, want.cy, want.ay);
                    const double dx = 2 * ((1 - along) * (want.cx - x0) + along * (want.ax - want.cx));
                    const double dy = 2 * ((1 - along) * (want.cy - y0) + along * (want.ay - want.cy));
                    const double f = (qx - nx) * dx + (qy - ny) * dy;
                    const double df = dx * dx + dy * dy;
                    if (df <= 0) break;
                    along = std::clamp(along - f / df, 0.0, 1.0);
                }
                const double off =
                    std::hypot(at(along, x0, want.cx, want.ax) - nx, at(along, y0, want.cy, want.ay) - ny);
                EXPECT_LE(off, 16.0) << nx << ", " << ny;
            }
            x = nx, y = ny;
        }
        EXPECT_GE(pieces, 1);
    }
    EXPECT_EQ(p.GetEdge(&e), SShapeParser::kShapeEnd);
    EXPECT_FALSE(p.Failed());
    EXPECT_EQ(p.Pos(), p.End());
    EXPECT_GT(records, 8);
}

}  // namespace
