#pragma once
// What the legacy engine's interpreter asks of the text fields' library (core/TextFieldObject),
// which stands above it: one structure, ActionInterpreter::s_hooks, for the process, filled once by
// InstallTextFieldMembers (tests put their own in). A null field: no text fields are linked.

class ActionInterpreter;
class ScriptAtom;
class ScriptObject;
class ScriptThread;
class SObject;
struct ScriptString;

struct ActionInterpreterHooks {
    // Named display objects of a clip that are not clips (text fields) as its members: the value
    // for the name, false when the clip has none.
    bool (*childMember)(ActionInterpreter* interp, ScriptThread* clip, const ScriptString* name,
                        ScriptAtom* out) = nullptr;
    // The field a TextField object stands for, or null.
    SObject* (*fieldObject)(ActionInterpreter* interp, ScriptObject* object) = nullptr;
    // The display object of the script VM a bridged object (type 39) stands for, or null (the
    // script host fills it).
    SObject* (*bridgedDisplayObject)(ActionInterpreter* interp, ScriptObject* object) = nullptr;
};
