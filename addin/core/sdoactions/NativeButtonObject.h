#pragma once
// The Button class of legacy script: the script objects of named buttons (object type 3), their
// tab index and depth, and the surface members they share with movie clips.
#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;
class SObject;
class ScriptThread;
struct NativeCallInfo;

constexpr uint32_t kNativeButtonClass = 105;
constexpr uint8_t kObjectButton = 3;

// Method ids of class 105.
enum ButtonMember : int32_t {
    kButtonConstructor = 0,
    kButtonGetTabIndex = 1,
    kButtonSetTabIndex = 2,
    kButtonGetDepth = 3,
    kButtonGetScale9Grid = 4,
    kButtonSetScale9Grid = 5,
    kButtonGetFilters = 6,
    kButtonSetFilters = 7,
    kButtonGetCacheAsBitmap = 8,
    kButtonSetCacheAsBitmap = 9,
    kButtonGetBlendMode = 10,
    kButtonSetBlendMode = 11,
};

void ButtonDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
// The button of the clip that the name names (a child button placed with that name), or null.
SObject* FindNamedButton(ActionInterpreter* in, ScriptThread* clip, const char* name);
// The script object of a named button, made on first use as a Button of the clip; null for a
// button without a name or outside any clip.
ScriptObject* ButtonObject(ActionInterpreter* in, ScriptThread* clip, SObject* button);
// The button's script object when script has made it, else null.
ScriptObject* KnownButtonObject(const SObject* button);
// The button a Button object stands for now (the one placed under its name when the object was
// made), or null.
SObject* ButtonNode(ActionInterpreter* in, ScriptAtom self);
