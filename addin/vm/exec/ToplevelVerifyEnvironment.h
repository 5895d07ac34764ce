#pragma once
// The verifier's environment for a method that runs: its errors are objects of the toplevel's
// error classes, the pool's refusals go through the toplevel, and the method environments are
// those of the method's ABC scope.

#include "vm/exec/VerifyEnvironment.h"

class AbcScope;
class MethodInfo;

class ToplevelVerifyEnvironment : public VerifyEnvironment {
public:
    // Either may be null: the defaults then stand.
    ToplevelVerifyEnvironment(ZvmCore* core, Toplevel* toplevel, AbcScope* scope)
        : VerifyEnvironment(core), m_toplevel(toplevel), m_scope(scope) {}
    ~ToplevelVerifyEnvironment() override;

    Toplevel* toplevel() override { return m_toplevel; }
    ::ErrorClass* errorClass(ErrorClass kind) override;
    bool hasMethodEnv(AbcPool* pool, uint32_t methodIndex) override;
    // The scope types the method runs in stand for its declaring type's (null: none known).
    void setDeclaringScopeOf(MethodInfo* method, ScopeTypeChain* scope) {
        m_method = method;
        m_declaringScope = scope;
    }
    ScopeTypeChain* declaringScopeOf(Traits* type) override;
    // Those of the code context the method's pool was loaded in, when it has its own.
    const CompatFlags& compatibility() override;

private:
    Toplevel* m_toplevel;
    AbcScope* m_scope;
    MethodInfo* m_method = nullptr;
    ScopeTypeChain* m_declaringScope = nullptr;
};
