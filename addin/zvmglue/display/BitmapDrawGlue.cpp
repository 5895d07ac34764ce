// BitmapData's natives that draw into it: colour transforms, filters, and drawing display objects
// and other bitmaps through a matrix, colour transform, blend mode and clip.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/BitmapFilter.h"
#include "core/bmpfilters/BitmapPixelOps.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/mcbmpcache/BitmapDrawing.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/display/BitmapArguments.h"
#include "zvmglue/display/BitmapObjectGlue.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/geometry/FilterGlue.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/LoaderRequest.h"
#include "zvmglue/system/TelemetryBitmapRegions.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kWrongObjectError = 2005;
constexpr int32_t kUnknownQualityError = 2004;
constexpr int32_t kFilterFailedError = 2077;
constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kScaleOne = 256;

[[noreturn]] void Throw(ZvmObject* object, uint32_t classIndex, int32_t id) {
    object->toplevel()->throwErrorOfClass(classIndex, id);
}

// The integer part kept to 16 bits as a signed value (wrapping as a 16-bit store does).
int16_t ToInt16(double v) {
    if (!std::isfinite(v)) return 0;
    const double wrapped = std::fmod(std::trunc(v), 65536.0);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(wrapped) & 0xFFFF));
}

// A script ColorTransform's eight numbers as the record: multipliers in 8.8, offsets whole.
ColorTransformRecord ToColorTransformRecord(ZvmCore* core, ScriptObject* transform) {
    auto* object = reinterpret_cast<ZvmObject*>(transform);
    ColorTransformRecord r;
    r.aMul = ToInt16(BitmapNumberProperty(core, object, "alphaMultiplier") * kScaleOne);
    r.rMul = ToInt16(BitmapNumberProperty(core, object, "redMultiplier") * kScaleOne);
    r.gMul = ToInt16(BitmapNumberProperty(core, object, "greenMultiplier") * kScaleOne);
    r.bMul = ToInt16(BitmapNumberProperty(core, object, "blueMultiplier") * kScaleOne);
    r.aAdd = ToInt16(BitmapNumberProperty(core, object, "alphaOffset"));
    r.rAdd = ToInt16(BitmapNumberProperty(core, object, "redOffset"));
    r.gAdd = ToInt16(BitmapNumberProperty(core, object, "greenOffset"));
    r.bAdd = ToInt16(BitmapNumberProperty(core, object, "blueOffset"));
    const bool multiplies = r.aMul != kScaleOne || r.rMul != kScaleOne || r.gMul != kScaleOne || r.bMul != kScaleOne;
    const bool adds = r.aAdd != 0 || r.rAdd != 0 || r.gAdd != 0 || r.bAdd != 0;
    r.kind = (multiplies ? ColorTransformRecord::kHasMultiply : 0) | (adds ? ColorTransformRecord::kHasAdd : 0);
    return r;
}

// An Object argument's object; null for null, undefined and values that are no objects.
ScriptObject* ObjectArgument(ThunkAtom value) {
    if (atomKind(value) != kObjectType || atomIsNull(value)) return nullptr;
    return static_cast<ScriptObject*>(atomPtr(value));
}

BitmapDataObject* AsBitmap(ScriptObject* self) { return reinterpret_cast<BitmapDataObject*>(self); }

BitmapFilter* NativeFilter(BitmapDataObject* self, ScriptObject* filter) {
    auto* object = reinterpret_cast<ZvmObject*>(filter);
    ClassClosure* cls = PlayerCoreOf(object->core())->GetPlayerClass(zvmglue::kBitmapFilterClassId);
    BitmapFilter* native = nullptr;
    if (cls != nullptr && object->traits() != nullptr && object->traits()->subtypeof(cls->itraits()))
        native = static_cast<BitmapFilterObject*>(object)->GetFilter();
    if (native == nullptr) Throw(self, Toplevel::kArgumentErrorClassIndex, kWrongObjectError);
    return native;
}

// Supersampling factors of the draw qualities.
struct DrawQuality {
    const char* name;
    int32_t factor;
    bool best;
    bool linear;
};
constexpr DrawQuality kDrawQualities[] = {
    {"low", 1, false, false},    {"medium", 2, false, false},      {"high", 4, false, false},
    {"best", 4, true, false},    {"8x8", 8, false, false},         {"8x8linear", 8, false, true},
    {"16x16", 16, false, false}, {"16x16linear", 16, false, true},
};

}  // namespace

