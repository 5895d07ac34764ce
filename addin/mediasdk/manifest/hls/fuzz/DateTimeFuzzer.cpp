#include <cstddef>
#include <cstdint>
#include <string>

#include "mediasdk/manifest/hls/HLSTagParser.h"

using namespace mediasdk;

// Date-times give 0 or 12 and a value only on 0, never reading past the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int64_t seconds = 42;
    const int32_t status = HLSTagParser::parseDateTime(text, &seconds);
    if (status != 0 && (status != 12 || seconds != 42)) __builtin_trap();
    return 0;
}
