// The redundancy filter: reuse of constants, expressions, pure calls and loads, what ends a
// reuse (stores, impure calls, labels), settled conditions and suspension.
#include "vm/lir/RedundancyFilter.h"
#include "vm/lir/LirRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Op = LirOpcode;

int32_t pureAdd(int32_t a, int32_t b) { return a + b; }
void impureTouch(int64_t) {}

class RedundancyFilterTest : public ::testing::Test {
protected:
    RedundancyFilterTest() : buffer(arena), recorder(buffer, &config), filter(&recorder, 3, arena, &config) {
        recorder.put0(Op::Start);
        frame = recorder.putStackAlloc(64);
        other = recorder.putParam(0, 0);
        x = recorder.put1(Op::QuadToI32, other);
        y = recorder.put1(Op::QuadToI32, recorder.putParam(1, 0));
    }
    LirIns* loadValue() { return filter.putLoad(Op::LoadQuad, frame, 8, kRegionFrameValues, kLoadNormal); }

    JitArena arena;
    LirConfig config;
    LirChunkBuffer buffer;
    LirRecorder recorder;
    RedundancyFilter filter;
    LirIns* frame;
    LirIns* other;
    LirIns* x;
    LirIns* y;
};

TEST_F(RedundancyFilterTest, ConstantsMatchOnValueAndOnTheUntrustedBitWhenBlinding) {
    for (bool blinding : {true, false}) {
        SCOPED_TRACE(blinding ? "blinding" : "no blinding");
        config.blindConstants = blinding;
        filter.put0(Op::Label);
        for (int32_t value : {5, 16, 17, -1, 100000}) {
            LirIns* trusted = filter.putImmI32(value, false);
            LirIns* untrusted = filter.putImmI32(value, true);
            EXPECT_EQ(trusted == untrusted, !blinding) << value;
            EXPECT_EQ(filter.putImmI32(value, false), trusted);
            EXPECT_EQ(filter.putImmI32(value, true), untrusted);
        }
    }
    // 0..16 are direct-mapped; 17 and -1 go through the hash table.
    filter.put0(Op::Label);
    filter.putImmI32(16, false);
    EXPECT_EQ(filter.entryCount(RedundancyFilter::kSmallI32), 1u);
    EXPECT_EQ(filter.entryCount(RedundancyFilter::kI32), 0u);
    filter.putImmI32(17, false);
    filter.putImmI32(-1, false);
    EXPECT_EQ(filter.entryCount(RedundancyFilter::kI32), 2u);

    EXPECT_EQ(filter.putImmQuad(7, false), filter.putImmQuad(7, false));
    EXPECT_NE(filter.putImmDouble(0.0, false), filter.putImmDouble(-0.0, false)) << "doubles match by bit pattern";
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(filter.putImmDouble(nan, false), filter.putImmDouble(nan, false));
    EXPECT_EQ(filter.putImmFloat(1.5f, false), filter.putImmFloat(1.5f, false));
    LirFloat4 v{{1, 2, 3, 4}};
    LirFloat4 w{{1, 2, 3, 5}};
    EXPECT_EQ(filter.putImmFloat4(v, false), filter.putImmFloat4(v, false));
    EXPECT_NE(filter.putImmFloat4(v, false), filter.putImmFloat4(w, false));
}

