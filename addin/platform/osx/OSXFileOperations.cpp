// The file operations of the platform's file-system object, on POSIX calls.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/PlatformEncoding.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/OSXFileSystem.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewFolderMode = 0700;
constexpr int32_t kModeReplace = 1;
// The Finder information: the type code, then the creator code, big-endian.
constexpr char kFinderInfoAttribute[] = "user.com.apple.FinderInfo";
// 32 bytes; a longer attribute is read and its first words taken.
constexpr size_t kFinderInfoReadSize = 256;

const char* Native(const ZorvelFileString& path) {
    const char* native = path.GetUTF8();
    return native != nullptr && *native != 0 ? native : nullptr;
}

bool IsFolder(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathExists(const char* path) {
    struct stat info {};
    return ::lstat(path, &info) == 0;
}

uint32_t FinderInfoCode(const ZorvelFileString& path, size_t offset) {
    const char* native = Native(path);
    if (native == nullptr) return 0;
    unsigned char info[kFinderInfoReadSize] = {};
    const ssize_t n = ::getxattr(native, kFinderInfoAttribute, info, sizeof info);
    if (n < static_cast<ssize_t>(offset + 4)) return 0;
    return uint32_t{info[offset]} << 24 | uint32_t{info[offset + 1]} << 16 | uint32_t{info[offset + 2]} << 8 |
           uint32_t{info[offset + 3]};
}

}  // namespace

std::string ToFormC(const char* text) {
    if (text == nullptr) return {};
    char* normal = NormalizeToNFC(text);
    std::string result = normal != nullptr ? normal : text;
    zvm::systemFree(normal);
    return result;
}

bool ConvertColonPath(const std::string& path, std::string* out) {
    *out = path;
    if (path.find(':') == std::string::npos) return true;
    std::string converted = "/" + path;
    for (char& c : converted)
        if (c == ':') c = '/';
    *out = converted;
    return false;
}

bool PathFromFileURL(const std::string& url, std::string* out) {
    static constexpr char kScheme[] = "file://";
    if (url.compare(0, sizeof kScheme - 1, kScheme) != 0) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    std::string rest = url.substr(sizeof kScheme - 1);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return false;
    rest = rest.substr(slash);
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            path += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    if (path.find('\0') != std::string::npos) return false;
    *out = ToFormC(path.c_str());
    return true;
}

OSXFile* OSXFileSystem::OpenFile(const ZorvelFileString& given, uint32_t flags) {
    if (!IsValidOpenMode(flags)) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    ZorvelFileString path = given;
    if ((flags & kOpenTemporary) != 0 && !CreateTemporaryFilePath(&path)) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    const char* native = Native(path);
    if (native == nullptr) return nullptr;
    bool exists = PathExists(native);
    if (!exists && flags == kOpenRead) {
        std::string converted;
        if (!ConvertColonPath(native, &converted)) {
            path.SetUTF8(converted.c_str());
            native = Native(path);
            exists = PathExists(native);
        }
    }
    if ((flags & kOpenTruncate) != 0 && exists && ::truncate(native, 0) != 0) return nullptr;
    if ((flags & kOpenCreate) != 0 && !exists) {
        const int fd = ::open(native, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd < 0) return nullptr;
        ::close(fd);
        exists = true;
    }
    if (!exists) return nullptr;
    const bool read = (flags & kOpenRead) != 0, write = (flags & kOpenWrite) != 0;
    const int fd = ::open(native, (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return new OSXFile(this, fd, path);
}

PlatformFile* OSXFileSystem::Open(const ZorvelFileString& path, uint32_t mode) {
    if (!IsValidOpenMode(mode)) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    // The core's 0x80 makes the parent folders; its 0x40 writes at the end.
    if ((mode & kOpenCreateParents) != 0) CreateParentFolder(path);
    OSXFile* file = OpenFile(path, mode & ~kOpenCreateParents);
    if (file != nullptr && (mode & kOpenAtEnd) != 0) file->Seek(0, kSeekEnd, nullptr);
    return file;
}

OSXFileReader* OSXFileSystem::OpenTemporaryFile() {
    OSXFile* file = OpenFile(ZorvelFileString(), kOpenRead | kOpenWrite | kOpenCreate | kOpenTemporary);
    if (file != nullptr) file->SetDeleteOnClose(true);
    return file;
}

OSXFileWriter* OSXFileSystem::OpenForWriting(const ZorvelFileString& path, int32_t mode) {
    const uint32_t flags =
        kOpenWrite | kOpenCreate | kOpenAtEnd | (mode == kModeReplace ? static_cast<uint32_t>(kOpenTruncate) : 0u);
    return OpenFile(path, flags);
}

OSXFileReader* OSXFileSystem::OpenForReading(const ZorvelFileString& path) { return OpenFile(path, kOpenRead); }

OSXFileUpdater* OSXFileSystem::OpenForUpdate(const ZorvelFileString& path, int32_t mode) {
    const char* native = Native(path);
    if (native == nullptr) return nullptr;
    if (mode == kModeReplace && PathExists(native) && ::unlink(native) != 0) return nullptr;
    if (!PathExists(native)) {
        const int fd = ::open(native, O_WRONLY | O_CREAT | O_CLOEXEC, kNewFileMode);
        if (fd < 0) return nullptr;
        ::close(fd);
    }
    return OpenFile(path, kOpenWrite);
}

bool OSXFileSystem::Exists(const ZorvelFileString& path) {
    const char* native = Native(path);
    return native != nullptr && PathExists(native);
}

bool OSXFileSystem::RenameFile(const ZorvelFileString& newPath, const ZorvelFileString& oldPath) {
    const char* to = Native(newPath);
    const char* from = Native(oldPath);
    if (to == nullptr || from == nullptr) return false;
    std::string target = to;
    const char* slash = std::strrchr(from, '/');
    if (target.find('/') == std::string::npos && slash != nullptr)
        target = std::string(from, static_cast<size_t>(slash - from + 1)) + target;
    return ::rename(from, target.c_str()) == 0;
}

bool OSXFileSystem::GetFileTimes(const ZorvelFileString& path, double* created, double* modified) {
    const char* native = Native(path);
    if (native == nullptr) return false;
    struct statx info {};
    if (::statx(AT_FDCWD, native, 0, STATX_BTIME | STATX_MTIME, &info) != 0) return false;
    if ((info.stx_mask & STATX_MTIME) == 0) return false;
    // File systems without a birth time give the change of status instead.
    const statx_timestamp born = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime;
    *created = static_cast<double>(born.tv_sec) * 1000.0 + born.tv_nsec / 1e6;
    *modified = static_cast<double>(info.stx_mtime.tv_sec) * 1000.0 + info.stx_mtime.tv_nsec / 1e6;
    return true;
}

int32_t OSXFileSystem::GetAccess(const ZorvelFileString& path) {
    const char* native = Native(path);
    if (native == nullptr || !PathExists(native)) return 0;
    if (::access(native, R_OK) != 0) return 1;
    return ::access(native, W_OK) == 0 ? 3 : 2;
}

OSXFileEnumerator::~OSXFileEnumerator() {
    if (m_dir != nullptr) ::closedir(static_cast<DIR*>(m_dir));
}

bool OSXFileEnumerator::Next(FileEntry* entry) {
    while (const dirent* item = ::readdir(static_cast<DIR*>(m_dir))) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        entry->name.SetUTF8(ToFormC(item->d_name).c_str());
        entry->kind = IsFolder((m_folder + "/" + item->d_name).c_str()) ? 1 : 0;
        return true;
    }
    return false;
}

OSXFileEnumerator* OSXFileSystem::BeginEnumeration(const ZorvelFileString& folder, FileEntry* entry) {
    const char* native = Native(folder);
    if (native == nullptr || !IsFolder(native)) return nullptr;
    DIR* dir = ::opendir(native);
    if (dir == nullptr) return nullptr;
    auto* enumerator = new OSXFileEnumerator(dir, native);
    if (!enumerator->Next(entry)) {
        delete enumerator;
        return nullptr;
    }
    return enumerator;
}

bool OSXFileSystem::NextEntry(OSXFileEnumerator* enumerator, FileEntry* entry) {
    return enumerator != nullptr && enumerator->Next(entry);
}

void OSXFileSystem::EndEnumeration(OSXFileEnumerator* enumerator) { delete enumerator; }

bool OSXFileSystem::GetCurrentFolder(ZorvelFileString* folder) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return false;
    folder->SetUTF8(ToFormC(buffer).c_str());
    return true;
}

