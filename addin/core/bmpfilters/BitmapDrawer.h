#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/sobject/ColorTransform.h"

class BitmapDataStore;

// How a source is drawn into bitmap data: the matrix (twips), the colour transform and the blend
// mode (1 normal).
struct DrawTransform {
    static constexpr uint8_t kBlendNormal = 1;
    static constexpr int32_t kFixedOne = 0x10000;

    DrawTransform() { matrix.a = matrix.d = kFixedOne; }

    GeomMatrix matrix;
    ColorTransform colorTransform;
    bool hasBlend = false;
    uint8_t blendMode = kBlendNormal;

    // Nothing to transform: the identity matrix and colour transform, no blend but normal.
    bool IsPlainCopy() const {
        return matrix.IsIdentity() && colorTransform.IsIdentity() && (!hasBlend || blendMode == kBlendNormal);
    }
};

// Drawing one store's pixels into another without the rasterizer, when nothing transforms them
// and the clip is exactly the source's rectangle: an opaque source replaces the pixels it covers,
// a transparent one is blended over them, and the target's users hear of the rectangle changed.
// False when the draw must be rasterized (nothing was touched).
bool DrawBitmapDataFast(BitmapDataStore* target, const BitmapDataStore& source, const DrawTransform& how,
                        const SRECT& clip);
