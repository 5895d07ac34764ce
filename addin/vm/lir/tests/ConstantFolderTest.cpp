// The constant folder's rules, each row written through the folder in front of a recorder.
#include "vm/lir/ConstantFolder.h"
#include "vm/lir/LirBackwardReader.h"
#include "vm/lir/LirRecorder.h"
#include "vm/lir/testing/LirEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Op = LirOpcode;

class ConstantFolderTest : public ::testing::Test {
protected:
    ConstantFolderTest() : buffer(arena), recorder(buffer, &config), folder(&recorder) {
        recorder.put0(Op::Start);
        q = recorder.putParam(0, 0);
        q2 = recorder.putParam(1, 0);
        x = recorder.put1(Op::QuadToI32, q);
        y = recorder.put1(Op::QuadToI32, q2);
        d = recorder.put1(Op::QuadBitsToDouble, q);
        d2 = recorder.put1(Op::QuadBitsToDouble, q2);
        cmp = recorder.put2(Op::LtI32, x, y);
    }
    LirIns* i(int32_t v, bool untrusted = false) { return recorder.putImmI32(v, untrusted); }
    LirIns* quad(int64_t v) { return recorder.putImmQuad(v, false); }
    LirIns* dbl(double v) { return recorder.putImmDouble(v, false); }
    LirIns* flt(float v) { return recorder.putImmFloat(v, false); }

    JitArena arena;
    LirConfig config;
    LirChunkBuffer buffer;
    LirRecorder recorder;
    ConstantFolder folder;
    LirIns* q;
    LirIns* q2;
    LirIns* x;
    LirIns* y;
    LirIns* d;
    LirIns* d2;
    LirIns* cmp;
};

void expectI32(LirIns* ins, int32_t value) {
    ASSERT_NE(ins, nullptr);
    ASSERT_EQ(ins->opcode(), Op::ImmI32) << lirOpcodeName(ins->opcode());
    EXPECT_EQ(ins->immI32(), value);
}

void expectOp(LirIns* ins, Op op) {
    ASSERT_NE(ins, nullptr);
    EXPECT_EQ(ins->opcode(), op) << lirOpcodeName(ins->opcode());
}

void expectUnary(LirIns* ins, Op op, LirIns* a) {
    ASSERT_NE(ins, nullptr);
    ASSERT_EQ(ins->opcode(), op) << lirOpcodeName(ins->opcode());
    EXPECT_EQ(ins->operand(1), a);
}

void expectIns(LirIns* ins, Op op, LirIns* a, LirIns* b) {
    ASSERT_NE(ins, nullptr);
    ASSERT_EQ(ins->opcode(), op) << lirOpcodeName(ins->opcode());
    EXPECT_EQ(ins->operand(1), a);
    EXPECT_EQ(ins->operand(2), b);
}

TEST_F(ConstantFolderTest, TwoIntConstantsFoldWhenTheExactResultFits) {
    struct Row {
        Op op;
        int32_t a, b;
        bool folds;
        int32_t result;
    };
    const Row rows[] = {
        {Op::AddI32, 0x7FFFFFFF, 1, false, 0}, {Op::SubI32, INT32_MIN, 1, false, 0},
        {Op::MulI32, 65536, 65536, false, 0},  {Op::AddI32, 2, 3, true, 5},
        {Op::MulI32, -3, 7, true, -21},        {Op::ShlI32, 1, 33, true, 2},
        {Op::SarI32, -8, 1, true, -4},         {Op::ShrI32, -1, 28, true, 15},
        {Op::LtI32, -1, 1, true, 1},           {Op::LtU32, -1, 1, true, 0},
        {Op::GeU32, -1, 1, true, 1},           {Op::EqI32, 4, 4, true, 1},
        {Op::XorI32, 6, 3, true, 5},           {Op::DivI32, 6, 3, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(lirOpcodeName(row.op)) + " " + std::to_string(row.a) + " " + std::to_string(row.b));
        LirIns* a = i(row.a);
        LirIns* b = i(row.b);
        LirIns* result = folder.put2(row.op, a, b);
        if (row.folds) {
            expectI32(result, row.result);
        } else {
            expectIns(result, row.op, a, b);
        }
    }
}

