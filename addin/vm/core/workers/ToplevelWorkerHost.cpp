#include "vm/core/workers/ToplevelWorkerHost.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/VectorClass.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/core/workers/ConditionClass.h"
#include "vm/core/workers/MutexClass.h"

namespace {

template <class T>
T* objectOf(Atom value) {
    if (atomKind(value) != kObjectType || atomIsNull(value)) return nullptr;
    return dynamic_cast<T*>(static_cast<ZvmObject*>(atomPtr(value)));
}

// An instance of the builtin class without running its constructor: a wrapper to adopt a state.
template <class T>
T* newWrapper(Toplevel* toplevel, uint32_t classIndex) {
    ClassClosure* cls = toplevel->getBuiltinClass(classIndex);
    return static_cast<T*>(cls->ivtable()->createInstanceProc()(cls));
}

void releaseHost(WorkerHost* host) { delete host; }

}  // namespace

ToplevelWorkerHost::ToplevelWorkerHost(Toplevel* toplevel) : WorkerHost(toplevel->core(), toplevel) {}

ByteArrayData* ToplevelWorkerHost::asByteArray(Atom value) {
    auto* array = objectOf<ByteArrayObject>(value);
    return array != nullptr ? &array->data() : nullptr;
}

MutexObject* ToplevelWorkerHost::asMutex(Atom value) {
    auto* mutex = objectOf<MutexScriptObject>(value);
    return mutex != nullptr ? &mutex->native() : nullptr;
}

ConditionObject* ToplevelWorkerHost::asCondition(Atom value) {
    auto* condition = objectOf<ConditionScriptObject>(value);
    return condition != nullptr ? &condition->native() : nullptr;
}

Atom ToplevelWorkerHost::findWrapper(const FixedHeapRCObject* state) {
    ZvmObject* wrapper = toplevel()->findWrapper(state);
    return wrapper != nullptr ? wrapper->toAtom() : kEmptyAtom;
}

void ToplevelWorkerHost::registerWrapper(const FixedHeapRCObject* state, Atom wrapper) {
    if (auto* object = objectOf<ZvmObject>(wrapper)) toplevel()->findOrCreateWrapper(state, object);
}

Atom ToplevelWorkerHost::newMutexWrapper(MutexObject::State* state) {
    auto* wrapper = newWrapper<MutexScriptObject>(toplevel(), Toplevel::kMutexClassIndex);
    wrapper->native().adopt(state);
    registerWrapper(state, wrapper->toAtom());
    return wrapper->toAtom();
}

Atom ToplevelWorkerHost::newConditionWrapper(ConditionObject::State* state) {
    auto* wrapper = newWrapper<ConditionScriptObject>(toplevel(), Toplevel::kConditionClassIndex);
    wrapper->native().adopt(state);
    registerWrapper(state, wrapper->toAtom());
    return wrapper->toAtom();
}

Atom ToplevelWorkerHost::newByteArrayOver(ByteArrayBuffer* buffer, bool shareable) {
    // The same shared buffer arrives as the same object each time.
    if (shareable) {
        const Atom found = findWrapper(buffer);
        if (found != kEmptyAtom) return found;
    }
    Atom array = ByteArrayClass::newOver(toplevel(), buffer, shareable)->toAtom();
    if (shareable) registerWrapper(buffer, array);
    return array;
}

Atom ToplevelWorkerHost::newWorkerVector() {
    auto* vector = static_cast<VectorClass*>(toplevel()->getBuiltinClass(Toplevel::kVectorClassIndex));
    return newVectorOf(vector, toplevel()->workerClass(), 0)->toAtom();
}

void ToplevelWorkerHost::appendWorker(Atom vector, Atom worker) {
    if (auto* v = objectOf<VectorBaseObject>(vector)) v->push(worker);
}

WorkerHost& workerHostOf(Toplevel* toplevel) {
    if (toplevel->workerHost() == nullptr) toplevel->setWorkerHost(new ToplevelWorkerHost(toplevel), &releaseHost);
    return *toplevel->workerHost();
}
