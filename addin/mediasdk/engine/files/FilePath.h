#pragma once

#include <cstdint>
#include <sys/stat.h>

#include "mediasdk/engine/files/FileSystem.h"

namespace mediasdk {

// A path as given and resolved, and the descriptor while it is open. One open handle at a time.
class FilePath {
public:
    explicit FilePath(FileSystem* fileSystem) : m_fileSystem(fileSystem) {}
    // A handle still open keeps its descriptor and closes it itself.
    virtual ~FilePath();
    FilePath(const FilePath&) = delete;
    FilePath& operator=(const FilePath&) = delete;

    // An empty handle when already open, for a directory, or when the file cannot be opened.
    virtual SharedHandle<FileHandle> open(int32_t flags);
    virtual int32_t copyTo(const kernel::UTF8String& destination, bool overwrite);
    virtual int32_t moveTo(const kernel::UTF8String& destination);
    virtual int32_t remove();
    // 1 missing, 2 not readable (or no path), 3 readable, 4 readable and writable.
    virtual int32_t accessLevel();
    virtual bool exists();
    virtual bool isOpen() { return m_fd != -1; }
    virtual bool isRegularFile();
    virtual bool isDirectory();
    // The last component starts with ".".
    virtual bool isHidden();
    virtual bool isSymbolicLink();
    virtual int32_t setPath(const kernel::UTF8String& text);
    virtual bool givenPath(kernel::UTF8String* out);
    virtual bool resolvedPath(kernel::UTF8String* out);
    virtual int64_t changeTimeNs();
    virtual int64_t modificationTimeNs();

private:
    friend class FileHandle;
    bool status(struct stat* out);

    FileSystem* m_fileSystem;
    kernel::UTF8String m_givenPath;
    kernel::UTF8String m_resolvedPath;
    int32_t m_fd = -1;
    int32_t m_openFlags = 0;
    FileHandle* m_handle = nullptr;  // the open handle, told when the path goes first
};

// Reads, writes and seeks the descriptor of an open path; closing it closes the path.
class FileHandle {
public:
    FileHandle(FilePath* path, int fd) : m_path(path), m_fd(fd) {}
    virtual ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    enum Origin : int32_t { kFromStart = 0, kFromCurrent = 2, kFromEnd = 3 };

    virtual int32_t seek(int64_t offset, int32_t origin);
    // Transfers until everything went or a call gives nothing; the count transferred.
    virtual int64_t read(int64_t size, void* buffer);
    virtual int64_t write(int64_t size, const void* data);
    virtual int64_t size();
    virtual int64_t position();
    // Cuts the file at the current position.
    virtual bool truncate();
    virtual int32_t sync();

private:
    friend class FilePath;
    FilePath* m_path;
    int m_fd;
};

}  // namespace mediasdk
