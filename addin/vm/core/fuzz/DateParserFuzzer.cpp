// Date texts from scripts: any UTF-16 units parse to a time value or NaN, never a crash, and the
// same text always gives the same value.
#include "vm/core/builtins/DateValue.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Even bytes as units; odd-sized inputs also try the bytes themselves as Latin-1 units, the
    // common form of real date texts.
    std::vector<char16_t> units(size / 2);
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    std::vector<char16_t> latin(data, data + size);
    for (const std::vector<char16_t>* text : {&units, &latin}) {
        const double first = DateValue::parseDateString(text->data(), int32_t(text->size()));
        const double again = DateValue::parseDateString(text->data(), int32_t(text->size()));
        if (!(std::isnan(first) && std::isnan(again)) && first != again) std::abort();
        if (std::isinf(first)) std::abort();
    }
    return 0;
}
