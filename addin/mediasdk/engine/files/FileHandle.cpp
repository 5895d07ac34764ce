#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "mediasdk/engine/files/FileCalls.h"
#include "mediasdk/engine/files/FilePath.h"

namespace mediasdk {

namespace {

// Repeats call (given the count so far) until size bytes went or a call moves nothing.
template <typename Call>
int64_t transferAll(int64_t size, Call call) {
    int64_t done = 0;
    while (done < size) {
        const ssize_t moved = call(done);
        if (moved <= 0) break;
        done += moved;
    }
    return done;
}

}  // namespace

FileHandle::~FileHandle() {
    if (m_fd != -1) close(m_fd);
    if (m_path != nullptr) {
        m_path->m_fd = -1;
        m_path->m_handle = nullptr;
    }
}

int32_t FileHandle::seek(int64_t offset, int32_t origin) {
    if (m_fd == -1) return kFileNotFound;
    const int whence = origin == kFromCurrent ? SEEK_CUR : origin == kFromEnd ? SEEK_END : SEEK_SET;
    errno = 0;
    if (lseek(m_fd, off_t(offset), whence) < 0) return filecalls::mapErrno(errno);
    return 0;
}

int64_t FileHandle::read(int64_t size, void* buffer) {
    if (buffer == nullptr || size <= 0 || m_fd == -1) return 0;
    auto* bytes = static_cast<char*>(buffer);
    return transferAll(size, [&](int64_t done) { return ::read(m_fd, bytes + done, size_t(size - done)); });
}

int64_t FileHandle::write(int64_t size, const void* data) {
    if (data == nullptr || size <= 0 || m_fd == -1) return 0;
    const auto* bytes = static_cast<const char*>(data);
    return transferAll(size, [&](int64_t done) { return ::write(m_fd, bytes + done, size_t(size - done)); });
}

int64_t FileHandle::size() {
    struct stat status {};
    if (m_fd == -1 || fstat(m_fd, &status) != 0) return 0;
    return int64_t(status.st_size);
}

int64_t FileHandle::position() {
    if (m_fd == -1) return 0;
    const off_t at = lseek(m_fd, 0, SEEK_CUR);
    return at < 0 ? 0 : int64_t(at);
}

bool FileHandle::truncate() {
    if (m_fd == -1) return false;
    const off_t at = lseek(m_fd, 0, SEEK_CUR);
    return at >= 0 && ftruncate(m_fd, at) == 0;
}

int32_t FileHandle::sync() { return m_fd == -1 ? -1 : fsync(m_fd); }

}  // namespace mediasdk
