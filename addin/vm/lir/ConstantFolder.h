#pragma once
// The writer-chain stage that computes instructions with constant operands, drops or simplifies
// branches and exits whose condition is known, and applies a set of algebraic identities.

#include "vm/lir/LirStage.h"

class ConstantFolder : public LirStage {
public:
    explicit ConstantFolder(LirStage* next) : LirStage(next) {}

    LirIns* put1(LirOpcode op, LirIns* a) override;
    LirIns* put2(LirOpcode op, LirIns* a, LirIns* b) override;
    LirIns* put3(LirOpcode op, LirIns* a, LirIns* b, LirIns* c) override;
    LirIns* put4(LirOpcode op, LirIns* a, LirIns* b, LirIns* c, LirIns* d) override;
    LirIns* putExit(LirOpcode op, LirIns* condition, const void* guard) override;
    LirIns* putArithOrExit(LirOpcode op, LirIns* a, LirIns* b, const void* guard) override;
    LirIns* putBranch(LirOpcode op, LirIns* condition, LirIns* target) override;
    LirIns* putArithOrJump(LirOpcode op, LirIns* a, LirIns* b, LirIns* target) override;
    LirIns* putLoad(LirOpcode op, LirIns* base, int32_t displacement, uint32_t regions, LirLoadKind kind) override;

    // Maps used by the translator. Both give opcode 3 where there is no counterpart.
    static LirOpcode doubleToI32Opcode(LirOpcode op);
    static LirOpcode i32ToQuadComparison(LirOpcode op);
    // Rewrites a record in place into a Skip to link, so readers pass over it.
    static void turnIntoSkip(LirIns* record, LirIns* link);

    // An ImmI32 in -32768..32767, a comparison, or a select both of whose arms fit.
    static bool knownToFitIn16(const LirIns* ins);

private:
    // Both forms of a conditional exit or branch.
    LirIns* foldCondition(LirOpcode op, LirIns* condition, bool& dropped, bool& always);
    LirIns* foldArithmetic(LirOpcode op, LirIns* a, LirIns* b, bool& folded);
};

// Truncation toward zero; out of range and NaN give 0x80000000, as cvttsd2si does.
int32_t lirDoubleToI32(double value);
