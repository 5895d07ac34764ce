#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The states a conversion pass sets; the recorder reports them to script.
enum RecorderConversionState : int32_t {
    kConversionRunning = 3,
    kConversionDone = 4,
    kConversionFailed = 5,
};

struct ConversionProgress {
    std::atomic<int32_t> state{0};
    // Why a pass failed, in a sentence; written before state becomes kConversionFailed, so a
    // reader that saw that state reads it whole.
    std::string reason;
    // Set when the intermediate file stays for a later conversion (the MP4 could not be written).
    std::atomic<bool> tempKept{false};
    std::atomic<int64_t> tempSize{0};
    std::atomic<int64_t> tempPosition{0};
};

// Reads the intermediate file from its start into an MP4 file at finalPath, then removes the
// intermediate file. Ends in kConversionDone, or kConversionFailed when the file cannot be read,
// a record has an unknown kind (the rest is still converted) or a record's length runs past the
// end (that record is dropped). When the MP4 file cannot be written whole (a full disk) the cut
// file is removed and the intermediate file is kept, to be converted again.
// A file whose header counts nothing (its recording never closed it: the program was killed) has
// its records counted first.
void ConvertTempRecording(const std::string& tempPath, const std::string& finalPath, ConversionProgress* progress);

// Beside an intermediate file while it may need converting: the MP4 file it is meant for.
std::string TempRecordingTargetFile(const std::string& tempPath);
bool WriteTempRecordingTarget(const std::string& tempPath, const std::string& finalPath);

// What a start of the program found of earlier runs' recordings in the folder.
struct RecoveredRecording {
    std::string tempPath;
    std::string finalPath;  // where it was converted to
    bool converted = false;
    std::string reason;  // why not
};
// Converts the intermediate files of this user in the folder that have a target file and that no
// running recorder holds, each into its target (beside it, with "-recovered" before the
// extension, when a file of that name is there).
std::vector<RecoveredRecording> RecoverTempRecordings(const std::string& folder);
