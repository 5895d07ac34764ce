// DisplayObject's render settings (blend mode, bitmap caching, filters, the scale-9 grid) and its
// spatial queries (point conversion, bounds, hit tests) over its display node.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/BitmapFilter.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/FilterList.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "core/hbc/ShaderProgram.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/mcbmpcache/ThreeDChain.h"
#include "core/raster/BlendModes.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/ssmir/ShaderInterpreter.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/TransformGlue.h"
#include "zvmglue/events/Twips.h"
#include "zvmglue/geometry/FilterGlue.h"
#include "zvmglue/geometry/Matrix3DGlue.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/geometry/ShaderGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;
// globalToLocal3D of an object that has no 3D transform.
constexpr int32_t kNotThreeDError = 2004;
constexpr int32_t kNotAFilterError = 2005;
constexpr int32_t kBadGridError = 2004;
// Root movies before this version measure a node by its own bounds routine.
constexpr int32_t kSubtreeBoundsVersion = 10;

DisplayObject* AsDisplay(ScriptObject* self) { return reinterpret_cast<DisplayObject*>(self); }

double NumberProperty(ZvmCore* core, ZvmObject* object, const char* name) {
    return core->number(object->toplevel()->getPublicProperty(object->toAtom(), core->internConstantString(name)));
}

ScriptObject* NewRectangle(ZvmCore* core, double x, double y, double w, double h) {
    return PlayerCoreOf(core)->toplevel()->CreateRectangle(x, y, w, h);
}

ScriptObject* NewPoint(ZvmCore* core, double x, double y) { return PlayerCoreOf(core)->toplevel()->CreatePoint(x, y); }

// The script filter class of a native filter's kind; 0 for kinds without one.
int32_t FilterClassOf(int32_t kind) {
    switch (kind) {
    case BitmapFilter::kBlur: return zvmglue::kBlurFilterClassId;
    case BitmapFilter::kDropShadow: return zvmglue::kDropShadowFilterClassId;
    case BitmapFilter::kGlow: return zvmglue::kGlowFilterClassId;
    case BitmapFilter::kColorMatrix: return zvmglue::kColorMatrixFilterClassId;
    case BitmapFilter::kBevel: return zvmglue::kBevelFilterClassId;
    case BitmapFilter::kGradientGlow: return zvmglue::kGradientGlowFilterClassId;
    case BitmapFilter::kGradientBevel: return zvmglue::kGradientBevelFilterClassId;
    case BitmapFilter::kConvolution: return zvmglue::kConvolutionFilterClassId;
    case BitmapFilter::kDisplacementMap: return zvmglue::kDisplacementMapFilterClassId;
    case BitmapFilter::kShader: return zvmglue::kShaderFilterClassId;
    default: return 0;
    }
}

// A new script filter holding a copy of the native filter's parameters; null for kinds that have
// no script class here.
ZvmObject* NewFilterObject(ZvmCore* core, const BitmapFilter& native) {
    const int32_t classId = FilterClassOf(native.GetKind());
    if (classId == 0) return nullptr;
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(static_cast<uint32_t>(classId));
    if (cls == nullptr) return nullptr;
    Atom argv[1] = {cls->toAtom()};
    auto* object = static_cast<BitmapFilterObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    BitmapFilter* target = object->GetFilter();
    switch (native.GetKind()) {
    case BitmapFilter::kBlur:
        *static_cast<BlurBitmapFilter*>(target) = static_cast<const BlurBitmapFilter&>(native);
        break;
    case BitmapFilter::kDropShadow:
        *static_cast<DropShadowBitmapFilter*>(target) = static_cast<const DropShadowBitmapFilter&>(native);
        break;
    case BitmapFilter::kGlow:
        *static_cast<GlowBitmapFilter*>(target) = static_cast<const GlowBitmapFilter&>(native);
        break;
    case BitmapFilter::kColorMatrix:
        *static_cast<ColorMatrixBitmapFilter*>(target) = static_cast<const ColorMatrixBitmapFilter&>(native);
        break;
    case BitmapFilter::kBevel:
        *static_cast<BevelBitmapFilter*>(target) = static_cast<const BevelBitmapFilter&>(native);
        break;
    case BitmapFilter::kGradientGlow:
    case BitmapFilter::kGradientBevel:
        *static_cast<GradientBitmapFilter*>(target) = static_cast<const GradientBitmapFilter&>(native);
        break;
    case BitmapFilter::kConvolution:
        *static_cast<ConvolutionBitmapFilter*>(target) = static_cast<const ConvolutionBitmapFilter&>(native);
        break;
    case BitmapFilter::kDisplacementMap:
        *static_cast<DisplacementMapBitmapFilter*>(target) = static_cast<const DisplacementMapBitmapFilter&>(native);
        static_cast<DisplacementMapFilterObject*>(object)->TakeMapFromFilter();
        break;
    case BitmapFilter::kShader:
        *static_cast<ShaderBitmapFilter*>(target) = static_cast<const ShaderBitmapFilter&>(native);
        // TypeError 2007 without a shader, ArgumentError 2171 for one whose data went.
        static_cast<ShaderFilterObject*>(object)->SetShader(
            static_cast<const ShaderBitmapFilter&>(native).shaderObject);
        break;
    default: break;
    }
    return object;
}

