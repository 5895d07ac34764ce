// PerspectiveProjection's members over its projection record.
#include "zvmglue/geometry/PerspectiveProjectionGlue.h"

#include <algorithm>
#include <cmath>

#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "zvmglue/geometry/GeometryHooks.h"

#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/VectorObject.h"
#include "zvmglue/geometry/Matrix3DGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglueNatives.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kBadFieldOfViewError = 2182;
constexpr int32_t kBadFocalLengthError = 2186;
constexpr double kTwipsToRaster = 1.0 / 40;  // twips / 20 x antialias, of half the size

PerspectiveProjectionObject* AsProjection(ScriptObject* self) {
    return reinterpret_cast<PerspectiveProjectionObject*>(self);
}

void SetFieldOfView(PerspectiveProjectionObject* object, double degrees) {
    if (!(degrees > 0 && degrees < 180)) {
        object->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadFieldOfViewError);
    }
    object->record().fieldOfView = degrees * kPi / 180;
    object->Recompute();
}

}  // namespace

void PerspectiveRecord::Update(int32_t widthTwips, int32_t heightTwips, float antialiasFactor) {
    antialias = antialiasFactor;
    halfWidth = static_cast<int32_t>(widthTwips * antialiasFactor * kTwipsToRaster);
    halfHeight = static_cast<int32_t>(heightTwips * antialiasFactor * kTwipsToRaster);
    rasterCentreX = centreX * antialiasFactor;
    rasterCentreY = centreY * antialiasFactor;
    GeomMatrix3D::SetDiagonal(&projection, 1.0f);
    focalLength = static_cast<float>(GeomMatrix3D::Perspective(&projection, true, halfWidth, halfHeight, fieldOfView));
    computed = true;
}

PerspectiveProjectionObject::~PerspectiveProjectionObject() {
    m_record = PerspectiveRecord();
    m_boundObject = nullptr;
}

namespace {
SObject* BoundNode(ZvmObject* bound) { return bound != nullptr ? GeometryHooks::s_hooks.displayNode(bound) : nullptr; }
}  // namespace

PerspectiveRecord& PerspectiveProjectionObject::record() {
    SObject* node = BoundNode(m_boundObject);
    const ProjectionRecord* own = node != nullptr ? FindProjection(node) : nullptr;
    if (own != nullptr && own->antialias > 0) {
        m_record.fieldOfView = own->fieldOfView;
        m_record.antialias = static_cast<float>(own->antialias);
        m_record.centreX = static_cast<float>(own->centerX / own->antialias);
        m_record.centreY = static_cast<float>(own->centerY / own->antialias);
        m_record.rasterCentreX = static_cast<float>(own->centerX);
        m_record.rasterCentreY = static_cast<float>(own->centerY);
        m_record.focalLength = static_cast<float>(own->focalLength);
    }
    return m_record;
}

void PerspectiveProjectionObject::Recompute() {
    SObject* node = BoundNode(m_boundObject);
    m_record.computed = false;
    UpdateForNode(&m_record, node);
    if (ProjectionRecord* own = node != nullptr ? FindProjection(node) : nullptr) {
        *own = ToNodeRecord(m_record);
        node->Modify(SObject::kChangedDrawing);
    }
}

void PerspectiveProjectionObject::Bind(DisplayObject* object) {
    m_boundObject = reinterpret_cast<ZvmObject*>(object);
    record();
    Recompute();
}

void UpdateForNode(PerspectiveRecord* record, const SObject* node) {
    // The area of the movie the node plays in and its antialias factor, else the defaults.
    int32_t width = PerspectiveRecord::kDefaultAreaTwips, height = PerspectiveRecord::kDefaultAreaTwips;
    float antialias = node != nullptr ? 1.0f : PerspectiveRecord::kDefaultAntialias;
    if (const DisplayList* display = node != nullptr ? DisplayListAbove(node) : nullptr) {
        const SRECT& stage = display->m_stageRect;
        if (stage.xmax > stage.xmin && stage.ymax > stage.ymin) {
            width = stage.xmax - stage.xmin;
            height = stage.ymax - stage.ymin;
        }
        antialias = static_cast<float>(std::max(display->m_antialiasFactor, 1));
    }
    record->Update(width, height, antialias);
}

