#include "core/videocodec/Render3DQuad.h"

#include <algorithm>

void Render3DQuad::OffsetOutline(Render3DQuad* quad, int32_t dx, int32_t dy) {
    if (quad == nullptr) return;
    const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
    // A count above the room the outline has is bounded by that room.
    const int32_t n = std::min<int32_t>(quad->outlineCount, kMaxOutline);
    for (int32_t i = 0; i < n; ++i) quad->outline[i][0] += fx, quad->outline[i][1] += fy;
}
