// Records written by the recorder and read back by the backward reader: every opcode's layout,
// chunk changes, large displacements and stack blocks.
#include "vm/lir/LirBackwardReader.h"
#include "vm/lir/LirChunkBuffer.h"
#include "vm/lir/LirPrinter.h"
#include "vm/lir/LirRecorder.h"
#include "vm/lir/testing/LirEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Op = LirOpcode;

int64_t fakeHelper(int64_t a, int32_t b, double c) { return a + b + static_cast<int64_t>(c); }

class LirRecordTest : public ::testing::Test {
protected:
    LirRecordTest() : buffer(arena), recorder(buffer, &config) {}

    std::vector<LirIns*> readBack() {
        std::vector<LirIns*> records;
        LirBackwardReader reader(buffer);
        while (LirIns* ins = reader.read()) {
            records.push_back(ins);
        }
        return records;
    }

    JitArena arena;
    LirConfig config;
    LirChunkBuffer buffer;
    LirRecorder recorder;
};

TEST_F(LirRecordTest, EveryOpcodeIsReadBackWithItsOperandsBeforeItsHeader) {
    // Calls by result type.
    static const HelperSignature signatures[] = {
        HelperSignature::impure(static_cast<void (*)(int64_t)>(nullptr)),
        HelperSignature::impure(static_cast<int32_t (*)()>(nullptr)),
        HelperSignature::impure(&fakeHelper),
        HelperSignature::impure(static_cast<double (*)(double)>(nullptr)),
        HelperSignature::impure(static_cast<float (*)(float)>(nullptr)),
        HelperSignature::impure(static_cast<LirFloat4 (*)(int64_t)>(nullptr)),
    };
    struct Written {
        LirIns* ins;
        Op op;
    };
    std::vector<Written> written;
    written.push_back({recorder.put0(Op::Start), Op::Start});
    LirIns* x = recorder.putParam(0, 0);
    LirIns* y = recorder.putParam(1, 1);
    written.push_back({x, Op::Param});
    written.push_back({y, Op::Param});
    EXPECT_EQ(buffer.savedRegisterParams[1], y);
    static const int guard = 0;
    LirIns* label = recorder.put0(Op::Label);
    written.push_back({label, Op::Label});

    // The rounds cross chunk boundaries at different records.
    for (int round = 0; round < 6; ++round) {
        for (unsigned n = 0; n < 256; ++n) {
            if (!lirOpcodeInUse(n) || n == 0 || n == 3 || n == 5) {
                continue;
            }
            auto op = static_cast<Op>(n);
            LirIns* ins = nullptr;
            switch (lirLayout(op)) {
            case kLayoutHeaderOnly:
                ins = recorder.put0(op);
                EXPECT_EQ(ins->word(0), lirHeader(op));
                break;
            case kLayoutOneOperand:
                if (op == Op::Comment) {
                    ins = recorder.putComment("a comment");
                    EXPECT_STREQ(reinterpret_cast<const char*>(ins->operand(1)), "a comment");
                } else {
                    ins = recorder.put1(op, x);
                    EXPECT_EQ(ins->operand(1), x);
                }
                break;
            case kLayoutSelector:
                ins = recorder.putSwizzle(x, 0x1B);
                EXPECT_EQ(ins->operand(1), x);
                EXPECT_EQ(ins->swizzleSelector(), 0x1B);
                break;
            case kLayoutTwoOperands:
                if (op == Op::Exit || op == Op::ExitIfTrue || op == Op::ExitIfFalse) {
                    ins = recorder.putExit(op, x, &guard);
                    EXPECT_EQ(ins->word(2), reinterpret_cast<uintptr_t>(&guard));
                } else if (op == Op::Jump || op == Op::JumpIfTrue || op == Op::JumpIfFalse) {
                    ins = recorder.putBranch(op, x, label);
                    EXPECT_EQ(ins->operand(2), label);
                } else {
                    ins = recorder.put2(op, x, y);
                    EXPECT_EQ(ins->word(1), reinterpret_cast<uintptr_t>(x)) << "operand 1 at header - 8";
                    EXPECT_EQ(ins->word(2), reinterpret_cast<uintptr_t>(y)) << "operand 2 at header - 16";
                }
                break;
            case kLayoutThreeOperands:
                if (op >= Op::AddI32OrExit && op <= Op::MulI32OrExit) {
                    ins = recorder.putArithOrExit(op, x, y, &guard);
                    EXPECT_EQ(ins->word(3), reinterpret_cast<uintptr_t>(&guard));
                } else if (op >= Op::AddI32OrJump && op <= Op::SubQuadOrJump) {
                    ins = recorder.putArithOrJump(op, x, y, label);
                    EXPECT_EQ(ins->operand(3), label);
                } else {
                    ins = recorder.put3(op, x, y, label);
                    EXPECT_EQ(ins->operand(3), label);
                }
                EXPECT_EQ(ins->operand(1), x);
                EXPECT_EQ(ins->operand(2), y);
                break;
            case kLayoutFourOperands:
                ins = recorder.put4(op, x, y, label, x);
                EXPECT_EQ(ins->operand(3), label);
                EXPECT_EQ(ins->operand(4), x);
                break;
            case kLayoutLoad:
                ins = recorder.putLoad(op, x, -8, kRegionFrameTags, kLoadVolatile);
                EXPECT_EQ(ins->loadBase(), x);
                EXPECT_EQ(LirIns::accessDisplacement(ins->loadAccess()), -8);
                EXPECT_EQ(LirIns::accessRegionCode(ins->loadAccess()), 1);
                EXPECT_EQ(LirIns::accessLoadKind(ins->loadAccess()), kLoadVolatile);
                break;
            case kLayoutStore:
                ins = recorder.putStore(op, y, x, 24, kRegionOther | kRegionFrameValues);
                EXPECT_EQ(ins->storeValue(), y);
                EXPECT_EQ(ins->storeBase(), x);
                EXPECT_EQ(ins->storeAccess(), 24u | 99u << 16);
                break;
            case kLayoutCall: {
                const HelperSignature& signature = signatures[n - static_cast<unsigned>(Op::CallVoid)];
                LirIns* arguments[3] = {y, x, y};
                ins = recorder.putCall(&signature, arguments);
                EXPECT_EQ(ins->callSignature(), &signature);
                unsigned count = signature.argumentCount();
                if (count == 0) {
                    EXPECT_EQ(ins->callArguments(), nullptr);
                } else {
                    EXPECT_NE(ins->callArguments(), arguments);
                    EXPECT_EQ(std::memcmp(ins->callArguments(), arguments, count * sizeof(LirIns*)), 0);
                }
                break;
            }
            case kLayoutPayload32:
                if (op == Op::ImmI32) {
                    ins = recorder.putImmI32(-7, false);
                    EXPECT_EQ(ins->immI32(), -7);
                } else if (op == Op::ImmFloat) {
                    ins = recorder.putImmFloat(2.5f, false);
                    EXPECT_EQ(ins->immFloat(), 2.5f);
                } else {
                    ins = recorder.putStackAlloc(13);
                    EXPECT_EQ(ins->payload(), 4u);
                }
                break;
            case kLayoutPayload64:
                if (op == Op::ImmQuad) {
                    ins = recorder.putImmQuad(INT64_MIN + 3, false);
                    EXPECT_EQ(ins->immQuad(), INT64_MIN + 3);
                } else {
                    ins = recorder.putImmDouble(-0.0, false);
                    EXPECT_TRUE(std::signbit(ins->immDouble()));
                }
                break;
            case kLayoutPayload128: {
                LirFloat4 value{{1.0f, -2.0f, 3.5f, 4.25f}};
                ins = recorder.putImmFloat4(value, false);
                EXPECT_EQ(ins->immFloat4(), value);
                break;
            }
            case kLayoutJumpTable:
                ins = recorder.putJumpTable(x, 3);
                EXPECT_EQ(ins->jumpTableIndex(), x);
                EXPECT_EQ(ins->jumpTableCount(), 3u);
                for (unsigned i = 0; i < 3; ++i) {
                    EXPECT_EQ(ins->jumpTableTargets()[i], nullptr);
                }
                break;
            case kLayoutPointer:
                ins = recorder.putPointerRecord(op, &guard);
                EXPECT_EQ(ins->payload(), reinterpret_cast<uintptr_t>(&guard));
                break;
            default: ADD_FAILURE() << "no writer for " << lirOpcodeName(op); continue;
            }
            ASSERT_NE(ins, nullptr);
            EXPECT_EQ(ins->opcode(), op) << lirOpcodeName(op);
            EXPECT_EQ(ins->header() >> 32, 0u);
            written.push_back({ins, op});
        }
    }
    EXPECT_GE(buffer.chunkCount(), 3u);
    std::vector<LirIns*> records = readBack();
    ASSERT_EQ(records.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(records[records.size() - 1 - i], written[i].ins)
            << "record " << i << " " << lirOpcodeName(written[i].op);
    }
}