ProjectionRecord ToNodeRecord(const PerspectiveRecord& r) {
    ProjectionRecord p;
    p.fieldOfView = r.fieldOfView;
    p.antialias = std::max(1, static_cast<int32_t>(r.antialias));
    p.centerX = r.rasterCentreX;
    p.centerY = r.rasterCentreY;
    p.focalLength = r.focalLength;
    return p;
}

PerspectiveProjectionClass::PerspectiveProjectionClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* PerspectiveProjectionClass::create(VTable* cvtable) {
    return createNative<PerspectiveProjectionClass>(cvtable);
}

ZvmObject* PerspectiveProjectionClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<PerspectiveProjectionObject>(cls);
}

namespace zvmglue {

double PerspectiveProjection_getFieldOfView(ZvmCore*, ScriptObject* self) {
    return AsProjection(self)->record().fieldOfView * 180 / kPi;
}

void PerspectiveProjection_setFieldOfView(ZvmCore*, ScriptObject* self, double degrees) {
    SetFieldOfView(AsProjection(self), degrees);
}

double PerspectiveProjection_getFocalLength(ZvmCore*, ScriptObject* self) {
    const PerspectiveRecord& r = AsProjection(self)->record();
    return r.focalLength / r.antialias;
}

void PerspectiveProjection_setFocalLength(ZvmCore* core, ScriptObject* self, double value) {
    PerspectiveProjectionObject* object = AsProjection(self);
    if (!(value > 0) || std::isinf(value)) {
        object->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadFocalLengthError,
                                              core->doubleToString(value));
    }
    const double f = static_cast<float>(value);
    const double d = object->record().halfWidth / static_cast<double>(object->record().antialias);
    const double e = std::sqrt(f * f + d * d);
    SetFieldOfView(object, (kPi / 2 - std::atan2(f / e, d / e)) * 2 * 180 / kPi);
}

void PerspectiveProjection_getCenter(ZvmCore* core, ScriptObject* self, ScriptObject* out) {
    const PerspectiveRecord& r = AsProjection(self)->record();
    auto* vector = reinterpret_cast<VectorBaseObject*>(out);
    vector->setUintProperty(0, core->doubleToAtom(r.centreX));
    vector->setUintProperty(1, core->doubleToAtom(r.centreY));
}

void PerspectiveProjection_setProjectionCenter(ZvmCore* core, ScriptObject* self, ScriptObject* point) {
    PerspectiveProjectionObject* object = AsProjection(self);
    if (point == nullptr) PlayerToplevelOf(object->toplevel())->CheckNullArgument(kNullAtom, "point");
    auto* p = reinterpret_cast<ZvmObject*>(point);
    Toplevel* top = object->toplevel();
    const float x =
        static_cast<float>(core->number(top->getPublicProperty(p->toAtom(), core->internConstantString("x"))));
    const float y =
        static_cast<float>(core->number(top->getPublicProperty(p->toAtom(), core->internConstantString("y"))));
    PerspectiveRecord& record = object->record();
    record.centreX = x;
    record.centreY = y;
    object->Recompute();
}

ScriptObject* PerspectiveProjection_toMatrix3D(ZvmCore* core, ScriptObject* self) {
    const PerspectiveRecord& r = AsProjection(self)->record();
    GeomMatrix3D m = r.projection;
    GeomMatrix3D::Scale(&m, false, 1 / r.antialias, 1 / r.antialias, 1);
    return reinterpret_cast<ScriptObject*>(matrix3d::NewMatrix(core, m));
}

}  // namespace zvmglue
