#pragma once

#include <memory>

#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdoactions/ScriptObjectHolds.h"

class ActionInterpreter;
class ScriptObject;

// A display object's hold of the script object that stands for it (a text field's, a named
// button's): every collection marks the object while the display object lives; once that goes,
// the object stays only while script reaches it.
class DisplayObjectHold : public DisplayScriptObject {
public:
    DisplayObjectHold(ActionInterpreter* in, ScriptObject* object);
    void* Object() const override { return m_hold.get(); }

    // The script object a display object's record holds, or null.
    static ScriptObject* Held(const std::unique_ptr<DisplayScriptObject>& held) {
        return held != nullptr ? static_cast<ScriptObject*>(held->Object()) : nullptr;
    }

private:
    ScriptObjectHold m_hold;
};
