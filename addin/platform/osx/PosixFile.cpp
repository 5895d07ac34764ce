#include "platform/osx/PosixFile.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

PosixFile::~PosixFile() {
    if (m_fd >= 0) ::close(m_fd);
}

bool PosixFile::Write(const void* bytes, uint32_t count) {
    const auto* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(m_fd, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<uint32_t>(n);
    }
    return true;
}

bool PosixFile::Read(void* buffer, uint32_t count, uint32_t* read) {
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *read = 0;
        return false;
    }
    *read = static_cast<uint32_t>(n);
    return true;
}

bool PosixFile::Size(int64_t* size) {
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) return false;
    *size = info.st_size;
    return true;
}

void PosixFile::Close() { delete this; }
