#include "platform/osx/OSXFileSystem.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/PlayerTrace.h"

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr char kMachineConfig[] = "/etc/xdg";

std::mutex g_rootMutex;
std::string g_root;

std::string Root() {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return g_root;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value == '/' ? std::string(value) : fallback;
}

std::string HomePath() {
    const std::string root = Root();
    if (!root.empty()) return root + "/home";
    return EnvOr("HOME", "/");
}

std::string ConfigHome() {
    const std::string root = Root();
    if (!root.empty()) return root + "/home/.config";
    return EnvOr("XDG_CONFIG_HOME", HomePath() + "/.config");
}

std::string DataHome() {
    const std::string root = Root();
    if (!root.empty()) return root + "/home/.local/share";
    return EnvOr("XDG_DATA_HOME", HomePath() + "/.local/share");
}

std::string MachineConfig() {
    const std::string root = Root();
    if (!root.empty()) return root + kMachineConfig;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    if (dirs != nullptr && *dirs == '/') {
        const std::string all(dirs);
        return all.substr(0, all.find(':'));
    }
    return kMachineConfig;
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string prefix = path.substr(0, at);
        if (::mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void OSXFileSystem::SetRootForTesting(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = root;
}

bool OSXFileSystem::FileExists(const ZorvelFileString& path) {
    const char* native = path.GetNative();
    return native != nullptr && ::access(native, F_OK) == 0;
}

bool OSXFileSystem::DeleteFile(const ZorvelFileString& path) {
    const char* native = path.GetNative();
    return native != nullptr && ::unlink(native) == 0;
}

bool OSXFileSystem::IsAliasPath(const ZorvelFileString& path) {
    const char* native = path.GetNative();
    struct stat info {};
    if (native == nullptr || ::lstat(native, &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    PlayerTrace("Failed aliasURL: %s\n", native);
    return true;
}

bool OSXFileSystem::GetFileSize(const ZorvelFileString& path, int64_t* size) {
    struct stat info {};
    const char* native = path.GetNative();
    if (native == nullptr || ::stat(native, &info) != 0) return false;
    *size = info.st_size;
    return true;
}

bool OSXFileSystem::CreateFolder(const ZorvelFileString& path) {
    const char* native = path.GetNative();
    return native != nullptr && MakeFolders(native);
}

bool OSXFileSystem::GetLogLocation(int kind, ZorvelFileString* folder) {
    if (kind != 0) return false;
    return GetHomeFolder(folder);
}

bool OSXFileSystem::GetUserApplicationSupportFolder(ZorvelFileString* folder) {
    folder->SetUTF8((DataHome() + "/Pemrik/Zorvel Player").c_str());
    return true;
}

bool OSXFileSystem::GetPreferencesFolder(ZorvelFileString* folder) {
    folder->SetUTF8((ConfigHome() + "/Pemrik/Zorvel Player").c_str());
    return true;
}

bool OSXFileSystem::GetApplicationSupportFolder(ZorvelFileString* folder) {
    folder->SetUTF8(MachineConfig().c_str());
    return true;
}

std::string OSXFileSystem::HomeFolderPath() { return HomePath(); }
std::string OSXFileSystem::ConfigHomePath() { return ConfigHome(); }
std::string OSXFileSystem::DataHomePath() { return DataHome(); }
std::string OSXFileSystem::MachineConfigPath() { return MachineConfig(); }

bool OSXFileSystem::GetHomeFolder(ZorvelFileString* folder) {
    folder->SetUTF8(HomePath().c_str());
    return true;
}

bool OSXFileSystem::GetConfigFolder(int index, ZorvelFileString* folder) {
    switch (index) {
    case kVelnorFolder: folder->SetUTF8((MachineConfig() + "/Velnor").c_str()); return true;
    case kAddinFolder: folder->SetUTF8((ConfigHome() + "/VelnorQuenthAddin").c_str()); return true;
    case kHomeFolder: return GetHomeFolder(folder);
    default: return false;
    }
}

bool OSXFileSystem::ListFolder(const ZorvelFileString& folder, std::vector<std::pair<std::string, bool>>* entries) {
    const char* native = folder.GetNative();
    if (native == nullptr) return false;
    DIR* dir = ::opendir(native);
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        const std::string full = std::string(native) + "/" + name;
        const bool isFolder = ::stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        entries->emplace_back(name, isFolder);
    }
    ::closedir(dir);
    return true;
}
