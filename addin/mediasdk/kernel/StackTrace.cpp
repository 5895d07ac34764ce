#include "mediasdk/kernel/StackTrace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "mediasdk/kernel/CLibrary.h"

namespace mediasdk::kernel {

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
    char where[32];
    formatNLimited(where, sizeof where, sizeof where, "[0x%lx]", static_cast<unsigned long>(value));
    Dl_info info;
    if (dladdr(address, &info) && info.dli_fname) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_saddr ? info.dli_saddr : info.dli_fbase);
        const char* symbol = info.dli_sname ? info.dli_sname : "???";
        const auto offset = static_cast<unsigned long>(value - base);
        // The address ends the text however deep the image lies: a path too long for the buffer
        // gives way to the image's file name, and what still does not fit is cut before the address.
        const size_t room = kFrameTextBytes - std::strlen(where) - 2;
        const char* image = info.dli_fname;
        const char* slash = std::strrchr(image, '/');
        if (formatNLimited(m_text, room + 1, room + 1, "%s(%s+0x%lx)", image, symbol, offset) < 0 && slash) {
            formatNLimited(m_text, room + 1, room + 1, "%s(%s+0x%lx)", slash + 1, symbol, offset);
        }
        const size_t used = std::strlen(m_text);
        formatNLimited(m_text + used, kFrameTextBytes - used, kFrameTextBytes - used, " %s", where);
    } else {
        formatNLimited(m_text, kFrameTextBytes, kFrameTextBytes, "%s", where);
    }
    return m_text;
}

}  // namespace mediasdk::kernel
