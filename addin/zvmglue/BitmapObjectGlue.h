#pragma once
// Bitmap: a display object that shows the pixels of a BitmapData. Its node's character is a
// bitmap display character whose pixel store mirrors the shown bitmap data's canvas; every change
// the bitmap data announces is copied into it and marks the node changed, so the display list
// draws what the script wrote.

#include <cstdint>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/splay/SCharacter.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/DisplayObjectGlue.h"
#include "zvmglue/ImageGlue.h"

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

class BitmapObject final : public DisplayObject {
public:
    BitmapObject(VTable* vtable, ZvmObject* delegate);
    ~BitmapObject() override;

    // Shows the bitmap data's pixels (none: an empty bitmap); ArgumentError 2015 when the data
    // has none.
    void SetBitmapData(BitmapDataObject* data);
    BitmapDataObject* bitmapData() const { return m_bitmapData; }
    ShownBitmap* shown() const { return m_shown; }

private:
#define BITMAP_OBJECT_FIELDS(F) F(zvm::RCMember<BitmapDataObject>, m_bitmapData) F(ShownBitmap*, m_shown)
    ZVM_GC_FIELDS(DisplayObject, BITMAP_OBJECT_FIELDS)
};

class BitmapClass final : public ClassClosure {
public:
    explicit BitmapClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
