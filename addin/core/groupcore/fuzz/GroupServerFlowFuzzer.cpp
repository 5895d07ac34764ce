#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/groupcore/GroupServerFlows.h"

// Messages the server sends on a group's channel and push flows, and the reports a member writes
// (which the server reads). Nothing may be read out of bounds; a fragment lies inside its
// message; a report that reads is written back to the same counters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace groupserver;
    const auto length = static_cast<uint32_t>(size);
    if (const auto hint = parseChannelMessage(data, length)) {
        if (hint->peerId.size() != 32) std::abort();
    }
    if (const auto message = parsePushMessage(data, length)) {
        if (message->fragment != nullptr &&
            (message->fragment < data || message->fragment + message->fragmentLength > data + size)) {
            std::abort();
        }
    }
    if (const auto report = parseReport(data, length)) {
        const Bytes again = reportMessage(*report);
        const auto back = parseReport(again.data(), static_cast<uint32_t>(again.size()));
        if (!back || back->ipMulticastBytes != report->ipMulticastBytes) std::abort();
        for (int i = 0; i < 13; ++i) {
            if (back->values[i] != report->values[i]) std::abort();
        }
    }
    return 0;
}
