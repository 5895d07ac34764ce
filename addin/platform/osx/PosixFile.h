#pragma once

#include "core/CoreFileSystem.h"

// An open file descriptor.
class PosixFile : public PlatformFile {
public:
    explicit PosixFile(int fd) : m_fd(fd) {}

    bool Write(const void* bytes, uint32_t count) override;
    bool Read(void* buffer, uint32_t count, uint32_t* read) override;
    bool Size(int64_t* size) override;
    void Close() override;

private:
    ~PosixFile() override;
    int m_fd;
};
