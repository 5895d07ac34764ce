// KeyboardEvent's fields and Keyboard's queries.
#include "zvmglue/events/KeyboardGlue.h"

#include "core/PlatformKeyEvent.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

KeyboardEventObject* AsKey(ScriptObject* self) { return reinterpret_cast<KeyboardEventObject*>(self); }
KeyboardClient* ClientOf(ScriptObject* self) { return reinterpret_cast<KeyboardClass*>(self)->client(); }

}  // namespace

KeyboardEventClass::KeyboardEventClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* KeyboardEventClass::create(VTable* cvtable) { return createNative<KeyboardEventClass>(cvtable); }

ZvmObject* KeyboardEventClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<KeyboardEventObject>(cls);
}

ClassClosure* KeyboardClass::create(VTable* cvtable) { return createNative<KeyboardClass>(cvtable); }

void KeyboardClass::SetClient(PlayerZvmCore* core, KeyboardClient* client) {
    static_cast<KeyboardClass*>(core->GetPlayerClass(zvmglue::kKeyboardClassId))->m_client = client;
}

namespace zvmglue {

uint32_t KeyboardEvent_getCharCode(ZvmCore*, ScriptObject* self) {
    return static_cast<uint32_t>(AsKey(self)->charCode);
}
void KeyboardEvent_setCharCode(ZvmCore*, ScriptObject* self, uint32_t value) {
    AsKey(self)->charCode = static_cast<int32_t>(value);
}
uint32_t KeyboardEvent_getKeyCode(ZvmCore*, ScriptObject* self) { return AsKey(self)->keyCode; }
void KeyboardEvent_setKeyCode(ZvmCore*, ScriptObject* self, uint32_t value) { AsKey(self)->keyCode = value; }
uint32_t KeyboardEvent_getKeyLocation(ZvmCore*, ScriptObject* self) { return AsKey(self)->keyLocation; }
void KeyboardEvent_setKeyLocation(ZvmCore*, ScriptObject* self, uint32_t value) { AsKey(self)->keyLocation = value; }
bool KeyboardEvent_getCtrlKey(ZvmCore*, ScriptObject* self) { return AsKey(self)->ctrlKey != 0; }
void KeyboardEvent_setCtrlKey(ZvmCore*, ScriptObject* self, bool value) { AsKey(self)->ctrlKey = value ? 1 : 0; }
bool KeyboardEvent_getAltKey(ZvmCore*, ScriptObject* self) { return AsKey(self)->altKey != 0; }
void KeyboardEvent_setAltKey(ZvmCore*, ScriptObject* self, bool value) { AsKey(self)->altKey = value ? 1 : 0; }
bool KeyboardEvent_getShiftKey(ZvmCore*, ScriptObject* self) { return AsKey(self)->shiftKey != 0; }
void KeyboardEvent_setShiftKey(ZvmCore*, ScriptObject* self, bool value) { AsKey(self)->shiftKey = value ? 1 : 0; }

bool Keyboard_getCapsLock(ZvmCore*, ScriptObject* self) {
    KeyboardClient* client = ClientOf(self);
    return client != nullptr && client->IsScriptKeyDown(KeyboardClass::kCapsLockKeyCode);
}

bool Keyboard_getNumLock(ZvmCore*, ScriptObject* self) {
    KeyboardClient* client = ClientOf(self);
    return client != nullptr && client->IsScriptKeyDown(KeyboardClass::kNumLockKeyCode);
}

bool Keyboard_isAccessible(ZvmCore* core, ScriptObject* self) {
    KeyboardClient* client = ClientOf(self);
    PlatformKeyEvent* last = client != nullptr ? client->GetLastKeyEvent() : nullptr;
    if (last == nullptr || last->securityContext == nullptr) return true;
    // Security contexts reach each other when they are the same (there is one content context).
    return last->securityContext == PlayerCoreOf(core)->contentSecurityContext();
}

int32_t Keyboard_keyboardType(ZvmCore*, ScriptObject* self) {
    KeyboardClient* client = ClientOf(self);
    if (client == nullptr) {
        ZORVEL_ASSERT_FAILED();
        return KeyboardClient::kAlphanumeric;
    }
    return client->GetKeyboardType();
}

bool Keyboard_getHasVirtualKeyboard(ZvmCore*, ScriptObject* self) {
    KeyboardClient* client = ClientOf(self);
    return client != nullptr && client->HasVirtualKeyboard();
}

}  // namespace zvmglue
