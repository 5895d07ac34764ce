#include "platformplayer/window/DisplayStageRenderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/splay/ScriptPlayer.h"
#include "core/video/stagevideo/SoftwareFlipChain.h"

namespace {
constexpr uint32_t kRgbMask = 0xFFFFFF;
constexpr uint32_t kOpaque = 0xFF000000u;

// Premultiplied src over dst, 0xAARRGGBB.
uint32_t Over(uint32_t src, uint32_t dst) {
    const uint32_t keep = 255 - (src >> 24);
    if (keep == 0) return src;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= std::min(255u, s + (d * keep + 127) / 255) << shift;
    }
    return out;
}

// A picture beneath the stage: its pixels (premultiplied 0xAARRGGBB) and the window rectangle
// they cover; a scaled one is stretched over the rectangle (nearest pixel), else drawn 1:1 from
// its top-left corner.
struct Beneath {
    SRECT rect;
    const uint8_t* bits = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool scaled = false;
};

// The drawn area of the stage (over transparent pixels) put over the pictures (bottom first)
// and the background; with a transparent base the pixels beside the pictures stay transparent,
// for the compositor's Stage3D planes beneath.
void ComposeBeneath(Canvas* stage, const SRECT& area, uint32_t background, bool transparentBase,
                    const std::vector<Beneath>& pictures) {
    const int32_t x0 = std::max(area.xmin, 0), x1 = std::min(area.xmax, stage->CanvasWidth());
    const int32_t y0 = std::max(area.ymin, 0), y1 = std::min(area.ymax, stage->CanvasHeight());
    if (x0 >= x1 || y0 >= y1) return;
    // Each picture's source column for the area's columns (-1 where it shows nothing), worked out
    // once: a stretched picture then divides once a column and once a row, not once a pixel.
    const size_t count = pictures.size();
    std::vector<std::vector<int32_t>> columns(count);
    for (size_t i = 0; i < count; ++i) {
        const Beneath& p = pictures[i];
        const SRECT& r = p.rect;
        columns[i].assign(static_cast<size_t>(x1 - x0), -1);
        for (int32_t x = std::max(x0, r.xmin); x < std::min(x1, r.xmax); ++x) {
            int64_t lx = x - r.xmin;
            if (p.scaled) lx = lx * p.width / (int64_t{r.xmax} - r.xmin);
            if (lx < p.width) columns[i][static_cast<size_t>(x - x0)] = static_cast<int32_t>(lx);
        }
    }
    std::vector<const uint8_t*> sources(count);
    const uint32_t base = transparentBase ? 0 : kOpaque | background;
    for (int32_t y = y0; y < y1; ++y) {
        for (size_t i = 0; i < count; ++i) {
            const Beneath& p = pictures[i];
            const SRECT& r = p.rect;
            sources[i] = nullptr;
            if (y < r.ymin || y >= r.ymax) continue;
            int64_t ly = y - r.ymin;
            if (p.scaled) ly = ly * p.height / (int64_t{r.ymax} - r.ymin);
            if (ly < p.height) sources[i] = p.bits + ly * p.rowBytes;
        }
        auto* row = reinterpret_cast<uint32_t*>(stage->GetBits() + int64_t{y} * stage->GetRowBytes());
        for (int32_t x = x0; x < x1; ++x) {
            const uint32_t top = row[x];
            if ((top >> 24) == 255) continue;
            uint32_t under = base;
            for (size_t i = 0; i < count; ++i) {
                const int32_t lx = columns[i][static_cast<size_t>(x - x0)];
                if (sources[i] == nullptr || lx < 0) continue;
                uint32_t pixel;
                std::memcpy(&pixel, sources[i] + int64_t{lx} * 4, 4);
                under = Over(pixel, under);
            }
            // Nothing drawn over the pictures leaves them as they are (Over of 0 is the identity).
            row[x] = top == 0 ? under : Over(top, under);
        }
    }
}

