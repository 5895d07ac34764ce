// The walk, code blocks, labels and branch fixups.
#include "vm/x64/NativeAssembler.h"

#include "vm/lir/HelperSignature.h"

#include <cstring>

using namespace x64;
using L = LirOpcode;

BlindingKeySource::~BlindingKeySource() = default;

unsigned FixedHashTable16::pointerBucket(const void* key) {
    auto v = reinterpret_cast<uintptr_t>(key);
    return static_cast<unsigned>(((v >> 3) | (v << 61)) % 16);
}

unsigned FixedHashTable16::bucket16(const uint8_t* key) {
    const uint64_t m = 0xc6a4a7935bd1e995ull;
    uint64_t h = 0;
    for (int i = 0; i < 2; ++i) {
        uint64_t k;
        std::memcpy(&k, key + 8 * i, 8);
        k *= m;
        k ^= k >> 47;
        k *= m;
        h ^= k;
        h *= m;
    }
    h ^= h >> 47;
    h *= m;
    h ^= h >> 47;
    return static_cast<unsigned>(h % 16);
}

void FixedHashTable16::clear() { std::memset(m_buckets, 0, sizeof m_buckets); }

void* FixedHashTable16::find(const void* key) const {
    for (Entry* e = m_buckets[pointerBucket(key)]; e != nullptr; e = e->next) {
        if (e->key[0] == reinterpret_cast<uintptr_t>(key)) {
            return e->value;
        }
    }
    return nullptr;
}

void FixedHashTable16::put(JitArena& arena, const void* key, void* value) {
    unsigned b = pointerBucket(key);
    auto* e = static_cast<Entry*>(arena.alloc(sizeof(Entry)));
    e->key[0] = reinterpret_cast<uintptr_t>(key);
    e->key[1] = 0;
    e->value = value;
    e->next = m_buckets[b];
    m_buckets[b] = e;
}

void* FixedHashTable16::find16(const uint8_t* key) const {
    for (Entry* e = m_buckets[bucket16(key)]; e != nullptr; e = e->next) {
        if (std::memcmp(e->key, key, 16) == 0) {
            return e->value;
        }
    }
    return nullptr;
}

void FixedHashTable16::put16(JitArena& arena, const uint8_t* key, void* value) {
    unsigned b = bucket16(key);
    for (Entry* e = m_buckets[b]; e != nullptr; e = e->next) {
        if (std::memcmp(e->key, key, 16) == 0) {
            e->value = value;
            return;
        }
    }
    auto* e = static_cast<Entry*>(arena.alloc(sizeof(Entry)));
    std::memcpy(e->key, key, 16);
    e->value = value;
    e->next = m_buckets[b];
    m_buckets[b] = e;
}

NativeAssembler::NativeAssembler(CodeBlockAllocator& code, JitArena& data, JitArena& tables, const NativeConfig& config)
    : m_code(code), m_data(data), m_tables(tables), m_config(config) {
    farBranchesOnly = config.farBranchesOnly;
    std::memset(&m_regs, 0, sizeof m_regs);
    m_slots = static_cast<StackSlotTable*>(tables.alloc(sizeof(StackSlotTable)));
    std::memset(m_slots, 0, sizeof(StackSlotTable));
    m_labels.clear();
    m_fixups.clear();
    m_constants.clear();
}

NativeAssembler::~NativeAssembler() = default;

