// The subtree drawn off screen by the display list's renderer and composed onto a bitmap canvas.
#include "core/mcbmpcache/BitmapDrawing.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/BitmapFilter.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/raster/BlendModes.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/PixelRoutines.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/CachedSurfaceRecord.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/RenderState.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

namespace {

// What a stage pass keeps in the nodes and an off-screen pass would change: their device bounds,
// change and pass flags, and the cached surfaces, whose pixels stand for the subtree where it lies
// on the stage. For the draw each cached node gets a surface of its own with the same filters and
// reasons, so that it keeps its filters in the bitmap; the stage's surfaces are put back after it,
// their pixels untouched.
struct KeptNodeState {
    SObject* node;
    SRECT devBounds;
    uint32_t flags;
    uint32_t changes;
    SObjectCachedSurface* cachedSurface;
    std::unique_ptr<CachedDisplaySurface> drawSurface;
};

void SetAside(SObject* node, std::vector<KeptNodeState>* kept, int32_t nesting) {
    if (nesting >= DisplayRenderer::kMaxNesting) return;
    kept->push_back({node, node->m_devBounds, node->m_flags, node->m_changes, node->m_cachedSurface, nullptr});
    if (node->m_cachedSurface != nullptr) {
        kept->back().drawSurface = static_cast<CachedDisplaySurface*>(node->m_cachedSurface)->CopySettings();
        node->m_cachedSurface = kept->back().drawSurface.get();
    }
    for (SObject* record = node->m_recordObjects; record != nullptr; record = record->m_above)
        SetAside(record, kept, nesting + 1);
    for (SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above)
        SetAside(child, kept, nesting + 1);
}

void PutBack(std::vector<KeptNodeState>* kept) {
    for (KeptNodeState& k : *kept) {
        k.node->m_devBounds = k.devBounds;
        k.node->m_flags = k.flags;
        k.node->m_changes = k.changes;
        k.node->m_cachedSurface = k.cachedSurface;
        k.drawSurface.reset();
    }
}

}  // namespace

bool DrawNodeIntoCanvas(SObject* node, PixelCanvas* target, const DrawIntoCanvas& how) {
    SRECT clip = how.clip;
    clip.xmin = std::max(clip.xmin, 0);
    clip.ymin = std::max(clip.ymin, 0);
    clip.xmax = std::min(clip.xmax, target->CanvasWidth());
    clip.ymax = std::min(clip.ymax, target->CanvasHeight());
    const int32_t w = clip.xmax - clip.xmin, h = clip.ymax - clip.ymin;
    if (SRECT::IsEmpty(how.clip) || w <= 0 || h <= 0) return true;
    MemoryCanvas canvas;
    if (!canvas.Allocate(w, h)) return false;
    CorePlayer* player = node->GetCorePlayer();
    DisplayList scratch(player);
    DisplayRenderer renderer(&scratch);
    RRaster& raster = renderer.Raster();
    raster.contentVersion = player != nullptr ? player->GetCurrentDwzVersion() : 0;
    raster.player = player;
    const SRECT all{0, w, 0, h};
    raster.Attach(&canvas, &all, how.factor);
    raster.bitmapFlags = how.bitmapQuality;
    raster.linearResolve = how.linear ? 1 : 0;
    raster.ResetEdgeTable();
    const uint8_t none[3] = {0, 0, 0};
    raster.SetBackground(none, true, nullptr, 0);
    // Canvas twips to the off-screen canvas's supersampled units, the clip's corner at 0.
    GeomMatrix toDevice;
    GeomMatrix::SetScaleFloat(&toDevice, static_cast<float>(raster.aa) / 20, static_cast<float>(raster.aa) / 20);
    toDevice.tx = -clip.xmin * raster.aa;
    toDevice.ty = -clip.ymin * raster.aa;
    RenderState state;
    state.matrix = ThenMatrix(how.matrix, toDevice);
    state.cxform = how.cxform;
    // The draw's matrix stands for the stage's: filter sizes follow its scale.
    scratch.m_antialiasFactor = raster.aa;
    scratch.SetStageMatrix(how.stage ? ThenMatrix(*how.stage, toDevice) : state.matrix);
    renderer.SetCanvasSize(w, h);
    std::vector<KeptNodeState> kept;
    SetAside(node, &kept, 0);
    // The node is drawn where the matrix puts its own space, hidden or not.
    const GeomMatrix place = node->m_matrix;
    GeomMatrix::SetIdentity(&node->m_matrix, nullptr);
    node->m_flags |= SObject::kVisible;
    renderer.UpdateDeviceBounds(node, state.matrix, 0);
    CachedSurfaceRecord* surface = CachedSurfaceRecord::Of(node);
    if (surface == nullptr || !surface->Draw(renderer, node, &raster, &state, nullptr, 0))
        renderer.UpdateObject(node, &raster, &state, nullptr, 0);
    raster.Flush();
    node->m_matrix = place;
    PutBack(&kept);

    // Composed onto the canvas row by row; an opaque canvas keeps alpha 0xFF.
    int32_t stride = 0;
    uint8_t* row = GetPixelAddress(target, clip, &stride);
    if (row == nullptr) return false;
    const bool opaque = target->PixelFormat() != Canvas::kFormatPremultipliedAlpha;
    const int32_t mode =
        how.blendMode == kBlendModeShader || how.blendMode < kBlendModeNormal ? kBlendModeNormal : how.blendMode;
    std::vector<RPixel> source(static_cast<size_t>(w));
    std::vector<RPixel> destination(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y, row += stride) {
        auto* words = reinterpret_cast<uint32_t*>(row);
        ExpandPixels32(source.data(),
                       reinterpret_cast<const uint32_t*>(canvas.Bits() + static_cast<size_t>(y) * canvas.RowBytes()),
                       w);
        ExpandPixels32(destination.data(), words, w);
        BlendSpan(source.data(), destination.data(), w, mode, false);
        PackPixels32(words, destination.data(), w);
        if (opaque) {
            for (int32_t x = 0; x < w; ++x) words[x] |= 0xFF000000u;
        }
    }
    return true;
}

