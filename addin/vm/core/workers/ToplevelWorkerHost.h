#pragma once
// The worker natives' host over a script world's toplevel: its Mutex and Condition classes by
// builtin index, its wrapper table, the player's Worker class (the toplevel's workerClass) for
// the vectors of running workers. Made once per toplevel (workerHostOf) and released with it.
// Byte arrays wait for the script ByteArray class: no value is one, and one sent from another
// world is refused with RangeError 2006 rather than read as something else.

#include "vm/core/workers/WorkerHost.h"

class ToplevelWorkerHost : public WorkerHost {
public:
    explicit ToplevelWorkerHost(Toplevel* toplevel);

    ByteArrayData* asByteArray(Atom value) override;
    MutexObject* asMutex(Atom value) override;
    ConditionObject* asCondition(Atom value) override;
    Atom findWrapper(const FixedHeapRCObject* state) override;
    void registerWrapper(const FixedHeapRCObject* state, Atom wrapper) override;
    Atom newMutexWrapper(MutexObject::State* state) override;
    Atom newConditionWrapper(ConditionObject::State* state) override;
    Atom newByteArrayOver(ByteArrayBuffer* buffer, bool shareable) override;
    Atom newWorkerVector() override;
    void appendWorker(Atom vector, Atom worker) override;
};

// The toplevel's host, made on first use.
WorkerHost& workerHostOf(Toplevel* toplevel);
