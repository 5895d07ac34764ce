#pragma once
// The pixels of a 3D object's surface put on the target through its 3D transform and the
// perspective projection above it, drawn by the 2.5D renderer; points between the stage and the
// object's plane for the player.

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"

class PerspectiveRenderer;
class SObject;
struct PerspectiveProjection;

// Sets up renderer and projection for the object's shown pixels: the renderer's matrix takes
// pixels (target pixels of the plane the object's 2D chain draws it into; deviceMatrix: that
// chain, twips to raster units at factor aa) through the 3D chain, and the projection puts them
// in the target's raster units. False when the object has no 3D matrix.
bool PlaceProjectedSurface(const SObject* object, const GeomMatrix& deviceMatrix, int32_t aa,
                           PerspectiveRenderer* renderer, PerspectiveProjection* projection);
