#include "vm/exec/FrameState.h"

#include <cstdlib>
#include <cstring>
#include <new>

static_assert(sizeof(FrameState) % alignof(FrameValue) == 0, "values follow the header");

FrameState* FrameState::create(MethodInfo* method, uint32_t localCount, uint32_t maxScope, uint32_t maxStack,
                               uint32_t scopeCapacity, uint32_t stackCapacity) {
    size_t room = size_t{localCount} + scopeCapacity + stackCapacity;
    void* memory = std::calloc(1, sizeof(FrameState) + room * sizeof(FrameValue));
    if (memory == nullptr) return nullptr;
    auto* state = new (memory) FrameState();
    state->method = method;
    state->frameSize = localCount + maxScope + maxStack;
    state->m_scopeCapacity = scopeCapacity;
    state->m_stackCapacity = stackCapacity;
    state->localCount = localCount;
    state->scopeBase = localCount;
    state->stackBase = localCount + maxScope;
    return state;
}

void FrameState::destroy(FrameState* state) { std::free(state); }

void FrameState::copyFrom(const FrameState& other) {
    scopeDepth = other.scopeDepth;
    stackDepth = other.stackDepth;
    withBase = other.withBase;
    targetOfBackwardBranch = other.targetOfBackwardBranch;
    catchTarget = other.catchTarget;
    FRAME_STATE_ASSERT(other.scopeDepth <= m_scopeCapacity && other.stackDepth <= m_stackCapacity);
    FRAME_STATE_ASSERT(other.localCount == localCount);
    std::memcpy(values(), other.values(), sizeof(FrameValue) * (localCount + other.scopeDepth));
    if (other.stackDepth > 0) {
        std::memcpy(&value(stackBase), &other.value(other.stackBase), sizeof(FrameValue) * other.stackDepth);
    }
}
