#pragma once

#include <cstdint>
#include <string>

#include "core/CoreFileSystem.h"
#include "platform/osx/OSXFile.h"

// One entry of a folder enumeration: kind 1 for a folder, else 0; the name relative to the
// folder, in form C.
struct FileEntry {
    int32_t kind = 0;
    ZorvelFileString name;
};

// A one-level enumeration of a folder.
class OSXFileEnumerator {
public:
    virtual ~OSXFileEnumerator();
    virtual bool Next(FileEntry* entry);

private:
    friend class OSXFileSystem;
    OSXFileEnumerator(void* dir, std::string folder) : m_dir(dir), m_folder(std::move(folder)) {}
    void* m_dir;
    std::string m_folder;
};

// Flags of the internal open beside the core's read, write, create and truncate.
constexpr uint32_t kOpenAtEnd = 0x40;
constexpr uint32_t kOpenTemporary = 0x80;

// "a:b:c" is "/a/b/c"; true when the path was left as it was.
bool ConvertColonPath(const std::string& path, std::string* out);
// The path of a file URL in form C; false for any other URL.
bool PathFromFileURL(const std::string& url, std::string* out);
// UTF-8 text in Unicode form C.
std::string ToFormC(const char* text);

// The platform's file-system object. On Linux the machine-wide Application Support folder is the
// first XDG configuration folder (/etc/xdg), the user's runtime preferences live under the XDG
// configuration home, and tests can move every folder below a root of their own.
class OSXFileSystem : public CoreFileSystem {
public:
    // Per-application configuration folders by index.
    enum ConfigFolder : int { kVelnorFolder = 0, kAddinFolder = 1, kHomeFolder = 2 };

    PlatformFile* Open(const ZorvelFileString& path, uint32_t mode) override;
    bool FileExists(const ZorvelFileString& path) override;
    bool DeleteFile(const ZorvelFileString& path) override;
    // A symbolic link is the alias of this platform.
    bool IsAliasPath(const ZorvelFileString& path) override;
    bool GetFileSize(const ZorvelFileString& path, int64_t* size) override;
    bool CreateFolder(const ZorvelFileString& path) override;
    bool GetPreferencesFolder(ZorvelFileString* folder) override;
    bool ListFolder(const ZorvelFileString& folder, std::vector<std::pair<std::string, bool>>* entries) override;
    // Kind 0 is the home folder; there is no other kind.
    bool GetLogLocation(int kind, ZorvelFileString* folder) override;
    // Below the XDG data home.
    bool GetUserApplicationSupportFolder(ZorvelFileString* folder) override;

    // Opens a file with the flags above: null for invalid flags (reported), a missing file
    // without create, or a file that does not open.
    OSXFile* OpenFile(const ZorvelFileString& path, uint32_t flags);
    // A new temporary file, removed when closed.
    OSXFileReader* OpenTemporaryFile();
    // Mode 1 replaces the contents, any other mode appends.
    OSXFileWriter* OpenForWriting(const ZorvelFileString& path, int32_t mode);
    OSXFileReader* OpenForReading(const ZorvelFileString& path);
    // Mode 1 starts from a new empty file; a missing file is created.
    OSXFileUpdater* OpenForUpdate(const ZorvelFileString& path, int32_t mode);

    bool Exists(const ZorvelFileString& path);
    // A bare new name stays in the old path's folder; a new name with "/" is the whole target.
    bool RenameFile(const ZorvelFileString& newPath, const ZorvelFileString& oldPath);
    // Milliseconds since 1970.
    bool GetFileTimes(const ZorvelFileString& path, double* created, double* modified);
    // 0 missing, 1 not readable, 2 readable, 3 readable and writable.
    int32_t GetAccess(const ZorvelFileString& path);
    // The first entry, or null (nothing to enumerate).
    OSXFileEnumerator* BeginEnumeration(const ZorvelFileString& folder, FileEntry* entry);
    bool NextEntry(OSXFileEnumerator* enumerator, FileEntry* entry);
    void EndEnumeration(OSXFileEnumerator* enumerator);
    bool GetCurrentFolder(ZorvelFileString* folder);
    // Every missing folder of the path, each with the owner, group and permissions of its parent.
    bool CreateFolders(const ZorvelFileString& path);
    // An empty folder, or a symbolic link.
    bool RemoveFolder(const ZorvelFileString& path);
    bool GetNormalizedHomeFolder(ZorvelFileString* folder);
    // The HFS creator and type codes of the file's Finder information, 0 when it has none.
    uint32_t GetCreatorCode(const ZorvelFileString& path);
    uint32_t GetTypeCode(const ZorvelFileString& path);
    bool GetVolumeSpace(const ZorvelFileString& path, double* freeBytes, double* totalBytes);
    // A new empty file's path; this base has none to give.
    virtual bool CreateTemporaryFilePath(ZorvelFileString* path);

    // The machine-wide Application Support folder.
    bool GetApplicationSupportFolder(ZorvelFileString* folder);
    bool GetConfigFolder(int index, ZorvelFileString* folder);
    bool GetHomeFolder(ZorvelFileString* folder);

    // The XDG base folders this file system uses (below the test root when one is set).
    static std::string HomeFolderPath();
    static std::string ConfigHomePath();
    static std::string DataHomePath();
    static std::string MachineConfigPath();
    // Tests only: every folder lies below root (empty: the real folders).
    static void SetRootForTesting(const std::string& root);
};
