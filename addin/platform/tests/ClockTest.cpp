#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <time.h>

#include "platform/PlatformClock.h"
#include "platform/TimeZone.h"

namespace {

uint64_t g_fakeMicros = 0;
uint64_t FakeMicros() { return g_fakeMicros; }

class FakeTicks : public ::testing::Test {
protected:
    void SetUp() override {
        SetMonotonicSourceForTesting(&FakeMicros);
        SetTickBaseForTesting(0);
    }
    void TearDown() override {
        SetMonotonicSourceForTesting(nullptr);
        SetTickBaseForTesting(0);
        InitTickBase();
    }
};

TEST_F(FakeTicks, CountFromTheBaseRoundAndWrapAt2To31) {
    g_fakeMicros = 5000000;
    InitTickBase();
    const struct {
        uint64_t micros;
        int32_t ticks;
    } cases[] = {
        {5000000, 0},
        {5010000, 10},
        {5001499, 1},
        {5001500, 2},
        {5000000 + 2147483647000ull, 2147483647},
        {5000000 + 2147483648000ull, 0},
        {5000000 + 2147483648000ull + 7000, 7},
        {5000000 + 2147483647600ull, 0},  // rounds up to the wrap
        {4000000, 0},                     // before the base: never negative
    };
    for (const auto& c : cases) {
        g_fakeMicros = c.micros;
        EXPECT_EQ(GetTickMillis(), c.ticks) << c.micros;
    }
    // The base is set once.
    g_fakeMicros = 9000000;
    InitTickBase();
    EXPECT_EQ(GetTickMillis(), 4000);
}

TEST(WallClock, IsMillisecondsSince1970) {
    const double before = static_cast<double>(time(nullptr)) * 1000.0;
    const double now = GetCurrentTimeMillis();
    EXPECT_GE(now, before);
    EXPECT_LT(now, before + 2000.0);
}

class Zone : public ::testing::Test {
protected:
    void SetZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    void TearDown() override {
        if (m_saved.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_saved.c_str(), 1);
        tzset();
    }

private:
    std::string m_saved = getenv("TZ") != nullptr ? getenv("TZ") : "";
};

TEST_F(Zone, OffsetsAndDaylightSaving) {
    constexpr double kHour = 3600000.0;
    const struct {
        const char* zone;
        double instant;  // ms since 1970
        double offset, adjustment;
    } cases[] = {
        {"Europe/Berlin", 1719835200000.0, kHour, kHour},  // 2024-07-01 12:00 UTC
        {"Europe/Berlin", 1705320000000.0, kHour, 0},      // 2024-01-15 12:00 UTC
        {"UTC", 1719835200000.0, 0, 0},
        {"America/New_York", 1719835200000.0, -5 * kHour, kHour},
        // Half an hour of summer time, counted as a whole one: 11 h = 10 h + 1 h.
        {"Australia/Lord_Howe", 1705320000000.0, 10 * kHour, kHour},
        {"Australia/Lord_Howe", 1719835200000.0, 10.5 * kHour, 0},
    };
    for (const auto& c : cases) {
        SetZone(c.zone);
        EXPECT_EQ(GetLocalTimeZoneOffsetMs(c.instant), c.offset) << c.zone << " " << c.instant;
        EXPECT_EQ(GetDaylightSavingAdjustmentMs(c.instant), c.adjustment) << c.zone << " " << c.instant;
    }
    SetZone("Europe/Berlin");
    EXPECT_EQ(GetDaylightSavingAdjustmentMs(1e300), 0);
    EXPECT_EQ(GetLocalTimeZoneOffsetMs(1e300), kHour) << "beyond the calendar: the offset at 1970";
}

}  // namespace
