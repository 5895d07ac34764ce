#pragma once

#include <optional>

#include "core/GeomMatrix.h"
#include "core/sdisplay/Scale9Slices.h"
#include "core/sobject/BlendLayerStack.h"
#include "core/sobject/ColorTransform.h"
#include "core/sobject/SObject.h"

// What the render update hands from an object to its children: the object-to-device matrix, the
// accumulated colour transform and the blend layers open around the object. A plain value: copies
// take their own copies of the layers' colour transforms.
struct RenderState {
    GeomMatrix matrix;
    ColorTransform cxform;
    BlendLayerStack layers;
    // The slices of a scale-9 grid the object draws through: its own grid's, or its grid
    // owner's when it is a shape child of one.
    std::optional<Scale9Slices> scale9;

    // The layer stack for RRaster::AddEdges: none while no layer is open.
    BlendLayerStack* LayersOrNull() { return layers.count != 0 ? &layers : nullptr; }
};

// first's mapping followed by second's.
inline GeomMatrix ThenMatrix(const GeomMatrix& first, const GeomMatrix& second) {
    GeomMatrix a = first;
    GeomMatrix b = second;
    GeomMatrix out;
    GeomMatrix::Concat(&a, &b, &out);
    return out;
}

// The object's matrix and colour transform under its parent's state: its content matrix (its
// matrix after a scroll rectangle's offset) then the parent's, the parent's colour transform after
// its own, and the scale-9 slices it draws through (the layers are left as they are).
inline void ChildState(const SObject* object, const RenderState& parent, RenderState* out) {
    GeomMatrix content;
    object->GetContentMatrix(&content);
    out->matrix = ThenMatrix(content, parent.matrix);
    out->scale9 = Scale9Slices::For(object, out->matrix, parent.scale9);
    ColorTransform::Concat(&out->cxform, parent.cxform, ColorTransform::FromRecord(object->m_cxform));
}
