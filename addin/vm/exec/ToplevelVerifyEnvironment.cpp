#include "vm/exec/ToplevelVerifyEnvironment.h"

#include "vm/core/AbcScope.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ErrorClass.h"

ToplevelVerifyEnvironment::~ToplevelVerifyEnvironment() = default;

::ErrorClass* ToplevelVerifyEnvironment::errorClass(ErrorClass kind) {
    if (m_toplevel == nullptr) return VerifyEnvironment::errorClass(kind);
    uint32_t index = Toplevel::kVerifyErrorClassIndex;
    switch (kind) {
    case kReferenceError: index = Toplevel::kReferenceErrorClassIndex; break;
    case kTypeError: index = Toplevel::kTypeErrorClassIndex; break;
    case kVerifyError: index = Toplevel::kVerifyErrorClassIndex; break;
    }
    return static_cast<::ErrorClass*>(m_toplevel->getBuiltinClass(index));
}

bool ToplevelVerifyEnvironment::hasMethodEnv(AbcPool* pool, uint32_t methodIndex) {
    if (m_scope == nullptr || m_scope->pool() != pool) return VerifyEnvironment::hasMethodEnv(pool, methodIndex);
    return methodIndex < m_scope->methodCount();
}

const CompatFlags& ToplevelVerifyEnvironment::compatibility() {
    ExecContext* context = m_scope != nullptr ? m_scope->execContext() : nullptr;
    if (context != nullptr && context->compat != nullptr) return *context->compat;
    return VerifyEnvironment::compatibility();
}

ScopeTypeChain* ToplevelVerifyEnvironment::declaringScopeOf(Traits* type) {
    if (m_method != nullptr && m_declaringScope != nullptr && m_method->declaringTraits() == type) {
        return m_declaringScope;
    }
    return VerifyEnvironment::declaringScopeOf(type);
}
