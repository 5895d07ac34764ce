// The glyph renderer's view of text-library fonts: outlines in its units with cubics turned into
// quadratics, beside the command words they came from and beside FreeType's unhinted outline of
// the same CFF font file.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Skelv_Support/SkelvSupport.h"
#include "core/Skelv_Support/TextSupport.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/sdisplay/TextSObjectFontSource.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvPathSink.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr const char* kCffFontFile = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
constexpr int32_t kOne = 65536;
constexpr int32_t kSamples = 32;

struct Point {
    double x, y;
};

Point Cubic(const Point p[4], double t) {
    const double u = 1 - t;
    return {u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x + t * t * t * p[3].x,
            u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y + t * t * t * p[3].y};
}

Point Quadratic(const Point& p0, const Point& c, const Point& p1, double t) {
    const double u = 1 - t;
    return {u * u * p0.x + 2 * u * t * c.x + t * t * p1.x, u * u * p0.y + 2 * u * t * c.y + t * t * p1.y};
}

// The renderer's outline as a dense polyline per contour.
std::vector<std::vector<Point>> Polylines(const SaffronGlyphOutline& o) {
    std::vector<std::vector<Point>> out;
    Point pen{};
    for (uint32_t i = 0; i < o.pointCount; ++i) {
        const SaffronPoint& p = o.points[i];
        const Point to{p.x, p.y};
        if (p.type == kDfMoveTo) {
            out.push_back({to});
        } else if (!out.empty() && p.type == kDfLineTo) {
            out.back().push_back(to);
        } else if (!out.empty()) {
            for (int32_t s = 1; s <= kSamples; ++s)
                out.back().push_back(Quadratic(pen, {p.cx, p.cy}, to, double(s) / kSamples));
        }
        pen = to;
    }
    return out;
}

double DistanceToSegment(const Point& p, const Point& a, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
    const double t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// How far the farthest of the points lies from the polylines.
double FarthestFrom(const std::vector<Point>& points, const std::vector<std::vector<Point>>& lines) {
    double farthest = 0;
    for (const Point& p : points) {
        double nearest = 1e30;
        for (const auto& line : lines)
            for (size_t i = 0; i + 1 < line.size(); ++i)
                nearest = std::min(nearest, DistanceToSegment(p, line[i], line[i + 1]));
        farthest = std::max(farthest, nearest);
    }
    return farthest;
}

// The library's words of a contour: a move, a line, a quadratic and a cubic back to the start.
std::vector<int32_t> Words() {
    return {kSkelvMove,      0,          0,          kSkelvLine, 100 * kOne, 0,
            kSkelvQuadratic, 150 * kOne, 50 * kOne,  100 * kOne, 100 * kOne, kSkelvCubic,
            60 * kOne,       180 * kOne, -40 * kOne, 140 * kOne, 0,          0};
}

// Lines and quadratics keep their points (y turned down, the lean added to x); a cubic becomes
// quadratics that end where it ends and never stray from it by more than half an em unit.
TEST(TextSObjectFontSource, CubicsBecomeQuadraticsThatFollowThemAndTheRestKeepsItsPoints) {
    for (const float lean : {0.0f, 0.2f}) {
        SCOPED_TRACE(lean);
        const std::vector<int32_t> words = Words();
        SaffronShapeOutline out;
        ASSERT_TRUE(LibraryOutlineToSaffron(words.data(), int32_t(words.size()), 36, lean, &out));
        const SaffronGlyphOutline& o = out.outline;
        EXPECT_EQ(o.glyphCode, 36u);
        EXPECT_EQ(o.contourCount, 1u);
        EXPECT_EQ(o.emSize, 1024.0f);
        ASSERT_GE(o.pointCount, 4u);
        auto at = [lean](double x, double yUp) { return Point{x + lean * yUp, -yUp}; };
        EXPECT_EQ(o.points[0].type, kDfMoveTo);
        EXPECT_EQ(o.points[1].type, kDfLineTo);
        EXPECT_FLOAT_EQ(o.points[1].x, float(at(100, 0).x));
        EXPECT_EQ(o.points[2].type, kDfCurveTo);
        EXPECT_FLOAT_EQ(o.points[2].cx, float(at(150, 50).x));
        EXPECT_FLOAT_EQ(o.points[2].cy, float(at(150, 50).y));
        EXPECT_FLOAT_EQ(o.points[2].y, float(at(100, 100).y));
        const SaffronPoint& last = o.points[o.pointCount - 1];
        EXPECT_EQ(last.type, kDfCurveTo);
        EXPECT_FLOAT_EQ(last.x, 0);
        EXPECT_FLOAT_EQ(last.y, 0);
        EXPECT_GT(o.pointCount, 4u) << "a cubic this bent takes more than one quadratic";
        const Point cubic[4] = {at(100, 100), at(60, 180), at(-40, 140), at(0, 0)};
        std::vector<Point> samples;
        for (int32_t s = 0; s <= 4 * kSamples; ++s) samples.push_back(Cubic(cubic, double(s) / (4 * kSamples)));
        const std::vector<std::vector<Point>> ours = Polylines(o);
        EXPECT_LE(FarthestFrom(samples, ours), 0.5);
        // The bounds hold every point.
        for (uint32_t i = 0; i < o.pointCount; ++i) {
            EXPECT_GE(o.points[i].x, o.bounds[0]);
            EXPECT_LE(o.points[i].x, o.bounds[2]);
            EXPECT_GE(o.points[i].y, o.bounds[1]);
            EXPECT_LE(o.points[i].y, o.bounds[3]);
        }
    }
    // A move alone, and words cut short, are no outline.
    const int32_t lone[] = {kSkelvMove, 0, 0};
    const int32_t cut[] = {kSkelvMove, 0, 0, kSkelvCubic, 1, 2, 3};
    SaffronShapeOutline out;
    EXPECT_FALSE(LibraryOutlineToSaffron(lone, 3, 1, 0, &out));
    EXPECT_FALSE(LibraryOutlineToSaffron(cut, 7, 1, 0, &out));
}

Point FromFt(const FT_Vector* v) { return Point{double(v->x) / 64.0, -double(v->y) / 64.0}; }

// FreeType's unhinted outline of a glyph at 1024 pixels to the em, y turned down, sampled.
std::vector<Point> PeerSamples(FT_Face face, FT_UInt glyph) {
    std::vector<Point> samples;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return samples;
    struct Walk {
        std::vector<Point>* samples;
        Point pen;
    } walk{&samples, {}};
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
        auto* w = static_cast<Walk*>(user);
        w->pen = FromFt(to);
        w->samples->push_back(w->pen);
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        auto* w = static_cast<Walk*>(user);
        const Point end = FromFt(to);
        for (int32_t s = 1; s <= kSamples; ++s) {
            const double t = double(s) / kSamples;
            w->samples->push_back({w->pen.x + t * (end.x - w->pen.x), w->pen.y + t * (end.y - w->pen.y)});
        }
        w->pen = end;
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
        auto* w = static_cast<Walk*>(user);
        const Point end = FromFt(to);
        for (int32_t s = 1; s <= kSamples; ++s)
            w->samples->push_back(Quadratic(w->pen, FromFt(c), end, double(s) / kSamples));
        w->pen = end;
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto* w = static_cast<Walk*>(user);
        const Point p[4] = {w->pen, FromFt(c1), FromFt(c2), FromFt(to)};
        for (int32_t s = 1; s <= kSamples; ++s) w->samples->push_back(Cubic(p, double(s) / kSamples));
        w->pen = p[3];
        return 0;
    };
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &walk);
    return samples;
}

