#include "products/player/osx/window/DisplayStageRenderer.h"

#include "core/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "products/player/osx/window/MacBitBufferBase.h"

namespace {
constexpr uint32_t kRgbMask = 0xFFFFFF;
}  // namespace

DisplayStageRenderer::DisplayStageRenderer(DisplayList* display) : m_display(display), m_renderer(display) {}

void DisplayStageRenderer::PrepareDirtyRegion() {
    GeomMatrix stage;
    m_display->GetStageMatrix(&stage);
    m_renderer.UpdateDeviceBounds(m_display->Root(), stage, 0);
}

void DisplayStageRenderer::Render(GPUCompositor* surface) {
    // Only the bitmap surface is made on this platform.
    auto* bitmap = static_cast<MacBitBufferBase*>(surface);
    CorePlayer* player = m_display->GetCorePlayer();
    const ScriptPlayer* movie = player != nullptr ? player->RootMovie() : nullptr;
    const uint32_t background = movie != nullptr ? movie->BackgroundColor() & kRgbMask : kRgbMask;
    m_renderer.UpdateScreen(&bitmap->Pixels(), background);
}
