#include "core/sdoactions/NativeSecurity.h"

#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityCalls.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"

namespace {

constexpr int64_t kAllowDomain = 0;
constexpr int64_t kAllowInsecureDomain = 1;
constexpr int64_t kLoadPolicyFile = 2;
constexpr int64_t kChooseLocalPath = 3;
constexpr int64_t kEscapeDomain = 4;
constexpr int64_t kSandboxType = 5;

// An argument's text; false for null and undefined, which name no domain.
bool ArgumentText(ActionInterpreter* in, ScriptAtom value, std::string* out) {
    if (value.IsNull() || value.IsUndefined()) return false;
    *out = in->ToString(value);
    return true;
}

}  // namespace

void NativeSecurity::DispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    CorePlayer* player = in->Player();
    if (player == nullptr || call->construct) return;
    switch (call->methodId) {
    case kAllowDomain:
    case kAllowInsecureDomain: {
        std::vector<std::string> texts(static_cast<size_t>(call->argc));
        std::vector<const std::string*> given;
        for (int32_t i = 0; i < call->argc; ++i)
            given.push_back(ArgumentText(in, call->args[i], &texts[static_cast<size_t>(i)])
                                ? &texts[static_cast<size_t>(i)]
                                : nullptr);
        const bool granted = call->argc > 0 && SecurityAllowDomain(player->GetActingContext(), given,
                                                                   call->methodId == kAllowInsecureDomain);
        call->result = ScriptAtom::FromBoolean(granted);
        break;
    }
    case kLoadPolicyFile: {
        std::string text;
        const bool asked = call->argc > 0 && ArgumentText(in, call->args[0], &text) && !text.empty();
        if (asked) player->LoadPolicyFile(SecurityDomainText(text), player->GetActingContext());
        call->result = ScriptAtom::FromBoolean(asked);
        break;
    }
    case kEscapeDomain: {
        SecurityContext* current = player->GetCurrentContext();
        std::string text;
        if (current == nullptr || !current->IsSystemDomain() || call->argc < 1 ||
            !ArgumentText(in, call->args[0], &text))
            return;
        call->result = in->NewString(SecurityEscapeDomain(text));
        break;
    }
    case kSandboxType:
        if (const char* name = SecuritySandboxTypeName(player->GetCurrentContext())) call->result = in->NewString(name);
        break;
    case kChooseLocalPath: {
        // Only the settings manager (the system's content) chooses a place on this machine.
        SecurityContext* current = player->GetCurrentContext();
        if (current == nullptr || !current->IsSystemDomain() || call->argc < 1) return;
        const int32_t kind = static_cast<int32_t>(AtomToUInt32(in, call->args[0]));
        std::string text;
        if (call->argc > 1 && ArgumentText(in, call->args[1], &text) && (text == "null" || text == "undefined"))
            text.clear();
        std::string chosen;
        player->PauseFrameTimer();
        const bool picked = player->ShowFileDialog(kind, 1, 0, 0, text, &chosen);
        player->ResumeFrameTimer();
        call->result = picked ? in->NewString(chosen) : ScriptAtom::Undefined();
        break;
    }
    default: break;
    }
}
