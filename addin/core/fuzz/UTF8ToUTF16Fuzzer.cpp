// Decodes arbitrary bytes as UTF-8 into exact-size buffers of every kind the callers use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/UTFConversion.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    const auto* bytes = reinterpret_cast<const char*>(data);
    const int count = static_cast<int>(size);
    const int units = ConvertUTF8ToUTF16(bytes, count, nullptr, 0);
    if (units < 0 || units > 2 * count) std::abort();
    std::vector<char16_t> exact(static_cast<size_t>(units));
    ConvertUTF8ToUTF16(bytes, count, exact.empty() ? nullptr : exact.data(), units);
    std::vector<char16_t> small(static_cast<size_t>(count / 2 + 1));
    ConvertUTF8ToUTF16(bytes, count, small.data(), static_cast<int>(small.size()));
    for (size_t i = 0; i < size;) {
        char16_t u1 = 0, u2 = 0;
        const int n = DecodeUTF8CharBounded(data + i, data + size, &u1, &u2);
        if (n <= 0) break;
        i += static_cast<size_t>(n);
    }
    const std::string text(bytes, size);
    zvm::systemFree(UTF8ToUTF16Dup(text.c_str()));
    return 0;
}
