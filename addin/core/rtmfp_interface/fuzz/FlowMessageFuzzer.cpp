#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/rtmfp_interface/FlowMessage.h"

// Flow messages as a peer or server sends them: read back, their control event looked at, and
// encoded again to the same bytes (less the type's two upper bits).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const auto message = flowmessage::decode(data, static_cast<uint32_t>(size));
    if (!message) return 0;
    bool isControl = false;
    flowmessage::controlEvent(*message, &isControl);
    const flowmessage::Reliability lossy{false, false, false};
    flowmessage::deliveryLimits(*message, &lossy, 1000);
    const auto again = flowmessage::encode(message->type, message->timestamp, message->payload.data(),
                                           static_cast<uint32_t>(message->payload.size()));
    if (again.size() != size || again[0] != (data[0] & 0x3F)) std::abort();
    for (size_t i = 1; i < size; ++i) {
        if (again[i] != data[i]) std::abort();
    }
    return 0;
}
