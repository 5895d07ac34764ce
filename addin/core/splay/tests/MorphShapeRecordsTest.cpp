// Morph shapes written by the movie writer, read back and built at ratios: the shape at a ratio is
// read by the shape parser like any shape tag's body.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/MorphInterpolation.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/MorphShapeRecords.h"
#include "core/splay/MovieDisplayHooks.h"
#include "core/splay/SParser.h"
#include "core/splay/SShapeParser.h"
#include "dwz/DwzWriter.h"

namespace {

struct Edge {
    bool curved;
    int32_t cx, cy, ax, ay;
    bool operator==(const Edge&) const = default;
};

struct Parsed {
    bool ok = false;
    std::vector<uint32_t> fillColours;
    std::vector<uint16_t> lineWidths;
    std::vector<uint32_t> lineColours;
    std::vector<int32_t> styleFlags;  // each style change's flags, in order
    std::vector<Edge> edges;
};

Parsed Parse(const std::vector<uint8_t>& body) {
    Parsed out;
    SShapeParser shape;
    shape.Init(nullptr, nullptr, body.data(), 0, static_cast<int32_t>(body.size()), nullptr);
    if (!shape.ReadStyles(kTagDefineShape3)) return out;
    for (int32_t i = 0; i < shape.FillCount(); ++i) out.fillColours.push_back(shape.FillColor(i));
    for (int32_t i = 0; i < shape.LineCount(); ++i) {
        out.lineWidths.push_back(shape.LineWidth(i));
        out.lineColours.push_back(shape.LineColor(i));
    }
    SShapeEdge e;
    for (int32_t r = shape.GetEdge(&e); r != SShapeParser::kShapeEnd; r = shape.GetEdge(&e)) {
        if (r != 0)
            out.styleFlags.push_back(r);
        else
            out.edges.push_back(Edge{e.curved, e.controlX, e.controlY, e.anchorX, e.anchorY});
    }
    out.ok = !shape.Failed();
    return out;
}

// The tag body after the id, as the loader hands it over.
std::vector<uint8_t> Body(DwzMorphWriter& morph, const SRECT& start, const SRECT& end) {
    DwzBitWriter b;
    b.PutRect(start);
    b.PutRect(end);
    b.PutBytes(morph.Finish());
    return b.Take();
}

// A square that moves and grows, with a line whose width and colour change; its last edge is
// straight at the start and curved at the end.
std::vector<uint8_t> SquareMorph() {
    DwzMorphWriter morph;
    const int32_t fill = morph.AddSolidFill(0xFFFF0000, 0x800000FF);
    const int32_t line = morph.AddLineStyle(20, 100, 0xFF000000, 0xFFFFFFFF);
    morph.Start().SetFill1(fill);
    morph.Start().SetLine(line);
    morph.Start().MoveTo(0, 0);
    morph.End().MoveTo(1000, 2000);
    morph.Start().LineTo(400, 0);
    morph.End().LineTo(1800, 2000);
    morph.Start().LineTo(400, 400);
    morph.End().LineTo(1800, 2800);
    morph.Start().LineTo(0, 400);
    morph.End().LineTo(1000, 2800);
    morph.Start().LineTo(0, 0);
    morph.End().CurveTo(600, 2400, 1000, 2000);
    return Body(morph, SRECT{0, 400, 0, 400}, SRECT{1000, 1800, 2000, 2800});
}

TEST(MorphShapeRecords, ShapesAtTheEndsAndBetweenBlendEveryPointStyleAndColour) {
    const std::vector<uint8_t> body = SquareMorph();
    auto morph = MorphShapeRecords::Read(body.data(), static_cast<int32_t>(body.size()));
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph->StepCount(), 5u);
    EXPECT_EQ(morph->BoundsAt(0), (SRECT{0, 400, 0, 400}));
    EXPECT_EQ(morph->BoundsAt(65535), (SRECT{1000, 1800, 2000, 2800}));
    EXPECT_EQ(morph->BoundsAt(32768), (SRECT{500, 1100, 1000, 1600}));

