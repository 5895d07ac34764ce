// ToastWindow's natives over the process's toast manager.
#include "zvmglue/display/ToastWindowGlue.h"

#include <cmath>
#include <new>
#include <optional>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "platform/osx/PlatformGlobals.h"
#include "platform/osx/ToastManager.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/memory/GC.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

// What the toast tells its object; lives as long as the object.
class ToastOwnerLink final : public ToastOwner {
public:
    explicit ToastOwnerLink(ToastWindowObject* owner) : m_owner(owner) {}
    void DispatchToastClick(const char* target) override { m_owner->DispatchClick(target); }
    void ToastDestroyed(PlatformToastWindow* toast, bool held) override { m_owner->ToastGone(toast, held); }

private:
    ToastWindowObject* m_owner;
};

namespace {

ToastWindowObject* ToastObject(ScriptObject* self) { return reinterpret_cast<ToastWindowObject*>(self); }

PlatformToastWindow* ToastOf(ScriptObject* self) { return ToastObject(self)->toast(); }

String* TextOrNull(ZvmCore* core, const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return core->newStringUTF8(text->data(), int32_t(text->size()));
}

// A copy of the text into the field; a null text changes nothing.
void SetText(std::optional<std::string>* field, String* text) {
    if (text == nullptr) return;
    StringUtf8Buffer utf8(text);
    field->emplace(utf8.c_str(), size_t(utf8.length()));
}

// The text names one of the two kinds: "input" 0, "timer" 1, else -1.
int32_t KindOf(String* text) {
    StringUtf8Buffer utf8(text);
    const std::string name(utf8.c_str(), size_t(utf8.length()));
    if (name == "input") return PlatformToastWindow::kInput;
    if (name == "timer") return PlatformToastWindow::kTimer;
    return -1;
}

void SetKind(ZvmCore* core, ScriptObject* self, String* value) {
    // A null kind is error 2007 naming "type", before anything is made or changed.
    if (value == nullptr) PlayerCoreOf(core)->toplevel()->CheckNullArgument(kNullAtom, "type");
    PlatformToastWindow* toast = ToastObject(self)->EnsureToast();
    if (toast == nullptr) return;
    const int32_t kind = KindOf(value);
    if (kind < 0) return;
    toast->type = kind;
    // A "timer" toast keeps its object alive while it lives; an "input" one does not.
    if (kind == PlatformToastWindow::kTimer && !toast->ownerHeld) {
        toast->ownerHeld = true;
        ToastObject(self)->Hold();
    } else if (kind == PlatformToastWindow::kInput && toast->ownerHeld) {
        toast->ownerHeld = false;
        ToastObject(self)->Release();
    }
}

}  // namespace

ToastWindowObject::ToastWindowObject(VTable* vtable, ZvmObject* delegate)
    : EventDispatcherObject(vtable, delegate), m_manager(PlatformGlobals::GetToastManager()) {}

ToastWindowObject::~ToastWindowObject() {
    if (m_toast != nullptr) {
        PlatformToastWindow* toast = m_toast;
        // The object is going: the toast tells it nothing more.
        toast->owner = nullptr;
        toast->ownerHeld = false;
        m_toast = nullptr;
        // Listed, it is unlinked and deleted; one never shown is this object's alone.
        ToastManager* manager = PlatformGlobals::GetToastManager();
        if (manager == nullptr || !manager->RemoveToast(toast, true)) delete toast;
    }
    // Left only when the heap itself goes: no reference is given back then.
    delete m_selfRoot;
    m_selfRoot = nullptr;
    delete m_link;
    m_link = nullptr;
}

PlatformToastWindow* ToastWindowObject::EnsureToast() {
    if (m_toast != nullptr) return m_toast;
    if (m_link == nullptr) m_link = new (std::nothrow) ToastOwnerLink(this);
    if (m_link == nullptr) return nullptr;
    m_toast = new (std::nothrow) PlatformToastWindow(PlayerCoreOf(core())->player(), m_link);
    return m_toast;
}

// The root keeps the object from the sweep, its reference from the zero-count reap.
void ToastWindowObject::Hold() {
    if (m_selfRoot != nullptr) return;
    m_self = this;
    m_selfRoot = new zvm::GCRoot(zvm::GC::GetGC(this), &m_self, sizeof m_self);
    incrementRef();
}

void ToastWindowObject::Release() {
    if (m_selfRoot == nullptr) return;
    delete m_selfRoot;
    m_selfRoot = nullptr;
    m_self = nullptr;
    // Last: the object may go with it.
    decrementRef();
}

void ToastWindowObject::ToastGone(PlatformToastWindow* toast, bool held) {
    if (m_toast == toast) m_toast = nullptr;
    if (held) Release();
}

void ToastWindowObject::DispatchClick(const char* target) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[4] = {host->internConstantString("click")->toAtom(), kFalseAtom, kFalseAtom,
                    host->internConstantString(target)->toAtom()};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kToastWindowEventClassId, 4, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

ToastWindowClass::ToastWindowClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* ToastWindowClass::create(VTable* cvtable) { return createNative<ToastWindowClass>(cvtable); }

ZvmObject* ToastWindowClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<ToastWindowObject>(cls); }

