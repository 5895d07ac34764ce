#pragma once
// Window: the script object of the player's window, bound to the platform window that does the
// work (PlatformWindow). It tells the window whether moves are listened for, and raises the
// palette events the window reports.

#include "core/PlatformFactory.h"
#include "vm/core/ClassClosure.h"
#include "vm/memory/GCObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class WindowObject final : public EventDispatcherObject {
public:
    WindowObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    PlatformWindow* platformWindow() const { return m_platformWindow; }
    // The platform window, bound on first use to the one the main player's view shows in (the
    // program opens that window after the stage, and so this object, exists); null headless.
    PlatformWindow* shownWindow();
    void SetPlatformWindow(PlatformWindow* window) { m_platformWindow = window; }
    void ListenerAdded(String* type) override { MoveListenersChanged(type); }
    void ListenerRemoved(String* type) override { MoveListenersChanged(type); }

private:
    void MoveListenersChanged(String* type);

#define WINDOW_OBJECT_FIELDS(F) F(zvm::GCMember<PlatformWindow>, m_platformWindow)
    ZVM_GC_FIELDS(EventDispatcherObject, WINDOW_OBJECT_FIELDS)
};

class WindowClass final : public ClassClosure {
public:
    explicit WindowClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// Binds the two: each keeps a collector-tracked reference to the other. A window object that had
// a platform window already is traced as an assertion and takes the new one.
void BindScriptWindow(WindowObject* script, PlatformWindow* window);