    const Parsed start = Parse(morph->BodyAt(0, false));
    ASSERT_TRUE(start.ok);
    EXPECT_EQ(start.fillColours, (std::vector<uint32_t>{0xFFFF0000}));
    EXPECT_EQ(start.lineWidths, (std::vector<uint16_t>{20}));
    EXPECT_EQ(start.styleFlags,
              (std::vector<int32_t>{kShapeStateMoveTo | kShapeStateFillStyle1 | kShapeStateLineStyle}));
    // The straight last edge is the curve through its midpoint wherever its end form is a curve.
    EXPECT_EQ(
        start.edges,
        (std::vector<Edge>{
            {false, 400, 0, 400, 0}, {false, 400, 400, 400, 400}, {false, 0, 400, 0, 400}, {true, 0, 200, 0, 0}}));

    const Parsed end = Parse(morph->BodyAt(65535, false));
    ASSERT_TRUE(end.ok);
    EXPECT_EQ(end.fillColours, (std::vector<uint32_t>{0x800000FF}));
    EXPECT_EQ(end.lineWidths, (std::vector<uint16_t>{100}));
    EXPECT_EQ(end.lineColours, (std::vector<uint32_t>{0xFFFFFFFF}));
    EXPECT_EQ(end.edges, (std::vector<Edge>{{false, 1800, 2000, 1800, 2000},
                                            {false, 1800, 2800, 1800, 2800},
                                            {false, 1000, 2800, 1000, 2800},
                                            {true, 600, 2400, 1000, 2000}}));

    for (int32_t ratio : {1, 16384, 32768, 40000, 65534}) {
        const Parsed mid = Parse(morph->BodyAt(ratio, false));
        ASSERT_TRUE(mid.ok) << ratio;
        ASSERT_EQ(mid.edges.size(), 4u) << ratio;
        const uint8_t s[4] = {0xFF, 0, 0, 0xFF}, e[4] = {0, 0, 0xFF, 0x80};
        uint8_t c[4];
        InterpolateColor(s, e, ratio, c);
        EXPECT_EQ(mid.fillColours[0], uint32_t{c[3]} << 24 | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]);
        EXPECT_EQ(mid.lineWidths[0], InterpolateInt(20, 100, ratio));
        for (size_t i = 0; i < 4; ++i) {
            const Edge& a = start.edges[i];
            const Edge& b = end.edges[i];
            EXPECT_EQ(mid.edges[i], (Edge{i == 3, InterpolateInt(a.cx, b.cx, ratio), InterpolateInt(a.cy, b.cy, ratio),
                                          InterpolateInt(a.ax, b.ax, ratio), InterpolateInt(a.ay, b.ay, ratio)}))
                << "ratio " << ratio << " edge " << i;
        }
    }
}

// The display tree's own point test of a placed morph takes its bounds at the placement's ratio.
TEST(MorphShapeRecords, ThePlacedMorphIsFoundWhereItsRatioPutsIt) {
    InstallMovieDisplayHooks();  // a morph of no movie
    const std::vector<uint8_t> body = SquareMorph();
    SCharacter morph;
    morph.type = SCharacter::kMorphShape;
    morph.morph = MorphShapeRecords::Read(body.data(), static_cast<int32_t>(body.size()));
    ASSERT_NE(morph.morph, nullptr);
    morph.bounds = {0, 1800, 0, 2800};  // as the loader gives it: the shape at every ratio
    DisplayList list{nullptr};
    GeomMatrix identity;
    GeomMatrix::SetIdentity(&identity, nullptr);
    list.SetStageMatrix(identity);
    list.m_stageRect = {0, 4000, 0, 4000};
    PlaceObject place;
    place.flags = kPlaceHasCharacter | kPlaceHasMatrix | kPlaceHasRatio;
    place.character = &morph;
    place.depth = 1;
    place.matrix = identity;
    place.ratio = 0;
    SObject* object = list.PlaceObjectAt(place);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(list.FindObjectAtPoint({200, 200}), object);
    EXPECT_EQ(list.FindObjectAtPoint({1400, 2400}), nullptr);
    place.flags = kPlaceMove | kPlaceHasRatio;
    place.ratio = 65535;
    ASSERT_EQ(list.PlaceObjectAt(place), object);
    EXPECT_EQ(list.FindObjectAtPoint({200, 200}), nullptr);
    EXPECT_EQ(list.FindObjectAtPoint({1400, 2400}), object);
    SRECT r;
    object->CalcBounds(&r, true);
    EXPECT_EQ(r, (SRECT{1000, 1800, 2000, 2800}));
}

