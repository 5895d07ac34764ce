// Transform's members over the display node's matrix and colour transform.
#include "zvmglue/TransformGlue.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/sdisplay/LegacyTransform.h"
#include "core/sobject/SObject.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/DisplayObjectGlue.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr double kTwipsPerPixel = 20;
constexpr double kMultiplierUnit = 256;
constexpr int32_t kFloatMatrixVersion = 8;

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

ScriptObject* Construct(ZvmCore* core, uint32_t classId, int32_t argc, const double* values) {
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(classId);
    Atom argv[9] = {cls->toAtom()};
    for (int32_t k = 0; k < argc; ++k) argv[k + 1] = core->doubleToAtom(values[k]);
    return reinterpret_cast<ScriptObject*>(atomPtr(cls->construct(argc, argv)));
}

ScriptObject* NewMatrix(ZvmCore* core, const GeomMatrix& m) {
    const double values[6] = {m.GetA(), m.GetB(), m.GetC(), m.GetD(), m.tx / kTwipsPerPixel, m.ty / kTwipsPerPixel};
    return Construct(core, zvmglue::kMatrixClassId, 6, values);
}

ScriptObject* NewColorTransform(ZvmCore* core, const ColorTransformRecord& c) {
    const double values[8] = {c.rMul / kMultiplierUnit,    c.gMul / kMultiplierUnit,    c.bMul / kMultiplierUnit,
                              c.aMul / kMultiplierUnit,    static_cast<double>(c.rAdd), static_cast<double>(c.gAdd),
                              static_cast<double>(c.bAdd), static_cast<double>(c.aAdd)};
    return Construct(core, zvmglue::kColorTransformClassId, 8, values);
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

void CopyTransformToNode(TransformObject* source, SObject* node) {
    SObject* from = source->GetSourceNode();
    if (from == nullptr || node == nullptr) return;
    const GeomMatrix matrix = from->m_matrix;
    LegacyTransform::SetMatrix(node, matrix);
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
    if (node == nullptr) return nullptr;
    return NewMatrix(core, node->m_matrix);
}

void Transform_setMatrix(ZvmCore* core, ScriptObject* self, ScriptObject* m) {
    SObject* node = NodeOf(self);
    // Without a 3-D state for nodes, a null matrix cannot turn the object 3-D: it is refused.
    if (m == nullptr) PlayerToplevelOf(AsTransform(self)->toplevel())->CheckNullArgument(kNullAtom, "matrix");
    if (node == nullptr) return;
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
    if (node == nullptr) return nullptr;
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
    const double values[4] = {static_cast<double>(r.xmin), static_cast<double>(r.ymin),
                              static_cast<double>(int64_t{r.xmax} - r.xmin),
                              static_cast<double>(int64_t{r.ymax} - r.ymin)};
    return Construct(core, kRectangleClassId, 4, values);
}

}  // namespace zvmglue

namespace zvmglue {

void DisplayObject_setTransform(ZvmCore*, ScriptObject* self, ScriptObject* transform) {
    auto* object = reinterpret_cast<DisplayObject*>(self);
    if (transform == nullptr) PlayerToplevelOf(object->toplevel())->CheckNullArgument(kNullAtom, "transform");
    CopyTransformToNode(AsTransform(transform), object->node());
}

}  // namespace zvmglue
