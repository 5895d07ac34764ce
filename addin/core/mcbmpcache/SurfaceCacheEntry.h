#pragma once

#include <cstdint>

#include "core/sobject/PurgeableCache.h"

class CachedDisplaySurface;

// What the memory cache counts of a cached surface's pixels: its bits (category 12) or its
// filtered pixels with the composite made of them (category 5). A purge frees them; the next
// pass that needs them draws or filters again, so they are never restored.
class SurfaceCacheEntry : public PurgeableCacheEntry {
public:
    static constexpr int32_t kCategoryBits = 12;
    static constexpr int32_t kCategoryFilteredBits = 5;

    SurfaceCacheEntry(CachedDisplaySurface* owner, bool filtered);

    // Whether the cache may take the pixels now (RenderSurface::CanPurge for the owner's object).
    bool CanPurge() const override;
    void Purge() override;
    // Never expected: reported to the trace log.
    void Restore();
    bool RestoreBits(SBitmap* bitmap) override;

    // Counts bytes (0: nothing, unlinked) in cache, marked as just used.
    void Record(PurgeableCache* cache, int64_t bytes);
    bool Filtered() const { return m_filtered; }
    int32_t characterKind = 0;

private:
    CachedDisplaySurface* m_owner;
    bool m_filtered;
};
