#include <gtest/gtest.h>

#include <string>

#include "platform/PlatformRandom.h"
#include "platform/PlayerTrace.h"
#include "platform/testing/TraceRecorder.h"

namespace {

TEST(Trace, LongLinesAreCutAndAssertionsContinue) {
    TraceRecorder trace;
    const std::string longLine(3000, 'x');
    PlayerTrace("%s", longLine.c_str());
    ZORVEL_ASSERT(1 + 1 == 3);
    ASSERT_EQ(trace.lines().size(), 2u);
    EXPECT_EQ(trace.lines()[0], std::string(2047, 'x'));
    EXPECT_EQ(trace.lines()[1].rfind("Assert failed: ", 0), 0u);
    EXPECT_EQ(trace.assertFailures(), 1);
}

TEST(Random, BytesAndTheEmptyRequest) {
    EXPECT_TRUE(GetCryptoRandomBytes(nullptr, 0));
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_TRUE(GetCryptoRandomBytes(a, sizeof a));
    ASSERT_TRUE(GetCryptoRandomBytes(b, sizeof b));
    EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));
}

}  // namespace
