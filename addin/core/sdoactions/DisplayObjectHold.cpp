#include "core/sdoactions/DisplayObjectHold.h"

#include "core/sdoactions/ActionInterpreter.h"

DisplayObjectHold::DisplayObjectHold(ActionInterpreter* in, ScriptObject* object) : m_hold(object, in->NativeHolds()) {
    in->Heap().MakeScriptOnly(object);
}
