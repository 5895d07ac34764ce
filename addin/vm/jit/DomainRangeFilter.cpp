#include "vm/jit/DomainRangeFilter.h"

#include "vm/core/DomainEnv.h"
#include "vm/jit/JitElementHelpers.h"
#include "vm/lir/LirOpcodes.h"

#include <algorithm>
#include <limits>

namespace {
using Op = LirOpcode;

bool fitsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}
}  // namespace

LirIns* DomainRangeFilter::put0(LirOpcode op) {
    if (op == Op::Label) forgetMemory();
    return m_next->put0(op);
}

LirIns* DomainRangeFilter::putCall(const HelperSignature* signature, LirIns* const* arguments) {
    if (signature->storeRegions != 0) forgetMemory();
    return m_next->putCall(signature, arguments);
}

LirIns* DomainRangeFilter::putStore(LirOpcode op, LirIns* value, LirIns* base, int32_t displacement, uint32_t regions) {
    if ((regions & ~uint32_t{kRegionFrameValues | kRegionFrameTags}) != 0) m_check = Check{};
    return m_next->putStore(op, value, base, displacement, regions);
}

LirIns* DomainRangeFilter::putBranch(LirOpcode op, LirIns* condition, LirIns* target) {
    m_check = Check{};
    return m_next->putBranch(op, condition, target);
}
LirIns* DomainRangeFilter::putExit(LirOpcode op, LirIns* condition, const void* guard) {
    m_check = Check{};
    return m_next->putExit(op, condition, guard);
}
LirIns* DomainRangeFilter::putArithOrExit(LirOpcode op, LirIns* a, LirIns* b, const void* guard) {
    m_check = Check{};
    return m_next->putArithOrExit(op, a, b, guard);
}
LirIns* DomainRangeFilter::putArithOrJump(LirOpcode op, LirIns* a, LirIns* b, LirIns* target) {
    m_check = Check{};
    return m_next->putArithOrJump(op, a, b, target);
}
LirIns* DomainRangeFilter::putJumpTable(LirIns* index, uint32_t count) {
    m_check = Check{};
    return m_next->putJumpTable(index, count);
}

void DomainRangeFilter::exitIf(LirOpcode branch, LirIns* condition, std::vector<LirIns*>& exits) {
    LirIns* b = m_next->putBranch(branch, condition, nullptr);
    if (b != nullptr) exits.push_back(b);
}

void DomainRangeFilter::loadMemory(LirIns* binding, std::vector<LirIns*>& exits) {
    const DomainEnv::CompiledAccess layout = DomainEnv::compiledAccess();
    LirIns* const args[] = {binding};
    LirIns* env = m_next->putCall(&JitElementCalls::domainEnv, args);
    // Code outside any domain environment has no memory.
    exitIf(Op::JumpIfTrue, m_next->put2(Op::EqQuad, env, m_next->putImmQuad(0, false)), exits);
    // Volatile: a call may have replaced the memory since the last block read it.
    m_base = m_next->putLoad(Op::LoadQuad, env, layout.baseOffset, kRegionOther, kLoadVolatile);
    m_size = m_next->putLoad(Op::LoadI32, env, layout.sizeOffset, kRegionOther, kLoadVolatile);
    // base ^ size ^ key must be the guard record's word: anything else changed them behind the
    // engine's back.
    LirIns* hidden = m_next->putLoad(Op::LoadQuad, env, layout.guardOffset, kRegionOther, kLoadVolatile);
    LirIns* record =
        m_next->put2(Op::XorQuad, hidden, m_next->putImmQuad(static_cast<int64_t>(layout.guardAddressKey), true));
    LirIns* expected = m_next->putLoad(Op::LoadQuad, record, layout.baseAndSizeOffset, kRegionOther, kLoadVolatile);
    LirIns* mixed = m_next->put2(Op::XorQuad, m_base, m_next->put1(Op::U32ToQuad, m_size));
    mixed = m_next->put2(Op::XorQuad, mixed, m_next->putImmQuad(static_cast<int64_t>(layout.baseKey), true));
    exitIf(Op::JumpIfFalse, m_next->put2(Op::EqQuad, mixed, expected), exits);
}

LirIns* DomainRangeFilter::domainAddress(LirIns* binding, LirIns* index, int32_t size, std::vector<LirIns*>& exits) {
    // The index as a base value and a constant offset: i + c, c + i and i - c peeled.
    LirIns* i = index;
    int64_t c = 0;
    for (;;) {
        const Op op = i->opcode();
        LirIns* a = op == Op::AddI32 || op == Op::SubI32 ? i->operand(1) : nullptr;
        LirIns* b = a != nullptr ? i->operand(2) : nullptr;
        int64_t next = c;
        LirIns* rest = nullptr;
        if (b != nullptr && b->opcode() == Op::ImmI32) {
            next = op == Op::AddI32 ? c + b->immI32() : c - b->immI32();
            rest = a;
        } else if (op == Op::AddI32 && a->opcode() == Op::ImmI32) {
            next = c + a->immI32();
            rest = b;
        }
        if (rest == nullptr || !fitsInt32(next) || !fitsInt32(next + size)) break;
        c = next;
        i = rest;
    }
    if (m_base == nullptr) loadMemory(binding, exits);
    bool covered = false;
    if (m_check.index == i) {
        const int64_t low = std::min(m_check.low, c);
        const int64_t high = std::max(m_check.high, c + size);
        if (high - low <= kMaxSpan) {
            // The group's check now covers this access too.
            m_check.low = low;
            m_check.high = high;
            m_check.lowConstant->setWord(1, static_cast<uint32_t>(static_cast<int32_t>(low)));
            m_check.spanConstant->setWord(1, static_cast<uint64_t>(high - low));
            covered = true;
        }
    }
    if (!covered) {
        // (i + low), zero-extended, plus the span must not pass the size. In 64 bits: a memory
        // smaller than the span fails instead of wrapping.
        m_check =
            Check{i, c, c + size, m_raw->putImmI32(static_cast<int32_t>(c), true), m_raw->putImmQuad(size, false)};
        LirIns* lo = m_raw->put1(Op::U32ToQuad, m_raw->put2(Op::AddI32, i, m_check.lowConstant));
        LirIns* end = m_raw->put2(Op::AddQuad, lo, m_check.spanConstant);
        exitIf(Op::JumpIfTrue, m_raw->put2(Op::LtUQuad, m_raw->put1(Op::U32ToQuad, m_size), end), exits);
    }
    // The access's own address: the index as it was computed, zero-extended.
    return m_next->put2(Op::AddQuad, m_base, m_next->put1(Op::U32ToQuad, index));
}
