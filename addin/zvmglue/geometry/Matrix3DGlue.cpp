// Matrix3D's members over the core's 4x4 float matrix.
#include "zvmglue/geometry/Matrix3DGlue.h"

#include <cmath>
#include <cstdint>

#include "core/mcbmpcache/ThreeDChain.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/VectorClass.h"
#include "vm/core/builtins/VectorObject.h"
#include "zvmglue/geometry/GeometryHooks.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kRangeArgumentError = 2004;
constexpr int32_t kZeroScaleError = 2183;
constexpr int32_t kBadOrientationError = 2187;
constexpr int32_t kSingularMatrixError = 2188;
constexpr float kTwipsPerPixel = 20;
constexpr uint32_t kMaxRawDataIndex = 268435455;  // 2^28 - 1
// A quaternion handed to recompose must have a squared length this close to 1.
constexpr double kQuaternionTolerance = 0.00001;
constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
// Switches of the player's compatibility word: bits 0x02 and 0x20 of its sixth byte.
constexpr int32_t kClosedFormDeterminantSwitch = 41;
constexpr int32_t kNormalisedAxisSwitch = 45;

// Whether the running code's content level has the switch. Every record of a player's engine is
// the player's own kind (PlayerZvmCore::newCompatFlags), the default one included.
bool PlayerSwitch(ZvmCore* core, int32_t bit) {
    return static_cast<const PlayerCompatFlags&>(core->currentBugCompatibility()).hasPlayerBit(bit);
}

Matrix3DObject* AsMatrix(ScriptObject* self) { return reinterpret_cast<Matrix3DObject*>(self); }
Toplevel* TopOf(ScriptObject* self) { return reinterpret_cast<ZvmObject*>(self)->toplevel(); }

[[noreturn]] void ThrowArgument(Toplevel* top, int32_t id, String* argument = nullptr) {
    top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, id, argument);
}

DoubleVectorObject* Numbers(ScriptObject* vector) { return reinterpret_cast<DoubleVectorObject*>(vector); }

double NumberProperty(ZvmCore* core, ZvmObject* object, const char* name) {
    return core->number(object->toplevel()->getPublicProperty(object->toAtom(), core->internConstantString(name)));
}

int32_t OrientationStyle(ZvmCore* core, Toplevel* top, String* style) {
    matrix3d::CheckNull(top, style, "orientationStyle");
    if (style->equalsLatin1("eulerAngles")) return kEulerAngles;
    if (style->equalsLatin1("axisAngle")) return kAxisAngle;
    if (style->equalsLatin1("quaternion")) return kQuaternion;
    (void)core;
    ThrowArgument(top, kBadOrientationError, style);
}

// The rotation by degrees about the axis (normalised when it has a length), about the pivot
// when one is given.
GeomMatrix3D Rotation(ZvmCore* core, double degrees, ScriptObject* axis, ScriptObject* pivot) {
    GeomVector3D a = matrix3d::ReadVector(core, axis);
    a.w = 1;
    // Older content turns about the axis as given, unit or not.
    if (PlayerSwitch(core, kNormalisedAxisSwitch)) GeomVector3D::Normalize(&a);
    GeomMatrix3D r;
    GeomMatrix3D::AxisAngleRotation(&r, a, true, degrees * kDegreesToRadians);
    if (pivot != nullptr) {
        const GeomVector3D p = matrix3d::ReadVector(core, pivot);
        GeomMatrix3D::Translation(&r, false, p.x, p.y, p.z);
        GeomMatrix3D toOrigin;
        GeomMatrix3D::Translation(&toOrigin, true, -p.x, -p.y, -p.z);
        GeomMatrix3D::Multiply(&r, toOrigin, r);
    }
    return r;
}

void CheckScale(Toplevel* top, double x, double y, double z) {
    if (x == 0 || y == 0 || z == 0) ThrowArgument(top, kZeroScaleError);
}

