#pragma once

#include <string>

#include "core/CoreFileSystem.h"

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
    bool GetFileSize(const ZorvelFileString& path, int64_t* size) override;
    bool CreateFolder(const ZorvelFileString& path) override;
    bool GetPreferencesFolder(ZorvelFileString* folder) override;
    bool ListFolder(const ZorvelFileString& folder, std::vector<std::pair<std::string, bool>>* entries) override;
    // Kind 0 is the home folder; there is no other kind.
    bool GetLogLocation(int kind, ZorvelFileString* folder) override;
    // Below the XDG data home.
    bool GetUserApplicationSupportFolder(ZorvelFileString* folder) override;

    // The machine-wide Application Support folder.
    bool GetApplicationSupportFolder(ZorvelFileString* folder);
    bool GetConfigFolder(int index, ZorvelFileString* folder);
    bool GetHomeFolder(ZorvelFileString* folder);

    // Tests only: every folder lies below root (empty: the real folders).
    static void SetRootForTesting(const std::string& root);
};
