#include "mediasdk/engine/files/FileCalls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace mediasdk {

namespace filecalls {

int32_t mapErrno(int error) {
    switch (error) {
    case 0: return 0;
    case ENAMETOOLONG: return 1;
    case EACCES: return 2;
    case EEXIST: return 3;
    case ENOENT: return 4;
    case ENOSPC: return 5;
    case ENOTDIR: return 8;
    case EISDIR: return 9;
    default: return 15;
    }
}

int64_t pathLimit() {
    static const int64_t limit = [] {
        const long value = pathconf("/", _PC_PATH_MAX);
        return value > 0 ? int64_t(value) : int64_t(4096);
    }();
    return limit;
}

std::string toStd(const kernel::UTF8String& text) { return std::string(text.c_str(), size_t(text.length())); }

kernel::UTF8String fromStd(const std::string& text) { return kernel::UTF8String(text.size(), text.data()); }

int32_t normalise(std::string* path) {
    for (char& c : *path)
        if (c == '\\') c = '/';
    errno = 0;
    char* resolved = realpath(path->c_str(), nullptr);
    if (resolved == nullptr) {
        const int error = errno;
        if (error == ENOENT) return 0;
        return mapErrno(error);
    }
    const std::string text(resolved);
    std::free(resolved);
    if (int64_t(text.size()) >= pathLimit()) return mapErrno(ENAMETOOLONG);
    *path = text;
    return 0;
}

std::string parentOf(const std::string& normalised) {
    const size_t slash = normalised.rfind('/');
    if (slash == std::string::npos) return normalised;
    return normalised.substr(0, slash);
}

namespace {

bool bitsAllow(const struct stat& status, mode_t group, mode_t user, mode_t others) {
    return (status.st_gid == getgid() && (status.st_mode & group) != 0) ||
           (status.st_uid == getuid() && (status.st_mode & user) != 0) || (status.st_mode & others) != 0;
}

}  // namespace

bool permitted(const std::string& path, Access access) {
    struct stat status {};
    if (path.size() == 1) return true;
    if (stat(path.c_str(), &status) == 0) return true;
    if (errno != ENOENT) return true;
    const std::string parent = parentOf(path);
    if (parent.empty() || stat(parent.c_str(), &status) != 0) return true;
    const bool read = bitsAllow(status, 0040, 0400, 0004);
    const bool write = bitsAllow(status, 0020, 0200, 0002);
    switch (access) {
    case kRead: return read;
    case kWrite: return write;
    case kReadWrite: return read && write;
    }
    return false;
}

}  // namespace filecalls

}  // namespace mediasdk