void NativeAssembler::startUnit(LirUnit& unit) {
    m_codeList.head = nullptr;
    m_mainStart = m_mainEnd = nullptr;
    m_exitStart = m_exitEnd = m_exitPos = nullptr;
    std::memset(&m_regs, 0, sizeof m_regs);
    // A callee-saved register the unit does not take as a saved-register parameter is never
    // given back, so its code must not touch it.
    static constexpr int kSavedRegisters[LirChunkBuffer::kSavedRegisterParams] = {rbx, r12, r13, r14, r15};
    uint32_t allocatable = kAllocatableMask;
    for (unsigned i = 0; i < LirChunkBuffer::kSavedRegisterParams; ++i) {
        if (unit.buffer->savedRegisterParams[i] == nullptr) {
            allocatable &= ~bit(kSavedRegisters[i]);
        }
    }
    m_regs.allocatableMask = allocatable;
    m_regs.freeMask = allocatable;
    std::memset(m_slots, 0, sizeof(StackSlotTable));
    m_labels.clear();
    m_fixups.clear();
    m_constants.clear();
    m_keeps = nullptr;
    if (m_config.blindConstants && m_random != nullptr) {
        blindKey = m_random->nextRandom();
        uint64_t high = m_random->nextRandom();
        blindKey64 = high << 32 | m_random->nextRandom();
    }
    m_unit = &unit;
    m_inExit = false;
    m_error = 0;
    m_code.alloc(m_config.blockBytes, m_mainStart, m_mainEnd);
    setBuffer(m_mainStart, m_mainEnd);
    m_sharedExitTail = nullptr;
    m_outgoingBytes = 0;
}

void NativeAssembler::ensureRoom(size_t count) {
    if (count < 8) {
        count = 8;
    }
    if (static_cast<size_t>(m_pos - m_blockStart) >= count) {
        return;
    }
    // The code written so far stays where it is; the new block falls through into it.
    uint8_t* oldPos = m_pos;
    uint8_t*& start = m_inExit ? m_exitStart : m_mainStart;
    uint8_t*& end = m_inExit ? m_exitEnd : m_mainEnd;
    m_code.add(m_codeList, start, end);
    m_code.alloc(m_config.blockBytes, start, end);
    setBuffer(start, end);
    emitJump(oldPos);
}

void NativeAssembler::generateUnit(LirUnit& unit, LirBackwardReader& reader) {
    if (m_error != 0 || &unit != m_unit) {
        return;
    }
    walk(reader);
    if (m_error == 0) {
        resolveFixups();
    }
}

void NativeAssembler::walk(LirBackwardReader& reader) {
    for (LirIns* ins = reader.read(); ins != nullptr; ins = reader.read()) {
        L op = ins->opcode();
        if (op == L::Start) {
            break;
        }
        bool isVoid = ins->resultType() == kLirVoid;
        bool impureCall = lirIsCall(op) && !ins->callSignature()->isPure();
        // An overflow check leaves or branches even when its result is not needed.
        bool checked = op >= L::AddI32OrExit && op <= L::SubQuadOrJump;
        if (!isVoid && !impureCall && !checked && !insbits::inReg(ins) && !insbits::hasSlots(ins)) {
            continue;  // nothing below needs the value
        }
        m_current = ins;
        generate(ins);
        if (m_error != 0) {
            break;
        }
    }
}

void NativeAssembler::remember(LirIns* value) {
    if (value != nullptr) {
        insbits::update(value, 0, insbits::kUsed);
    }
}

void NativeAssembler::resolveFixups() {
    m_fixups.forEach([&](const FixedHashTable16::Entry& e) {
        if (m_error != 0) {
            return;
        }
        auto* site = reinterpret_cast<uint8_t*>(e.key[0]);
        auto* target = static_cast<LirIns*>(e.value);
        if (target->opcode() == L::JumpTable) {
            auto* table = reinterpret_cast<const uint8_t**>(site);
            for (uint32_t i = 0; i < target->jumpTableCount(); ++i) {
                LabelSnapshot* s = snapshotOf(target->jumpTableTargets()[i]);
                if (s == nullptr || s->address == nullptr) {
                    setError(kErrorUndefinedLabel);
                    return;
                }
                table[i] = s->address;
            }
            return;
        }
        LabelSnapshot* s = snapshotOf(target);
        if (s == nullptr || s->address == nullptr) {
            setError(kErrorUndefinedLabel);
            return;
        }
        patchBranch(site, s->address);
    });
}

CodeBlockList* NativeAssembler::finishUnit(LirUnit& unit) {
    if (m_error == 0) {
        emitFrameSetup();
    }
    if (m_error != 0) {
        m_code.freeAll(m_codeList);
        if (m_exitStart != nullptr) {
            m_code.free(m_exitStart, m_exitEnd);
        }
        m_code.free(m_mainStart, m_mainEnd);
        m_code.markAllExec();
        m_exitStart = m_mainStart = nullptr;
        return nullptr;
    }
    if (m_exitStart != nullptr) {
        m_code.addRemainder(m_codeList, m_exitStart, m_exitEnd, m_exitStart, m_exitPos);
    }
    m_code.addRemainder(m_codeList, m_mainStart, m_mainEnd, m_mainStart, m_pos);
    m_code.markExec(m_codeList);
    unit.backEnd[0] = reinterpret_cast<uintptr_t>(m_pos);
    return &m_codeList;
}