TEST(MorphShapeRecords, GradientMatricesAndStopsBlend) {
    DwzMorphWriter morph;
    GeomMatrix start, end;
    GeomMatrix::SetIdentity(&start, nullptr);
    GeomMatrix::SetIdentity(&end, nullptr);
    end.a = end.d = 0x20000;
    end.tx = 4000;
    const int32_t fill = morph.AddGradientFill(kFillLinearGradient, start, end,
                                               {{0, 0xFFFF0000, 0, 0xFF0000FF}, {255, 0xFF00FF00, 128, 0x00000000}});
    morph.Start().SetFill1(fill);
    morph.Start().MoveTo(0, 0);
    morph.End().MoveTo(0, 0);
    morph.Start().LineTo(400, 400);
    morph.End().LineTo(800, 800);
    morph.Start().LineTo(0, 0);
    morph.End().LineTo(0, 0);
    const std::vector<uint8_t> body = Body(morph, SRECT{0, 400, 0, 400}, SRECT{0, 800, 0, 800});
    auto records = MorphShapeRecords::Read(body.data(), static_cast<int32_t>(body.size()));
    ASSERT_NE(records, nullptr);
    for (bool dwz8 : {false, true}) {
        const std::vector<uint8_t> at = records->BodyAt(32768, dwz8);
        ASSERT_TRUE(Parse(at).ok);
        SParser p;
        p.Attach(at.data(), 0, static_cast<int32_t>(at.size()));
        EXPECT_EQ(p.GetByte(), 1);
        EXPECT_EQ(p.GetByte(), kFillLinearGradient);
        GeomMatrix m;
        p.GetMatrix(&m);
        // Float blends are written back as fixed: 1.5 either way.
        EXPECT_EQ(m.a, 0x18000) << dwz8;
        EXPECT_EQ(m.d, 0x18000) << dwz8;
        EXPECT_EQ(m.tx, 2000);
        EXPECT_EQ(p.GetByte(), 2);
        EXPECT_EQ(p.GetByte(), 0);
        EXPECT_EQ(p.GetColor(true), 0xFF800080u);
        EXPECT_EQ(p.GetByte(), InterpolateInt(255, 128, 32768));
        EXPECT_EQ(p.GetColor(true), 0x80008000u);
        EXPECT_FALSE(p.Failed());
    }
}

// The newer tag's line styles keep their flags and miter limit; its shapes are DefineShape4's,
// bounded by the blended edge bounds, stroked within the blended bounds with strokes.
TEST(MorphShapeRecords, TheNewerTagBuildsShapesWithLineStylesOfTheSecondKind) {
    DwzMorphWriter morph;
    const uint16_t flags = static_cast<uint16_t>(kLineJoinMiter << kLineJoinShift);
    const int32_t line = morph.AddLineStyle2(40, 80, flags, 3 << 8, 0xFF102030, 0xFF302010);
    morph.Start().SetLine(line);
    morph.Start().MoveTo(100, 100);
    morph.End().MoveTo(100, 100);
    morph.Start().LineTo(300, 100);
    morph.End().LineTo(500, 100);
    DwzBitWriter b;
    b.PutRect(SRECT{80, 320, 80, 120});
    b.PutRect(SRECT{60, 540, 60, 140});
    b.PutRect(SRECT{100, 300, 100, 100});
    b.PutRect(SRECT{100, 500, 100, 100});
    b.PutU8(kShape4ScalingStrokes);
    b.PutBytes(morph.Finish());
    const std::vector<uint8_t> body = b.Take();
    auto records = MorphShapeRecords::Read(body.data(), static_cast<int32_t>(body.size()), true);
    ASSERT_NE(records, nullptr);
    SCharacter source;
    source.id = 7;
    auto shape = records->ShapeAt(&source, 32768, false);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->tagCode, kTagDefineShape4);
    EXPECT_EQ(shape->shapeFlags, kShape4ScalingStrokes);
    EXPECT_EQ(shape->bounds, (SRECT{100, 400, 100, 100}));
    EXPECT_EQ(shape->strokeBounds, (SRECT{70, 430, 70, 130}));
    EXPECT_EQ(records->ShapeAt(&source, 32768, false), shape);  // kept
    SShapeParser parser;
    parser.Init(nullptr, nullptr, shape->data, 0, shape->dataLength, nullptr);
    ASSERT_TRUE(parser.ReadStyles(kTagDefineShape4));
    ASSERT_EQ(parser.LineCount(), 1);
    EXPECT_EQ(parser.LineWidth(0), 60);
    EXPECT_EQ(parser.LineFlags(0), flags);
    EXPECT_EQ(parser.LineMiterLimit(0), 3 << 8);
    EXPECT_EQ(parser.LineColor(0), 0xFF202020u);
    SShapeEdge e;
    int32_t r = parser.GetEdge(&e);
    EXPECT_EQ(r, kShapeStateMoveTo | kShapeStateLineStyle);
    EXPECT_EQ(parser.GetEdge(&e), 0);
    EXPECT_EQ(e.anchorX, 400);
    EXPECT_FALSE(parser.Failed());
}

