#include "platform/osx/OSXFile.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "platform/PlayerTrace.h"

int32_t FileErrorFromErrno(int error) {
    switch (error) {
    case EPERM: return kFileErrorNotPermitted;
    case ENOENT: return kFileErrorNotFound;
    case EACCES: return kFileErrorAccess;
    case EBUSY: return kFileErrorBusy;
    case EEXIST: return kFileErrorExists;
    case ENOTDIR: return kFileErrorNotFolder;
    case EINVAL:
    case ELOOP:
    case ENAMETOOLONG: return kFileErrorInvalid;
    case ENOSPC:
    case EDQUOT: return kFileErrorNoSpace;
    case EROFS: return kFileErrorReadOnly;
    case ENOTEMPTY: return kFileErrorNotEmpty;
    default: return kFileErrorOther;
    }
}

OSXFile::OSXFile(OSXFileSystem* owner, int fd, const ZorvelFileString& path) : m_owner(owner), m_fd(fd), m_path(path) {
    if (m_fd < 0) ZORVEL_ASSERT_FAILED();
    m_size = EndOfFile();
    m_handleOffset = m_size;
    if (m_fd >= 0) ::lseek(m_fd, m_handleOffset, SEEK_SET);
}

OSXFile::~OSXFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (m_deleteOnClose != 0) {
        const char* native = m_path.GetNative();
        if (native == nullptr || ::unlink(native) != 0) m_lastError = kFileErrorOther;
    }
}

int64_t OSXFile::EndOfFile() {
    struct stat info {};
    return m_fd >= 0 && ::fstat(m_fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

bool OSXFile::MoveHandle(int64_t offset) {
    if (::lseek(m_fd, offset, SEEK_SET) < 0) {
        m_lastError = FileErrorFromErrno(errno);
        return false;
    }
    m_handleOffset = offset;
    return true;
}

bool OSXFile::GetPosition(int64_t* position) {
    *position = m_position;
    return true;
}

bool OSXFile::GetSize(int64_t* size) {
    *size = m_size;
    return true;
}

bool OSXFile::RefreshSize() {
    m_size = EndOfFile();
    return true;
}

bool OSXFile::Seek(int64_t offset, int32_t origin, int64_t* position) {
    const int64_t base = origin == kSeekBegin ? 0 : origin == kSeekEnd ? m_size : m_position;
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || (offset < 0 && base < -offset)) {
        ZORVEL_ASSERT_FAILED();
        m_lastError = kFileErrorOther;
        m_position = 0;
        if (position != nullptr) *position = 0;
        return false;
    }
    m_position = std::min(m_size, base + offset);
    m_lastError = kFileErrorNone;
    if (position != nullptr) *position = m_position;
    return true;
}

bool OSXFile::Read(void* buffer, uint32_t count, uint32_t* read) {
    const bool errorPending = m_lastError != kFileErrorNone;
    m_lastError = kFileErrorNone;
    *read = 0;
    if (m_position >= m_size) return true;
    if ((errorPending || m_position != m_handleOffset) && !MoveHandle(m_position)) return false;
    const ssize_t got = ::read(m_fd, buffer, count);
    if (got < 0) {
        m_lastError = FileErrorFromErrno(errno);
        return false;
    }
    *read = static_cast<uint32_t>(got);
    m_position += got;
    m_handleOffset += got;
    return true;
}

// A failed write is reported with its error rather than as success.
bool OSXFile::Write(const void* data, uint32_t count) {
    const bool errorPending = m_lastError != kFileErrorNone;
    m_lastError = kFileErrorNone;
    if (m_position > m_size) {
        if (::ftruncate(m_fd, m_position) != 0) {
            m_lastError = FileErrorFromErrno(errno);
            return false;
        }
        if (!MoveHandle(m_position)) return false;
    } else if ((errorPending || m_position != m_handleOffset) && !MoveHandle(m_position)) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    uint32_t written = 0;
    bool ok = true;
    while (written < count) {
        const ssize_t put = ::write(m_fd, bytes + written, count - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            m_lastError = FileErrorFromErrno(errno);
            ok = false;
            break;
        }
        written += static_cast<uint32_t>(put);
    }
    m_position += written;
    m_size = EndOfFile();
    m_handleOffset = ::lseek(m_fd, 0, SEEK_CUR);
    if (m_handleOffset < 0) m_handleOffset = m_position;
    return ok;
}

bool OSXFile::Append(const void* data, uint32_t count) {
    m_lastError = kFileErrorNone;
    m_size = EndOfFile();
    m_position = m_size;
    if (!MoveHandle(m_size)) return false;
    return Write(data, count);
}

bool OSXFile::Flush() {
    const bool ok = ::fsync(m_fd) == 0;
    m_lastError = kFileErrorNone;
    return ok;
}
