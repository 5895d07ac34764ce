#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/GeomPointF.h"

// The quadratic pieces of one cubic, as (control, anchor) pairs in order.
struct CubicSubdivision {
    static constexpr int32_t kMaxPoints = 64;
    static constexpr int32_t kMaxDepth = 5;

    int32_t count = 0;
    GeomPointF points[kMaxPoints];
    // The depth at which the first piece was taken; every later piece stops there too. -1: none.
    int32_t fixedDepth = -1;
    // The drawing matrix in which the error is measured.
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    // Empties the buffer and takes the matrix (16.16 terms scaled to float when fixed).
    void Reset(const GeomMatrix& matrix);
};

// Approximates the cubic p[0..3] by quadratics, each through its piece's ends and midpoint,
// halving until the error of the first piece, seen through the buffer's matrix, is within twice
// the tolerance (at most kMaxDepth halvings). Since a cubic's third difference shrinks alike in
// equal halves, all pieces share the first one's depth.
void SubdivideCubic(const GeomPointF p[4], int32_t depth, float tolerance, CubicSubdivision* buffer);
