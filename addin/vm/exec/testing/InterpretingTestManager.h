#pragma once
// An execution manager for tests of the interpreter, until the real manager runs methods: the
// builtin library's methods run as the test manager runs them (C++ functions or nothing), every
// other method is verified on its first call (a VerifyError leaves it unverified, so the next
// call verifies again) and then interpreted, after the argument count is checked and the
// arguments are coerced to their declared types. A constructor first gives its type's slots their
// declared initial values.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "vm/core/testing/TestToplevel.h"
#include "vm/exec/testing/VerifierHarness.h"

class ExecContext;
class ScopeTypeChain;
class ScriptBinding;
class Traits;
class Toplevel;

class InterpretingTestManager : public TestExecutionManager {
public:
    explicit InterpretingTestManager(ZvmCore* core) : TestExecutionManager(core) {}
    void notifyMethodBinding(MethodBinding* binding) override;

    // Methods verified so far.
    int32_t verifiedCount() const { return static_cast<int32_t>(m_verified.size()); }

private:
    static Atom enter(MethodBinding* binding, int32_t argc, Atom* argv);
    // Throws the VerifyError on (by long jump) after the verifier is destroyed.
    void verify(MethodBinding* binding);

    std::unordered_set<const MethodInfo*> m_verified;
    // The declaring scopes the verifier records for class and instance types, and their roots.
    std::unordered_map<const Traits*, ScopeTypeChain*> m_scopes;
    std::unique_ptr<HeldObjects> m_held;
};

// The binding of a pool's last script, run by the interpreter like any other method: its
// initializer defines what the file defines. Throws what the script throws. The context gives the
// code its domain environment (null: none, and no domain memory); result, when given, receives what
// the initializer returned.
ScriptBinding* runInterpretedScript(Toplevel* toplevel, AbcPool* pool, ExecContext* context = nullptr,
                                    Atom* result = nullptr);
