// Every row of the opcode table has a typing rule in the verifier and a lowering in the
// translator, or the mark that says why the translator has none. (The interpreter's handlers are
// labels its table takes the address of, row by row: a row without one does not build.)
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "vm/exec/Verifier.h"
#include "vm/jit/LirTranslator.h"
#include "vm/opcodes/OpcodeTable.h"

namespace {

std::string nameOf(int code) {
    const char* mnemonic = kOpcodeInfo[code].mnemonic;
    return mnemonic != nullptr ? mnemonic : "byte " + std::to_string(code);
}

std::array<bool, 256> translatorLowerings() {
    std::array<bool, 256> lowered{};
    for (int code = 0; code < 256; ++code) lowered[code] = LirTranslator::lowers(static_cast<uint8_t>(code));
    return lowered;
}

// A translator that lowers nothing misses the first row marked Jit, at compile time already.
static_assert(firstLoweringMismatch(std::array<bool, 256>{}) == kOp_nop);

TEST(OpcodeCoverage, EveryInstructionHasAVerifierRuleAndEveryOtherByteNone) {
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(Verifier::hasRule(static_cast<uint8_t>(code)), isInstruction(static_cast<uint8_t>(code)))
            << nameOf(code);
    }
}

TEST(OpcodeCoverage, TheTranslatorLowersEveryRowMarkedJitAndNoOther) {
    const int mismatch = firstLoweringMismatch(translatorLowerings());
    EXPECT_EQ(mismatch, -1) << nameOf(mismatch);
    // The rows it leaves alone, each for its reason: split by the verifier, or refused there.
    std::set<std::string> split, interpreted;
    for (int code = 0; code < 256; ++code) {
        if (!isInstruction(static_cast<uint8_t>(code))) continue;
        if (kOpcodeInfo[code].lowering == kLoweringSplit) split.insert(nameOf(code));
        if (kOpcodeInfo[code].lowering == kLoweringInterp) interpreted.insert(nameOf(code));
    }
    EXPECT_EQ(split, (std::set<std::string>{"bkpt", "bkptline", "timestamp", "getlex"}));
    EXPECT_EQ(interpreted, (std::set<std::string>{"callmethod"}));
}

TEST(OpcodeCoverage, ARowWhoseLoweringDisagreesWithItsMarkIsFound) {
    struct Case {
        uint8_t code;
        bool lowered;
    } const cases[] = {
        {kOp_add, false},          // marked Jit, lowering taken away
        {kOp_rest_length, false},  // a writer form the verifier hands on
        {kOp_callmethod, true},    // marked Interp, yet lowered
        {kOp_getlex, true},        // split by the verifier, yet lowered
        {0x00, true},              // no instruction at all
    };
    for (const Case& c : cases) {
        std::array<bool, 256> lowered = translatorLowerings();
        lowered[c.code] = c.lowered;
        EXPECT_EQ(firstLoweringMismatch(lowered), c.code) << nameOf(c.code);
    }
}

}  // namespace
