#include "mediasdk/engine/files/FileSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "mediasdk/engine/files/DirectoryIterator.h"
#include "mediasdk/engine/files/FileCalls.h"
#include "mediasdk/engine/files/FilePath.h"

namespace mediasdk {

using namespace filecalls;

namespace {

FileSystem* g_fileSystem = nullptr;

void dropGlobalReference() {
    FileSystem* fileSystem = g_fileSystem;
    g_fileSystem = nullptr;
    if (fileSystem != nullptr) fileSystem->release();
}

}  // namespace

FileSystem* FileSystem::instance() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_fileSystem = new FileSystem();
        std::atexit(dropGlobalReference);
    });
    g_fileSystem->addRef();
    return g_fileSystem;
}

SharedHandle<FilePath> FileSystem::newPath() { return SharedHandle<FilePath>(new FilePath(this)); }

SharedHandle<DirectoryIterator> FileSystem::newDirectoryIterator() {
    return SharedHandle<DirectoryIterator>(new DirectoryIterator(this));
}

SharedHandle<FileHandle> FileSystem::createTempFile(kernel::UTF8String* directory, int32_t flags) {
    std::string name = toStd(*directory);
    if (normalise(&name) != 0) return {};
    name += "/XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) return {};
    close(fd);
    *directory = fromStd(buffer.data());
    SharedHandle<FilePath> path = newPath();
    if (path->setPath(*directory) != 0) return {};
    return path->open(flags);
}

kernel::UTF8String FileSystem::rootPath() { return kernel::UTF8String::fromCString("/"); }

int32_t FileSystem::currentDirectory(kernel::UTF8String* out) {
    std::vector<char> buffer(size_t(pathLimit()) + 1);
    errno = 0;
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return mapErrno(errno);
    *out = fromStd(buffer.data());
    return 0;
}

int32_t FileSystem::changeDirectory(const kernel::UTF8String& path) {
    if (path.length() == 0) return 0;
    errno = 0;
    if (chdir(path.c_str()) != 0) return mapErrno(errno);
    return 0;
}

int32_t FileSystem::makeDirectories(const kernel::UTF8String& path) {
    if (path.length() == 0) return kFileNameTooLong;
    std::string full = toStd(path);
    if (full[0] != '/') {
        kernel::UTF8String current;
        const int32_t code = currentDirectory(&current);
        if (code != 0) return code;
        full = toStd(current) + "/" + full;
    }
    const int32_t code = normalise(&full);
    if (code != 0) return code;
    int32_t result = 0;
    size_t end = 0;
    while (end < full.size()) {
        end = full.find('/', end + 1);
        if (end == std::string::npos) end = full.size();
        const std::string prefix = full.substr(0, end);
        struct stat status {};
        if (stat(prefix.c_str(), &status) != 0) result = makeDirectory(fromStd(prefix));
    }
    return result;
}

int32_t FileSystem::makeDirectory(const kernel::UTF8String& path) {
    std::string name = toStd(path);
    const int32_t code = normalise(&name);
    if (code != 0) return code;
    errno = 0;
    if (mkdir(name.c_str(), 0777) != 0) return mapErrno(errno);
    return 0;
}

int32_t FileSystem::removeTree(const kernel::UTF8String& path, int32_t* count) {
    std::string name = toStd(path);
    const int32_t code = normalise(&name);
    if (code != 0) return code;
    errno = 0;
    DIR* stream = opendir(name.c_str());
    if (stream == nullptr) {
        const int error = errno;
        if (error == ENOTDIR) {
            errno = 0;
            if (unlink(name.c_str()) != 0) return mapErrno(errno);
            ++*count;
            return 0;
        }
        // Nothing to remove is no failure; a path that cannot be opened for another reason is.
        return error == ENOENT ? 0 : mapErrno(error);
    }
    const std::string prefix = (!name.empty() && name.back() == '/') ? name : name + "/";
    int32_t result = 0;
    while (dirent* entry = readdir(stream)) {
        const std::string child(entry->d_name);
        if (child == "." || child == "..") continue;
        const std::string childPath = prefix + child;
        struct stat status {};
        if (lstat(childPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            result = removeTree(fromStd(childPath), count);
        } else {
            errno = 0;
            result = unlink(childPath.c_str()) == 0 ? 0 : mapErrno(errno);
            if (result == 0) ++*count;
        }
        if (result != 0) break;
    }
    closedir(stream);
    errno = 0;
    const int32_t removed = rmdir(name.c_str()) == 0 ? 0 : mapErrno(errno);
    if (removed == 0) ++*count;
    return result != 0 ? result : removed;
}

void FileSystem::parentPath(const kernel::UTF8String& path, kernel::UTF8String* out) {
    std::string name = toStd(path);
    normalise(&name);
    *out = fromStd(parentOf(name));
}

}  // namespace mediasdk