TEST_F(ConstantFolderTest, OtherConstantKindsFold) {
    expectOp(folder.put2(Op::AddQuad, quad(INT64_MAX), quad(1)), Op::AddQuad);
    EXPECT_EQ(folder.put2(Op::SubQuad, quad(10), quad(11))->immQuad(), -1);
    expectI32(folder.put2(Op::LtUQuad, quad(-1), quad(1)), 0);
    EXPECT_EQ(folder.put2(Op::ShlQuad, quad(1), i(65))->immQuad(), 2);
    EXPECT_EQ(folder.put2(Op::SarQuad, quad(INT64_MIN), i(63))->immQuad(), -1);
    EXPECT_EQ(folder.put2(Op::AddDouble, dbl(1.5), dbl(2.25))->immDouble(), 3.75);
    EXPECT_EQ(folder.put2(Op::DivDouble, dbl(1), dbl(0))->immDouble(), std::numeric_limits<double>::infinity());
    double nan = std::numeric_limits<double>::quiet_NaN();
    expectI32(folder.put2(Op::EqDouble, dbl(nan), dbl(nan)), 0);
    expectI32(folder.put2(Op::GeDouble, dbl(nan), dbl(1)), 0);
    expectI32(folder.put2(Op::LeDouble, dbl(1), dbl(1)), 1);
    EXPECT_EQ(folder.put2(Op::MulFloat, flt(1.5f), flt(-2))->immFloat(), -3.0f);
    expectI32(folder.put2(Op::GtFloat, flt(2), flt(1)), 1);
    LirIns* a4 = recorder.putImmFloat4({{1, 2, 3, 4}}, false);
    LirIns* b4 = recorder.putImmFloat4({{1, 2, 3, 5}}, false);
    expectI32(folder.put2(Op::EqFloat4, a4, b4), 0);
    expectI32(folder.put2(Op::EqFloat4, a4, recorder.putImmFloat4({{1, 2, 3, 4}}, false)), 1);
    EXPECT_EQ(folder.put2(Op::AddFloat4, a4, b4)->immFloat4(), (LirFloat4{{2, 4, 6, 9}}));
}

TEST_F(ConstantFolderTest, FoldedConstantsAreUntrustedWhenAnOperandIs) {
    config.blindConstants = true;
    EXPECT_TRUE(folder.put2(Op::AddI32, i(2, true), i(3))->isUntrusted());
    EXPECT_FALSE(folder.put2(Op::AddI32, i(2), i(3))->isUntrusted());
    EXPECT_TRUE(folder.put1(Op::NegI32, i(2, true))->isUntrusted());
    EXPECT_TRUE(folder.put2(Op::SubI32, x, x)->isUntrusted()) << "same-operand results ask for the flag";
}

TEST_F(ConstantFolderTest, SameOperandAndConstantOrderRules) {
    expectI32(folder.put2(Op::SubI32, x, x), 0);
    expectI32(folder.put2(Op::GtU32, x, x), 0);
    expectI32(folder.put2(Op::LeI32, x, x), 1);
    EXPECT_EQ(folder.put2(Op::AndI32, x, x), x);
    expectIns(folder.put2(Op::EqI32, x, x), Op::EqI32, x, x);
    expectIns(folder.put2(Op::LtQuad, q, q), Op::LtQuad, q, q);
    LirIns* three = i(3);
    expectIns(folder.put2(Op::LtI32, three, y), Op::GtI32, y, three);
    expectIns(folder.put2(Op::GeU32, three, y), Op::LeU32, y, three);
    expectIns(folder.put2(Op::AddI32, three, y), Op::AddI32, y, three);
    expectIns(folder.put2(Op::SubI32, three, y), Op::SubI32, three, y);
    LirIns* half = dbl(0.5);
    expectIns(folder.put2(Op::LtDouble, half, d), Op::GtDouble, d, half);
}

