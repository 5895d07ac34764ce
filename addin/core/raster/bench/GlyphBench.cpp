// Glyph compositing per glyph: a 1280 x 720 page of 16-pixel text (FreeType's coverage of
// DejaVu Sans) composed by a glyph fill, beside cairo masking the same coverage images (gray) and
// pixman compositing them with component alpha (LCD). Reports both times a glyph and the ratio.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include <pixman.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/raster/GlyphFillData.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"

namespace {

constexpr int32_t kW = 1280, kH = 720;
constexpr int32_t kAdvance = 10, kLine = 20;
constexpr uint32_t kColor = 0xFF101820;

struct Image {
    int32_t w = 0, h = 0, left = 0, top = 0;
    std::vector<uint8_t> gray;    // bottom row first (ours); cairo reads its own copy
    std::vector<uint32_t> words;  // bottom row first
    std::vector<uint8_t> a8;      // top row first, cairo's stride
    std::vector<uint32_t> ca;     // top row first, component alpha
    int32_t a8Stride = 0;
    GlyphImage glyph;
};

// The 26 lower-case letters, gray or LCD.
std::vector<Image>& Letters(bool lcd) {
    static std::vector<Image> sets[2];
    std::vector<Image>& set = sets[lcd ? 1 : 0];
    if (!set.empty()) return set;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) return set;
    if (FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, 16);
        FT_Library_SetLcdFilter(library, FT_LCD_FILTER_DEFAULT);
        set.resize(26);
        for (int i = 0; i < 26; ++i) {
            Image& im = set[i];
            if (FT_Load_Char(face, 'a' + i, FT_LOAD_DEFAULT) != 0) continue;
            if (FT_Render_Glyph(face->glyph, lcd ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL) != 0) continue;
            const FT_Bitmap& b = face->glyph->bitmap;
            im.w = static_cast<int32_t>(lcd ? b.width / 3 : b.width), im.h = static_cast<int32_t>(b.rows);
            im.left = face->glyph->bitmap_left, im.top = -face->glyph->bitmap_top;
            im.a8Stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, im.w);
            im.a8.assign(static_cast<size_t>(im.a8Stride * im.h), 0);
            for (int32_t y = 0; y < im.h; ++y) {
                const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
                for (int32_t x = 0; x < im.w; ++x) {
                    if (lcd) {
                        const uint32_t w =
                            uint32_t{row[3 * x + 2]} | uint32_t{row[3 * x + 1]} << 8 | uint32_t{row[3 * x]} << 16;
                        im.ca.push_back(w | 0xFF000000u);
                    } else {
                        im.a8[static_cast<size_t>(y * im.a8Stride + x)] = row[x];
                    }
                }
            }
            for (int32_t r = im.h - 1; r >= 0; --r) {
                for (int32_t x = 0; x < im.w; ++x) {
                    if (lcd) {
                        im.words.push_back(im.ca[static_cast<size_t>(r * im.w + x)] & 0xFFFFFF);
                    } else {
                        im.gray.push_back(im.a8[static_cast<size_t>(r * im.a8Stride + x)]);
                    }
                }
            }
            im.glyph = GlyphImage{static_cast<uint16_t>(im.w), static_cast<uint16_t>(im.h),
                                  lcd ? static_cast<const void*>(im.words.data()) : im.gray.data()};
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return set;
}

struct Pen {
    int32_t x, y, letter;
};

std::vector<Pen> Page() {
    std::vector<Pen> pens;
    int32_t letter = 0;
    for (int32_t y = 16; y + 4 < kH; y += kLine)
        for (int32_t x = 2; x + kAdvance < kW; x += kAdvance) pens.push_back(Pen{x, y, letter++ % 26});
    return pens;
}

void PaintOurs(MemoryCanvas& canvas, bool lcd, const std::vector<Pen>& pens) {
    const std::vector<Image>& letters = Letters(lcd);
    RRaster raster(nullptr);
    raster.threadPool = nullptr;
    raster.Attach(&canvas, nullptr, 1);
    raster.ResetEdgeTable();
    const uint8_t background[3] = {240, 235, 220};
    raster.SetBackground(background, false, nullptr, 0);
    RFill text;
    text.SetType(lcd ? RFill::kGlyphLcd : RFill::kGlyphGray);
    GlyphFillData* list = text.GlyphList();
    list->Reserve(static_cast<int32_t>(pens.size()));
    for (const Pen& pen : pens) {
        const Image& im = letters[static_cast<size_t>(pen.letter)];
        GlyphPlacement p;
        p.left = pen.x + im.left, p.right = p.left + im.w;
        p.top = pen.y + im.top, p.bottom = p.top + im.h;
        p.color = kColor;
        p.image = &im.glyph;
        p.ready = 1;
        list->AddGlyph(p, GlyphRenderSettings{});
    }
    REdge edges[2];
    for (int i = 0; i < 2; ++i) {
        const int32_t x = i == 0 ? 0 : kW;
        edges[i].anchor1 = {x, 0}, edges[i].anchor2 = {x, kH}, edges[i].control = {x, kH / 2};
        edges[i].isLine = 1, edges[i].fill1 = &text, edges[i].rule = REdge::kRuleWinding;
        edges[i].dir = static_cast<int8_t>(i == 0 ? 1 : -1);
    }
    edges[0].next = &edges[1];
    text.BuildPaint(&raster);
    raster.AddEdges(edges, &text, nullptr, nullptr);
    raster.Flush();
    text.FreeCache();
}

