// The head stage's caches of local values and tags and its non-null facts.
#include "vm/lir/LocalValueTracker.h"
#include "vm/lir/LirRecorder.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Op = LirOpcode;

void makeRest(int64_t) {}

class LocalValueTrackerTest : public ::testing::Test {
protected:
    static constexpr uint32_t kVars = 6;  // locals 0-2, one scope slot (3), two stack slots (4, 5)
    static constexpr uint32_t kRest = 2;

    LocalValueTrackerTest()
        : buffer(arena), recorder(buffer, &config), tracker(&recorder, arena, kVars, 3, 4, kRest, 100) {
        recorder.put0(Op::Start);
        vars = recorder.putStackAlloc(kVars * 8);
        tags = recorder.putStackAlloc(kVars);
        tracker.setBases(vars, tags, 0);
        object = recorder.putParam(0, 0);
        tracker.addNonNull(object);
    }
    LirIns* loadLocal(uint32_t slot) {
        return tracker.putLoad(Op::LoadQuad, vars, static_cast<int32_t>(slot * 8), kRegionFrameValues, kLoadNormal);
    }
    void storeLocal(uint32_t slot, LirIns* value) {
        tracker.putStore(Op::StoreQuad, value, vars, static_cast<int32_t>(slot * 8), kRegionFrameValues);
    }
    void sync(std::set<uint32_t> nonNull, uint32_t scopeDepth, uint32_t stackDepth, bool flagged) {
        facts = nonNull;
        tracker.initFromFrameState({scopeDepth, stackDepth, flagged,
                                    [](const void* context, uint32_t slot) {
                                        return static_cast<const std::set<uint32_t>*>(context)->count(slot) != 0;
                                    },
                                    &facts});
    }

    JitArena arena;
    LirConfig config;
    LirChunkBuffer buffer;
    LirRecorder recorder;
    LocalValueTracker tracker;
    LirIns* vars;
    LirIns* tags;
    LirIns* object;
    std::set<uint32_t> facts;
};

TEST_F(LocalValueTrackerTest, LoadsOfALocalGiveTheLastLoadOrStore) {
    LirIns* first = loadLocal(1);
    EXPECT_EQ(loadLocal(1), first) << "no store between: one load";
    EXPECT_NE(loadLocal(0), first);
    LirIns* value = recorder.putImmQuad(44, false);
    storeLocal(1, value);
    EXPECT_EQ(loadLocal(1), value);
    // Tags are cached apart from values.
    LirIns* tag = tracker.putLoad(Op::LoadU8, tags, 1, kRegionFrameTags, kLoadNormal);
    EXPECT_EQ(tracker.putLoad(Op::LoadU8, tags, 1, kRegionFrameTags, kLoadNormal), tag);
    LirIns* newTag = recorder.putImmI32(3, false);
    tracker.putStore(Op::StoreI8, newTag, tags, 1, kRegionFrameTags);
    EXPECT_EQ(tracker.putLoad(Op::LoadU8, tags, 1, kRegionFrameTags, kLoadNormal), newTag);
    EXPECT_EQ(loadLocal(1), value);
    // Other bases pass through.
    EXPECT_NE(tracker.putLoad(Op::LoadQuad, object, 8, kRegionOther, kLoadNormal),
              tracker.putLoad(Op::LoadQuad, object, 8, kRegionOther, kLoadNormal));
}

TEST_F(LocalValueTrackerTest, StoresCarryNonNullFactsToTheLocal) {
    storeLocal(0, object);
    EXPECT_TRUE(tracker.localKnownNonNull(0));
    storeLocal(0, recorder.putImmQuad(1, false));
    EXPECT_FALSE(tracker.localKnownNonNull(0));
    sync({0, 1}, 1, 0, false);
    LirIns* loaded = loadLocal(1);
    EXPECT_TRUE(tracker.isNonNull(loaded));
}

