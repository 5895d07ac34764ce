#pragma once
// ToastWindow: the script face of one toast notice of the process's toast manager. The object owns
// its toast until the manager's pass deletes it (then the next member makes a fresh one); a
// "timer" toast keeps its object alive while the toast lives. Main thread.

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class PlatformToastWindow;
class PlayerZvmCore;
class ToastManager;
class ToastOwnerLink;
namespace zvm {
class GCRoot;
}

class ToastWindowObject final : public EventDispatcherObject {
public:
    ToastWindowObject(VTable* vtable, ZvmObject* delegate);
    ~ToastWindowObject() override;

    PlatformToastWindow* toast() const { return m_toast; }
    // The toast, made when there is none; null when it cannot be made.
    PlatformToastWindow* EnsureToast();
    ToastManager* manager() const { return m_manager; }
    // The toast's "timer" hold on this object: a root and a reference, taken once.
    void Hold();
    void Release();

    // From the toast's owner link.
    void DispatchClick(const char* target);
    void ToastGone(PlatformToastWindow* toast, bool held);

private:
    ToastOwnerLink* m_link = nullptr;
    PlatformToastWindow* m_toast = nullptr;
    ToastManager* m_manager = nullptr;
    zvm::GCRoot* m_selfRoot = nullptr;
    ToastWindowObject* m_self = nullptr;
};

class ToastWindowClass final : public ClassClosure {
public:
    explicit ToastWindowClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

namespace zvmglue {
// The player's idle pass: clicks recorded on its toasts reach their objects.
void IdleToasts(PlayerZvmCore* host);
// The script host goes: its player's toasts go with it.
void TeardownToasts(PlayerZvmCore* host);
}  // namespace zvmglue
