#include "vm/exec/VerifyEnvironment.h"

#include "vm/core/AbcPool.h"
#include "vm/core/ZvmCore.h"

VerifyEnvironment::~VerifyEnvironment() = default;

const CompatFlags& VerifyEnvironment::compatibility() { return m_core->defaultBugCompatibility(); }

Toplevel* VerifyEnvironment::toplevel() { return nullptr; }

::ErrorClass* VerifyEnvironment::errorClass(ErrorClass) { return nullptr; }

bool VerifyEnvironment::hasMethodEnv(AbcPool* pool, uint32_t methodIndex) {
    return methodIndex < pool->methods().length();
}

ScopeTypeChain* VerifyEnvironment::declaringScopeOf(Traits*) { return nullptr; }

void VerifyEnvironment::setDeclaringScope(Traits*, ScopeTypeChain*) {}

void VerifyEnvironment::throwError(ErrorClass kind, int32_t errorId) { m_core->throwErrorV(errorClass(kind), errorId); }