TEST_F(LocalValueTrackerTest, TheLazyRestLocalIsNeverKnownNonNull) {
    static const HelperSignature rest = HelperSignature::impure(&makeRest);
    tracker.setLazyRestHelper(&rest);
    storeLocal(kRest, object);
    sync({kRest}, 0, 0, false);
    LirIns* before = loadLocal(kRest);
    EXPECT_EQ(before, object);
    LirIns* arguments[1] = {object};
    tracker.putCall(&rest, arguments);
    LirIns* after = loadLocal(kRest);
    EXPECT_NE(after, object) << "the helper replaced the array";
    EXPECT_FALSE(tracker.isNonNull(after));
}

TEST_F(LocalValueTrackerTest, FrameStatesSetFactsOfLiveSlotsOnly) {
    // Without the flags facts are only added; dead slots lose theirs.
    sync({0, 3, 4}, 1, 1, false);
    EXPECT_TRUE(tracker.localKnownNonNull(0));
    EXPECT_TRUE(tracker.localKnownNonNull(3));
    EXPECT_TRUE(tracker.localKnownNonNull(4));
    sync({}, 1, 0, false);
    EXPECT_TRUE(tracker.localKnownNonNull(0)) << "kept";
    EXPECT_FALSE(tracker.localKnownNonNull(4)) << "the stack slot is dead";
    // At a branch or catch target the frame state decides alone.
    sync({1}, 0, 0, true);
    EXPECT_FALSE(tracker.localKnownNonNull(0));
    EXPECT_TRUE(tracker.localKnownNonNull(1));
    EXPECT_FALSE(tracker.localKnownNonNull(3)) << "scope slot beyond the depth";
}

TEST_F(LocalValueTrackerTest, ALabelKnowsWhatEveryEdgeAgreesOn) {
    // Locals 0 and 1 hold one value on both edges, local 2 another per edge; local 0's value is
    // checked on the second edge only, local 1's on both.
    LirIns* shared = loadLocal(0);
    LirIns* checked = loadLocal(1);
    tracker.addNonNull(checked);
    LocalValueTracker::EdgeFacts* facts = tracker.newEdgeFacts();
    LocalValueTracker::EdgeFacts* loopFacts = tracker.newEdgeFacts();
    storeLocal(2, recorder.putImmQuad(8, false));
    tracker.mergeInto(*facts);
    tracker.mergeInto(*loopFacts);
    tracker.addNonNull(shared);
    storeLocal(2, recorder.putImmQuad(9, false));
    tracker.mergeInto(*facts);
    const LocalValueTracker::FrameFacts frame{0, 0, false, [](const void*, uint32_t) { return false; }, nullptr};
    tracker.placeLabel(facts, frame);
    EXPECT_EQ(loadLocal(0), shared);
    EXPECT_EQ(loadLocal(1), checked);
    LirIns* fresh = loadLocal(2);
    EXPECT_EQ(fresh->opcode(), Op::LoadQuad) << "the edges disagree: a fresh load";
    EXPECT_FALSE(tracker.isNonNull(shared)) << "checked on one edge only";
    EXPECT_TRUE(tracker.isNonNull(checked));
    // A loop head or handler entry takes on nothing from its edges seen so far.
    const LocalValueTracker::FrameFacts head{0, 0, true, [](const void*, uint32_t) { return false; }, nullptr};
    tracker.placeLabel(loopFacts, head);
    EXPECT_NE(loadLocal(0), shared);
    EXPECT_FALSE(tracker.isNonNull(checked));
    // Nor does a label no edge reaches.
    tracker.placeLabel(tracker.newEdgeFacts(), frame);
    EXPECT_NE(loadLocal(1), checked);
}

TEST_F(LocalValueTrackerTest, StraightLineCodeEndsAtAReturnNotAtALabel) {
    EXPECT_TRUE(tracker.live());
    tracker.put0(Op::Label);
    EXPECT_TRUE(tracker.live());
    tracker.put1(Op::RetQuad, object);
    EXPECT_FALSE(tracker.live());
}

}  // namespace
