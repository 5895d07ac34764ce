#pragma once
// Worker's native side: the script object of one isolate in one world (its native Worker holds
// the counted isolate), the class object that keeps the world's current worker, and what the
// isolate machinery calls when a listened-to isolate changes state.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/workers/Worker.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class Isolate;
class PlayerZvmCore;

class WorkerObject final : public EventDispatcherObject {
public:
    WorkerObject(VTable* vtable, ZvmObject* delegate);
    ~WorkerObject() override;

    Worker& native() { return m_native; }
    Isolate* isolate() const { return m_native.isolate(); }
    // Gives an object without an isolate its isolate and makes it its world's wrapper for it.
    void Attach(Isolate* isolate);
    // The program bytes the isolate gets when it starts (a ByteArray), held until then.
    void SetStartArgument(ZvmObject* program) { m_startArgument = program; }
    void Start();

    // "workerState" from this object; a worker whose isolate has ended is no longer kept.
    void OnWorkerStateChanged();
    // Kept alive while it listens to its isolate (the world's retained workers): a root and a
    // reference, taken and given back on the world's thread.
    void Retain();
    void Release();

    void ListenerAdded(String* type) override;
    void ListenerRemoved(String* type) override;

private:
    bool IsWorkerStateType(String* type) const;

    Worker m_native;
    bool m_listening = false;
    // Set while retained: the object is its own root and holds a reference on itself.
    zvm::GCRoot* m_selfRoot = nullptr;
    WorkerObject* m_self = nullptr;
#define WORKER_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_startArgument)
    ZVM_GC_FIELDS(EventDispatcherObject, WORKER_OBJECT_FIELDS)
};

class WorkerClass final : public ClassClosure {
public:
    explicit WorkerClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    // The world's own worker, made on first use.
    WorkerObject* Current();

private:
#define WORKER_CLASS_FIELDS(F) F(zvm::RCMember<WorkerObject>, m_current)
    ZVM_GC_FIELDS(ClassClosure, WORKER_CLASS_FIELDS)
};

namespace zvmglue {

// The world's wrapper of the isolate, made (and registered) on first need.
WorkerObject* WorkerWrapperOf(PlayerZvmCore* host, Isolate* isolate);

}  // namespace zvmglue
