#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/saffron/DfCache.h"
#include "core/saffron/DfRasterizer.h"
#include "core/saffron/testing/FontOutlines.h"

namespace {

struct HandleDeleter {
    void operator()(DfHandle* h) const { DfDestroy(h); }
};
struct FieldDeleter {
    void operator()(DfField* f) const { DfFreeField(f); }
};
struct ImageDeleter {
    void operator()(DfImage* i) const { DfImageFree(i); }
};
using Handle = std::unique_ptr<DfHandle, HandleDeleter>;
using Field = std::unique_ptr<DfField, FieldDeleter>;
using Image = std::unique_ptr<DfImage, ImageDeleter>;

struct Vec {
    double x, y;
};

// The same outline flattened independently in double precision, through the render transform.
std::vector<std::vector<Vec>> Polylines(const DfField& field, const DfParams& m) {
    std::vector<std::vector<Vec>> lines;
    auto map = [&m](double x, double y) { return Vec{m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty}; };
    Vec current{0, 0};
    for (uint32_t i = 0; i < field.pointCount; ++i) {
        const SaffronPoint& p = field.points()[i];
        Vec end = map(p.x, p.y);
        if (p.type == kDfMoveTo) {
            lines.push_back({end});
        } else if (p.type == kDfCurveTo) {
            Vec c = map(p.cx, p.cy);
            double dx = c.x - (current.x + end.x) / 2, dy = c.y - (current.y + end.y) / 2;
            int n = static_cast<int>(std::floor(std::sqrt(5 * std::sqrt(dx * dx + dy * dy)))) + 1;
            for (int k = 1; k < n; ++k) {
                double t = static_cast<double>(k) / n, u = 1 - t;
                lines.back().push_back({u * u * current.x + 2 * t * u * c.x + t * t * end.x,
                                        u * u * current.y + 2 * t * u * c.y + t * t * end.y});
            }
            lines.back().push_back(end);
        } else {
            lines.back().push_back(end);
        }
        current = end;
    }
    return lines;
}

// Signed distance by brute force: the nearest point of every segment, and the winding number.
double BruteDistance(const std::vector<std::vector<Vec>>& lines, double x, double y) {
    double best = 1e300;
    int winding = 0;
    for (const auto& line : lines) {
        for (size_t k = 0; k < line.size(); ++k) {
            Vec a = line[k], b = line[(k + 1) % line.size()];
            double ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
            double t = len2 > 0 ? std::clamp(((x - a.x) * ex + (y - a.y) * ey) / len2, 0.0, 1.0) : 0;
            double dx = a.x + t * ex - x, dy = a.y + t * ey - y;
            best = std::min(best, std::sqrt(dx * dx + dy * dy));
            if ((a.y <= y) != (b.y <= y)) {
                double cx = a.x + (y - a.y) * ex / ey;
                if (cx < x) winding += b.y > a.y ? 1 : -1;
            }
        }
    }
    return winding != 0 ? best : -best;
}

double Psnr(const std::vector<int>& a, const std::vector<int>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(DfRasterizer, DistancesMatchBruteForceInDoublePrecision) {
    FontOutlines font(kDejaVuSerif);
    ASSERT_TRUE(font.ok()) << "fonts-dejavu-core";
    Handle handle(DfCreate(nullptr));
    struct Case {
        unsigned long code;
        float size;
        float angle;
        uint32_t lcd;
        float outside, inside;
    };
    const Case cases[] = {
        {'a', 12, 0, 0, -0.56f, 0.5f}, {'g', 24, 0, 1, -0.8f, 0.8f},         {'@', 48, 0.3f, 0, -0.5f, 0.5f},
        {'S', 9, 0, 1, -0.42f, 0.56f}, {'W', 72, -1.0f, 1, -0.675f, 0.075f}, {0x00E9, 17.5f, 0, 0, -2.0f, 1.5f},
    };
    for (const Case& c : cases) {
        SaffronGlyphOutline outline;
        ASSERT_TRUE(font.Load(c.code, &outline));
        Field field(DfBuildField(handle.get(), &outline));
        ASSERT_NE(field, nullptr);
        DfRequest request = GreyRequest(30.25f, 70.5f, c.size, c.outside, c.inside);
        request.angle = c.angle;
        request.lcdMode = c.lcd;
        DfParams params;
        DfPlacement placement;
        float scales[4];
        DfLayoutGlyph(handle.get(), field.get(), request, &params, &placement, scales, nullptr, true);
        ASSERT_GT(placement.width, 0);
        int columns = c.lcd == 1 ? 3 * placement.width : placement.width;
        std::vector<float> samples(static_cast<size_t>(columns) * static_cast<size_t>(placement.height));
        ASSERT_TRUE(DfSampleDistances(handle.get(), field.get(), params, columns, placement.height, samples.data()));
        auto lines = Polylines(*field, params);
        double reach = std::max(std::fabs(c.outside), std::fabs(c.inside));
        double xStep = c.lcd == 1 ? 1.0 / 3.0 : 1.0;
        int checked = 0, inBand = 0;
        for (int j = 0; j < placement.height; ++j) {
            for (int i = 0; i < columns; ++i) {
                double d = BruteDistance(lines, i * xStep, j);
                float s = samples[static_cast<size_t>(j) * static_cast<size_t>(columns) + static_cast<size_t>(i)];
                if (std::fabs(d) < 1e-3) continue;
                ++checked;
                ASSERT_EQ(s > 0, d > 0) << c.code << " sample " << i << "," << j << " " << s << " vs " << d;
                if (std::fabs(d) <= reach - 1e-3) {
                    ++inBand;
                    ASSERT_NEAR(s, d, 1e-3) << c.code << " sample " << i << "," << j;
                } else if (std::fabs(d) > reach + 1e-3) {
                    ASSERT_EQ(std::fabs(s), 1000.0f) << c.code << " sample " << i << "," << j;
                }
            }
        }
        EXPECT_GT(inBand, 20) << c.code;
        EXPECT_GT(checked, inBand);
    }
}

// The glyphs of a text at one size drawn by the rasterizer (cutoffs -0.5 and 0.5, a ramp one pixel
// wide) and by FreeType, gathered over the box that either drawing touches: area coverage, or
// FreeType's distance rendering through the same ramp.
double CompareWithFreeType(FontOutlines& font, int size, bool distanceReference) {
    Handle handle(DfCreate(nullptr));
    const char* text = "agWO@&5ix";
    constexpr int kOriginX = 40, kOriginY = 120, kCanvas = 200;
    constexpr float kSpread = 2;
    std::vector<int> ours, theirs;
    for (const char* p = text; *p != 0; ++p) {
        SaffronGlyphOutline outline;
        if (!font.Load(static_cast<unsigned char>(*p), &outline)) return 0;
        Field field(DfBuildField(handle.get(), &outline));
        DfRequest request = GreyRequest(kOriginX, kOriginY, static_cast<float>(size), -0.5f, 0.5f);
        DfParams params;
        DfPlacement placement;
        float scales[4];
        DfLayoutGlyph(handle.get(), field.get(), request, &params, &placement, scales, nullptr, true);
        Image image(DfImageCreate(handle.get(), false, placement.width, placement.height, 0));
        DfRenderGlyph(handle.get(), field.get(), params, image.get());
        std::vector<int> a(kCanvas * kCanvas, 0), b(kCanvas * kCanvas, 0);
        for (int j = 0; j < placement.height; ++j)
            for (int i = 0; i < placement.width; ++i) {
                int x = placement.x + i, y = placement.y + j;
                if (x >= 0 && y >= 0 && x < kCanvas && y < kCanvas)
                    a[static_cast<size_t>(y * kCanvas + x)] = image->pixels[j * placement.width + i];
            }
        FT_Set_Pixel_Sizes(font.face(), 0, static_cast<FT_UInt>(size));
        if (FT_Load_Char(font.face(), static_cast<unsigned char>(*p), FT_LOAD_NO_HINTING) != 0) return 0;
        if (FT_Render_Glyph(font.face()->glyph, distanceReference ? FT_RENDER_MODE_SDF : FT_RENDER_MODE_NORMAL) != 0)
            return 0;
        const FT_Bitmap& bitmap = font.face()->glyph->bitmap;
        int left = kOriginX + font.face()->glyph->bitmap_left, top = kOriginY - font.face()->glyph->bitmap_top;
        for (unsigned j = 0; j < bitmap.rows; ++j)
            for (unsigned i = 0; i < bitmap.width; ++i) {
                int x = left + static_cast<int>(i), y = top + static_cast<int>(j);
                int v = bitmap.buffer[j * static_cast<unsigned>(bitmap.pitch) + i];
                if (distanceReference) {
                    // 128 on the outline, inside above; spread pixels span 128 levels.
                    float d = static_cast<float>(v - 128) / 128.0f * kSpread;
                    v = d < -0.5f ? 0 : d >= 0.5f ? 255 : static_cast<int>((d + 0.5f) * 255.0f);
                }
                if (x >= 0 && y >= 0 && x < kCanvas && y < kCanvas) b[static_cast<size_t>(y * kCanvas + x)] = v;
            }
        int x0 = kCanvas, y0 = kCanvas, x1 = 0, y1 = 0;
        for (int y = 0; y < kCanvas; ++y)
            for (int x = 0; x < kCanvas; ++x)
                if (a[static_cast<size_t>(y * kCanvas + x)] != 0 || b[static_cast<size_t>(y * kCanvas + x)] != 0) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                ours.push_back(a[static_cast<size_t>(y * kCanvas + x)]);
                theirs.push_back(b[static_cast<size_t>(y * kCanvas + x)]);
            }
    }
    return Psnr(ours, theirs);
}

TEST(DfRasterizer, CoverageAgreesWithFreeTypesDistanceRendering) {
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    FT_UInt spread = 2;
    ASSERT_EQ(FT_Property_Set(font.library(), "sdf", "spread", &spread), 0);
    // Curves are cut into chords up to a tenth of a pixel from the curve, which shows at small
    // sizes, where one chord spans most of a curve.
    const std::pair<int, double> floors[] = {{9, 33.5}, {12, 33.5}, {16, 33.5}, {24, 35}, {36, 35}, {48, 35}, {72, 35}};
    for (auto [size, floor] : floors) {
        double psnr = CompareWithFreeType(font, size, true);
        std::printf("%d px against FreeType's distances: %.1f dB\n", size, psnr);
        EXPECT_GE(psnr, floor) << size << " px";
    }
}

TEST(DfRasterizer, CoverageAgreesWithFreeTypesAreaCoverage) {
    // A distance ramp is not an area: corners and strokes thinner than the ramp differ most at
    // small sizes, so the floor rises with the size.
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    const std::pair<int, double> floors[] = {{9, 24}, {12, 24}, {16, 28}, {24, 31}, {36, 33}, {48, 35}, {72, 35}};
    for (auto [size, floor] : floors) {
        double psnr = CompareWithFreeType(font, size, false);
        std::printf("%d px against FreeType's area coverage: %.1f dB\n", size, psnr);
        EXPECT_GE(psnr, floor) << size << " px";
    }
}

TEST(DfRasterizer, NormalisationAndZones) {
    Handle handle(DfCreate(nullptr));
    SaffronPoint points[] = {{kDfMoveTo, 5, 5, 0, 0}, {kDfLineTo, 5, 5, 0, 0}};
    SaffronGlyphOutline outline{};
    outline.bounds[0] = outline.bounds[1] = outline.bounds[2] = outline.bounds[3] = 5;
    outline.emSize = 1024;
    outline.pointCount = 2;
    outline.points = points;
    Field field(DfBuildField(handle.get(), &outline));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->tag, kDfFieldTag);
    EXPECT_EQ(field->totalSize, 80u + 40u);
    EXPECT_FLOAT_EQ(field->scale, 1 / 1.4f);
    EXPECT_FLOAT_EQ(field->offsetX, (0.7f - 5) / 1.4f);
    EXPECT_EQ(DfBuildField(handle.get(), nullptr), nullptr);
    // Zone floats: 2^(e - 16) x f / 1024, no hidden bit.
    EXPECT_FLOAT_EQ(DfDecodeZoneFloat(static_cast<uint16_t>((16 << 10) | 512)), 0.5f);
    EXPECT_FLOAT_EQ(DfDecodeZoneFloat(static_cast<uint16_t>(0x8000 | (15 << 10) | 256)), -0.125f);
    // A square with an x zone of 0.3 em: pixel grid fit rounds the zone to whole pixels.
    SaffronPoint square[] = {{kDfMoveTo, 0, 0, 0, 0},
                             {kDfLineTo, 1024, 0, 0, 0},
                             {kDfLineTo, 1024, 1024, 0, 0},
                             {kDfLineTo, 0, 1024, 0, 0},
                             {kDfLineTo, 0, 0, 0, 0}};
    SaffronGlyphOutline box{};
    box.bounds[2] = box.bounds[3] = 1024;
    box.emSize = 1024;
    box.pointCount = 5;
    box.points = square;
    box.zoneFlags = 1;
    box.zones[2] = static_cast<uint16_t>((16 << 10) | 307);  // 0.2998 em
    Field boxField(DfBuildField(handle.get(), &box));
    DfRequest request = GreyRequest(10, 20, 10, -0.5f, 0.5f);
    request.gridFit = 1;
    DfParams params;
    DfPlacement placement;
    float scales[4];
    DfMetrics metrics;
    DfLayoutGlyph(handle.get(), boxField.get(), request, &params, &placement, scales, &metrics, false);
    float zonePixels = boxField->zoneWidth * boxField->em * params.pixelsPerUnit;
    EXPECT_NEAR(zonePixels * params.a / (params.pixelsPerUnit), 3.0f, 1e-4f);
    EXPECT_EQ(metrics.flags, kDfGridFit | kDfXZone);
    // The cached layout of the same request gives the same placement.
    DfPlacement again;
    float againScales[4];
    DfLayoutCachedImage(handle.get(), request, metrics, &again, againScales, false);
    EXPECT_EQ(again.x, placement.x);
    EXPECT_EQ(again.y, placement.y);
    EXPECT_EQ(again.width, placement.width);
    EXPECT_FLOAT_EQ(againScales[2], scales[2]);
}

