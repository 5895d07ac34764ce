#pragma once
// The verifier's abstract frame: one typed value per local, scope entry and operand-stack entry,
// in that order, addressed by frame index. States live in system memory. A state holds room for
// as many scope and stack entries as it was made with: the current state for the deepest the
// code can go, a block's state for the depths it starts with (a merge needs equal depths, so
// they never change), so a block costs what it holds and not the whole frame.

#include <cassert>
#include <cstddef>
#include <cstdint>

// Debug and fuzz builds check every index against the room the state has.
#ifndef NDEBUG
#define FRAME_STATE_ASSERT(condition) assert(condition)
#else
#define FRAME_STATE_ASSERT(condition) ((void)0)
#endif

class MethodInfo;
class Traits;

struct FrameValue {
    // Null is the any type.
    Traits* traits;
    // Known to be neither null nor undefined.
    uint8_t notNull;
    // A scope entry pushed by pushwith.
    uint8_t isWith;
    // Bit k: the value may be held in storage kind k (Traits::SlotStorage).
    uint16_t storage;
};

class FrameState {
public:
    // Frame indices for maxScope scope entries and maxStack stack entries, room for the given
    // capacities of each; null when the system allocator has no room.
    static FrameState* create(MethodInfo* method, uint32_t localCount, uint32_t maxScope, uint32_t maxStack,
                              uint32_t scopeCapacity, uint32_t stackCapacity);
    static void destroy(FrameState* state);

    FrameValue& value(uint32_t i) { return values()[storageIndex(i)]; }
    const FrameValue& value(uint32_t i) const { return values()[storageIndex(i)]; }
    FrameValue& local(uint32_t i) { return values()[i]; }
    FrameValue& scopeValue(uint32_t i) { return value(scopeBase + i); }
    FrameValue& stackValue(uint32_t i) { return value(stackBase + i); }
    FrameValue& stackTop() { return value(stackBase + stackDepth - 1); }
    uint32_t topIndex() const { return stackBase + stackDepth - 1; }
    // Copies depths, with base, the first two flags and the values that are live: the locals and
    // the entries below the depths, which this state must have room for.
    void copyFrom(const FrameState& other);
    uint32_t scopeCapacity() const { return m_scopeCapacity; }
    uint32_t stackCapacity() const { return m_stackCapacity; }
    // The values the state has room for.
    uint32_t valueCount() const { return localCount + m_scopeCapacity + m_stackCapacity; }

    MethodInfo* method = nullptr;
    FrameState* next = nullptr;
    const uint8_t* pc = nullptr;
    uint32_t scopeDepth = 0;
    uint32_t stackDepth = 0;
    int32_t withBase = -1;
    uint32_t frameSize = 0;
    uint32_t localCount = 0;
    uint32_t scopeBase = 0;
    uint32_t stackBase = 0;
    uint8_t targetOfBackwardBranch = 0;
    uint8_t catchTarget = 0;
    uint8_t inWorklist = 0;

private:
    FrameState() = default;
    uint32_t storageIndex(uint32_t i) const {
        if (i < stackBase) {
            FRAME_STATE_ASSERT(i < scopeBase + m_scopeCapacity);
            return i;
        }
        FRAME_STATE_ASSERT(i - stackBase < m_stackCapacity);
        return scopeBase + m_scopeCapacity + (i - stackBase);
    }
    uint32_t m_scopeCapacity = 0;
    uint32_t m_stackCapacity = 0;
    FrameValue* values() { return reinterpret_cast<FrameValue*>(this + 1); }
    const FrameValue* values() const { return reinterpret_cast<const FrameValue*>(this + 1); }
};
