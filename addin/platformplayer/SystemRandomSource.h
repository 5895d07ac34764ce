#pragma once
// Random bytes from the system's random device ("/dev/urandom", else "/dev/random"), for the
// script toplevel and the peer-to-peer layer: each makes one, reads and releases it.
#include <cstdint>

class SystemRandomSource {
public:
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kNullBuffer = 1;
    static constexpr int32_t kNotRead = 2;

    SystemRandomSource();
    virtual ~SystemRandomSource();
    SystemRandomSource(const SystemRandomSource&) = delete;
    SystemRandomSource& operator=(const SystemRandomSource&) = delete;

    // Closes the device and frees the source.
    virtual void Release() { delete this; }
    // One read of exactly size bytes: kOk; kNullBuffer; kNotRead without a device or when fewer
    // bytes came.
    virtual int32_t GetBytes(void* buffer, uint32_t size);
    virtual const char* PrimaryDevicePath() const { return "/dev/urandom"; }
    virtual const char* FallbackDevicePath() const { return "/dev/random"; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A new source with its device opened.
SystemRandomSource* CreateSystemRandomSource();