void PaintPeer(MemoryCanvas& canvas, bool lcd, const std::vector<Pen>& pens) {
    const std::vector<Image>& letters = Letters(lcd);
    cairo_surface_t* target =
        cairo_image_surface_create_for_data(canvas.Bits(), CAIRO_FORMAT_ARGB32, kW, kH, canvas.RowBytes());
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 220 / 255.0, 235 / 255.0, 240 / 255.0);
    cairo_paint(cr);
    cairo_surface_flush(target);
    if (!lcd) {
        std::vector<cairo_surface_t*> masks;
        for (const Image& im : letters) {
            masks.push_back(cairo_image_surface_create_for_data(const_cast<uint8_t*>(im.a8.data()), CAIRO_FORMAT_A8,
                                                                im.w, im.h, im.a8Stride));
        }
        cairo_set_source_rgb(cr, 0x10 / 255.0, 0x18 / 255.0, 0x20 / 255.0);
        for (const Pen& pen : pens) {
            const Image& im = letters[static_cast<size_t>(pen.letter)];
            cairo_mask_surface(cr, masks[static_cast<size_t>(pen.letter)], pen.x + im.left, pen.y + im.top);
        }
        for (cairo_surface_t* m : masks) cairo_surface_destroy(m);
    } else {
        pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH,
                                                        reinterpret_cast<uint32_t*>(canvas.Bits()), canvas.RowBytes());
        const pixman_color_t solid{0x1010, 0x1818, 0x2020, 0xFFFF};
        pixman_image_t* source = pixman_image_create_solid_fill(&solid);
        std::vector<pixman_image_t*> masks;
        for (const Image& im : letters) {
            pixman_image_t* m =
                pixman_image_create_bits(PIXMAN_a8r8g8b8, im.w, im.h, const_cast<uint32_t*>(im.ca.data()), im.w * 4);
            pixman_image_set_component_alpha(m, 1);
            masks.push_back(m);
        }
        for (const Pen& pen : pens) {
            const Image& im = letters[static_cast<size_t>(pen.letter)];
            pixman_image_composite32(PIXMAN_OP_OVER, source, masks[static_cast<size_t>(pen.letter)], dest, 0, 0, 0, 0,
                                     pen.x + im.left, pen.y + im.top, im.w, im.h);
        }
        for (pixman_image_t* m : masks) pixman_image_unref(m);
        pixman_image_unref(source);
        pixman_image_unref(dest);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

// The peer's time for one page, the median of a few runs.
double PeerSeconds(bool lcd, const std::vector<Pen>& pens) {
    MemoryCanvas canvas;
    canvas.Allocate(kW, kH);
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        PaintPeer(canvas, lcd, pens);
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void BM_GlyphCompose(benchmark::State& state) {
    const bool lcd = state.range(0) != 0;
    const std::vector<Pen> pens = Page();
    if (Letters(lcd).empty()) {
        state.SkipWithError("no font");
        return;
    }
    MemoryCanvas canvas;
    canvas.Allocate(kW, kH);
    const auto t0 = std::chrono::steady_clock::now();
    int64_t pages = 0;
    for (auto _ : state) {
        PaintOurs(canvas, lcd, pens);
        benchmark::DoNotOptimize(canvas.Bits());
        ++pages;
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(pages);
    const double peer = PeerSeconds(lcd, pens);
    const double glyphs = static_cast<double>(pens.size());
    state.counters["glyphs"] = glyphs;
    state.counters["ours_ns/glyph"] = ours / glyphs * 1e9;
    state.counters[lcd ? "pixman_ns/glyph" : "cairo_ns/glyph"] = peer / glyphs * 1e9;
    state.counters["ratio"] = ours / peer;
}

// 0: gray beside cairo's A8 masks, 1: LCD beside pixman's component-alpha masks.
BENCHMARK(BM_GlyphCompose)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