// The subtree's bounds (strokes included) through its matrix and its ancestors': stage twips.
void StageBounds(const SObject* node, SRECT* out) {
    GeomMatrix identity;
    GeomMatrix::SetIdentity(&identity, nullptr);
    SRECT local;
    DisplayBounds::CalcBoundsInSpace(node, identity, &local, true, false);
    SRECT::SetEmpty(out);
    if (SRECT::IsEmpty(local)) return;
    GeomMatrix toStage;
    node->GetConcatenatedMatrix(&toStage);
    GeomMatrix::TransformRect(toStage, local, out);
}

CachedDisplaySurface* SurfaceOf(SObject* node) { return static_cast<CachedDisplaySurface*>(node->m_cachedSurface); }

}  // namespace

void DisplayObject::ClearBlendShader() {
    m_blendShader = nullptr;
    // The node lets go of the instances before they go.
    if (m_node != nullptr && m_blendInstances != nullptr) SObjectAuxiliaryData::SetBlendShader(m_node, nullptr);
    if (m_blendInstances != nullptr) ShaderInterpreter::DestroyInstances(m_blendInstances);
    m_blendInstances = nullptr;
    if (m_blendProgram != nullptr) m_blendProgram->Release();
    m_blendProgram = nullptr;
}

void DisplayObject::SetBlendShader(ZvmObject* shader) {
    constexpr int32_t kBadProgramError = 2004;
    constexpr uint32_t kOneInstancePerPaintThread = 1;
    PlayerToplevel* top = PlayerToplevelOf(toplevel());
    top->CheckNullArgument(shader != nullptr ? shader->toAtom() : kNullAtom, "blendShader");
    auto* data = static_cast<ShaderDataObject*>(static_cast<ShaderObject*>(shader)->data());
    top->CheckNullArgument(data != nullptr ? data->toAtom() : kNullAtom, "data");
    // The program must take the background and the foreground as its two inputs.
    data->CheckForBlend();
    int32_t error = 0;
    ShaderProgram* program = data->CreateProgram(false, static_cast<ShaderObject*>(shader)->precision(), &error);
    if (program == nullptr) top->throwArgumentErrorId(kBadProgramError);
    program->AddRef();
    ShaderInterpreter* instances =
        ShaderInterpreter::CreateInstances(program->Records(), program->Inputs(), kOneInstancePerPaintThread);
    ClearBlendShader();
    m_blendShader = shader;
    m_blendProgram = program;
    m_blendInstances = instances;
    if (m_node == nullptr) return;
    SObjectAuxiliaryData::SetBlendShader(m_node, instances);
    m_node->m_blendMode = static_cast<uint8_t>(kBlendModeShader);
    m_node->Modify(SObject::kChangedDrawing);
}

