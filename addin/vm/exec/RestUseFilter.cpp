#include "vm/exec/RestUseFilter.h"

#include <cstdlib>
#include <cstring>

#include "vm/core/AbcPool.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/FrameState.h"
#include "vm/opcodes/OpcodeTable.h"
#include "vm/opcodes/OperandDecoder.h"

namespace {

bool inList(uint8_t op, std::initializer_list<std::pair<uint8_t, uint8_t>> ranges) {
    for (auto [lo, hi] : ranges) {
        if (op >= lo && op <= hi) return true;
    }
    return false;
}

bool consumesTop(uint8_t op) {
    return inList(op, {{0x03, 0x03},
                       {0x07, 0x07},
                       {0x11, 0x12},
                       {0x1B, 0x1C},
                       {0x2A, 0x2A},
                       {0x30, 0x30},
                       {0x35, 0x39},
                       {0x48, 0x48},
                       {0x50, 0x52},
                       {0x58, 0x58},
                       {0x6C, 0x6C},
                       {0x6F, 0x78},
                       {0x80, 0x86},
                       {0x88, 0x89},
                       {0x90, 0x91},
                       {0x93, 0x93},
                       {0x95, 0x97},
                       {0xC0, 0xC1},
                       {0xC4, 0xC4},
                       // A store of the array into any local lets it escape the watched forms.
                       {0x63, 0x63},
                       {0xD4, 0xD7}});
}

bool consumesTwo(uint8_t op) {
    return inList(op, {{0x0C, 0x0F},
                       {0x13, 0x1A},
                       {0x1E, 0x1F},
                       {0x23, 0x23},
                       {0x2B, 0x2B},
                       {0x3A, 0x3E},
                       {0x6D, 0x6D},
                       {0x87, 0x87},
                       {0xA0, 0xB4},
                       {0xC5, 0xC7}});
}

bool endsBlock(uint8_t op) { return op == 0x03 || (op >= 0x0C && op <= 0x1B) || op == 0x47 || op == 0x48; }

}  // namespace

RestUseFilter::RestUseFilter(CodeWriter* next, ZvmCore* core, MethodInfo* method, AbcPool* pool, uint32_t frameSize,
                             uint32_t restIndex, bool enable)
    : ForwardingCodeWriter(next), m_enabled(enable ? 1 : 0), m_core(core), m_method(method), m_pool(pool),
      m_frameSize(frameSize), m_restIndex(restIndex) {
    if (m_enabled != 0) {
        m_marks = static_cast<uint8_t*>(std::calloc(frameSize == 0 ? 1 : frameSize, 1));
        // Without room to watch, the array is simply created.
        if (m_marks == nullptr) disable();
    }
}

RestUseFilter::~RestUseFilter() { std::free(m_marks); }

uint32_t RestUseFilter::runtimeParts(uint32_t multinameIndex) {
    if (multinameIndex == 0 || multinameIndex >= m_pool->multinameCount()) return 0;
    Multiname mn;
    m_pool->parseMultiname(m_pool->multinameOffsets().get(multinameIndex), mn);
    return (mn.isRuntimeName() ? 1u : 0u) + (mn.isRuntimeNamespace() ? 1u : 0u);
}

void RestUseFilter::testTop(FrameState* state, uint32_t count) {
    if (count > state->stackDepth) count = state->stackDepth;
    for (uint32_t i = 0; i < count; ++i) {
        if (marked(state->topIndex() - i)) {
            disable();
            return;
        }
    }
}

void RestUseFilter::checkConsumers(FrameState* state, const uint8_t* pc) {
    if (m_enabled == 0) return;
    const uint8_t op = *pc;
    const uint8_t* at = pc;
    uint32_t imm30 = 0, imm30b = 0;
    int32_t imm24 = 0;
    uint8_t imm8 = 0;
    if (!readInstructionOperands(&at, m_pool->abcEnd(), &imm30, &imm24, &imm30b, &imm8)) return;
    if (consumesTop(op)) testTop(state, 1);
    if (consumesTwo(op)) testTop(state, 2);
    switch (op) {
    case 0x08:
    case 0x63:
    case 0x92:
    case 0x94:
    case 0xC2:
    case 0xC3:
        if (imm30 == m_restIndex) disable();
        break;
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xD7:
        if (static_cast<uint32_t>(op - 0xD4) == m_restIndex) disable();
        break;
    case 0x32:
        if (imm30 == m_restIndex || imm30b == m_restIndex) disable();
        break;
    case 0x41: testTop(state, imm30 + 2); break;
    case 0x42:
    case 0x49:
    case 0x53: testTop(state, imm30 + 1); break;
    case 0x43:
    case 0x44: testTop(state, imm30b + 1); break;
    case 0x45:
    case 0x46:
    case 0x4A:
    case 0x4C:
    case 0x4E:
    case 0x4F: testTop(state, imm30b + 1 + runtimeParts(imm30)); break;
    case 0x04:
    case 0x59:
    case 0x6A: testTop(state, 1 + runtimeParts(imm30)); break;
    case 0x05:
    case 0x61:
    case 0x68: testTop(state, 2 + runtimeParts(imm30)); break;
    case 0x5D:
    case 0x5E: testTop(state, runtimeParts(imm30)); break;
    case 0x55: testTop(state, 2 * imm30); break;
    case 0x56: testTop(state, imm30); break;
    default: break;
    }
}