namespace zvmglue {

void BitmapData_colorTransform(ZvmCore* core, ScriptObject* self, ScriptObject* rect, ThunkAtom colorTransformAtom) {
    BitmapDataObject* object = AsBitmap(self);
    ScriptObject* colorTransform = ObjectArgument(colorTransformAtom);
    PixelCanvas* canvas = object->CheckValid();
    CheckBitmapArgument(object, rect, "rect");
    CheckBitmapArgument(object, colorTransform, "colorTransform");
    const SRECT r = BitmapRectArgument(object, rect);
    ColorTransform transform = ColorTransform::FromRecord(ToColorTransformRecord(core, colorTransform));
    if (canvas->PixelFormat() != Canvas::kFormatPremultipliedAlpha) {
        // An opaque bitmap has no alpha to change: its colours are transformed as they are.
        transform.channel[ColorTransform::kAlpha] = ColorTransform::Pair{};
        transform.UpdateKind();
    }
    const SRECT clipped = ClipRectToCanvas(r, canvas);
    if (!transform.IsIdentity() && !SRECT::IsEmpty(clipped)) ApplyColorTransformToCanvas(canvas, clipped, &transform);
    object->bitmap()->InvalidateRect(r);
}

void BitmapData_applyFilter(ZvmCore* core, ScriptObject* self, ScriptObject* sourceBitmapData, ScriptObject* sourceRect,
                            ScriptObject* destPoint, ScriptObject* filter) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckBitmapArgument(object, sourceBitmapData, "sourceBitmapData");
    CheckBitmapArgument(object, sourceRect, "sourceRect");
    CheckBitmapArgument(object, destPoint, "destPoint");
    CheckBitmapArgument(object, filter, "filterObject");
    PixelCanvas* source = BitmapSourceArgument(object, sourceBitmapData);
    static_cast<BitmapFilterObject*>(reinterpret_cast<ZvmObject*>(filter))->PrepareFilter();
    const BitmapFilter* native = NativeFilter(object, filter);
    const SRECT r = BitmapRectArgument(object, sourceRect);
    const SPOINT point = BitmapPointArgument(core, destPoint);
    CorePlayer* player = PlayerCoreOf(core)->player();
    SRECT area;
    BitmapPixelOps::FilterResult result;
    {
        // Scoped apart from the script errors below, which unwind past destructors.
        FilterEnvironmentScope environment(player);
        result = BitmapPixelOps::ApplyFilter(*native, source, r, point, canvas,
                                             player != nullptr ? player->GetCurrentDwzVersion() : 0, &area);
    }
    switch (result) {
    case BitmapPixelOps::FilterResult::kRefused:
        Throw(object, Toplevel::kArgumentErrorClassIndex, BitmapDataObject::kInvalidBitmapError);
    case BitmapPixelOps::FilterResult::kFailed:
        Throw(object, Toplevel::kIllegalOperationErrorClassIndex, kFilterFailedError);
    case BitmapPixelOps::FilterResult::kApplied: break;
    }
    object->bitmap()->InvalidateRect(area);
}

ScriptObject* BitmapData_generateFilterRect(ZvmCore* core, ScriptObject* self, ScriptObject* sourceRect,
                                            ScriptObject* filter) {
    BitmapDataObject* object = AsBitmap(self);
    PixelCanvas* canvas = object->CheckValid();
    CheckBitmapArgument(object, sourceRect, "sourceRect");
    CheckBitmapArgument(object, filter, "filterObject");
    const BitmapFilter* native = NativeFilter(object, filter);
    const SRECT r = ClipRectToCanvas(BitmapRectArgument(object, sourceRect), canvas);
    SRECT out = r;
    if (!SRECT::IsEmpty(r)) native->CalcFilterRect(canvas->Bounds(), r, &out, 1, FilterScale{});
    if (SRECT::IsEmpty(out)) out = MakeRect(0, 0, 0, 0);
    return PlayerCoreOf(core)->toplevel()->CreateRectangleFromBounds(out.xmin, out.ymin, out.xmax, out.ymax);
}

