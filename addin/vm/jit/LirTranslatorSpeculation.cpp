// Inline integer fast paths: int atoms added in registers, with the helper only when an operand
// is not an int atom or the sum leaves the int-atom range; and elements indexed by the sum or
// difference of two ints, by the 32-bit result unless it overflows. Both paths store into the
// same cells and meet at a label; the redundancy filter is suspended around them, so nothing
// written on one path is reused after the join.
#include "vm/jit/LirTranslator.h"

#include "vm/core/Atom.h"
#include "vm/core/MethodInfo.h"
#include "vm/exec/FrameState.h"
#include "vm/lir/RedundancyFilter.h"
#include "vm/opcodes/OpcodeTable.h"

namespace {

using Op = LirOpcode;

// Longer methods and larger frames are compiled without the duplicated paths.
constexpr uint32_t kSpeculateMaxCodeLength = 50000;
constexpr uint32_t kSpeculateMaxFrameSize = 1000;

// An int atom's value shifted so that its top bit is the word's: an add that overflows 64 bits
// is exactly one whose sum needs more than the atom's 54 signed bits.
constexpr int32_t kAtomToTop = 7;
constexpr int32_t kIntToTop = kAtomToTop + 3;

}  // namespace

void LirTranslator::suspendReuse() {
    if (RedundancyFilter* filter = m_pipeline->filter()) filter->raiseSuspension();
}

void LirTranslator::resumeReuse() {
    if (RedundancyFilter* filter = m_pipeline->filter()) filter->lowerSuspension();
}

void LirTranslator::setSpeculate(FrameState* state) {
    m_speculate = m_config.inlineIntegerFastPaths && m_method->codeLength() < kSpeculateMaxCodeLength &&
                  state->frameSize < kSpeculateMaxFrameSize;
}

void LirTranslator::targetIfNew(LirIns* ins, LirOpcode op, int operand, LirIns* target) {
    // The chain may hand back an earlier, equal instruction (already aimed) or fold the branch.
    if (ins != nullptr && ins->opcode() == op && ins->operand(operand) == nullptr) ins->setOperand(operand, target);
}

void LirTranslator::storeAtomAdd(uint32_t at, LirIns* x, LirIns* y, AddForm form, const HelperSignature& slow) {
    if (!m_speculate) {
        store(at, call(slow, {core(), x, y}), Traits::kStoreAtom);
        return;
    }
    RedundancyFilter* filter = m_pipeline->filter();
    if (filter != nullptr) filter->raiseSuspension();
    LirIns* const tag = quad(kIntegerType);
    LirIns* const mask = quad(static_cast<int64_t>(kAtomTagMask));
    auto tagIsInt = [&](LirIns* atom) { return head().put2(Op::EqQuad, head().put2(Op::AndQuad, atom, mask), tag); };
    auto intToTop = [&](LirIns* v) { return head().put2(Op::ShlQuad, head().put1(Op::I32ToQuad, v), imm(kIntToTop)); };
    auto atomToTop = [&](LirIns* atom) { return head().put2(Op::ShlQuad, atom, imm(kAtomToTop)); };
    LirIns* test = nullptr;
    LirIns* l = nullptr;
    LirIns* r = nullptr;
    switch (form) {
    case AddForm::kAtoms: {
        // Both tags are 6 exactly when neither differs from 6 in its low three bits.
        LirIns* either = head().put2(Op::OrQuad, head().put2(Op::XorQuad, x, tag), head().put2(Op::XorQuad, y, tag));
        test = head().put2(Op::EqQuad, head().put2(Op::AndQuad, either, mask), quad(0));
        // One operand without its tag, so the sum carries exactly one.
        l = atomToTop(head().put2(Op::SubQuad, x, tag));
        r = atomToTop(y);
        break;
    }
    case AddForm::kIntAtom:
        test = tagIsInt(y);
        l = intToTop(x);
        r = atomToTop(y);
        break;
    case AddForm::kAtomInt:
        test = tagIsInt(x);
        l = atomToTop(x);
        r = intToTop(y);
        break;
    }
    if (test->opcode() == Op::ImmI32 && test->immI32() == 0) {
        // Known not to be two ints (constant operands): the helper alone.
        if (filter != nullptr) filter->lowerSuspension();
        store(at, call(slow, {core(), x, y}), Traits::kStoreAtom);
        return;
    }
    LirIns* notInts = head().putBranch(Op::JumpIfFalse, test, nullptr);
    LirIns* sum = head().putArithOrJump(Op::AddQuadOrJump, l, r, nullptr);
    store(at, head().put2(Op::SarQuad, sum, imm(kAtomToTop)), Traits::kStoreAtom);
    LirIns* toDone = head().putBranch(Op::Jump, nullptr, nullptr);
    LirIns* slowPath = head().put0(Op::Label);
    targetIfNew(notInts, Op::JumpIfFalse, 2, slowPath);
    targetIfNew(sum, Op::AddQuadOrJump, 3, slowPath);
    m_tracker->forgetValues();
    store(at, call(slow, {core(), x, y}), Traits::kStoreAtom);
    LirIns* done = head().put0(Op::Label);
    targetIfNew(toDone, Op::Jump, 2, done);
    m_tracker->forgetValues();
    if (filter != nullptr) filter->lowerSuspension();
}

bool LirTranslator::narrowedElementAccess(FrameState* state, uint8_t opcode, uint32_t object, uint32_t nameIndex,
                                          uint32_t value, LirIns* entry, Traits* type) {
    if (!m_speculate) return false;
    const ElementIndex index = narrowIndex(state, nameIndex);
    if (index.form != IndexForm::kNumber) return false;
    LirIns* d = index.value;
    if (d->opcode() != Op::AddDouble && d->opcode() != Op::SubDouble) return false;
    LirIns* x = exactIntOperand(d->operand(1));
    LirIns* y = exactIntOperand(d->operand(2));
    if (x == nullptr || y == nullptr) return false;
    auto access = [&](ElementIndex at) {
        if (opcode == kOp_getproperty) return getElement(state, object, at, nameIndex, entry, type);
        setElement(state, object, at, nameIndex, value, entry);
    };
    RedundancyFilter* filter = m_pipeline->filter();
    if (filter != nullptr) filter->raiseSuspension();
    const Op op = d->opcode() == Op::AddDouble ? Op::AddI32OrJump : Op::SubI32OrJump;
    LirIns* narrow = head().putArithOrJump(op, x, y, nullptr);
    access(ElementIndex{narrow, IndexForm::kInt});
    LirIns* toDone = head().putBranch(Op::Jump, nullptr, nullptr);
    // Past the int range the same element by its Number index; the receiver and value are read
    // again from their cells, which the int path has not changed on this edge.
    LirIns* overflow = head().put0(Op::Label);
    targetIfNew(narrow, op, 3, overflow);
    m_tracker->forgetValues();
    access(ElementIndex{d, IndexForm::kNumber});
    LirIns* done = head().put0(Op::Label);
    targetIfNew(toDone, Op::Jump, 2, done);
    m_tracker->forgetValues();
    if (filter != nullptr) filter->lowerSuspension();
    return true;
}
