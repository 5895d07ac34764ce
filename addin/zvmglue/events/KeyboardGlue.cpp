// KeyboardEvent's fields and Keyboard's queries.
#include "zvmglue/events/KeyboardGlue.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlatformKeyEvent.h"
#include "core/Security/SecurityContext.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

KeyboardEventObject* AsKey(ScriptObject* self) { return reinterpret_cast<KeyboardEventObject*>(self); }

// Without a client of the host's, the player answers: the keys the View handed it (a lock key
// also when it is toggled on), a desktop's alphanumeric keyboard, the last key it was handed.
class PlayerKeyboard final : public KeyboardClient {
public:
    explicit PlayerKeyboard(CorePlayer* player) : m_player(player) {}
    bool IsScriptKeyDown(int32_t code) override {
        if (m_player == nullptr) return false;
        return m_player->IsKeyToggled(code, true) || m_player->IsKeyDown(code, true);
    }
    int32_t GetKeyboardType() override { return kAlphanumeric; }
    bool HasVirtualKeyboard() override { return false; }
    PlatformKeyEvent* GetLastKeyEvent() override {
        return m_player != nullptr && m_player->lastKeyEvent ? &*m_player->lastKeyEvent : nullptr;
    }

private:
    CorePlayer* m_player;
};

// The host's client, else the player's answers; call its queries at once (the player's answers
// live on the caller's stack).
template <class Query>
auto AskKeyboard(ZvmCore* core, ScriptObject* self, Query query) {
    if (KeyboardClient* client = reinterpret_cast<KeyboardClass*>(self)->client()) return query(client);
    PlayerKeyboard fallback(PlayerCoreOf(core)->player());
    return query(&fallback);
}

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

// The frame is drawn again at once after the handler, as for a mouse event.
void KeyboardEvent_updateAfterEvent(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player != nullptr) player->updateAfterEventRequested = true;
}

bool Keyboard_getCapsLock(ZvmCore* core, ScriptObject* self) {
    return AskKeyboard(core, self,
                       [](KeyboardClient* c) { return c->IsScriptKeyDown(KeyboardClass::kCapsLockKeyCode); });
}

bool Keyboard_getNumLock(ZvmCore* core, ScriptObject* self) {
    return AskKeyboard(core, self,
                       [](KeyboardClient* c) { return c->IsScriptKeyDown(KeyboardClass::kNumLockKeyCode); });
}

bool Keyboard_isAccessible(ZvmCore* core, ScriptObject* self) {
    return AskKeyboard(core, self, [core](KeyboardClient* c) {
        PlatformKeyEvent* last = c->GetLastKeyEvent();
        if (last == nullptr || last->securityContext == nullptr) return true;
        // The running code's own context: a loaded movie's code reads keys its grants let it.
        const SecurityContext* running = PlayerCoreOf(core)->RunningCodeSecurityContext();
        return running != nullptr &&
               (running == last->securityContext || SecurityContext::CanAccess(running, last->securityContext));
    });
}

int32_t Keyboard_keyboardType(ZvmCore* core, ScriptObject* self) {
    return AskKeyboard(core, self, [](KeyboardClient* c) { return c->GetKeyboardType(); });
}

bool Keyboard_getHasVirtualKeyboard(ZvmCore* core, ScriptObject* self) {
    return AskKeyboard(core, self, [](KeyboardClient* c) { return c->HasVirtualKeyboard(); });
}

}  // namespace zvmglue