TEST_F(LirRecordTest, ARecordThatFillsAChunkIsFollowedByASkipLinkingBack) {
    LirIns* last = recorder.put0(Op::Start);
    // 8-byte records: the 1000th ends exactly at the chunk's end.
    for (int i = 1; i < 1000; ++i) {
        ASSERT_EQ(buffer.chunkCount(), 1u) << i;
        last = recorder.put0(Op::RegisterFence);
    }
    EXPECT_EQ(buffer.chunkCount(), 2u);
    LirIns* skip = buffer.last();
    EXPECT_EQ(skip->opcode(), Op::Skip);
    EXPECT_EQ(skip->skipLink(), last);
    // A record too large for the rest of a chunk goes into the next one, behind a Skip that
    // links back to the record before it.
    LirIns* before = last;
    while (buffer.chunkCount() == 2) {
        before = last;
        last = recorder.put2(Op::AddI32, before, before);
    }
    EXPECT_EQ(buffer.last(), last);
    auto* skip2 = reinterpret_cast<LirIns*>(reinterpret_cast<uint8_t*>(last) - 24);
    EXPECT_EQ(skip2->opcode(), Op::Skip);
    EXPECT_EQ(skip2->skipLink(), before);
    LirIns* after = recorder.put0(Op::Label);
    std::vector<LirIns*> records = readBack();
    EXPECT_EQ(records[0], after);
    EXPECT_EQ(records[1], last);
    EXPECT_EQ(records[2], before);
    EXPECT_EQ(records.back()->opcode(), Op::Start);
    for (LirIns* ins : records) {
        EXPECT_NE(ins->opcode(), Op::Skip);
    }
}

