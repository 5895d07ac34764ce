// Diagnostics from script: the trace switches touch only the two trace categories, the log size
// takes kilobytes or "no limit", and the figures and processor-load reports have no source here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/LogFileSettings.h"
#include "core/RuntimeLog.h"

namespace {

TEST(Diagnostics, LoggingSwitchesAndTheLogSizeReachTheRuntimeLog) {
    const uint32_t savedMask = LogCategoryMask();
    const LogFileSettings savedSettings = ProcessLogSettings();
    // Two categories the switches must leave alone.
    SetLogCategoryMask((1u << kLogExtVideo) | (1u << kLogMemoryStats));
    std::vector<uint32_t> masks;
    std::vector<int32_t> limits;
    ScriptRunOptions options;
    options.collectBetween = false;
    options.beforeEach = [&](PlayerZvmCore*, size_t index) {
        if (index == 0) return;
        masks.push_back(LogCategoryMask());
        limits.push_back(ProcessLogSettings().logSizeLimitKB);
    };
    options.after = [&](PlayerZvmCore*) {
        masks.push_back(LogCategoryMask());
        limits.push_back(ProcessLogSettings().logSizeLimitKB);
    };
    const ScriptRun run = RunPrograms(
        {
            "import zorvel.Diagnostics;\n"
            "trace(Diagnostics.memoryUsage, Diagnostics.upTime, Diagnostics.systemMemory,\n"
            "      Diagnostics.systemFreeMemory, Diagnostics.coreCount, Diagnostics.isElevatedProcess());\n"
            "var d: Diagnostics = new Diagnostics();\n"
            "d.addEventListener('processorload', function(e: *): void { trace('load', e); });\n"
            "trace(d.StartCPUUsageReporting(1000));\n"
            "d.EndCPUUsageReporting();\n"
            "Diagnostics.enableLogging(true);\n"
            "Diagnostics.setLogSize(20);\n",
            "import zorvel.Diagnostics;\n"
            "Diagnostics.enableLogging(false);\n"
            "Diagnostics.setLogSize(0xFFFFFFFF);\n",
        },
        options);
    const uint32_t kept = (1u << kLogExtVideo) | (1u << kLogMemoryStats);
    const uint32_t traces = (1u << kLogPlayerTrace) | (1u << kLogActionTrace);
    SetLogCategoryMask(savedMask);
    ProcessLogSettings() = savedSettings;
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // No reporter: nothing started, and no "processorload" came.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"0 0 0 0 0 true", "false"}));
    EXPECT_EQ(masks, (std::vector<uint32_t>{kept | traces, kept}));
    EXPECT_EQ(limits, (std::vector<int32_t>{20, -1}));
}

}  // namespace
