#pragma once

#include <cstdint>

class ActionInterpreter;
class ScriptObject;
struct NativeCallInfo;

// The loading natives that XML documents and LoadVars objects share: 0 load (URL), 1 send (URL,
// window, method), 2 sendAndLoad (URL, target object, method), 3 decode (text), and the default
// onData handlers that parse or decode what arrived and call onLoad.
void LoadDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
void InstallLoadMethods(ActionInterpreter* interp, ScriptObject* xmlPrototype, ScriptObject* loadVarsPrototype);
// What a load brought to the object that asked (text null: the load failed or was refused): its
// onData runs with the text, or with undefined.
void LoadCompleted(ActionInterpreter* interp, ScriptObject* object, const char* text);
