#include "core/sdoactions/NativeSystemObjects.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/View.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeStringObject.h"

namespace {

enum ImeMethod : int32_t {
    kGetEnabled = 0,
    kSetEnabled,
    kGetConversionMode,
    kSetConversionMode,
    kSetCompositionString,
    kDoConversion,
};
constexpr int32_t kIsActive = 0;

}  // namespace

void AccessibilityDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    CorePlayer* player = in->Player();
    if (player == nullptr || player->GetDisplayList() == nullptr) return;
    // sendEvent and updateProperties have nothing to tell.
    if (call->methodId == kIsActive) call->result = ScriptAtom::FromBoolean(false);
}

void ImeDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    // The input method is the player's view's; without a view every request is refused.
    CorePlayer* player = in->Player();
    View* ime = player != nullptr ? player->GetView() : nullptr;
    const bool hasArg = call->argc > 0;
    bool answer = false;
    switch (call->methodId) {
    case kGetConversionMode:
        call->result = in->NewString(ime != nullptr ? ime->GetIMEConversionMode() : "UNKNOWN");
        return;
    case kGetEnabled: answer = ime != nullptr && ime->IsIMEEnabled(); break;
    case kSetEnabled:
        if (ime != nullptr && hasArg && call->args[0].IsBoolean()) {
            answer = call->args[0].GetBoolean();
            ime->EnableIME(answer);
        }
        break;
    case kSetConversionMode:
        answer = ime != nullptr && hasArg && call->args[0].IsString() &&
                 ime->SetIMEConversionMode(in->ToString(call->args[0]));
        break;
    case kSetCompositionString:
        answer = ime != nullptr && hasArg && call->args[0].IsString() &&
                 ime->SetCompositionString(ToUtf16(in->ToString(call->args[0])));
        break;
    case kDoConversion: answer = ime != nullptr && ime->DoConversion(); break;
    default: return;
    }
    call->result = ScriptAtom::FromBoolean(answer);
}