GeomMatrix3D ScaleMatrix(double x, double y, double z) {
    GeomMatrix3D s;
    GeomMatrix3D::Scale(&s, true, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return s;
}

void CheckRowOrColumn(Toplevel* top, uint32_t index) {
    if (index > 3) ThrowArgument(top, kRangeArgumentError);
}

ScriptObject* Transformed(ZvmCore* core, const GeomMatrix3D& m, ScriptObject* vector, bool delta) {
    GeomVector3D in = matrix3d::ReadVector(core, vector);
    in.w = 1;
    GeomVector3D out;
    GeomMatrix3D::TransformVector(m, &out, in);
    if (delta) {
        out.x -= m.m[12];
        out.y -= m.m[13];
        out.z -= m.m[14];
        out.w -= m.m[15];
    }
    return matrix3d::NewVector(core, out.x, out.y, out.z, out.w);
}

// The 3x3 minor without row 3 and the given column.
float Minor3(const GeomMatrix3D& a, int column) {
    int c[3], n = 0;
    for (int k = 0; k < 4; ++k)
        if (k != column) c[n++] = k;
    auto at = [&a](int r, int col) { return a.At(r, col); };
    return at(0, c[0]) * (at(1, c[1]) * at(2, c[2]) - at(1, c[2]) * at(2, c[1])) -
           at(0, c[1]) * (at(1, c[0]) * at(2, c[2]) - at(1, c[2]) * at(2, c[0])) +
           at(0, c[2]) * (at(1, c[0]) * at(2, c[1]) - at(1, c[1]) * at(2, c[0]));
}

}  // namespace

Matrix3DObject::Matrix3DObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {
    GeomMatrix3D::SetDiagonal(&m_matrix, 1.0f);
}

Matrix3DObject::~Matrix3DObject() {
    m_matrix = GeomMatrix3D{};
    m_boundObject = nullptr;
}

DisplayObject* Matrix3DObject::BoundObject() const { return reinterpret_cast<DisplayObject*>(m_boundObject.get()); }

void Matrix3DObject::Bind(DisplayObject* object) {
    if (object == BoundObject()) return;
    if (object == nullptr) {
        SObject* node = GeometryHooks::s_hooks.displayNode(m_boundObject.get());
        if (node != nullptr && FindTransform3D(node) != nullptr) Pull();
    }
    m_boundObject = reinterpret_cast<ZvmObject*>(object);
}

namespace {
SObject* NodeOf(DisplayObject* object) {
    return object != nullptr ? GeometryHooks::s_hooks.displayNode(reinterpret_cast<ZvmObject*>(object)) : nullptr;
}

Transform3DRecord* RecordOfBound(DisplayObject* object) {
    SObject* node = NodeOf(object);
    return node != nullptr ? FindTransform3D(node) : nullptr;
}
}  // namespace

void Matrix3DObject::Push() {
    DisplayObject* object = BoundObject();
    if (object == nullptr) return;
    Transform3DRecord* record = RecordOfBound(object);
    if (record == nullptr) {
        // The object went back to 2D: the matrix is on its own again.
        m_boundObject = nullptr;
        return;
    }
    record->matrix = m_matrix;
    for (int k = 12; k < 15; ++k) record->matrix.m[k] = m_matrix.m[k] * kTwipsPerPixel;
    record->decomposed = false;
    record->changed = true;
    NodeOf(object)->Modify(SObject::kChangedDrawing);
}

void Matrix3DObject::Pull() {
    DisplayObject* object = BoundObject();
    if (object == nullptr) return;
    const Transform3DRecord* record = RecordOfBound(object);
    if (record == nullptr) {
        m_boundObject = nullptr;
        return;
    }
    m_matrix = record->matrix;
    for (int k = 12; k < 15; ++k) m_matrix.m[k] = record->matrix.m[k] / kTwipsPerPixel;
}

Matrix3DClass::Matrix3DClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* Matrix3DClass::create(VTable* cvtable) { return createNative<Matrix3DClass>(cvtable); }

ZvmObject* Matrix3DClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<Matrix3DObject>(cls); }

