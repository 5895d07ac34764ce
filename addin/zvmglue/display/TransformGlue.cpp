// Transform's members over the display node's matrix and colour transform.
#include "zvmglue/display/TransformGlue.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/mcbmpcache/ThreeDChain.h"
#include "core/sdisplay/LegacyTransform.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/geometry/Matrix3DGlue.h"
#include "zvmglue/geometry/PerspectiveProjectionGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr double kTwipsPerPixel = 20;
constexpr double kMultiplierUnit = 256;
constexpr int32_t kFloatMatrixVersion = 8;
// From this content version a null matrix turns the object 3D instead of being refused.
constexpr int32_t kNullMatrixVersion = 10;
constexpr int32_t kSingularMatrixError = 2188;
constexpr int32_t kMatrixBoundElsewhereError = 2189;
constexpr float kPixelsPerTwip = 0.05f;

// New matrices take the float kind from DWZ 8 on, as the node's own do.
class NodeMatrixRules final : public GeomMatrixRules {
public:
    explicit NodeMatrixRules(const SObject* node) : m_node(node) {}
    bool UsesDwz8Rules() const override { return m_node->GetDwzVersion() >= kFloatMatrixVersion; }

private:
    const SObject* m_node;
};

TransformObject* AsTransform(ScriptObject* self) { return reinterpret_cast<TransformObject*>(self); }

// The transform's node; TypeError 2007 "displayObject" when it has no display object.
SObject* NodeOf(ScriptObject* self) {
    TransformObject* transform = AsTransform(self);
    if (transform->GetDisplayObject() == nullptr) {
        PlayerToplevelOf(transform->toplevel())->CheckNullArgument(kNullAtom, "displayObject");
    }
    return transform->GetSourceNode();
}

// Toward zero into an integer; NaN as 0, beyond the int range at its end.
int32_t TruncateToInt(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (t <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

int16_t To16(double value) { return static_cast<int16_t>(static_cast<uint16_t>(TruncateToInt(value) & 0xFFFF)); }

double NumberProperty(ZvmCore* core, ScriptObject* object, const char* name) {
    auto* o = reinterpret_cast<ZvmObject*>(object);
    return core->number(o->toplevel()->getPublicProperty(o->toAtom(), core->internConstantString(name)));
}

ScriptObject* NewMatrix(ZvmCore* core, const GeomMatrix& m) { return PlayerCoreOf(core)->toplevel()->CreateMatrix(m); }

ScriptObject* NewColorTransform(ZvmCore* core, const ColorTransformRecord& c) {
    return PlayerCoreOf(core)->toplevel()->CreateColorTransform(c);
}

void MarkTransformed(SObject* node) {
    node->Modify(SObject::kChangedDrawing);
    node->m_flags |= kNodeTransformedByScript;
}

}  // namespace

void TransformObject::SetDisplayObject(DisplayObject* object) {
    m_displayObject = reinterpret_cast<ZvmObject*>(object);
}

DisplayObject* TransformObject::GetDisplayObject() const {
    return reinterpret_cast<DisplayObject*>(m_displayObject.get());
}

SObject* TransformObject::GetSourceNode() const {
    DisplayObject* object = GetDisplayObject();
    return object != nullptr ? object->node() : nullptr;
}

TransformClass::TransformClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* TransformClass::create(VTable* cvtable) { return createNative<TransformClass>(cvtable); }

ZvmObject* TransformClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<TransformObject>(cls); }

