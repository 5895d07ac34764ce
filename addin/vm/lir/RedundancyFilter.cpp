#include "vm/lir/RedundancyFilter.h"

#include "vm/lir/LirRecorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Op = LirOpcode;

constexpr uint32_t kInitialCapacity[RedundancyFilter::kKindCount] = {34, 64, 16, 16, 256, 512, 16, 16, 64, 16, 16};
constexpr uint32_t kInitialLoadCapacity = 16;
constexpr int32_t kDirectMappedLimit = 16;

uint64_t mix(uint64_t hash, uint64_t value) {
    hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    return hash;
}

uint64_t pointerBits(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

uint64_t operandsHash(Op op, LirIns* const* operands, unsigned count) {
    uint64_t hash = static_cast<uint8_t>(op);
    for (unsigned i = 0; i < count; ++i) {
        hash = mix(hash, pointerBits(operands[i]));
    }
    return hash;
}

uint64_t loadHash(Op op, const LirIns* base, int32_t displacement, uint8_t regionCode) {
    return mix(mix(mix(static_cast<uint8_t>(op), pointerBits(base)), static_cast<uint32_t>(displacement)), regionCode);
}

uint64_t callHash(const HelperSignature* signature, LirIns* const* arguments) {
    uint64_t hash = pointerBits(signature);
    for (unsigned i = 0; i < signature->argumentCount(); ++i) {
        hash = mix(hash, pointerBits(arguments[i]));
    }
    return hash;
}

uint64_t constantHash(const void* value, size_t size, bool untrusted) {
    uint64_t hash = untrusted ? 1 : 0;
    const auto* bytes = static_cast<const uint8_t*>(value);
    for (size_t i = 0; i < size; ++i) {
        hash = mix(hash, bytes[i]);
    }
    return hash;
}

// The constant's payload: 4 bytes for ImmI32 and ImmFloat, 8 for ImmQuad and ImmDouble, 16 for
// ImmFloat4, in memory order.
const uint8_t* constantBytes(const LirIns* ins, size_t size) {
    return reinterpret_cast<const uint8_t*>(ins) - (size == 16 ? 16 : 8);
}

size_t constantSize(unsigned kind) {
    switch (kind) {
    case RedundancyFilter::kI32:
    case RedundancyFilter::kFloat: return 4;
    case RedundancyFilter::kQuad:
    case RedundancyFilter::kDouble: return 8;
    default: return 16;
    }
}

unsigned operandCount(unsigned kind) {
    switch (kind) {
    case RedundancyFilter::kOneOperand: return 1;
    case RedundancyFilter::kTwoOperands: return 2;
    case RedundancyFilter::kThreeOperands: return 3;
    default: return 4;
    }
}

// Operands compared for reuse: conditional exits compare their condition only; arithmetic with
// exit its two operands.
void operandsOf(const LirIns* ins, unsigned count, LirIns** out) {
    for (unsigned i = 0; i < count; ++i) {
        out[i] = ins->operand(static_cast<int>(i) + 1);
    }
}

constexpr unsigned kLoadKind = 100;  // hashOf's code for a load table

}  // namespace

RedundancyFilter::RedundancyFilter(LirStage* next, uint8_t regionCount, JitArena& arena, const LirConfig* config)
    : LirStage(next), m_regionCount(regionCount < kMaxRegions ? regionCount : kMaxRegions),
      m_loadTableCount(static_cast<uint8_t>(m_regionCount + 2)), m_invariantTable(m_regionCount),
      m_multiRegionTable(static_cast<uint8_t>(m_regionCount + 1)), m_arena(arena), m_config(config) {
    for (unsigned kind = 0; kind < kKindCount; ++kind) {
        m_tables[kind] = makeTable(kInitialCapacity[kind]);
    }
    for (unsigned i = 0; i < m_loadTableCount; ++i) {
        m_loadTables[i] = makeTable(kInitialLoadCapacity);
    }
    std::memset(m_conditions, 0, sizeof m_conditions);
}

RedundancyFilter::Table RedundancyFilter::makeTable(uint32_t capacity) {
    Table table{m_arena.allocArray<LirIns*>(capacity), capacity, 0};
    clear(table);
    return table;
}

void RedundancyFilter::clear(Table& table) {
    std::memset(table.slots, 0, table.capacity * sizeof(LirIns*));
    table.count = 0;
}

void RedundancyFilter::clearAll() {
    for (Table& table : m_tables) {
        clear(table);
    }
    for (unsigned i = 0; i < m_loadTableCount; ++i) {
        clear(m_loadTables[i]);
    }
    std::memset(m_conditions, 0, sizeof m_conditions);
}

