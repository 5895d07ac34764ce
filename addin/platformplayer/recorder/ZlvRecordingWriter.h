#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/TMutex.h"
#include "core/filestream/RecordingFileDataSource.h"
#include "core/filestream/ZLVWriter.h"

// Writes a ZLV recording straight into its output file: the header, one "onMetaData" tag with a
// placeholder duration, then the encoders' VP6 and AAC tags. Closing (the destructor) rewrites the
// header's flags and patches the duration with the largest timestamp written.
class ZlvRecordingWriter {
public:
    explicit ZlvRecordingWriter(std::string path);
    ~ZlvRecordingWriter();
    ZlvRecordingWriter(const ZlvRecordingWriter&) = delete;
    ZlvRecordingWriter& operator=(const ZlvRecordingWriter&) = delete;

    // A VP6 tag: the frame-type byte, no size adjustment, the frame. False when nothing was
    // written (no file, a frame too big for a tag, a failed write).
    bool WriteVideoFrame(const uint8_t* frame, uint32_t size, bool isInterFrame, uint32_t timestamp);
    // An audio tag whose body is the payload as given (sound byte and packet type included).
    bool WriteAudio(const uint8_t* payload, uint32_t size, uint32_t timestamp);

    // The duration the metadata holds before it is patched.
    static constexpr double kPlaceholderDuration = 1000;

private:
    bool OpenOnFirstUse();
    bool WriteTag(uint8_t type, uint32_t timestamp, const uint8_t* body, uint32_t size);
    void Close();
    void PatchDuration();

    std::string m_path;
    TMutex m_lock;
    std::unique_ptr<RecordingFileDataSource> m_file;
    std::unique_ptr<ZLVWriter> m_writer;
    bool m_openFailed = false;
    uint32_t m_maxTimestamp = 0;
};
