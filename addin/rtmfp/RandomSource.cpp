#include "rtmfp/RandomSource.h"

#include <fcntl.h>
#include <unistd.h>

SystemRandom::SystemRandom() {
    m_fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) m_fd = ::open("/dev/random", O_RDONLY | O_CLOEXEC);
}

SystemRandom::~SystemRandom() {
    if (m_fd >= 0) ::close(m_fd);
}

bool SystemRandom::fill(void* bytes, uint32_t length) {
    if (m_fd < 0 || (bytes == nullptr && length != 0)) return false;
    if (length == 0) return true;
    const ssize_t got = ::read(m_fd, bytes, length);
    return got == static_cast<ssize_t>(length);
}
