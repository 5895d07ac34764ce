#include "zvmglue/events/TextEventGlue.h"

#include "platform/PlayerTrace.h"
#include "zvmglueNatives.h"

void TextEventObject::SetNativeRecord(const PlatformKeyEvent& record) {
    if (m_nativeRecord != nullptr) PlayerTrace("Assert failed: zvmglue/TextEventGlue.cpp(%d)\n", __LINE__);
    m_nativeRecord = std::make_unique<PlatformKeyEvent>(record);
}

TextEventClass::TextEventClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* TextEventClass::create(VTable* cvtable) { return createNative<TextEventClass>(cvtable); }

ZvmObject* TextEventClass::createInstanceProc(ClassClosure* cls) {
    // As every event: at its target until dispatched.
    TextEventObject* event = newNativeInstance<TextEventObject>(cls);
    event->SetPhase(EventObject::kAtTarget);
    return event;
}

namespace zvmglue {

void TextEvent_copyNativeData(ZvmCore*, ScriptObject* self, ScriptObject* source) {
    // Script can hand any text event here; only one raised by the player carries a record.
    const auto* from = reinterpret_cast<TextEventObject*>(source);
    if (from == nullptr || from->nativeRecord() == nullptr) return;
    reinterpret_cast<TextEventObject*>(self)->SetNativeRecord(*from->nativeRecord());
}

}  // namespace zvmglue
