#include "core/mcbmpcache/ShownBitmap.h"

#include <algorithm>
#include <memory>

#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"

namespace {
constexpr int32_t kTwipsPerPixel = 20;
constexpr int16_t kScriptCharacterId = -1;
}  // namespace

ShownBitmap::ShownBitmap(SObject* node) : m_node(node) {
    m_character.id = kScriptCharacterId;
    m_character.type = SCharacter::kBitmapObject;
    m_character.pixelSnapping = kSnapAuto;
    m_character.bounds = MakeRect(0, 0, 0, 0);
    m_character.strokeBounds = m_character.bounds;
    m_character.bitmap = std::make_unique<SBitmap>();
}

ShownBitmap::~ShownBitmap() {
    // The node may be going too: only the store is left.
    if (m_store != nullptr && !m_store->Release(this)) delete m_store;
    m_store = nullptr;
}

std::unique_ptr<DrawingBitmap> ShownBitmap::CloneFor(SObject* owner) const {
    auto copy = std::make_unique<ShownBitmap>(owner);
    copy->m_character.bitmapSmoothing = m_character.bitmapSmoothing;
    copy->m_character.pixelSnapping = m_character.pixelSnapping;
    copy->Show(m_store);
    return copy;
}

void ShownBitmap::Show(BitmapDataStore* store) {
    if (store != nullptr) store->AddRef(this);
    BitmapDataStore* old = m_store;
    m_store = store;
    if (old != nullptr && !old->Release(this)) delete old;
    const int32_t w = store != nullptr ? store->GetWidth() : 0;
    const int32_t h = store != nullptr ? store->GetHeight() : 0;
    // Sides stay below 107374183 pixels, so twips fit 32 bits.
    m_character.bounds = MakeRect(0, 0, w * kTwipsPerPixel, h * kTwipsPerPixel);
    m_character.strokeBounds = m_character.bounds;
    Copy(MakeRect(0, 0, w, h));
}

void ShownBitmap::BitmapChanged(const SRECT& rect) { Copy(rect); }

void ShownBitmap::Copy(const SRECT& rect) {
    // Read without taking the store's pixels over: a store that shares a movie's bits keeps them.
    BitmapDataStore* store = m_store != nullptr && m_store->HasContent() ? m_store : nullptr;
    const int32_t width = store != nullptr ? store->GetWidth() : 0;
    const int32_t height = store != nullptr ? store->GetHeight() : 0;
    SBitmap* bitmap = m_character.bitmap.get();
    const bool sameShape = store != nullptr && bitmap->GetWidth() > 0 && bitmap->GetWidth() == width &&
                           bitmap->GetHeight() == height && bitmap->m_hasTransparency == store->IsTransparent();
    SRECT area = rect;
    if (!sameShape) {
        // The built fills point at the old pixel store: they go first.
        m_node->FreeCache();
        m_character.bitmap = std::make_unique<SBitmap>();
        bitmap = m_character.bitmap.get();
        bitmap->m_softAlloc = true;
        if (store == nullptr || !bitmap->AllocBits(SBitmap::kFormat32Bit, width, height)) {
            m_character.bitmap = std::make_unique<SBitmap>();
            m_node->Modify(SObject::kChangedDrawing);
            return;
        }
        bitmap->m_hasTransparency = store->IsTransparent();
        area = MakeRect(0, 0, width, height);
    }
    if (SRECT::IsEmpty(area)) return;
    area.xmin = std::max(area.xmin, 0);
    area.ymin = std::max(area.ymin, 0);
    area.xmax = std::min(area.xmax, width);
    area.ymax = std::min(area.ymax, height);
    if (area.xmax > area.xmin && area.ymax > area.ymin) {
        // Both stores hold premultiplied 0xAARRGGBB words (alpha 0xFF when opaque).
        uint8_t* to = bitmap->GetBits() + static_cast<int64_t>(area.ymin) * bitmap->GetRowBytes() + area.xmin * 4;
        if (store->CopyPixels(area, to, bitmap->GetRowBytes())) bitmap->UpdateMipmapRect(area.xmax, area.ymax);
    }
    m_node->Modify(SObject::kChangedDrawing);
}