LabelSnapshot* NativeAssembler::snapshotOf(LirIns* label) const {
    return static_cast<LabelSnapshot*>(m_labels.find(label));
}

LabelSnapshot* NativeAssembler::recordSnapshot(LirIns* label, uint8_t* address, uint32_t withoutRegs) {
    auto* s = static_cast<LabelSnapshot*>(m_tables.alloc(sizeof(LabelSnapshot)));
    s->state = m_regs;
    for (uint32_t m = withoutRegs; m != 0; m &= m - 1) {
        int r = __builtin_ctz(m);
        if (s->state.active[r] != nullptr) {
            s->state.active[r] = nullptr;
            s->state.freeMask |= bit(r) & s->state.allocatableMask;
        }
    }
    s->address = address;
    m_labels.put(m_tables, label, s);
    return s;
}

namespace {

// The value operands of an instruction as its generation reads them (a call's arguments and a
// jump table's index are read by their own generators): not labels, guard records or payloads.
template <class Visit>
void forEachValueOperand(LirIns* ins, Visit visit) {
    L op = ins->opcode();
    switch (lirLayout(op)) {
    case kLayoutOneOperand:
        if (op != L::NoteCodeAddress && op != L::Comment && op != L::Unwritten17 && op != L::Unwritten18) {
            visit(ins->operand(1));
        }
        break;
    case kLayoutTwoOperands:
        visit(ins->operand(1));
        if (op != L::Jump && op != L::JumpIfTrue && op != L::JumpIfFalse && op != L::Exit && op != L::ExitIfTrue &&
            op != L::ExitIfFalse && op != L::ReservedExit && op != L::CallStubIfSet) {
            visit(ins->operand(2));
        }
        break;
    case kLayoutThreeOperands:
        visit(ins->operand(1));
        visit(ins->operand(2));
        if (lirIsChoose(op)) {
            visit(ins->operand(3));
        }
        break;
    case kLayoutFourOperands:
        for (int i = 1; i <= 4; ++i) {
            visit(ins->operand(i));
        }
        break;
    case kLayoutSelector: visit(ins->operand(1)); break;
    case kLayoutLoad: visit(ins->loadBase()); break;
    case kLayoutStore:
        visit(ins->storeValue());
        visit(ins->storeBase());
        break;
    default: break;
    }
}

// A set of instructions over a table taken from the arena, sized for count members.
class InstructionSet {
public:
    InstructionSet(JitArena& arena, size_t count) {
        while (m_mask + 1 < 2 * count + 2) {
            m_mask = m_mask * 2 + 1;
        }
        m_table = static_cast<LirIns**>(arena.alloc((m_mask + 1) * sizeof(LirIns*)));
        std::memset(m_table, 0, (m_mask + 1) * sizeof(LirIns*));
    }
    void insert(LirIns* ins) {
        size_t i = find(ins);
        m_table[i] = ins;
    }
    bool contains(LirIns* ins) const { return m_table[find(ins)] == ins; }

private:
    size_t find(LirIns* ins) const {
        size_t i = static_cast<size_t>((reinterpret_cast<uintptr_t>(ins) >> 3) * 0x9E3779B97F4A7C15ull >> 24);
        for (i &= m_mask; m_table[i] != nullptr && m_table[i] != ins; i = (i + 1) & m_mask) {
        }
        return i;
    }
    size_t m_mask = 15;
    LirIns** m_table;
};

}  // namespace

