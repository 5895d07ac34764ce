#pragma once

#include <cstdint>

#include "mediasdk/engine/CountedObject.h"
#include "mediasdk/engine/files/SharedHandle.h"
#include "mediasdk/kernel/RefCounted.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

class DirectoryIterator;
class FileHandle;
class FilePath;

// The file service's own result codes, derived from errno.
enum FileResult : int32_t {
    kFileOk = 0,
    kFileNameTooLong = 1,
    kFileAccessDenied = 2,
    kFileExists = 3,
    kFileNotFound = 4,
    kFileNoSpace = 5,
    kFileNotDirectory = 8,
    kFileIsDirectory = 9,
    kFileDestinationNotCreated = 12,
    kFileDestinationNotRemoved = 13,
    kFileIsOpen = 14,
    kFileOtherError = 15,
};

// Open flags, a bit set; without kFileWrite a file opens read-only.
enum FileOpenFlag : int32_t {
    kFileWrite = 1,
    kFileTruncate = 2,
    kFileCreate = 8,
    kFileCreateParents = 16,  // only together with kFileWrite and kFileCreate
};

// The process-wide service over the POSIX file calls: paths, handles, directory walks,
// directories, trees and temporary files. No locks: each object it hands out is used by one
// thread at a time; the service itself is shared by its count.
class FileSystem : public kernel::RefCounted, public Releasable {
public:
    // The service with one more reference for the caller; made on first use and held by a global
    // that an exit handler lets go of.
    static FileSystem* instance();

    // Drops the caller's reference.
    void recycle() override { release(); }

    virtual SharedHandle<FilePath> newPath();
    virtual SharedHandle<DirectoryIterator> newDirectoryIterator();
    // Makes a file named directory + "/" + six generated characters, opens it with flags and
    // writes its full name back into directory; an empty handle when it cannot.
    virtual SharedHandle<FileHandle> createTempFile(kernel::UTF8String* directory, int32_t flags);
    virtual kernel::UTF8String rootPath();
    virtual int32_t currentDirectory(kernel::UTF8String* out);
    virtual int32_t changeDirectory(const kernel::UTF8String& path);
    // Creates every missing directory of path (a relative path below the current directory).
    virtual int32_t makeDirectories(const kernel::UTF8String& path);
    virtual int32_t makeDirectory(const kernel::UTF8String& path);
    // Removes path and, for a directory, everything below it; *count rises by each item removed.
    // A missing path changes nothing and gives 0.
    virtual int32_t removeTree(const kernel::UTF8String& path, int32_t* count);
    // The text before the last "/" (the whole text without one; empty when the only "/" leads).
    virtual void parentPath(const kernel::UTF8String& path, kernel::UTF8String* out);

    ~FileSystem() override = default;

private:
    FileSystem() : RefCounted(1) {}
};

}  // namespace mediasdk
