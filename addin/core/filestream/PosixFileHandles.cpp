#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/filestream/PlatformFileHandles.h"

namespace {

bool SeekDescriptor(int fd, int64_t offset, int32_t origin, int64_t& newPosition) {
    int whence;
    switch (origin) {
    case 0: whence = SEEK_CUR; break;
    case 1: whence = SEEK_SET; break;
    case 2: whence = SEEK_END; break;
    default: newPosition = -1; return false;
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    newPosition = at;
    return at >= 0;
}

bool ReadDescriptor(int fd, void* dst, int64_t count, int64_t& bytesRead) {
    bytesRead = 0;
    if (count < 0) return false;
    auto* p = static_cast<char*>(dst);
    while (bytesRead < count) {
        const ssize_t n = ::read(fd, p + bytesRead, static_cast<size_t>(count - bytesRead));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        bytesRead += n;
    }
    return true;
}

bool WriteDescriptor(int fd, const void* src, int64_t count) {
    if (count < 0) return false;
    const auto* p = static_cast<const char*>(src);
    while (count > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= n;
    }
    return true;
}

bool DescriptorTell(int fd, int64_t& position) {
    position = ::lseek(fd, 0, SEEK_CUR);
    return position >= 0;
}

bool DescriptorLength(int fd, int64_t& length) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        length = 0;
        return false;
    }
    length = info.st_size;
    return true;
}

class PosixReader : public PlatformFileReader {
public:
    explicit PosixReader(int fd) : m_fd(fd) {}
    ~PosixReader() override { ::close(m_fd); }
    bool Tell(int64_t& position) override { return DescriptorTell(m_fd, position); }
    bool GetLength(int64_t& length) override { return DescriptorLength(m_fd, length); }
    // The length is asked of the file every time, so there is nothing cached to renew.
    bool Refresh() override { return true; }
    bool Seek(int64_t offset, int32_t origin, int64_t& newPosition) override {
        return SeekDescriptor(m_fd, offset, origin, newPosition);
    }
    bool Read(void* dst, int64_t count, int64_t& bytesRead) override {
        return ReadDescriptor(m_fd, dst, count, bytesRead);
    }

private:
    int m_fd;
};

class PosixWriter : public PlatformFileWriter {
public:
    explicit PosixWriter(int fd) : m_fd(fd) {}
    ~PosixWriter() override { ::close(m_fd); }
    bool Write(const void* src, uint32_t count) override { return WriteDescriptor(m_fd, src, count); }
    bool Seek(int64_t offset, int32_t origin, int64_t& newPosition) override {
        return SeekDescriptor(m_fd, offset, origin, newPosition);
    }

private:
    int m_fd;
};

class PosixTempFile : public PlatformTempFile {
public:
    explicit PosixTempFile(int fd) : m_fd(fd) {}
    ~PosixTempFile() override { ::close(m_fd); }
    bool Tell(int64_t& position) override { return DescriptorTell(m_fd, position); }
    bool GetLength(int64_t& length) override { return DescriptorLength(m_fd, length); }
    bool Refresh() override { return true; }
    bool Seek(int64_t offset, int32_t origin, int64_t& newPosition) override {
        return SeekDescriptor(m_fd, offset, origin, newPosition);
    }
    bool Read(void* dst, int64_t count, int64_t& bytesRead) override {
        return ReadDescriptor(m_fd, dst, count, bytesRead);
    }
    bool Write(const void* src, int64_t count) override { return WriteDescriptor(m_fd, src, count); }

private:
    int m_fd;
};

class PosixAccess : public PlatformFileAccess {
public:
    PlatformFileReader* OpenForReading(const ZorvelFileString& path) override {
        const int fd = ::open(path.GetNative(), O_RDONLY | O_CLOEXEC);
        return fd < 0 ? nullptr : new PosixReader(fd);
    }
    PlatformFileWriter* OpenForWriting(const ZorvelFileString& path, int32_t mode) override {
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
        if (mode == kPlatformWriteCreate) flags |= O_TRUNC;
        const int fd = ::open(path.GetNative(), flags, 0666);
        return fd < 0 ? nullptr : new PosixWriter(fd);
    }
    PlatformTempFile* CreateTemporaryFile() override {
        const char* folder = ::getenv("TMPDIR");
        std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/qmediaXXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return nullptr;
        // Unlinked at once: the file goes away with its last handle, even after a crash.
        ::unlink(name.c_str());
        return new PosixTempFile(fd);
    }
};

}  // namespace

PlatformFileAccess* PosixPlatformFileAccess() {
    static PosixAccess access;
    return &access;
}