// The software StageVideo planes' current frames, bottom first.
void SoftwarePlanes(View* view, std::vector<Beneath>* out) {
    if (view == nullptr) return;
    for (const ViewStageVideoPlane& plane : view->GetStageVideoLayout()) {
        // The layout keeps only the chains the View has for their planes now.
        auto* chain = dynamic_cast<SoftwareFlipChain*>(plane.surface);
        if (chain == nullptr || SRECT::IsEmpty(plane.windowRect) || plane.windowRect.xmax <= plane.windowRect.xmin ||
            plane.windowRect.ymax <= plane.windowRect.ymin)
            continue;
        SBitmap* bitmap = chain->CurrentBitmap();
        if (bitmap == nullptr || bitmap->GetBits() == nullptr) continue;
        out->push_back(Beneath{plane.windowRect, bitmap->GetBits(), bitmap->GetRowBytes(), bitmap->GetWidth(),
                               bitmap->GetHeight(), true});
    }
}

// Whether the layout gave the compositor any plane (a chain that is not a software one).
bool CompositorVideoPlanes(View* view) {
    if (view == nullptr) return false;
    for (const ViewStageVideoPlane& plane : view->GetStageVideoLayout())
        if (dynamic_cast<SoftwareFlipChain*>(plane.surface) == nullptr) return true;
    return false;
}

}  // namespace

DisplayStageRenderer::DisplayStageRenderer(DisplayList* display) : m_display(display), m_renderer(display) {}

void DisplayStageRenderer::PrepareDirtyRegion() {
    GeomMatrix stage;
    m_display->GetStageMatrix(&stage);
    m_renderer.UpdateDeviceBounds(m_display->Root(), stage, 0);
}

void DisplayStageRenderer::Render(GPUCompositor* surface) {
    Canvas* stage = surface != nullptr ? surface->GetStageBuffer() : nullptr;
    if (stage == nullptr || !stage->LockBits(nullptr, 0)) return;
    MemoryCanvas target;
    if (target.Wrap(stage->GetBits(), stage->CanvasWidth(), stage->CanvasHeight(), stage->GetRowBytes())) {
        CorePlayer* player = m_display->GetCorePlayer();
        const ScriptPlayer* movie = player != nullptr ? player->RootMovie() : nullptr;
        const uint32_t background = movie != nullptr ? movie->BackgroundColor() & kRgbMask : kRgbMask;
        // Stage3D planes lie beneath the stage: it leaves them visible where it draws nothing. Layers
        // that no plane shows are put beneath it here, from their fallback canvases, over the
        // software StageVideo planes; with compositor Stage3D planes the software video stays part
        // of the stage, over them, and the stage stays transparent beside it.
        bool planes = false;
        for (int32_t i = 0; i < View::kStage3DLayers && !planes; ++i) planes = surface->GetStage3DOverlay(i) != nullptr;
        std::vector<Beneath> pictures;
        SoftwarePlanes(m_display->GetView(), &pictures);
        // The compositor's video planes show through where the stage draws nothing.
        const bool videoPlanes = CompositorVideoPlanes(m_display->GetView());
        ViewStage3DLayer layers[View::kStage3DLayers];
        const int32_t count = View::s_stage3D.fallbackLayers != nullptr
                                  ? View::s_stage3D.fallbackLayers(player, layers, View::kStage3DLayers)
                                  : 0;
        std::vector<Canvas*> locked;
        for (int32_t i = 0; i < count; ++i) {
            Canvas* layer = layers[i].canvas;
            if (!layer->LockBits()) continue;
            locked.push_back(layer);
            pictures.push_back(Beneath{layers[i].windowRect, layer->GetBits(), layer->GetRowBytes(),
                                       layer->CanvasWidth(), layer->CanvasHeight(), false});
        }
        m_renderer.SetTransparentBackground(planes || videoPlanes || !pictures.empty() || count > 0);
        SRECT drawn;
        if (m_renderer.UpdateScreen(&target, background, &drawn) && !pictures.empty())
            ComposeBeneath(stage, drawn, background, planes, pictures);
        for (Canvas* layer : locked) layer->UnlockBits(true);
    }
    stage->UnlockBits(false);
}
