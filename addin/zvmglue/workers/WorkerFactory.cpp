// Workers made and listed for a worker domain, in the isolate group of its player.
#include "zvmglue/workers/WorkerFactory.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/ToplevelWorkerHost.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/workers/WorkerGlue.h"
#include "zvmglue/workers/ZorvelRuntimeIsolate.h"
#include "zvmglueNatives.h"

bool WorkerFactory::IsSupported() { return true; }

ScriptObject* WorkerFactory::CreateWorker(ScriptObject* dwz, bool) {
    PlayerZvmCore* host = PlayerCoreOf(m_owner->core());
    auto* bytes = reinterpret_cast<ZvmObject*>(dwz);
    host->toplevel()->CheckNullArgument(bytes != nullptr ? bytes->toAtom() : kNullAtom, "dwz");
    WorkerGroup& group = zvmglue::WorkerGroupOf(host);
    ClassClosure* cls = host->GetPlayerClass(zvmglue::kWorkerClassId);
    Atom argv[1] = {cls->toAtom()};
    auto* worker = static_cast<WorkerObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    worker->SetStartArgument(bytes);
    // None while the group shuts down: the worker is then "aborted".
    FixedHeapRef<Isolate> isolate(group.aggregate()->newIsolate(group.isolate()));
    worker->Attach(isolate.get());
    return reinterpret_cast<ScriptObject*>(worker);
}

ScriptObject* WorkerFactory::ListWorkers() {
    PlayerZvmCore* host = PlayerCoreOf(m_owner->core());
    const Atom list = zvmglue::WorkerGroupOf(host).aggregate()->listRunningWorkers(workerHostOf(host->toplevel()));
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(atomPtr(list)));
}
