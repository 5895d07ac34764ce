#pragma once
// The stage of the translator's chain that forms domain-memory addresses and merges their range
// checks: accesses of one block at constant offsets from the same index share one check, widened
// in place as later accesses arrive, as long as the covered span stays within 1024 bytes. The
// memory's base and size are read once per block and checked against the environment's guard.
// A label or a call that is not pure forgets the block's memory (a call may replace or resize
// it). A store outside the frame and a branch end the group: a widened check raises before the
// group's first access, so nothing between its accesses may be observable or may leave the code
// before the later access.
#include "vm/lir/LirStage.h"

#include <cstdint>
#include <vector>

class DomainRangeFilter : public LirStage {
public:
    // raw: the recorder. The check's own constants and sums are written there, past the folder
    // and the redundancy filter, so that no other instruction shares them when they are widened.
    DomainRangeFilter(LirStage* next, LirStage* raw) : LirStage(next), m_raw(raw) {}

    // The address of an access of size bytes at index (an int), after the checks that send an
    // access outside [0, memory size) to a branch added to exits. binding: the method's binding.
    LirIns* domainAddress(LirIns* binding, LirIns* index, int32_t size, std::vector<LirIns*>& exits);

    LirIns* put0(LirOpcode op) override;
    LirIns* putCall(const HelperSignature* signature, LirIns* const* arguments) override;
    LirIns* putStore(LirOpcode op, LirIns* value, LirIns* base, int32_t displacement, uint32_t regions) override;
    LirIns* putBranch(LirOpcode op, LirIns* condition, LirIns* target) override;
    LirIns* putExit(LirOpcode op, LirIns* condition, const void* guard) override;
    LirIns* putArithOrExit(LirOpcode op, LirIns* a, LirIns* b, const void* guard) override;
    LirIns* putArithOrJump(LirOpcode op, LirIns* a, LirIns* b, LirIns* target) override;
    LirIns* putJumpTable(LirIns* index, uint32_t count) override;

    // The covered span past which a group takes a check of its own.
    static constexpr int64_t kMaxSpan = 1024;

private:
    struct Check {
        LirIns* index = nullptr;  // null: no group open
        int64_t low = 0;
        int64_t high = 0;
        LirIns* lowConstant = nullptr;   // ImmI32 added to the index
        LirIns* spanConstant = nullptr;  // ImmQuad: high - low
    };
    void forgetMemory() {
        m_base = nullptr;
        m_size = nullptr;
        m_check = Check{};
    }
    void loadMemory(LirIns* binding, std::vector<LirIns*>& exits);
    void exitIf(LirOpcode branch, LirIns* condition, std::vector<LirIns*>& exits);

    LirStage* m_raw;
    LirIns* m_base = nullptr;
    LirIns* m_size = nullptr;
    Check m_check;
};
