// Loads and stores of domain memory (li8 .. sf64 and the sign-extending loads the verifier makes
// of li8 + sxi8 and li16 + sxi16), their addresses and range checks through DomainRangeFilter.
#include "vm/jit/LirTranslator.h"

#include "vm/core/Traits.h"
#include "vm/exec/FrameState.h"
#include "vm/jit/DomainRangeFilter.h"
#include "vm/opcodes/OpcodeTable.h"

#include <new>

namespace {
using Op = LirOpcode;

struct DomainAccess {
    uint8_t opcode;
    Op op;
    int32_t size;
    bool load;
    bool number;
};
constexpr DomainAccess kAccesses[] = {
    {kOp_li8, Op::LoadU8, 1, true, false},
    {kOp_li16, Op::LoadU16, 2, true, false},
    {kOp_li32, Op::LoadI32, 4, true, false},
    {kOp_lf32, Op::LoadFloatAsDouble, 4, true, true},
    {kOp_lf64, Op::LoadDouble, 8, true, true},
    {kOp_li8_sxi8, Op::LoadI8, 1, true, false},
    {kOp_li16_sxi16, Op::LoadI16, 2, true, false},
    {kOp_si8, Op::StoreI8, 1, false, false},
    {kOp_si16, Op::StoreI16, 2, false, false},
    {kOp_si32, Op::StoreI32, 4, false, false},
    {kOp_sf32, Op::StoreDoubleAsFloat, 4, false, true},
    {kOp_sf64, Op::StoreDouble, 8, false, true},
};
}  // namespace

void LirTranslator::lowerDomainMemory(FrameState* state, uint8_t opcode) {
    const DomainAccess* access = nullptr;
    for (const DomainAccess& a : kAccesses) {
        if (a.opcode == opcode) access = &a;
    }
    if (access == nullptr) return fail();
    const uint32_t top = state->topIndex();
    // The verifier has made the address an int and a stored value an int or a Number.
    const uint8_t valueForm = access->number ? Traits::kStoreDouble : Traits::kStoreInt;
    if (mixedAt(state, top) || storageAt(state, top) != Traits::kStoreInt) return fail();
    if (!access->load && (mixedAt(state, top - 1) || storageAt(state, top - 1) != valueForm)) return fail();
    if (m_domainFilter == nullptr) {
        // Spliced in behind the value tracker on the first access.
        LirStage* tracker = &head();
        m_domainFilter =
            new (m_arena.alloc(sizeof(DomainRangeFilter))) DomainRangeFilter(tracker->next(), &m_pipeline->recorder());
        tracker->setNext(m_domainFilter);
    }
    LirIns* index = loadTyped(state, top);
    LirIns* value = access->load ? nullptr : loadTyped(state, top - 1);
    head().put0(Op::DomainAccessMark);
    LirIns* at = m_domainFilter->domainAddress(m_env, index, access->size, m_domainRangeExits);
    if (access->load) {
        store(top, head().putLoad(access->op, at, 0, kRegionOther, kLoadNormal), valueForm);
    } else {
        head().putStore(access->op, value, at, 0, kRegionOther);
    }
}
