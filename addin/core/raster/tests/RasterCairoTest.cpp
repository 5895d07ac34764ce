// Our rasterizer beside cairo's image back end at the same sample points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/raster/testing/RasterCompare.h"

namespace rastertest {
namespace {

struct Case {
    const char* name;
    Scene scene;
    bool curved = false;
};

// Both are given the same unrounded points, and each subscanline's crossing of a line or curve is
// the edge's own; cairo keeps each crossing to 1/256 of its pixel, so a sample that near an edge
// goes either way: a pixel may disagree in two of its samples, which at factor 1 is a whole pixel.
// PSNR 45 dB from factor 2 (the quadratic circle, stepped by forward differences before, measured
// 45.2 dB at factor 4; 58.9 now).
struct Bounds {
    double psnr;
    int32_t maxDiff;
};

Bounds BoundsFor(bool curved, int32_t aa) {
    const int32_t samples = aa * aa;
    const int32_t maxDiff = std::max(2, (2 * 255 + samples - 1) / samples);
    if (aa == 1) return {curved ? 30.0 : 35.0, maxDiff};
    return {45.0, maxDiff};
}

Shape Solid(std::vector<Contour> contours, bool evenOdd, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    Shape s;
    s.contours = std::move(contours);
    s.evenOdd = evenOdd;
    s.rgba[0] = r, s.rgba[1] = g, s.rgba[2] = b, s.rgba[3] = a;
    return s;
}

Scene One(Shape s, int32_t w = 64, int32_t h = 48) {
    Scene scene;
    scene.width = w, scene.height = h;
    scene.shapes.push_back(std::move(s));
    return scene;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back({"aligned_rect", One(Solid({Rect(10, 8, 50, 40)}, false, 200, 30, 10))});
    cases.push_back({"offgrid_rect", One(Solid({Rect(10.3, 7.6, 45.2, 33.9)}, false, 20, 90, 200))});
    cases.push_back({"sliver", One(Solid({Rect(20.1, 2.2, 20.35, 44.7), Polygon({{2, 30}, {60, 31.3}, {60, 31.5}})},
                                         false, 0, 0, 0))});
    cases.push_back({"star_nonzero", One(Solid({Star(32, 25, 22)}, false, 240, 200, 0))});
    cases.push_back({"star_evenodd", One(Solid({Star(32, 25, 22)}, true, 240, 200, 0))});
    cases.push_back({"quad_circle", One(Solid({QuadCircle(30.4, 23.7, 17.3)}, false, 10, 120, 40)), true});
    cases.push_back(
        {"hole_nonzero", One(Solid({Rect(6, 6, 58, 42), QuadCircle(32, 24, 12, true)}, false, 90, 0, 90)), true});
    cases.push_back({"hole_evenodd", One(Solid({Rect(6, 6, 58, 42), Rect(20.5, 15.5, 40.5, 30.5)}, true, 90, 0, 90))});
    cases.push_back(
        {"canvas_edges",
         One(Solid({Polygon({{-30, -20}, {90, 10}, {40, 80}, {-10, 60}}), QuadCircle(64, 48, 20)}, true, 0, 60, 160)),
         true});
    Scene layered = One(Solid({Rect(5, 5, 40, 40)}, false, 255, 0, 0));
    layered.shapes.push_back(Solid({QuadCircle(36, 26, 15)}, false, 0, 0, 255, 128));
    layered.shapes.push_back(Solid({Star(30, 30, 14)}, true, 0, 200, 0, 200));
    cases.push_back({"translucent_stack", layered, true});
    return cases;
}

TEST(RasterCairoTest, SupersampledShapesMatchCairoAtEveryFactor) {
    for (const Case& c : Cases()) {
        for (int32_t aa : {1, 2, 4, 8, 16}) {
            MemoryCanvas ours = DrawOurs(c.scene, aa);
            MemoryCanvas ref = DrawCairo(c.scene, aa);
            Comparison cmp = Compare(ours, ref);
            std::string name = std::string(c.name) + "_aa" + std::to_string(aa);
            const Bounds bounds = BoundsFor(c.curved, aa);
            bool good = cmp.psnr >= bounds.psnr && cmp.maxDiff <= bounds.maxDiff;
            if (!good) WriteImages(name, ours, ref);
            EXPECT_TRUE(good) << name << ": PSNR " << cmp.psnr << " dB, max difference " << cmp.maxDiff;
        }
    }
}

TEST(RasterCairoTest, BlendLayersComposeTheirShapesThenBlendLikeCairo) {
    const std::pair<int32_t, cairo_operator_t> modes[] = {
        {3, CAIRO_OPERATOR_MULTIPLY}, {4, CAIRO_OPERATOR_SCREEN},      {5, CAIRO_OPERATOR_LIGHTEN},
        {6, CAIRO_OPERATOR_DARKEN},   {7, CAIRO_OPERATOR_DIFFERENCE},  {8, CAIRO_OPERATOR_ADD},
        {13, CAIRO_OPERATOR_OVERLAY}, {14, CAIRO_OPERATOR_HARD_LIGHT}, {2, CAIRO_OPERATOR_OVER},
    };
    for (int16_t alpha : {int16_t{256}, int16_t{128}})
        for (auto [mode, op] : modes) {
            Scene scene = One(Solid({Rect(4, 4, 44, 36)}, false, 200, 120, 40));
            scene.shapes.push_back(Solid({Rect(30, 10, 60, 44)}, false, 40, 160, 220, 160));
            scene.layers.push_back(Layer{mode, op, alpha});
            Shape a = Solid({QuadCircle(26, 22, 14)}, false, 20, 200, 90);
            Shape b = Solid({Star(38, 26, 16)}, true, 230, 40, 200, 170);
            a.layer = b.layer = 0;
            scene.shapes.push_back(a);
            scene.shapes.push_back(b);
            scene.shapes.push_back(Solid({Rect(10, 30, 20, 46)}, false, 0, 0, 0, 90));
            for (int32_t aa : {1, 4, 16}) {
                MemoryCanvas ours = DrawOurs(scene, aa);
                MemoryCanvas ref = DrawCairo(scene, aa);
                Comparison cmp = Compare(ours, ref);
                std::string name =
                    "blend" + std::to_string(mode) + "_alpha" + std::to_string(alpha) + "_aa" + std::to_string(aa);
                const Bounds bounds = BoundsFor(true, aa);
                if (cmp.psnr < bounds.psnr) WriteImages(name, ours, ref);
                EXPECT_GE(cmp.psnr, bounds.psnr) << name << " max difference " << cmp.maxDiff;
            }
        }
}

// Pixels with a channel more than limit away from the reference's.
int32_t CountDiffering(const MemoryCanvas& a, const MemoryCanvas& b, int32_t limit) {
    int32_t n = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const uint32_t p = a.Pixel(x, y), q = b.Pixel(x, y);
            for (int i = 0; i < 4; ++i)
                if (std::abs(int32_t((p >> (8 * i)) & 0xFF) - int32_t((q >> (8 * i)) & 0xFF)) > limit) {
                    ++n;
                    break;
                }
        }
    return n;
}

constexpr int32_t kSeamDifference = 48;

TEST(RasterCairoTest, GradientsMatchCairoInEverySpread) {
    const std::vector<std::pair<uint8_t, uint32_t>> stops = {
        {0, 0xFF2040E0}, {90, 0xFFF0C020}, {200, 0xFF10A050}, {255, 0xFFE02060}};
    std::vector<std::pair<std::string, GradientDesc>> cases;
    for (uint8_t spread : {uint8_t{0}, uint8_t{4}, uint8_t{8}}) {
        GradientDesc linear;
        linear.x0 = 20, linear.y0 = 10, linear.x1 = 44, linear.y1 = 30;
        linear.spread = spread, linear.stops = stops;
        // Repeated ramps jump from their last entry to their first, where cairo interpolates
        // across the seam: a repeated gradient here ends in the colour it starts with.
        if (spread == 8) linear.stops.back().second = stops.front().second;
        cases.emplace_back("linear_spread" + std::to_string(spread), linear);
    }
    GradientDesc radial;
    radial.radial = true, radial.x0 = 30, radial.y0 = 22, radial.r = 18, radial.stops = stops;
    cases.emplace_back("radial", radial);
    GradientDesc focal = radial;
    focal.focal = 128;
    cases.emplace_back("focal", focal);
    // Radial spreads repeat many times across a wide canvas, their seams on full circles far
    // from where each row starts.
    for (uint8_t spread : {uint8_t{4}, uint8_t{8}}) {
        GradientDesc spreadRadial = radial;
        spreadRadial.x0 = 40, spreadRadial.y0 = 60, spreadRadial.r = 23, spreadRadial.spread = spread;
        // As for linear ones: the repeat's seam is a jump here.
        if (spread == 8) spreadRadial.stops.back().second = stops.front().second;
        cases.emplace_back("radial_spread" + std::to_string(spread), spreadRadial);
    }
    for (const auto& [name, desc] : cases) {
        const bool wide = desc.radial && desc.spread != 0;
        const int32_t w = wide ? 480 : 64, h = wide ? 120 : 48;
        Scene scene = One(Solid({Rect(0, 0, w, h)}, false, 0, 0, 0), w, h);
        scene.shapes[0].gradient = &desc;
        // Factors 8 and 16 paint from the high-quality ramp, dithered.
        for (int32_t aa : {1, 4, 8, 16}) {
            MemoryCanvas ours = DrawOurs(scene, aa);
            MemoryCanvas ref = DrawCairo(scene, aa, true);
            Comparison cmp = Compare(ours, ref);
            const std::string n = "gradient_" + name + "_aa" + std::to_string(aa);
            // A seam drawn off its circle shows as pixels of the far end's colour.
            const int32_t wrong = CountDiffering(ours, ref, kSeamDifference);
            if (cmp.psnr < 35 || wrong != 0) WriteImages(n, ours, ref);
            EXPECT_GE(cmp.psnr, 35) << n << " max difference " << cmp.maxDiff;
            EXPECT_EQ(wrong, 0) << n;
        }
    }
}

// Many edges starting on one subscanline in no order of x (they join the active list sorted), and
// spokes whose edges all cross one another at the centre (the list is sorted whole there), under
// both rules, beside cairo and in bands beside one thread.
TEST(RasterCairoTest, ManyEdgesStartingOrCrossingAtOnceMatchCairo) {
    std::vector<Contour> teeth;
    for (int32_t i = 0; i < 300; ++i) {
        const double x = 2 + ((i * 137) % 300) * 0.2;  // a shuffled order of columns
        teeth.push_back(Rect(x, 3.3, x + 0.13, 44.6));
    }
    // Spokes through the centre: every long edge passes every other on the same subscanlines.
    std::vector<Contour> spokes;
    for (int32_t k = 0; k < 120; ++k) {
        const double top = 3.1 + k * 0.47, bottom = 60.9 - k * 0.47;
        spokes.push_back(Polygon({{top, 2.4}, {bottom, 45.3}, {bottom + 0.9, 45.3}, {top + 0.9, 2.4}}));
    }
    struct Many {
        const char* what;
        std::vector<Contour> contours;
        std::vector<bool> rules;  // even-odd or not
    };
    // Spokes overlap one another under both rules; even-odd parity where many thin spokes overlap
    // is left to the teeth, whose overlaps are few.
    const Many scenes[] = {{"teeth", teeth, {true, false}}, {"spokes", spokes, {false}}};
    for (const auto& [what, contours, rules] : scenes) {
        for (bool evenOdd : rules) {
            const Scene scene = One(Solid(contours, evenOdd, 30, 60, 190));
            for (int32_t aa : {4, 16}) {
                const std::string name =
                    std::string("many_") + what + (evenOdd ? "_evenodd" : "_nonzero") + "_aa" + std::to_string(aa);
                MemoryCanvas ours = DrawOurs(scene, aa);
                MemoryCanvas ref = DrawCairo(scene, aa);
                const Comparison cmp = Compare(ours, ref);
                const Bounds bounds = BoundsFor(false, aa);
                if (cmp.psnr < bounds.psnr || cmp.maxDiff > bounds.maxDiff) WriteImages(name, ours, ref);
                EXPECT_GE(cmp.psnr, bounds.psnr) << name << " max difference " << cmp.maxDiff;
                EXPECT_LE(cmp.maxDiff, bounds.maxDiff) << name;
                MemoryCanvas banded = DrawOurs(scene, aa, 3);
                EXPECT_EQ(std::memcmp(ours.Bits(), banded.Bits(), static_cast<size_t>(ours.RowBytes()) * ours.Height()),
                          0)
                    << name << " in bands";
            }
        }
    }
}

// The scene moved right by dx pixels.
Scene Moved(Scene scene, double dx) {
    for (Shape& shape : scene.shapes) {
        for (Contour& contour : shape.contours) {
            contour.x0 += dx;
            for (Segment& segment : contour.segments) segment.x += dx, segment.cx += dx;
        }
    }
    return scene;
}

// A comb of slanted teeth from x on, 3.3 pixels apart.
std::vector<Contour> Comb(double x, int32_t teeth) {
    std::vector<Contour> comb;
    for (int32_t i = 0; i < teeth; ++i, x += 3.3)
        comb.push_back(Polygon({{x, 3.4}, {x + 1.6, 3.4}, {x + 2.3, 30.6}, {x + 0.7, 30.6}}));
    return comb;
}

// Shapes reaching past the stage's ends, where the edges right of it are left out and those left
// of it stand upright at its left: combs whose teeth run off the stage, a band closed far to the
// right, stars and circles across the ends, shapes wholly beyond them, under both rules, at every
// factor and in bands. Each drawing is the middle of the same scene on a stage wide enough to
// hold it. The scene past the right end is beside cairo from factor 2 (at factor 1 the teeth's
// crossings round apart from cairo's, pixel by pixel; so do some where teeth lie across the
// whole stage, with or without edges beyond it).
TEST(RasterCairoTest, ShapesPastTheStagesEndsMatchCairo) {
    Scene right = One(Solid(Comb(40.2, 200), false, 30, 60, 190));
    right.shapes.push_back(Solid({Rect(6.3, 33.2, 400.7, 41.6), Rect(70, 2, 90, 46)}, false, 200, 40, 10));
    right.shapes.push_back(Solid({Star(62, 20, 14)}, true, 240, 200, 0));
    right.shapes.push_back(Solid({QuadCircle(58.4, 38.2, 9.3)}, false, 10, 140, 60, 200));
    Scene ends = One(Solid(Comb(-300.2, 200), false, 30, 60, 190));
    ends.shapes.push_back(
        Solid({Rect(6.3, 33.2, 400.7, 41.6), Rect(70, 2, 90, 46), Rect(-400.4, 1.3, 2.7, 6.1)}, false, 200, 40, 10));
    ends.shapes.push_back(Solid({Star(62, 20, 14), Star(1.5, 40, 12), Rect(-30, 10, -20, 20)}, true, 240, 200, 0));
    ends.shapes.push_back(Solid({QuadCircle(58.4, 38.2, 9.3), QuadCircle(3.1, 24, 8.2)}, false, 10, 140, 60, 200));
    constexpr int32_t kLeft = 480;
    const struct {
        const char* name;
        const Scene& scene;
        bool beside;
    } scenes[] = {{"past_right", right, true}, {"past_ends", ends, false}};
    for (const auto& [what, scene, beside] : scenes) {
        Scene wide = Moved(scene, kLeft);
        wide.width = kLeft + 720;
        for (int32_t aa : {1, 2, 4, 8, 16}) {
            const std::string name = std::string(what) + "_aa" + std::to_string(aa);
            MemoryCanvas ours = DrawOurs(scene, aa);
            const MemoryCanvas whole = DrawOurs(wide, aa);
            int32_t rowsApart = 0;
            for (int32_t y = 0; y < ours.Height(); ++y)
                rowsApart += std::memcmp(ours.Bits() + ptrdiff_t(y) * ours.RowBytes(),
                                         whole.Bits() + ptrdiff_t(y) * whole.RowBytes() + ptrdiff_t(kLeft) * 4,
                                         size_t(ours.Width()) * 4) != 0;
            EXPECT_EQ(rowsApart, 0) << name << " beside the wide stage";
            if (beside && aa > 1) {
                MemoryCanvas ref = DrawCairo(scene, aa);
                const Comparison cmp = Compare(ours, ref);
                const Bounds bounds = BoundsFor(true, aa);
                if (cmp.psnr < bounds.psnr || cmp.maxDiff > bounds.maxDiff) WriteImages(name, ours, ref);
                EXPECT_GE(cmp.psnr, bounds.psnr) << name << " max difference " << cmp.maxDiff;
                EXPECT_LE(cmp.maxDiff, bounds.maxDiff) << name;
            }
            MemoryCanvas banded = DrawOurs(scene, aa, 3);
            EXPECT_EQ(std::memcmp(ours.Bits(), banded.Bits(), static_cast<size_t>(ours.RowBytes()) * ours.Height()), 0)
                << name << " in bands";
        }
    }
}

TEST(RasterCairoTest, AntialiasedShapesMatchCairosOwnAntialiasing) {
    for (const Case& c : Cases()) {
        for (int32_t aa : {4, 16}) {
            MemoryCanvas ours = DrawOurs(c.scene, aa);
            MemoryCanvas ref = DrawCairo(c.scene, aa, true);
            Comparison cmp = Compare(ours, ref);
            std::string name = std::string(c.name) + "_native_aa" + std::to_string(aa);
            if (cmp.psnr < 30) WriteImages(name, ours, ref);
            EXPECT_GE(cmp.psnr, 30) << name;
        }
    }
}

TEST(RasterCairoTest, BandsOnBackgroundThreadsPaintWhatOneThreadPaints) {
    Scene scene;
    scene.width = 320, scene.height = 240;
    for (int i = 0; i < 24; ++i) {
        double x = 13.7 * i, y = 9.3 * i;
        scene.shapes.push_back(Solid({QuadCircle(x, y, 30 + i), Star(320 - x, y, 25)}, i % 2 == 0,
                                     static_cast<uint8_t>(i * 10), 100, static_cast<uint8_t>(250 - i * 10),
                                     static_cast<uint8_t>(i % 3 == 0 ? 140 : 255)));
        // Shapes 5 to 9 in a multiply layer, 14 to 16 in a difference layer.
        if (i >= 5 && i <= 9) scene.shapes.back().layer = 0;
        if (i >= 14 && i <= 16) scene.shapes.back().layer = 1;
    }
    scene.layers = {Layer{3, CAIRO_OPERATOR_MULTIPLY}, Layer{7, CAIRO_OPERATOR_DIFFERENCE}};
    GradientDesc gradient;
    gradient.radial = true, gradient.x0 = 160, gradient.y0 = 120, gradient.r = 90, gradient.focal = 60;
    gradient.stops = {{0, 0xFF102030}, {128, 0x80F0F000}, {255, 0xFF00C0F0}};
    scene.shapes[3].gradient = &gradient;
    scene.shapes[7].gradient = &gradient;
    for (int32_t aa : {1, 4, 16}) {
        MemoryCanvas one = DrawOurs(scene, aa);
        for (int32_t threads : {1, 3, 7}) {
            int32_t used = 0;
            MemoryCanvas banded = DrawOurs(scene, aa, threads, &used);
            EXPECT_EQ(used, threads);
            bool same = std::memcmp(one.Bits(), banded.Bits(), static_cast<size_t>(one.RowBytes()) * one.Height()) == 0;
            std::string name = "banded_aa" + std::to_string(aa) + "_t" + std::to_string(threads);
            if (!same) WriteImages(name, banded, one);
            EXPECT_TRUE(same) << name;
        }
    }
}

}  // namespace
}  // namespace rastertest
