#pragma once
// Matrix3D: a 4x4 float matrix held by the script object, column by column (element 4c + r is
// row r of column c, the translation in 12-14), with the members of the script class over the
// core's matrix arithmetic.

#include "core/GeomMatrix3D.h"
#include "core/GeomVector3D.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class DisplayObject;
class ScriptObject;
class Toplevel;
class ZvmCore;

class Matrix3DObject final : public ZvmObject {
public:
    Matrix3DObject(VTable* vtable, ZvmObject* delegate);
    ~Matrix3DObject() override;

    GeomMatrix3D& matrix() { return m_matrix; }
    const GeomMatrix3D& matrix() const { return m_matrix; }

    // A bound matrix mirrors its display object's 3D transform (translation in pixels here, in
    // twips on the node). Binding to none pulls the node's last values first.
    void Bind(DisplayObject* object);
    DisplayObject* BoundObject() const;
    // The matrix into the node (which is marked changed), or the node's back into the matrix;
    // a node that lost its 3D transform unbinds the matrix.
    void Push();
    void Pull();

private:
    GeomMatrix3D m_matrix;
#define MATRIX3D_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_boundObject)
    ZVM_GC_FIELDS(ZvmObject, MATRIX3D_OBJECT_FIELDS)
};

class Matrix3DClass final : public ClassClosure {
public:
    explicit Matrix3DClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// Orientation styles of decompose and recompose.
enum Orientation3DStyle : int32_t { kEulerAngles = 1, kAxisAngle = 2, kQuaternion = 3 };

// The helpers the Utils3D natives share with Matrix3D's.
namespace matrix3d {
// A script Vector3D's four components as floats.
GeomVector3D ReadVector(ZvmCore* core, ScriptObject* vector);
// A new script Vector3D.
ScriptObject* NewVector(ZvmCore* core, double x, double y, double z, double w);
// A new unbound Matrix3D holding the matrix.
Matrix3DObject* NewMatrix(ZvmCore* core, const GeomMatrix3D& matrix);
// TypeError 2007 naming the argument when it is null.
void CheckNull(Toplevel* top, const void* value, const char* name);
// The orientation of a look-at: the core's PointAt on the matrix, then the local direction at
// (default (0, 1, 0)) turned onto it with up (default (0, 0, 1)). False, unchanged, when either
// look-at cannot be made.
bool PointTowards(GeomMatrix3D* matrix, const GeomVector3D& position, ZvmCore* core, ScriptObject* at,
                  ScriptObject* up);
// The determinant older content sees: cofactor expansion along the fourth row, its zero
// entries skipped.
float ExpandedDeterminant(const GeomMatrix3D& matrix);
// Percent within 0..1 (an assertion is logged for any other).
double ClampPercent(double percent);
}  // namespace matrix3d
