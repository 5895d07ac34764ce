// The recording side of a local stream's file reader and writer: published messages written to
// a ZLV file, with the pause marker and the time offset that keeps a paused recording's
// timestamps continuous. Synchronous: each message is written when it is handed over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/TMutex.h"

class MediaDataSource;
class NetStream;
class PlatformFileAccess;
class ZLVWriter;

class FileStream {
public:
    FileStream(NetStream* stream, int32_t movieVersion, PlatformFileAccess* files);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    TMutex& Lock() { return m_lock; }
    NetStream* Stream() const { return m_stream; }
    int32_t MovieVersion() const { return m_version; }
    // Opens a "file://" URL for writing; false for any other URL, an ".mp4" target (this writer
    // writes ZLV only) or a file that cannot be created.
    bool OpenForRecording(const std::string& url);
    bool IsRecording() const { return m_writer != nullptr; }
    // Clears what was written and queued for a new recording.
    void ClearBuffers() { m_offset = 0; }
    // Writes one published message at `time` less the recording's offset.
    bool WriteMessage(uint8_t type, uint32_t time, const uint8_t* bytes, uint32_t length);
    // The pause marker: an empty audio message at the pause time.
    void PauseRecording(uint32_t time);
    // Time paused: later messages are moved back by it.
    void AddTimeOffset(int32_t ms) { m_offset += ms; }
    // Writes the type flags; the file stays complete.
    void Finish();

private:
    NetStream* m_stream;
    int32_t m_version;
    PlatformFileAccess* m_files;
    TMutex m_lock;
    std::unique_ptr<MediaDataSource> m_source;
    std::unique_ptr<ZLVWriter> m_writer;
    int64_t m_offset = 0;
};
