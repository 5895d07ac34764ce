#include "core/bmpfilters/SharedBitsRecord.h"

#include <algorithm>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"

namespace {

// A character whose bits go (its movie unloaded) while bitmap data still shows them: each store
// takes a copy first, so no script loses its pixels.
void SharedBitsGoing(SBitmap* source) {
    SharedBitsRecord* record = source->m_shareRecord;
    // Each store leaves the record as it takes its copy; the last one frees it.
    while (source->m_shareRecord == record && !record->stores.empty()) record->stores.back()->KeepSharedBits();
    if (source->m_shareRecord == record) {
        source->m_shareRecord = nullptr;
        delete record;
    }
}

}  // namespace

SharedBitsRecord* SharedBitsRecord::Join(SBitmap* source, BitmapDataStore* store) {
    // Installed once, before the first record exists (records are made on workers' threads too).
    static const bool installed = (SObject::s_hooks.sharedBitsGoing = SharedBitsGoing, true);
    static_cast<void>(installed);
    SharedBitsRecord* record = source->m_shareRecord;
    if (record == nullptr) {
        record = new SharedBitsRecord;
        record->source = source;
        source->m_shareRecord = record;
    }
    if (record->count == INT32_MAX) PlayerTrace("BitmapData: shared bits count overflow\n");
    ++record->count;
    record->stores.push_back(store);
    return record;
}

void SharedBitsRecord::Leave(BitmapDataStore* store) {
    const auto at = std::find(stores.begin(), stores.end(), store);
    if (at == stores.end()) {
        PlayerTrace("BitmapData: an unknown store leaves shared bits\n");
        return;
    }
    stores.erase(at);
    if (--count > 1) return;
    if (source->m_shareRecord == this) source->m_shareRecord = nullptr;
    delete this;
}
