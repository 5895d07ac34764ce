#pragma once

#include "core/GeomMatrix.h"
#include "core/sobject/BlendLayerStack.h"
#include "core/sobject/ColorTransform.h"

// What the render update hands from an object to its children: the object-to-device matrix, the
// accumulated colour transform and the blend layers open around the object. A plain value: copies
// take their own copies of the layers' colour transforms.
struct RenderState {
    GeomMatrix matrix;
    ColorTransform cxform;
    BlendLayerStack layers;

    // The layer stack for RRaster::AddEdges: none while no layer is open.
    BlendLayerStack* LayersOrNull() { return layers.count != 0 ? &layers : nullptr; }
};