// A CFF font's glyphs, whose outlines are cubics, reach the renderer within an em unit of
// FreeType's exact curves (and FreeType's within one of ours); the digest is the font's data's,
// the same for every source of the font and another for its synthetic italic, whose outlines lean.
TEST(TextSObjectFontSource, ACffFontsGlyphsFollowFreeTypesOutlinesOfTheSameFile) {
    if (zvm::GCHeap::instance() == nullptr) zvm::GCHeap::init(zvm::GCHeapConfig());
    std::ifstream in(kCffFontFile, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    SkelvError error = 0;
    SkelvFont* font = GetTextSupport().GetEmbeddedFont(bytes.data(), bytes.size(), &error);
    ASSERT_NE(font, nullptr);
    SkelvHostOps* ops = GetTextSupport().hostOps();
    const std::unique_ptr<SaffronFontSource> source = MakeLibraryFontSource(ops, font);
    ASSERT_NE(source, nullptr);
    EXPECT_NE(source->digest, 0u);
    EXPECT_TRUE(source->cff);
    EXPECT_EQ(source->emKey, 1024.0f);
    EXPECT_EQ(source->name, "Nimbus Sans");
    EXPECT_EQ(MakeLibraryFontSource(ops, font)->digest, source->digest);

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 1024, 1024), 0);
    for (const char c : std::string("Sag@&")) {
        SCOPED_TRACE(c);
        const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(c));
        SaffronGlyphOutline outline{};
        ASSERT_TRUE(source->outline(glyph, &outline));
        EXPECT_EQ(outline.glyphCode, glyph);
        const std::vector<std::vector<Point>> ours = Polylines(outline);
        const std::vector<Point> peer = PeerSamples(face, glyph);
        ASSERT_FALSE(peer.empty());
        const double toOurs = FarthestFrom(peer, ours);
        std::printf("%c: FreeType to ours %.3f\n", c, toOurs);
        EXPECT_LE(toOurs, 1.0);
        std::vector<Point> ourPoints;
        for (const auto& line : ours) ourPoints.insert(ourPoints.end(), line.begin(), line.end());
        std::vector<std::vector<Point>> peerLine{peer};
        EXPECT_LE(FarthestFrom(ourPoints, peerLine), 1.5);  // the peer's polyline joins its contours
    }

    SkelvFont* italic = SkelvFont_CloneWithStyle(&error, font, 0, 1);
    ASSERT_NE(italic, nullptr);
    const std::unique_ptr<SaffronFontSource> leaning = MakeLibraryFontSource(ops, italic);
    ASSERT_NE(leaning, nullptr);
    EXPECT_NE(leaning->digest, source->digest);
    EXPECT_EQ(leaning->style & CsmEntry::kItalic, CsmEntry::kItalic);
    SaffronGlyphOutline upright{}, leant{};
    const FT_UInt l = FT_Get_Char_Index(face, 'l');
    ASSERT_TRUE(source->outline(l, &upright));
    const float uprightRight = upright.bounds[2];
    ASSERT_TRUE(leaning->outline(l, &leant));
    EXPECT_GT(leant.bounds[2], uprightRight + 100) << "the stem's top leans right by a fifth of its height";
    SkelvFont_Destroy(italic);

    FT_Done_Face(face);
    FT_Done_FreeType(library);
    DestroyTextSupport();
    SaffronGlyphOutline gone{};
    EXPECT_FALSE(source->outline(l, &gone)) << "no outlines once the support is gone";
    FcFini();
}

}  // namespace
