#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mediasdk/manifest/ManifestStatus.h"
#include "mediasdk/manifest/dash/DASHTimeText.h"

using namespace mediasdk;

namespace {
constexpr int64_t kSecond = 1000000000;
}

TEST(DASHTimeText, Durations) {
    const struct {
        const char* text;
        int64_t ns;
    } good[] = {
        {"PT1H30M10.5S", (3600 + 1800 + 10) * kSecond + kSecond / 2},
        {"PT0.5S", kSecond / 2},
        {"P1D", 86400 * kSecond},
        {"P1DT2H", 93600 * kSecond},
        {"PT90M", 5400 * kSecond},
        {"PT0S", 0},
        {"PT1.000000001S", kSecond + 1},
        {"PT0.1H", 360 * kSecond},
    };
    for (const auto& c : good) {
        int64_t ns = -1;
        EXPECT_EQ(parseISODuration(c.text, &ns), kStatusSuccess) << c.text;
        EXPECT_EQ(ns, c.ns) << c.text;
    }
    for (const char* bad : {"P1Y", "P2M", "P1W", "PT", "P", "", "PT10", "PT1S1M", "1H", "-PT1S", "PT1X", "PTT1S",
                            "PT99999999999999999999S", "P999999999999D", "PT.S"}) {
        int64_t ns = 42;
        EXPECT_EQ(parseISODuration(bad, &ns), kStatusParseError) << bad;
        EXPECT_EQ(ns, 42) << bad;
    }
}

TEST(DASHTimeText, DateTimesAgreeWithPython) {
    const std::vector<std::string> dates = {"2026-12-28T05:30:00Z", "2026-12-28T05:30:00+02:00",
                                            "2026-12-28T05:30:00-05:30", "1970-01-01T00:00:00Z",
                                            "2024-02-29T23:59:59+01:00"};
    std::string script = "from datetime import datetime\nfor s in [";
    for (const auto& d : dates) script += "'" + d + "',";
    script += "]: print(int(datetime.fromisoformat(s.replace('Z', '+00:00')).timestamp()))\n";
    FILE* pipe = popen(("/usr/bin/python3 -c \"" + script + "\" 2>/dev/null").c_str(), "r");
    std::vector<int64_t> expected;
    long long v = 0;
    while (pipe != nullptr && std::fscanf(pipe, "%lld", &v) == 1) expected.push_back(v);
    if (pipe != nullptr) pclose(pipe);
    if (expected.size() != dates.size()) GTEST_SKIP() << "/usr/bin/python3 did not run";
    for (size_t i = 0; i < dates.size(); ++i) {
        int64_t ns = 0;
        ASSERT_EQ(parseISODateTime(dates[i], &ns), kStatusSuccess) << dates[i];
        EXPECT_EQ(ns, expected[i] * kSecond) << dates[i];
    }
    int64_t ns = 0;
    ASSERT_EQ(parseISODateTime("2026-12-28T05:30:00.25", &ns), kStatusSuccess);  // no zone: UTC
    EXPECT_EQ(ns, 1798435800 * kSecond + kSecond / 4);
    ASSERT_EQ(parseISODateTime("2026-12-28", &ns), kStatusSuccess);
    EXPECT_EQ(ns, 1798416000 * kSecond);
    // A missing day or month is the first.
    ASSERT_EQ(parseISODateTime("2026-12", &ns), kStatusSuccess);
    EXPECT_EQ(ns, 1796083200 * kSecond);
    ASSERT_EQ(parseISODateTime("2026", &ns), kStatusSuccess);
    EXPECT_EQ(ns, 1767225600 * kSecond);
    for (const char* bad : {"2026-13-01T00:00:00Z", "2026-12-28T25:00:00Z", "2026-12-28T05:30:00+2", "2026-",
                            "2026-12-", "2026-12-28T05:30:00Zjunk", "x", ""}) {
        int64_t out = 7;
        EXPECT_EQ(parseISODateTime(bad, &out), kStatusParseError) << bad;
        EXPECT_EQ(out, 7) << bad;
    }
}