namespace zvmglue {

String* DisplayObject_getBlendMode(ZvmCore*, ScriptObject* self) {
    DisplayObject* object = AsDisplay(self);
    SObject* node = object->node();
    if (node == nullptr || node->m_blendMode == 0) return nullptr;
    return PlayerToplevelOf(object->toplevel())->BlendModeName(node->m_blendMode);
}

void DisplayObject_setBlendMode(ZvmCore*, ScriptObject* self, String* value) {
    DisplayObject* object = AsDisplay(self);
    PlayerToplevel* toplevel = PlayerToplevelOf(object->toplevel());
    toplevel->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, "blendMode");
    const int32_t mode = toplevel->GetBlendModeNumber(value);
    SObject* node = object->node();
    if (node == nullptr) return;
    if (node->m_blendMode != mode) {
        node->m_blendMode = static_cast<uint8_t>(mode);
        node->Modify(SObject::kChangedDrawing);
    }
    // Script's setting, even an unchanged one, is no longer the timeline's to change.
    node->m_flags |= kNodeTransformedByScript;
}

void DisplayObject_setBlendShader(ZvmCore*, ScriptObject* self, ScriptObject* shader) {
    AsDisplay(self)->SetBlendShader(reinterpret_cast<ZvmObject*>(shader));
}

bool DisplayObject_getCacheAsBitmap(ZvmCore*, ScriptObject* self) {
    SObject* node = AsDisplay(self)->node();
    const CachedDisplaySurface* surface = node != nullptr ? SurfaceOf(node) : nullptr;
    return surface != nullptr &&
           (surface->Surface().reasons & (RenderSurface::kReasonCacheAsBitmap | RenderSurface::kReasonFilters)) != 0;
}

void DisplayObject_setCacheAsBitmap(ZvmCore*, ScriptObject* self, bool value) {
    SObject* node = AsDisplay(self)->node();
    if (node == nullptr) return;
    CachedDisplaySurface* surface = SurfaceOf(node);
    // A surface is made to set a reason, never only to clear one.
    if (surface == nullptr && !value) return;
    if (surface == nullptr) surface = CachedDisplaySurface::Attach(node);
    const bool was = (surface->Surface().reasons & RenderSurface::kReasonCacheAsBitmap) != 0;
    if (was == value) return;
    surface->SetCacheAsBitmap(node, value);
}

ScriptObject* DisplayObject_getFilters(ZvmCore* core, ScriptObject* self) {
    DisplayObject* object = AsDisplay(self);
    SObject* node = object->node();
    if (node == nullptr) return nullptr;
    ClassClosure* arrays = object->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    Atom argv[1] = {arrays->toAtom()};
    auto* array = static_cast<ZvmObject*>(atomPtr(arrays->construct(0, argv)));
    const CachedDisplaySurface* surface = SurfaceOf(node);
    uint32_t index = 0;
    if (surface != nullptr) {
        for (const BitmapFilter* f = surface->Surface().filters.head; f != nullptr; f = f->next) {
            if (ZvmObject* filter = NewFilterObject(core, *f); filter != nullptr)
                array->setUintProperty(index++, filter->toAtom());
        }
    }
    return reinterpret_cast<ScriptObject*>(array);
}

