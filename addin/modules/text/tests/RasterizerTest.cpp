// The rasterizer's exact-area coverage, the LCD filters and the 1-bit conversion.
#include "modules/text/SkelvRasterizer.h"

#include "TextTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kOne = 0x10000;

struct Raster {
    CountingHost host;
    SkelvRasterizer r{};
    std::vector<uint8_t> pixels;
    SkelvGlyphBitmap bitmap{};

    Raster() { SkelvRasterizer_Init(&r, &host.ops); }
    ~Raster() {
        SkelvRasterizer_Free(&r);
        EXPECT_EQ(host.live, 0);
    }
    void segment(int32_t kind, std::initializer_list<int32_t> points) {
        SkelvSegment s{};
        s.kind = kind;
        int i = 0;
        for (int32_t v : points) s.points[i++] = v;
        r.sink.handlers[kind - 1](&r.sink, &s);
    }
    // A closed polygon in 16.16.
    void polygon(std::initializer_list<std::array<int32_t, 2>> points) {
        auto it = points.begin();
        segment(1, {(*it)[0], (*it)[1]});
        for (++it; it != points.end(); ++it) segment(2, {(*it)[0], (*it)[1]});
        segment(2, {points.begin()[0][0], points.begin()[0][1]});
    }
    std::vector<uint8_t> fill() {
        SkelvRasterizer_Finish(&r);
        pixels.assign(SkelvRasterizer_NeededBytes(&r), 0xEE);
        bitmap.pixels = pixels.data();
        bitmap.capacity = pixels.size();
        bitmap.width = bitmap.rowBytes = r.right - r.left;
        bitmap.height = r.bottom - r.top;
        SkelvRasterizer_Fill(&r, &bitmap);
        return pixels;
    }
};

TEST(SkelvRasterizer, ExactAreaCoverage) {
    struct Case {
        const char* what;
        std::vector<std::array<int32_t, 2>> square;
        int32_t width, height;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"a pixel on the grid", {{0, 0}, {0, kOne}, {kOne, kOne}, {kOne, 0}}, 1, 1, {255}},
        {"shifted by half a pixel",
         {{kOne / 2, 0}, {kOne / 2, kOne}, {3 * kOne / 2, kOne}, {3 * kOne / 2, 0}},
         2,
         1,
         {128, 128}},
        {"the other direction", {{0, 0}, {kOne, 0}, {kOne, kOne}, {0, kOne}}, 1, 1, {255}},
        {"a triangle's half", {{0, 0}, {2 * kOne, 2 * kOne}, {0, 2 * kOne}}, 2, 2, {128, 0, 255, 128}},
        {"a quarter pixel", {{0, 0}, {0, kOne / 2}, {kOne / 2, kOne / 2}, {kOne / 2, 0}}, 1, 1, {64}},
    };
    for (const auto& c : cases) {
        Raster t;
        SkelvRasterizer_Reset(&t.r);
        auto& s = c.square;
        t.segment(1, {s[0][0], s[0][1]});
        for (size_t i = 1; i < s.size(); ++i) t.segment(2, {s[i][0], s[i][1]});
        t.segment(2, {s[0][0], s[0][1]});
        std::vector<uint8_t> px = t.fill();
        EXPECT_EQ(t.bitmap.width, c.width) << c.what;
        EXPECT_EQ(t.bitmap.height, c.height) << c.what;
        EXPECT_EQ(px, c.expected) << c.what;
        EXPECT_EQ(t.r.error, 0) << c.what;
    }
}

TEST(SkelvRasterizer, NonZeroWinding) {
    Raster same;
    same.polygon({{0, 0}, {0, 2 * kOne}, {2 * kOne, 2 * kOne}, {2 * kOne, 0}});
    same.polygon({{kOne, 0}, {kOne, 2 * kOne}, {3 * kOne, 2 * kOne}, {3 * kOne, 0}});
    EXPECT_EQ(same.fill(), (std::vector<uint8_t>{255, 255, 255, 255, 255, 255}));
    Raster opposite;
    opposite.polygon({{0, 0}, {0, 2 * kOne}, {2 * kOne, 2 * kOne}, {2 * kOne, 0}});
    opposite.polygon({{kOne, 0}, {3 * kOne, 0}, {3 * kOne, 2 * kOne}, {kOne, 2 * kOne}});
    EXPECT_EQ(opposite.fill(), (std::vector<uint8_t>{255, 0, 255, 255, 0, 255}));
}

TEST(SkelvRasterizer, CurvesEmptyGlyphsAndLimits) {
    Raster circle;  // a circle of radius 8 from four quadratics: its area is close to pi r^2
    const int32_t r = 8 * kOne, c = 10 * kOne;
    circle.segment(1, {c + r, c});
    circle.segment(3, {c + r, c + r, c, c + r});
    circle.segment(3, {c - r, c + r, c - r, c});
    circle.segment(3, {c - r, c - r, c, c - r});
    circle.segment(3, {c + r, c - r, c + r, c});
    std::vector<uint8_t> px = circle.fill();
    int64_t sum = 0;
    for (uint8_t v : px) sum += v;
    // The four quadratics enclose the inner diamond and two thirds of each corner triangle:
    // 2 r^2 + 4 * (2/3) * (r^2 / 2) = 10/3 r^2. The chords of the flattening (within about 0.2
    // pixel of the curve) lie inside it and lose a little.
    double area = double(sum) / 255, exact = 10.0 / 3 * 64;
    EXPECT_LT(area, exact);
    EXPECT_GT(area, exact * 0.97);
    EXPECT_EQ(circle.r.error, 0);

    Raster empty;
    EXPECT_TRUE(empty.fill().empty());
    EXPECT_EQ(empty.bitmap.width, 0);

    Raster far;
    far.segment(1, {0, 0});
    far.segment(2, {0x7FFF8000, kOne});  // 32767.5 pixels
    EXPECT_EQ(far.r.error, 0x01822F11);

    Raster small;
    small.polygon({{0, 0}, {0, 2 * kOne}, {2 * kOne, 2 * kOne}});
    SkelvRasterizer_Finish(&small.r);
    std::vector<uint8_t> buffer(3);
    small.bitmap.pixels = buffer.data();
    small.bitmap.capacity = buffer.size();
    SkelvRasterizer_Fill(&small.r, &small.bitmap);
    EXPECT_EQ(small.r.error, 0x02D22F0F);
}

TEST(SkelvLcd, FiltersAndMono) {
    std::vector<uint8_t> row = {0, 0, 255, 0, 0};
    SkelvGlyphBitmap b{5, 1, 0, 0, 0, 0, 5, 5, row.data()};
    SkelvLcd_Filter5(nullptr, &b);
    EXPECT_EQ(row, (std::vector<uint8_t>{7, 78, 85, 78, 7}));
    row = {0, 255, 0};
    b.width = b.rowBytes = 3;
    SkelvLcd_Filter3(nullptr, &b);
    EXPECT_EQ(row, (std::vector<uint8_t>{85, 85, 85}));

    std::vector<uint8_t> grey(18, 200);
    grey[9 + 3] = 100;
    SkelvGlyphBitmap m{9, 2, 0, 0, 0, 0, 9, 18, grey.data()};
    SkelvBitmap_ToMono(128, &m);
    EXPECT_EQ(m.rowBytes, 2);
    EXPECT_EQ(std::vector<uint8_t>(grey.begin(), grey.begin() + 4), (std::vector<uint8_t>{0xFF, 0x80, 0xEF, 0x80}));
}

}  // namespace
