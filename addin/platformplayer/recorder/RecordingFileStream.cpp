#include "platformplayer/recorder/RecordingFileStream.h"

#include <cerrno>
#include <utility>
#include <vector>

RecordingFileStream::RecordingFileStream(std::string path, Mode mode) : m_path(std::move(path)), m_mode(mode) {
    open();
}

RecordingFileStream::~RecordingFileStream() {
    TMutexLocker locked(&m_lock);
    CloseLocked();
}

bool RecordingFileStream::open() {
    TMutexLocker locked(&m_lock);
    CloseLocked();
    // The writer may read back what it wrote, so the write mode can read too.
    m_file = std::fopen(m_path.c_str(), m_mode == kWrite ? "w+b" : "rb");
    return m_file != nullptr;
}

void RecordingFileStream::close() {
    TMutexLocker locked(&m_lock);
    CloseLocked();
}

void RecordingFileStream::CloseLocked() {
    if (m_file == nullptr) return;
    // What stdio still buffers is written by the close, and a seek flushes it too: a stream
    // that saw an error lost what it held.
    const bool broken = std::ferror(m_file) != 0;
    errno = 0;
    if ((std::fclose(m_file) != 0 || broken) && m_error == 0) m_error = errno != 0 ? errno : EIO;
    m_file = nullptr;
}

int RecordingFileStream::Error() {
    TMutexLocker locked(&m_lock);
    return m_error;
}

uint64_t RecordingFileStream::read(void* buffer, uint64_t length) {
    TMutexLocker locked(&m_lock);
    return m_file != nullptr ? std::fread(buffer, 1, length, m_file) : 0;
}

bool RecordingFileStream::seek(int64_t offset, int32_t origin) {
    TMutexLocker locked(&m_lock);
    if (m_file == nullptr) return false;
    const int whence = origin == vlnr::z4v::kFromStart     ? SEEK_SET
                       : origin == vlnr::z4v::kFromCurrent ? SEEK_CUR
                       : origin == vlnr::z4v::kFromEnd     ? SEEK_END
                                                           : -1;
    if (whence < 0) return false;
    errno = 0;
    if (fseeko(m_file, offset, whence) == 0) return true;
    if (m_error == 0 && std::ferror(m_file) != 0) m_error = errno != 0 ? errno : EIO;
    return false;
}

uint64_t RecordingFileStream::tell() {
    TMutexLocker locked(&m_lock);
    if (m_file == nullptr) return static_cast<uint64_t>(-1);
    return static_cast<uint64_t>(ftello(m_file));
}

uint64_t RecordingFileStream::write(const void* buffer, uint64_t length) {
    TMutexLocker locked(&m_lock);
    if (m_file == nullptr) return 0;
    const uint64_t written = std::fwrite(buffer, 1, length, m_file);
    if (written != length && m_error == 0) m_error = errno != 0 ? errno : EIO;
    return written;
}

void RecordingFileStream::clearFrom(uint64_t offset) {
    TMutexLocker locked(&m_lock);
    if (m_file == nullptr) return;
    const off_t at = ftello(m_file);
    if (fseeko(m_file, 0, SEEK_END) != 0) return;
    const auto end = static_cast<uint64_t>(ftello(m_file));
    if (offset < end && fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) == 0) {
        const std::vector<char> zeros(64 * 1024, 0);
        for (uint64_t left = end - offset; left > 0;) {
            const size_t n = left < zeros.size() ? static_cast<size_t>(left) : zeros.size();
            if (std::fwrite(zeros.data(), 1, n, m_file) != n) break;
            left -= n;
        }
        std::fflush(m_file);
    }
    fseeko(m_file, at, SEEK_SET);
}
