#include "core/sdoactions/SoundTargetAccess.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeClipMembers.h"

bool SoundTargetAllowsChanges(ActionInterpreter* in, ScriptThread* target) {
    if (target == nullptr || MayScriptClip(in, target)) return true;
    // Only a clip with a context of its own is refused, so both contexts are there.
    const SecurityContext* owner = ClipSecurityContext(in, target);
    const SecurityContext* running = in->RunningContext();
    in->Player()->TraceBlockedRequest(owner != nullptr ? owner->GetURL() : "",
                                      running != nullptr ? running->GetURL() : "");
    return false;
}
