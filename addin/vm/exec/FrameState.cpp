#include "vm/exec/FrameState.h"

#include <cstdlib>
#include <cstring>
#include <new>

static_assert(sizeof(FrameState) % alignof(FrameValue) == 0, "values follow the header");

FrameState* FrameState::create(MethodInfo* method, uint32_t localCount, uint32_t maxScope, uint32_t maxStack) {
    size_t frameSize = size_t{localCount} + maxScope + maxStack;
    void* memory = std::calloc(1, sizeof(FrameState) + frameSize * sizeof(FrameValue));
    if (memory == nullptr) return nullptr;
    auto* state = new (memory) FrameState();
    state->method = method;
    state->frameSize = static_cast<uint32_t>(frameSize);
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
    std::memcpy(values(), other.values(), sizeof(FrameValue) * frameSize);
}
