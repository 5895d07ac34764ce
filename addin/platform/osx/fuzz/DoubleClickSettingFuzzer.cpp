#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/osx/MacSystemServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParseDoubleClickSetting(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