void NativeAssembler::generate(LirIns* ins) {
    L op = ins->opcode();
    // Operands are needed by this instruction.
    forEachValueOperand(ins, [this](LirIns* value) { remember(value); });

    switch (op) {
    case L::RegisterFence: evictAll(); break;
    case L::RegisterRelease: forgetAll(); break;
    case L::Param: {
        static const int kArgs[6] = {rdi, rsi, rdx, rcx, r8, r9};
        static const int kSaved[5] = {rbx, r12, r13, r14, r15};
        int reg = kNoReg;
        if (ins->paramKind() == 0 && ins->paramIndex() < 6) {
            reg = kArgs[ins->paramIndex()];
        } else if (ins->paramKind() == 1 && ins->paramIndex() < 5) {
            reg = kSaved[ins->paramIndex()];
        }
        if (reg != kNoReg) {
            resultRegister(ins, bit(reg));
        }
        releaseValue(ins);
        break;
    }
    case L::StackAlloc:
        if (insbits::inReg(ins)) {
            emitMemory(op1(0x8D, true), insbits::reg(ins), slotDisplacement(ins), rbp);
        }
        releaseValue(ins);
        break;
    case L::RetI32:
    case L::RetQuad:
    case L::RetDouble:
    case L::RetFloat:
    case L::RetFloat4: genReturn(ins); break;
    case L::KeepI32:
    case L::KeepQuad:
    case L::KeepDouble:
    case L::KeepFloat:
    case L::KeepFloat4:
        if (ins->operand(1)->opcode() == L::StackAlloc) {
            if (!insbits::hasSlots(ins->operand(1))) {
                reserveSlots(ins->operand(1));
            }
        } else {
            auto* node = static_cast<KeepNode*>(m_tables.alloc(sizeof(KeepNode)));
            node->keep = ins;
            node->next = m_keeps;
            m_keeps = node;
        }
        break;
    case L::NoteCodeAddress: {
        uint8_t* cell = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(ins->operand(1)->immQuad()));
        uint8_t* address = m_pos;
        std::memcpy(cell, &address, sizeof address);
        break;
    }
    case L::ReportCodeAddress:
    case L::ReportCodeAddressAlt: {
        uint8_t* cell = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(ins->payload()));
        uint8_t* address = m_pos;
        std::memcpy(cell, &address, sizeof address);
        break;
    }
    case L::Jump: genJump(ins, ins->operand(2)); break;
    case L::JumpIfTrue:
    case L::JumpIfFalse: genCondBranch(ins, ins->operand(1), op == L::JumpIfTrue, ins->operand(2)); break;
    case L::JumpTable: genJumpTable(ins); break;
    case L::Label: {
        LabelSnapshot* s = snapshotOf(ins);
        if (s != nullptr) {
            matchSnapshot(*s);
            s->address = m_pos;
        } else {
            recordSnapshot(ins, m_pos);
        }
        break;
    }
    case L::Exit:
    case L::ExitIfTrue:
    case L::ExitIfFalse: genExit(ins); break;
    case L::AddI32OrExit:
    case L::SubI32OrExit:
    case L::MulI32OrExit:
    case L::AddI32OrJump:
    case L::SubI32OrJump:
    case L::MulI32OrJump:
    case L::AddQuadOrJump:
    case L::SubQuadOrJump: genOverflow(ins); break;
    case L::ImmI32:
    case L::ImmQuad: genImmediate(ins); break;
    case L::ImmDouble:
    case L::ImmFloat:
    case L::ImmFloat4: {
        int r = resultRegister(ins, kVectorMask);
        emitFloatConstant(ins, r, true);
        releaseValue(ins);
        break;
    }
    case L::AddI32:
    case L::SubI32:
    case L::MulI32:
    case L::AndI32:
    case L::OrI32:
    case L::XorI32:
    case L::AddQuad:
    case L::SubQuad:
    case L::AndQuad:
    case L::OrQuad:
    case L::XorQuad: genBinaryInt(ins); break;
    case L::ShlI32:
    case L::SarI32:
    case L::ShrI32:
    case L::ShlQuad:
    case L::SarQuad:
    case L::ShrQuad: genShift(ins); break;
    case L::DivI32:
    case L::ModI32: genDivMod(ins); break;
    case L::NegI32:
    case L::NotI32: genUnaryInt(ins); break;
    case L::I32ToQuad:
    case L::U32ToQuad:
    case L::QuadToI32: genIntConversion(ins); break;
    case L::ChooseI32:
    case L::ChooseQuad:
    case L::ChooseDouble:
    case L::ChooseFloat:
    case L::ChooseFloat4: genChoose(ins); break;
    case L::AddDouble:
    case L::SubDouble:
    case L::MulDouble:
    case L::DivDouble:
    case L::AddFloat:
    case L::SubFloat:
    case L::MulFloat:
    case L::DivFloat:
    case L::AddFloat4:
    case L::SubFloat4:
    case L::MulFloat4:
    case L::DivFloat4: genBinaryFloat(ins); break;
    case L::NegDouble:
    case L::NegFloat:
    case L::NegFloat4: genNegFloat(ins); break;
    case L::QuadToDouble:
    case L::I32ToDouble:
    case L::I32ToFloat:
    case L::U32ToDouble:
    case L::U32ToFloat:
    case L::FloatToDouble:
    case L::DoubleToFloat:
    case L::DoubleToI32:
    case L::FloatToI32:
    case L::DoubleBitsToQuad:
    case L::QuadBitsToDouble: genFloatConversion(ins); break;
    case L::FloatToFloat4:
    case L::Float4X:
    case L::Float4Y:
    case L::Float4Z:
    case L::Float4W:
    case L::SwizzleFloat4: genFloat4Lanes(ins); break;
    case L::MakeFloat4: genMakeFloat4(ins); break;
    case L::CallVoid:
    case L::CallI32:
    case L::CallQuad:
    case L::CallDouble:
    case L::CallFloat:
    case L::CallFloat4: genCall(ins); break;
    case L::CallStubIfSet: genCallStubIfSet(ins); break;
    case L::ResumeAfterCallSite: {
        static const uint8_t kJmpRsp[3] = {0xFF, 0x24, 0x24};
        static const uint8_t kAddRsp16[6] = {0x48, 0x83, 0x44, 0x24, 0x00, 0x10};
        emitRaw(kJmpRsp, sizeof kJmpRsp);
        emitRaw(kAddRsp16, sizeof kAddRsp16);
        break;
    }
    case L::SaveAllRegisters: genSaveRestore(true); break;
    case L::RestoreAllRegisters: genSaveRestore(false); break;
    default:
        if (lirIsLoad(op)) {
            genLoad(ins);
        } else if (lirIsStore(op)) {
            genStore(ins);
        } else if (lirIsComparison(op)) {
            genCompareValue(ins);
        }
        // DomainAccessMark, Comment and the opcodes without code.
        break;
    }
}

