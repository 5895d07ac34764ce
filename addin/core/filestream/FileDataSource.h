#pragma once

#include "core/ZorvelFileString.h"
#include "core/filestream/MediaDataSource.h"
#include "core/filestream/PlatformFileHandles.h"

// A file opened by path for reading. The file access is not owned; the handle is.
class FileDataSource : public MediaDataSource {
public:
    FileDataSource(PlatformFileAccess* files, const ZorvelFileString& path) : m_path(path), m_files(files) {}
    ~FileDataSource() override;

    bool Open() override;
    bool Seek(int64_t offset, int32_t origin, int64_t& newPosition) override;
    bool Read(void* dst, int64_t count, int64_t& bytesRead) override;
    bool Write(const void*, int64_t) override { return false; }
    bool Tell(int64_t& position) override;
    bool GetLength(int64_t& length) override;
    bool IsOpen() override { return m_reader != nullptr; }

private:
    PlatformFileReader* m_reader = nullptr;
    ZorvelFileString m_path;
    PlatformFileAccess* m_files;
};
