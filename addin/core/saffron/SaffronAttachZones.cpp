#include "core/saffron/SaffronAttachZones.h"

#include "core/splay/FontAlignZones.h"

namespace {

constexpr uint32_t kLowHalf = 0xFFFF;
constexpr int kHighHalf = 16;

}  // namespace

void SaffronAttachZones(const FontAlignZones* zones, SaffronGlyphOutline* outline) {
    const FontZoneWords* words = zones != nullptr ? zones->Find(outline->glyphCode) : nullptr;
    const FontZoneWords none;
    const FontZoneWords& w = words != nullptr ? *words : none;
    outline->zones[0] = static_cast<uint16_t>(w.origins & kLowHalf);
    outline->zones[1] = static_cast<uint16_t>(w.origins >> kHighHalf);
    outline->zones[2] = static_cast<uint16_t>(w.extents & kLowHalf);
    outline->zones[3] = static_cast<uint16_t>(w.extents >> kHighHalf);
    outline->zoneFlags = w.flags;
}
