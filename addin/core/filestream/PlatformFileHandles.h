#pragma once

#include <cstdint>

#include "core/ZorvelFileString.h"

// The platform's positioned file handles as the media sources use them. Origins of Seek: 0 from
// the current position, 1 from the start, 2 from the end. Every handle is deleted through its
// virtual destructor; deleting a temporary file removes it.
class PlatformFileReader {
public:
    virtual ~PlatformFileReader() = default;
    virtual bool Tell(int64_t& position) = 0;
    virtual bool GetLength(int64_t& length) = 0;
    // Sees the file's current end after writes through another handle.
    virtual bool Refresh() = 0;
    virtual bool Seek(int64_t offset, int32_t origin, int64_t& newPosition) = 0;
    // Fewer bytes than asked only at the end of the file.
    virtual bool Read(void* dst, int64_t count, int64_t& bytesRead) = 0;
};

class PlatformFileWriter {
public:
    virtual ~PlatformFileWriter() = default;
    // Writes exactly count bytes at the position and moves it.
    virtual bool Write(const void* src, uint32_t count) = 0;
    virtual bool Seek(int64_t offset, int32_t origin, int64_t& newPosition) = 0;
};

class PlatformTempFile : public PlatformFileReader {
public:
    virtual bool Write(const void* src, int64_t count) = 0;
};

// Write modes of OpenForWriting.
enum PlatformWriteMode : int32_t {
    kPlatformWriteKeep = 0,
    kPlatformWriteCreate = 1,  // create or truncate
};

// The file access the media sources open their handles through: the file-system object's
// open-for-reading and open-for-writing, and the player's temporary files. Null on failure.
class PlatformFileAccess {
public:
    virtual ~PlatformFileAccess() = default;
    virtual PlatformFileReader* OpenForReading(const ZorvelFileString& path) = 0;
    virtual PlatformFileWriter* OpenForWriting(const ZorvelFileString& path, int32_t mode) = 0;
    virtual PlatformTempFile* CreateTemporaryFile() = 0;
};

// The POSIX file access: files by their UTF-8 paths, temporary files in TMPDIR (else /tmp) that
// vanish when their handle is deleted.
PlatformFileAccess* PosixPlatformFileAccess();
