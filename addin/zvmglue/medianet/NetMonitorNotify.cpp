#include "zvmglue/host/NetMonitorRegistry.h"

#include <vector>

#include "core/Security/SecurityContext.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {
// "netStreamCreate" among the host's interned names.
constexpr int32_t kNetStreamCreateName = 3;
}  // namespace

void NetMonitorRegistry::NotifyStreamCreated(NetMonitorRegistry* registry, EventDispatcherObject* stream) {
    if (registry == nullptr || stream == nullptr) return;
    PlayerZvmCore* host = registry->m_host;
    if (!EventDispatcherObject::CanDispatchEvents(host)) return;
    const std::vector<EventDispatcherObject*> snapshot = registry->Monitors();
    if (snapshot.empty()) return;
    const SecurityContext* streamContext = stream->GetSecurityContext();
    Atom args[4] = {host->GetConstantString(kNetStreamCreateName)->toAtom(), kFalseAtom, kFalseAtom, stream->toAtom()};
    for (EventDispatcherObject* monitor : snapshot) {
        if (!SecurityContext::CanAccess(monitor->GetSecurityContext(), streamContext)) continue;
        DispatchScriptEvent(host, monitor, zvmglue::kNetMonitorEventClassId, 4, args);
    }
}

namespace zvmglue {

// A new monitor lists itself with its player.
void NetMonitor__add(ZvmCore* core, ScriptObject*, ScriptObject* monitor) {
    PlayerCoreOf(core)->netMonitors()->Add(static_cast<EventDispatcherObject*>(reinterpret_cast<ZvmObject*>(monitor)));
}

}  // namespace zvmglue
