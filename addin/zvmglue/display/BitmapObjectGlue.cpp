// Bitmap's class object, the pixels its node shows and the natives of its bitmap data, pixel
// snapping and smoothing.
#include "zvmglue/display/BitmapObjectGlue.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

// ---- The object.

BitmapObject::BitmapObject(VTable* vtable, ZvmObject* delegate) : DisplayObject(vtable, delegate) {
    SCharacter* placed = m_node->m_character;
    if (PlacedByTimeline() && placed != nullptr && placed->type == SCharacter::kBitmapObject) m_placed = placed;
    m_shown = new ShownBitmap(m_node);
    m_node->m_character = &m_shown->character();
    if (m_placed == nullptr) return;
    if (BitmapDataObject* data = PlayerCoreOf(core())->TakeBindingBitmapData()) {
        m_bitmapData = data;
        m_shown->Show(data->bitmap());
    }
}

BitmapObject::~BitmapObject() {
    ShownBitmap* shown = m_shown;
    m_shown = nullptr;
    m_bitmapData = nullptr;
    if (shown == nullptr) return;
    // The node's built fills and character go before the pixels they show.
    if (m_node != nullptr) {
        m_node->FreeCache();
        m_node->m_character = PlacedByTimeline() ? m_placed : nullptr;
    }
    delete shown;
}

void BitmapObject::ReleasingNode() {
    if (m_shown == nullptr || m_node == nullptr || m_placed == nullptr) return;
    // No change of the pixels reaches the node from now on.
    m_shown->Show(nullptr);
    m_node->FreeCache();
    m_node->m_character = m_placed;
    m_node->Modify(SObject::kChangedDrawing);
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

void Bitmap_ctor(ZvmCore* core, ScriptObject* self, ScriptObject* bitmapData, String* pixelSnapping, bool smoothing) {
    BitmapObject* object = AsBitmapObject(self);
    // Script made an object of a class the movie binds to a bitmap character: it shows the
    // character's pixels unless it is given others.
    BitmapDataStore* bound = nullptr;
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (!object->PlacedByTimeline() && object->bitmapData() == nullptr && host->BoundBitmapStore(object, &bound)) {
        constexpr int32_t kNoPixelsError = 1000;
        ClassClosure* cls = host->GetPlayerClass(kBitmapDataClassId);
        if (bound == nullptr || !bound->HasContent() || cls == nullptr) {
            delete bound;
            host->toplevel()->throwError(kNoPixelsError);
        }
        Atom argv[3] = {cls->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(1)};
        auto* data = static_cast<BitmapDataObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(2, argv))));
        data->SetBitmap(bound);
        object->SetBitmapData(data);
    }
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
    Traits* traits = PlayerCoreOf(core)->GetClassTraits(kBitmapClassId);
    if (traits == nullptr || candidate->traits() == nullptr || !candidate->traits()->subtypeof(traits)) return nullptr;
    return reinterpret_cast<ScriptObject*>(static_cast<BitmapObject*>(candidate)->bitmapData());
}

}  // namespace zvmglue
