// The natives of Mutex and Condition, over the workers' script objects (each runs through its
// toplevel's worker host), and Error's stack trace. The VM checks the receiver's type before the
// call, so a receiver is an instance of the class (a static's the class object); a Mutex
// argument is a Mutex or null.
#include "zvmbuiltinNatives.h"

#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/workers/ConditionClass.h"
#include "vm/core/workers/MutexClass.h"

namespace zvmbuiltin {

namespace {
MutexScriptObject* mutexOf(ScriptObject* self) { return reinterpret_cast<MutexScriptObject*>(self); }
ConditionScriptObject* conditionOf(ScriptObject* self) { return reinterpret_cast<ConditionScriptObject*>(self); }
}  // namespace

void Mutex_ctor(ZvmCore*, ScriptObject* self) { mutexOf(self)->ctor(); }
bool Mutex_get_isSupported(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<MutexClass*>(self)->get_isSupported();
}
void Mutex_lock(ZvmCore*, ScriptObject* self) { mutexOf(self)->lock(); }
bool Mutex_tryLock(ZvmCore*, ScriptObject* self) { return mutexOf(self)->tryLock(); }
void Mutex_unlock(ZvmCore*, ScriptObject* self) { mutexOf(self)->unlock(); }

void Condition_ctor(ZvmCore*, ScriptObject* self, ScriptObject* mutex) {
    conditionOf(self)->ctor(mutex != nullptr ? reinterpret_cast<ZvmObject*>(mutex)->toAtom() : kNullAtom);
}
bool Condition_get_isSupported(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ConditionClass*>(self)->get_isSupported();
}
ScriptObject* Condition_get_mutex(ZvmCore*, ScriptObject* self) {
    const Atom mutex = conditionOf(self)->get_mutex();
    return atomIsNull(mutex) ? nullptr : reinterpret_cast<ScriptObject*>(atomPtr(mutex));
}
bool Condition_wait(ZvmCore*, ScriptObject* self, double timeout) { return conditionOf(self)->wait(timeout); }
void Condition_notify(ZvmCore*, ScriptObject* self) { conditionOf(self)->notify(); }
void Condition_notifyAll(ZvmCore*, ScriptObject* self) { conditionOf(self)->notifyAll(); }

String* Error_getStackTrace(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ErrorObject*>(self)->getStackTrace();
}

}  // namespace zvmbuiltin
