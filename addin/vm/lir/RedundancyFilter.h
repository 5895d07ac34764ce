#pragma once
// The writer-chain stage that returns an earlier, equal instruction instead of writing a new
// one: constants, pure expressions, pure helper calls and loads whose memory has not been
// written since, and comparisons whose outcome an earlier exit settled.

#include "vm/lir/JitArena.h"
#include "vm/lir/LirConfig.h"
#include "vm/lir/LirStage.h"

class RedundancyFilter : public LirStage {
public:
    enum Kind : unsigned {
        kSmallI32 = 0,  // ImmI32 0..16, direct-mapped
        kI32 = 1,
        kQuad = 2,
        kDouble = 3,
        kOneOperand = 4,   // and conditional exits
        kTwoOperands = 5,  // and arithmetic with exit
        kThreeOperands = 6,
        kFourOperands = 7,
        kPureCall = 8,
        kFloat = 9,
        kFloat4 = 10,
        kKindCount = 11,
    };
    static constexpr unsigned kMaxRegions = 8;

    // regionCount: the regions below it get a load table of their own (the translator uses 3).
    RedundancyFilter(LirStage* next, uint8_t regionCount, JitArena& arena, const LirConfig* config);

    LirIns* put0(LirOpcode op) override;
    LirIns* put1(LirOpcode op, LirIns* a) override;
    LirIns* put2(LirOpcode op, LirIns* a, LirIns* b) override;
    LirIns* put3(LirOpcode op, LirIns* a, LirIns* b, LirIns* c) override;
    LirIns* put4(LirOpcode op, LirIns* a, LirIns* b, LirIns* c, LirIns* d) override;
    LirIns* putExit(LirOpcode op, LirIns* condition, const void* guard) override;
    LirIns* putArithOrExit(LirOpcode op, LirIns* a, LirIns* b, const void* guard) override;
    LirIns* putImmI32(int32_t value, bool untrusted) override;
    LirIns* putImmQuad(int64_t value, bool untrusted) override;
    LirIns* putImmFloat(float value, bool untrusted) override;
    LirIns* putImmFloat4(const LirFloat4& value, bool untrusted) override;
    LirIns* putImmDouble(double value, bool untrusted) override;
    LirIns* putLoad(LirOpcode op, LirIns* base, int32_t displacement, uint32_t regions, LirLoadKind kind) override;
    LirIns* putStore(LirOpcode op, LirIns* value, LirIns* base, int32_t displacement, uint32_t regions) override;
    LirIns* putCall(const HelperSignature* signature, LirIns* const* arguments) override;

    // Around code that runs on only one path of a branch: what is written there may reuse earlier
    // instructions but is not offered for reuse, and its labels clear nothing.
    void raiseSuspension() { ++m_suspensionCount; }
    void lowerSuspension() { --m_suspensionCount; }
    uint32_t suspensionCount() const { return m_suspensionCount; }

    uint32_t entryCount(Kind kind) const { return m_tables[kind].count; }
    uint32_t capacity(Kind kind) const { return m_tables[kind].capacity; }

    struct Table {
        LirIns** slots;
        uint32_t capacity;
        uint32_t count;
    };

private:
    struct Condition {
        const LirIns* condition;
        int32_t value;
        Condition* next;
    };
    static constexpr unsigned kConditionBuckets = 16;

    Table makeTable(uint32_t capacity);
    void clear(Table& table);
    void clearAll();
    // The slot holding a match, or the empty slot where the key goes.
    template <class Equal>
    LirIns** probe(Table& table, uint64_t hash, Equal equal);
    void insert(Table& table, LirIns** slot, LirIns* ins, unsigned kind);
    uint64_t hashOf(unsigned kind, const LirIns* ins) const;
    bool constantUntrusted(bool untrusted) const {
        return untrusted && m_config != nullptr && m_config->blindConstants;
    }
    template <class Make>
    LirIns* constant(unsigned kind, uint64_t hash, bool untrusted, const void* value, size_t size, Make make);
    LirIns* expression(unsigned kind, LirOpcode op, LirIns* const* operands, unsigned count,
                       LirIns* (*forward)(LirStage*, LirOpcode, LirIns* const*), bool* hit = nullptr);
    void foldDisplacement(LirIns*& base, int32_t& displacement);
    const int32_t* knownCondition(const LirIns* condition) const;
    void setKnownCondition(const LirIns* condition, int32_t value);

    Table m_tables[kKindCount];
    uint8_t m_regionCount;
    uint8_t m_loadTableCount;
    uint8_t m_invariantTable;
    uint8_t m_multiRegionTable;
    Table m_loadTables[kMaxRegions + 2];
    uint32_t m_pendingRegions = 0;
    JitArena& m_arena;
    Condition* m_conditions[kConditionBuckets];
    uint32_t m_suspensionCount = 0;
    const LirConfig* m_config;
};
