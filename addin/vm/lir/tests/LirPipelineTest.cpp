// The writer chain's order, what its last-instruction recorder remembers, and the sequences
// the translator writes through it.
#include "vm/lir/LirPipeline.h"
#include "vm/lir/IrHelper.h"
#include "vm/lir/testing/LirEvaluator.h"

#include <gtest/gtest.h>

namespace {

using Op = LirOpcode;

TEST(LirPipelineTest, TheFilterStandsInTheChainOnlyWhenConfigured) {
    for (uint32_t flags : {LirConfig::kJitFlagRedundancyFilter, 0u}) {
        SCOPED_TRACE(flags);
        JitArena arena;
        LirConfig config = LirConfig::fromJitFlags(flags);
        LirChunkBuffer buffer(arena);
        LirPipeline pipeline(arena, buffer, &config);
        bool filtered = flags != 0;
        EXPECT_EQ(&pipeline.head(), &pipeline.folder());
        EXPECT_EQ(pipeline.filter() != nullptr, filtered);
        LirStage* afterFolder = pipeline.folder().next();
        EXPECT_EQ(afterFolder, filtered ? static_cast<LirStage*>(pipeline.filter()) : &pipeline.splice());
        EXPECT_EQ(pipeline.splice().next(), &pipeline.lastRecorder());
        EXPECT_EQ(pipeline.lastRecorder().next(), &pipeline.recorder());

        LirStage& head = pipeline.head();
        head.put0(Op::Start);
        LirIns* x = head.put1(Op::QuadToI32, head.putParam(0, 0));
        LirIns* sum = head.put2(Op::AddI32, x, head.putImmI32(40, false));
        EXPECT_EQ(head.put2(Op::AddI32, x, head.putImmI32(40, false)) == sum, filtered);
        EXPECT_EQ(pipeline.lastRecorder().last()->opcode(), Op::AddI32);
        // Folded away before the recorder: the last instruction is what the folder returned.
        EXPECT_EQ(head.put2(Op::AddI32, x, head.putImmI32(0, false)), x);
        EXPECT_EQ(pipeline.lastRecorder().last()->opcode(), Op::ImmI32) << "the zero constant was the last made";
    }
}

TEST(LirPipelineTest, HardeningBlindsConstantsFromTheBytecode) {
    JitArena arena;
    LirConfig config = LirConfig::fromJitFlags(LirConfig::kJitFlagHardening);
    EXPECT_TRUE(config.blindConstants);
    EXPECT_FALSE(config.redundancyFilter);
    LirChunkBuffer buffer(arena);
    LirPipeline pipeline(arena, buffer, &config);
    EXPECT_TRUE(pipeline.head().putImmI32(1000, true)->isUntrusted());
    EXPECT_FALSE(pipeline.head().putImmI32(1000, false)->isUntrusted());
}

TEST(LirPipelineTest, AFrontStageBecomesTheHead) {
    JitArena arena;
    LirConfig config;
    LirChunkBuffer buffer(arena);
    IrForwarder front(nullptr);
    LirPipeline pipeline(arena, buffer, &config, &front);
    EXPECT_EQ(&pipeline.head(), &front);
    EXPECT_EQ(front.next(), &pipeline.folder());
}

TEST(LirPipelineTest, LastInsRecorderSkipsTheOperationsItOnlyForwards) {
    JitArena arena;
    LirConfig config;
    LirChunkBuffer buffer(arena);
    LirRecorder recorder(buffer, &config);
    LastInsRecorder last(&recorder);
    last.put0(Op::Start);
    LirIns* param = last.putParam(0, 0);
    EXPECT_EQ(last.last(), param);
    last.putComment("not remembered");
    last.putPointerRecord(Op::ReportCodeAddress, nullptr);
    static const int guard = 0;
    LirIns* x = recorder.put1(Op::QuadToI32, param);
    last.putArithOrExit(Op::AddI32OrExit, x, x, &guard);
    last.putArithOrJump(Op::AddI32OrJump, x, x, nullptr);
    EXPECT_EQ(last.last(), param);
    LirIns* alloc = last.putStackAlloc(16);
    EXPECT_EQ(last.last(), alloc);
}

}  // namespace

