// Reads arbitrary text as a host's reply and as a host's call; what reads as a value must write
// as XML that reads back to the same XML.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ExternalInterfaceObject/ExternalInterfaceCodec.h"
#include "platform/PlayerTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    if (size == 0) return 0;
    const bool marshall = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string xml = text.substr(0, text.find('\0'));
    std::shared_ptr<ExternalValue> value;
    if (ExternalInterfaceCodec::ParseValue(xml, marshall, &value)) {
        const std::string written = ExternalInterfaceCodec::ToXml(*value, marshall);
        std::shared_ptr<ExternalValue> back;
        if (!ExternalInterfaceCodec::ParseValue(written, marshall, &back)) __builtin_trap();
        if (ExternalInterfaceCodec::ToXml(*back, marshall) != written) __builtin_trap();
        (void)ExternalInterfaceCodec::ToJs(*value, marshall, 10 + (data[0] >> 3));
    }
    ExternalInterfaceCodec::Invocation invocation;
    if (ExternalInterfaceCodec::ParseInvocation(xml, marshall, &invocation)) {
        const std::string script =
            ExternalInterfaceCodec::CallScript(invocation.name, invocation.arguments, "id\"x", true, marshall, 25);
        if (!script.empty() && !ExternalInterfaceCodec::IsValidFunctionName(invocation.name)) __builtin_trap();
    }
    return 0;
}
