#include "core/sdoactions/NativeClipSurface.h"

#include <cmath>
#include <string>

#include "core/bmpfilters/BitmapFilter.h"
#include "core/bmpfilters/FilterList.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeArrayObject.h"
#include "core/sdoactions/NativeFilterClasses.h"
#include "core/sobject/SObject.h"

namespace {

CachedDisplaySurface* SurfaceOf(SObject* node) { return static_cast<CachedDisplaySurface*>(node->m_cachedSurface); }

// An array-like object's length as an element count; beyond what an array may hold: none.
uint32_t ElementCount(ActionInterpreter* in, ScriptObject* o) {
    if (o->IsArray()) return static_cast<uint32_t>(o->m_elements.size());
    const double length = in->ToNumber(in->GetMember(ScriptAtom::FromObjectPtr(o), "length"));
    if (!(length > 0) || length > kArrayMaxLength) return 0;
    return static_cast<uint32_t>(length);
}

}  // namespace

ScriptAtom ClipCacheAsBitmap(ActionInterpreter*, SObject* node) {
    const CachedDisplaySurface* surface = SurfaceOf(node);
    const bool on = surface != nullptr && (surface->Surface().reasons & RenderSurface::kReasonCacheAsBitmap) != 0;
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
        array->m_elements.push_back(made);
    }
    return result;
}

void ReadFilterArray(ActionInterpreter* in, ScriptAtom value, FilterList* out) {
    out->Clear();
    if (!value.IsObject()) return;
    ScriptObject* o = value.GetObject();
    const uint32_t count = ElementCount(in, o);
    for (uint32_t i = 0; i < count; ++i) {
        const ScriptAtom element = o->IsArray() ? o->m_elements[i] : in->GetMember(value, std::to_string(i).c_str());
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
