#include "zvmglue/workers/WorkersPackage.h"

#include <memory>
#include <utility>

#include "vm/core/workers/ToplevelWorkerHost.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/workers/ZorvelRuntimeIsolate.h"

const ScriptHostPackage kWorkersPackage = {
    .leave = [](PlayerZvmCore* host) { host->SetWorkerGroup(nullptr); },
};

WorkerGroup* PlayerZvmCore::workerGroup() const { return static_cast<WorkerGroup*>(packageState(kWorkersPackage)); }

void PlayerZvmCore::SetWorkerGroup(std::unique_ptr<WorkerGroup> group) {
    setPackageState(kWorkersPackage, std::move(group));
}

int32_t PlayerZvmCore::IsolateId() const {
    WorkerGroup* group = workerGroup();
    return group != nullptr ? group->isolate()->id() : -1;
}

void PlayerZvmCore::isolateToplevelReady(FixedHeapRCObject* isolate) {
    auto* own = static_cast<Isolate*>(isolate);
    own->aggregate()->toplevelReady(own);
}

void PlayerZvmCore::ThrowWorkerTermination(Toplevel* toplevel) {
    workerGroup()->aggregate()->throwTerminationError(workerHostOf(toplevel));
}
