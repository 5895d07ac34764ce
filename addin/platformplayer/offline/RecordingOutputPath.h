#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The output path of an offline recording and the properties of its output.
enum RecordingOutputKind : int32_t { kRecordingMp4 = 0, kRecordingZlv = 1 };

// Paths are stored shorter than this many UTF-8 bytes.
constexpr size_t kMaxFinalPathBytes = 249;

// The path the participant chose in the save panel: the kind's extension appended unless it ends
// with it already (byte for byte), then cut to at most 248 bytes without splitting a character.
std::string ChosenFinalPath(const std::string& chosen, RecordingOutputKind kind);

// The folders a path from script may name.
struct RecordingPathRoots {
    std::string home;       // the user's home folder
    std::string temporary;  // TMPDIR, else /tmp
    std::string documents;  // where a bare file name goes

    static RecordingPathRoots OfThisUser();
};

// A path from script: a bare file name goes into the documents folder; otherwise an absolute path
// without "..", whose folder exists inside the home or the temporary folder (not in a hidden
// folder of the home), whose leaf does not exist (no file, no link) and that is shorter than 249
// bytes. The stored path, or nothing (and in why, when given, the reason in a sentence's words).
std::optional<std::string> CheckedFinalPath(const std::string& path, const RecordingPathRoots& roots,
                                            std::string* why = nullptr);

struct RecordingOutputProperties {
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;  // 0 when no frame was timed
    int64_t fileSize = 0;
    std::string outputPath;
};

// Width and height of the recorded rectangle (stage units), the frame rate from the frame count
// and the last frame's time, the size of the file at the path (0 when it cannot be read).
RecordingOutputProperties GetOutputFileProperties(int32_t left, int32_t right, int32_t top, int32_t bottom,
                                                  int64_t videoFrames, int64_t lastVideoTimeMs,
                                                  const std::string& finalPath);
