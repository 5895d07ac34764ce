#include "core/raster/testing/MemoryHardwareSurface.h"

#include <algorithm>
#include <cstring>

#include "core/SRECT.h"

bool MemoryHardwareSurface::Upload(const MemoryCanvas& staging, const SRECT& rect, uint64_t token) {
    MemoryCanvas& target = Target();
    const int32_t x1 = std::min({rect.xmax, staging.Width(), target.Width()});
    const int32_t y1 = std::min({rect.ymax, staging.Height(), target.Height()});
    for (int32_t y = std::max(0, rect.ymin); y < y1; ++y)
        for (int32_t x = std::max(0, rect.xmin); x < x1; ++x) {
            const uint32_t src = staging.Pixel(x, y), dst = target.Pixel(x, y);
            const uint32_t inverse = 255 - (src >> 24);
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t c = ((src >> shift) & 0xFF) + (((dst >> shift) & 0xFF) * inverse + 127) / 255;
                out |= std::min<uint32_t>(c, 255) << shift;
            }
            std::memcpy(target.Bits() + int64_t{y} * target.RowBytes() + int64_t{x} * 4, &out, 4);
        }
    ++uploads;
    lastToken = token;
    return true;
}

bool MemoryHardwareSurface::Fill(const SRECT& rect, uint32_t pixel) {
    Target().FillRect(rect, pixel);
    return true;
}