TEST_F(ConstantFolderTest, IdentitiesWithAConstantRightOperand) {
    LirIns* zero = i(0);
    LirIns* one = i(1);
    LirIns* minusOne = i(-1);
    EXPECT_EQ(folder.put2(Op::AddI32, x, zero), x);
    EXPECT_EQ(folder.put2(Op::ShrI32, x, zero), x);
    EXPECT_EQ(folder.put2(Op::MulI32, x, zero), zero);
    expectI32(folder.put2(Op::LtU32, x, zero), 0);
    expectI32(folder.put2(Op::GeU32, x, zero), 1);
    EXPECT_EQ(folder.put2(Op::ShlQuad, q, zero), q);
    EXPECT_EQ(folder.put2(Op::AndI32, x, minusOne), x);
    EXPECT_EQ(folder.put2(Op::OrI32, x, minusOne), minusOne);
    expectI32(folder.put2(Op::GtU32, x, minusOne), 0);
    expectI32(folder.put2(Op::LeU32, x, minusOne), 1);
    EXPECT_EQ(folder.put2(Op::MulI32, x, one), x);
    EXPECT_EQ(folder.put2(Op::OrI32, cmp, one), one);
    EXPECT_EQ(folder.put2(Op::AndI32, cmp, one), cmp);
    expectI32(folder.put2(Op::GtU32, cmp, one), 0);
    expectIns(folder.put2(Op::AndI32, x, one), Op::AndI32, x, one);
    expectI32(folder.put2(Op::EqI32, recorder.put2(Op::OrI32, y, i(4)), zero), 0);

    LirIns* q0 = quad(0);
    LirIns* qm1 = quad(-1);
    EXPECT_EQ(folder.put2(Op::AddQuad, q, q0), q);
    EXPECT_EQ(folder.put2(Op::AndQuad, q, q0), q0);
    expectI32(folder.put2(Op::LtUQuad, q, q0), 0);
    expectI32(folder.put2(Op::GeUQuad, q, q0), 1);
    EXPECT_EQ(folder.put2(Op::AndQuad, q, qm1), q);
    EXPECT_EQ(folder.put2(Op::OrQuad, q, qm1), qm1);
    expectI32(folder.put2(Op::GtUQuad, q, qm1), 0);
}

TEST_F(ConstantFolderTest, NestedConstantsCombineAndShiftPairsDrop) {
    LirIns* sum = recorder.put2(Op::AddI32, x, i(5));
    LirIns* folded = folder.put2(Op::SubI32, sum, i(3));
    ASSERT_EQ(folded->opcode(), Op::AddI32);
    EXPECT_EQ(folded->operand(1), x);
    expectI32(folded->operand(2), 2);
    EXPECT_EQ(folder.put2(Op::AddI32, sum, i(-5)), x) << "k + c = 0 leaves x";

    LirIns* sixteen = i(16);
    EXPECT_EQ(folder.put2(Op::SarI32, recorder.put2(Op::ShlI32, cmp, sixteen), sixteen), cmp);
    LirIns* small = recorder.put3(Op::ChooseI32, cmp, i(-5), i(300));
    EXPECT_EQ(folder.put2(Op::SarI32, recorder.put2(Op::ShlI32, small, sixteen), sixteen), small);
    LirIns* wide = recorder.put2(Op::ShlI32, x, sixteen);
    expectIns(folder.put2(Op::SarI32, wide, sixteen), Op::SarI32, wide, sixteen);
}

TEST_F(ConstantFolderTest, UnaryRules) {
    LirIns* difference = recorder.put2(Op::SubI32, x, y);
    expectIns(folder.put1(Op::NegI32, difference), Op::SubI32, y, x);
    expectI32(folder.put1(Op::NegI32, i(5)), -5);
    expectI32(folder.put1(Op::NegI32, i(INT32_MIN)), INT32_MIN);
    expectI32(folder.put1(Op::NotI32, i(0)), -1);
    EXPECT_TRUE(std::signbit(folder.put1(Op::NegDouble, dbl(0.0))->immDouble()));
    EXPECT_EQ(folder.put1(Op::NegFloat, flt(1.5f))->immFloat(), -1.5f);
    EXPECT_EQ(folder.put1(Op::NegFloat4, recorder.putImmFloat4({{1, -2, 0, 3}}, false))->immFloat4().lanes[1], 2.0f);
    // -(a - b) is -0 where b - a is +0: the floating forms keep the negation.
    LirIns* doubleDifference = recorder.put2(Op::SubDouble, d, d2);
    expectUnary(folder.put1(Op::NegDouble, doubleDifference), Op::NegDouble, doubleDifference);

    struct Row {
        double value;
        int32_t result;
    };
    const Row truncations[] = {{1e20, INT32_MIN},
                               {-2.7, -2},
                               {2.7, 2},
                               {std::nan(""), INT32_MIN},
                               {2147483647.5, 2147483647},
                               {-2147483648.9, INT32_MIN},
                               {-2147483649.0, INT32_MIN}};
    for (const Row& row : truncations) {
        expectI32(folder.put1(Op::DoubleToI32, dbl(row.value)), row.result);
    }
    EXPECT_EQ(folder.put1(Op::DoubleToI32, recorder.put1(Op::I32ToDouble, y)), y);
    EXPECT_EQ(folder.put1(Op::I32ToQuad, i(-1))->immQuad(), -1);
    EXPECT_EQ(folder.put1(Op::U32ToQuad, i(-1))->immQuad(), 0xFFFFFFFF);
    expectI32(folder.put1(Op::QuadToI32, quad(0x100000005)), 5);
    EXPECT_EQ(folder.put1(Op::U32ToDouble, i(-1))->immDouble(), 4294967295.0);
    EXPECT_EQ(folder.put1(Op::QuadToDouble, quad(-3))->immDouble(), -3.0);
    EXPECT_EQ(folder.put1(Op::DoubleBitsToQuad, recorder.put1(Op::QuadBitsToDouble, q)), q);
    EXPECT_EQ(folder.put1(Op::QuadBitsToDouble, recorder.put1(Op::DoubleBitsToQuad, d)), d);
    LirIns* once = recorder.put1(Op::DoubleUnary117, d);
    EXPECT_EQ(folder.put1(Op::DoubleUnary117, once), once);
    expectOp(folder.put1(Op::DoubleUnary118, recorder.put1(Op::DoubleUnary118, d)), Op::DoubleUnary118);
}