void DisplayObject_setFilters(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    DisplayObject* object = AsDisplay(self);
    SObject* node = object->node();
    if (node == nullptr) return;
    if (value == nullptr) {
        if (CachedDisplaySurface* surface = SurfaceOf(node); surface != nullptr)
            surface->SetFilters(node, FilterList());
        object->KeepFilterShaders(nullptr);
        return;
    }
    auto* list = reinterpret_cast<ZvmObject*>(value);
    ClassClosure* filterClass = PlayerCoreOf(object->core())->GetPlayerClass(kBitmapFilterClassId);
    CachedDisplaySurface* surface = CachedDisplaySurface::Attach(node);
    surface->SetFilters(node, FilterList());
    ClassClosure* arrays = object->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    Atom none[1] = {arrays->toAtom()};
    auto* shaders = static_cast<ZvmObject*>(atomPtr(arrays->construct(0, none)));
    object->KeepFilterShaders(shaders);
    uint32_t shaderCount = 0;
    const uint32_t length = list->getLengthProperty();
    for (uint32_t i = 0; i < length; ++i) {
        Atom element = list->getUintProperty(i);
        ZvmObject* filter = atomKind(element) == kObjectType && !atomIsNull(element)
                                ? static_cast<ZvmObject*>(atomPtr(element))
                                : nullptr;
        BitmapFilter* native = nullptr;
        if (filter != nullptr && filterClass != nullptr && filter->traits() != nullptr &&
            filter->traits()->subtypeof(filterClass->itraits())) {
            static_cast<BitmapFilterObject*>(filter)->PrepareFilter();
            native = static_cast<BitmapFilterObject*>(filter)->GetFilter();
        }
        if (native == nullptr) {
            object->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNotAFilterError, nullptr,
                                                  object->core()->internConstantString("Filter"));
        }
        ShaderObject* shader = native->GetKind() == BitmapFilter::kShader
                                   ? static_cast<ShaderBitmapFilter*>(native)->shaderObject
                                   : nullptr;
        if (shader != nullptr) shaders->setUintProperty(shaderCount++, shader->toAtom());
        // The surface keeps clones: later edits of the script filter need a new assignment.
        FilterList one;
        one.Append(native->Clone().release());
        FilterList grown;
        grown.Assign(surface->Surface().filters);
        for (BitmapFilter* f = one.head; f != nullptr; f = f->next) grown.Append(f->Clone().release());
        surface->SetFilters(node, grown);
    }
}

ScriptObject* DisplayObject_getScale9Grid(ZvmCore* core, ScriptObject* self) {
    SObject* node = AsDisplay(self)->node();
    if (node == nullptr) return nullptr;
    const SRECT& grid = SObjectAuxiliaryData::Read(node).scale9Grid;
    if (SRECT::IsEmpty(grid)) return nullptr;
    return NewRectangle(core, grid.xmin / kTwipsPerPixel, grid.ymin / kTwipsPerPixel,
                        (grid.xmax - grid.xmin) / kTwipsPerPixel, (grid.ymax - grid.ymin) / kTwipsPerPixel);
}

void DisplayObject_setScale9Grid(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    DisplayObject* object = AsDisplay(self);
    SObject* node = object->node();
    if (node == nullptr) return;
    SRECT grid;
    if (value != nullptr) {
        auto* r = reinterpret_cast<ZvmObject*>(value);
        const double x = NumberProperty(core, r, "x"), y = NumberProperty(core, r, "y");
        const double w = NumberProperty(core, r, "width"), h = NumberProperty(core, r, "height");
        auto twips = [](double v) {
            const double t = std::nearbyint(v * kTwipsPerPixel);
            return std::isfinite(t) && std::fabs(t) < 2147483648.0 ? static_cast<int32_t>(t) : 0;
        };
        grid.xmin = twips(x);
        grid.xmax = twips(x + w);
        grid.ymin = twips(y);
        grid.ymax = twips(y + h);
    }
    if (!(SObjectAuxiliaryData::Read(node).scale9Grid == grid)) SObjectAuxiliaryData::SetScale9Grid(node, grid);
    node->Modify(SObject::kChangedDrawing);
    if (value == nullptr) return;
    // The grid must lie strictly inside the node's own bounds.
    SRECT own;
    DisplayBounds::GetBounds(node, true, &own);
    const bool valid = grid.xmax > grid.xmin && grid.ymax > grid.ymin && !SRECT::IsEmpty(own) && grid.xmin > own.xmin &&
                       grid.xmax < own.xmax && grid.ymin > own.ymin && grid.ymax < own.ymax;
    if (!valid) {
        PlayerTrace("Scale-9 FALSE in DisplayObject::setScalingGrid\n");
        object->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadGridError);
    }
}

