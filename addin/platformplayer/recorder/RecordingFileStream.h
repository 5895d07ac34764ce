#pragma once

#include <cstdio>
#include <string>

#include "core/TMutex.h"
#include "media/boxes/ByteStream.h"

// The file the box library writes an MP4 recording through; every call holds the stream's lock.
// Without a file (it could not be opened) every read and write moves 0 bytes.
class RecordingFileStream : public vlnr::z4v::MediaFile {
public:
    enum Mode { kWrite = 0, kRead = 1, kReadAlso = 2 };

    RecordingFileStream(std::string path, Mode mode);
    ~RecordingFileStream() override;

    bool open() override;
    void close() override;
    uint64_t read(void* buffer, uint64_t length) override;
    bool seek(int64_t offset, int32_t origin) override;
    uint64_t tell() override;
    uint64_t write(const void* buffer, uint64_t length) override;
    void clearFrom(uint64_t offset) override;

    bool IsOpen() const { return m_file != nullptr; }
    // The errno of the first write or close that failed (a full disk, a file-size limit); 0 when
    // every one went through.
    int Error();

private:
    void CloseLocked();

    std::string m_path;
    Mode m_mode;
    TMutex m_lock;
    FILE* m_file = nullptr;
    int m_error = 0;
};
