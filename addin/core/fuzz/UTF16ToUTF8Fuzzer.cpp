// Encodes arbitrary UTF-16 units as UTF-8 into exact-size and too-small buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/UTFConversion.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    std::vector<char16_t> units(size / 2 + 1, 0);
    std::memcpy(units.data(), data, size / 2 * 2);
    const int count = static_cast<int>(size / 2);
    const int bound = UTF16ToUTF8Buffer(units.data(), count, nullptr, 0);
    std::vector<char> exact(static_cast<size_t>(bound) + 1);
    const int written = UTF16ToUTF8Buffer(units.data(), count, exact.data(), bound);
    if (written > bound) std::abort();
    std::vector<char> small(static_cast<size_t>(bound / 2) + 1);
    UTF16ToUTF8Buffer(units.data(), count, small.data(), static_cast<int>(small.size()));
    zvm::systemFree(ConvertUTF16ToUTF8(units.data(), false));
    zvm::systemFree(ConvertUTF16ToUTF8(units.data(), true));
    return 0;
}
