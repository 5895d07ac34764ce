// The player's view of the legacy engine's conversions and target paths: each asks the engine, as
// script of the root movie when no script runs.
#include <cmath>

#include "core/CorePlayer.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"

std::string CorePlayer::AtomToString(ScriptAtom atom) {
    if (legacyScript == nullptr) return "";
    ActionInterpreter::OutsideRun run(legacyScript);
    return legacyScript->ToString(atom);
}

std::string CorePlayer::AtomToStringChecked(ScriptAtom atom) {
    if (legacyScript == nullptr) return "";
    ActionInterpreter::OutsideRun run(legacyScript);
    return legacyScript->ToStringChecked(atom);
}

bool CorePlayer::AtomToBoolean(ScriptAtom atom) {
    if (legacyScript == nullptr) return false;
    ActionInterpreter::OutsideRun run(legacyScript);
    return legacyScript->ToBoolean(atom);
}

double CorePlayer::AtomToNumber(ScriptAtom atom) {
    if (legacyScript == nullptr) return std::nan("");
    ActionInterpreter::OutsideRun run(legacyScript);
    return legacyScript->ToNumber(atom);
}

ScriptObject* CorePlayer::AtomToObject(ScriptAtom atom) {
    if (legacyScript == nullptr) return nullptr;
    ActionInterpreter::OutsideRun run(legacyScript);
    return legacyScript->ToObject(atom);
}

ScriptObject* CorePlayer::AtomToObjectStrict(ScriptAtom atom) {
    if (legacyScript == nullptr) return nullptr;
    ActionInterpreter::OutsideRun run(legacyScript);
    return legacyScript->ToObjectStrict(atom);
}

ScriptThread* CorePlayer::ResolveTarget(ScriptThread* start, const char* path) {
    if (legacyScript == nullptr || path == nullptr || *path == 0) return nullptr;
    if (start == nullptr) start = rootMovie;
    if (start == nullptr) return nullptr;
    // The walk may run script (none yet); a counted handle notices a start that goes meanwhile.
    ScriptThreadHandle* held = start->GetHandle();
    ScriptThread* found = legacyScript->FindTarget(start, path);
    if (held->thread == nullptr) found = nullptr;
    held->Release();
    return found;
}

// Variables: the engine's own reads and writes, as frame code of the timeline.
bool CorePlayer::GetVariableInScope(ScriptThread* timeline, const char* name, ScriptAtom* out) {
    *out = ScriptAtom::Undefined();
    if (legacyScript == nullptr || name == nullptr) return false;
    return legacyScript->GetVariableAt(timeline, name, out);
}

void CorePlayer::SetVariableInScope(ScriptThread* timeline, const char* name, ScriptAtom value) {
    if (legacyScript == nullptr || name == nullptr) return;
    legacyScript->SetVariableAt(timeline, name, value);
}

bool CorePlayer::GetVariableText(ScriptThread* timeline, const char* name, std::string* out) {
    out->clear();
    ScriptAtom value;
    if (!GetVariableInScope(timeline, name, &value)) return false;
    *out = AtomToString(value);
    return true;
}

void CorePlayer::SetVariableText(ScriptThread* timeline, const char* name, const char* value) {
    if (legacyScript == nullptr || value == nullptr) return;
    SetVariableInScope(timeline, name, legacyScript->NewString(value));
}

bool CorePlayer::CallScriptFunction(ScriptObject* receiver, ScriptThread* timeline, const char* name, int32_t argc,
                                    bool construct, ScriptObject* function) {
    if (legacyScript == nullptr) return false;
    ScriptAtom self = receiver != nullptr ? ScriptAtom::FromObjectPtr(receiver) : ScriptAtom::Undefined();
    ScriptAtom fn = function != nullptr ? ScriptAtom::FromObjectPtr(function) : ScriptAtom::Undefined();
    return legacyScript->CallOnStack(self, timeline, name != nullptr ? name : "", argc, construct, fn);
}

bool CorePlayer::BroadcastMessage(ScriptObject* broadcaster, const char* event, const ScriptAtom* args, int32_t argc,
                                  bool restricted) {
    if (legacyScript == nullptr || broadcaster == nullptr || event == nullptr || argc < 0) return false;
    // Only the settings dialog's own content may hear the pointer and the keys while it is open,
    // and no content of this player is the dialog's.
    if (restricted && settingsDialogOpen) return false;
    ActionInterpreter::OutsideRun run(legacyScript);
    for (int32_t i = argc; i-- > 0;) legacyScript->PushStack(args[i]);
    legacyScript->PushStack(legacyScript->Heap().Name(event));
    CallScriptFunction(broadcaster, nullptr, "broadcastMessage", argc + 1, false, nullptr);
    ScriptAtom result = legacyScript->PopStack();
    return result.IsBoolean() && result.GetBoolean();
}

bool CorePlayer::BroadcastLegacyEvent(const char* broadcaster, const char* event, const ScriptAtom* args, int32_t argc,
                                      bool restricted) {
    if (legacyScript == nullptr || broadcaster == nullptr || legacyScript->Global() == nullptr) return false;
    // Each input event gets a time budget of its own.
    if (actionDepth == 0) legacyScript->RestartTimeoutClock();
    ActionInterpreter::OutsideRun run(legacyScript);
    // One security context runs legacy script, so there is one global object to ask.
    ScriptAtom at = ScriptAtom::FromObjectPtr(legacyScript->Global());
    std::string name = broadcaster;
    size_t start = 0;
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        at = legacyScript->GetMember(at, name.substr(start, dot - start).c_str());
        if (!at.IsObject()) return false;
        start = dot + 1;
    }
    return BroadcastMessage(at.GetObject(), event, args, argc, restricted);
}

// Properties: the engine's readers and writers, as frame code of the timeline.
bool CorePlayer::GetProperty(ScriptThread* timeline, int32_t number, ScriptAtom* out) {
    if (number > kLastPropertyNumber) {
        *out = ScriptAtom::Undefined();
        return false;
    }
    if (legacyScript == nullptr || timeline == nullptr || number < 0 || timeline->GetScriptPlayer() == nullptr ||
        timeline->RootObject() == nullptr)
        return false;
    ActionInterpreter::OutsideRun run(legacyScript);
    *out = legacyScript->GetProperty(timeline, number);
    return true;
}

void CorePlayer::SetProperty(ScriptThread* timeline, int32_t number, ScriptAtom value) {
    if (legacyScript == nullptr || timeline == nullptr) return;
    ActionInterpreter::OutsideRun run(legacyScript);
    legacyScript->SetProperty(timeline, number, value);
}

void CorePlayer::SetPropertyNumber(ScriptThread* timeline, int32_t number, double value) {
    if (timeline == nullptr || timeline->GetScriptPlayer() == nullptr || std::isnan(value)) return;
    SetDisplayProperty(timeline->RootObject(), number, value);
}