// Outline hinting measures in pixels per unit of the glyph's unit square (1.4 times its larger
// side): a stem pairs when it is thinner than 0.09999 of that. A dot of 100 units is left as it
// is; a bar as wide but of the em's height is snapped.
TEST(DfRasterizer, OutlineHintingReachesInUnitSquarePixels) {
    Handle handle(DfCreate(nullptr));
    struct Case {
        const char* what;
        float height;
        bool snapped;
    };
    const Case cases[] = {{"a dot of 100 units", 100, false}, {"a bar of 100 by 1024 units", 1024, true}};
    for (const Case& c : cases) {
        // Off the origin, so that its left edge does not already sit on a pixel centre.
        const float x0 = 37, w = 100, h = c.height;
        SaffronPoint bar[] = {{kDfMoveTo, x0, 0, 0, 0},
                              {kDfLineTo, x0 + w, 0, 0, 0},
                              {kDfLineTo, x0 + w, h, 0, 0},
                              {kDfLineTo, x0, h, 0, 0},
                              {kDfLineTo, x0, 0, 0, 0}};
        SaffronGlyphOutline outline{};
        outline.bounds[2] = x0 + w;
        outline.bounds[3] = h;
        outline.emSize = 1024;
        outline.pointCount = 5;
        outline.points = bar;
        Field field(DfBuildField(handle.get(), &outline));
        ASSERT_NE(field, nullptr);
        DfRequest request = GreyRequest(10.3f, 20.3f, 40, -0.5f, 0.5f);
        request.gridFit = 3;
        DfParams params;
        DfPlacement placement;
        float scales[4];
        DfLayoutGlyph(handle.get(), field.get(), request, &params, &placement, scales, nullptr, true);
        ASSERT_GT(placement.width, 0) << c.what;
        const size_t count = static_cast<size_t>(placement.width) * static_cast<size_t>(placement.height);
        std::vector<float> hinted(count), plain(count);
        ASSERT_TRUE(
            DfSampleDistances(handle.get(), field.get(), params, placement.width, placement.height, hinted.data()));
        DfParams unhinted = params;
        unhinted.gridFit = 0;
        ASSERT_TRUE(
            DfSampleDistances(handle.get(), field.get(), unhinted, placement.width, placement.height, plain.data()));
        EXPECT_EQ(hinted != plain, c.snapped) << c.what;
    }
}

