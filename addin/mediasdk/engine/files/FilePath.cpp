#include "mediasdk/engine/files/FilePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "mediasdk/engine/files/FileCalls.h"

namespace mediasdk {

using namespace filecalls;

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr const char* kFileScheme = "file://";
constexpr size_t kFileSchemeLength = 7;
constexpr mode_t kNewFileMode = 0766;

int32_t copyFile(const std::string& source, const std::string& destination) {
    errno = 0;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return mapErrno(errno);
    struct stat status {};
    if (fstat(in, &status) != 0) {
        const int error = errno;
        close(in);
        return mapErrno(error);
    }
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, status.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        close(in);
        return mapErrno(error);
    }
    std::vector<char> block(size_t(status.st_blksize > 0 ? status.st_blksize : 4096));
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got <= 0) {
            if (got < 0) error = errno;
            break;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(out, block.data() + done, size_t(got - done));
            if (put <= 0) break;
            done += put;
        }
        if (done < got) {
            error = errno != 0 ? errno : ENOSPC;
            break;
        }
    }
    close(in);
    if (close(out) != 0 && error == 0) error = errno;
    return mapErrno(error);
}

int32_t copyTree(const std::string& source, const std::string& destination);

int32_t copyDirectory(const std::string& source, const std::string& destination) {
    struct stat status {};
    if (stat(source.c_str(), &status) != 0) return mapErrno(errno);
    if (mkdir(destination.c_str(), status.st_mode & 07777) != 0) return kFileDestinationNotCreated;
    errno = 0;
    DIR* stream = opendir(source.c_str());
    if (stream == nullptr) return mapErrno(errno);
    int32_t result = 0;
    while (dirent* entry = readdir(stream)) {
        const std::string name(entry->d_name);
        if (name == "." || name == "..") continue;
        result = copyTree(source + "/" + name, destination + "/" + name);
        if (result != 0) break;
    }
    closedir(stream);
    return result;
}

int32_t copyTree(const std::string& source, const std::string& destination) {
    struct stat status {};
    if (lstat(source.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return copyDirectory(source, destination);
    return copyFile(source, destination);
}

}  // namespace

FilePath::~FilePath() {
    // The handle outlives its path here: it keeps the descriptor and closes it itself.
    if (m_handle != nullptr) m_handle->m_path = nullptr;
}

bool FilePath::status(struct stat* out) {
    if (m_fd != -1) return fstat(m_fd, out) == 0;
    if (m_resolvedPath.length() == 0) return false;
    return stat(m_resolvedPath.c_str(), out) == 0;
}

int32_t FilePath::setPath(const kernel::UTF8String& text) {
    if (isOpen()) return kFileIsOpen;
    if (text.length() == 0) return 0;
    std::string resolved = toStd(text);
    const int32_t code = normalise(&resolved);
    if (code != 0) {
        m_givenPath = kernel::UTF8String();
        m_resolvedPath = kernel::UTF8String();
        return code;
    }
    m_givenPath = text;
    m_resolvedPath = fromStd(resolved);
    return 0;
}

SharedHandle<FileHandle> FilePath::open(int32_t flags) {
    if (isOpen()) return {};
    int mode = O_RDONLY;
    if ((flags & kFileWrite) != 0) {
        mode = O_RDWR;
        if ((flags & kFileCreate) != 0) mode |= O_CREAT;
        if ((flags & kFileTruncate) != 0) mode |= O_TRUNC;
        if ((flags & kFileCreate) != 0 && (flags & kFileCreateParents) != 0) {
            kernel::UTF8String parent;
            m_fileSystem->parentPath(m_resolvedPath, &parent);
            m_fileSystem->makeDirectories(parent);
        }
    }
    std::string name = toStd(m_resolvedPath);
    if (name.compare(0, kFileSchemeLength, kFileScheme) == 0) name.erase(0, kFileSchemeLength);
    if (name.empty()) return {};
    const int fd = ::open(name.c_str(), mode | O_CLOEXEC, kNewFileMode);
    if (fd < 0) return {};
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || S_ISDIR(opened.st_mode)) {
        close(fd);
        return {};
    }
    m_fd = fd;
    m_openFlags = flags;
    auto* handle = new FileHandle(this, fd);
    m_handle = handle;
    return SharedHandle<FileHandle>(handle);
}

