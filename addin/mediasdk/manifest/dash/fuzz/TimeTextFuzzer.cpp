#include <cstddef>
#include <cstdint>
#include <string>

#include "mediasdk/manifest/dash/DASHTimeText.h"

using namespace mediasdk;

// Durations and dates give 0 (a duration never negative) or 12 with the output untouched.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int64_t ns = -7;
    const int32_t d = parseISODuration(text, &ns);
    if ((d == 0 && ns < 0) || (d != 0 && (d != 12 || ns != -7))) __builtin_trap();
    ns = -7;
    const int32_t t = parseISODateTime(text, &ns);
    if (t != 0 && (t != 12 || ns != -7)) __builtin_trap();
    return 0;
}
