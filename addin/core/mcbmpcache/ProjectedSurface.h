#pragma once
// The pixels of a 3D object's surface put on the target through its 3D transform and the
// perspective projection above it: where the surface's corners land, and the fill that maps
// target pixels back onto the surface.

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"

class RFill;
class SObject;
struct REdge;

// Target pixels (x, y) of the four corners of pixels (top left, top right, bottom right, bottom
// left), a rectangle of target pixels in the plane the object's 2D chain draws it into
// (deviceMatrix: that chain, twips to raster units at factor aa). False when the object has no
// 3D matrix or a corner lies on or behind the viewer.
bool ProjectSurfaceCorners(const SObject* object, const GeomMatrix& deviceMatrix, int32_t aa, const SRECT& pixels,
                           double corners[4][2]);

// The perspective fill matrix (rows of three) from the centres of target pixels (the fill's
// offsets of half a pixel) to the surface's coordinates normalised to 65536 across its width and
// height, for a surface of width x height pixels whose corners land at corners, held in a bitmap
// with a transparent border of border pixels on every side (so that a sample between pixels at
// an edge never wraps round to the far side); the samplers take a pixel's centre as its place.
// False when the corners make no quadrilateral.
bool QuadToSurfaceMatrix(const double corners[4][2], int32_t width, int32_t height, int32_t border, float matrix[9]);
// The offset the fill adds to a target pixel's position for its centre.
constexpr float kPixelCentre = 0.5f;

// The pixel box around the corners, grown by one pixel for antialiased edges.
SRECT CornerBounds(const double corners[4][2]);

// The quadrilateral's sides (raster units at factor aa) as edges filled with fill.
REdge* QuadEdges(const double corners[4][2], int32_t aa, RFill* fill);
