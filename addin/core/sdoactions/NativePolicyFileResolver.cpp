#include "core/sdoactions/NativePolicyFileResolver.h"

#include <string>

#include "core/CorePlayer.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LoadCompletions.h"

namespace {

constexpr int64_t kResolve = 0;

}  // namespace

void PolicyFileResolverDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId != kResolve || call->construct || call->argc < 1 || !call->args[0].IsString()) return;
    if (!call->thisAtom.IsObject() || in->RunningContext() == nullptr || in->Player() == nullptr) return;
    ScriptObject* resolver = call->thisAtom.GetObject();
    const std::string url = call->args[0].GetString16()->text;
    // Objects outlive every check here (nothing is collected before the interpreter ends), so the
    // resolver is still there when the answer comes.
    CheckLegacyPermission(in, in->RunningContext(), url, {}, [in, resolver, url](bool allowed) {
        ActionInterpreter::OutsideRun run(in);
        ScriptAtom arg = in->NewString(url);
        in->Player()->BroadcastMessage(resolver, allowed ? "onResolveSuccess" : "onResolveFailure", &arg, 1, false);
    });
}
