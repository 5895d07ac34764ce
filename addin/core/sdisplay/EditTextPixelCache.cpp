#include "core/sdisplay/EditTextPixelCache.h"

#include <cstring>
#include <memory>

#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SBitmap.h"
#include "platform/PlayerTrace.h"

void EditTextPixelCache::RecordEntry(PurgeableCacheEntry* entry, const CorePlayer* player, int64_t bytes) {
    PurgeableCache* cache = DisplaySetters::s_hooks.playerCache != nullptr && player != nullptr
                                ? DisplaySetters::s_hooks.playerCache(player)
                                : nullptr;
    if (entry->IsLinked() && (entry->m_size != bytes || entry->Cache() != cache)) entry->Unlink();
    entry->m_size = bytes;
    if (cache == nullptr || bytes <= 0) return;
    cache->MarkUsed(entry);
}

SBitmap* EditTextPixelCache::ClearedPixels(ObjectEdges* data, const CorePlayer* player, int32_t width, int32_t height) {
    if (!data->textPixels || data->textPixels->GetWidth() != width || data->textPixels->GetHeight() != height) {
        data->textPixels = std::make_unique<SBitmap>();
        if (!data->textPixels->AllocBits(SBitmap::kFormat32Bit, width, height)) {
            data->textPixels.reset();
            return nullptr;
        }
    }
    SBitmap* pixels = data->textPixels.get();
    uint8_t* bits = pixels->GetBits();
    if (bits == nullptr) return nullptr;
    const int32_t rowBytes = pixels->GetRowBytes();
    if (!data->textPixelsEntry) data->textPixelsEntry = std::make_unique<EditTextPixelCache>(data);
    data->textPixelsEntry->Record(player, int64_t{rowBytes} * height);
    std::memset(bits, 0, static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
    return pixels;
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