TEST_F(ConstantFolderTest, SelectsAndFloat4Construction) {
    LirIns* t = recorder.put1(Op::NegI32, x);
    LirIns* f = recorder.put1(Op::NotI32, x);
    EXPECT_EQ(folder.put3(Op::ChooseI32, cmp, t, t), t);
    LirIns* equal = recorder.put2(Op::EqI32, t, f);
    EXPECT_EQ(folder.put3(Op::ChooseI32, equal, t, f), f);
    EXPECT_EQ(folder.put3(Op::ChooseI32, equal, f, t), t);
    EXPECT_EQ(folder.put3(Op::ChooseI32, i(0), t, f), f);
    EXPECT_EQ(folder.put3(Op::ChooseI32, i(7), t, f), t);
    EXPECT_EQ(folder.put3(Op::ChooseI32, cmp, t, f)->opcode(), Op::ChooseI32);
    LirIns* lane = flt(2);
    LirIns* splat = folder.put4(Op::MakeFloat4, lane, lane, lane, lane);
    expectUnary(splat, Op::FloatToFloat4, lane);
    EXPECT_EQ(folder.put4(Op::MakeFloat4, lane, lane, lane, flt(3))->opcode(), Op::MakeFloat4);
}

TEST_F(ConstantFolderTest, KnownConditionsDropOrFixBranchesAndExits) {
    static const int guard = 0;
    LirIns* label = recorder.put0(Op::Label);
    EXPECT_EQ(folder.putBranch(Op::JumpIfTrue, i(0), label), nullptr);
    expectIns(folder.putBranch(Op::JumpIfFalse, i(0), label), Op::Jump, nullptr, label);
    expectIns(folder.putBranch(Op::JumpIfTrue, i(9), label), Op::Jump, nullptr, label);
    EXPECT_EQ(folder.putExit(Op::ExitIfFalse, i(1), &guard), nullptr);
    LirIns* exit = folder.putExit(Op::ExitIfTrue, i(3), &guard);
    ASSERT_EQ(exit->opcode(), Op::Exit);
    EXPECT_EQ(exit->word(2), reinterpret_cast<uintptr_t>(&guard));

    LirIns* zero = i(0);
    LirIns* notLess = recorder.put2(Op::EqI32, cmp, zero);
    expectIns(folder.putBranch(Op::JumpIfFalse, notLess, label), Op::JumpIfTrue, cmp, label);
    LirIns* twice = recorder.put2(Op::EqI32, notLess, zero);
    LirIns* unwrapped = folder.putExit(Op::ExitIfTrue, twice, &guard);
    EXPECT_EQ(unwrapped->opcode(), Op::ExitIfTrue);
    EXPECT_EQ(unwrapped->operand(1), cmp);
    // x == 0 of a value that is not a comparison stays as it is.
    LirIns* isZero = recorder.put2(Op::EqI32, x, zero);
    expectIns(folder.putBranch(Op::JumpIfTrue, isZero, label), Op::JumpIfTrue, isZero, label);
}