ColorTransformRecord ToColorTransformRecord(const ScriptColorTransform& s) {
    ColorTransformRecord r;
    r.aMul = To16(s.alphaMultiplier * kMultiplierUnit);
    r.rMul = To16(s.redMultiplier * kMultiplierUnit);
    r.gMul = To16(s.greenMultiplier * kMultiplierUnit);
    r.bMul = To16(s.blueMultiplier * kMultiplierUnit);
    r.aAdd = To16(s.alphaOffset);
    r.rAdd = To16(s.redOffset);
    r.gAdd = To16(s.greenOffset);
    r.bAdd = To16(s.blueOffset);
    const bool offsets = r.aAdd != 0 || r.rAdd != 0 || r.gAdd != 0 || r.bAdd != 0;
    const int16_t unit = ColorTransformRecord::kUnitMultiplier;
    const bool multipliers = r.aMul != unit || r.rMul != unit || r.gMul != unit || r.bMul != unit;
    r.kind = (multipliers ? ColorTransformRecord::kHasMultiply : 0) | (offsets ? ColorTransformRecord::kHasAdd : 0);
    return r;
}

void CopyTransformToNode(TransformObject* source, DisplayObject* object) {
    SObject* from = source->GetSourceNode();
    SObject* node = object != nullptr ? object->node() : nullptr;
    if (from == nullptr || node == nullptr) return;
    const GeomMatrix matrix = from->m_matrix;
    LegacyTransform::SetMatrix(node, matrix);
    // The source's 3D matrix, else its own projection, goes with it (copied first: the source
    // may be this node).
    if (const Transform3DRecord* own = FindTransform3D(from)) {
        const GeomMatrix3D copy = own->matrix;
        if (Transform3DRecord* record = object->GetTransform3D(true)) {
            record->matrix = copy;
            record->changed = true;
            record->decomposed = false;
        }
        if (auto* bound = reinterpret_cast<Matrix3DObject*>(object->boundMatrix3D())) bound->Pull();
    } else if (const ProjectionRecord* projection = FindProjection(from)) {
        const ProjectionRecord copy = *projection;
        *EnsureProjection(node) = copy;
    }
    node->m_cxform = from->m_cxform;
    MarkTransformed(node);
}

