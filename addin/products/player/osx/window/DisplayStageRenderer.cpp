#include "products/player/osx/window/DisplayStageRenderer.h"

#include "core/Canvas.h"
#include "core/CorePlayer.h"
#include "core/DisplayContext.h"
#include "core/GeomMatrix.h"
#include "core/View.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"

namespace {
constexpr uint32_t kRgbMask = 0xFFFFFF;
}  // namespace

DisplayStageRenderer::DisplayStageRenderer(DisplayList* display) : m_display(display), m_renderer(display) {}

void DisplayStageRenderer::PrepareDirtyRegion() {
    GeomMatrix stage;
    m_display->GetStageMatrix(&stage);
    m_renderer.UpdateDeviceBounds(m_display->Root(), stage, 0);
}

void DisplayStageRenderer::Render(DisplayContext* surface) {
    Canvas* stage = surface != nullptr ? surface->GetStageBuffer() : nullptr;
    if (stage == nullptr || !stage->LockBits(nullptr, 0)) return;
    MemoryCanvas target;
    if (target.Wrap(stage->GetBits(), stage->CanvasWidth(), stage->CanvasHeight(), stage->GetRowBytes())) {
        CorePlayer* player = m_display->GetCorePlayer();
        const ScriptPlayer* movie = player != nullptr ? player->RootMovie() : nullptr;
        const uint32_t background = movie != nullptr ? movie->BackgroundColor() & kRgbMask : kRgbMask;
        // Stage3D planes lie beneath the stage: it leaves them visible where it draws nothing.
        bool planes = false;
        for (int32_t i = 0; i < View::kStage3DLayers && !planes; ++i) planes = surface->GetStage3DOverlay(i) != nullptr;
        m_renderer.SetTransparentBackground(planes);
        m_renderer.UpdateScreen(&target, background);
    }
    stage->UnlockBits(false);
}