TEST(MorphShapeRecords, AStartEdgeWithoutAnEndEdgeStaysAtTheEndsLastPoint) {
    DwzMorphWriter morph;
    morph.Start().SetFill1(morph.AddSolidFill(0xFF000000, 0xFF000000));
    morph.Start().MoveTo(0, 0);
    morph.End().MoveTo(100, 100);
    morph.Start().LineTo(400, 0);
    morph.End().LineTo(500, 100);
    morph.Start().LineTo(400, 400);
    const std::vector<uint8_t> body = Body(morph, SRECT{0, 400, 0, 400}, SRECT{100, 500, 100, 100});
    auto records = MorphShapeRecords::Read(body.data(), static_cast<int32_t>(body.size()));
    ASSERT_NE(records, nullptr);
    const Parsed end = Parse(records->BodyAt(65535, false));
    ASSERT_TRUE(end.ok);
    EXPECT_EQ(end.edges, (std::vector<Edge>{{false, 500, 100, 500, 100}, {false, 500, 100, 500, 100}}));
    const Parsed mid = Parse(records->BodyAt(32768, false));
    ASSERT_TRUE(mid.ok);
    EXPECT_EQ(mid.edges, (std::vector<Edge>{{false, 450, 50, 450, 50}, {false, 450, 250, 450, 250}}));
}

TEST(MorphShapeRecords, MalformedDataIsRefusedAndNeverReadPastItsEnd) {
    const std::vector<uint8_t> body = SquareMorph();
    // Every cut of the tag is refused, or builds shapes that parse.
    for (size_t length = 0; length < body.size(); ++length) {
        std::vector<uint8_t> cut(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length));
        auto morph = MorphShapeRecords::Read(cut.data(), static_cast<int32_t>(cut.size()));
        if (morph != nullptr) EXPECT_TRUE(Parse(morph->BodyAt(32768, true)).ok) << length;
    }
    // The offset to the end edges past the tag, and a fill kind the shape tags do not have.
    std::vector<uint8_t> far = body;
    SParser p;
    p.Attach(body.data(), 0, static_cast<int32_t>(body.size()));
    SRECT r;
    p.GetRect(&r);
    p.GetRect(&r);
    const size_t offset = static_cast<size_t>(p.Pos());
    far[offset + 3] = 0x7F;
    EXPECT_EQ(MorphShapeRecords::Read(far.data(), static_cast<int32_t>(far.size())), nullptr);
    std::vector<uint8_t> unknown = body;
    unknown[offset + 4 + 1] = 0x33;  // the first fill's kind, after the count
    EXPECT_EQ(MorphShapeRecords::Read(unknown.data(), static_cast<int32_t>(unknown.size())), nullptr);
}

// A line morph whose start edges step one unit at a time while each end edge begins `far` units
// from the last one, by a move only the end has.
std::vector<uint8_t> FarApartMorph(int32_t edges, int32_t far) {
    DwzMorphWriter morph;
    morph.Start().SetLine(morph.AddLineStyle(20, 20, 0xFF000000, 0xFF000000));
    morph.Start().MoveTo(0, 0);
    morph.End().MoveTo(0, 0);
    for (int32_t i = 0; i < edges; ++i) {
        morph.Start().LineTo(i + 1, 0);
        const int32_t at = (i % 2 == 0) ? far : 0;
        morph.End().MoveTo(at, 0);
        morph.End().LineTo(at + 1, 0);
    }
    return Body(morph, SRECT{0, 400, 0, 400}, SRECT{0, far, 0, 400});
}

