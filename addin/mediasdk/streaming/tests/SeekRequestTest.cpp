// A seek request: a new request starts unapplied whatever the one before had got to, and the
// send's reaching it leaves no seek pending.
#include <gtest/gtest.h>

#include "mediasdk/streaming/HTTPStreamer.h"
#include "mediasdk/streaming/SeekRequest.h"

using namespace mediasdk;

TEST(SeekRequestTest, ANewRequestStartsUnappliedAndReachingItLeavesNone) {
    SeekRequest seek;
    EXPECT_FALSE(seek.pending());
    seek.request(5000, 2, 1, kSeekForSelection);
    EXPECT_TRUE(seek.pending());
    EXPECT_EQ(seek.target(), 5000);
    EXPECT_EQ(seek.period(), 2);
    EXPECT_TRUE(seek.toKey());
    EXPECT_EQ(seek.mode(), kSeekForSelection);
    seek.setApplied(true);
    seek.setTarget(4200);                      // the nearer key frame
    seek.request(9000, -1, 0, kSeekByPlayer);  // asked for again while the first one ran
    EXPECT_FALSE(seek.applied());
    EXPECT_FALSE(seek.toKey());
    EXPECT_EQ(seek.target(), 9000);
    seek.setApplied(true);
    seek.complete();
    EXPECT_FALSE(seek.pending());
    EXPECT_FALSE(seek.applied());
    EXPECT_EQ(seek.mode(), kSeekByPlayer);  // the mode stays for the sink's next report
    seek.request(1, -1, 0, kSeekClamped);
    seek.cancel();
    EXPECT_EQ(seek.target(), kNoTime);
}
