#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/TMutex.h"

// The intermediate file of an MP4 recording: a 24-byte header (width, height and the count of each
// record kind, host byte order) and records of a 24-byte header and a payload. Only this program
// writes and reads it.
// Intermediate files are named this and six unique characters, in the temporary folder.
inline constexpr char kRecordingTempPrefix[] = "ZorvelTmp.";

enum RecordingTempKind : int32_t {
    kTempVideoConfig = 1,
    kTempVideoSample = 2,
    kTempAudioConfig = 3,
    kTempAudioSample = 4,
};

struct RecordingTempHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t counts[4] = {0, 0, 0, 0};  // records of kinds 1 to 4
};
static_assert(sizeof(RecordingTempHeader) == 24);

struct RecordingTempRecord {
    int32_t kind = 0;
    int32_t length = 0;
    uint8_t keyFlag = 0;
    uint8_t reserved[7] = {};
    int64_t timestamp = 0;
};
static_assert(sizeof(RecordingTempRecord) == 24);

// Writes the file; every call holds the file's lock, so the encoder threads and the mixer's
// thread append whole records.
class RecordingTempFile {
public:
    RecordingTempFile() = default;
    ~RecordingTempFile();
    RecordingTempFile(const RecordingTempFile&) = delete;
    RecordingTempFile& operator=(const RecordingTempFile&) = delete;

    // Makes a new file of its own in the folder (mode 0600, a name no one else holds) and writes
    // the header with zero counts.
    bool Create(const std::string& folder, int32_t width, int32_t height);
    // Writes the record's header and payload, flushes and counts it; false while no file is open.
    // A record that cannot be written whole (a full disk, a file-size limit) is cut off again and
    // nothing more is written: the file keeps every record before it.
    bool Write(int32_t kind, const uint8_t* bytes, int32_t length, bool isKeyFrame, int64_t timestamp);
    // Writes the final counts into the header and closes the file (which stays).
    bool Close();
    const std::string& path() const { return m_path; }
    // The errno of the write that failed, or 0.
    int WriteError();
    RecordingTempHeader header() const { return m_header; }

private:
    TMutex m_lock;
    std::string m_path;
    FILE* m_file = nullptr;
    RecordingTempHeader m_header;
    int m_error = 0;
};

// Reads the file from its start: the header, then one record at a time.
class RecordingTempReader {
public:
    enum Result {
        kRecord,
        kEnd,        // no further complete record header
        kCutShort,   // a length beyond the rest of the file: nothing is allocated, the record is dropped
        kBadLength,  // a length below 0
    };

    // The reader does not own the file.
    explicit RecordingTempReader(FILE* file) : m_file(file) {}
    bool ReadHeader(RecordingTempHeader* header, int64_t* fileSize);
    // The payload stays valid until the next call.
    Result Next(RecordingTempRecord* record, const std::vector<uint8_t>** payload);
    int64_t position() const { return m_position; }

private:
    FILE* m_file;
    int64_t m_size = 0;
    int64_t m_position = 0;
    std::vector<uint8_t> m_payload;
};
