#include "core/sdisplay/EditTextPixelCache.h"

#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"

void EditTextPixelCache::RecordEntry(PurgeableCacheEntry* entry, const CorePlayer* player, int64_t bytes) {
    PurgeableCache* cache = s_playerCache != nullptr && player != nullptr ? s_playerCache(player) : nullptr;
    if (entry->IsLinked() && (entry->m_size != bytes || entry->Cache() != cache)) entry->Unlink();
    entry->m_size = bytes;
    if (cache == nullptr || bytes <= 0) return;
    cache->MarkUsed(entry);
}

bool EditTextPixelCache::RestoreBits(SBitmap*) {
    PlayerTrace("EditTextPixelCache::RestoreBits: a field's device text is drawn again, not restored\n");
    return false;
}

bool EditTextPixelCache::CanPurge() const { return !DisplayRenderer::PassRunning(); }

void EditTextPixelCache::Purge() {
    if (!CanPurge()) return;
    // The fill and its rectangle read the pixels: they go first.
    REdge::FreeList(m_owner->textEdges);
    m_owner->textEdges = nullptr;
    m_owner->textFill.reset();
    m_owner->textPixels.reset();
}