TEST_F(RedundancyFilterTest, PureExpressionsAndCallsAreReusedImpureOnesAreNot) {
    LirIns* sum = filter.put2(Op::AddI32, x, y);
    EXPECT_EQ(filter.put2(Op::AddI32, x, y), sum);
    EXPECT_NE(filter.put2(Op::AddI32, y, x), sum);
    EXPECT_EQ(filter.put1(Op::NegI32, x), filter.put1(Op::NegI32, x));
    LirIns* select = filter.put3(Op::ChooseI32, sum, x, y);
    EXPECT_EQ(filter.put3(Op::ChooseI32, sum, x, y), select);
    EXPECT_NE(filter.put1(Op::RetI32, x), filter.put1(Op::RetI32, x));
    LirIns* label = recorder.put0(Op::Label);
    EXPECT_NE(filter.put2(Op::CallStubIfSet, x, label), filter.put2(Op::CallStubIfSet, x, label)) << "effects are kept";

    static const HelperSignature pure = HelperSignature::pure(&pureAdd);
    static const HelperSignature impure = HelperSignature::impure(&impureTouch);
    LirIns* arguments[2] = {x, y};
    LirIns* call = filter.putCall(&pure, arguments);
    LirIns* same[2] = {x, y};
    EXPECT_EQ(filter.putCall(&pure, same), call);
    LirIns* swapped[2] = {y, x};
    EXPECT_NE(filter.putCall(&pure, swapped), call);
    LirIns* touch[1] = {other};
    EXPECT_NE(filter.putCall(&impure, touch), filter.putCall(&impure, touch));
}

