// String creation from UTF-8: the first byte picks width, mode and static flag. The string holds
// exactly what lenient decoding gives, and strict creation refuses exactly what strict decoding
// refuses.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzCore.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Utf.h"

namespace {

void check(ZvmCore* core, const uint8_t* data, size_t size) {
    uint8_t options = data[0];
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    auto count = static_cast<int32_t>(size - 1);
    int32_t width = static_cast<int32_t>(options % 3) - 1;
    bool strict = (options & 4) != 0;
    bool staticBuffer = (options & 8) != 0;
    String* s = String::createUTF8(core, bytes, count, width, staticBuffer, strict);
    const auto* input = data + 1;
    int32_t needed = Utf::toUtf16(input, count, nullptr, 0, strict);
    if (needed < 0) {
        if (s != nullptr) std::abort();
        return;
    }
    std::vector<char16_t> units(static_cast<size_t>(needed) + 1);
    Utf::toUtf16(input, count, units.data(), needed, strict);
    if (s == nullptr) {
        // Only an 8-bit width can refuse valid text: when some character needs 16 bits.
        if (width != String::k8) std::abort();
        bool wide = false;
        for (int32_t i = 0; i < needed; ++i) wide |= units[static_cast<size_t>(i)] >= 0xFF;
        if (!wide) std::abort();
        return;
    }
    if (s->length() != needed) std::abort();
    for (int32_t i = 0; i < needed; ++i) {
        if (s->charAt(i) != units[static_cast<size_t>(i)]) std::abort();
    }
    StringUtf8Buffer copy(s);
    if (copy.c_str()[copy.length()] != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    withFuzzCore([&](ZvmCore* core) { check(core, data, size); });
    return 0;
}