int32_t FilePath::copyTo(const kernel::UTF8String& destination, bool overwrite) {
    FilePath target(m_fileSystem);
    const int32_t code = target.setPath(destination);
    if (code != 0) return code;
    const std::string source = toStd(m_resolvedPath);
    const std::string to = toStd(target.m_resolvedPath);
    if (source.empty() || to.empty()) return kFileNotFound;
    if (!permitted(source, kRead) || !permitted(to, kWrite)) return kFileAccessDenied;
    if (target.exists()) {
        if (!overwrite) return kFileExists;
        int32_t removed = 0;
        if (m_fileSystem->removeTree(target.m_resolvedPath, &removed) != 0) return kFileDestinationNotRemoved;
    }
    kernel::UTF8String parent;
    m_fileSystem->parentPath(target.m_resolvedPath, &parent);
    if (parent.length() != 0) m_fileSystem->makeDirectories(parent);
    return copyTree(source, to);
}

int32_t FilePath::moveTo(const kernel::UTF8String& destination) {
    std::string to = toStd(destination);
    normalise(&to);
    const std::string source = toStd(m_resolvedPath);
    if (!permitted(source, kWrite)) return kFileAccessDenied;
    if (isOpen()) return kFileIsOpen;
    if (source.empty() || to.empty()) return kFileNotFound;
    FilePath target(m_fileSystem);
    const int32_t code = target.setPath(destination);
    if (code != 0) return code;
    if (!exists()) return kFileNotFound;
    errno = 0;
    if (rename(source.c_str(), target.m_resolvedPath.c_str()) == 0) {
        m_givenPath = destination;
        m_resolvedPath = target.m_resolvedPath;
        return 0;
    }
    const int error = errno;
    if (error != EXDEV) return mapErrno(error);
    // Across devices: copy, and remove the source only once the copy stands.
    const int32_t copied = copyTo(destination, true);
    if (copied != 0) return copied;
    int32_t removed = 0;
    const int32_t result = m_fileSystem->removeTree(m_resolvedPath, &removed);
    if (result == 0) {
        m_givenPath = destination;
        m_resolvedPath = target.m_resolvedPath;
    }
    return result;
}

int32_t FilePath::remove() {
    if (isOpen()) return kFileIsOpen;
    errno = 0;
    if (unlink(m_resolvedPath.c_str()) != 0) return mapErrno(errno);
    return 0;
}

int32_t FilePath::accessLevel() {
    if (m_resolvedPath.length() == 0) return 2;
    const char* name = m_resolvedPath.c_str();
    if (access(name, R_OK | W_OK) == 0) return 4;
    if (access(name, R_OK) == 0) return 3;
    struct stat status {};
    if (stat(name, &status) != 0 && errno == ENOENT) return 1;
    return 2;
}

bool FilePath::exists() {
    if (isOpen()) return true;
    struct stat status {};
    return m_resolvedPath.length() != 0 && stat(m_resolvedPath.c_str(), &status) == 0;
}

bool FilePath::isRegularFile() {
    struct stat s {};
    return status(&s) && S_ISREG(s.st_mode);
}

bool FilePath::isDirectory() {
    struct stat s {};
    return status(&s) && S_ISDIR(s.st_mode);
}

bool FilePath::isHidden() {
    const int64_t n = m_resolvedPath.length();
    if (n <= 2) return false;
    const char* text = m_resolvedPath.c_str();
    for (int64_t i = n - 1; i >= 2; --i) {
        if (text[i] == '/') return i + 1 < n && text[i + 1] == '.';
    }
    return false;
}

bool FilePath::isSymbolicLink() {
    struct stat s {};
    return m_resolvedPath.length() != 0 && lstat(m_resolvedPath.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

bool FilePath::givenPath(kernel::UTF8String* out) {
    *out = m_givenPath;
    return m_givenPath.length() != 0;
}

bool FilePath::resolvedPath(kernel::UTF8String* out) {
    *out = m_resolvedPath;
    return m_resolvedPath.length() != 0;
}

int64_t FilePath::changeTimeNs() {
    struct stat s {};
    return status(&s) ? int64_t(s.st_ctime) * kNsPerSecond : 0;
}

int64_t FilePath::modificationTimeNs() {
    struct stat s {};
    return status(&s) ? int64_t(s.st_mtime) * kNsPerSecond : 0;
}

}  // namespace mediasdk
