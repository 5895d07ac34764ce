// Parses arbitrary bytes as a received local-connection message; a header that parses is written
// again for its version and must parse to the same fields.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/localconnection/LcMessageHeader.h"
#include "platform/PlayerTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    LcMessageHeader header;
    const size_t used = ParseLcMessageHeader(data, size, &header);
    if (used == 0) return 0;
    if (used > size) __builtin_trap();
    std::vector<uint8_t> again;
    WriteLcMessageHeader(header.version - 5, header, &again);
    LcMessageHeader back;
    if (ParseLcMessageHeader(again.data(), again.size(), &back) != again.size()) __builtin_trap();
    if (back.version != header.version || back.methodName != header.methodName || back.domain != header.domain ||
        back.senderSandbox != header.senderSandbox || back.senderLocalPath != header.senderLocalPath)
        __builtin_trap();
    return 0;
}
