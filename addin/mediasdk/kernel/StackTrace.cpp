#include "mediasdk/kernel/StackTrace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <new>

#include "mediasdk/kernel/CLibrary.h"

namespace kernel {

namespace {

// The capture's own frames before the caller's.
constexpr uint32_t kOwnFrames = 3;

int32_t formatNLimited(char* buffer, size_t size, size_t max, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = formatStringNV(buffer, size, max, format, args);
    va_end(args);
    return n;
}

}  // namespace

StackTrace::~StackTrace() { std::free(m_text); }

StackTrace* StackTrace::capture(uint32_t maxFrames, uint32_t skip) {
    auto* trace = new (std::malloc(sizeof(StackTrace))) StackTrace();
    void* frames[kMaxStackFrames];
    const int captured = backtrace(frames, int(maxFrames < kMaxStackFrames ? maxFrames : kMaxStackFrames));
    const uint32_t first = skip + kOwnFrames;
    if (captured > 0 && uint32_t(captured) > first) {
        trace->m_count = uint32_t(captured) - first;
        for (uint32_t i = 0; i < trace->m_count; ++i) trace->m_frames[i] = frames[first + i];
    } else {
        trace->m_count = captured > 0 ? uint32_t(captured) : 0;
    }
    return trace;
}

const char* StackTrace::frameText(uint32_t index) {
    if (!m_text) m_text = static_cast<char*>(std::malloc(kFrameTextBytes));
    if (!m_text) return "";
    m_text[0] = 0;
    if (index >= m_count) return m_text;
    void* address = m_frames[index];
    const auto value = reinterpret_cast<uintptr_t>(address);
    Dl_info info;
    if (dladdr(address, &info) && info.dli_fname) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_saddr ? info.dli_saddr : info.dli_fbase);
        formatNLimited(m_text, kFrameTextBytes, kFrameTextBytes, "%s(%s+0x%lx) [0x%lx]", info.dli_fname,
                       info.dli_sname ? info.dli_sname : "???", static_cast<unsigned long>(value - base),
                       static_cast<unsigned long>(value));
    } else {
        formatNLimited(m_text, kFrameTextBytes, kFrameTextBytes, "[0x%lx]", static_cast<unsigned long>(value));
    }
    return m_text;
}

}  // namespace kernel