namespace matrix3d {

GeomVector3D ReadVector(ZvmCore* core, ScriptObject* vector) {
    auto* object = reinterpret_cast<ZvmObject*>(vector);
    GeomVector3D v;
    v.x = static_cast<float>(NumberProperty(core, object, "x"));
    v.y = static_cast<float>(NumberProperty(core, object, "y"));
    v.z = static_cast<float>(NumberProperty(core, object, "z"));
    v.w = static_cast<float>(NumberProperty(core, object, "w"));
    return v;
}

ScriptObject* NewVector(ZvmCore* core, double x, double y, double z, double w) {
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(zvmglue::kVector3DClassId);
    Atom argv[5] = {cls->toAtom(), core->doubleToAtom(x), core->doubleToAtom(y), core->doubleToAtom(z),
                    core->doubleToAtom(w)};
    return reinterpret_cast<ScriptObject*>(atomPtr(cls->construct(4, argv)));
}

Matrix3DObject* NewMatrix(ZvmCore* core, const GeomMatrix3D& matrix) {
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(zvmglue::kMatrix3DClassId);
    Atom argv[1] = {cls->toAtom()};
    auto* object = reinterpret_cast<Matrix3DObject*>(atomPtr(cls->construct(0, argv)));
    object->matrix() = matrix;
    return object;
}

void CheckNull(Toplevel* top, const void* value, const char* name) {
    if (value == nullptr) PlayerToplevelOf(top)->CheckNullArgument(kNullAtom, name);
}

bool PointTowards(GeomMatrix3D* matrix, const GeomVector3D& position, ZvmCore* core, ScriptObject* at,
                  ScriptObject* up) {
    GeomVector3D direction{0, 1, 0, 1};
    GeomVector3D upward{0, 0, 1, 1};
    if (at != nullptr) {
        const GeomVector3D v = ReadVector(core, at);
        direction = {v.x, v.y, v.z, 1};
    }
    if (up != nullptr) {
        const GeomVector3D v = ReadVector(core, up);
        upward = {v.x, v.y, v.z, 1};
    }
    const GeomMatrix3D saved = *matrix;
    GeomMatrix3D local;
    GeomMatrix3D::SetDiagonal(&local, 1.0f);
    if (!GeomMatrix3D::PointAt(matrix, position, GeomVector3D{0, -1, 0, 1}) ||
        !GeomMatrix3D::PointAt(&local, direction, upward)) {
        *matrix = saved;
        return false;
    }
    GeomMatrix3D::Transpose(&local);
    GeomMatrix3D::Multiply(matrix, local, *matrix);
    return true;
}

float ExpandedDeterminant(const GeomMatrix3D& a) {
    float sum = 0;
    for (int column = 0; column < 4; ++column) {
        const float entry = a.At(3, column);
        if (entry == 0) continue;
        const float sign = (3 + column) % 2 == 0 ? 1.0f : -1.0f;
        sum += sign * entry * Minor3(a, column);
    }
    return sum;
}

double ClampPercent(double percent) {
    if (percent < 0 || percent > 1) ZORVEL_ASSERT_FAILED();
    if (percent < 0) return 0;
    if (percent > 1) return 1;
    return percent;
}

}  // namespace matrix3d

namespace zvmglue {

void Matrix3D_init(ZvmCore*, ScriptObject* self, ScriptObject* v) {
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    GeomMatrix3D::SetDiagonal(&m, 1.0f);
    if (v == nullptr || Numbers(v)->getLengthProperty() != GeomMatrix3D::kElements) return;
    for (uint32_t k = 0; k < GeomMatrix3D::kElements; ++k) m.m[k] = static_cast<float>(Numbers(v)->get(k));
}

void Matrix3D_copyFrom(ZvmCore*, ScriptObject* self, ScriptObject* source) {
    matrix3d::CheckNull(TopOf(self), source, "source");
    AsMatrix(self)->matrix() = AsMatrix(source)->matrix();
    AsMatrix(self)->Push();
}

void Matrix3D_copyToMatrix3D(ZvmCore*, ScriptObject* self, ScriptObject* dest) {
    matrix3d::CheckNull(TopOf(self), dest, "dest");
    AsMatrix(dest)->matrix() = AsMatrix(self)->matrix();
    AsMatrix(dest)->Push();
}

ScriptObject* Matrix3D_getRawData(ZvmCore* core, ScriptObject* self) {
    auto* cls = static_cast<TypedVectorClass*>(TopOf(self)->getBuiltinClass(Toplevel::kVectorDoubleClassIndex));
    VectorBaseObject* vector = cls->newVector(GeomMatrix3D::kElements, false);
    const GeomMatrix3D& m = AsMatrix(self)->matrix();
    for (uint32_t k = 0; k < GeomMatrix3D::kElements; ++k) vector->setUintProperty(k, core->doubleToAtom(m.m[k]));
    return reinterpret_cast<ScriptObject*>(vector);
}

void Matrix3D_setRawData(ZvmCore*, ScriptObject* self, ScriptObject* v) {
    if (v == nullptr || Numbers(v)->getLengthProperty() != GeomMatrix3D::kElements) return;
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    const GeomMatrix3D old = m;
    for (uint32_t k = 0; k < GeomMatrix3D::kElements; ++k) m.m[k] = static_cast<float>(Numbers(v)->get(k));
    if (AsMatrix(self)->BoundObject() == nullptr) return;
    // A display object cannot take a matrix that flattens it to nothing.
    if (GeomMatrix3D::Determinant(m) == 0) {
        m = old;
        ThrowArgument(TopOf(self), kSingularMatrixError);
    }
    AsMatrix(self)->Push();
}

void Matrix3D_copyRawDataFrom(ZvmCore*, ScriptObject* self, ScriptObject* v, uint32_t index, bool transpose) {
    matrix3d::CheckNull(TopOf(self), v, "vector");
    const uint32_t length = Numbers(v)->getLengthProperty();
    if (index >= length || length - index < GeomMatrix3D::kElements) ThrowArgument(TopOf(self), kRangeArgumentError);
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const uint32_t from = transpose ? 4 * r + c : 4 * c + r;
            m.m[4 * c + r] = static_cast<float>(Numbers(v)->get(index + from));
        }
    }
    AsMatrix(self)->Push();
}

