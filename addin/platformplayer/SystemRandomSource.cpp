#include "platformplayer/SystemRandomSource.h"

#include <fcntl.h>
#include <unistd.h>

SystemRandomSource::SystemRandomSource() {
    // Not virtual calls: the paths are this class's.
    m_fd = open(SystemRandomSource::PrimaryDevicePath(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) m_fd = open(SystemRandomSource::FallbackDevicePath(), O_RDONLY | O_CLOEXEC);
}

SystemRandomSource::~SystemRandomSource() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

int32_t SystemRandomSource::GetBytes(void* buffer, uint32_t size) {
    if (buffer == nullptr) return kNullBuffer;
    if (m_fd < 0) return kNotRead;
    if (size == 0) return kOk;
    const ssize_t got = read(m_fd, buffer, size);
    return got == static_cast<ssize_t>(size) ? kOk : kNotRead;
}

SystemRandomSource* CreateSystemRandomSource() { return new SystemRandomSource(); }
