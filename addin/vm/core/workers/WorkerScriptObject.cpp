#include "vm/core/workers/WorkerScriptObject.h"

#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/workers/ToplevelWorkerHost.h"

ZvmObject* WorkerScriptObject::createInstanceProc(ClassClosure* cls) {
    return ClassClosure::newNativeInstance<WorkerScriptObject>(cls);
}

void WorkerScriptObject::attach(Isolate* isolate) {
    m_native = Worker(isolate);
    if (isolate != nullptr) workerHostOf(toplevel()).registerWrapper(isolate, toAtom());
}

String* WorkerScriptObject::get_state() { return core()->internConstantString(m_native.state()); }
void WorkerScriptObject::start(const ByteArray* program) { m_native.start(workerHostOf(toplevel()), program); }
bool WorkerScriptObject::terminate() { return m_native.terminate(workerHostOf(toplevel())); }
void WorkerScriptObject::setSharedProperty(String* name, Atom value) {
    m_native.setSharedProperty(workerHostOf(toplevel()), name, value);
}
Atom WorkerScriptObject::getSharedProperty(String* name) {
    return m_native.getSharedProperty(workerHostOf(toplevel()), name);
}