ScriptObject* DisplayObject__convertPoint(ZvmCore* core, ScriptObject* self, ScriptObject* point, bool toGlobal) {
    DisplayObject* object = AsDisplay(self);
    PlayerToplevelOf(object->toplevel())
        ->CheckNullArgument(point != nullptr ? reinterpret_cast<ZvmObject*>(point)->toAtom() : kNullAtom, "point");
    auto* p = reinterpret_cast<ZvmObject*>(point);
    int32_t x = TruncatedTwips(NumberProperty(core, p, "x"));
    int32_t y = TruncatedTwips(NumberProperty(core, p, "y"));
    SObject* node = object->node();
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (node != nullptr && player != nullptr) {
        if (toGlobal)
            player->LocalToGlobal(node, &x, &y, false);
        else
            player->GlobalToLocal(node, &x, &y, false);
    }
    return NewPoint(core, static_cast<double>(x) / kTwipsPerPixel, static_cast<double>(y) / kTwipsPerPixel);
}

ScriptObject* DisplayObject__getBounds(ZvmCore* core, ScriptObject* self, ScriptObject* target, bool withStrokes) {
    DisplayObject* object = AsDisplay(self);
    SObject* node = object->node();
    if (node == nullptr) return nullptr;
    DisplayObject* targetObject =
        target != nullptr ? DisplayObject::FromObject(reinterpret_cast<ZvmObject*>(target)) : object;
    SObject* space = targetObject != nullptr ? targetObject->node() : node;
    CorePlayer* player = PlayerCoreOf(core)->player();
    SRECT r;
    if (player != nullptr && player->GetCurrentDwzVersion() < kSubtreeBoundsVersion) {
        const GeomMatrix kept = node->m_matrix;
        GeomMatrix::SetIdentity(&node->m_matrix, nullptr);
        node->CalcBounds(&r, false);
        node->m_matrix = kept;
    } else {
        GeomMatrix identity;
        GeomMatrix::SetIdentity(&identity, nullptr);
        DisplayBounds::CalcBoundsInSpace(node, identity, &r, true, !withStrokes);
    }
    if (!SRECT::IsEmpty(r) && space != node && player != nullptr && space != nullptr) {
        // The corners through the stage into the target's space.
        const SPOINT corners[4] = {{r.xmin, r.ymin}, {r.xmax, r.ymin}, {r.xmin, r.ymax}, {r.xmax, r.ymax}};
        SRECT out;
        for (const SPOINT& c : corners) {
            int32_t x = c.x, y = c.y;
            player->LocalToGlobal(node, &x, &y, false);
            player->GlobalToLocal(space, &x, &y, false);
            SRECT::AddPoint(&out, SPOINT{x, y});
        }
        r = out;
    }
    if (SRECT::IsEmpty(r)) return NewRectangle(core, 0, 0, 0, 0);
    return NewRectangle(core, static_cast<double>(r.xmin) / kTwipsPerPixel,
                        static_cast<double>(r.ymin) / kTwipsPerPixel,
                        (static_cast<double>(r.xmax) - r.xmin) / kTwipsPerPixel,
                        (static_cast<double>(r.ymax) - r.ymin) / kTwipsPerPixel);
}