TEST(DfRasterizer, CoverageMapping) {
    FontOutlines font(kDejaVuSans);
    ASSERT_TRUE(font.ok());
    Handle handle(DfCreate(nullptr));
    SaffronGlyphOutline outline;
    ASSERT_TRUE(font.Load('o', &outline));
    Field field(DfBuildField(handle.get(), &outline));
    // Equal cutoffs: every pixel is 0 or 255.
    DfRequest request = GreyRequest(5, 30, 30, 0.3f, 0.3f);
    DfParams params;
    DfPlacement placement;
    float scales[4];
    DfLayoutGlyph(handle.get(), field.get(), request, &params, &placement, scales, nullptr, true);
    Image image(DfImageCreate(handle.get(), false, placement.width, placement.height, 0));
    DfRenderGlyph(handle.get(), field.get(), params, image.get());
    int full = 0;
    for (int i = 0; i < placement.width * placement.height; ++i) {
        ASSERT_TRUE(image->pixels[i] == 0 || image->pixels[i] == 255);
        full += image->pixels[i] == 255;
    }
    EXPECT_GT(full, 30);
    // Subpixel output with the fringe limit and fringeKeep 1 turns coloured pixels grey.
    request = GreyRequest(5.3f, 30, 30, -0.5f, 0.5f);
    request.lcdMode = 1;
    request.limitFringes = 1;
    request.fringeKeep = 1.0f;
    DfLayoutGlyph(handle.get(), field.get(), request, &params, &placement, scales, nullptr, true);
    Image lcd(DfImageCreate(handle.get(), true, placement.width, placement.height, kDfMetricWords));
    EXPECT_EQ(DfImageSize(lcd.get()), static_cast<size_t>(placement.width * placement.height * 4 + 48 + 32));
    DfRenderGlyph(handle.get(), field.get(), params, lcd.get());
    int edge = 0;
    const auto* pixels = reinterpret_cast<const uint32_t*>(lcd->pixels);
    for (int i = 0; i < placement.width * placement.height; ++i) {
        uint32_t p = pixels[i];
        if (p == 0 || p == 0xFFFFFFFFu) continue;
        ++edge;
        ASSERT_EQ((p >> 16) & 0xFF, (p >> 8) & 0xFF);
        ASSERT_EQ((p >> 8) & 0xFF, p & 0xFF);
    }
    EXPECT_GT(edge, 10);
    // A field without its tag leaves the image empty.
    field->tag = 0;
    DfRenderGlyph(handle.get(), field.get(), params, lcd.get());
    for (int i = 0; i < placement.width * placement.height; ++i) ASSERT_EQ(pixels[i], 0u);
}

