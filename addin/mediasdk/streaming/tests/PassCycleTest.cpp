// A cycle's state between its passes: how a flush settles a pass's result, which tracks the next
// cycle steps, which switch reason the next profile marker gives, where a seek's batch begins.
#include <gtest/gtest.h>

#include "mediasdk/streaming/MediaResult.h"
#include "mediasdk/streaming/PassCycle.h"

using namespace mediasdk;

TEST(PassCycleTest, AFlushSettlesThePassResultOnceAndASpliceTakesOnlyItsOwnKeep) {
    struct Case {
        PassCycle::Flush flush;
        int32_t result;
        int32_t settled;
    } cases[] = {
        {PassCycle::kNoFlush, kParseError, kParseError},
        {PassCycle::kFlushKeep, kParseError, kSuccess},  // the kept samples are the pass
        {PassCycle::kFlushAbort, kSuccess, kOperationAborted},
    };
    for (const auto& c : cases) {
        PassCycle cycle;
        cycle.requestFlush(c.flush);
        EXPECT_EQ(cycle.settleFlush(c.result), c.settled) << c.flush;
        EXPECT_FALSE(cycle.flushing());
        EXPECT_EQ(cycle.settleFlush(c.result), c.result);
    }
    PassCycle cycle;
    cycle.requestFlush(PassCycle::kFlushAbort);
    EXPECT_FALSE(cycle.takeKeep());  // a stop or a seek outlives the splice step
    EXPECT_TRUE(cycle.aborting());
    cycle.requestFlush(PassCycle::kFlushKeep);
    EXPECT_TRUE(cycle.keeping());
    EXPECT_TRUE(cycle.takeKeep());
    EXPECT_FALSE(cycle.flushing());
}

TEST(PassCycleTest, StepsGatherTheTracksAndASkipMovesEveryOne) {
    PassCycle cycle;
    EXPECT_FALSE(cycle.stepsPending());
    cycle.addSteps(0x1, 0x4);
    cycle.addSteps(0x2, 0);
    EXPECT_EQ(cycle.advanceMask(), 0x3);
    EXPECT_EQ(cycle.holdMask(), 0x4);
    cycle.advanceAll();
    EXPECT_EQ(cycle.advanceMask(), -1);
    EXPECT_EQ(cycle.holdMask(), 0x4);  // a held track stays held
    cycle.skipAll();
    EXPECT_EQ(cycle.holdMask(), 0);
    EXPECT_TRUE(cycle.stepsPending());
    cycle.clearSteps();
    EXPECT_FALSE(cycle.stepsPending());
}

TEST(PassCycleTest, TheMarkerTakesTheFirstReasonGivenAndADecisionKeepsIt) {
    PassCycle cycle;
    cycle.setSwitchReason(kSwitchFailover);
    cycle.noteDecision(kSwitchDecision);
    EXPECT_EQ(cycle.takeSwitchReason(), kSwitchFailover);
    EXPECT_EQ(cycle.takeSwitchReason(), kSwitchNone);
    cycle.noteDecision(kSwitchForced);
    EXPECT_EQ(cycle.switchReason(), kSwitchForced);

    cycle.requestProfileSwitch();
    EXPECT_TRUE(cycle.takeProfileSwitch());
    EXPECT_FALSE(cycle.takeProfileSwitch());
}

TEST(PassCycleTest, TheEarliestLandingMovesTheBatchStartOnlyWhenTheBatchReadsOnFromIt) {
    PassCycle cycle;
    EXPECT_EQ(cycle.batchStart(10'000), 10'000);
    cycle.noteLanding(700);
    cycle.noteLanding(300);
    cycle.noteLanding(900);
    EXPECT_EQ(cycle.landing(), 300);
    EXPECT_EQ(cycle.batchStart(10'000), 10'000);  // the demuxers read the set from its start
    cycle.setReadsOn();
    EXPECT_EQ(cycle.batchStart(10'000), 10'300);
    cycle.clearLanding();
    EXPECT_EQ(cycle.landing(), kNoTime);
    EXPECT_EQ(cycle.batchStart(10'000), 10'000);
}

TEST(PassCycleTest, ANewPresentationStartsWithABitrateCheckAndNothingCarriedOver) {
    PassCycle cycle;
    cycle.skipAll();
    cycle.setError(kParseError);
    cycle.noteLanding(5);
    cycle.setReadsOn();
    cycle.setSwitchReason(kSwitchFailover);
    cycle.setBitrateCheck(false);
    cycle.reset();
    EXPECT_FALSE(cycle.stepsPending());
    EXPECT_EQ(cycle.error(), 0);
    EXPECT_EQ(cycle.batchStart(100), 100);
    EXPECT_EQ(cycle.switchReason(), kSwitchNone);
    EXPECT_TRUE(cycle.bitrateCheckDue());
}