namespace zvmglue {

void Transform_init(ZvmCore*, ScriptObject* self, ScriptObject* displayObject) {
    TransformObject* transform = AsTransform(self);
    if (displayObject == nullptr)
        PlayerToplevelOf(transform->toplevel())->CheckNullArgument(kNullAtom, "displayObject");
    transform->SetDisplayObject(reinterpret_cast<DisplayObject*>(displayObject));
}

ScriptObject* Transform_getMatrix(ZvmCore* core, ScriptObject* self) {
    SObject* node = NodeOf(self);
    if (node == nullptr || FindTransform3D(node) != nullptr) return nullptr;
    return NewMatrix(core, node->m_matrix);
}

void Transform_setMatrix(ZvmCore* core, ScriptObject* self, ScriptObject* m) {
    SObject* node = NodeOf(self);
    DisplayObject* object = AsTransform(self)->GetDisplayObject();
    if (m == nullptr) {
        CorePlayer* player = node != nullptr ? node->GetCorePlayer() : nullptr;
        // Older content cannot turn an object 3D this way.
        if (player == nullptr || player->GetCurrentDwzVersion() < kNullMatrixVersion)
            PlayerToplevelOf(AsTransform(self)->toplevel())->CheckNullArgument(kNullAtom, "matrix");
        object->GetTransform3D(false);
        MarkTransformed(node);
        return;
    }
    if (node == nullptr) return;
    // A 2D matrix ends the 3D state; a bound Matrix3D keeps the last 3D values.
    if (FindTransform3D(node) != nullptr) object->DropTransform3D();
    const NodeMatrixRules rules(node);
    GeomMatrix matrix;
    GeomMatrix::SetIdentity(&matrix, &rules);
    matrix.Set(NumberProperty(core, m, "a"), NumberProperty(core, m, "b"), NumberProperty(core, m, "c"),
               NumberProperty(core, m, "d"), TruncateToInt(NumberProperty(core, m, "tx") * kTwipsPerPixel),
               TruncateToInt(NumberProperty(core, m, "ty") * kTwipsPerPixel));
    LegacyTransform::SetMatrix(node, matrix);
    MarkTransformed(node);
}

ScriptObject* Transform_getColorTransform(ZvmCore* core, ScriptObject* self) {
    SObject* node = NodeOf(self);
    return NewColorTransform(core, node != nullptr ? node->m_cxform : ColorTransformRecord{});
}

void Transform_setColorTransform(ZvmCore* core, ScriptObject* self, ScriptObject* c) {
    SObject* node = NodeOf(self);
    if (c == nullptr) PlayerToplevelOf(AsTransform(self)->toplevel())->CheckNullArgument(kNullAtom, "colorTransform");
    const ScriptColorTransform script{
        NumberProperty(core, c, "redMultiplier"),  NumberProperty(core, c, "greenMultiplier"),
        NumberProperty(core, c, "blueMultiplier"), NumberProperty(core, c, "alphaMultiplier"),
        NumberProperty(core, c, "redOffset"),      NumberProperty(core, c, "greenOffset"),
        NumberProperty(core, c, "blueOffset"),     NumberProperty(core, c, "alphaOffset"),
    };
    if (node == nullptr) return;
    const ColorTransformRecord record = ToColorTransformRecord(script);
    if (!(node->m_cxform == record)) node->m_cxform = record;
    MarkTransformed(node);
}

ScriptObject* Transform_getConcatenatedMatrix(ZvmCore* core, ScriptObject* self) {
    SObject* node = NodeOf(self);
    if (node == nullptr || FindTransform3D(node) != nullptr) return nullptr;
    GeomMatrix matrix;
    node->GetConcatenatedMatrix(&matrix);
    return NewMatrix(core, matrix);
}

ScriptObject* Transform_getConcatenatedColorTransform(ZvmCore* core, ScriptObject* self) {
    SObject* node = NodeOf(self);
    ColorTransformRecord record;
    if (node != nullptr) node->GetConcatenatedColorTransform(&record);
    return NewColorTransform(core, record);
}

ScriptObject* Transform_getPixelBounds(ZvmCore* core, ScriptObject* self) {
    SObject* node = NodeOf(self);
    SRECT r;
    r.xmin = r.xmax = r.ymin = r.ymax = 0;
    if (node != nullptr) node->GetPixelBounds(&r);
    if (SRECT::IsEmpty(r)) r.xmin = r.xmax = r.ymin = r.ymax = 0;
    return PlayerCoreOf(core)->toplevel()->CreateRectangleFromBounds(r.xmin, r.ymin, r.xmax, r.ymax);
}

ScriptObject* Transform_getMatrix3D(ZvmCore* core, ScriptObject* self) {
    SObject* node = NodeOf(self);
    DisplayObject* object = AsTransform(self)->GetDisplayObject();
    if (ZvmObject* bound = object->boundMatrix3D()) return reinterpret_cast<ScriptObject*>(bound);
    if (node == nullptr || FindTransform3D(node) == nullptr) return nullptr;
    Matrix3DObject* matrix = matrix3d::NewMatrix(core, GeomMatrix3D{});
    object->SetBoundMatrix3D(matrix);
    matrix->Pull();
    return reinterpret_cast<ScriptObject*>(matrix);
}

void Transform_setMatrix3D(ZvmCore*, ScriptObject* self, ScriptObject* m) {
    SObject* node = NodeOf(self);
    DisplayObject* object = AsTransform(self)->GetDisplayObject();
    auto* matrix = reinterpret_cast<Matrix3DObject*>(m);
    if (matrix != nullptr) {
        if (matrix->BoundObject() == object) return;
        Toplevel* top = AsTransform(self)->toplevel();
        if (matrix->BoundObject() != nullptr)
            top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kMatrixBoundElsewhereError);
        if (GeomMatrix3D::Determinant(matrix->matrix()) == 0)
            top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kSingularMatrixError);
    }
    if (node == nullptr) return;
    if (matrix == nullptr) {
        if (FindTransform3D(node) != nullptr) object->DropTransform3D();
        MarkTransformed(node);
        return;
    }
    Transform3DRecord* record = object->GetTransform3D(false);
    object->SetBoundMatrix3D(matrix);
    matrix->Push();
    if (record != nullptr) record->decomposed = false;
    MarkTransformed(node);
}