TEST(DfCache, BoundsAndImagesInUse) {
    EXPECT_EQ(DfCacheCreate({0, 10, 0, 4, 3}), nullptr);
    EXPECT_EQ(DfCacheCreate({100, 10, 2, 4, 3}), nullptr);
    Handle handle(DfCreate(nullptr));
    DfCache* cache = DfCacheCreate({4000, 3, kDfCacheImages, 4, 2});
    ASSERT_NE(cache, nullptr);
    auto insert = [&](uint32_t k, int side, int32_t stamp) {
        const uint32_t key[2] = {k, 7};
        uint32_t bucket = 0;
        EXPECT_EQ(DfCacheLookup(cache, key, true, &bucket, stamp), nullptr);
        DfImage* image = DfImageCreate(handle.get(), false, side, side, 0);
        bool ok = DfCacheInsert(cache, bucket, key, image, stamp);
        if (!ok) DfImageFree(image);
        return ok ? image : nullptr;
    };
    // An item larger than the whole limit is refused and stays with the caller.
    EXPECT_EQ(insert(1, 80, 0), nullptr);
    DfImage* first = insert(2, 10, 1);
    ASSERT_NE(first, nullptr);
    ++first->refCount;  // held by a glyph fill
    insert(3, 10, 2);
    insert(4, 10, 3);
    // The entry limit evicts the least recent entry, unless it is in use.
    insert(5, 10, 4);
    const uint32_t key2[2] = {2, 7};
    const uint32_t key3[2] = {3, 7};
    EXPECT_EQ(DfCacheLookup(cache, key2, false, nullptr, 0), first);
    EXPECT_EQ(DfCacheGetStats(cache).entries, 4u);
    DfCacheTrim(cache, 100);
    EXPECT_EQ(DfCacheLookup(cache, key2, false, nullptr, 0), first);
    DfImageFree(first);
    DfCacheTrim(cache, 100);
    EXPECT_EQ(DfCacheGetStats(cache).entries, 0u);
    EXPECT_EQ(DfCacheLookup(cache, key3, false, nullptr, 0), nullptr);
    // Touching keeps an entry young.
    insert(10, 5, 1);
    insert(11, 5, 2);
    const uint32_t key10[2] = {10, 7};
    DfCacheLookup(cache, key10, true, nullptr, 9);
    DfCacheTrim(cache, 5);
    EXPECT_NE(DfCacheLookup(cache, key10, false, nullptr, 0), nullptr);
    EXPECT_EQ(DfCacheGetStats(cache).entries, 1u);
    DfCacheDestroy(cache);
    EXPECT_NE(DfCacheHash(key2, 2), DfCacheHash(key3, 2));
}