namespace zvmglue {

void IdleToasts(PlayerZvmCore* host) {
    if (ToastManager* manager = PlatformGlobals::GetToastManager()) manager->DeliverToastClicks(host->player());
}

void TeardownToasts(PlayerZvmCore* host) {
    if (ToastManager* manager = PlatformGlobals::GetToastManager()) manager->ForgetPlayer(host->player());
}

void ToastWindow_ctor(ZvmCore* core, ScriptObject* self, String* title, uint32_t titleBarColor, String* message,
                      bool messageClickable, String* firstButtonLabel, String* secondButtonLabel, String* type,
                      uint32_t period) {
    PlatformToastWindow* toast = ToastObject(self)->EnsureToast();
    if (toast == nullptr) return;
    if (title != nullptr) {
        StringUtf8Buffer utf8(title);
        toast->title.assign(utf8.c_str(), size_t(utf8.length()));
    }
    toast->SetTitleColor(titleBarColor);
    SetText(&toast->message, message);
    toast->messageClickable = messageClickable;
    SetText(&toast->firstButtonLabel, firstButtonLabel);
    SetText(&toast->secondButtonLabel, secondButtonLabel);
    SetKind(core, self, type);
    // The kind may have ended in an error: the toast is looked up again.
    if (PlatformToastWindow* current = ToastOf(self)) current->period = period;
}

String* ToastWindow_getTitle(ZvmCore* core, ScriptObject* self) {
    PlatformToastWindow* toast = ToastOf(self);
    return toast != nullptr ? core->newStringUTF8(toast->title.data(), int32_t(toast->title.size())) : nullptr;
}

void ToastWindow_setTitle(ZvmCore*, ScriptObject* self, String* value) {
    PlatformToastWindow* toast = ToastObject(self)->EnsureToast();
    if (toast == nullptr || value == nullptr) return;
    StringUtf8Buffer utf8(value);
    toast->title.assign(utf8.c_str(), size_t(utf8.length()));
}

uint32_t ToastWindow_getTitleBarColor(ZvmCore*, ScriptObject* self) {
    PlatformToastWindow* toast = ToastOf(self);
    return toast != nullptr ? toast->TitleColor() : 0;
}

void ToastWindow_setTitleBarColor(ZvmCore*, ScriptObject* self, uint32_t value) {
    if (PlatformToastWindow* toast = ToastObject(self)->EnsureToast()) toast->SetTitleColor(value);
}

String* ToastWindow_getMessage(ZvmCore* core, ScriptObject* self) {
    PlatformToastWindow* toast = ToastOf(self);
    return toast != nullptr ? TextOrNull(core, toast->message) : nullptr;
}

void ToastWindow_setMessage(ZvmCore*, ScriptObject* self, String* value) {
    if (PlatformToastWindow* toast = ToastObject(self)->EnsureToast()) SetText(&toast->message, value);
}

bool ToastWindow_getMessageClickable(ZvmCore*, ScriptObject* self) {
    PlatformToastWindow* toast = ToastOf(self);
    return toast != nullptr && toast->messageClickable;
}

void ToastWindow_setMessageClickable(ZvmCore*, ScriptObject* self, bool value) {
    if (PlatformToastWindow* toast = ToastObject(self)->EnsureToast()) toast->messageClickable = value;
}

String* ToastWindow_getFirstButtonLabel(ZvmCore* core, ScriptObject* self) {
    PlatformToastWindow* toast = ToastOf(self);
    return toast != nullptr ? TextOrNull(core, toast->firstButtonLabel) : nullptr;
}

void ToastWindow_setFirstButtonLabel(ZvmCore*, ScriptObject* self, String* value) {
    if (PlatformToastWindow* toast = ToastObject(self)->EnsureToast()) SetText(&toast->firstButtonLabel, value);
}

String* ToastWindow_getSecondButtonLabel(ZvmCore* core, ScriptObject* self) {
    PlatformToastWindow* toast = ToastOf(self);
    return toast != nullptr ? TextOrNull(core, toast->secondButtonLabel) : nullptr;
}

void ToastWindow_setSecondButtonLabel(ZvmCore*, ScriptObject* self, String* value) {
    if (PlatformToastWindow* toast = ToastObject(self)->EnsureToast()) SetText(&toast->secondButtonLabel, value);
}

String* ToastWindow_getType(ZvmCore* core, ScriptObject* self) {
    PlatformToastWindow* toast = ToastOf(self);
    if (toast == nullptr) return nullptr;
    return core->internConstantString(toast->type == PlatformToastWindow::kTimer ? "timer" : "input");
}

void ToastWindow_setType(ZvmCore* core, ScriptObject* self, String* value) { SetKind(core, self, value); }

double ToastWindow_getPeriod(ZvmCore*, ScriptObject* self) {
    PlatformToastWindow* toast = ToastOf(self);
    return toast != nullptr ? double(toast->period) : 0;
}

void ToastWindow_setPeriod(ZvmCore*, ScriptObject* self, double value) {
    PlatformToastWindow* toast = ToastObject(self)->EnsureToast();
    if (toast == nullptr) return;
    // Milliseconds, truncated; what no uint32 holds becomes 0.
    const double whole = std::trunc(value);
    toast->period = std::isfinite(whole) && whole >= 0 && whole <= 4294967295.0 ? uint32_t(whole) : 0;
}

void ToastWindow_show(ZvmCore*, ScriptObject* self) {
    ToastWindowObject* object = ToastObject(self);
    PlatformToastWindow* toast = object->EnsureToast();
    if (toast != nullptr && object->manager() != nullptr) object->manager()->ShowToast(toast);
}

void ToastWindow_hide(ZvmCore*, ScriptObject* self) {
    ToastWindowObject* object = ToastObject(self);
    PlatformToastWindow* toast = object->EnsureToast();
    if (toast != nullptr && object->manager() != nullptr) object->manager()->HideToast(toast);
}

}  // namespace zvmglue
