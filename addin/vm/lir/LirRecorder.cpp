#include "vm/lir/LirRecorder.h"

#include <cstring>

namespace {

uint64_t pointerWord(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

}  // namespace

LirRecorder::LirRecorder(LirChunkBuffer& buffer, const LirConfig* config)
    : LirStage(nullptr), m_buffer(buffer), m_config(config) {}

LirIns* LirRecorder::record(LirOpcode op, bool untrusted) {
    size_t size = lirOpcodeInfo().recordSize[static_cast<uint8_t>(op)];
    uint8_t* start = m_buffer.reserve(size);
    auto* ins = reinterpret_cast<LirIns*>(start + size - 8);
    ins->setHeader(lirHeader(op, untrusted));
    return ins;
}

LirIns* LirRecorder::put0(LirOpcode op) { return record(op); }

LirIns* LirRecorder::put1(LirOpcode op, LirIns* a) {
    LirIns* ins = record(op);
    ins->setOperand(1, a);
    return ins;
}

LirIns* LirRecorder::put2(LirOpcode op, LirIns* a, LirIns* b) {
    LirIns* ins = record(op);
    ins->setOperand(1, a);
    ins->setOperand(2, b);
    return ins;
}

LirIns* LirRecorder::put3(LirOpcode op, LirIns* a, LirIns* b, LirIns* c) {
    LirIns* ins = record(op);
    ins->setOperand(1, a);
    ins->setOperand(2, b);
    ins->setOperand(3, c);
    return ins;
}

LirIns* LirRecorder::put4(LirOpcode op, LirIns* a, LirIns* b, LirIns* c, LirIns* d) {
    LirIns* ins = record(op);
    ins->setOperand(1, a);
    ins->setOperand(2, b);
    ins->setOperand(3, c);
    ins->setOperand(4, d);
    return ins;
}

LirIns* LirRecorder::putExit(LirOpcode op, LirIns* condition, const void* guard) {
    LirIns* ins = record(op);
    ins->setOperand(1, condition);
    ins->setOperand(2, guard);
    return ins;
}

LirIns* LirRecorder::putArithOrExit(LirOpcode op, LirIns* a, LirIns* b, const void* guard) {
    LirIns* ins = record(op);
    ins->setOperand(1, a);
    ins->setOperand(2, b);
    ins->setOperand(3, guard);
    return ins;
}

LirIns* LirRecorder::putBranch(LirOpcode op, LirIns* condition, LirIns* target) { return put2(op, condition, target); }

LirIns* LirRecorder::putArithOrJump(LirOpcode op, LirIns* a, LirIns* b, LirIns* target) {
    return put3(op, a, b, target);
}

LirIns* LirRecorder::putParam(uint8_t index, uint8_t kind) {
    LirIns* ins = record(LirOpcode::Param);
    ins->setWord(1, uint64_t{index} | uint64_t{kind} << 8);
    if (kind == 1 && index < LirChunkBuffer::kSavedRegisterParams) {
        m_buffer.savedRegisterParams[index] = ins;
    }
    return ins;
}

LirIns* LirRecorder::putImmI32(int32_t value, bool untrusted) {
    LirIns* ins = record(LirOpcode::ImmI32, blind(untrusted));
    ins->setWord(1, static_cast<uint32_t>(value));
    return ins;
}

LirIns* LirRecorder::putPointerRecord(LirOpcode op, const void* pointer) {
    LirIns* ins = record(op);
    ins->setWord(1, pointerWord(pointer));
    return ins;
}

LirIns* LirRecorder::putImmQuad(int64_t value, bool untrusted) {
    LirIns* ins = record(LirOpcode::ImmQuad, blind(untrusted));
    ins->setWord(1, static_cast<uint64_t>(value));
    return ins;
}

LirIns* LirRecorder::putImmFloat(float value, bool untrusted) {
    LirIns* ins = record(LirOpcode::ImmFloat, blind(untrusted));
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    ins->setWord(1, bits);
    return ins;
}

LirIns* LirRecorder::putImmFloat4(const LirFloat4& value, bool untrusted) {
    LirIns* ins = record(LirOpcode::ImmFloat4, blind(untrusted));
    uint64_t words[2];
    std::memcpy(words, &value, sizeof words);
    ins->setWord(2, words[0]);
    ins->setWord(1, words[1]);
    return ins;
}

LirIns* LirRecorder::putImmDouble(double value, bool untrusted) {
    LirIns* ins = record(LirOpcode::ImmDouble, blind(untrusted));
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    ins->setWord(1, bits);
    return ins;
}

void LirRecorder::foldDisplacement(LirIns*& base, int32_t& displacement) {
    if (lirFitsIn16(displacement)) {
        return;
    }
    bool untrusted = displacement < kLirSmallDisplacementLow || displacement > kLirSmallDisplacementHigh;
    LirIns* offset = putImmQuad(displacement, untrusted);
    base = put2(LirOpcode::AddQuad, base, offset);
    displacement = 0;
}

LirIns* LirRecorder::putLoad(LirOpcode op, LirIns* base, int32_t displacement, uint32_t regions, LirLoadKind kind) {
    foldDisplacement(base, displacement);
    LirIns* ins = record(op);
    ins->setOperand(1, base);
    ins->setWord(2, (static_cast<uint32_t>(displacement) & 0xFFFF) | uint32_t{lirRegionCode(regions)} << 16 |
                        (uint32_t{kind} & 3) << 24);
    return ins;
}

LirIns* LirRecorder::putStore(LirOpcode op, LirIns* value, LirIns* base, int32_t displacement, uint32_t regions) {
    foldDisplacement(base, displacement);
    LirIns* ins = record(op);
    ins->setOperand(1, value);
    ins->setOperand(2, base);
    ins->setWord(3, (static_cast<uint32_t>(displacement) & 0xFFFF) | uint32_t{lirRegionCode(regions)} << 16);
    return ins;
}

LirIns* LirRecorder::putCall(const HelperSignature* signature, LirIns* const* arguments) {
    static constexpr LirOpcode kByResultType[8] = {
        LirOpcode::CallVoid,   LirOpcode::CallI32,   LirOpcode::CallI32,    LirOpcode::CallQuad,
        LirOpcode::CallDouble, LirOpcode::CallFloat, LirOpcode::CallFloat4, LirOpcode::CallQuad,
    };
    unsigned count = signature->argumentCount();
    LirIns** copy = nullptr;
    if (count != 0) {
        copy = m_buffer.arena().allocArray<LirIns*>(count);
        std::memcpy(copy, arguments, count * sizeof(LirIns*));
    }
    LirIns* ins = record(kByResultType[signature->resultType()]);
    ins->setOperand(1, signature);
    ins->setOperand(2, copy);
    return ins;
}

LirIns* LirRecorder::putStackAlloc(uint32_t bytes) {
    LirIns* ins = record(LirOpcode::StackAlloc);
    ins->setWord(1, (uint64_t{bytes} + 3) / 4);
    return ins;
}

LirIns* LirRecorder::putJumpTable(LirIns* index, uint32_t count) {
    LirIns** targets = m_buffer.arena().allocArray<LirIns*>(count == 0 ? 1 : count);
    std::memset(targets, 0, (count == 0 ? 1 : count) * sizeof(LirIns*));
    LirIns* ins = record(LirOpcode::JumpTable);
    ins->setOperand(1, index);
    ins->setOperand(2, targets);
    ins->setWord(3, count);
    return ins;
}

LirIns* LirRecorder::putComment(const char* text) {
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(m_buffer.arena().alloc(length + 1));
    std::memcpy(copy, text, length + 1);
    return put1(LirOpcode::Comment, reinterpret_cast<LirIns*>(copy));
}

LirIns* LirRecorder::putSkip(LirIns* link) { return put1(LirOpcode::Skip, link); }

LirIns* LirRecorder::putSwizzle(LirIns* operand, uint8_t selector) {
    LirIns* ins = record(LirOpcode::SwizzleFloat4);
    ins->setOperand(1, operand);
    ins->setWord(2, selector);
    return ins;
}