void Matrix3D_copyRawDataTo(ZvmCore* core, ScriptObject* self, ScriptObject* v, uint32_t index, bool transpose) {
    matrix3d::CheckNull(TopOf(self), v, "vector");
    if (index > kMaxRawDataIndex) ThrowArgument(TopOf(self), kRangeArgumentError);
    auto* vector = reinterpret_cast<VectorBaseObject*>(v);
    if (vector->getLengthProperty() < index + GeomMatrix3D::kElements) {
        vector->setLengthProperty(index + GeomMatrix3D::kElements);
    }
    const GeomMatrix3D& m = AsMatrix(self)->matrix();
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const uint32_t to = transpose ? 4 * r + c : 4 * c + r;
            vector->setUintProperty(index + to, core->doubleToAtom(m.m[4 * c + r]));
        }
    }
}

namespace {

void SetVectorFields(ZvmCore* core, ScriptObject* vector, float x, float y, float z, float w) {
    auto* object = reinterpret_cast<ZvmObject*>(vector);
    Toplevel* top = object->toplevel();
    top->setPublicProperty(object->toAtom(), core->internConstantString("x"), core->doubleToAtom(x));
    top->setPublicProperty(object->toAtom(), core->internConstantString("y"), core->doubleToAtom(y));
    top->setPublicProperty(object->toAtom(), core->internConstantString("z"), core->doubleToAtom(z));
    top->setPublicProperty(object->toAtom(), core->internConstantString("w"), core->doubleToAtom(w));
}

}  // namespace

void Matrix3D_copyRowTo(ZvmCore* core, ScriptObject* self, uint32_t row, ScriptObject* v) {
    matrix3d::CheckNull(TopOf(self), v, "vector3D");
    CheckRowOrColumn(TopOf(self), row);
    const GeomMatrix3D& m = AsMatrix(self)->matrix();
    SetVectorFields(core, v, m.m[row], m.m[row + 4], m.m[row + 8], m.m[row + 12]);
}

void Matrix3D_copyRowFrom(ZvmCore* core, ScriptObject* self, uint32_t row, ScriptObject* v) {
    matrix3d::CheckNull(TopOf(self), v, "vector3D");
    CheckRowOrColumn(TopOf(self), row);
    const GeomVector3D in = matrix3d::ReadVector(core, v);
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    m.m[row] = in.x;
    m.m[row + 4] = in.y;
    m.m[row + 8] = in.z;
    m.m[row + 12] = in.w;
}

void Matrix3D_copyColumnTo(ZvmCore* core, ScriptObject* self, uint32_t column, ScriptObject* v) {
    matrix3d::CheckNull(TopOf(self), v, "vector3D");
    CheckRowOrColumn(TopOf(self), column);
    const float* c = &AsMatrix(self)->matrix().m[4 * column];
    SetVectorFields(core, v, c[0], c[1], c[2], c[3]);
}

