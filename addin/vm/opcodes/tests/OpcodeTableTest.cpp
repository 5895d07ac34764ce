#include "vm/opcodes/OpcodeTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace {

// "0x01-0x03, 0x07" -> {1, 2, 3, 7}
std::set<int> bytes(const std::string& list) {
    std::set<int> out;
    std::stringstream in(list);
    std::string part;
    while (std::getline(in, part, ',')) {
        size_t dash = part.find('-');
        int first = std::stoi(part.substr(0, dash), nullptr, 16);
        int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1), nullptr, 16);
        for (int b = first; b <= last; ++b) out.insert(b);
    }
    return out;
}

std::set<int> where(bool (*test)(const OpcodeInfo&)) {
    std::set<int> out;
    for (int b = 0; b < 256; ++b) {
        if (test(kOpcodeInfo[b])) out.insert(b);
    }
    return out;
}

const char* const kNotInstructions =
    "0x00, 0x0A-0x0B, 0x22, 0x33-0x34, 0x3F, 0x4B, 0x4D, 0x54, 0x5B-0x5C, 0x69, 0x6B, 0x79-0x7F, 0x8A-0x8F, "
    "0x98-0x9F, 0xB5-0xBF, 0xC8-0xCF, 0xD8-0xEE, 0xF4-0xFF";

TEST(OpcodeTable, OperandCountsCanThrowAndStackEffects) {
    EXPECT_EQ(where([](const OpcodeInfo& i) { return i.operandCount == -1; }), bytes(kNotInstructions));
    EXPECT_EQ(where([](const OpcodeInfo& i) { return i.operandCount == 0; }),
              bytes("0x01-0x03, 0x07, 0x09, 0x1C-0x21, 0x23, 0x26-0x2B, 0x30, 0x35-0x3E, 0x47-0x48, 0x50-0x52, "
                    "0x57, 0x64, 0x70-0x78, 0x81-0x85, 0x87-0x89, 0x90-0x91, 0x93, 0x95-0x97, 0xA0-0xB1, "
                    "0xB3-0xB4, 0xC0-0xC1, 0xC4-0xC7, 0xD0-0xD7, 0xF3"));
    EXPECT_EQ(where([](const OpcodeInfo& i) { return i.operandCount == 1; }),
              bytes("0x04-0x06, 0x08, 0x0C-0x1A, 0x24-0x25, 0x2C-0x2F, 0x31, 0x40-0x42, 0x49, 0x53, 0x55-0x56, "
                    "0x58-0x5A, 0x5D-0x63, 0x65-0x68, 0x6A, 0x6C-0x6F, 0x80, 0x86, 0x92, 0x94, 0xB2, 0xC2-0xC3, "
                    "0xF0-0xF2"));
    EXPECT_EQ(where([](const OpcodeInfo& i) { return i.operandCount == 2; }),
              bytes("0x1B, 0x32, 0x43-0x46, 0x4A, 0x4C, 0x4E-0x4F"));
    EXPECT_EQ(where([](const OpcodeInfo& i) { return i.operandCount == 4; }), bytes("0xEF"));

    EXPECT_EQ(where([](const OpcodeInfo& i) { return i.canThrow == 1; }),
              bytes("0x03-0x07, 0x0C-0x0F, 0x13-0x18, 0x1C, 0x1E-0x1F, 0x23, 0x30, 0x32-0x3E, 0x40-0x46, "
                    "0x48-0x53, 0x55-0x61, 0x66, 0x68, 0x6A, 0x6C-0x6D, 0x6F-0x78, 0x80-0x89, 0x90-0x94, 0x97, "
                    "0xA0-0xB4, 0xC0-0xC7, 0xEF-0xF1, 0xF4-0xF5"));
    EXPECT_TRUE(where([](const OpcodeInfo& i) { return i.canThrow > 1; }).empty());

    EXPECT_EQ(where([](const OpcodeInfo& i) { return i.stackEffect == -2; }),
              bytes("0x05, 0x0C-0x0F, 0x13-0x1A, 0x3A-0x3E, 0x61, 0x68, 0x6D"));
    EXPECT_EQ(where([](const OpcodeInfo& i) { return i.stackEffect == -1; }),
              bytes("0x03, 0x07, 0x11-0x12, 0x1B-0x1C, 0x1E-0x1F, 0x23, 0x29, 0x30, 0x41, 0x48-0x49, 0x4E-0x4F, "
                    "0x63, 0x6F, 0x87, 0xA0-0xB1, 0xB3-0xB4, 0xC5-0xC7, 0xD4-0xD7"));
    EXPECT_EQ(where([](const OpcodeInfo& i) { return i.stackEffect == 1; }),
              bytes("0x20-0x21, 0x24-0x28, 0x2A, 0x2C-0x2F, 0x31-0x32, 0x40, 0x55-0x57, 0x5A, 0x5D-0x60, 0x62, "
                    "0x64-0x65, 0x67, 0x6E, 0xD0-0xD3"));
    EXPECT_TRUE(where([](const OpcodeInfo& i) { return i.stackEffect < -2 || i.stackEffect > 1; }).empty());
}

