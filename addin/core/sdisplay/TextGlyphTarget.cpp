#include "core/sdisplay/TextGlyphTarget.h"

#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/sdisplay/CachedSurfaceRecord.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

const CachedSurfaceRecord* SurfaceDrawnInto(SObject* object, const DisplayList* display) {
    const SObject* root = display != nullptr ? display->Root() : nullptr;
    for (SObject* o = object; o != nullptr; o = o->m_parent) {
        const CachedSurfaceRecord* record = CachedSurfaceRecord::Of(o);
        if (record != nullptr && record->DrawingOwnPixels()) return record;
        if (o == root) break;
    }
    return nullptr;
}

bool NeedsGreyOutput(const CachedSurfaceRecord* surface, const RRaster& raster) {
    const bool overErased = raster.backgroundFill != nullptr && raster.backgroundFill->type == RFill::kErase;
    return overErased || (surface != nullptr && surface->NeedsGreyGlyphs());
}

bool AncestorMaskedByPixels(SObject* object, const DisplayRenderer& renderer, const RRaster& raster,
                            const RFill* clip) {
    for (SObject* o = object->m_parent; o != nullptr; o = o->m_parent) {
        SObject* mask = o->m_maskPartner;
        const CachedSurfaceRecord* record = CachedSurfaceRecord::Of(o);
        if (mask != nullptr && (o->m_flags & SObject::kIsMask) == 0 && record != nullptr &&
            record->MaskedByPixels(renderer, o, mask, raster, clip))
            return true;
    }
    return false;
}
