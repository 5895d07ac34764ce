// Transport-stream times across the 33-bit wrap.
#include <gtest/gtest.h>

#include <vector>

#include "mediasdk/streaming/TimestampUnwrap.h"

using namespace mediasdk;

namespace {

constexpr int64_t kWrap = TimestampUnwrap::kWrapNs;
constexpr int64_t kS = 1'000'000'000;

TEST(TimestampUnwrap, TimesGoOnAcrossTheWrap) {
    struct Case {
        const char* name;
        std::vector<int64_t> in;
        std::vector<int64_t> out;
    };
    const Case cases[] = {
        {"no wrap", {5 * kS, 6 * kS, 5 * kS}, {5 * kS, 6 * kS, 5 * kS}},
        {"a wrap, then a time from before it (sound behind the pictures)",
         {kWrap - kS, kS / 2, kWrap - kS / 2, kS},
         {kWrap - kS, kWrap + kS / 2, kWrap - kS / 2, kWrap + kS}},
        {"two wraps",
         {kWrap - kS, kS, kWrap / 2, kWrap - kS, kS},
         {kWrap - kS, kWrap + kS, kWrap + kWrap / 2, 2 * kWrap - kS, 2 * kWrap + kS}},
        {"a time from before the wrap first: never made negative", {kS, kWrap - kS}, {kS, kWrap - kS}},
        {"a garbled time far past the others is no wrap",
         {kS, 60'000 * kS, kS + kS / 25, 2 * kS},
         {kS, 60'000 * kS, kS + kS / 25, 2 * kS}},
        {"nor is a garbled first time", {60'000 * kS, kS, 2 * kS}, {60'000 * kS, kS, 2 * kS}},
        {"times that are no transport-stream times are left alone",
         {kWrap - kS, kWrap + kS, -1},
         {kWrap - kS, kWrap + kS, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimestampUnwrap unwrap;
        std::vector<int64_t> out;
        for (int64_t t : c.in) out.push_back(unwrap.take(t));
        EXPECT_EQ(out, c.out);
    }
    TimestampUnwrap unwrap;
    (void)unwrap.take(kWrap - kS);
    (void)unwrap.take(kS);
    unwrap.reset();
    EXPECT_EQ(unwrap.take(kS), kS);
}

}  // namespace