TEST(OpcodeTable, MnemonicsAndTheBytesWithoutHandler) {
    const std::string listed =
        "0x01 bkpt, 0x02 nop, 0x03 throw, 0x04 getsuper, 0x05 setsuper, 0x06 dxns, 0x07 dxnslate, 0x08 kill, "
        "0x09 label, 0x0c ifnlt, 0x0d ifnle, 0x0e ifngt, 0x0f ifnge, 0x10 jump, 0x11 iftrue, 0x12 iffalse, "
        "0x13 ifeq, 0x14 ifne, 0x15 iflt, 0x16 ifle, 0x17 ifgt, 0x18 ifge, 0x19 ifstricteq, 0x1a ifstrictne, "
        "0x1b lookupswitch, 0x1c pushwith, 0x1d popscope, 0x1e nextname, 0x1f hasnext, 0x20 pushnull, "
        "0x21 pushundefined, 0x23 nextvalue, 0x24 pushbyte, 0x25 pushshort, 0x26 pushtrue, 0x27 pushfalse, "
        "0x28 pushnan, 0x29 pop, 0x2a dup, 0x2b swap, 0x2c pushstring, 0x2d pushint, 0x2e pushuint, "
        "0x2f pushdouble, 0x30 pushscope, 0x31 pushnamespace, 0x32 hasnext2, 0x35 li8, 0x36 li16, 0x37 li32, "
        "0x38 lf32, 0x39 lf64, 0x3a si8, 0x3b si16, 0x3c si32, 0x3d sf32, 0x3e sf64, 0x40 newfunction, "
        "0x41 call, 0x42 construct, 0x43 callmethod, 0x44 callstatic, 0x45 callsuper, 0x46 callproperty, "
        "0x47 returnvoid, 0x48 returnvalue, 0x49 constructsuper, 0x4a constructprop, 0x4c callproplex, "
        "0x4e callsupervoid, 0x4f callpropvoid, 0x50 sxi1, 0x51 sxi8, 0x52 sxi16, 0x53 applytype, "
        "0x55 newobject, 0x56 newarray, 0x57 newactivation, 0x58 newclass, 0x59 getdescendants, "
        "0x5a newcatch, 0x5d findpropstrict, 0x5e findproperty, 0x5f finddef, 0x60 getlex, 0x61 setproperty, "
        "0x62 getlocal, 0x63 setlocal, 0x64 getglobalscope, 0x65 getscopeobject, 0x66 getproperty, "
        "0x67 getouterscope, 0x68 initproperty, 0x6a deleteproperty, 0x6c getslot, 0x6d setslot, "
        "0x6e getglobalslot, 0x6f setglobalslot, 0x70 convert_s, 0x71 esc_xelem, 0x72 esc_xattr, "
        "0x73 convert_i, 0x74 convert_u, 0x75 convert_d, 0x76 convert_b, 0x77 convert_o, 0x78 checkfilter, "
        "0x80 coerce, 0x81 coerce_b, 0x82 coerce_a, 0x83 coerce_i, 0x84 coerce_d, 0x85 coerce_s, "
        "0x86 astype, 0x87 astypelate, 0x88 coerce_u, 0x89 coerce_o, 0x90 negate, 0x91 increment, "
        "0x92 inclocal, 0x93 decrement, 0x94 declocal, 0x95 typeof, 0x96 not, 0x97 bitnot, 0xa0 add, "
        "0xa1 subtract, 0xa2 multiply, 0xa3 divide, 0xa4 modulo, 0xa5 lshift, 0xa6 rshift, 0xa7 urshift, "
        "0xa8 bitand, 0xa9 bitor, 0xaa bitxor, 0xab equals, 0xac strictequals, 0xad lessthan, "
        "0xae lessequals, 0xaf greaterthan, 0xb0 greaterequals, 0xb1 instanceof, 0xb2 istype, "
        "0xb3 istypelate, 0xb4 in, 0xc0 increment_i, 0xc1 decrement_i, 0xc2 inclocal_i, 0xc3 declocal_i, "
        "0xc4 negate_i, 0xc5 add_i, 0xc6 subtract_i, 0xc7 multiply_i, 0xd0 getlocal_0, 0xd1 getlocal_1, "
        "0xd2 getlocal_2, 0xd3 getlocal_3, 0xd4 setlocal_0, 0xd5 setlocal_1, 0xd6 setlocal_2, 0xd7 setlocal_3, "
        "0xef debug, 0xf0 debugline, 0xf1 debugfile, 0xf2 bkptline, 0xf3 timestamp";
    std::stringstream in(listed);
    std::string item;
    std::set<int> named;
    while (std::getline(in, item, ',')) {
        std::stringstream fields(item);
        std::string code, mnemonic;
        fields >> code >> mnemonic;
        int byte = std::stoi(code, nullptr, 16);
        named.insert(byte);
        ASSERT_NE(kOpcodeInfo[byte].mnemonic, nullptr) << code;
        EXPECT_EQ(kOpcodeInfo[byte].mnemonic, mnemonic) << code;
        EXPECT_EQ(opcodeForMnemonic(mnemonic), byte) << mnemonic;
    }
    // Every byte without a mnemonic has no handler, and those are exactly the non-instructions.
    std::set<int> unnamed;
    for (int b = 0; b < 256; ++b) {
        if (!named.count(b)) unnamed.insert(b);
    }
    EXPECT_EQ(unnamed, bytes(kNotInstructions));
    EXPECT_EQ(where([](const OpcodeInfo& i) { return i.mnemonic == nullptr; }), unnamed);
    EXPECT_EQ(opcodeForMnemonic("getlocal0"), -1);
    EXPECT_EQ(opcodeForMnemonic(""), -1);
}