bool OSXFileSystem::CreateFolders(const ZorvelFileString& path) {
    const char* native = Native(path);
    if (native == nullptr) return false;
    if (PathExists(native)) return IsFolder(native);
    const std::string full = native;
    for (size_t at = 1; at <= full.size(); ++at) {
        if (at != full.size() && full[at] != '/') continue;
        const std::string prefix = full.substr(0, at);
        if (prefix.back() == '/') continue;
        struct stat info {};
        if (::lstat(prefix.c_str(), &info) == 0) {
            if (!IsFolder(prefix.c_str())) return false;
            continue;
        }
        if (::mkdir(prefix.c_str(), kNewFolderMode) != 0) return false;
        const size_t cut = prefix.rfind('/');
        const std::string parent = cut == 0 ? "/" : prefix.substr(0, cut);
        struct stat owner {};
        if (::stat(parent.c_str(), &owner) != 0) {
            ZORVEL_ASSERT_FAILED();
            continue;
        }
        // Taking the parent's owner needs privileges a user often lacks; the permissions stay ours then.
        if (::chown(prefix.c_str(), owner.st_uid, owner.st_gid) != 0 && ::geteuid() == 0) ZORVEL_ASSERT_FAILED();
        if (::chmod(prefix.c_str(), owner.st_mode & 07777) != 0) ZORVEL_ASSERT_FAILED();
    }
    return true;
}

bool OSXFileSystem::RemoveFolder(const ZorvelFileString& path) {
    const char* native = Native(path);
    if (native == nullptr) return false;
    struct stat info {};
    if (::lstat(native, &info) == 0 && S_ISLNK(info.st_mode)) return ::unlink(native) == 0;
    return ::rmdir(native) == 0;
}

bool OSXFileSystem::GetNormalizedHomeFolder(ZorvelFileString* folder) {
    ZorvelFileString home;
    if (!GetHomeFolder(&home)) return false;
    folder->SetUTF8(ToFormC(home.GetUTF8()).c_str());
    return true;
}

uint32_t OSXFileSystem::GetTypeCode(const ZorvelFileString& path) { return FinderInfoCode(path, 0); }

uint32_t OSXFileSystem::GetCreatorCode(const ZorvelFileString& path) { return FinderInfoCode(path, 4); }

bool OSXFileSystem::GetVolumeSpace(const ZorvelFileString& path, double* freeBytes, double* totalBytes) {
    const char* native = Native(path);
    struct statvfs info {};
    if (native == nullptr || ::statvfs(native, &info) != 0) return false;
    *freeBytes = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
    *totalBytes = static_cast<double>(info.f_blocks) * static_cast<double>(info.f_frsize);
    return true;
}

bool OSXFileSystem::CreateTemporaryFilePath(ZorvelFileString* /*path*/) { return false; }