template <class Equal>
LirIns** RedundancyFilter::probe(Table& table, uint64_t hash, Equal equal) {
    uint32_t mask = table.capacity - 1;
    uint32_t index = static_cast<uint32_t>(hash) & mask;
    for (uint32_t step = 1;; ++step) {
        LirIns** slot = &table.slots[index];
        if (*slot == nullptr || equal(*slot)) {
            return slot;
        }
        index = (index + step) & mask;
    }
}

uint64_t RedundancyFilter::hashOf(unsigned kind, const LirIns* ins) const {
    if (kind == kLoadKind) {
        uint32_t access = ins->loadAccess();
        return loadHash(ins->opcode(), ins->loadBase(), LirIns::accessDisplacement(access),
                        LirIns::accessRegionCode(access));
    }
    if (kind == kPureCall) {
        return callHash(ins->callSignature(), ins->callArguments());
    }
    if (kind >= kOneOperand && kind <= kFourOperands) {
        LirIns* operands[4];
        unsigned count = operandCount(kind);
        if (ins->opcode() == Op::ExitIfTrue || ins->opcode() == Op::ExitIfFalse) {
            count = 1;
        } else if (ins->opcode() >= Op::AddI32OrExit && ins->opcode() <= Op::MulI32OrExit) {
            count = 2;
        }
        operandsOf(ins, count, operands);
        return operandsHash(ins->opcode(), operands, count);
    }
    size_t size = constantSize(kind);
    return constantHash(constantBytes(ins, size), size, ins->isUntrusted());
}

void RedundancyFilter::insert(Table& table, LirIns** slot, LirIns* ins, unsigned kind) {
    *slot = ins;
    ++table.count;
    if (4 * (table.count + 1) < 3 * table.capacity) {
        return;
    }
    // Doubles and reinserts; the old array stays in the arena.
    Table grown{m_arena.allocArray<LirIns*>(table.capacity * 2), table.capacity * 2, table.count};
    std::memset(grown.slots, 0, grown.capacity * sizeof(LirIns*));
    for (uint32_t i = 0; i < table.capacity; ++i) {
        if (LirIns* entry = table.slots[i]) {
            *probe(grown, hashOf(kind, entry), [](LirIns*) { return false; }) = entry;
        }
    }
    table = grown;
}

template <class Make>
LirIns* RedundancyFilter::constant(unsigned kind, uint64_t hash, bool untrusted, const void* value, size_t size,
                                   Make make) {
    Table& table = m_tables[kind];
    LirIns** slot = probe(table, hash, [&](LirIns* entry) {
        return entry->isUntrusted() == untrusted && std::memcmp(constantBytes(entry, size), value, size) == 0;
    });
    if (*slot != nullptr) {
        return *slot;
    }
    LirIns* ins = make();
    if (m_suspensionCount == 0 && ins != nullptr) {
        insert(table, slot, ins, kind);
    }
    return ins;
}

LirIns* RedundancyFilter::putImmI32(int32_t value, bool untrusted) {
    bool u = constantUntrusted(untrusted);
    if (value >= 0 && value <= kDirectMappedLimit) {
        LirIns** slot = &m_tables[kSmallI32].slots[2 * value + (u ? 1 : 0)];
        if (*slot != nullptr) {
            return *slot;
        }
        LirIns* ins = m_next->putImmI32(value, untrusted);
        if (m_suspensionCount == 0 && ins != nullptr) {
            *slot = ins;
            ++m_tables[kSmallI32].count;
        }
        return ins;
    }
    return constant(kI32, constantHash(&value, 4, u), u, &value, 4,
                    [&] { return m_next->putImmI32(value, untrusted); });
}

LirIns* RedundancyFilter::putImmQuad(int64_t value, bool untrusted) {
    bool u = constantUntrusted(untrusted);
    return constant(kQuad, constantHash(&value, 8, u), u, &value, 8,
                    [&] { return m_next->putImmQuad(value, untrusted); });
}

LirIns* RedundancyFilter::putImmDouble(double value, bool untrusted) {
    bool u = constantUntrusted(untrusted);
    return constant(kDouble, constantHash(&value, 8, u), u, &value, 8,
                    [&] { return m_next->putImmDouble(value, untrusted); });
}

LirIns* RedundancyFilter::putImmFloat(float value, bool untrusted) {
    bool u = constantUntrusted(untrusted);
    return constant(kFloat, constantHash(&value, 4, u), u, &value, 4,
                    [&] { return m_next->putImmFloat(value, untrusted); });
}

