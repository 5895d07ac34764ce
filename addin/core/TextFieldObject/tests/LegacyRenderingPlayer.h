#pragma once
// A legacy player whose display list the renderer draws into a canvas in memory.
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdoactions/ActionPlayer.h"

class LegacyRenderingPlayer : public ActionPlayer {
public:
    explicit LegacyRenderingPlayer(zvm::GC* gc) : ActionPlayer(nullptr, gc, nullptr), renderer(GetDisplayList()) {}
    MemoryCanvas canvas;
    DisplayRenderer renderer;
};
