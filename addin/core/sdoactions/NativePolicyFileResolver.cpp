#include "core/sdoactions/NativePolicyFileResolver.h"

#include <memory>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LoadCompletions.h"
#include "core/sdoactions/ScriptObjectHolds.h"

namespace {

constexpr int64_t kResolve = 0;

}  // namespace

void PolicyFileResolverDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId != kResolve || call->construct || call->argc < 1 || !call->args[0].IsString()) return;
    if (!call->thisAtom.IsObject() || in->Player() == nullptr) return;
    // The resolver asks as the content that made it, and hears the answer in that context.
    SecurityContext* requestor = call->thisAtom.GetObject()->m_context;
    if (requestor == nullptr) return;
    const std::string url = call->args[0].GetString16()->text;
    // The check holds its resolver until the answer is broadcast, however long script forgets it.
    auto resolver = std::make_shared<ScriptObjectHold>(call->thisAtom.GetObject(), in->NativeHolds());
    CheckLegacyPermission(in, requestor, url, {}, [in, resolver, url, requestor](bool allowed) {
        ActionInterpreter::OutsideRun run(in);
        EnterSecurityContext enter(in->Player(), requestor);
        ScriptAtom arg = in->NewString(url);
        in->Player()->BroadcastMessage(resolver->get(), allowed ? "onResolveSuccess" : "onResolveFailure", &arg, 1,
                                       false);
    });
}
