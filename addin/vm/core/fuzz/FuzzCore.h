#pragma once
// A page heap, collector and engine object for one input, entered by its thread and torn down
// after it, so the leak check sees every allocation given back; and the test builtin toplevel
// over them for targets that need script objects.

#include "vm/core/Domain.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GCRoot.h"

template <class Work>
void withFuzzCore(Work&& work) {
    TestEngine engine;
    work(engine.core());
}

// What a toplevel target's work gets: the world, and five rooted slots for its own objects.
struct FuzzWorld {
    TestZvmCore* core;
    Domain* builtinDomain;
    TestWorld world;
    void** spare;
};

template <class Work>
void withFuzzToplevel(Work&& work) {
    withFuzzCore([&](TestZvmCore* core) {
        TraitsTypeModel model(core);
        auto* manager = new TestExecutionManager(core);
        void* held[8] = {};
        zvm::GCRoot root(core->gc(), held, sizeof held);
        auto* builtinDomain = Domain::newDomain(core, nullptr);
        held[0] = builtinDomain;
        TestWorld world = bootTestToplevel(core, builtinDomain, manager);
        held[1] = world.toplevel;
        held[2] = world.script;
        FuzzWorld fuzz{core, builtinDomain, world, held + 3};
        work(fuzz);
    });
}
