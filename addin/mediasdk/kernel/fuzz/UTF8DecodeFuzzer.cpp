// UTF-8 decoding and the searches over it on arbitrary bytes: every step moves forward and stays
// inside the string, and well-formed text survives the trip through UTF-16.
#include <cstdint>

#include "mediasdk/kernel/StringBuilder.h"

using namespace mediasdk;

using namespace kernel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const UTF8String s(size, data);
    bool wellFormed = true;
    for (uint64_t i = 0; i < size;) {
        uint64_t next = 0;
        const uint32_t cp = decodeUTF8(data, i, size, &next);
        if (next <= i || next > size) __builtin_trap();
        if (cp == 0) wellFormed = false;
        i = next;
    }
    const UTF16String wide = UTF16String::fromUTF8(size, data);
    const UTF8String back = UTF8String::fromUTF16(wide.data(), uint64_t(wide.length()));
    if (wellFormed && UTF8String::compare(back, s) != 0) __builtin_trap();
    (void)s.trim();
    (void)s.codePointCount();
    (void)s.indexOfCString("\xE9", 0);
    (void)s.lastIndexOfCodePoint('a', size);
    (void)s.endsWithCString("a");
    (void)wide.trim();
    ASCIIStringBuilder narrow;
    narrow.appendUTF8(s);
    return 0;
}
