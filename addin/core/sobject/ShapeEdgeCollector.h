#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/QuadCurve.h"
#include "core/SRECT.h"
#include "core/sobject/REdge.h"

class CorePlayer;
class DisplayList;
class RFill;

// Turns quadratic curves in supersampled device units into raster edges appended to an edge
// list. The stroker and the drawing fills give one current fill, wound by the curves' direction;
// shape records give the fills on their left and right, toggled where an edge is crossed.
class ShapeEdgeCollector {
public:
    static constexpr int32_t kModeNormal = 0;
    static constexpr int32_t kModeOutline = 2;     // the stroker's and glyph outlines' mode
    static constexpr int32_t kModeBoundsOnly = 5;  // curves only widen the bounds record
    static constexpr int32_t kModeScale9 = 9;

    // Deeper splits are refused: the piece is dropped.
    static constexpr int32_t kMaxSplitDepth = 15;
    // The most subscanlines one curved edge may span; longer curves are halved.
    static constexpr int32_t kMaxCurveRows = 256;
    // A curve this flat is stepped as a straight edge.
    static constexpr int32_t kLineFlatness = 2;

    void Init(CorePlayer* player, DisplayList* display, REdge** edges);

    // The current fill: one fill, wound +1 by a downward curve and -1 by an upward one.
    void SetFill(RFill* fill) { m_fill = fill, m_leftFill = nullptr, m_rightFill = nullptr; }
    // Fills on the left and right of the curves (either may be null): crossing toggles them, or,
    // under the non-zero rule, winds the left one by the curve's direction and the right one
    // against it.
    void SetFills(RFill* left, RFill* right, bool nonZero = false) {
        m_fill = nullptr, m_leftFill = left, m_rightFill = right, m_sidesNonZero = nonZero;
    }
    RFill* CurrentFill() const { return m_fill != nullptr ? m_fill : m_leftFill; }
    // The fills of another collector's state (a copy taken earlier).
    void RestoreFills(const ShapeEdgeCollector& from) {
        m_fill = from.m_fill, m_leftFill = from.m_leftFill, m_rightFill = from.m_rightFill;
    }

    // fineBits: the curve's coordinates carry that many bits below the sample grid (0 or
    // REdge::kFineBits); its edges keep them.
    void AddCurve(const QuadCurve& curve, uint8_t fineBits = 0);

    CorePlayer* m_player = nullptr;
    DisplayList* m_display = nullptr;
    int32_t m_mode = kModeNormal;
    int32_t m_lineWidth = 0;
    int32_t m_depth = 0;  // the split recursion, shared with the stroker
    int32_t m_contentVersion = 0;
    uint16_t m_tag = 0;               // copied into every edge
    SRECT* m_boundsRecord = nullptr;  // what kModeBoundsOnly widens
    int32_t m_edgeCount = 0;

private:
    void AddPiece(const QuadCurve& curve);
    void Emit(const QuadCurve& curve, bool straight);

    REdge** m_head = nullptr;
    REdge** m_tail = nullptr;
    RFill* m_fill = nullptr;
    RFill* m_leftFill = nullptr;
    RFill* m_rightFill = nullptr;
    bool m_sidesNonZero = false;
    uint8_t m_fineBits = 0;  // of the curve being added
};

// Adds the rectangle through the matrix as four edges winding the fill: through the stroker's
// collector when one is given (its own fill kept), else appended to edges. An empty rectangle
// adds nothing.
void AddRect(const SRECT& rect, const GeomMatrix& matrix, RFill* fill, DisplayList* display, REdge** edges,
             ShapeEdgeCollector* stroker, CorePlayer* player);
