#pragma once
// The projected outline of a display object drawn as a 2.5D quad (the quad after clipping, in
// the surface's pixel space), moved with its cached surface's origin.

#include <cstdint>

struct Render3DQuad {
    static constexpr int32_t kMaxOutline = 10;

    // x, y, then two values carried along.
    float outline[kMaxOutline][4] = {};
    uint8_t outlineCount = 0;

    // Moves the first outlineCount vertices by (dx, dy); nothing else changes.
    static void OffsetOutline(Render3DQuad* quad, int32_t dx, int32_t dy);
};
