#pragma once

#include <cstddef>
#include <cstdint>

#include "core/GeomVector3D.h"
#include "core/SPOINT.h"

// x, y, z and the scalar part w.
struct GeomQuaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;
};

// A 4x4 float matrix, column-major: element (row r, column c) is m[4c + r], the translation is in
// 12-14. Column vectors: v maps to M v. Appending X makes M = X M, prepending M = M X.
struct GeomMatrix3D {
    static constexpr int kElements = 16;
    enum Axis : int { kAxisX = 0, kAxisY = 1, kAxisZ = 2 };

    float m[kElements] = {};

    static void Copy(GeomMatrix3D* dst, const GeomMatrix3D& src);
    static void SetDiagonal(GeomMatrix3D* out, float v);
    static void SetFromDoubles(GeomMatrix3D* out, const double values[kElements]);

    // out = second * first (first applied first); out may be either operand.
    static void Multiply(GeomMatrix3D* out, const GeomMatrix3D& first, const GeomMatrix3D& second);
    static void Transpose(GeomMatrix3D* matrix);
    // False, with the matrix unchanged, when it is singular.
    static bool Invert(GeomMatrix3D* matrix);
    static float Determinant(const GeomMatrix3D& matrix);
    // What older content sees: the negated determinant, but for one term that uses the wrong
    // column pair when element 11 and element 14 are both non-zero.
    static float LegacyDeterminant(const GeomMatrix3D& matrix);

    // Builders: set replaces the matrix, otherwise the built matrix is appended.
    static void PrependAxisRotation(GeomMatrix3D* matrix, int axis, double angle);
    static void AxisAngleRotation(GeomMatrix3D* matrix, const GeomVector3D& unitAxis, bool set, double angle);
    static void QuaternionRotation(GeomMatrix3D* matrix, const GeomQuaternion& q, bool set);
    static void Scale(GeomMatrix3D* matrix, bool set, float sx, float sy, float sz);
    static void Translation(GeomMatrix3D* matrix, bool set, float tx, float ty, float tz);
    // Returns the focal length.
    static double Perspective(GeomMatrix3D* matrix, bool set, double halfWidth, double halfHeight, double fieldOfView);
    static bool PrependScaleChecked(GeomMatrix3D* matrix, bool check, float sx, float sy, float sz);

    static bool Decompose(const GeomMatrix3D& matrix, GeomVector3D* translation, GeomMatrix3D* rotation,
                          GeomVector3D* scale);
    static bool GetEulerAngles(const GeomMatrix3D& matrix, GeomVector3D* translation, GeomVector3D* angles,
                               GeomVector3D* scale);
    static void EulerAnglesOfRotation(GeomVector3D* angles, const GeomMatrix3D& rotation);
    static void ToQuaternion(GeomQuaternion* out, const GeomMatrix3D& matrix, bool normalise);
    static void AxisAngleOfQuaternion(const GeomQuaternion& q, GeomVector3D* axis, double* angle);
    // Rotation and translation from matrix towards target at t (0..1); scale and shear are dropped.
    static void Interpolate(GeomMatrix3D* matrix, const GeomMatrix3D& target, double t);
    // Turns the z axis to point from target towards the position; false, unchanged, when it cannot.
    static bool PointAt(GeomMatrix3D* matrix, const GeomVector3D& target, const GeomVector3D& up);

    static void TransformVector(const GeomMatrix3D& matrix, GeomVector3D* out, const GeomVector3D& in);
    static void ProjectVector(const GeomMatrix3D& matrix, GeomVector3D* out, const GeomVector3D& in);
    static void TransformVectors4(const GeomMatrix3D& matrix, GeomVector3D* out, const GeomVector3D* in, size_t count);
    // Packed float 3-vectors; the arrays must be distinct.
    static void TransformVectorsFloat(const GeomMatrix3D& matrix, const float* in, float* out, size_t count);
    // Packed double 3-vectors, in place.
    static void TransformVectorsDouble(const GeomMatrix3D& matrix, double* vectors, size_t count);
    // Each record starts with its position as three floats.
    static void TransformVertices(const GeomMatrix3D& matrix, const void* records, size_t stride, size_t count,
                                  GeomVector3D* out);
    // projection may be null (the identity).
    static void ProjectPoint2D(const GeomMatrix3D& matrix, const SPOINT& in, SPOINT* out,
                               const GeomMatrix3D* projection);
    static void ProjectPoint3D(const GeomMatrix3D& matrix, const GeomVector3D& in, int32_t out[3],
                               const GeomMatrix3D* projection);

    float At(int row, int column) const { return m[4 * column + row]; }
    float& At(int row, int column) { return m[4 * column + row]; }
};
