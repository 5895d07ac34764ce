// Utils3D: vectors projected through a matrix, and the look-at blend of pointTowards.
#include "zvmglue/geometry/Utils3DGlue.h"

#include <cstdint>

#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/memory/GCHeap.h"
#include "zvmglue/geometry/Matrix3DGlue.h"
#include "zvmglueNatives.h"

namespace {

Toplevel* TopOf(ScriptObject* self) { return reinterpret_cast<ZvmObject*>(self)->toplevel(); }
const GeomMatrix3D& MatrixOf(ScriptObject* m) { return reinterpret_cast<Matrix3DObject*>(m)->matrix(); }

// The longest vertex list a call takes: past it the runtime could not allocate the lists it lengthens.
constexpr uint32_t kMaxProjectedVertexValues = 805306367;

// x, y, z, w of m x (x, y, z, 1).
GeomVector3D Product(const GeomMatrix3D& m, float x, float y, float z) {
    GeomVector3D out;
    GeomMatrix3D::TransformVector(m, &out, GeomVector3D{x, y, z, 1});
    return out;
}

}  // namespace

ClassClosure* Utils3DClass::create(VTable* cvtable) { return createNative<Utils3DClass>(cvtable); }

namespace zvmglue {

ScriptObject* Utils3D_projectVector(ZvmCore* core, ScriptObject* self, ScriptObject* m, ScriptObject* v) {
    matrix3d::CheckNull(TopOf(self), m, "matrix");
    matrix3d::CheckNull(TopOf(self), v, "vector");
    const GeomVector3D in = matrix3d::ReadVector(core, v);
    const GeomVector3D p = Product(MatrixOf(m), in.x, in.y, in.z);
    const float k = 1.0f / p.w;
    return matrix3d::NewVector(core, p.x * k, p.y * k, p.z * k, p.w);
}

void Utils3D_projectVectors(ZvmCore* core, ScriptObject* self, ScriptObject* m, ScriptObject* verts,
                            ScriptObject* projectedVerts, ScriptObject* uvts) {
    Toplevel* top = TopOf(self);
    matrix3d::CheckNull(top, m, "matrix");
    matrix3d::CheckNull(top, verts, "vertices");
    matrix3d::CheckNull(top, projectedVerts, "projectedVertices");
    matrix3d::CheckNull(top, uvts, "uvts");
    auto* in = reinterpret_cast<DoubleVectorObject*>(verts);
    auto* projected = reinterpret_cast<VectorBaseObject*>(projectedVerts);
    auto* coordinates = reinterpret_cast<VectorBaseObject*>(uvts);
    const uint32_t length = in->getLengthProperty();
    if (length > kMaxProjectedVertexValues) zvm::GCHeap::signalObjectTooLarge();
    const uint32_t n = length / 3;
    if (projected->getLengthProperty() < 2 * n) projected->setLengthProperty(2 * n);
    if (coordinates->getLengthProperty() < 3 * n) coordinates->setLengthProperty(3 * n);
    if (length < 3 || projected->getLengthProperty() < 2 * n || coordinates->getLengthProperty() < length) return;
    const GeomMatrix3D matrix = MatrixOf(m);
    for (uint32_t k = 0; k < n; ++k) {
        const GeomVector3D p = Product(matrix, static_cast<float>(in->get(3 * k)),
                                       static_cast<float>(in->get(3 * k + 1)), static_cast<float>(in->get(3 * k + 2)));
        projected->setUintProperty(2 * k, core->doubleToAtom(p.x / p.w));
        projected->setUintProperty(2 * k + 1, core->doubleToAtom(p.y / p.w));
        coordinates->setUintProperty(3 * k + 2, core->doubleToAtom(1.0f / p.w));
    }
}

ScriptObject* Utils3D_pointTowards(ZvmCore* core, ScriptObject* self, double percent, ScriptObject* m,
                                   ScriptObject* pos, ScriptObject* at, ScriptObject* up) {
    Toplevel* top = TopOf(self);
    matrix3d::CheckNull(top, m, "matrix");
    matrix3d::CheckNull(top, pos, "target");
    const GeomMatrix3D& source = MatrixOf(m);
    Matrix3DObject* result = matrix3d::NewMatrix(core, source);
    const double p = matrix3d::ClampPercent(percent);
    GeomMatrix3D towards;
    GeomMatrix3D::SetDiagonal(&towards, 1.0f);
    for (int k = 12; k < 16; ++k) towards.m[k] = source.m[k];
    GeomVector3D target = matrix3d::ReadVector(core, pos);
    target.w = 1;
    if (!matrix3d::PointTowards(&towards, target, core, at, up)) return reinterpret_cast<ScriptObject*>(result);
    for (int k = 12; k < 16; ++k) towards.m[k] = source.m[k];
    GeomMatrix3D::Interpolate(&result->matrix(), towards, p);
    return reinterpret_cast<ScriptObject*>(result);
}

}  // namespace zvmglue
