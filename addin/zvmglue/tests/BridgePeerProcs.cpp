#include "BridgePeerProcs.h"

#include "core/sdoactions/ActionInterpreter.h"

void CallPeerStatus(ActionInterpreter* in, NativeCallInfo* call) {
    const ScriptAtom function = in->GetMember(call->thisAtom, "onStatus");
    ScriptAtom args[2] = {in->NewNumber(2), in->NewNumber(3)};
    ScriptAtom result;
    if (in->Call(function, call->thisAtom, args, 2, &result)) call->result = result;
}

void ReadPeerAnswer(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->bridge != nullptr) call->result = in->GetMember(call->thisAtom, "answer");
}