void Matrix3D_copyColumnFrom(ZvmCore* core, ScriptObject* self, uint32_t column, ScriptObject* v) {
    matrix3d::CheckNull(TopOf(self), v, "vector3D");
    CheckRowOrColumn(TopOf(self), column);
    const GeomVector3D in = matrix3d::ReadVector(core, v);
    float* c = &AsMatrix(self)->matrix().m[4 * column];
    c[0] = in.x;
    c[1] = in.y;
    c[2] = in.z;
    c[3] = in.w;
}

void Matrix3D_append(ZvmCore*, ScriptObject* self, ScriptObject* lhs) {
    matrix3d::CheckNull(TopOf(self), lhs, "lhs");
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    GeomMatrix3D::Multiply(&m, m, AsMatrix(lhs)->matrix());
    AsMatrix(self)->Push();
}

void Matrix3D_prepend(ZvmCore*, ScriptObject* self, ScriptObject* rhs) {
    matrix3d::CheckNull(TopOf(self), rhs, "rhs");
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    GeomMatrix3D::Multiply(&m, AsMatrix(rhs)->matrix(), m);
    AsMatrix(self)->Push();
}

void Matrix3D_appendTranslation(ZvmCore*, ScriptObject* self, double x, double y, double z) {
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    m.m[12] += static_cast<float>(x);
    m.m[13] += static_cast<float>(y);
    m.m[14] += static_cast<float>(z);
    AsMatrix(self)->Push();
}

