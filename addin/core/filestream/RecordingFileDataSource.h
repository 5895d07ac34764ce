#pragma once

#include "core/ZorvelFileString.h"
#include "core/filestream/MediaDataSource.h"
#include "core/filestream/PlatformFileHandles.h"

// A recording: the file is written through one handle and read back through another.
class RecordingFileDataSource : public MediaDataSource {
public:
    RecordingFileDataSource(PlatformFileAccess* files, const ZorvelFileString& path) : m_path(path), m_files(files) {}
    ~RecordingFileDataSource() override;

    bool Open() override;
    // Moves both handles; newPosition is the read handle's.
    bool Seek(int64_t offset, int32_t origin, int64_t& newPosition) override;
    bool Read(void* dst, int64_t count, int64_t& bytesRead) override;
    // Fails for counts beyond 32 bits, which the write handle cannot take in one call.
    bool Write(const void* src, int64_t count) override;
    bool Tell(int64_t& position) override;
    bool GetLength(int64_t& length) override;
    // Lets the read handle see what the write handle wrote.
    bool Refresh() override;
    bool IsOpen() override { return m_writer != nullptr; }

private:
    void CloseHandles();

    PlatformFileWriter* m_writer = nullptr;
    PlatformFileReader* m_reader = nullptr;
    ZorvelFileString m_path;
    PlatformFileAccess* m_files;
};
