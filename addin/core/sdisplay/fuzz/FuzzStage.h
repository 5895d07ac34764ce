#pragma once
// What the display list's fuzz targets share: a bare player whose display list shows a whole
// movie on a canvas, drawn once, and probed for hits at a few points.
#include <cstdint>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"

struct FuzzStage {
    // The movie's frame is width x height pixels, shown one pixel for 20 twips.
    FuzzStage(const std::vector<uint8_t>& bytes, int32_t version, int32_t width, int32_t height)
        : display(&player), script(&player), renderer(&display) {
        script.SetDisplayList(&display, true);
        script.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
        script.FinishData();
        script.SetDataComplete(true, version);
        display.SetCamera(SRECT{0, width * 20, 0, height * 20}, SRECT{0, width, 0, height}, 2, DisplayList::kShowAll);
        canvas.Allocate(width, height);
        renderer.UpdateScreen(&canvas, 0xFFFFFF);
    }
    // The hit test at four points across the stage (twips), and the object search and the context
    // menu's target there too.
    void ProbeHits(bool findObjects) {
        DisplayHitTest hits;
        for (int32_t p = 0; p < 4; ++p) {
            hits.HitTestPoint(&display, 100 + p * 300, 100 + p * 200);
            if (!findObjects) continue;
            hits.FindObjectAtPoint(&display, 100 + p * 300, 100 + p * 200);
            hits.ContextMenuTarget(&display, 100 + p * 300, 100 + p * 200);
        }
    }

    CorePlayer player;
    DisplayList display;
    ScriptPlayer script;
    MemoryCanvas canvas;
    DisplayRenderer renderer;
};
