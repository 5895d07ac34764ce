// Worker's natives: the script view of an isolate, its start, state, shared properties and
// termination, and the "workerState" events of the isolates a world listens to.
#include "zvmglue/workers/WorkerGlue.h"

#include "vm/core/BuiltinErrors.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/ToplevelWorkerHost.h"
#include "vm/core/workers/WorkerChannel.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/workers/MessageChannelGlue.h"
#include "zvmglue/workers/ZorvelRuntimeIsolate.h"
#include "zvmglueNatives.h"

namespace {

constexpr const char* kWorkerStateType = "workerState";

PlayerZvmCore* hostOf(ZvmObject* object) { return PlayerCoreOf(object->core()); }

// The calling world's isolate (its group joined on first need).
Isolate* callerIsolate(PlayerZvmCore* host) { return zvmglue::WorkerGroupOf(host).isolate(); }

WorkerObject* asWorker(ScriptObject* self) { return reinterpret_cast<WorkerObject*>(self); }

// What scripts see of an isolate state.
const char* stateName(Isolate* isolate) {
    if (isolate == nullptr) return "aborted";
    const int32_t state = isolate->aggregate()->queryState(isolate);
    if (state == Isolate::kNone) return "none";
    if (state <= Isolate::kStarting) return "new";
    if (state <= Isolate::kFinishing) return "running";
    return "terminated";
}

}  // namespace

// ---- WorkerObject.

WorkerObject::WorkerObject(VTable* vtable, ZvmObject* delegate)
    : EventDispatcherObject(vtable, delegate), m_native(nullptr) {}

WorkerObject::~WorkerObject() = default;

void WorkerObject::Attach(Isolate* isolate) {
    if (m_native.isolate() != nullptr || isolate == nullptr) return;
    m_native = Worker(isolate);
    workerHostOf(toplevel()).registerWrapper(isolate, toAtom());
}

void WorkerObject::Start() {
    Isolate* isolate = m_native.isolate();
    if (isolate == nullptr) return;
    Toplevel* top = toplevel();
    int32_t error = 0;
    Isolate* caller = callerIsolate(hostOf(this));
    if (isolate->aggregate()->queryState(isolate) != Isolate::kNew) {
        error = Worker::kNotNewError;
    } else if (caller == nullptr || isolate->parentId() != caller->id()) {
        error = Worker::kNotParentError;
    } else if (isolate->started()) {
        error = Worker::kStartFailedError;
    }
    if (error != 0) top->throwErrorOfClass(Toplevel::kIllegalOperationErrorClassIndex, error);
    auto* program = dynamic_cast<ByteArrayObject*>(m_startArgument.get());
    if (program != nullptr) {
        ByteArrayData& data = program->data();
        isolate->setCode(data.bytes(), data.length());
    }
    m_startArgument = nullptr;
    isolate->markStarted();
    isolate->aggregate()->spawnIsolateThread(isolate);
}

bool WorkerObject::IsWorkerStateType(String* type) const {
    return type == core()->internConstantString(kWorkerStateType);
}

void WorkerObject::ListenerAdded(String* type) {
    if (!IsWorkerStateType(type) || m_listening) return;
    Isolate* isolate = m_native.isolate();
    if (isolate == nullptr || isolate->aggregate()->getIsolate(isolate->id()) == nullptr) return;
    m_listening = true;
    static_cast<ZorvelRuntimeIsolate*>(isolate)->AddStateListener(callerIsolate(hostOf(this)));
    Retain();
}

void WorkerObject::ListenerRemoved(String* type) {
    // The isolate is left once no "workerState" listener remains.
    if (!IsWorkerStateType(type) || !m_listening || HasListeners(type, false)) return;
    m_listening = false;
    if (Isolate* isolate = m_native.isolate()) {
        static_cast<ZorvelRuntimeIsolate*>(isolate)->RemoveStateListener(callerIsolate(hostOf(this)));
    }
    Release();
}

void WorkerObject::OnWorkerStateChanged() {
    DispatchSimpleEvent(core()->internConstantString(kWorkerStateType), false, false);
    Isolate* isolate = m_native.isolate();
    if (isolate == nullptr || !m_listening) return;
    const int32_t state = isolate->aggregate()->queryState(isolate);
    if (state == Isolate::kTerminated || state == Isolate::kAborted || state == Isolate::kException) {
        m_listening = false;
        static_cast<ZorvelRuntimeIsolate*>(isolate)->RemoveStateListener(callerIsolate(hostOf(this)));
        Release();
    }
}

