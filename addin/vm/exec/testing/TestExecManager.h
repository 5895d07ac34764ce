#pragma once
// The execution manager of a test world over the test builtin library: the library's methods (and
// any method a test registers a C++ body for) run as the test toplevel's C++ entries; every other
// method takes the manager's own paths, with the interpreter the test installs.

#include "vm/core/testing/TestToplevel.h"
#include "vm/exec/ExecManager.h"

class TestExecManager : public ExecManager, public TestNativeRegistry {
public:
    // Installs itself in the engine, which deletes it.
    explicit TestExecManager(ZvmCore* core) : ExecManager(core) {}
    // Off: methods of builtin pools take the manager's own paths too (a test's file loaded with
    // native tables is a builtin pool), unless a body is registered for them.
    bool libraryAsHost = true;

protected:
    Invoker hostEntry(MethodInfo* method) override;

private:
    static Atom enterHost(MethodBinding* binding, int32_t argc, Atom* argv);
};
