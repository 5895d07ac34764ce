#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mediasdk/sdk/StringTokenizer.h"
#include "mediasdk/sdk/TextConversions.h"

using namespace mediasdk;

namespace {

// Whether bytes are well-formed UTF-8 without NUL.
bool wellFormed(const uint8_t* p, uint64_t n) {
    for (uint64_t i = 0; i < n;) {
        const uint8_t c = p[i];
        const int extra = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 ? 3 : -1;
        if (c == 0 || extra < 0 || i + uint64_t(extra) >= n + (extra == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= extra; ++k)
            if ((p[i + uint64_t(k)] & 0xC0) != 0x80) return false;
        i += uint64_t(extra) + 1;
    }
    return true;
}

}  // namespace

// Attribute and tag texts through every conversion: none reads past the text, lowering keeps
// the length, and a copy is always well-formed UTF-8 no longer than its source.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kernel::UTF8String text(size, reinterpret_cast<const char*>(data));
    int32_t i = 0;
    (void)kernel::parseInt(text, &i);
    double d = 0;
    (void)kernel::parseDouble(text, &d);
    const kernel::UTF8String lower = kernel::toLowerASCII(text);
    if (lower.length() != text.length()) std::abort();
    const kernel::UTF8String copy = kernel::copyString(text);
    if (copy.length() > text.length() || !wellFormed(copy.data(), uint64_t(copy.length()))) std::abort();
    if (size > 0) {
        const kernel::UTF8String delimiter(size > 1 ? 2 : 1, reinterpret_cast<const char*>(data));
        const kernel::StringTokenizer t(text, delimiter);
        if (t.end() > uint64_t(text.length())) std::abort();
    }
    return 0;
}