namespace {

// The first loader in the subtree whose content the calling code may not read (its pixels would
// reach the caller through the drawing), or null.
LoaderObject* RefusedLoader(SObject* root) {
    std::vector<SObject*> pending{root};
    while (!pending.empty()) {
        SObject* o = pending.back();
        pending.pop_back();
        auto* loader = dynamic_cast<LoaderObject*>(static_cast<ZvmObject*>(o->GetScriptObject()));
        if (loader != nullptr && loader->content() != nullptr &&
            loader->contentAccess() != LoaderObject::kContentAccessAllowed)
            return loader;
        for (SObject* c = o->m_bottomChild; c != nullptr; c = c->m_above) pending.push_back(c);
    }
    return nullptr;
}

// The first object of the subtree made by code of another security context that does not let
// the caller read it, with the verdict; null when every object may be drawn for the caller.
const SecurityContext* RefusedObjectContext(PlayerZvmCore* host, const SecurityContext* caller, SObject* root,
                                            int32_t* verdict) {
    if (caller == nullptr) return nullptr;
    std::vector<SObject*> pending{root};
    while (!pending.empty()) {
        SObject* o = pending.back();
        pending.pop_back();
        if (DisplayObject* display = DisplayObject::FromObject(static_cast<ZvmObject*>(o->GetScriptObject()))) {
            const SecurityContext* own = ContextOfCode(host, display->CreatorCode());
            if (own != nullptr && own != caller) {
                *verdict = SecurityContext::CheckContentAccess(caller, own);
                if (*verdict != SecurityContext::kAccessAllowed) return own;
            }
        }
        for (SObject* c = o->m_bottomChild; c != nullptr; c = c->m_above) pending.push_back(c);
    }
    return nullptr;
}

}  // namespace

