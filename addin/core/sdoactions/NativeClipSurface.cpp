#include "core/sdoactions/NativeClipSurface.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "core/bmpfilters/BitmapFilter.h"
#include "core/bmpfilters/FilterList.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeArrayObject.h"
#include "core/sdoactions/NativeClipMembers.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/NativeFilterClasses.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"

namespace {

CachedDisplaySurface* SurfaceOf(SObject* node) { return static_cast<CachedDisplaySurface*>(node->m_cachedSurface); }

// An array-like object's length as an element count; beyond what an array may hold: none.
uint32_t ElementCount(ActionInterpreter* in, ScriptObject* o) {
    const double length = in->ToNumber(in->GetMember(ScriptAtom::FromObjectPtr(o), "length"));
    if (!(length > 0) || length > kArrayMaxLength) return 0;
    return static_cast<uint32_t>(length);
}

constexpr int32_t kTwipsPerPixel = 20;
// Pixel values whose twips fit 32 bits.
constexpr double kMaxPixels = INT32_MAX / kTwipsPerPixel;

bool Has(const SObject* node, uint32_t reason) {
    const CachedDisplaySurface* surface = SurfaceOf(const_cast<SObject*>(node));
    return surface != nullptr && (surface->Surface().reasons & reason) != 0;
}

// One member of a rectangle snapshot as whole pixels; false when it is missing or not finite.
bool WholePixels(ActionInterpreter* in, ScriptAtom rectangle, const char* name, double* out) {
    const ScriptAtom v = in->GetMember(rectangle, name);
    if (!v.IsNumber() || !std::isfinite(v.GetNumber())) return false;
    *out = std::clamp(std::trunc(v.GetNumber()), -kMaxPixels, kMaxPixels);
    return true;
}

int32_t Twips(double pixels) { return static_cast<int32_t>(pixels) * kTwipsPerPixel; }

}  // namespace

ScriptAtom ClipOpaqueBackground(ActionInterpreter* in, SObject* node) {
    if (!Has(node, RenderSurface::kReasonOpaqueBackground)) return ScriptAtom::Undefined();
    return in->NewNumber(SurfaceOf(node)->OpaqueColor() & 0xFFFFFFu);
}

void SetClipOpaqueBackground(ActionInterpreter* in, SObject* node, const ScriptAtom* value) {
    const bool on = value != nullptr && value->IsNumber();
    CachedDisplaySurface* surface = SurfaceOf(node);
    if (surface == nullptr && !on) return;
    const uint32_t rgb = on ? static_cast<uint32_t>(ColorFromAtom(in, *value)) & 0xFFFFFFu : 0;
    if (surface == nullptr) surface = CachedDisplaySurface::Attach(node);
    surface->SetOpaqueBackground(node, on, rgb);
    MarkClipChangedByScript(node);
}

ScriptAtom ClipScrollRect(ActionInterpreter* in, ScriptThread* timeline, SObject* node) {
    if (!Has(node, RenderSurface::kReasonScrollRect)) return ScriptAtom::Undefined();
    const CachedDisplaySurface* s = SurfaceOf(node);
    return NewScriptRectangle(in, timeline, s->scrollX / kTwipsPerPixel, s->scrollY / kTwipsPerPixel,
                              s->scrollWidth / kTwipsPerPixel, s->scrollHeight / kTwipsPerPixel);
}

void SetClipScrollRect(ActionInterpreter* in, SObject* node, const ScriptAtom* value) {
    CachedDisplaySurface* surface = SurfaceOf(node);
    if (value == nullptr || !value->IsObject()) {
        if (surface == nullptr) return;
        surface->SetScrollRect(node, false, 0, 0, 0, 0);
        MarkClipChangedByScript(node);
        return;
    }
    double x = 0, y = 0, width = 0, height = 0;
    if (!WholePixels(in, *value, "x", &x) || !WholePixels(in, *value, "y", &y) ||
        !WholePixels(in, *value, "width", &width) || !WholePixels(in, *value, "height", &height))
        return;
    // A negative size shows nothing, as an empty one does.
    width = std::max(0.0, width), height = std::max(0.0, height);
    if (surface == nullptr) surface = CachedDisplaySurface::Attach(node);
    surface->SetScrollRect(node, true, Twips(x), Twips(y), Twips(width), Twips(height));
    MarkClipChangedByScript(node);
}

ScriptAtom ClipCacheAsBitmap(ActionInterpreter*, SObject* node) {
    const CachedDisplaySurface* surface = SurfaceOf(node);
    // Filters cache the clip as a bitmap too, and it says so.
    const bool on = surface != nullptr && (surface->Surface().reasons &
                                           (RenderSurface::kReasonCacheAsBitmap | RenderSurface::kReasonFilters)) != 0;
    return ScriptAtom::FromBoolean(on);
}

void SetClipCacheAsBitmap(SObject* node, bool on) {
    CachedDisplaySurface* surface = SurfaceOf(node);
    if (surface == nullptr && !on) return;
    if (surface == nullptr) surface = CachedDisplaySurface::Attach(node);
    const bool was = (surface->Surface().reasons & RenderSurface::kReasonCacheAsBitmap) != 0;
    if (was != on) surface->SetCacheAsBitmap(node, on);
}

ScriptAtom ClipFilters(ActionInterpreter* in, SObject* node) {
    ScriptObject* array = in->NewArray();
    const ScriptAtom result = ScriptAtom::FromObjectPtr(array);
    const CachedDisplaySurface* surface = SurfaceOf(node);
    if (surface == nullptr) return result;
    for (const BitmapFilter* f = surface->Surface().filters.head; f != nullptr; f = f->next) {
        ScriptAtom made;
        MakeLegacyFilterObject(in, *f, &made);
        array->AppendElement(in, made);
    }
    return result;
}

void ReadFilterArray(ActionInterpreter* in, ScriptAtom value, FilterList* out) {
    out->Clear();
    if (!value.IsObject()) return;
    ScriptObject* o = value.GetObject();
    const uint32_t count = ElementCount(in, o);
    for (uint32_t i = 0; i < count; ++i) {
        const ScriptAtom element = in->GetMember(value, in->Heap().IndexName(i));
        if (!element.IsObject()) continue;
        const int type = element.GetObject()->m_type;
        if (type < kObjectFirstFilter || type > kObjectLastFilter) {
            PlayerTrace("Invalid ScriptObject for GetFilter fall : %d\n", type);
            continue;
        }
        if (const BitmapFilter* filter = LegacyFilterOf(element)) {
            if (std::unique_ptr<BitmapFilter> copy = filter->Clone()) out->Append(copy.release());
        }
    }
}

void SetClipFilters(SObject* node, const FilterList& filters) {
    CachedDisplaySurface* surface = SurfaceOf(node);
    if (surface == nullptr && filters.count == 0) return;
    if (surface == nullptr) surface = CachedDisplaySurface::Attach(node);
    if (!FilterList::Equals(filters, surface->Surface().filters)) surface->SetFilters(node, filters);
}
