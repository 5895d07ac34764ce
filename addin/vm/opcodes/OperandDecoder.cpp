#include "vm/opcodes/OperandDecoder.h"

#include "vm/opcodes/OpcodeTable.h"

namespace {

constexpr int kMaxU30Bytes = 5;
constexpr int kS24Bytes = 3;

}  // namespace

bool readU30(const uint8_t** pc, const uint8_t* end, uint32_t* value) {
    const uint8_t* p = *pc;
    uint32_t result = 0;
    for (int i = 0; i < kMaxU30Bytes; ++i) {
        if (p >= end) return false;
        uint8_t byte = *p++;
        if (i == kMaxU30Bytes - 1) {
            result |= uint32_t(byte) << 28;
            break;
        }
        result |= uint32_t(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) break;
    }
    *value = result;
    *pc = p;
    return true;
}

bool readS24(const uint8_t** pc, const uint8_t* end, int32_t* value) {
    const uint8_t* p = *pc;
    if (end - p < kS24Bytes) return false;
    uint32_t raw = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    *value = int32_t(raw << 8) >> 8;
    *pc = p + kS24Bytes;
    return true;
}

bool readInstructionOperands(const uint8_t** pc, const uint8_t* end, uint32_t* imm30, int32_t* imm24, uint32_t* imm30b,
                             uint8_t* imm8) {
    const uint8_t* p = *pc;
    if (p >= end) return false;
    const uint8_t opcode = *p++;
    int count = kOpcodeInfo[opcode].operandCount;
    const bool hasFollowing = p < end;
    const uint8_t following = hasFollowing ? *p : 0;
    uint32_t a = 0, b = 0;
    int32_t offset = 0;
    bool haveA = false, haveB = false, haveOffset = false;
    if (opcode == kOp_pushbyte || opcode == kOp_debug) {
        if (!hasFollowing) return false;
        ++p;
        --count;
    }
    if (count > 0) {
        if (opcode >= kOp_ifnlt && opcode <= kOp_lookupswitch) {
            if (!readS24(&p, end, &offset)) return false;
            haveOffset = true;
        } else {
            if (!readU30(&p, end, &a)) return false;
            haveA = true;
        }
        if (opcode == kOp_debug) {
            if (p >= end) return false;
            b = *p++;
            haveB = true;
            uint32_t skipped;
            if (!readU30(&p, end, &skipped)) return false;
        } else if (count >= 2) {
            if (!readU30(&p, end, &b)) return false;
            haveB = true;
        }
    }
    if (hasFollowing) *imm8 = following;
    if (haveA) *imm30 = a;
    if (haveB) *imm30b = b;
    if (haveOffset) *imm24 = offset;
    *pc = p;
    return true;
}

bool skipInstruction(const uint8_t** pc, const uint8_t* end) {
    const uint8_t* p = *pc;
    uint32_t imm30 = 0, imm30b = 0;
    int32_t imm24 = 0;
    uint8_t imm8 = 0;
    if (!readInstructionOperands(&p, end, &imm30, &imm24, &imm30b, &imm8)) return false;
    if (**pc == kOp_lookupswitch) {
        // n + 1 case offsets; n may be anything up to 2^32 - 1.
        uint64_t cases = uint64_t(imm30b) + 1;
        if (uint64_t(end - p) / kS24Bytes < cases) return false;
        p += cases * kS24Bytes;
    }
    *pc = p;
    return true;
}