namespace {

// A projection matrix of the node in pixels: its raster scale undone, translation out of twips.
void PixelMatrix3D(SObject* node, GeomMatrix3D* out) {
    GetPerspectiveMatrix3D(node, out, nullptr, nullptr);
    const DisplayList* display = DisplayListAbove(node);
    const float s =
        kTwipsPerPixel / static_cast<float>(display != nullptr ? std::max(display->m_antialiasFactor, 1) : 1);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) out->At(r, c) *= s;
    for (int k = 12; k < 15; ++k) out->m[k] *= kPixelsPerTwip;
}

}  // namespace

ScriptObject* Transform_getRelativeMatrix3D(ZvmCore* core, ScriptObject* self, ScriptObject* relativeTo) {
    SObject* node = NodeOf(self);
    if (relativeTo == nullptr)
        PlayerToplevelOf(AsTransform(self)->toplevel())->CheckNullArgument(kNullAtom, "relativeTo");
    if (node == nullptr || !IsThreeD(node)) return nullptr;
    GeomMatrix3D a;
    PixelMatrix3D(node, &a);
    SObject* other = reinterpret_cast<DisplayObject*>(relativeTo)->node();
    GeomMatrix3D b;
    GeomMatrix3D::SetDiagonal(&b, 1.0f);
    if (other != nullptr && IsThreeD(other)) {
        PixelMatrix3D(other, &b);
    } else if (other != nullptr) {
        GeomMatrix m;
        other->GetConcatenatedMatrix(&m);
        GeomMatrix::ToFloatMatrix(&b, m, 1.0f);
        for (int k = 12; k < 15; ++k) b.m[k] *= kPixelsPerTwip;
    }
    GeomMatrix3D::Invert(&b);
    GeomMatrix3D result;
    GeomMatrix3D::Multiply(&result, a, b);
    return reinterpret_cast<ScriptObject*>(matrix3d::NewMatrix(core, result));
}

ScriptObject* Transform_getPerspectiveProjection(ZvmCore* core, ScriptObject* self) {
    SObject* node = NodeOf(self);
    if (node == nullptr) return nullptr;
    DisplayObject* object = AsTransform(self)->GetDisplayObject();
    if (FindProjection(node) == nullptr) {
        // Only a movie's root offers the stage's default projection.
        const DisplayList* display = DisplayListAbove(node);
        const bool root = DisplayObject_getRoot(core, reinterpret_cast<ScriptObject*>(object)) ==
                          reinterpret_cast<ScriptObject*>(object);
        if (!root || display == nullptr) return nullptr;
    }
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(kPerspectiveProjectionClassId);
    Atom argv[1] = {cls->toAtom()};
    auto* projection = reinterpret_cast<PerspectiveProjectionObject*>(atomPtr(cls->construct(0, argv)));
    projection->Bind(object);
    return reinterpret_cast<ScriptObject*>(projection);
}

void Transform_setPerspectiveProjection(ZvmCore*, ScriptObject* self, ScriptObject* p) {
    SObject* node = NodeOf(self);
    if (node == nullptr) return;
    if (p == nullptr) {
        RemoveProjection(node);
    } else {
        // The node keeps the values, derived again for its own area.
        PerspectiveRecord values = reinterpret_cast<PerspectiveProjectionObject*>(p)->record();
        UpdateForNode(&values, node);
        *EnsureProjection(node) = ToNodeRecord(values);
    }
    node->Modify(SObject::kChangedDrawing);
}

}  // namespace zvmglue

namespace zvmglue {

void DisplayObject_setTransform(ZvmCore*, ScriptObject* self, ScriptObject* transform) {
    auto* object = reinterpret_cast<DisplayObject*>(self);
    if (transform == nullptr) PlayerToplevelOf(object->toplevel())->CheckNullArgument(kNullAtom, "transform");
    CopyTransformToNode(AsTransform(transform), object);
}

}  // namespace zvmglue
