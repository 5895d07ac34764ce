// The input method's class: instances are plain event dispatchers that System.ime makes.
#include "zvmglue/system/IMEObjectGlue.h"

#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

IMEClass::IMEClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* IMEClass::create(VTable* cvtable) { return createNative<IMEClass>(cvtable); }

ZvmObject* IMEClass::createInstanceProc(ClassClosure* cls) {
    IMEObject* ime = newNativeInstance<IMEObject>(cls);
    if (PlayerToplevel* top = PlayerToplevelOf(cls->toplevel())) top->SetImeObject(ime);
    return ime;
}

namespace zvmglue {

bool DeliverImeComposition(PlayerZvmCore* host, const std::u16string& text) {
    PlayerToplevel* top = host->playerToplevel();
    auto* ime = top != nullptr ? static_cast<IMEObject*>(top->imeObject()) : nullptr;
    return ime != nullptr && ime->DispatchImeComposition(text);
}

}  // namespace zvmglue