LirIns* RedundancyFilter::putImmFloat4(const LirFloat4& value, bool untrusted) {
    bool u = constantUntrusted(untrusted);
    return constant(kFloat4, constantHash(&value, 16, u), u, &value, 16,
                    [&] { return m_next->putImmFloat4(value, untrusted); });
}

LirIns* RedundancyFilter::expression(unsigned kind, LirOpcode op, LirIns* const* operands, unsigned count,
                                     LirIns* (*forward)(LirStage*, LirOpcode, LirIns* const*), bool* hit) {
    Table& table = m_tables[kind];
    LirIns** slot = probe(table, operandsHash(op, operands, count), [&](LirIns* entry) {
        if (entry->opcode() != op) {
            return false;
        }
        for (unsigned i = 0; i < count; ++i) {
            if (entry->operand(static_cast<int>(i) + 1) != operands[i]) {
                return false;
            }
        }
        return true;
    });
    if (*slot != nullptr) {
        if (hit != nullptr) {
            *hit = true;
        }
        return *slot;
    }
    LirIns* ins = forward(m_next, op, operands);
    if (m_suspensionCount == 0 && ins != nullptr) {
        insert(table, slot, ins, kind);
    }
    return ins;
}

LirIns* RedundancyFilter::put0(LirOpcode op) {
    if (op == Op::Label && m_suspensionCount == 0) {
        clearAll();
    }
    return m_next->put0(op);
}

LirIns* RedundancyFilter::put1(LirOpcode op, LirIns* a) {
    if (lirReuseClass(op) != kReusePure) {
        return m_next->put1(op, a);
    }
    LirIns* operands[1] = {a};
    return expression(kOneOperand, op, operands, 1,
                      [](LirStage* next, LirOpcode o, LirIns* const* x) { return next->put1(o, x[0]); });
}

LirIns* RedundancyFilter::put2(LirOpcode op, LirIns* a, LirIns* b) {
    if (lirReuseClass(op) != kReusePure) {
        return m_next->put2(op, a, b);
    }
    LirIns* operands[2] = {a, b};
    bool hit = false;
    LirIns* ins = expression(
        kTwoOperands, op, operands, 2,
        [](LirStage* next, LirOpcode o, LirIns* const* x) { return next->put2(o, x[0], x[1]); }, &hit);
    if (hit && lirIsComparison(op)) {
        if (const int32_t* known = knownCondition(ins)) {
            return putImmI32(*known, false);
        }
    }
    return ins;
}

LirIns* RedundancyFilter::put3(LirOpcode op, LirIns* a, LirIns* b, LirIns* c) {
    if (lirReuseClass(op) != kReusePure) {
        return m_next->put3(op, a, b, c);
    }
    LirIns* operands[3] = {a, b, c};
    return expression(kThreeOperands, op, operands, 3,
                      [](LirStage* next, LirOpcode o, LirIns* const* x) { return next->put3(o, x[0], x[1], x[2]); });
}

LirIns* RedundancyFilter::put4(LirOpcode op, LirIns* a, LirIns* b, LirIns* c, LirIns* d) {
    if (lirReuseClass(op) != kReusePure) {
        return m_next->put4(op, a, b, c, d);
    }
    LirIns* operands[4] = {a, b, c, d};
    return expression(kFourOperands, op, operands, 4, [](LirStage* next, LirOpcode o, LirIns* const* x) {
        return next->put4(o, x[0], x[1], x[2], x[3]);
    });
}

LirIns* RedundancyFilter::putExit(LirOpcode op, LirIns* condition, const void* guard) {
    if (op != Op::ExitIfTrue && op != Op::ExitIfFalse) {
        return m_next->putExit(op, condition, guard);
    }
    Table& table = m_tables[kOneOperand];
    LirIns* operands[1] = {condition};
    LirIns** slot = probe(table, operandsHash(op, operands, 1),
                          [&](LirIns* entry) { return entry->opcode() == op && entry->operand(1) == condition; });
    LirIns* ins = *slot;
    if (ins == nullptr) {
        ins = m_next->putExit(op, condition, guard);
        if (m_suspensionCount == 0 && ins != nullptr) {
            insert(table, slot, ins, kOneOperand);
        }
    }
    if (m_suspensionCount == 0) {
        // The code goes on only when the exit was not taken.
        setKnownCondition(condition, op == Op::ExitIfTrue ? 0 : 1);
    }
    return ins;
}

LirIns* RedundancyFilter::putArithOrExit(LirOpcode op, LirIns* a, LirIns* b, const void* guard) {
    Table& table = m_tables[kTwoOperands];
    LirIns* operands[2] = {a, b};
    LirIns** slot = probe(table, operandsHash(op, operands, 2), [&](LirIns* entry) {
        return entry->opcode() == op && entry->operand(1) == a && entry->operand(2) == b;
    });
    if (*slot != nullptr) {
        return *slot;
    }
    LirIns* ins = m_next->putArithOrExit(op, a, b, guard);
    if (m_suspensionCount == 0 && ins != nullptr) {
        insert(table, slot, ins, kTwoOperands);
    }
    return ins;
}

