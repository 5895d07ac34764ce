#pragma once
// Running script objects in tests without an interpreter: an execution manager whose method
// entries are C++ functions registered per method (a method without one answers undefined, as
// the test library's empty bodies do), with the argument-count check of method entry; a test
// binding for frames; and a toplevel over the test builtin library whose builtin script defines
// every class as the loaded code would, class by class with its base on the scope stack.

#include <cstdint>
#include <unordered_map>
#include <vector>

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
class Traits;
class VTable;
class ZvmCore;
struct NativeLibrary;

// What the test world needs of an execution manager: C++ bodies registered per method, and the
// code context of the builtin library's scope (its domain environment).
class TestNativeRegistry {
public:
    using Native = MethodBinding::Entry;

    virtual ~TestNativeRegistry() = default;
    void setNative(const MethodInfo* method, Native native) { m_natives[method] = native; }
    // The registered body, or null.
    Native nativeOf(const MethodInfo* method) const;
    ExecContext builtinContext;

private:
    std::unordered_map<const MethodInfo*, Native> m_natives;
};

// A test body's entry: the argument count checked, a constructor's slots (base levels included)
// given their declared values, then the body (undefined without one).
Atom enterTestMethod(MethodBinding* binding, int32_t argc, Atom* argv, TestNativeRegistry::Native body);

class TestExecutionManager : public ExecutionManager, public TestNativeRegistry {
public:
    // Installs itself in the engine (which deletes it).
    explicit TestExecutionManager(ZvmCore* core);
    // Until the interpreter runs a builtin library: its native methods are entered through their
    // generated thunks, and a method with neither a registered function nor a native runs only
    // when its body is trivial (local 0, scope, nop, label, debug and returnvoid instructions),
    // else raises the internal error (Error 1001). Null restores the plain mode, in which such
    // methods answer undefined.
    void setBootstrapLibrary(const NativeLibrary* natives) { m_bootstrap = natives; }
    int32_t thunksEntered = 0;
    void notifyMethodBinding(MethodBinding* binding) override;
    void notifyVTableLinked(VTable* vtable) override;
    void notifyAbcPrepared(AbcScope* scope) override { prepared.push_back(scope); }
    int32_t linkedTables = 0;
    int32_t bindingsMade = 0;
    // What tests read back, in order; each bounded by the tables and scopes a test makes.
    std::vector<const Traits*> linkedTypes;
    std::vector<const MethodInfo*> boundMethods;
    std::vector<AbcScope*> prepared;

private:
    static Atom enter(MethodBinding* binding, int32_t argc, Atom* argv);
    static Atom enterUnregisteredEntry(MethodBinding* binding, int32_t argc, Atom* argv);
    Atom enterUnregistered(MethodBinding* binding, int32_t argc, Atom* argv);
    const NativeLibrary* m_bootstrap = nullptr;
};

// Whether the method's body holds only the bootstrap initialisers' instructions (local 0, scope,
// nop, label, debug records, returnvoid); false for a body that is cut short.
bool isTrivialBody(const MethodInfo* method);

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

// Loads the test builtin library into domain and defines its classes; the execution manager (the
// registry, or one that runs its bodies) must be installed. Roots for what it returns are the
// caller's.
TestWorld bootTestToplevel(ZvmCore* core, Domain* domain, TestNativeRegistry* manager,
                           const NativeLibrary* natives = nullptr);
// The same over a builtin library the caller loaded (its classes at the builtin indexes).
TestWorld bootToplevel(ZvmCore* core, Domain* domain, AbcPool* builtins, TestNativeRegistry* manager);
// The body the fixture gives a builtin script's initializer: every class of the pool in index
// order through MethodBinding::newClass, each with the global and its base on the scope stack,
// stored in its slot of the global object (argv[0]).
Atom defineBuiltinClasses(MethodBinding* binding, int32_t argc, Atom* argv);
// Runs the last script of a pool loaded with the toplevel: its global object, then its classes
// in order (bases from the pool itself or the builtin classes).
ScriptBinding* runTestScript(Toplevel* toplevel, AbcPool* pool, TestNativeRegistry* manager);
// The binding of a pool's last script in the ABC scope, not run yet (its initializer defines the
// pool's classes when entered).
ScriptBinding* newTestScript(Toplevel* toplevel, AbcPool* pool, AbcScope* scope, TestNativeRegistry* manager);
// The class object a script defined under the public name, or null.
ClassClosure* testClassNamed(ScriptBinding* script, const char* name);
