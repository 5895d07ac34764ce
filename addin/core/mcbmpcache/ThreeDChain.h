#pragma once

#include "core/GeomMatrix.h"
#include "core/GeomMatrix3D.h"
#include "core/SPOINT.h"

class DisplayList;
class SObject;

// The 3D transform of an object drawn through its surface: its 4x4 matrix takes the place of the
// object's 2D matrix (twips, like the 2D one).
struct Transform3DRecord {
    GeomMatrix3D matrix;
    bool changed = false;
    // The script properties' view of the matrix (position in twips, angles in degrees), kept
    // while decomposed is set so that angles read back as they were written.
    bool decomposed = false;
    GeomVector3D position;
    GeomVector3D angles;
    GeomVector3D scales;
};

// A perspective projection: the field of view (radians), the supersampling factor it was made
// for, its centre in raster units (pixels times the factor) and the focal length (raster units).
struct ProjectionRecord {
    double fieldOfView = 0;
    int32_t antialias = 1;
    double centerX = 0;
    double centerY = 0;
    double focalLength = 0;
};

// The default projection of a display list's root: 55 degrees, centred on the stage, its focal
// length the distance at which the field of view spans the stage's width.
ProjectionRecord MakeDefaultPerspectiveProjection(const DisplayList* display, int32_t stageWidth, int32_t stageHeight);

// The display list the object is drawn in: its own, else the nearest ancestor's (objects script
// made learn no list of their own), else null.
const DisplayList* DisplayListAbove(const SObject* object);

// Whether the object draws through a surface with a 3D transform (and an active cache reason).
bool IsThreeD(const SObject* object);
// The object's 3D record and projection when it has them (null otherwise).
Transform3DRecord* FindTransform3D(const SObject* object);
ProjectionRecord* FindProjection(const SObject* object);
// Drops the object's 3D record: it draws with its 2D matrix again.
void RemoveTransform3D(SObject* object);
// Drops the object's own projection: the one above it applies again.
void RemoveProjection(SObject* object);
// The object's own 3D record and projection, made on first use (the object gets a surface).
Transform3DRecord* EnsureTransform3D(SObject* object);
ProjectionRecord* EnsureProjection(SObject* object);

// The object's pixels through its display list's stage matrix: a scale of 20 (pixels to twips),
// then the stage matrix, its translation times the list's supersampling factor. Identity off a list.
void GetPixelToRasterMatrix(const SObject* object, GeomMatrix* out);
// Gives the object a projection of its movie's stage (55 degrees, centred on the frame rectangle)
// in its auxiliary data, built from its pixel-to-raster matrix at its surface's factor; an equal
// one already there stays. Nothing for an object of no movie.
void EnsurePerspectiveProjection(SObject* object);

// The projection that applies: the nearest of the object and its ancestors that holds one, else
// the default of the display list's root; false off a display list. An object's own record comes
// before the stage projection of its auxiliary data.
bool FindPerspectiveProjection(const SObject* object, ProjectionRecord* out);
// The object's 4x4 matrix into raster units through its 3D ancestors (and the projection when
// given); false when no 3D matrix applies or, with a point (raster units of a surface), the point
// lies outside a 3D ancestor's surface bounds.
bool GetPerspectiveMatrix3D(const SObject* object, GeomMatrix3D* out, const SPOINT* point,
                            const ProjectionRecord* projection);
bool GetConcatenatedMatrix3D(const SObject* object, GeomMatrix3D* out, const SPOINT* point,
                             const ProjectionRecord* projection);
// The nearest 3D object above the object, or null.
SObject* FindThreeDAncestor(const SObject* object);
// Makes the object 3D: its 2D matrix moves into its 3D record and becomes the identity.
void PromoteToThreeD(SObject* object);
// Promotes every object below ancestor (or the object) that lies between two 3D objects; true
// when the object or an object below it is 3D.
bool FillThreeDGaps(SObject* object, SObject* ancestor);
// After the object was put under a new parent or got a 3D transform: no 2D object is left
// between it and the stop ancestor, nor below it between 3D objects.
void LinkThreeDChain(SObject* object, SObject* stop);