bool DisplayObject__hitTest(ZvmCore* core, ScriptObject* self, bool usePoint, double x, double y, bool shapeFlag,
                            ScriptObject* other) {
    DisplayObject* object = AsDisplay(self);
    SObject* node = object->node();
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (node == nullptr || player == nullptr) return false;
    SRECT bounds;
    StageBounds(node, &bounds);
    if (!usePoint) {
        PlayerToplevelOf(object->toplevel())
            ->CheckNullArgument(other != nullptr ? reinterpret_cast<ZvmObject*>(other)->toAtom() : kNullAtom,
                                "hitTestObject");
        DisplayObject* otherObject = DisplayObject::FromObject(reinterpret_cast<ZvmObject*>(other));
        if (otherObject == nullptr || otherObject->node() == nullptr || SRECT::IsEmpty(bounds)) return false;
        SRECT theirs;
        StageBounds(otherObject->node(), &theirs);
        return !SRECT::IsEmpty(theirs) && bounds.xmin <= theirs.xmax && theirs.xmin <= bounds.xmax &&
               bounds.ymin <= theirs.ymax && theirs.ymin <= bounds.ymax;
    }
    const SPOINT p{TruncatedTwips(x), TruncatedTwips(y)};
    if (!shapeFlag) {
        return !SRECT::IsEmpty(bounds) && p.x >= bounds.xmin && p.x <= bounds.xmax && p.y >= bounds.ymin &&
               p.y <= bounds.ymax;
    }
    // Against the shapes: only for an object on a display list, in its stage's device units.
    DisplayList* display = node->GetOwningDisplayList();
    if (display == nullptr) return false;
    GeomMatrix stage;
    display->GetStageMatrix(&stage);
    SPOINT device;
    GeomMatrix::TransformPoint(stage, p, &device);
    const RenderState parentState = DisplayHitTest::ParentStateOnStage(node, stage);
    SObject* hit = nullptr;
    DisplayHitTest::CollectObjectsUnderPoint(node, &hit, parentState, device, false, false, nullptr, 0);
    return hit != nullptr;
}

}  // namespace zvmglue

namespace zvmglue {

// The point script gave, in its own 3D space, as the stage sees it through the projection.

ScriptObject* DisplayObject_local3DToGlobal(ZvmCore* core, ScriptObject* self, ScriptObject* position) {
    auto* object = reinterpret_cast<DisplayObject*>(self);
    PlayerToplevel* top = PlayerToplevelOf(object->toplevel());
    if (position == nullptr) top->CheckNullArgument(kNullAtom, "position");
    SObject* node = object->node();
    if (node == nullptr) return nullptr;
    object->GetTransform3D(false);
    const GeomVector3D local = matrix3d::ReadVector(core, position);
    ProjectionRecord projection;
    if (!FindPerspectiveProjection(node, &projection)) return NewPoint(core, 0, 0);
    GeomMatrix3D m;
    if (!GetPerspectiveMatrix3D(node, &m, nullptr, &projection)) return nullptr;
    GeomVector3D camera;
    GeomMatrix3D::TransformVector(m, &camera,
                                  GeomVector3D{static_cast<float>(local.x * kTwipsPerPixel),
                                               static_cast<float>(local.y * kTwipsPerPixel),
                                               static_cast<float>(local.z * kTwipsPerPixel), 1});
    // The camera looks along z from the projection centre, the focal length before the plane.
    const double depth = camera.z != 0 ? camera.z : std::numeric_limits<float>::min();
    const double f = projection.focalLength;
    const double rasterX = camera.x * f / depth + projection.centerX;
    const double rasterY = camera.y * f / depth + projection.centerY;
    const double aa = std::max(projection.antialias, 1);
    return NewPoint(core, rasterX / aa, rasterY / aa);
}

ScriptObject* DisplayObject_globalToLocal3D(ZvmCore* core, ScriptObject* self, ScriptObject* point) {
    auto* object = reinterpret_cast<DisplayObject*>(self);
    PlayerToplevel* top = PlayerToplevelOf(object->toplevel());
    if (point == nullptr) top->CheckNullArgument(kNullAtom, "point");
    SObject* node = object->node();
    if (node == nullptr) return nullptr;
    if (FindTransform3D(node) == nullptr)
        object->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNotThreeDError);
    auto* p = reinterpret_cast<ZvmObject*>(point);
    const double px = core->number(object->toplevel()->getPublicProperty(p->toAtom(), core->internConstantString("x")));
    const double py = core->number(object->toplevel()->getPublicProperty(p->toAtom(), core->internConstantString("y")));
    int32_t x = static_cast<int32_t>(px * kTwipsPerPixel);
    int32_t y = static_cast<int32_t>(py * kTwipsPerPixel);
    if (CorePlayer* player = node->GetCorePlayer()) player->GlobalToLocal(node, &x, &y, false);
    return matrix3d::NewVector(core, static_cast<double>(x) / kTwipsPerPixel, static_cast<double>(y) / kTwipsPerPixel,
                               0, 1);
}

}  // namespace zvmglue