std::vector<uint8_t> Seed(const char* name) {
    std::ifstream in(std::string(SPLAY_MORPH_CORPUS) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(MorphShapeRecords, LongBlendedEdgesSplitWithinTheMorphsBudget) {
    struct Case {
        const char* what;
        int32_t edges, far;
        bool cut;
        size_t endEdges;  // the edge records of the end shape, when not cut
    };
    const Case cases[] = {
        // The end's first move merges into the one before the loop: its first edge is one unit
        // long, and each after it spans `far`, ten records.
        {"ten records an edge", 4, 10 * 65535, false, 1 + 3 * 10},
        {"past the budget", 4, 1 << 29, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> body = FarApartMorph(c.edges, c.far);
        auto morph = MorphShapeRecords::Read(body.data(), static_cast<int32_t>(body.size()));
        ASSERT_NE(morph, nullptr);
        bool cut = true;
        const Parsed start = Parse(morph->BodyAt(0, false, &cut));
        EXPECT_FALSE(cut);
        EXPECT_TRUE(start.ok);
        EXPECT_EQ(start.edges.size(), static_cast<size_t>(c.edges));
        const Parsed end = Parse(morph->BodyAt(65535, false, &cut));
        EXPECT_EQ(cut, c.cut);
        EXPECT_TRUE(end.ok);
        if (!c.cut) EXPECT_EQ(end.edges.size(), c.endEdges);
        EXPECT_LE(static_cast<int64_t>(end.edges.size()), morph->EdgeRecordBudget());
    }

    // The hostile seed: 4,000 short start edges against end edges far apart. Every ratio's body
    // stays within the budget of records (unbounded it was 336 MB).
    const std::vector<uint8_t> seed = Seed("morph-amplify-4000.bin");
    ASSERT_FALSE(seed.empty());
    size_t built = 0;
    for (bool second : {false, true}) {
        auto morph = MorphShapeRecords::Read(seed.data(), static_cast<int32_t>(seed.size()), second);
        if (morph == nullptr) continue;
        for (int32_t ratio : {0, 16384, 32768, 65535}) {
            const std::vector<uint8_t> at = morph->BodyAt(ratio, false);
            const Parsed parsed = Parse(at);
            EXPECT_LE(static_cast<int64_t>(parsed.edges.size()), morph->EdgeRecordBudget()) << ratio;
            // An edge record takes at most 6 + 2 * 17 bits.
            EXPECT_LE(at.size(), seed.size() + static_cast<size_t>(morph->EdgeRecordBudget()) * 5 + 64) << ratio;
            ++built;
        }
    }
    EXPECT_GT(built, 0u);
}

TEST(MorphShapeRecords, APointBeyondWhatAMoveHoldsRefusesTheMorph) {
    // The end's pen carried past 2^30 - 1 by an edge after a move near it.
    constexpr int32_t kEdge = (1 << 30) - 11;
    DwzMorphWriter morph;
    morph.Start().SetLine(morph.AddLineStyle(20, 20, 0xFF000000, 0xFF000000));
    morph.Start().MoveTo(0, 0);
    morph.End().MoveTo(kEdge, 0);
    morph.Start().LineTo(100, 0);
    morph.End().LineTo(kEdge + 10, 0);
    const std::vector<uint8_t> inside = Body(morph, SRECT{0, 100, 0, 0}, SRECT{0, 100, 0, 0});
    ASSERT_NE(MorphShapeRecords::Read(inside.data(), static_cast<int32_t>(inside.size())), nullptr);
    morph.Start().LineTo(200, 0);
    morph.End().LineTo(kEdge + 20, 0);
    const std::vector<uint8_t> beyond = Body(morph, SRECT{0, 100, 0, 0}, SRECT{0, 100, 0, 0});
    EXPECT_EQ(MorphShapeRecords::Read(beyond.data(), static_cast<int32_t>(beyond.size())), nullptr);

    // The seed the fuzz target stopped on: refused, or built into bodies that parse.
    const std::vector<uint8_t> seed = Seed("morph-end-ratio-moveto-32bits.bin");
    ASSERT_FALSE(seed.empty());
    for (bool second : {false, true}) {
        auto records = MorphShapeRecords::Read(seed.data(), static_cast<int32_t>(seed.size()), second);
        if (records == nullptr) continue;
        for (int32_t ratio : {0, 32768, 65535}) EXPECT_TRUE(Parse(records->BodyAt(ratio, false)).ok) << ratio;
    }
}

}  // namespace