// A value defined before a loop and read inside it is, to the walk, not live at the loop's
// backward branch when its last read comes earlier in the body: without more, the body's later
// part could take its stack slot, and the next turn would reload another value at the head. Such
// values get their slots at the backward branch, as values live across the branch do, and keep
// them up to their definitions.
void NativeAssembler::reserveLoopLiveIns(LirIns* branch, LirIns* head) {
    size_t count = 0;
    {
        LirBackwardReader reader(branch);
        LirIns* ins = reader.read();
        for (; ins != nullptr && ins != head; ins = reader.read()) {
            ++count;
        }
        if (ins == nullptr) {
            return;  // not a label above the branch: never reached (error 2)
        }
    }
    InstructionSet body(m_tables, count);
    LirBackwardReader reader(branch);
    for (LirIns* ins = reader.read(); ins != head; ins = reader.read()) {
        body.insert(ins);
    }
    auto reserve = [&](LirIns* value) {
        if (value == nullptr || body.contains(value) || insbits::hasSlots(value) || reloadsWithoutSlot(value)) {
            return;
        }
        reserveSlots(value);
    };
    reader = LirBackwardReader(branch);
    for (LirIns* ins = reader.read(); ins != head && m_error == 0; ins = reader.read()) {
        forEachValueOperand(ins, reserve);
        L op = ins->opcode();
        if (lirIsCall(op)) {
            LirIns* const* args = ins->callArguments();
            for (unsigned i = 0; i < ins->callSignature()->argumentCount(); ++i) {
                reserve(args[i]);
            }
        } else if (op == L::JumpTable) {
            reserve(ins->jumpTableIndex());
        }
    }
}
