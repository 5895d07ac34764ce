#pragma once

#include <cstdint>

#include "core/sobject/PurgeableCache.h"

class CorePlayer;
class ObjectEdges;

// The pixels a field's device text is drawn into, as one entry of the player's purgeable memory:
// counted at their byte size while the field keeps them, dropped by a purge (the next draw makes
// them again). A purge never comes while a render pass runs on this thread, since the pass's
// rasterizer may still read them.
class EditTextPixelCache : public PurgeableCacheEntry {
public:
    static constexpr int32_t kCategory = 13;

    explicit EditTextPixelCache(ObjectEdges* owner) : m_owner(owner) { m_category = kCategory; }

    // Counts bytes for the pixels just drawn and marks them used, in the player's cache.
    void Record(const CorePlayer* player, int64_t bytes) { RecordEntry(this, player, bytes); }
    // The same for any entry of device-drawn pixels.
    static void RecordEntry(PurgeableCacheEntry* entry, const CorePlayer* player, int64_t bytes);
    // The object's device-drawn pixels (ObjectEdges::textPixels) at the size, made again when
    // they have another, counted in the player's cache and cleared; null when they cannot be had.
    static SBitmap* ClearedPixels(ObjectEdges* data, const CorePlayer* player, int32_t width, int32_t height);

    bool RestoreBits(SBitmap* bitmap) override;
    bool CanPurge() const override;
    void Purge() override;

private:
    ObjectEdges* m_owner;
};
