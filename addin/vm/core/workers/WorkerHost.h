#pragma once
// What the worker natives need of the calling script world: its engine, its toplevel (errors are
// thrown in it), the type tests of the shared classes, and its wrapper table (within one world a
// shared state always has the same script object). The script classes implement it over the
// toplevel's class table and wrapper table; tests implement it with plain objects.

#include "vm/core/Atom.h"
#include "vm/core/FixedHeapRCObject.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/workers/ConditionObject.h"
#include "vm/core/workers/MutexObject.h"

class ByteArray;
class ByteArrayData;
class ByteArrayBuffer;
class Isolate;
class Toplevel;

class WorkerHost {
public:
    WorkerHost(ZvmCore* core, Toplevel* toplevel) : m_core(core), m_toplevel(toplevel) {}
    virtual ~WorkerHost() = default;
    WorkerHost(const WorkerHost&) = delete;
    WorkerHost& operator=(const WorkerHost&) = delete;

    ZvmCore* core() const { return m_core; }
    Toplevel* toplevel() const { return m_toplevel; }
    // The isolate the calling engine runs in, or null.
    Isolate* isolate() const;

    // The player's answer whether workers are supported.
    virtual bool workersSupported() const { return true; }

    // Type tests of an object value against the builtin classes; null when it is none.
    // A byte array's storage (a ByteArray or any script object over one).
    virtual ByteArrayData* asByteArray(Atom value) = 0;
    virtual MutexObject* asMutex(Atom value) = 0;
    virtual ConditionObject* asCondition(Atom value) = 0;

    // The wrapper table: kEmptyAtom when the state has no wrapper in this world yet.
    virtual Atom findWrapper(const FixedHeapRCObject* state) = 0;
    virtual void registerWrapper(const FixedHeapRCObject* state, Atom wrapper) = 0;
    // New wrappers around a state that arrived from another world, registered before they return.
    virtual Atom newMutexWrapper(MutexObject::State* state) = 0;
    virtual Atom newConditionWrapper(ConditionObject::State* state) = 0;
    // A new ByteArray of this world over the buffer (which it counts); shareable when the buffer is
    // the sender's own.
    virtual Atom newByteArrayOver(ByteArrayBuffer* buffer, bool shareable) = 0;
    // A new Vector.<Worker> of this world, and appending to it.
    virtual Atom newWorkerVector() = 0;
    virtual void appendWorker(Atom vector, Atom worker) = 0;

private:
    ZvmCore* m_core;
    Toplevel* m_toplevel;
};
