// Bitmap's class object, the pixels its node shows and the natives of its bitmap data, pixel
// snapping and smoothing.
#include "zvmglue/BitmapObjectGlue.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {
constexpr int32_t kTwipsPerPixel = 20;
constexpr int16_t kScriptCharacterId = -1;
}  // namespace

// ---- The shown pixels.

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
    PixelCanvas* canvas = m_store != nullptr ? m_store->Canvas() : nullptr;
    SBitmap* bitmap = m_character.bitmap.get();
    const bool sameShape = canvas != nullptr && bitmap->GetWidth() > 0 && bitmap->GetWidth() == canvas->CanvasWidth() &&
                           bitmap->GetHeight() == canvas->CanvasHeight() &&
                           bitmap->m_hasTransparency == (canvas->PixelFormat() == Canvas::kFormatPremultipliedAlpha);
    SRECT area = rect;
    if (!sameShape) {
        // The built fills point at the old pixel store: they go first.
        m_node->FreeCache();
        m_character.bitmap = std::make_unique<SBitmap>();
        bitmap = m_character.bitmap.get();
        bitmap->m_softAlloc = true;
        if (canvas == nullptr ||
            !bitmap->AllocBits(SBitmap::kFormat32Bit, canvas->CanvasWidth(), canvas->CanvasHeight())) {
            m_character.bitmap = std::make_unique<SBitmap>();
            m_node->Modify(SObject::kChangedDrawing);
            return;
        }
        bitmap->m_hasTransparency = canvas->PixelFormat() == Canvas::kFormatPremultipliedAlpha;
        area = canvas->Bounds();
    }
    if (SRECT::IsEmpty(area)) return;
    area.xmin = std::max(area.xmin, 0);
    area.ymin = std::max(area.ymin, 0);
    area.xmax = std::min(area.xmax, canvas->CanvasWidth());
    area.ymax = std::min(area.ymax, canvas->CanvasHeight());
    if (area.xmax > area.xmin && area.ymax > area.ymin) {
        int32_t stride = 0;
        const uint8_t* from = GetPixelAddress(canvas, area, &stride);
        if (from != nullptr) {
            // Both stores hold premultiplied 0xAARRGGBB words (alpha 0xFF when opaque).
            uint8_t* to = bitmap->GetBits() + static_cast<int64_t>(area.ymin) * bitmap->GetRowBytes() + area.xmin * 4;
            const size_t rowBytes = static_cast<size_t>(area.xmax - area.xmin) * 4;
            for (int32_t y = area.ymin; y < area.ymax; ++y) {
                std::memcpy(to, from, rowBytes);
                to += bitmap->GetRowBytes();
                from += stride;
            }
            bitmap->UpdateMipmapRect(area.xmax, area.ymax);
        }
    }
    m_node->Modify(SObject::kChangedDrawing);
}

// ---- The object.

BitmapObject::BitmapObject(VTable* vtable, ZvmObject* delegate) : DisplayObject(vtable, delegate) {
    m_shown = new ShownBitmap(m_node);
    m_node->m_character = &m_shown->character();
}

BitmapObject::~BitmapObject() {
    ShownBitmap* shown = m_shown;
    m_shown = nullptr;
    m_bitmapData = nullptr;
    if (shown == nullptr) return;
    // The node's built fills and character go before the pixels they show.
    if (m_node != nullptr) {
        m_node->FreeCache();
        m_node->m_character = nullptr;
    }
    delete shown;
}

void BitmapObject::SetBitmapData(BitmapDataObject* data) {
    BitmapDataStore* store = nullptr;
    if (data != nullptr) {
        store = data->bitmap();
        // Refused before anything changes: the Bitmap keeps showing what it showed.
        if (store == nullptr || !store->HasContent()) {
            toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, BitmapDataObject::kInvalidBitmapError);
        }
    }
    m_bitmapData = data;
    m_node->Modify(SObject::kChangedDrawing);
    m_node->FreeCache();
    m_shown->Show(store);
}

BitmapClass::BitmapClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* BitmapClass::create(VTable* cvtable) { return createNative<BitmapClass>(cvtable); }

ZvmObject* BitmapClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<BitmapObject>(cls); }

// ---- The natives.

namespace zvmglue {

namespace {

BitmapObject* AsBitmapObject(ScriptObject* self) { return reinterpret_cast<BitmapObject*>(self); }

const EnumEntry kPixelSnapping[] = {
    {"never", ShownBitmap::kSnapNever},
    {"always", ShownBitmap::kSnapAlways},
    {"auto", ShownBitmap::kSnapAuto},
    {nullptr, 0},
};

}  // namespace

void Bitmap_ctor(ZvmCore*, ScriptObject* self, ScriptObject* bitmapData, String* pixelSnapping, bool smoothing) {
    BitmapObject* object = AsBitmapObject(self);
    if (bitmapData != nullptr || object->bitmapData() == nullptr) {
        object->SetBitmapData(BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(bitmapData)));
    }
    Bitmap_setPixelSnapping(nullptr, self, pixelSnapping);
    Bitmap_setSmoothing(nullptr, self, smoothing);
}

ScriptObject* Bitmap_getBitmapData(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsBitmapObject(self)->bitmapData());
}

void Bitmap_setBitmapData(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    AsBitmapObject(self)->SetBitmapData(BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(value)));
}

String* Bitmap_getPixelSnapping(ZvmCore*, ScriptObject* self) {
    BitmapObject* object = AsBitmapObject(self);
    if (object->node() == nullptr) return nullptr;
    return PlayerToplevelOf(object->toplevel())
        ->EnumToString(kPixelSnapping, object->shown()->character().pixelSnapping);
}

void Bitmap_setPixelSnapping(ZvmCore*, ScriptObject* self, String* value) {
    BitmapObject* object = AsBitmapObject(self);
    PlayerToplevel* toplevel = PlayerToplevelOf(object->toplevel());
    toplevel->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, "pixelSnapping");
    if (object->node() == nullptr) return;
    SCharacter& character = object->shown()->character();
    const int32_t mode = toplevel->StringToEnum(kPixelSnapping, value);
    if (mode == character.pixelSnapping) return;
    character.pixelSnapping = static_cast<uint8_t>(mode);
    object->node()->Modify(SObject::kChangedDrawing);
}

bool Bitmap_getSmoothing(ZvmCore*, ScriptObject* self) {
    BitmapObject* object = AsBitmapObject(self);
    return object->node() != nullptr && object->shown()->character().bitmapSmoothing;
}

void Bitmap_setSmoothing(ZvmCore*, ScriptObject* self, bool value) {
    BitmapObject* object = AsBitmapObject(self);
    if (object->node() == nullptr) return;
    SCharacter& character = object->shown()->character();
    if (character.bitmapSmoothing == value) return;
    character.bitmapSmoothing = value;
    object->node()->Modify(SObject::kChangedDrawing);
}

ScriptObject* BitmapData__shownBitmapData(ZvmCore* core, ScriptObject*, ThunkAtom object) {
    if (atomKind(object) != kObjectType || atomIsNull(object)) return nullptr;
    auto* candidate = static_cast<ZvmObject*>(atomPtr(object));
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(kBitmapClassId);
    if (cls == nullptr || candidate->traits() == nullptr || !candidate->traits()->subtypeof(cls->itraits()))
        return nullptr;
    return reinterpret_cast<ScriptObject*>(static_cast<BitmapObject*>(candidate)->bitmapData());
}

}  // namespace zvmglue