namespace {

int64_t weigh(int64_t a, int32_t b, double c) { return a * 100 + b * 10 + static_cast<int64_t>(c); }

TEST(IrHelperTest, CallsTakeTheirArgumentsInSourceOrderAndThePrologueNamesTheSavedRegisters) {
    JitArena arena;
    LirConfig config;
    LirChunkBuffer buffer(arena);
    LirPipeline pipeline(arena, buffer, &config);
    IrHelper helper(pipeline.head());
    helper.emitPrologueParams();
    for (unsigned i = 0; i < LirChunkBuffer::kSavedRegisterParams; ++i) {
        ASSERT_NE(buffer.savedRegisterParams[i], nullptr);
        EXPECT_EQ(buffer.savedRegisterParams[i]->paramIndex(), i);
        EXPECT_EQ(buffer.savedRegisterParams[i]->paramKind(), 1);
    }
    static const HelperSignature descriptor = HelperSignature::impure(&weigh);
    EXPECT_EQ(helper.keepAlive(nullptr), nullptr);
    LirStage& head = pipeline.head();
    LirIns* a = head.putParam(0, 0);
    LirIns* b = head.put1(LirOpcode::QuadToI32, head.putParam(1, 0));
    LirIns* c = head.putImmDouble(7.9, false);
    LirIns* call = helper.callHelper(&descriptor, a, b, c);
    EXPECT_EQ(call->callArguments()[0], c) << "last argument first";
    EXPECT_EQ(call->callArguments()[2], a);
    LirIns* block = head.putStackAlloc(8);
    EXPECT_EQ(helper.keepAlive(block)->opcode(), LirOpcode::KeepQuad);
    EXPECT_EQ(helper.keepAlive(a), a);
    head.put1(LirOpcode::RetQuad, call);
    LirEvalInput input;
    input.params = {3, 4};
    input.savedRegisters = {0, 0, 0, 0, 0};
    LirEvalResult result = LirEvaluator::run(buffer, input);
    ASSERT_EQ(result.outcome, LirEvalResult::kReturned) << result.fault;
    EXPECT_EQ(result.value.quad, 347);
    EXPECT_EQ(IrHelper::argSize(&descriptor, 2), 8u);
}

// The interrupt check at a loop head: the stub runs only while the word is set, and the code
// goes on after the check with its values intact.
TEST(LirEvaluatorTest, CallStubIfSetRunsTheStubAndResumesAfterTheCallSite) {
    for (int32_t word : {0, 1}) {
        SCOPED_TRACE(word);
        JitArena arena;
        LirConfig config;
        LirChunkBuffer buffer(arena);
        LirPipeline pipeline(arena, buffer, &config);
        LirStage& head = pipeline.head();
        int32_t flag = word;
        int64_t stubRuns = 0;
        head.put0(Op::Start);
        LirIns* x = head.put1(Op::QuadToI32, head.putParam(0, 0));
        LirIns* counter = head.putImmQuad(reinterpret_cast<int64_t>(&stubRuns), false);
        LirIns* loaded = head.putLoad(Op::LoadI32, head.putImmQuad(reinterpret_cast<int64_t>(&flag), false), 0,
                                      kRegionOther, kLoadVolatile);
        LirIns* check = head.putBranch(Op::CallStubIfSet, loaded, nullptr);
        head.put1(Op::RetI32, head.put2(Op::AddI32, x, head.putImmI32(1, false)));
        LirIns* stub = head.put0(Op::Label);
        check->setOperand(2, stub);
        head.put0(Op::SaveAllRegisters);
        LirIns* runs = head.putLoad(Op::LoadQuad, counter, 0, kRegionOther, kLoadNormal);
        head.putStore(Op::StoreQuad, head.put2(Op::AddQuad, runs, head.putImmQuad(1, false)), counter, 0, kRegionOther);
        head.put0(Op::RestoreAllRegisters);
        head.put0(Op::ResumeAfterCallSite);
        head.put0(Op::RegisterRelease);
        LirEvalInput input;
        input.params = {41};
        input.memory = {LirMemoryRange{reinterpret_cast<uint8_t*>(&flag), sizeof flag},
                        LirMemoryRange{reinterpret_cast<uint8_t*>(&stubRuns), sizeof stubRuns}};
        LirEvalResult result = LirEvaluator::run(buffer, input);
        ASSERT_EQ(result.outcome, LirEvalResult::kReturned) << result.fault;
        EXPECT_EQ(result.value.i32, 42);
        EXPECT_EQ(stubRuns, word);
    }
}

}  // namespace
