#pragma once
// A booted test toplevel for one input, on the engine of withFuzzCore: the work gets the core,
// the toplevel and root slots (kHeld of them, the first three taken) it may fill with what it
// makes.

#include "FuzzCore.h"
#include "vm/core/Domain.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/memory/GCRoot.h"

constexpr int kFuzzHeld = 8;
constexpr int kFuzzFirstFreeSlot = 3;

template <class Work>
void withFuzzToplevel(Work&& work) {
    withFuzzCore([&](TestZvmCore* core) {
        TraitsTypeModel model(core);
        auto* manager = new TestExecutionManager(core);
        void* held[kFuzzHeld] = {};
        zvm::GCRoot root(core->gc(), held, sizeof held);
        auto* domain = Domain::newDomain(core, nullptr);
        held[0] = domain;
        TestWorld world = bootTestToplevel(core, domain, manager);
        held[1] = world.toplevel;
        held[2] = world.script;
        work(core, world.toplevel, held);
    });
}
