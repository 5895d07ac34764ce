#pragma once
// A worker's script object for one isolate (the native side, Worker, holds the counted isolate).
// The player's Worker class makes them with createInstanceProc and gives them their isolate; the
// natives are the members below, run in the object's world through its toplevel's worker host.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/workers/Worker.h"

class ByteArray;
class String;

class WorkerScriptObject : public ZvmObject {
public:
    WorkerScriptObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate), m_native(nullptr) {}

    // An object of the class without an isolate (an "aborted" worker until one is given).
    static ZvmObject* createInstanceProc(ClassClosure* cls);
    // Gives the object its isolate and makes it this world's wrapper for it.
    void attach(Isolate* isolate);

    Worker& native() { return m_native; }
    Isolate* isolate() const { return m_native.isolate(); }

    // "new", "running", "terminated" or "aborted".
    String* get_state();
    bool get_isPrimordial() const { return m_native.isPrimordial(); }
    void start(const ByteArray* program);
    bool terminate();
    void setSharedProperty(String* name, Atom value);
    Atom getSharedProperty(String* name);

private:
    Worker m_native;
};
