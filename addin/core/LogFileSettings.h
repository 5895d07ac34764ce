#pragma once

#include <cstdint>

// Settings of the log writer that the administrator files set for the whole process (not per
// core globals); the log reads them, the settings files write them.
struct LogFileSettings {
    bool playerLogging = false;
    bool singleLogFile = true;
    int32_t logSizeLimitKB = 10240;  // -1: no limit
};

// Written while the first player starts, under the core globals' lock.
LogFileSettings& ProcessLogSettings();
