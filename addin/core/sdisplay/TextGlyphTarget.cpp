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
