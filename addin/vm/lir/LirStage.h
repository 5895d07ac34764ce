#pragma once
// A stage of the LIR writer chain. Each operation returns the instruction that stands for the
// request: a new record, an earlier equal one, a folded constant, or null when the instruction
// was dropped. Every slot forwards unchanged to the next stage unless a stage overrides it.

#include "vm/lir/HelperSignature.h"
#include "vm/lir/LirIns.h"

#include <cstdint>

class LirStage {
public:
    explicit LirStage(LirStage* next = nullptr) : m_next(next) {}
    virtual ~LirStage();

    virtual LirIns* put0(LirOpcode op);
    virtual LirIns* put1(LirOpcode op, LirIns* a);
    virtual LirIns* put2(LirOpcode op, LirIns* a, LirIns* b);
    virtual LirIns* put3(LirOpcode op, LirIns* a, LirIns* b, LirIns* c);
    virtual LirIns* put4(LirOpcode op, LirIns* a, LirIns* b, LirIns* c, LirIns* d);
    virtual LirIns* putExit(LirOpcode op, LirIns* condition, const void* guard);
    virtual LirIns* putArithOrExit(LirOpcode op, LirIns* a, LirIns* b, const void* guard);
    virtual LirIns* putBranch(LirOpcode op, LirIns* condition, LirIns* target);
    virtual LirIns* putArithOrJump(LirOpcode op, LirIns* a, LirIns* b, LirIns* target);
    virtual LirIns* putParam(uint8_t index, uint8_t kind);
    virtual LirIns* putImmI32(int32_t value, bool untrusted);
    virtual LirIns* putPointerRecord(LirOpcode op, const void* pointer);
    virtual LirIns* putImmQuad(int64_t value, bool untrusted);
    virtual LirIns* putImmFloat(float value, bool untrusted);
    virtual LirIns* putImmFloat4(const LirFloat4& value, bool untrusted);
    virtual LirIns* putImmDouble(double value, bool untrusted);
    virtual LirIns* putLoad(LirOpcode op, LirIns* base, int32_t displacement, uint32_t regions, LirLoadKind kind);
    virtual LirIns* putStore(LirOpcode op, LirIns* value, LirIns* base, int32_t displacement, uint32_t regions);
    // arguments: last argument first.
    virtual LirIns* putCall(const HelperSignature* signature, LirIns* const* arguments);
    virtual LirIns* putStackAlloc(uint32_t bytes);
    virtual LirIns* putJumpTable(LirIns* index, uint32_t count);
    virtual LirIns* putComment(const char* text);
    virtual LirIns* putSkip(LirIns* link);
    virtual LirIns* putSwizzle(LirIns* operand, uint8_t selector);

    // The store that fits the value's result type.
    LirIns* putTypedStore(LirIns* value, LirIns* base, int32_t displacement, uint32_t regions);
    // A select: a Choose instruction when mayUseSelect, else the 32-bit masked form.
    LirIns* putChoose(LirIns* condition, LirIns* ifTrue, LirIns* ifFalse, bool mayUseSelect);

    LirStage* next() const { return m_next; }
    void setNext(LirStage* next) { m_next = next; }

protected:
    LirStage* m_next;
};

// The compiler pipeline's name for the same interface.
using IrWriter = LirStage;
