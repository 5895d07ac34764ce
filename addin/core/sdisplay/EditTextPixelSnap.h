#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/sdisplay/CachedSurfaceRecord.h"

class DisplayList;
struct GeomMatrix;
class RichEdit;
class SObject;

// The pixel grid a field's embedded glyphs stand on: that of the surface whose own pixels the
// field is being drawn into now (its own or the nearest cached ancestor's, not above the stage's
// root), else the target's. Positions are raster units (twips times the antialias factor over 20).
class EditTextPixelSnap {
public:
    EditTextPixelSnap(SObject* object, const DisplayList* display, int32_t aa);

    // The surface drawn into, or null when the field is drawn straight onto the target.
    const CachedSurfaceRecord* surface() const { return m_surface; }
    // A raster position put on the nearest whole pixel of the grid (a half goes right or down).
    int32_t SnapX(int32_t v) const { return Snap(v, m_offsets.x); }
    int32_t SnapY(int32_t v) const { return Snap(v, m_offsets.y); }

    // Whether the line of the run with this baseline starts below the snapping surface's last
    // row: matrix maps the field's twips to the raster with originY as its vertical translation.
    // Asked in the order the field visits its runs; false without a snapping surface or under a
    // matrix that turns, skews or flips the field.
    bool LineBelowSurface(RichEdit* field, const GeomMatrix& matrix, int32_t originY, int baseline);

private:
    int32_t Snap(int32_t v, int32_t origin) const;

    const CachedSurfaceRecord* m_surface = nullptr;
    CachedSurfaceRecord::SnapOffsets m_offsets;
    bool m_snapping = false;
    int32_t m_unit = 1;
    // The visible lines' (baseline, top) in field twips, made on first need, and the line the
    // last run asked about.
    std::vector<std::pair<int, int>> m_tops;
    bool m_topsMade = false;
    size_t m_line = 0;
};