void RedundancyFilter::foldDisplacement(LirIns*& base, int32_t& displacement) {
    if (lirFitsIn16(displacement)) {
        return;
    }
    bool untrusted = displacement < kLirSmallDisplacementLow || displacement > kLirSmallDisplacementHigh;
    base = put2(Op::AddQuad, base, putImmQuad(displacement, untrusted));
    displacement = 0;
}

LirIns* RedundancyFilter::putStore(LirOpcode op, LirIns* value, LirIns* base, int32_t displacement, uint32_t regions) {
    foldDisplacement(base, displacement);
    m_pendingRegions |= regions;
    return m_next->putStore(op, value, base, displacement, regions);
}

LirIns* RedundancyFilter::putCall(const HelperSignature* signature, LirIns* const* arguments) {
    if (!signature->isPure()) {
        m_pendingRegions |= signature->storeRegions;
        return m_next->putCall(signature, arguments);
    }
    Table& table = m_tables[kPureCall];
    unsigned count = signature->argumentCount();
    LirIns** slot = probe(table, callHash(signature, arguments), [&](LirIns* entry) {
        if (entry->callSignature() != signature) {
            return false;
        }
        LirIns* const* earlier = entry->callArguments();
        for (unsigned i = 0; i < count; ++i) {
            if (earlier[i] != arguments[i]) {
                return false;
            }
        }
        return true;
    });
    if (*slot != nullptr) {
        return *slot;
    }
    LirIns* ins = m_next->putCall(signature, arguments);
    if (m_suspensionCount == 0 && ins != nullptr) {
        insert(table, slot, ins, kPureCall);
    }
    return ins;
}

LirIns* RedundancyFilter::putLoad(LirOpcode op, LirIns* base, int32_t displacement, uint32_t regions,
                                  LirLoadKind kind) {
    foldDisplacement(base, displacement);
    if (m_pendingRegions != 0) {
        for (unsigned region = 0; region < m_regionCount; ++region) {
            if ((m_pendingRegions >> region) & 1) {
                clear(m_loadTables[region]);
            }
        }
        clear(m_loadTables[m_multiRegionTable]);
        m_pendingRegions = 0;
    }
    if (kind == kLoadVolatile) {
        return m_next->putLoad(op, base, displacement, regions, kind);
    }
    uint8_t code = lirRegionCode(regions);
    Table* table = nullptr;
    if (kind == kLoadInvariant) {
        table = &m_loadTables[m_invariantTable];
    } else if (code == kRegionCodeMany) {
        table = &m_loadTables[m_multiRegionTable];
    } else if (code < m_regionCount) {
        table = &m_loadTables[code];
    } else {
        // A region without a table of its own: nothing tells when it was written.
        return m_next->putLoad(op, base, displacement, regions, kind);
    }
    LirIns** slot = probe(*table, loadHash(op, base, displacement, code), [&](LirIns* entry) {
        uint32_t access = entry->loadAccess();
        return entry->opcode() == op && entry->loadBase() == base &&
               LirIns::accessDisplacement(access) == displacement && LirIns::accessRegionCode(access) == code;
    });
    if (*slot != nullptr) {
        return *slot;
    }
    LirIns* ins = m_next->putLoad(op, base, displacement, regions, kind);
    if (m_suspensionCount == 0 && ins != nullptr) {
        insert(*table, slot, ins, kLoadKind);
    }
    return ins;
}

const int32_t* RedundancyFilter::knownCondition(const LirIns* condition) const {
    for (Condition* entry = m_conditions[(pointerBits(condition) >> 3) % kConditionBuckets]; entry != nullptr;
         entry = entry->next) {
        if (entry->condition == condition) {
            return &entry->value;
        }
    }
    return nullptr;
}

void RedundancyFilter::setKnownCondition(const LirIns* condition, int32_t value) {
    unsigned bucket = (pointerBits(condition) >> 3) % kConditionBuckets;
    for (Condition* entry = m_conditions[bucket]; entry != nullptr; entry = entry->next) {
        if (entry->condition == condition) {
            entry->value = value;
            return;
        }
    }
    auto* entry = static_cast<Condition*>(m_arena.alloc(sizeof(Condition)));
    *entry = Condition{condition, value, m_conditions[bucket]};
    m_conditions[bucket] = entry;
}
