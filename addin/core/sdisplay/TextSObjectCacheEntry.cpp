#include "core/sdisplay/TextSObjectCacheEntry.h"

#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/EditTextPixelCache.h"
#include "core/sdisplay/TextSObject.h"
#include "platform/PlayerTrace.h"

bool TextSObjectCacheEntry::RestoreBits(SBitmap*) {
    PlayerTrace("TextSObjectCacheEntry::RestoreBits: a text line's device glyphs are drawn again, not restored\n");
    return false;
}

bool TextSObjectCacheEntry::CanPurge() const { return !DisplayRenderer::PassRunning(); }

void TextSObjectCacheEntry::Purge() {
    if (!CanPurge()) return;
    m_owner->ReleaseOffscreen();
}

void TextSObjectCacheEntry::Record(const CorePlayer* player, int64_t bytes) {
    EditTextPixelCache::RecordEntry(this, player, bytes);
}
