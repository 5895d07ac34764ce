#pragma once
// Running script objects in tests without an interpreter: an execution manager whose method
// entries are C++ functions registered per method (a method without one answers undefined, as
// the test library's empty bodies do), with the argument-count check of method entry; a test
// binding for frames; and a toplevel over the test builtin library whose builtin script defines
// every class as the loaded code would, class by class with its base on the scope stack.

#include <cstdint>
#include <unordered_map>

#include "vm/core/Atom.h"
#include "vm/core/ExecutionManager.h"
#include "vm/core/MethodBinding.h"

class AbcPool;
class AbcScope;
class ClassClosure;
class Domain;
class DomainEnv;
class MethodInfo;
class Namespace;
class ScriptBinding;
class Toplevel;
class VTable;
struct NativeLibrary;
class ZvmCore;

class TestExecutionManager : public ExecutionManager {
public:
    using Native = MethodBinding::Entry;

    // Installs itself in the engine (which deletes it).
    explicit TestExecutionManager(ZvmCore* core);
    void setNative(const MethodInfo* method, Native native) { m_natives[method] = native; }
    void notifyMethodBinding(MethodBinding* binding) override;
    void notifyVTableLinked(VTable*) override { ++linkedTables; }
    int32_t linkedTables = 0;
    int32_t bindingsMade = 0;
    // The code context of the builtin library's scope (its domain environment).
    ExecContext builtinContext;

private:
    static Atom enter(MethodBinding* binding, int32_t argc, Atom* argv);
    std::unordered_map<const MethodInfo*, Native> m_natives;
};

// A binding of the method over a method table of its declaring type (and toplevel), in a scope
// chain of the ABC scope with the default XML namespace.
MethodBinding* newTestBinding(ZvmCore* core, MethodInfo* method, AbcScope* abcScope, Toplevel* toplevel,
                              Namespace* dxns);

// The builtin world of a test: the library's pool, its toplevel and its script with every class.
struct TestWorld {
    AbcPool* builtins = nullptr;
    DomainEnv* env = nullptr;
    Toplevel* toplevel = nullptr;
    ScriptBinding* script = nullptr;
};

// Loads the test builtin library into domain and defines its classes; the execution manager must
// be installed. Roots for what it returns are the caller's.
TestWorld bootTestToplevel(ZvmCore* core, Domain* domain, TestExecutionManager* manager,
                           const NativeLibrary* natives = nullptr);
// Runs the last script of a pool loaded with the toplevel: its global object, then its classes
// in order (bases from the pool itself or the builtin classes).
ScriptBinding* runTestScript(Toplevel* toplevel, AbcPool* pool, TestExecutionManager* manager);
// The binding of a pool's last script in the ABC scope, not run yet (its initializer defines the
// pool's classes when entered).
ScriptBinding* newTestScript(Toplevel* toplevel, AbcPool* pool, AbcScope* scope, TestExecutionManager* manager);
// The class object a script defined under the public name, or null.
ClassClosure* testClassNamed(ScriptBinding* script, const char* name);
