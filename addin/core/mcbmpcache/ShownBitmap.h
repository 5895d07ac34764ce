#pragma once

#include <cstdint>
#include <memory>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/SCharacter.h"

class SObject;

// What a Bitmap's node shows, or what a drawing's bitmap fill paints: a character with a copy of
// the store's pixels in the display list's own pixel store. Holds the store (counted) for as long
// as it shows it, and marks the node changed when the pixels change.
class ShownBitmap final : public BitmapUser, public DrawingBitmap {
public:
    static constexpr uint8_t kSnapNever = 0;
    static constexpr uint8_t kSnapAlways = 1;
    static constexpr uint8_t kSnapAuto = 2;

    explicit ShownBitmap(SObject* node);
    ~ShownBitmap() override;
    ShownBitmap(const ShownBitmap&) = delete;
    ShownBitmap& operator=(const ShownBitmap&) = delete;

    // Shows the store (none: nothing); the character's bounds become the store's size in twips.
    void Show(BitmapDataStore* store);
    BitmapDataStore* store() const { return m_store; }
    SCharacter& character() { return m_character; }
    void BitmapChanged(const SRECT& rect) override;
    SBitmap* Bitmap() override { return m_character.bitmap.get(); }
    std::unique_ptr<DrawingBitmap> CloneFor(SObject* owner) const override;

private:
    // Copies the store's rectangle (pixels) into the character's bitmap, making the bitmap again
    // when the store's size or transparency changed or its pixels went.
    void Copy(const SRECT& rect);

    SObject* m_node;
    BitmapDataStore* m_store = nullptr;
    SCharacter m_character;
};
