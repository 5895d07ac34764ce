// The bounded formatting, copies and number parsing: sizes and texts from the input; nothing is
// written past the size, and results follow the bounded conventions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mediasdk/kernel/CLibrary.h"

using namespace mediasdk;

using namespace kernel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t bufferSize = data[0] % 40;
    const size_t max = data[1] % 48;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const char* t = text.c_str();
    std::vector<char> buffer(bufferSize ? bufferSize : 1);
    char* b = bufferSize ? buffer.data() : nullptr;

    const int32_t n = formatString(b, bufferSize, "%s|%d", t, int(size));
    if (n >= 0 && size_t(n) >= bufferSize) __builtin_trap();
    if (b && n != kInvalidArguments && std::strlen(b) >= bufferSize) __builtin_trap();
    formatString(b, bufferSize, "%.3f %x", double(size) / 7, unsigned(max));
    char* endOfText = nullptr;
    clib::parseLong(t, &endOfText, int(data[1] % 37));
    clib::parseULong(t, &endOfText, 10);
    clib::parseInt64(t, &endOfText, 16);
    clib::parseDouble(t, &endOfText);
    if (endOfText < t || endOfText > t + text.size()) __builtin_trap();
    clib::copyString(b, bufferSize, t);
    clib::copyStringN(b, bufferSize, t, max);
    if (b) {
        b[0] = 0;
        clib::appendString(b, bufferSize, t);
    }
    clib::findChar(t, max, data[0]);
    return 0;
}
