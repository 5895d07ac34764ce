#pragma once

#include <cstdint>
#include <optional>

#include "core/GeomMatrix.h"
#include "core/SPOINT.h"
#include "core/SRECT.h"

class SObject;

// The slices of an object drawn through a scale-9 grid: points of the grid owner's space move so
// that, under the owner's own scale, the cells outside the grid keep their size and the middle
// cells stretch over the rest of the owner's bounds; then the owner's device matrix applies.
struct Scale9Slices {
    GeomMatrix toOwner;      // the drawn object's space into the owner's (identity for the owner)
    GeomMatrix ownerMatrix;  // the owner's space into device units
    // Per axis: the owner's bounds and grid edges, and where they go.
    double from[2][4] = {};
    double to[2][4] = {};
    bool owner = true;  // the owner's own slices (passed on to its shape children)

    // The slices of an owner whose grid is set and lies inside the bounds of its content and
    // children; false otherwise (the owner draws as usual).
    static bool Make(const SObject* owner, const GeomMatrix& ownerMatrix, Scale9Slices* out);
    // The same slices for a child drawn with its content matrix under the owner.
    Scale9Slices ForChild(const GeomMatrix& childContent) const;
    // The slices an object drawn through matrix takes under its parent's: its own grid's, its
    // owner's when it is a shape child of one (a drawing without children counts as a shape),
    // else none.
    static std::optional<Scale9Slices> For(const SObject* object, const GeomMatrix& matrix,
                                           const std::optional<Scale9Slices>& parent);

    SPOINT ToDevice(const SPOINT& p) const;
    // The same point unrounded, in device units.
    void ToDeviceExact(const SPOINT& p, double* x, double* y) const;
    // A line's width in device units: as the corner cells draw it, so a stroke keeps its width
    // however the owner's own scale stretches the middle.
    int32_t StrokeWidth(int32_t widthTwips) const;
    // The same width unrounded.
    double StrokeWidthExact(int32_t widthTwips) const;
    // The device rectangle that a rectangle of the drawn object's space covers once sliced.
    SRECT DeviceBounds(const SRECT& r) const;

    bool operator==(const Scale9Slices& other) const;
};
