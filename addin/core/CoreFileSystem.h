#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/ZorvelFileString.h"

// One open file of the platform's file system; Close also frees it.
class PlatformFile {
public:
    virtual bool Write(const void* bytes, uint32_t count) = 0;
    virtual bool Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    virtual bool Size(int64_t* size) = 0;
    virtual void Close() = 0;

protected:
    virtual ~PlatformFile() = default;
};

// Open-mode flags.
enum FileOpenMode : uint32_t {
    kOpenRead = 0x01,
    kOpenWrite = 0x02,
    kOpenCreate = 0x10,
    kOpenTruncate = 0x20,
    kOpenAppend = 0x40,
    kOpenCreateParents = 0x80,
};

// Write modes of OpenForWriting and the whole-file writers.
enum FileWriteMode : int32_t {
    kWriteAppend = 0,
    kWriteReplace = 1,
};

// The portable base of the platform's file-system object: whole-file reads and writes, text
// decoding by byte-order mark, the Logs folder and the size clamps.
class CoreFileSystem {
public:
    virtual ~CoreFileSystem() = default;

    // Null for an invalid mode (reported) or a file that cannot be opened.
    virtual PlatformFile* Open(const ZorvelFileString& path, uint32_t mode) = 0;
    virtual bool FileExists(const ZorvelFileString& path) = 0;
    virtual bool DeleteFile(const ZorvelFileString& path) = 0;
    // Whether the path names an alias of another file (the platform reports it); such a path is
    // never written through.
    virtual bool IsAliasPath(const ZorvelFileString& path);
    virtual bool GetFileSize(const ZorvelFileString& path, int64_t* size) = 0;
    virtual bool CreateFolder(const ZorvelFileString& path) = 0;
    // The runtime's per-user preferences folder.
    virtual bool GetPreferencesFolder(ZorvelFileString* folder) = 0;
    // The entries of a folder: names and whether each is itself a folder.
    virtual bool ListFolder(const ZorvelFileString& folder, std::vector<std::pair<std::string, bool>>* entries) = 0;
    // The folder of the runtime log by location kind (0: the user's home folder); false when the
    // platform has no such location.
    virtual bool GetLogLocation(int kind, ZorvelFileString* folder);
    // The runtime's per-user application-support folder.
    virtual bool GetUserApplicationSupportFolder(ZorvelFileString* folder);
    // An absolute path without ".", ".." or repeated '/'; false when it cannot be made.
    virtual bool ResolvePath(const std::string& path, std::string* resolved);

    PlatformFile* OpenForReading(const ZorvelFileString& path) { return Open(path, kOpenRead); }
    PlatformFile* OpenForWriting(const ZorvelFileString& path, int32_t writeMode);

    // The whole file followed by two zero bytes (systemAlloc); size without them. Null on failure.
    char* ReadWholeFile(const ZorvelFileString& path, uint32_t* size);
    // The whole file as new UTF-8 text, decoded by its byte-order mark.
    char* ReadTextFile(const ZorvelFileString& path, uint32_t* size);
    bool WriteWholeFile(const ZorvelFileString& path, const void* data, uint32_t count, int32_t writeMode);
    bool ReadFileExact(const ZorvelFileString& path, void* buffer, uint32_t count);
    bool CreateParentFolder(const ZorvelFileString& path);
    bool GetLogsFolder(ZorvelFileString* folder);
    bool WriteFileInLogsFolder(const char* fileName, const char* text, int32_t writeMode);
    static bool RedirectStandardError(const char* utf8Path, bool truncate);
};

bool IsValidOpenMode(uint32_t flags);
// True when the size had to be clamped (negative or too large).
bool ClampFileSize(int64_t size, uint32_t* clamped);
bool ClampFileSizeToInt(int64_t size, int32_t* clamped);
