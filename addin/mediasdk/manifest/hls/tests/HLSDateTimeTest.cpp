#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mediasdk/manifest/ManifestStatus.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

using namespace mediasdk;

namespace {
// Seconds since the epoch of ISO date-times by Python's datetime; empty when it cannot run.
std::vector<int64_t> pythonSeconds(const std::vector<std::string>& dates) {
    std::string script = "from datetime import datetime\nfor s in [";
    for (const auto& d : dates) script += "'" + d + "',";
    script += "]: print(int(datetime.fromisoformat(s.replace('Z', '+00:00')).timestamp()))\n";
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" 2>/dev/null";
    std::vector<int64_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    long long v = 0;
    while (std::fscanf(pipe, "%lld", &v) == 1) out.push_back(v);
    pclose(pipe);
    return out;
}

int64_t parsed(const std::string& text) {
    int64_t seconds = 0;
    EXPECT_EQ(HLSTagParser::parseDateTime(text, &seconds), kStatusSuccess) << text;
    return seconds;
}
}  // namespace

TEST(HLSDateTime, AgreesWithPythonAcrossOffsets) {
    const std::vector<std::string> dates = {
        "2026-12-28T05:30:00Z",      "2026-12-28T05:30:00+02:00",
        "2026-12-28T05:30:00-05:30", "2024-02-29T23:59:59.987654+01:00",
        "1970-01-01T00:00:00Z",      "2000-03-01T12:00:00-00:30",
        "2038-01-19T03:14:08Z",      "1999-12-31T23:59:59.5+14:00",
    };
    const std::vector<int64_t> expected = pythonSeconds(dates);
    if (expected.size() != dates.size()) GTEST_SKIP() << "/usr/bin/python3 did not run";
    for (size_t i = 0; i < dates.size(); ++i) EXPECT_EQ(parsed(dates[i]), expected[i]) << dates[i];
}

TEST(HLSDateTime, ShortFormsAndRefusals) {
    EXPECT_EQ(parsed("2026-12-28"), 1798416000);  // no time, no offset
    EXPECT_EQ(parsed("20261228T053000Z"), 1798435800);
    EXPECT_EQ(parsed("2026-12"), 1798416000 - 27 * 86400);
    EXPECT_EQ(parsed("2026-12-28T05:30:00+02"), 1798428600);
    for (const char* bad : {"2026-W52", "2026-13-01", "2026-00-01", "2026-12-32", "2026-12-28T24:00:00",
                            "2026-12-28T05:60:00", "2026-12-28T05:30:61", "2026-12-28T05:30:00+24:00",
                            "2026-12-28T05:30:00+02:60", "2026-12-28T05:30:00+", "", "x"}) {
        int64_t seconds = 99;
        EXPECT_EQ(HLSTagParser::parseDateTime(bad, &seconds), kStatusParseError) << bad;
        EXPECT_EQ(seconds, 99) << bad;
    }
}
