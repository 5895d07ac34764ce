#pragma once
// Legacy class procedures the dispatcher tests call directly on a peer, kept apart from the
// script VM's headers.

#include "core/sdoactions/ScriptAtom.h"

class ActionInterpreter;
struct NativeCallInfo;

// Calls the peer's function "onStatus" with (2, 3) as the legacy engine calls its callbacks; its
// value is the result.
void CallPeerStatus(ActionInterpreter* in, NativeCallInfo* call);
// The peer's variable "answer" when the call came from a bridge, else undefined.
void ReadPeerAnswer(ActionInterpreter* in, NativeCallInfo* call);
