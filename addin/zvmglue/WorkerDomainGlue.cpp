// WorkerDomain's natives: new workers for a movie's bytes, whether workers run here, and the
// workers running now.
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/ToplevelWorkerHost.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglue/WorkerGlue.h"
#include "zvmglue/ZorvelRuntimeIsolate.h"
#include "zvmglueNatives.h"

namespace zvmglue {

bool WorkerDomain_getIsSupported(ZvmCore* core, ScriptObject*) { return WorkersSupported(PlayerCoreOf(core)); }

ScriptObject* WorkerDomain_createWorker(ZvmCore* core, ScriptObject*, ScriptObject* dwz, bool) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    auto* bytes = reinterpret_cast<ZvmObject*>(dwz);
    host->toplevel()->CheckNullArgument(bytes != nullptr ? bytes->toAtom() : kNullAtom, "dwz");
    WorkerGroup& group = WorkerGroupOf(host);
    ClassClosure* cls = host->GetPlayerClass(kWorkerClassId);
    Atom argv[1] = {cls->toAtom()};
    auto* worker = static_cast<WorkerObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    worker->SetStartArgument(bytes);
    // None while the group shuts down: the worker is then "aborted".
    FixedHeapRef<Isolate> isolate(group.aggregate()->newIsolate(group.isolate()));
    worker->Attach(isolate.get());
    return reinterpret_cast<ScriptObject*>(worker);
}

ScriptObject* WorkerDomain_listWorkers(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    const Atom list = WorkerGroupOf(host).aggregate()->listRunningWorkers(workerHostOf(host->toplevel()));
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(atomPtr(list)));
}

}  // namespace zvmglue
