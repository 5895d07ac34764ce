#pragma once

#include "core/GeomMatrix.h"
#include "core/SRECT.h"

class SObject;

// The rectangles a display object and its subtree cover, in twips of the space asked for.
class DisplayBounds {
public:
    static constexpr int32_t kEdgeBoundsVersion = 8;  // earlier movies know only bounds with strokes

    // The object's own content in its own space: its drawing's bounds, else its character's
    // (with or without strokes), a button's up-state records.
    static void GetBounds(const SObject* object, bool withStrokes, SRECT* out);
    // The object and its children through explicitMatrix when given, else through the identity
    // (identityBase), else through the object's matrix followed by parentMatrix.
    static void CalcBoundsInSpace(const SObject* object, const GeomMatrix& parentMatrix, SRECT* out, bool identityBase,
                                  bool withoutStrokes, const GeomMatrix* explicitMatrix = nullptr);
    // The subtree in the space of target's coordinates (target null: the object's parent's).
    static void BoundsIn(const SObject* object, const SObject* target, SRECT* out, bool withoutStrokes = false);
    // A subtree drawn through a 3D projection: united into out, the rectangle its content (and
    // that of the 3D objects below) projects to, in twips of the stage before the stage matrix.
    static void CalcBounds3D(const SObject* object, SRECT* out, bool withoutStrokes);
};
