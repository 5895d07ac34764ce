#pragma once
// The verifier's abstract frame: one typed value per local, scope entry and operand-stack entry,
// in that order. States live in system memory and are copied with one block copy.

#include <cstddef>
#include <cstdint>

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
    // Null when the system allocator has no room.
    static FrameState* create(MethodInfo* method, uint32_t localCount, uint32_t maxScope, uint32_t maxStack);
    static void destroy(FrameState* state);

    FrameValue& value(uint32_t i) { return values()[i]; }
    const FrameValue& value(uint32_t i) const { return values()[i]; }
    FrameValue& local(uint32_t i) { return values()[i]; }
    FrameValue& scopeValue(uint32_t i) { return values()[scopeBase + i]; }
    FrameValue& stackValue(uint32_t i) { return values()[stackBase + i]; }
    FrameValue& stackTop() { return values()[stackBase + stackDepth - 1]; }
    uint32_t topIndex() const { return stackBase + stackDepth - 1; }
    // Copies depths, with base, the first two flags and every value.
    void copyFrom(const FrameState& other);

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
    FrameValue* values() { return reinterpret_cast<FrameValue*>(this + 1); }
    const FrameValue* values() const { return reinterpret_cast<const FrameValue*>(this + 1); }
};