TEST_F(LirRecordTest, DisplacementsBeyond16BitsMoveIntoTheAddress) {
    config.blindConstants = true;
    recorder.put0(Op::Start);
    LirIns* base = recorder.putParam(0, 0);
    struct Row {
        int32_t displacement;
        bool moved;
        bool untrusted;
    };
    const Row rows[] = {{40000, true, true},   {-40000, true, true},   {-4096, false, false},
                        {32767, false, false}, {-32768, false, false}, {32768, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.displacement);
        for (bool store : {false, true}) {
            LirIns* ins = store ? recorder.putStore(Op::StoreI32, base, base, row.displacement, kRegionOther)
                                : recorder.putLoad(Op::LoadI32, base, row.displacement, kRegionOther, kLoadNormal);
            LirIns* address = store ? ins->storeBase() : ins->loadBase();
            uint32_t access = store ? ins->storeAccess() : ins->loadAccess();
            if (!row.moved) {
                EXPECT_EQ(address, base);
                EXPECT_EQ(LirIns::accessDisplacement(access), row.displacement);
                continue;
            }
            EXPECT_EQ(LirIns::accessDisplacement(access), 0);
            ASSERT_EQ(address->opcode(), Op::AddQuad);
            EXPECT_EQ(address->operand(1), base);
            LirIns* offset = address->operand(2);
            ASSERT_EQ(offset->opcode(), Op::ImmQuad);
            EXPECT_EQ(offset->immQuad(), row.displacement);
            EXPECT_EQ(offset->isUntrusted(), row.untrusted);
        }
    }
    // Without blinding the moved displacement is a plain constant.
    config.blindConstants = false;
    LirIns* load = recorder.putLoad(Op::LoadI32, base, 40000, kRegionOther, kLoadNormal);
    EXPECT_FALSE(load->loadBase()->operand(2)->isUntrusted());
}

TEST_F(LirRecordTest, RegionCodesStackUnitsAndUntrustedConstants) {
    const std::pair<uint32_t, uint8_t> regions[] = {{1, 0}, {2, 1}, {4, 2}, {6, 99}, {kRegionAny, 99}, {0, 99}};
    for (auto [set, code] : regions) {
        EXPECT_EQ(lirRegionCode(set), code) << set;
    }
    const std::pair<uint32_t, uint64_t> units[] = {{0, 0}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {128, 32}};
    for (auto [bytes, expected] : units) {
        EXPECT_EQ(recorder.putStackAlloc(bytes)->payload(), expected) << bytes;
    }
    EXPECT_FALSE(recorder.putImmI32(5, true)->isUntrusted()) << "blinding off";
    config.blindConstants = true;
    EXPECT_TRUE(recorder.putImmI32(5, true)->isUntrusted());
    EXPECT_TRUE(recorder.putImmDouble(1.5, true)->isUntrusted());
    EXPECT_FALSE(recorder.putImmQuad(5, false)->isUntrusted());
    EXPECT_EQ(recorder.putImmI32(5, true)->header(), lirHeader(Op::ImmI32) | kLirUntrustedBit);
}

}  // namespace

