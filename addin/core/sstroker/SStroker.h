#pragma once

#include <cstdint>

#include "core/QuadCurve.h"
#include "core/SPOINT.h"
#include "core/sobject/ShapeEdgeCollector.h"

class CorePlayer;
class DisplayList;
class RFill;

// Turns a stroked path's quadratic segments (supersampled device units) into the closed outline
// of the stroke, handed to the edge builder with the line's fill: hairlines for thin lines,
// offset sides with joins and caps for thick ones.
class SStroker : public ShapeEdgeCollector {
public:
    static constexpr uint16_t kStyleHinting = 0x1;
    static constexpr int32_t kJoinShift = 4;
    static constexpr int32_t kStartCapShift = 6;
    static constexpr int32_t kEndCapShift = 8;
    static constexpr uint16_t kStyleNoClose = 0x400;
    enum Join : int32_t { kJoinRound = 0, kJoinBevel = 1, kJoinMiter = 2, kJoinNone = 3 };
    enum Cap : int32_t { kCapRound = 0, kCapNone = 1, kCapSquare = 2 };
    static constexpr int32_t kThinWidth = 3;
    static constexpr int32_t kMaxOffsetDepth = 5;
    static constexpr int32_t kNoPoint = INT32_MIN;

    // minWidth is the rasterizer's antialias factor (1 without one).
    void Init(CorePlayer* player, DisplayList* display, REdge** edges, uint16_t style, uint16_t miterLimit,
              int32_t minWidth);
    // fineBits: the width and the segments carry that many bits below the sample grid (0 or
    // REdge::kFineBits). A thick unhinted line keeps them in its outline; hairlines and hinted
    // lines stand on the sample grid.
    void BeginStroke(int32_t lineWidth, RFill* fill, uint8_t fineBits = 0);
    void AddCurve(const QuadCurve& curve);
    void EndStroke();

    int32_t width() const { return m_width; }
    // The current stroke's segments go to the edge builder unchanged (the display list asked).
    bool passingThrough() const { return m_passThrough; }

private:
    int32_t JoinStyle() const { return (m_style >> kJoinShift) & 3; }
    bool Hinted() const { return (m_style & kStyleHinting) != 0; }
    void Emit(const QuadCurve& c) { ShapeEdgeCollector::AddCurve(c, m_fine); }
    // A length in samples in the stroke's units.
    int32_t Units(int32_t samples) const { return samples << m_fine; }
    void Line(const SPOINT& p, const SPOINT& q);
    void Snap(QuadCurve* c) const;
    int32_t SnapCoordinate(int32_t c) const;
    void StrokeSegment(const QuadCurve& c);
    void StrokeHalves(const QuadCurve& c);
    // Whether the offset sides of a curve lie within a sixteenth of a sample of its true offsets.
    bool SidesHold(const QuadCurve& c, const QuadCurve& side1, const QuadCurve& side2) const;
    void Hairline(const QuadCurve& c);
    void RoundJoin(const SPOINT& from, const SPOINT& to, const SPOINT& centre);
    void MiterJoin(const QuadCurve& prev, const QuadCurve& cur, const SPOINT& centre, bool side1);
    void Cap(int32_t cap, const SPOINT& from, const SPOINT& to, const SPOINT& centre, int assertLine);

    bool m_thick = false;
    int32_t m_width = 0;
    bool m_started = false;
    SPOINT m_startSide1, m_startPoint, m_startSide2;
    SPOINT m_endSide1, m_endPoint, m_endSide2;
    SPOINT m_lastPoint{kNoPoint, kNoPoint};
    uint16_t m_style = 0;
    uint16_t m_miterLimit = 0;
    QuadCurve m_curSide1, m_curSide2, m_prevSide1, m_prevSide2, m_firstSide1, m_firstSide2;
    int32_t m_minWidth = 1;
    bool m_passThrough = false;
    int32_t m_strokeDepth = 0;
    uint8_t m_givenFine = 0;  // bits below the sample grid of the segments given
    uint8_t m_fine = 0;       // of the outline made
};
