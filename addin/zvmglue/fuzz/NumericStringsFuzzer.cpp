// The legacy number recognisers and the radix parser on any text (the first byte picks the radix).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/sdoactions/NumericStrings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int radix = data[0] % 40;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    IsHexNumberString(text.c_str());
    IsOctalNumberString(text.c_str());
    ParseIntegerInRadix(text.c_str(), radix);
    return 0;
}
