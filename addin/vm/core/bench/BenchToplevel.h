#pragma once
// A benchmark's toplevel over the test builtin library, booted on its engine: the type model
// stays with the caller, the domain, toplevel and script go into the caller's rooted record.

#include <memory>

#include "vm/core/Domain.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/TestZvmCore.h"

template <class Held>
void bootBenchToplevel(TestZvmCore* core, std::unique_ptr<TraitsTypeModel>& model, Held& held) {
    model = std::make_unique<TraitsTypeModel>(core);
    auto* manager = new TestExecutionManager(core);
    held.domain = Domain::newDomain(core, nullptr);
    TestWorld w = bootTestToplevel(core, held.domain, manager);
    held.toplevel = w.toplevel;
    held.script = w.script;
}
