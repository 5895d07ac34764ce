// Reads arbitrary bytes as a stored shared object; what loads must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/sharedobject/SolFile.h"
#include "platform/PlayerTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    (void)SolFile::BelongsTo(data, size, "a.com/m.dwz/n.sol");
    for (const bool scriptVm : {false, true}) {
        SolImage image;
        if (SolFile::Read(data, size, "n", scriptVm, &image, nullptr) != SolFile::kLoaded) continue;
        std::vector<uint8_t> bytes;
        if (!SolFile::Write(image, &bytes, nullptr)) __builtin_trap();
        SolImage back;
        if (SolFile::Read(bytes.data(), bytes.size(), "n", scriptVm, &back, nullptr) != SolFile::kLoaded)
            __builtin_trap();
        if (back.properties.size() != image.properties.size()) __builtin_trap();
        if (back.encodedSection != image.encodedSection) __builtin_trap();
    }
    return 0;
}
