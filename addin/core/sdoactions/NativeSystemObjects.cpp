#include "core/sdoactions/NativeSystemObjects.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/sdoactions/ActionInterpreter.h"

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
    switch (call->methodId) {
    case kGetConversionMode: call->result = in->NewString("UNKNOWN"); return;
    case kGetEnabled:
    case kSetEnabled:
    case kSetConversionMode:
    case kSetCompositionString:
    case kDoConversion: call->result = ScriptAtom::FromBoolean(false); return;
    default: return;
    }
}
