#include "zvmglue/host/HostCommandPolicy.h"

#include "core/Security/SecurityContext.h"

namespace {

constexpr const char* kAlwaysAllowed[] = {"allowscale", "exec", "quit", "fullscreen", "trapAllKeys"};

}  // namespace

bool OutboundScriptingPermitted(CorePlayer* /*player*/, SecurityContext* context) {
    return context != nullptr && context->GetSandboxType() == SecurityContext::kLocalTrusted;
}

bool FSCommandAllowed(CorePlayer* player, SecurityContext* context, const std::string& command) {
    for (const char* allowed : kAlwaysAllowed)
        if (command == allowed) return true;
    return OutboundScriptingPermitted(player, context);
}