// The root keeps the object from the sweep, its reference from the zero-count reap (which would
// free a listened worker no script variable holds and lose its events).
void WorkerObject::Retain() {
    if (m_selfRoot != nullptr) return;
    m_self = this;
    m_selfRoot = new zvm::GCRoot(zvm::GC::GetGC(this), &m_self, sizeof m_self);
    incrementRef();
    zvmglue::WorkerGroupOf(hostOf(this)).Retain(this);
}

void WorkerObject::Release() {
    if (m_selfRoot == nullptr) return;
    if (WorkerGroup* group = hostOf(this)->workerGroup()) group->Release(this);
    delete m_selfRoot;
    m_selfRoot = nullptr;
    m_self = nullptr;
    // Last: the object may go with it.
    decrementRef();
}

// ---- WorkerClass.

WorkerClass::WorkerClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* WorkerClass::create(VTable* cvtable) { return createNative<WorkerClass>(cvtable); }

ZvmObject* WorkerClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<WorkerObject>(cls); }

WorkerObject* WorkerClass::Current() {
    if (m_current == nullptr) {
        PlayerZvmCore* host = PlayerCoreOf(core());
        m_current = zvmglue::WorkerWrapperOf(host, callerIsolate(host));
    }
    return m_current.get();
}

namespace zvmglue {

WorkerObject* WorkerWrapperOf(PlayerZvmCore* host, Isolate* isolate) {
    PlayerToplevel* top = host->toplevel();
    if (auto* found = dynamic_cast<WorkerObject*>(top->findWrapper(static_cast<const FixedHeapRCObject*>(isolate))))
        return found;
    ClassClosure* cls = host->GetPlayerClass(kWorkerClassId);
    Atom argv[1] = {cls->toAtom()};
    auto* worker = static_cast<WorkerObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    worker->Attach(isolate);
    return worker;
}

ScriptObject* Worker_getCurrent(ZvmCore* core, ScriptObject*) {
    auto* cls = static_cast<WorkerClass*>(PlayerCoreOf(core)->GetPlayerClass(kWorkerClassId));
    return reinterpret_cast<ScriptObject*>(cls->Current());
}

bool Worker_getIsSupported(ZvmCore* core, ScriptObject*) { return WorkersSupported(PlayerCoreOf(core)); }

bool Worker_getIsPrimordial(ZvmCore*, ScriptObject* self) { return asWorker(self)->native().isPrimordial(); }

ScriptObject* Worker_createMessageChannel(ZvmCore* core, ScriptObject* self, ScriptObject* receiver) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    auto* to = reinterpret_cast<WorkerObject*>(receiver);
    host->toplevel()->CheckNullArgument(to != nullptr ? to->toAtom() : kNullAtom, "receiver");
    ClassClosure* cls = host->GetPlayerClass(kMessageChannelClassId);
    Atom argv[1] = {cls->toAtom()};
    auto* wrapper = static_cast<MessageChannelObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    Isolate* from = asWorker(self)->isolate();
    FixedHeapRef<WorkerChannel> channel(new WorkerChannel(NextChannelId(), from != nullptr ? from->id() : 0,
                                                          to->isolate() != nullptr ? to->isolate()->id() : 0));
    wrapper->Bind(channel.get());
    return reinterpret_cast<ScriptObject*>(wrapper);
}

void Worker_start(ZvmCore*, ScriptObject* self) { asWorker(self)->Start(); }

bool Worker_terminate(ZvmCore*, ScriptObject* self) {
    WorkerObject* worker = asWorker(self);
    return worker->native().terminate(workerHostOf(worker->toplevel()));
}

void Worker_internalSetSharedProperty(ZvmCore*, ScriptObject* self, String* key, ThunkAtom value) {
    WorkerObject* worker = asWorker(self);
    if (worker->isolate() == nullptr) return;
    PlayerToplevelOf(worker->toplevel())->CheckNullArgument(key != nullptr ? key->toAtom() : kNullAtom, "key");
    worker->native().setSharedProperty(workerHostOf(worker->toplevel()), key, value);
}

ThunkAtom Worker_internalGetSharedProperty(ZvmCore*, ScriptObject* self, String* key) {
    WorkerObject* worker = asWorker(self);
    if (worker->isolate() == nullptr) return kUndefinedAtom;
    PlayerToplevelOf(worker->toplevel())->CheckNullArgument(key != nullptr ? key->toAtom() : kNullAtom, "key");
    return worker->native().getSharedProperty(workerHostOf(worker->toplevel()), key);
}

String* Worker_internalGetState(ZvmCore* core, ScriptObject* self) {
    return core->internConstantString(stateName(asWorker(self)->isolate()));
}

}  // namespace zvmglue
