#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Native class 14, the legacy zorvel.external.ExternalInterface: 0 _initJS, 1 _objectID,
// 2 _addCallback(name, function), 3 _evalJS(expression), 4 _callOut(request), 5 _escapeXML,
// 6 _unescapeXML, 7 _jsQuoteString, 8 _useSetReturnValueHack, 100 the available getter. The host
// is the player's (none in this program); only content that may script out reaches it.
constexpr uint32_t kNativeExternalInterfaceClass = 14;
void ExternalInterfaceDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