void BitmapData__draw(ZvmCore* core, ScriptObject* self, ThunkAtom sourceAtom, ThunkAtom matrixAtom,
                      ThunkAtom colorTransformAtom, String* blendMode, ScriptObject* clipRect, bool smoothing,
                      String* quality, bool withQuality) {
    uint64_t regionStart = 0;
    const bool reportRegion = BeginTelemetryBitmapDraw(core, &regionStart);
    BitmapDataObject* object = AsBitmap(self);
    ScriptObject* source = ObjectArgument(sourceAtom);
    ScriptObject* matrix = ObjectArgument(matrixAtom);
    ScriptObject* colorTransform = ObjectArgument(colorTransformAtom);
    PixelCanvas* canvas = object->CheckValid();
    CheckBitmapArgument(object, source, "source");
    auto* sourceObject = reinterpret_cast<ZvmObject*>(source);
    BitmapDataObject* sourceBitmap = BitmapDataObject::FromObject(sourceObject);
    SObject* node = nullptr;
    if (sourceBitmap != nullptr) {
        if (sourceBitmap->bitmap() == nullptr || !sourceBitmap->bitmap()->HasContent())
            Throw(object, Toplevel::kArgumentErrorClassIndex, kWrongObjectError);
    } else {
        DisplayObject* display = DisplayObject::FromObject(sourceObject);
        if (display == nullptr)
            object->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kWrongObjectError,
                                                  core->newStringUTF8("0"), core->newStringUTF8("IBitmapDrawable"));
        node = display->node();
    }
    DrawIntoCanvas how;
    how.matrix.kind = GeomMatrix::kFloat;
    how.matrix.Set(1, 0, 0, 1, 0, 0);
    if (matrix != nullptr) {
        auto* m = reinterpret_cast<ZvmObject*>(matrix);
        // A coefficient that is no number maps nothing anywhere: it draws nothing.
        auto coefficient = [&](const char* name) {
            const double v = BitmapNumberProperty(core, m, name);
            return std::isfinite(v) ? v : 0.0;
        };
        const double a = coefficient("a"), b = coefficient("b"), c = coefficient("c"), d = coefficient("d");
        how.matrix.Set(a, b, c, d, TruncateToInt32(BitmapNumberProperty(core, m, "tx") * kTwipsPerPixel),
                       TruncateToInt32(BitmapNumberProperty(core, m, "ty") * kTwipsPerPixel));
    }
    if (colorTransform != nullptr)
        how.cxform = ColorTransform::FromRecord(ToColorTransformRecord(core, colorTransform));
    if (blendMode != nullptr) how.blendMode = PlayerToplevelOf(object->toplevel())->GetBlendModeNumber(blendMode);
    how.clip = clipRect != nullptr ? BitmapRectArgument(object, clipRect) : canvas->Bounds();
    DisplayList* display = node != nullptr ? node->GetDisplayList() : nullptr;
    how.factor = display != nullptr ? display->m_antialiasFactor : 4;
    // A display object's bitmaps are smoothed as its stage smooths them; a bitmap source as asked.
    bool best = false;
    how.bitmapQuality = display != nullptr ? display->m_bitmapFlags : DisplayList::kBitmapSmoothing;
    if (withQuality && quality != nullptr) {
        const DrawQuality* chosen = nullptr;
        for (const DrawQuality& q : kDrawQualities) {
            if (quality->equalsLatin1(q.name)) chosen = &q;
        }
        if (chosen == nullptr) Throw(object, Toplevel::kArgumentErrorClassIndex, kUnknownQualityError);
        how.factor = chosen->factor;
        best = chosen->best;
        how.linear = chosen->linear;
        how.bitmapQuality =
            chosen->factor == 1 ? 0 : DisplayList::kBitmapSmoothing | (best ? DisplayList::kBitmapBestFiltering : 0);
    }
    if (sourceBitmap != nullptr)
        how.bitmapQuality =
            (smoothing ? DisplayList::kBitmapSmoothing : 0) | (best ? DisplayList::kBitmapBestFiltering : 0);
    if (how.factor != 1 && how.factor != 2 && how.factor != 4 && how.factor != 8 && how.factor != 16) how.factor = 4;
    if (node == nullptr && sourceBitmap == nullptr) return;  // a display object without a node draws nothing
    if (LoaderObject* refused = node != nullptr ? RefusedLoader(node) : nullptr; refused != nullptr)
        ThrowContentAccessRefused(PlayerCoreOf(core), refused,
                                  withQuality ? "BitmapData.drawWithQuality" : "BitmapData.draw",
                                  LoaderObject::kContentAccessRefused);
    if (node != nullptr) {
        // Objects that code of another context made and put in the subtree are read by the drawing
        // too: each one's context must let the caller in.
        PlayerZvmCore* host = PlayerCoreOf(core);
        const SecurityContext* caller = ContextOfRunningCode(host);
        int32_t verdict = SecurityContext::kAccessAllowed;
        if (const SecurityContext* refused = RefusedObjectContext(host, caller, node, &verdict))
            host->toplevel()->throwErrorOfClass(
                Toplevel::kSecurityErrorClassIndex, RequestRefusalError(verdict),
                core->newStringUTF8(withQuality ? "BitmapData.drawWithQuality" : "BitmapData.draw"),
                core->newStringUTF8(caller->GetURL()), core->newStringUTF8(refused->GetURL()));
    }
    bool drawn = false;
    if (sourceBitmap != nullptr) {
        // The bitmap is drawn as a bitmap display object would show it: through a node of its own
        // that holds a copy of its pixels (so a bitmap may draw itself).
        auto* holder = new SObject(PlayerCoreOf(core)->player(), nullptr);
        auto* shown = new ShownBitmap(holder);
        shown->Show(sourceBitmap->bitmap());
        shown->character().bitmapSmoothing = smoothing;
        shown->character().pixelSnapping = ShownBitmap::kSnapNever;
        holder->m_character = &shown->character();
        drawn = DrawNodeIntoCanvas(holder, canvas, how);
        holder->FreeCache();
        holder->m_character = nullptr;
        delete shown;
        delete holder;
    } else {
        drawn = DrawNodeIntoCanvas(node, canvas, how);
    }
    if (drawn) object->bitmap()->InvalidateRect(how.clip);
    if (reportRegion)
        EndTelemetryBitmapDraw(core, regionStart, how.clip.xmin, how.clip.xmax, how.clip.ymin, how.clip.ymax,
                               object->telemetryId());
}

}  // namespace zvmglue
