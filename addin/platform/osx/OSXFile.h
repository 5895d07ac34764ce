#pragma once

#include <cstdint>

#include "core/CoreFileSystem.h"
#include "core/ZorvelFileString.h"

class OSXFileSystem;

// Error codes a file keeps from the system's error numbers.
enum FileErrorCode : int32_t {
    kFileErrorNone = 0,
    kFileErrorInvalid = 3000,
    kFileErrorAccess = 3001,
    kFileErrorNotFound = 3003,
    kFileErrorNoSpace = 3004,
    kFileErrorNotPermitted = 3006,
    kFileErrorNotFolder = 3007,
    kFileErrorReadOnly = 3008,
    kFileErrorNotEmpty = 3010,
    kFileErrorExists = 3011,
    kFileErrorBusy = 3013,
    kFileErrorOther = 2038,
};
int32_t FileErrorFromErrno(int error);

// Seek origins.
enum FileSeekOrigin : int32_t { kSeekCurrent = 0, kSeekBegin = 1, kSeekEnd = 2 };

// The three faces of an open file.
class OSXFileReader {
public:
    virtual ~OSXFileReader() = default;
    virtual bool GetPosition(int64_t* position) = 0;
    virtual bool GetSize(int64_t* size) = 0;
    virtual bool RefreshSize() = 0;
    virtual bool Seek(int64_t offset, int32_t origin, int64_t* position) = 0;
    virtual bool Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    virtual const ZorvelFileString& GetPath() const = 0;
    virtual bool Flush() = 0;
    virtual bool Write(const void* data, uint32_t count) = 0;
    virtual bool Append(const void* data, uint32_t count) = 0;
    virtual void SetDeleteOnClose(bool remove) = 0;
};

class OSXFileWriter {
public:
    virtual ~OSXFileWriter() = default;
    virtual bool Append(const void* data, uint32_t count) = 0;
};

class OSXFileUpdater {
public:
    virtual ~OSXFileUpdater() = default;
    virtual bool Write(const void* data, uint32_t count) = 0;
    virtual bool Seek(int64_t offset, int32_t origin, int64_t* position) = 0;
};

// One open file with a logical position of its own, clamped to the file's end, and the error of
// its last failed read or write. Deleting it through any face closes it.
class OSXFile final : public OSXFileReader, public OSXFileWriter, public OSXFileUpdater, public PlatformFile {
public:
    OSXFile(OSXFileSystem* owner, int fd, const ZorvelFileString& path);
    ~OSXFile() override;
    OSXFile(const OSXFile&) = delete;
    OSXFile& operator=(const OSXFile&) = delete;

    bool GetPosition(int64_t* position) override;
    bool GetSize(int64_t* size) override;
    bool RefreshSize() override;
    bool Seek(int64_t offset, int32_t origin, int64_t* position) override;
    bool Read(void* buffer, uint32_t count, uint32_t* read) override;
    const ZorvelFileString& GetPath() const override { return m_path; }
    bool Flush() override;
    bool Write(const void* data, uint32_t count) override;
    bool Append(const void* data, uint32_t count) override;
    void SetDeleteOnClose(bool remove) override { m_deleteOnClose = remove ? 1 : 0; }

    // The core's face.
    bool Size(int64_t* size) override { return GetSize(size); }
    void Close() override { delete this; }

    int32_t lastError() const { return m_lastError; }
    OSXFileSystem* owner() const { return m_owner; }
    int fd() const { return m_fd; }

private:
    bool MoveHandle(int64_t offset);
    int64_t EndOfFile();

    OSXFileSystem* m_owner;
    int m_fd;
    ZorvelFileString m_path;
    int32_t m_deleteOnClose = 0;
    int64_t m_position = 0;
    int64_t m_handleOffset = 0;
    int64_t m_size = 0;
    int32_t m_lastError = kFileErrorNone;
};