TEST(OpcodeTable, OperandKindsAgreeWithTheOperandCounts) {
    for (int b = 0; b < 256; ++b) {
        const OpcodeInfo& info = kOpcodeInfo[b];
        int kinds = (info.operands[0] != kOperandNone) + (info.operands[1] != kOperandNone);
        switch (info.operands[0]) {
        case kOperandSwitch: EXPECT_EQ(info.operandCount, 2) << b; break;
        case kOperandDebug: EXPECT_EQ(info.operandCount, 4) << b; break;
        default: EXPECT_EQ(kinds, info.operandCount < 0 ? 0 : info.operandCount) << b;
        }
        EXPECT_EQ(info.operands[0] == kOperandOffset || info.operands[0] == kOperandSwitch,
                  b >= kOp_ifnlt && b <= kOp_lookupswitch)
            << b;
        // Operands the pops depend on: an argument count is the last operand.
        if (info.argMultiplier) {
            EXPECT_EQ(info.operands[info.operandCount - 1], kOperandCount) << b;
        }
        if (info.runtimeName) EXPECT_EQ(info.operands[0], kOperandMultiname) << b;
    }
}

TEST(OpcodeTable, VariablePops) {
    struct Case {
        uint8_t op;
        uint32_t count, parts, pops;
    } cases[] = {
        {kOp_callproperty, 3, 2, 5}, {kOp_getproperty, 0, 1, 1},
        {kOp_newobject, 2, 0, 4},    {kOp_newarray, 7, 0, 7},
        {kOp_getlex, 0, 2, 0},       {kOp_call, 2, 0, 2},
        {kOp_add, 9, 9, 0},          {kOp_newobject, 0xFFFFFFFF, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(variablePops(c.op, c.count, c.parts), c.pops) << kOpcodeInfo[c.op].mnemonic;
    }
}

}  // namespace
