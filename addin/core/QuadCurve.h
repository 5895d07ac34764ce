#pragma once

#include <cstdint>

#include "core/GeomPointF.h"
#include "core/SPOINT.h"
#include "core/SRECT.h"

struct CubicCurve {
    SPOINT anchor1;
    SPOINT control1;
    SPOINT control2;
    SPOINT anchor2;
};

// A straight or quadratic Bezier segment in integer coordinates. For a line the control point
// is the chord midpoint and takes no part in bounds, flatness or subdivision tests.
struct QuadCurve {
    SPOINT anchor1;
    SPOINT control;
    SPOINT anchor2;
    uint8_t isLine = 0;

    static void Set(QuadCurve* out, const SPOINT& a1, const SPOINT& c, const SPOINT& a2);
    static void SetF(QuadCurve* out, const GeomPointF& a1, const GeomPointF& c, const GeomPointF& a2);
    static void SetLine(QuadCurve* out, const SPOINT& p, const SPOINT& q);
    static void SetLine(const SPOINT& p, const SPOINT& q, QuadCurve* out) { SetLine(out, p, q); }
    static void SetLineF(QuadCurve* out, const GeomPointF& p, const GeomPointF& q);

    static SRECT GetHullBounds(const QuadCurve& curve);
    // Includes the curve's interior extremes instead of the control point.
    static SRECT GetTightBounds(const QuadCurve& curve);
    static int32_t Flatness(const QuadCurve& curve);

    static void SplitMid(const QuadCurve& curve, QuadCurve* first, QuadCurve* second);
    // t in 16.16, 0 to 0x10000.
    static void SplitAt(const QuadCurve& curve, int32_t t, QuadCurve* first, QuadCurve* second);
    static void ReverseInto(const QuadCurve& curve, QuadCurve* out);
    static void Reverse(QuadCurve* curve);

    // Crossings of the half-line from point towards +x, half-open in y. Callers start at depth 0.
    static uint16_t CountCrossings(const QuadCurve& curve, const SPOINT& point, uint16_t depth);
    static void ToCubic(const QuadCurve& curve, CubicCurve* out);
    // Whether the stroker should split the curve before offsetting it.
    static bool NeedsSplit(const QuadCurve& curve);
    // The curve moved onto the anchors p and q, its longer arm scaled by the chord ratio.
    static void FitToChord(QuadCurve* out, const QuadCurve& curve, const SPOINT& p, const SPOINT& q);

    friend bool operator==(const QuadCurve&, const QuadCurve&) = default;
};
