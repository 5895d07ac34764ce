// Heap options, environment limits and the decimal parse they share.
#include "vm/memory/GCHeapConfig.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>

namespace zvm::testing {
namespace {

TEST(GCHeapConfigTest, OptionsSetTheirFieldOrReportWrongSyntax) {
    struct Case {
        const char* argument;
        const char* next;
        bool recognised;
        bool wrong;
    };
    const Case cases[] = {
        {"-memstats", nullptr, true, false},        {"-memstats-verbose", nullptr, true, false},
        {"-eagersweep", nullptr, true, false},      {"-memlimit=1000", nullptr, true, false},
        {"-memlimit", "2000", true, false},         {"-memlimit", nullptr, true, true},
        {"-loadCeiling 1.5", nullptr, true, false}, {"-loadCeiling=0.5", nullptr, true, true},
        {"-gcwork=0.5", nullptr, true, false},      {"-gcwork=1.5", nullptr, true, true},
        {"-gcwork=0.5x", nullptr, true, true},      {"-load=3,10,2,20", nullptr, true, false},
        {"-load=3,10,2", nullptr, true, false},     {"-load=1,10", nullptr, true, true},
        {"-load=3,10;", nullptr, true, true},       {"-load=2,1,2,2,2,3,2,4,2,5,2,6,2,7,2,8", nullptr, true, true},
        {"-other", nullptr, false, false},          {"-memstatsX", nullptr, false, false},
        {"-eagersweep=1", nullptr, false, false},   {"-gcwork=1", nullptr, true, false},
        {"-gcwork=0", nullptr, true, true},         {"-memlimit 2048", nullptr, true, false},
    };
    for (const Case& c : cases) {
        GCHeapConfig config;
        bool wrong = !c.wrong;
        EXPECT_EQ(config.parseOption(c.argument, wrong, c.next), c.recognised) << c.argument;
        EXPECT_EQ(wrong, c.wrong) << c.argument;
    }
}

TEST(GCHeapConfigTest, ValidOptionsChangeTheConfiguration) {
    GCHeapConfig config;
    bool wrong = false;
    config.parseOption("-memlimit", wrong, "2000");
    EXPECT_EQ(config.heapLimit, 2000u);
    config.parseOption("-load=3,10,2", wrong, nullptr);
    EXPECT_EQ(config.load[0], 3);
    EXPECT_EQ(config.loadCutoff[0], 10);
    EXPECT_EQ(config.load[1], 2);
    EXPECT_EQ(config.loadCutoff[1], DBL_MAX);
    EXPECT_EQ(config.load[2], 1.75);
    config.parseOption("-loadCeiling=0.5", wrong, nullptr);
    EXPECT_EQ(config.loadCeiling, 1.15);
    config.parseOption("-memstats-verbose", wrong, nullptr);
    EXPECT_TRUE(config.memStats);
    EXPECT_TRUE(config.verbose);
}

TEST(GCHeapConfigTest, EnvironmentLimitsAreDecimalPages) {
    setenv("HALGC_HEAP_LIMIT", "  +4096pages", 1);
    setenv("HALGC_HEAP_SOFT_LIMIT", "junk", 1);
    GCHeapConfig config;
    EXPECT_EQ(config.heapLimit, 4096u);
    EXPECT_EQ(config.heapSoftLimit, 0u);
    unsetenv("HALGC_HEAP_LIMIT");
    unsetenv("HALGC_HEAP_SOFT_LIMIT");
    EXPECT_EQ(GCHeapConfig().heapLimit, GCHeapConfig::kNoLimit);
    EXPECT_EQ(GCHeapConfig::parseDecimal("-12x"), -12);
    EXPECT_EQ(GCHeapConfig::parseDecimal("99999999999999999999999"), INT64_MAX);
}

}  // namespace
}  // namespace zvm::testing
