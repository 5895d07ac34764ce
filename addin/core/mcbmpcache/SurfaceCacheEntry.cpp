#include "core/mcbmpcache/SurfaceCacheEntry.h"

#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "platform/PlayerTrace.h"

SurfaceCacheEntry::SurfaceCacheEntry(CachedDisplaySurface* owner, bool filtered)
    : m_owner(owner), m_filtered(filtered) {
    m_category = filtered ? kCategoryFilteredBits : kCategoryBits;
}

bool SurfaceCacheEntry::CanPurge() const { return m_owner->Surface().CanPurge(m_filtered, characterKind); }

void SurfaceCacheEntry::Purge() {
    if (CanPurge()) m_owner->PurgePixels(m_filtered);
}

void SurfaceCacheEntry::Restore() {
    PlayerTrace("SurfaceCacheEntry::Restore: surfaces are drawn again, not restored\n");
}

bool SurfaceCacheEntry::RestoreBits(SBitmap*) {
    Restore();
    return false;
}

void SurfaceCacheEntry::Record(PurgeableCache* cache, int64_t bytes) {
    if (IsLinked() && m_size != bytes) Unlink();
    m_size = bytes;
    if (cache == nullptr || bytes <= 0) {
        Unlink();
        return;
    }
    Touch(cache);
    cache->MarkUsed(this);
}
