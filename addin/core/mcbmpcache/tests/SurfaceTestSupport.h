#pragma once
// What the cached-surface tests share: a player that draws into a memory canvas, the movie
// writer's rectangles, filter lists as a placement's bytes and what falls short of cairo kept as images.

#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/BitmapFilter.h"
#include "core/bmpfilters/FilterList.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzPlacedScene.h"
#include "dwz/DwzRecords.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

inline GeomMatrix Translate(int32_t x, int32_t y) {
    GeomMatrix m;
    m.a = 0x10000, m.d = 0x10000, m.tx = x, m.ty = y;
    return m;
}

inline DwzShapeWriter FilledRect(int32_t width, int32_t height, uint32_t argb) {
    return DwzFilledRect(width, height, argb);
}

// Keeps both images of a comparison that fell short, in the build tree.
inline void KeepImagesBelow(double psnr, const FrameComparison& cmp, const MemoryCanvas& canvas,
                            cairo_surface_t* expected, const std::string& name) {
    if (cmp.psnr >= psnr) return;
    const std::string stem = std::string(MCBMPCACHE_TEST_OUTPUT) + "/" + name;
    WriteCanvasPng(canvas, stem + "-rendered.png");
    cairo_surface_write_to_png(expected, (stem + "-expected.png").c_str());
}

class RenderingPlayer : public CorePlayer {
public:
    RenderingPlayer(zvm::GC* gc, uint32_t backgroundRgb)
        : CorePlayer(nullptr, gc, nullptr), renderer(GetDisplayList()), background(backgroundRgb) {}
    int32_t GetTime() override { return 1000; }
    void UpdateScreen(DisplayList*) override { renderer.UpdateScreen(&canvas, background); }
    MemoryCanvas canvas;
    DisplayRenderer renderer;
    uint32_t background;
};

// A written movie's first frame played by a player of its own onto a canvas of the stage's size.
class PlayedMovie {
public:
    PlayedMovie() = default;
    PlayedMovie(const PlayedMovie&) = delete;
    PlayedMovie& operator=(const PlayedMovie&) = delete;
    ~PlayedMovie() {
        player.reset();
        m_gc.reset();
        if (m_ownsHeap) zvm::GCHeap::destroy();
    }
    void Play(std::vector<uint8_t> bytes, int32_t width, int32_t height, uint32_t backgroundRgb) {
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            m_ownsHeap = true;
        }
        m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), zvm::GCConfig());
        player = std::make_unique<RenderingPlayer>(m_gc.get(), backgroundRgb);
        m_bytes = std::move(bytes);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetExpectedLength(static_cast<int32_t>(m_bytes.size()));
        ASSERT_TRUE(movie->PushData(m_bytes.data(), static_cast<int32_t>(m_bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        ASSERT_TRUE(player->canvas.Allocate(width, height));
        player->GetDisplayList()->SetCamera(movie->FrameRect(), SRECT{0, width, 0, height}, 2, DisplayList::kShowAll);
        player->timelineStarted = true;
        player->OnMovieStart();
        player->UpdateScreen(player->GetDisplayList());
    }
    std::unique_ptr<RenderingPlayer> player;

private:
    bool m_ownsHeap = false;
    std::unique_ptr<zvm::GC> m_gc;
    std::vector<uint8_t> m_bytes;
};

inline DwzFilter Blur(uint32_t size, uint8_t passes) { return DwzBlurFilter(size, passes); }
inline DwzFilter DropShadow(uint32_t color, int32_t distance) { return DwzDropShadowFilter(color, distance); }

// The filter list as a placement's filter-list bytes, read back by the filters' reader.
inline void ReadFilters(const std::vector<DwzFilter>& records, FilterList* out) {
    DwzBitWriter w;
    PutFilterList(&w, records);
    const std::vector<uint8_t>& bytes = w.Bytes();
    SParser p;
    p.Attach(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(out->ReadFromParser(&p), static_cast<int32_t>(bytes.size()));
}

inline void CairoRect(cairo_t* cr, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// The filters run in turn over a premultiplied cairo image as the filter pass runs them; the
// result's corner lands at *where (moved by each filter's reach).
inline cairo_surface_t* FilterCairoImage(cairo_surface_t* image, const FilterList& filters, const FilterScale& scale,
                                         SPOINT* where, std::unique_ptr<PixelCanvas>* keep) {
    const int32_t width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    cairo_surface_flush(image);
    std::unique_ptr<PixelCanvas> src = PixelCanvas::Create(width, height, 1);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(src->BaseBits() + y * src->RowBytes(),
                    cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image), width * 4);
    *where = SPOINT{0, 0};
    for (BitmapFilter* f = filters.head; f != nullptr; f = f->next) {
        const SRECT in = src->Bounds();
        SRECT out;
        f->CalcFilterRect(in, in, &out, 1, scale);
        std::unique_ptr<PixelCanvas> dst = PixelCanvas::Create(out.xmax - out.xmin, out.ymax - out.ymin, 1);
        f->Apply(src.get(), in, dst.get(), out, in, scale);
        where->x += out.xmin, where->y += out.ymin;
        src = std::move(dst);
    }
    cairo_surface_t* filtered = cairo_image_surface_create_for_data(
        src->BaseBits(), CAIRO_FORMAT_ARGB32, src->CanvasWidth(), src->CanvasHeight(), src->RowBytes());
    *keep = std::move(src);
    return filtered;
}
