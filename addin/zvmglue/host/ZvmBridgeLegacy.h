#pragma once
// The legacy side of the value bridge: what the conversions make and read of legacy objects,
// kept apart from the script VM's headers (the two engines' headers cannot meet in one file).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/sdoactions/ScriptAtom.h"

class ActionInterpreter;
class SObject;
class ScriptObject;
class ScriptThread;

namespace zvm {
class GC;
}

// The legacy object type of an object that stands for a script VM object (its peer).
constexpr uint8_t kLegacyObjectBridged = 39;

namespace ZvmBridgeLegacy {

ScriptAtom NewNumber(ActionInterpreter* in, double value);
ScriptAtom NewString(ActionInterpreter* in, const std::string& text);
ScriptObject* NewObject(ActionInterpreter* in);
// A movie-clip reference to the timeline (its script object made on first need).
ScriptAtom ClipReference(ActionInterpreter* in, ScriptThread* timeline);
// The timeline a movie-clip reference names now, or null.
ScriptThread* ClipTimeline(ActionInterpreter* in, ScriptAtom clip);
// A new empty object of type 39 bound to the peer, which the collector keeps while it lives.
ScriptObject* NewPeerObject(ActionInterpreter* in, zvm::GC* gc, void* peer);
// The peer of a type 39 object, or null.
void* PeerOf(const ScriptObject* object);
// Lets the legacy engine print and read the display objects its bridged objects stand for:
// nodeOf gives the display node of a script VM object (null: none).
void InstallBridgedDisplayObjects(SObject* (*nodeOf)(void* vmObject));
// Sets an own variable without attribute bits, whatever its name (no setter or watch runs).
void SetOwnVariable(ActionInterpreter* in, ScriptObject* object, const std::string& name, ScriptAtom value);
// A Date's time (NaN when it holds none); false for any other object.
bool DateTime(const ScriptObject* object, double* time);
bool IsArray(const ScriptObject* object);
size_t ElementCount(ActionInterpreter* in, ScriptObject* object);
ScriptAtom Element(ActionInterpreter* in, ScriptObject* object, size_t index);
size_t VariableCount(const ScriptObject* object);
// The variable at the index, when another engine sees it: enumerable and no native function.
bool VisibleVariable(const ScriptObject* object, size_t index, std::string* name, ScriptAtom* value);

}  // namespace ZvmBridgeLegacy