TEST_F(ConstantFolderTest, ArithmeticWithOverflowExits) {
    static const int guard = 0;
    LirIns* label = recorder.put0(Op::Label);
    size_t before = buffer.chunkCount();
    LirIns* zero = i(0);
    LirIns* lastRecord = buffer.last();
    EXPECT_EQ(folder.putArithOrJump(Op::MulI32OrJump, x, zero, nullptr), zero);
    EXPECT_EQ(buffer.last(), lastRecord) << "no branch record";
    EXPECT_EQ(buffer.chunkCount(), before);
    expectI32(folder.putArithOrExit(Op::AddI32OrExit, i(2), i(3), &guard), 5);
    LirIns* big = i(0x7FFFFFFF);
    LirIns* one = i(1);
    LirIns* kept = folder.putArithOrExit(Op::AddI32OrExit, big, one, &guard);
    expectIns(kept, Op::AddI32OrExit, big, one);
    LirIns* three = i(3);
    expectIns(folder.putArithOrJump(Op::AddI32OrJump, three, x, label), Op::AddI32OrJump, x, three);
    expectIns(folder.putArithOrJump(Op::SubI32OrJump, three, x, label), Op::SubI32OrJump, three, x);
    EXPECT_EQ(folder.putArithOrExit(Op::MulI32OrExit, x, one, &guard), x);
    EXPECT_EQ(folder.putArithOrExit(Op::SubI32OrExit, x, zero, &guard), x);
    LirIns* q0 = quad(0);
    expectIns(folder.putArithOrJump(Op::AddQuadOrJump, q, q0, label), Op::AddQuadOrJump, q, q0);
}

TEST_F(ConstantFolderTest, ConstantAddressesTakeDisplacementsBeyond8Bits) {
    LirIns* address = quad(0x1000);
    LirIns* load = folder.putLoad(Op::LoadI32, address, 200, kRegionOther, kLoadNormal);
    ASSERT_EQ(load->loadBase()->opcode(), Op::ImmQuad);
    EXPECT_EQ(load->loadBase()->immQuad(), 0x10C8);
    EXPECT_EQ(LirIns::accessDisplacement(load->loadAccess()), 0);
    LirIns* near = folder.putLoad(Op::LoadI32, address, 100, kRegionOther, kLoadNormal);
    EXPECT_EQ(near->loadBase(), address);
    EXPECT_EQ(LirIns::accessDisplacement(near->loadAccess()), 100);
    EXPECT_EQ(folder.putLoad(Op::LoadI32, q, 200, kRegionOther, kLoadNormal)->loadBase(), q);
}

TEST_F(ConstantFolderTest, TranslatorMapsAndSkipRewriting) {
    EXPECT_EQ(ConstantFolder::doubleToI32Opcode(Op::MulDouble), Op::MulI32);
    EXPECT_EQ(ConstantFolder::doubleToI32Opcode(Op::NegDouble), Op::NegI32);
    EXPECT_EQ(ConstantFolder::doubleToI32Opcode(Op::DivDouble), Op::Skip);
    EXPECT_EQ(ConstantFolder::i32ToQuadComparison(Op::LtI32), Op::LtQuad);
    EXPECT_EQ(ConstantFolder::i32ToQuadComparison(Op::GeU32), Op::GeUQuad);
    EXPECT_EQ(ConstantFolder::i32ToQuadComparison(Op::AddI32), Op::Skip);

    LirIns* keep = recorder.put0(Op::Label);
    LirIns* dropped1 = recorder.put2(Op::AddI32, x, y);
    LirIns* dropped2 = recorder.put2(Op::SubI32, x, y);
    ConstantFolder::turnIntoSkip(dropped2, keep);
    LirIns* after = recorder.put0(Op::Label);
    LirBackwardReader reader(buffer);
    EXPECT_EQ(reader.read(), after);
    EXPECT_EQ(reader.read(), keep) << "the rewritten record and what lies between it and its link are passed over";
    (void)dropped1;
}

}  // namespace

namespace {

// -(d - d) is -0: a folder that reversed the subtraction would give +0.
TEST(ConstantFolderEvaluationTest, NegatedDoubleDifferenceOfEqualValuesIsNegativeZero) {
    JitArena arena;
    LirConfig config;
    LirChunkBuffer buffer(arena);
    LirRecorder recorder(buffer, &config);
    ConstantFolder folder(&recorder);
    folder.put0(LirOpcode::Start);
    LirIns* d = folder.put1(LirOpcode::QuadBitsToDouble, folder.putParam(0, 0));
    LirIns* e = folder.put1(LirOpcode::QuadBitsToDouble, folder.putParam(1, 0));
    folder.put1(LirOpcode::RetDouble, folder.put1(LirOpcode::NegDouble, folder.put2(LirOpcode::SubDouble, d, e)));
    LirEvalInput input;
    double one = 1.0;
    int64_t bits;
    std::memcpy(&bits, &one, sizeof bits);
    input.params = {bits, bits};
    LirEvalResult result = LirEvaluator::run(buffer, input);
    ASSERT_EQ(result.outcome, LirEvalResult::kReturned) << result.fault;
    EXPECT_EQ(result.value.d, 0.0);
    EXPECT_TRUE(std::signbit(result.value.d));
}

}  // namespace