void Matrix3D_prependTranslation(ZvmCore*, ScriptObject* self, double x, double y, double z) {
    GeomMatrix3D t;
    GeomMatrix3D::Translation(&t, true, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    GeomMatrix3D::Multiply(&m, t, m);
    AsMatrix(self)->Push();
}

void Matrix3D_appendScale(ZvmCore*, ScriptObject* self, double x, double y, double z) {
    CheckScale(TopOf(self), x, y, z);
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    GeomMatrix3D::Multiply(&m, m, ScaleMatrix(x, y, z));
    AsMatrix(self)->Push();
}

void Matrix3D_prependScale(ZvmCore*, ScriptObject* self, double x, double y, double z) {
    CheckScale(TopOf(self), x, y, z);
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    GeomMatrix3D::Multiply(&m, ScaleMatrix(x, y, z), m);
    AsMatrix(self)->Push();
}

void Matrix3D_appendRotation(ZvmCore* core, ScriptObject* self, double degrees, ScriptObject* axis,
                             ScriptObject* pivot) {
    matrix3d::CheckNull(TopOf(self), axis, "axis");
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    GeomMatrix3D::Multiply(&m, m, Rotation(core, degrees, axis, pivot));
    AsMatrix(self)->Push();
}

void Matrix3D_prependRotation(ZvmCore* core, ScriptObject* self, double degrees, ScriptObject* axis,
                              ScriptObject* pivot) {
    matrix3d::CheckNull(TopOf(self), axis, "axis");
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    GeomMatrix3D::Multiply(&m, Rotation(core, degrees, axis, pivot), m);
    AsMatrix(self)->Push();
}

bool Matrix3D_invert(ZvmCore*, ScriptObject* self) {
    if (!GeomMatrix3D::Invert(&AsMatrix(self)->matrix())) return false;
    AsMatrix(self)->Push();
    return true;
}

void Matrix3D_identity(ZvmCore*, ScriptObject* self) {
    GeomMatrix3D::SetDiagonal(&AsMatrix(self)->matrix(), 1.0f);
    AsMatrix(self)->Push();
}

void Matrix3D_transpose(ZvmCore*, ScriptObject* self) {
    GeomMatrix3D::Transpose(&AsMatrix(self)->matrix());
    AsMatrix(self)->Push();
}

double Matrix3D_getDeterminant(ZvmCore* core, ScriptObject* self) {
    const GeomMatrix3D& m = AsMatrix(self)->matrix();
    return PlayerSwitch(core, kClosedFormDeterminantSwitch) ? GeomMatrix3D::Determinant(m)
                                                            : matrix3d::ExpandedDeterminant(m);
}

ScriptObject* Matrix3D_getPosition(ZvmCore* core, ScriptObject* self) {
    const GeomMatrix3D& m = AsMatrix(self)->matrix();
    return matrix3d::NewVector(core, m.m[12], m.m[13], m.m[14], 0);
}

void Matrix3D_setPosition(ZvmCore* core, ScriptObject* self, ScriptObject* pos) {
    if (pos == nullptr) return;
    const GeomVector3D p = matrix3d::ReadVector(core, pos);
    GeomMatrix3D& m = AsMatrix(self)->matrix();
    m.m[12] = p.x;
    m.m[13] = p.y;
    m.m[14] = p.z;
    AsMatrix(self)->Push();
}

ScriptObject* Matrix3D_transformVector(ZvmCore* core, ScriptObject* self, ScriptObject* v) {
    matrix3d::CheckNull(TopOf(self), v, "vector");
    return Transformed(core, AsMatrix(self)->matrix(), v, false);
}

ScriptObject* Matrix3D_deltaTransformVector(ZvmCore* core, ScriptObject* self, ScriptObject* v) {
    matrix3d::CheckNull(TopOf(self), v, "vector");
    return Transformed(core, AsMatrix(self)->matrix(), v, true);
}

void Matrix3D_transformVectors(ZvmCore* core, ScriptObject* self, ScriptObject* vin, ScriptObject* vout) {
    matrix3d::CheckNull(TopOf(self), vin, "vin");
    matrix3d::CheckNull(TopOf(self), vout, "vout");
    const uint32_t inLength = Numbers(vin)->getLengthProperty();
    const uint32_t n = inLength / 3;
    auto* out = reinterpret_cast<VectorBaseObject*>(vout);
    if (out->getLengthProperty() < 3 * n) out->setLengthProperty(3 * n);
    if (inLength < 3 || out->getLengthProperty() / 3 < n) return;
    const GeomMatrix3D m = AsMatrix(self)->matrix();
    for (uint32_t k = 0; k < n; ++k) {
        // Read the whole triple before writing, so that one vector given twice turns in place.
        const GeomVector3D in{static_cast<float>(Numbers(vin)->get(3 * k)),
                              static_cast<float>(Numbers(vin)->get(3 * k + 1)),
                              static_cast<float>(Numbers(vin)->get(3 * k + 2)), 1};
        GeomVector3D r;
        GeomMatrix3D::TransformVector(m, &r, in);
        out->setUintProperty(3 * k, core->doubleToAtom(r.x));
        out->setUintProperty(3 * k + 1, core->doubleToAtom(r.y));
        out->setUintProperty(3 * k + 2, core->doubleToAtom(r.z));
    }
}

void Matrix3D_decompose(ZvmCore* core, ScriptObject* self, String* style, ScriptObject* out) {
    const int32_t kind = OrientationStyle(core, TopOf(self), style);
    const GeomMatrix3D& m = AsMatrix(self)->matrix();
    GeomVector3D translation{m.m[12], m.m[13], m.m[14], 0};
    GeomVector3D scale{1, 1, 1, 0};
    GeomMatrix3D rotation;
    GeomMatrix3D::SetDiagonal(&rotation, 1.0f);
    // A matrix that flattens space has no rotation to find: it reads as the identity's parts at
    // its translation.
    GeomVector3D t;
    if (GeomMatrix3D::Decompose(m, &t, &rotation, &scale)) scale.w = 0;
    double r[4] = {0, 0, 0, 0};
    if (kind == kEulerAngles) {
        GeomVector3D angles;
        GeomMatrix3D::EulerAnglesOfRotation(&angles, rotation);
        r[0] = angles.x;
        r[1] = angles.y;
        r[2] = angles.z;
    } else {
        GeomQuaternion q;
        GeomMatrix3D::ToQuaternion(&q, rotation, false);
        if (kind == kQuaternion) {
            r[0] = q.x;
            r[1] = q.y;
            r[2] = q.z;
            r[3] = q.w;
        } else {
            GeomVector3D axis;
            double angle = 0;
            GeomMatrix3D::AxisAngleOfQuaternion(q, &axis, &angle);
            r[0] = axis.x;
            r[1] = axis.y;
            r[2] = axis.z;
            r[3] = angle;
        }
    }
    const double values[12] = {translation.x, translation.y, translation.z, 0,       r[0],    r[1],
                               r[2],          r[3],          scale.x,       scale.y, scale.z, 0};
    auto* vector = reinterpret_cast<VectorBaseObject*>(out);
    for (uint32_t k = 0; k < 12; ++k) vector->setUintProperty(k, core->doubleToAtom(values[k]));
}

void Matrix3D_checkComponents(ZvmCore* core, ScriptObject* self, Atom components, String* style) {
    PlayerToplevelOf(TopOf(self))->CheckNullArgument(components, "components");
    OrientationStyle(core, TopOf(self), style);
}

bool Matrix3D_recompose(ZvmCore* core, ScriptObject* self, ScriptObject* t, ScriptObject* r, ScriptObject* s,
                        String* style) {
    Toplevel* top = TopOf(self);
    const int32_t kind = OrientationStyle(core, top, style);
    const GeomVector3D translation = matrix3d::ReadVector(core, t);
    GeomVector3D rotation = matrix3d::ReadVector(core, r);
    const GeomVector3D scale = matrix3d::ReadVector(core, s);
    GeomMatrix3D rm;
    GeomMatrix3D::SetDiagonal(&rm, 1.0f);
    if (kind == kAxisAngle) {
        // The angle is divided by the axis length too.
        const double length =
            std::sqrt(static_cast<double>(rotation.x) * rotation.x + static_cast<double>(rotation.y) * rotation.y +
                      static_cast<double>(rotation.z) * rotation.z);
        // A zero axis is what decompose gives for no rotation at all: it stays the identity
        // rather than a matrix of NaNs.
        if (length != 0) {
            const GeomVector3D axis{static_cast<float>(rotation.x / length), static_cast<float>(rotation.y / length),
                                    static_cast<float>(rotation.z / length), 0};
            GeomMatrix3D::AxisAngleRotation(&rm, axis, true, static_cast<float>(rotation.w / length));
        }
    } else if (kind == kQuaternion) {
        const double squared =
            static_cast<double>(rotation.x) * rotation.x + static_cast<double>(rotation.y) * rotation.y +
            static_cast<double>(rotation.z) * rotation.z + static_cast<double>(rotation.w) * rotation.w;
        if (!(squared >= 1 - kQuaternionTolerance && squared <= 1 + kQuaternionTolerance)) {
            ThrowArgument(top, kRangeArgumentError);
        }
        GeomMatrix3D::QuaternionRotation(&rm, GeomQuaternion{rotation.x, rotation.y, rotation.z, rotation.w}, true);
    } else {
        // x turns first, then y, then z.
        const GeomVector3D axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        const float angles[3] = {rotation.x, rotation.y, rotation.z};
        for (int k = 0; k < 3; ++k) GeomMatrix3D::AxisAngleRotation(&rm, axes[k], false, angles[k]);
    }
    GeomMatrix3D m;
    GeomMatrix3D::Scale(&m, true, scale.x, scale.y, scale.z);
    GeomMatrix3D::Multiply(&m, m, rm);
    GeomMatrix3D::Translation(&m, false, translation.x, translation.y, translation.z);
    AsMatrix(self)->matrix() = m;
    AsMatrix(self)->Push();
    return true;
}

void Matrix3D_pointAt(ZvmCore* core, ScriptObject* self, ScriptObject* pos, ScriptObject* at, ScriptObject* up) {
    matrix3d::CheckNull(TopOf(self), pos, "position");
    GeomVector3D target = matrix3d::ReadVector(core, pos);
    target.w = 1;
    matrix3d::PointTowards(&AsMatrix(self)->matrix(), target, core, at, up);
    AsMatrix(self)->Push();
}

void Matrix3D_interpolateTo(ZvmCore*, ScriptObject* self, ScriptObject* toMat, double percent) {
    matrix3d::CheckNull(TopOf(self), toMat, "toMat");
    GeomMatrix3D::Interpolate(&AsMatrix(self)->matrix(), AsMatrix(toMat)->matrix(), matrix3d::ClampPercent(percent));
    AsMatrix(self)->Push();
}

ScriptObject* Matrix3D_interpolate(ZvmCore* core, ScriptObject* self, ScriptObject* thisMat, ScriptObject* toMat,
                                   double percent) {
    matrix3d::CheckNull(TopOf(self), thisMat, "fromMat");
    matrix3d::CheckNull(TopOf(self), toMat, "toMat");
    Matrix3DObject* copy = matrix3d::NewMatrix(core, AsMatrix(thisMat)->matrix());
    GeomMatrix3D::Interpolate(&copy->matrix(), AsMatrix(toMat)->matrix(), matrix3d::ClampPercent(percent));
    return reinterpret_cast<ScriptObject*>(copy);
}

}  // namespace zvmglue
