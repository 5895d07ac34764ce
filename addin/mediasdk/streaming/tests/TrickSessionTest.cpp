// One trick play's state: the companion's state saved once per trick play and given back once,
// a parse error let through only after a clean cycle, the redownload limit, a start taken up.
#include <gtest/gtest.h>

#include "mediasdk/streaming/TrickPlayCompanion.h"
#include "mediasdk/streaming/TrickSession.h"

using namespace mediasdk;

namespace {

struct Companion : TrickPlayCompanion {
    uint8_t state = 7;
    int reads = 0;
    uint8_t companionState() override { return ++reads, state; }
    void setCompanionState(uint8_t value) override { state = value; }
};

}  // namespace

TEST(TrickSessionTest, TheCompanionStateFromBeforeTrickPlayIsSavedOnceAndGivenBackOnce) {
    Companion companion;
    TrickSession trick;
    uint8_t saved = 0;
    EXPECT_EQ(trick.takeSavedCompanion(&saved), nullptr);  // no companion, nothing saved
    trick.setCompanion(&companion);
    EXPECT_EQ(trick.takeSavedCompanion(&saved), nullptr);  // not quieted yet
    trick.quietCompanion();
    EXPECT_EQ(companion.state, 0);
    trick.quietCompanion();  // a change of speed: the state it switched off is not saved
    EXPECT_EQ(companion.reads, 1);
    EXPECT_EQ(trick.takeSavedCompanion(&saved), &companion);
    EXPECT_EQ(saved, 7);
    EXPECT_EQ(trick.takeSavedCompanion(&saved), nullptr);
    // The next trick play saves afresh.
    companion.state = 5;
    trick.quietCompanion();
    EXPECT_EQ(trick.takeSavedCompanion(&saved), &companion);
    EXPECT_EQ(saved, 5);
}

TEST(TrickSessionTest, AParseErrorPassesOnlyAfterACycleWithoutOne) {
    TrickSession trick;
    const struct {
        bool parseError;
        bool forgiven;
    } cycles[] = {{true, true}, {true, false}, {false, false}, {true, true}, {false, false}};
    for (const auto& c : cycles) EXPECT_EQ(trick.forgiveParseError(c.parseError), c.forgiven);
    trick.forgiveParseError(true);
    trick.startTimeline();  // a new start forgets the cycle before
    EXPECT_TRUE(trick.forgiveParseError(true));
}

TEST(TrickSessionTest, RedownloadsCountInARowUpToTheLimit) {
    TrickSession trick;
    EXPECT_FALSE(trick.redownloadOverLimit(2));
    EXPECT_FALSE(trick.redownloadOverLimit(2));
    EXPECT_TRUE(trick.redownloadOverLimit(2));
    trick.clearRedownloads();
    EXPECT_FALSE(trick.redownloadOverLimit(2));
    trick.startTimeline();
    EXPECT_FALSE(trick.redownloadOverLimit(1));
}

TEST(TrickSessionTest, AStartWaitsForTheWorkerAndAnEndLeavesNormalPlay) {
    TrickSession trick;
    EXPECT_FALSE(trick.running());
    trick.begin(4000, -8.0f);
    EXPECT_TRUE(trick.running());
    EXPECT_EQ(trick.position(), 4000);
    EXPECT_FALSE(trick.takenUp());
    trick.takeUp();
    trick.startTimeline();
    EXPECT_TRUE(trick.anchorPending());
    trick.begin(9000, 16.0f);  // a new speed is taken up afresh
    EXPECT_FALSE(trick.takenUp());
    trick.requestEnd(3);
    EXPECT_TRUE(trick.endRequested());
    EXPECT_EQ(trick.endTrickReason(), 3);
    trick.finish();
    trick.clearEndRequest();
    EXPECT_FALSE(trick.running());
    EXPECT_EQ(trick.speed(), 0.0f);
    EXPECT_EQ(trick.position(), kNoTime);
    EXPECT_FALSE(trick.endRequested());
}
