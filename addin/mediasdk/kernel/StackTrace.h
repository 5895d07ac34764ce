#pragma once

#include <cstdint>

// Return addresses of a thread's stack, captured by the kernel's captureStackTrace.
namespace mediasdk::kernel {

constexpr uint32_t kMaxStackFrames = 32;
constexpr uint32_t kFrameTextBytes = 128;

class StackTrace {
public:
    virtual uint32_t frameCount() const { return m_count; }
    virtual void* frameAddress(uint32_t index) const { return index < m_count ? m_frames[index] : nullptr; }
    // "image(symbol+0xoffset) [0xaddress]", or "[0xaddress]" when no image is known; empty
    // beyond the count.
    virtual const char* frameText(uint32_t index);
    virtual ~StackTrace();

    static StackTrace* capture(uint32_t maxFrames, uint32_t skip);

private:
    uint32_t m_count = 0;
    void* m_frames[kMaxStackFrames] = {};
    char* m_text = nullptr;
};

}  // namespace mediasdk::kernel