bool DrawPrintBand(SObject* object, const GeomMatrix& toBand, const ColorTransform& cxform, bool alone,
                   const GeomMatrix* stage, int32_t width, int32_t height, uint32_t* pixels) {
    const bool opaque = width > 0 && height > 0 && (pixels[0] >> 24) == 0xFF;
    std::unique_ptr<PixelCanvas> band =
        PixelCanvas::Create(width, height, opaque ? Canvas::kFormatOpaque : Canvas::kFormatPremultipliedAlpha);
    if (band == nullptr) return false;
    const size_t rowWords = static_cast<size_t>(width);
    const auto row = [&](int32_t y) {
        return reinterpret_cast<uint32_t*>(band->BaseBits() + static_cast<size_t>(y) * band->RowBytes());
    };
    for (int32_t y = 0; y < height; ++y) std::copy_n(pixels + rowWords * static_cast<size_t>(y), rowWords, row(y));
    DrawIntoCanvas how;
    how.matrix = toBand;
    how.cxform = cxform;
    how.clip = SRECT{0, width, 0, height};
    if (stage != nullptr) how.stage = *stage;
    // Alone: the children are out of the tree for the draw and back after it.
    SObject* children = alone ? object->m_bottomChild : nullptr;
    if (alone) object->m_bottomChild = nullptr;
    const bool drawn = DrawNodeIntoCanvas(object, band.get(), how);
    if (alone) object->m_bottomChild = children;
    if (!drawn) return false;
    for (int32_t y = 0; y < height; ++y) std::copy_n(row(y), rowWords, pixels + rowWords * static_cast<size_t>(y));
    return true;
}

bool FilteredPrintBounds(SObject* object, SRECT* pixels) {
    const auto* surface = static_cast<const CachedDisplaySurface*>(object->m_cachedSurface);
    if (surface == nullptr || surface->Surface().filters.count == 0) return false;
    for (const BitmapFilter* f = surface->Surface().filters.head; f != nullptr; f = f->next)
        f->CalcFilterRect(*pixels, *pixels, pixels, 1, FilterScale{});
    return true;
}

RFill* NewPrintBitmapFill(SBitmap* bitmap) {
    auto* fill = new RFill();
    fill->SetBitmap(bitmap, true, false);
    return fill;
}

void DeletePrintFill(RFill* fill) { delete fill; }

// The player's bitmap pages are drawn the way objects are drawn into bitmaps.
void InstallPrintBands() {
    CorePlayer::s_hooks.drawPrintBand = &DrawPrintBand;
    CorePlayer::s_hooks.filteredBounds = &FilteredPrintBounds;
    CorePlayer::s_hooks.newPrintBitmapFill = &NewPrintBitmapFill;
    CorePlayer::s_hooks.deletePrintFill = &DeletePrintFill;
}