TEST_F(RedundancyFilterTest, LoadsAreReusedUntilTheirRegionIsWritten) {
    struct Row {
        const char* name;
        uint32_t storeRegions;
        bool reused;
    };
    const Row rows[] = {
        {"store to the value array", kRegionFrameValues, false},
        {"store to the tag array", kRegionFrameTags, true},
        {"store to other memory", kRegionOther, true},
        {"store to any memory", kRegionAny, false},
        {"store to values and tags", kRegionFrameValues | kRegionFrameTags, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        filter.put0(Op::Label);
        LirIns* first = loadValue();
        EXPECT_EQ(loadValue(), first);
        filter.putStore(Op::StoreQuad, other, frame, 48, row.storeRegions);
        EXPECT_EQ(loadValue() == first, row.reused);
    }
    // A load naming several regions is forgotten on any store.
    filter.put0(Op::Label);
    LirIns* wide = filter.putLoad(Op::LoadQuad, other, 0, kRegionAny, kLoadNormal);
    EXPECT_EQ(filter.putLoad(Op::LoadQuad, other, 0, kRegionAny, kLoadNormal), wide);
    filter.putStore(Op::StoreQuad, other, frame, 48, kRegionFrameTags);
    EXPECT_NE(filter.putLoad(Op::LoadQuad, other, 0, kRegionAny, kLoadNormal), wide);
    // Loads differing in displacement, opcode or region are different.
    LirIns* a = filter.putLoad(Op::LoadQuad, frame, 0, kRegionFrameValues, kLoadNormal);
    EXPECT_NE(filter.putLoad(Op::LoadQuad, frame, 8, kRegionFrameValues, kLoadNormal), a);
    EXPECT_NE(filter.putLoad(Op::LoadI32, frame, 0, kRegionFrameValues, kLoadNormal), a);
    // Volatile loads are never reused.
    EXPECT_NE(filter.putLoad(Op::LoadQuad, frame, 0, kRegionFrameValues, kLoadVolatile),
              filter.putLoad(Op::LoadQuad, frame, 0, kRegionFrameValues, kLoadVolatile));
}

TEST_F(RedundancyFilterTest, InvariantLoadsSurviveStoresAndCallsButNotLabels) {
    static const HelperSignature impure = HelperSignature::impure(&impureTouch);
    LirIns* invariant = filter.putLoad(Op::LoadQuad, other, 16, kRegionOther, kLoadInvariant);
    filter.putStore(Op::StoreQuad, other, other, 16, kRegionAny);
    LirIns* arguments[1] = {other};
    filter.putCall(&impure, arguments);
    EXPECT_EQ(filter.putLoad(Op::LoadQuad, other, 16, kRegionOther, kLoadInvariant), invariant);
    // An impure call writes everything: normal loads start again.
    LirIns* normal = filter.putLoad(Op::LoadQuad, other, 16, kRegionOther, kLoadNormal);
    filter.putCall(&impure, arguments);
    EXPECT_NE(filter.putLoad(Op::LoadQuad, other, 16, kRegionOther, kLoadNormal), normal);
    filter.put0(Op::Label);
    EXPECT_NE(filter.putLoad(Op::LoadQuad, other, 16, kRegionOther, kLoadInvariant), invariant);
}

TEST_F(RedundancyFilterTest, LargeDisplacementsShareTheirAddressComputation) {
    LirIns* first = filter.putLoad(Op::LoadI32, other, 40000, kRegionOther, kLoadNormal);
    EXPECT_EQ(first->loadBase()->opcode(), Op::AddQuad);
    EXPECT_EQ(filter.putLoad(Op::LoadI32, other, 40000, kRegionOther, kLoadNormal), first);
    LirIns* store = filter.putStore(Op::StoreI32, x, other, 40000, kRegionOther);
    EXPECT_EQ(store->storeBase(), first->loadBase());
    EXPECT_NE(filter.putLoad(Op::LoadI32, other, 40000, kRegionOther, kLoadNormal), first);
}

TEST_F(RedundancyFilterTest, ExitsSettleTheirConditions) {
    static const int guard = 0;
    LirIns* less = filter.put2(Op::LtI32, x, y);
    LirIns* exit = filter.putExit(Op::ExitIfTrue, less, &guard);
    EXPECT_EQ(filter.putExit(Op::ExitIfTrue, less, &guard), exit) << "a second identical exit is the first";
    LirIns* again = filter.put2(Op::LtI32, x, y);
    ASSERT_EQ(again->opcode(), Op::ImmI32);
    EXPECT_EQ(again->immI32(), 0);

    LirIns* greater = filter.put2(Op::GtI32, x, y);
    filter.putExit(Op::ExitIfFalse, greater, &guard);
    LirIns* known = filter.put2(Op::GtI32, x, y);
    ASSERT_EQ(known->opcode(), Op::ImmI32);
    EXPECT_EQ(known->immI32(), 1);
    // A label forgets what the exits settled.
    filter.put0(Op::Label);
    EXPECT_EQ(filter.put2(Op::GtI32, x, y)->opcode(), Op::GtI32);
}

TEST_F(RedundancyFilterTest, SuspendedCodeReusesButEntersNothingAndItsLabelsClearNothing) {
    LirIns* before = filter.put2(Op::AddI32, x, y);
    filter.raiseSuspension();
    filter.put0(Op::Label);
    EXPECT_EQ(filter.put2(Op::AddI32, x, y), before) << "the label inside cleared nothing";
    LirIns* inside = filter.put2(Op::SubI32, x, y);
    EXPECT_NE(filter.put2(Op::SubI32, x, y), inside) << "nothing written inside is entered";
    LirIns* constant = filter.putImmI32(1234, false);
    static const int guard = 0;
    LirIns* less = filter.put2(Op::LtI32, x, y);
    filter.putExit(Op::ExitIfTrue, less, &guard);
    filter.lowerSuspension();
    EXPECT_NE(filter.putImmI32(1234, false), constant);
    EXPECT_EQ(filter.put2(Op::AddI32, x, y), before);
    EXPECT_EQ(filter.put2(Op::LtI32, x, y)->opcode(), Op::LtI32) << "an exit inside settles nothing after";
}

TEST_F(RedundancyFilterTest, TablesGrowAndKeepEveryEntry) {
    EXPECT_EQ(filter.capacity(RedundancyFilter::kQuad), 16u);
    std::vector<LirIns*> first;
    for (int64_t v = 0; v < 1000; ++v) {
        first.push_back(filter.putImmQuad(v * 7919, false));
    }
    EXPECT_EQ(filter.entryCount(RedundancyFilter::kQuad), 1000u);
    EXPECT_GE(filter.capacity(RedundancyFilter::kQuad), 2048u);
    EXPECT_LT(4 * (filter.entryCount(RedundancyFilter::kQuad) + 1), 3 * filter.capacity(RedundancyFilter::kQuad));
    for (int64_t v = 0; v < 1000; ++v) {
        ASSERT_EQ(filter.putImmQuad(v * 7919, false), first[static_cast<size_t>(v)]) << v;
    }
}

}  // namespace