void RestUseFilter::emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) {
    checkConsumers(state, pc);
    ForwardingCodeWriter::emitOp(state, pc, opcode, type);
}

void RestUseFilter::emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                                      Traits* type) {
    checkConsumers(state, pc);
    ForwardingCodeWriter::emitOpWithOperand(state, pc, opcode, operand, type);
}

void RestUseFilter::emitOpWithTwoOperands(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand1,
                                          uint32_t operand2, Traits* type) {
    checkConsumers(state, pc);
    ForwardingCodeWriter::emitOpWithTwoOperands(state, pc, opcode, operand1, operand2, type);
}

void RestUseFilter::emitMethodCall(FrameState* state, const uint8_t* pc, uint8_t opcode, MethodInfo* method,
                                   uint32_t dispatchIndex, uint32_t argc, Traits* resultType) {
    checkConsumers(state, pc);
    ForwardingCodeWriter::emitMethodCall(state, pc, opcode, method, dispatchIndex, argc, resultType);
}

void RestUseFilter::afterInstruction(FrameState* state, const uint8_t* pc, uint8_t opcode) {
    if (m_enabled != 0) {
        if (endsBlock(opcode)) {
            for (uint32_t i = 0; i < m_frameSize; ++i) {
                if (m_marks[i] != 0) {
                    disable();
                    break;
                }
            }
        }
        // Values popped leave no mark behind for whatever is pushed there next.
        for (uint32_t i = state->stackBase + state->stackDepth; i < m_frameSize; ++i) m_marks[i] = 0;
        const bool pushedRest =
            (opcode == 0x62 && state->stackDepth > 0 &&
             [&] {
                 const uint8_t* at = pc + 1;
                 uint32_t index = 0;
                 return readU30(&at, m_pool->abcEnd(), &index) && index == m_restIndex;
             }()) ||
            (opcode >= 0xD0 && opcode <= 0xD3 && static_cast<uint32_t>(opcode - 0xD0) == m_restIndex);
        if (pushedRest && state->stackDepth > 0) m_marks[state->topIndex()] = 1;
    }
    ForwardingCodeWriter::afterInstruction(state, pc, opcode);
}

void RestUseFilter::beginMethod(FrameState* state, const uint8_t* codeStart, Verifier* verifier) {
    if (m_marks != nullptr) std::memset(m_marks, 0, m_frameSize == 0 ? 1 : m_frameSize);
    ForwardingCodeWriter::beginMethod(state, codeStart, verifier);
}

RestUseFilter::RestRead RestUseFilter::getPropertyRead(FrameState* state, const Multiname& mn, uint32_t parts) {
    if (m_enabled == 0) return kNotTheArray;
    const uint32_t n = 1 + parts;
    if (state->stackDepth < n) return kNotTheArray;
    const uint32_t top = state->topIndex();
    for (uint32_t i = 0; i < parts; ++i) {
        if (marked(top - i)) {
            disable();
            return kNotTheArray;
        }
    }
    const uint32_t object = top - n + 1;
    if (!marked(object)) return kNotTheArray;
    m_marks[object] = 0;
    bool publicNs = false;
    if (mn.hasNamespaceSet()) {
        publicNs = mn.namespaceSet() != nullptr && mn.namespaceSet()->containsAnyPublic();
    } else if (!mn.isRuntimeNamespace()) {
        publicNs = mn.getNamespace(0) != nullptr && mn.getNamespace(0)->isPublic();
    }
    if (mn.isRuntimeName() && !mn.isRuntimeNamespace() && publicNs) return kIndexedRead;
    if (!mn.isRuntimeName() && publicNs && mn.name() == m_core->internConstantString("length")) return kLengthRead;
    disable();
    return kNotTheArray;
}
