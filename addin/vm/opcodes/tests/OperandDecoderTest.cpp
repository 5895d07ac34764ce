#include "vm/opcodes/OperandDecoder.h"
#include "vm/opcodes/OpcodeTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kUnset = 0xDEADBEEF;

struct Decoded {
    bool ok;
    size_t advanced;
    uint32_t imm30 = kUnset, imm30b = kUnset;
    int32_t imm24 = int32_t(kUnset);
    int imm8 = -1;
};

// The code lives in a heap block of exactly its size, so that AddressSanitizer reports any read
// past the end.
Decoded decode(const std::vector<uint8_t>& code) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[code.size()]);
    if (!code.empty()) std::memcpy(block.get(), code.data(), code.size());
    const uint8_t* pc = block.get();
    Decoded d;
    uint8_t imm8 = 0xA5;
    d.ok = readInstructionOperands(&pc, block.get() + code.size(), &d.imm30, &d.imm24, &d.imm30b, &imm8);
    d.advanced = size_t(pc - block.get());
    if (imm8 != 0xA5) d.imm8 = imm8;  // no case uses 0xA5
    return d;
}

TEST(OperandDecoder, U30AndS24Encodings) {
    Decoded d = decode({kOp_getlocal, 0x80, 0x01});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.imm30, 128u);
    EXPECT_EQ(d.advanced, 3u);  // the opcode, then two bytes

    d = decode({kOp_pushshort, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.imm30, 4294967295u);
    EXPECT_EQ(d.advanced, 6u);

    // The fifth byte ends the value and gives all its bits from bit 28: its top four are lost.
    d = decode({kOp_pushshort, 0x80, 0x80, 0x80, 0x80, 0x10, kOp_nop});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.imm30, 0u);
    EXPECT_EQ(d.advanced, 6u);

    d = decode({kOp_jump, 0xFE, 0xFF, 0xFF});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.imm24, -2);
    EXPECT_EQ(d.imm30, kUnset);
    EXPECT_EQ(d.advanced, 4u);

    d = decode({kOp_iftrue, 0xFF, 0xFF, 0x7F});
    EXPECT_EQ(d.imm24, 0x7FFFFF);
}

TEST(OperandDecoder, WhichOutputsEachFormWrites) {
    // Count 0: one byte, only imm8 (the byte that follows) is written.
    Decoded d = decode({kOp_add, 0x42});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.advanced, 1u);
    EXPECT_EQ(d.imm8, 0x42);
    EXPECT_EQ(d.imm30, kUnset);
    EXPECT_EQ(d.imm30b, kUnset);
    EXPECT_EQ(d.imm24, int32_t(kUnset));

    // pushbyte: its byte is the operand.
    d = decode({kOp_pushbyte, 0xFE});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.advanced, 2u);
    EXPECT_EQ(d.imm8, 0xFE);
    EXPECT_EQ(d.imm30, kUnset);

    // Two u30s.
    d = decode({kOp_callproperty, 0x85, 0x02, 0x03});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.advanced, 4u);
    EXPECT_EQ(d.imm30, 0x105u);
    EXPECT_EQ(d.imm30b, 3u);

    // lookupswitch: default offset and case count; the case offsets stay for the caller.
    d = decode({kOp_lookupswitch, 0x05, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.advanced, 5u);
    EXPECT_EQ(d.imm24, 5);
    EXPECT_EQ(d.imm30b, 1u);

    // debug: kind byte, name index, register byte, and a skipped u30.
    d = decode({kOp_debug, 0x01, 0x83, 0x01, 0x02, 0xFF, 0x01});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.advanced, 7u);
    EXPECT_EQ(d.imm8, 1);
    EXPECT_EQ(d.imm30, 131u);
    EXPECT_EQ(d.imm30b, 2u);

    // A byte that is not an instruction advances by one.
    d = decode({0xFF, 0x10});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.advanced, 1u);
}

TEST(OperandDecoder, AnInstructionCutShortAtTheEndOfTheCodeIsReported) {
    const std::vector<std::vector<uint8_t>> truncated = {
        {},
        {kOp_getlocal},
        {kOp_getlocal, 0x80},
        {kOp_pushshort, 0xFF, 0xFF, 0xFF, 0xFF},
        {kOp_jump, 0xFE, 0xFF},
        {kOp_pushbyte},
        {kOp_callproperty, 0x01},
        {kOp_callproperty, 0x01, 0x80},
        {kOp_lookupswitch, 0x00, 0x00, 0x00},
        {kOp_debug, 0x01, 0x02},
        {kOp_debug, 0x01, 0x02, 0x03},
        {kOp_debug, 0x01, 0x02, 0x03, 0x80},
    };
    for (const auto& code : truncated) {
        Decoded d = decode(code);
        EXPECT_FALSE(d.ok) << code.size();
        EXPECT_EQ(d.advanced, 0u);
        EXPECT_EQ(d.imm30, kUnset);
        EXPECT_EQ(d.imm30b, kUnset);
        EXPECT_EQ(d.imm8, -1);
    }
    // A complete last instruction without operands is not cut short.
    Decoded d = decode({kOp_returnvoid});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.advanced, 1u);
    EXPECT_EQ(d.imm8, -1);
}

TEST(OperandDecoder, SkipInstructionTakesTheCaseOffsets) {
    std::vector<uint8_t> code = {kOp_lookupswitch, 0, 0, 0, 0x02, 1, 0, 0, 2, 0, 0, 3, 0, 0, kOp_nop};
    const uint8_t* pc = code.data();
    ASSERT_TRUE(skipInstruction(&pc, code.data() + code.size()));
    EXPECT_EQ(pc - code.data(), 14);
    // One case offset short.
    pc = code.data();
    EXPECT_FALSE(skipInstruction(&pc, code.data() + 13));
    EXPECT_EQ(pc, code.data());
    // A case count of 2^32 - 1 on a short buffer.
    std::vector<uint8_t> huge = {kOp_lookupswitch, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0};
    pc = huge.data();
    EXPECT_FALSE(skipInstruction(&pc, huge.data() + huge.size()));
}

}  // namespace
