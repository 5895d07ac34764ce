#pragma once

#include <cstdint>

#include "core/sobject/PurgeableCache.h"

class CorePlayer;
class TextSObject;

// A text line's offscreen canvas as one entry of the player's purgeable memory: counted at its
// byte size while the line keeps it, dropped by a purge (the next draw makes it again). No purge
// comes while a render pass runs on this thread, since its rasterizer may still read the pixels.
class TextSObjectCacheEntry : public PurgeableCacheEntry {
public:
    // The category the text fields' device pixels share.
    static constexpr int32_t kCategory = 13;

    explicit TextSObjectCacheEntry(TextSObject* owner) : m_owner(owner) { m_category = kCategory; }

    // Counts bytes for the canvas just drawn and marks it used, in the player's cache (the one
    // its fields' device pixels are counted in).
    void Record(const CorePlayer* player, int64_t bytes);

    bool RestoreBits(SBitmap* bitmap) override;
    bool CanPurge() const override;
    void Purge() override;

private:
    TextSObject* m_owner;
};