namespace {

TEST(LirPrinterTest, AUnitPrintsOneLineAnInstructionInWrittenOrder) {
    JitArena arena;
    LirConfig config;
    config.blindConstants = true;
    LirChunkBuffer buffer(arena);
    LirRecorder recorder(buffer, &config);
    recorder.put0(LirOpcode::Start);
    LirIns* base = recorder.putParam(0, 0);
    LirIns* frame = recorder.putStackAlloc(16);
    LirIns* five = recorder.putImmI32(5, true);
    LirIns* value = recorder.putLoad(LirOpcode::LoadI32, base, -8, kRegionOther, kLoadInvariant);
    LirIns* sum = recorder.put2(LirOpcode::AddI32, value, five);
    recorder.putStore(LirOpcode::StoreI32, sum, frame, 4, kRegionFrameValues);
    LirIns* label = recorder.put0(LirOpcode::Label);
    recorder.putBranch(LirOpcode::JumpIfTrue, sum, label);
    recorder.putComment("done");
    recorder.put1(LirOpcode::RetI32, sum);
    EXPECT_EQ(LirPrinter::print(buffer), "Start\n"
                                         "n1 = Param 0 kind 0\n"
                                         "n2 = StackAlloc 4 units\n"
                                         "n3 = ImmI32 untrusted 5\n"
                                         "n4 = LoadI32 [n1-8] region 2 invariant\n"
                                         "n5 = AddI32 n4, n3\n"
                                         "StoreI32 n5, [n2+4] region 0\n"
                                         "n7: Label\n"
                                         "JumpIfTrue n5, n7\n"
                                         "Comment \"done\"\n"
                                         "RetI32 n5\n");
}

}  // namespace

namespace {

// putChoose and putTypedStore, evaluated: the select gives the if-true arm exactly when the
// condition is non-zero, in both of its forms.
TEST(LirStageHelpersTest, ChooseSelectsTheArmTheConditionNamesInBothForms) {
    for (bool mayUseSelect : {true, false}) {
        for (bool comparison : {true, false}) {
            for (int64_t condition : {0, 1, 7, -1}) {
                SCOPED_TRACE(testing::Message() << "select " << mayUseSelect << " comparison " << comparison
                                                << " condition " << condition);
                JitArena arena;
                LirConfig config;
                LirChunkBuffer buffer(arena);
                LirRecorder recorder(buffer, &config);
                recorder.put0(LirOpcode::Start);
                LirIns* c = recorder.put1(LirOpcode::QuadToI32, recorder.putParam(0, 0));
                if (comparison) {
                    c = recorder.put2(LirOpcode::GtU32, c, recorder.putImmI32(0, false));
                }
                LirIns* t = recorder.putImmI32(111, false);
                LirIns* f = recorder.putImmI32(-222, false);
                LirIns* chosen = recorder.putChoose(c, t, f, mayUseSelect);
                EXPECT_EQ(chosen->opcode(), mayUseSelect ? LirOpcode::ChooseI32 : LirOpcode::OrI32);
                int32_t slot = 0;
                recorder.putTypedStore(chosen, recorder.putParam(1, 0), 0, kRegionOther);
                recorder.put1(LirOpcode::RetI32, chosen);
                LirEvalInput input;
                input.params = {condition, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&slot))};
                input.memory = {{reinterpret_cast<uint8_t*>(&slot), sizeof slot}};
                LirEvalResult result = LirEvaluator::run(buffer, input);
                ASSERT_EQ(result.outcome, LirEvalResult::kReturned) << result.fault;
                int32_t expected = condition != 0 ? 111 : -222;
                EXPECT_EQ(result.value.i32, expected);
                EXPECT_EQ(slot, expected);
            }
        }
    }
}

TEST(LirStageHelpersTest, TypedStoresFollowTheValuesResultType) {
    JitArena arena;
    LirConfig config;
    LirChunkBuffer buffer(arena);
    LirRecorder recorder(buffer, &config);
    LirIns* base = recorder.putParam(0, 0);
    const std::pair<LirIns*, LirOpcode> rows[] = {
        {recorder.putImmI32(1, false), LirOpcode::StoreI32},
        {recorder.putImmQuad(1, false), LirOpcode::StoreQuad},
        {recorder.putImmDouble(1, false), LirOpcode::StoreDouble},
        {recorder.putImmFloat(1, false), LirOpcode::StoreFloat},
        {recorder.putImmFloat4({{1, 1, 1, 1}}, false), LirOpcode::StoreFloat4},
        {base, LirOpcode::StoreQuad},
    };
    for (auto [value, op] : rows) {
        EXPECT_EQ(recorder.putTypedStore(value, base, 0, kRegionOther)->opcode(), op) << lirOpcodeName(op);
    }
}

}  // namespace
