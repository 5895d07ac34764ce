#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The states a conversion pass sets; the recorder reports them to script.
enum RecorderConversionState : int32_t {
    kConversionRunning = 3,
    kConversionDone = 4,
    kConversionFailed = 5,
};

struct ConversionProgress {
    std::atomic<int32_t> state{0};
    std::atomic<int64_t> tempSize{0};
    std::atomic<int64_t> tempPosition{0};
};

// Reads the intermediate file from its start into an MP4 file at finalPath, then removes the
// intermediate file. Ends in kConversionDone, or kConversionFailed when the file cannot be read,
// a record has an unknown kind (the rest is still converted) or a record's length runs past the
// end (that record is dropped).
void ConvertTempRecording(const std::string& tempPath, const std::string& finalPath, ConversionProgress* progress);
