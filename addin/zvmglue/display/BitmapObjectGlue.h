#pragma once
// Bitmap: a display object that shows the pixels of a BitmapData. Its node's character is a
// bitmap display character whose pixel store mirrors the shown bitmap data's canvas; every change
// the bitmap data announces is copied into it and marks the node changed, so the display list
// draws what the script wrote.

#include <cstdint>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/mcbmpcache/ShownBitmap.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/SCharacter.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/ImageGlue.h"

class BitmapObject final : public DisplayObject {
public:
    BitmapObject(VTable* vtable, ZvmObject* delegate);
    ~BitmapObject() override;

    // Shows the bitmap data's pixels (none: an empty bitmap); ArgumentError 2015 when the data
    // has none.
    void SetBitmapData(BitmapDataObject* data);
    BitmapDataObject* bitmapData() const { return m_bitmapData; }
    ShownBitmap* shown() const { return m_shown; }
    void ReleasingNode() override;

private:
    // A bitmap a timeline placed: its character, which the timeline's node shows again once the
    // object lets go of it.
#define BITMAP_OBJECT_FIELDS(F)                                                                                        \
    F(zvm::RCMember<BitmapDataObject>, m_bitmapData) F(ShownBitmap*, m_shown) F(SCharacter*, m_placed)
    ZVM_GC_FIELDS(DisplayObject, BITMAP_OBJECT_FIELDS)
};

class BitmapClass final : public ClassClosure {
public:
    explicit BitmapClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
