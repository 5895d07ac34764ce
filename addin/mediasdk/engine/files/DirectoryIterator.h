#pragma once

#include <dirent.h>

#include "mediasdk/engine/files/FileSystem.h"

namespace mediasdk {

// Walks the entries of one directory, each handed out as a path below it.
class DirectoryIterator {
public:
    explicit DirectoryIterator(FileSystem* fileSystem) : m_fileSystem(fileSystem) {}
    virtual ~DirectoryIterator();
    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;

    // Closes a previous stream; null when the directory cannot be opened.
    virtual DIR* open(const kernel::UTF8String& path);
    // The next entry as a path joined to the directory; an empty handle at the end.
    virtual SharedHandle<FilePath> next();

private:
    FileSystem* m_fileSystem;
    kernel::UTF8String m_directory;
    DIR* m_stream = nullptr;
};

}  // namespace mediasdk
