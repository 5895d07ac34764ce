#include "vm/exec/ScopeCaptureFilter.h"

#include "vm/core/AbcPool.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/FrameState.h"
#include "vm/exec/Verifier.h"
#include "vm/exec/VerifyEnvironment.h"
#include "vm/opcodes/OpcodeTable.h"

ScopeCaptureFilter::~ScopeCaptureFilter() = default;

ScopeTypeChain* ScopeCaptureFilter::declaringScope() const {
    if (m_method->declaringScope() != nullptr) return m_method->declaringScope();
    Traits* declarer = m_method->declaringTraits();
    return declarer != nullptr ? m_env->declaringScopeOf(declarer) : nullptr;
}

ScopeTypeChain* ScopeCaptureFilter::chainFromFrame(FrameState* state, Traits* owner, const ScopeTypeChain* outer,
                                                   Traits* extra) {
    zvm::GC* gc = m_env->core()->gc();
    // Scratch in collected memory: a refusal that jumps out leaves nothing to free.
    auto* scopes = static_cast<ScopeTypeEntry*>(
        gc->alloc(sizeof(ScopeTypeEntry) * (state->scopeDepth == 0 ? 1 : state->scopeDepth), zvm::kGCZero));
    for (uint32_t i = 0; i < state->scopeDepth; ++i) {
        scopes[i].traits = state->scopeValue(i).traits;
        scopes[i].isWith = state->scopeValue(i).isWith != 0;
    }
    return ScopeTypeChain::create(gc, owner, outer, scopes, static_cast<int32_t>(state->scopeDepth), nullptr, extra);
}

void ScopeCaptureFilter::emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) {
    if (opcode == kOp_newactivation && type != nullptr && !m_method->m_activation.isScope() &&
        m_env->declaringScopeOf(type) == nullptr) {
        ScopeTypeChain* outer = declaringScope();
        zvm::GC* gc = m_env->core()->gc();
        ScopeTypeChain* chain = outer != nullptr
                                    ? outer->cloneWithNewTraits(gc, type)
                                    : ScopeTypeChain::create(gc, type, nullptr, nullptr, 0, nullptr, nullptr);
        m_env->setDeclaringScope(type, chain);
        m_method->setActivationScope(chain);
    }
    ForwardingCodeWriter::emitOp(state, pc, opcode, type);
}

void ScopeCaptureFilter::emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                                           Traits* type) {
    if (opcode == kOp_newclass) captureClass(state, type);
    if (opcode == kOp_newfunction) captureFunction(state, operand, type);
    ForwardingCodeWriter::emitOpWithOperand(state, pc, opcode, operand, type);
}

void ScopeCaptureFilter::captureClass(FrameState* state, Traits* classType) {
    Traits* instanceType = classType->itraits();
    if (state->scopeDepth == 0) m_env->verifyError(kVerifyMalformed);
    Traits* top = state->scopeValue(state->scopeDepth - 1).traits;
    Traits* base = instanceType != nullptr ? instanceType->base() : nullptr;
    if (top == nullptr || top->itraits() != base) m_env->verifyError(kVerifyMalformed);
    zvm::GC* gc = m_env->core()->gc();
    ScopeTypeChain* classChain = chainFromFrame(state, classType, declaringScope(), classType);
    ScopeTypeChain* instanceChain =
        ScopeTypeChain::create(gc, instanceType, classChain, nullptr, 0, classType, instanceType);
    classType->resolveSignatures(m_env->toplevel());
    if (instanceType != nullptr) instanceType->resolveSignatures(m_env->toplevel());
    ScopeTypeChain* known = m_env->declaringScopeOf(classType);
    if (known != nullptr) {
        ScopeTypeChain* knownInstance = m_env->declaringScopeOf(instanceType);
        if (!known->equals(classChain) || knownInstance == nullptr || !knownInstance->equals(instanceChain)) {
            m_env->verifyError(kVerifyMalformed);
        }
        return;
    }
    m_env->setDeclaringScope(classType, classChain);
    m_env->setDeclaringScope(instanceType, instanceChain);
}

void ScopeCaptureFilter::captureFunction(FrameState* state, uint32_t methodIndex, Traits* type) {
    ScopeTypeChain* chain = chainFromFrame(state, type, declaringScope(), nullptr);
    MethodInfo* target = m_method->pool()->methods().get(methodIndex);
    ScopeTypeChain* existing = target->declaringScope();
    if (existing == nullptr) {
        target->makeUntypedFunctionSignature(m_env->toplevel(), chain);
        return;
    }
    if (existing->equals(chain)) return;
    if (target == m_method && existing->traits() == type) return;
    m_env->verifyError(kVerifyMalformed);
}
