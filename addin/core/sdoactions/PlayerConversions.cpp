// The player's view of the legacy engine's conversions and target paths: each asks the engine, as
// script of the root movie when no script runs. What they hand out stays collectable: a caller
// that keeps it past the script's next run holds it (ScriptObjectHold, or a record that marks it).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <strings.h>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyEngineHooks.h"
#include "core/sdoactions/NumberText.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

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

ScriptObject* CorePlayer::FindTarget(ScriptObject* start, const char* path, int32_t flags) {
    if (legacyScript == nullptr || path == nullptr || *path == 0) return nullptr;
    ActionInterpreter::OutsideRun run(legacyScript);
    if (start == nullptr) start = rootMovie != nullptr ? legacyScript->ClipObject(rootMovie) : legacyScript->Root();
    return legacyScript->FindTargetObject(start, path, flags);
}

ScriptThread* CorePlayer::ResolveTargetChecked(ScriptThread* start, const char* path) {
    return ResolveTarget(start, path);
}

void InstallTargetResolution() {
    CorePlayer::s_hooks.resolveTargetChecked = [](CorePlayer* player, ScriptThread* start, const char* path) {
        return player->ResolveTargetChecked(start, path);
    };
}

ScriptThread* CorePlayer::GetContextRoots(SecurityContext* context, int32_t fallback, SObject* start,
                                          SObject** displayRoot) {
    if (context == nullptr && legacyScript != nullptr) context = legacyScript->RunningContext();
    if (context == nullptr && rootMovie != nullptr) {
        context = MovieSecurityContext(rootMovie);
        if (context == nullptr) PlayerTrace("SecurityContext is NULL\n");
    }
    ScriptThread* timeline = nullptr;
    if (context != nullptr)
        timeline = context->GetScriptPlayer() != nullptr ? context->GetScriptPlayer()
                   : fallback == 1                       ? rootMovie
                                                         : nullptr;
    else if (fallback != 0)
        timeline = rootMovie;
    if (displayRoot != nullptr) {
        SObject* shown = timeline != nullptr ? timeline->RootObject() : nullptr;
        DisplayList* list = start != nullptr ? start->GetDisplayList() : nullptr;
        *displayRoot = shown != nullptr && shown->m_parent != nullptr ? shown->m_parent
                       : list != nullptr                              ? list->Root()
                                                                      : nullptr;
    }
    return timeline;
}

SecurityContext* CorePlayer::GetRootSecurityContext() {
    // The root movie's own, whatever code runs now; a root known by no URL runs in the context the
    // engine was given, which is then the running one outside a loaded movie's code.
    SecurityContext* context = rootMovie != nullptr ? MovieSecurityContext(rootMovie) : nullptr;
    if (context == nullptr && legacyScript != nullptr) context = legacyScript->RunningContext();
    if (context == nullptr) PlayerTrace("SecurityContext is NULL\n");
    return context;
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
    // A bound field's full path finds its variable's box in the table of bound values.
    const bool bound =
        timeline == nullptr && legacyScript != nullptr && name != nullptr && legacyScript->ReadBoundValue(name, &value);
    if (!bound && !GetVariableInScope(timeline, name, &value)) return false;
    *out = AtomToString(value);
    return true;
}

void CorePlayer::SetVariableText(ScriptThread* timeline, const char* name, const char* value) {
    if (legacyScript == nullptr || value == nullptr) return;
    SetVariableInScope(timeline, name, legacyScript->NewString(value));
}

bool CorePlayer::CallScriptFunction(ScriptObject* receiver, ScriptThread* timeline, const char* name, int32_t argc,
                                    bool construct, ScriptObject* function) {
    // Once the depth limit was met, calls do nothing at all (the stack is left as it is).
    if (legacyScript == nullptr || actionDepthExceeded) return false;
    ScriptAtom self = receiver != nullptr ? ScriptAtom::FromObjectPtr(receiver) : ScriptAtom::Undefined();
    if (actionDepth >= actionDepthLimit) {
        actionDepthExceeded = true;
        for (int32_t i = 0; i < argc; ++i) legacyScript->PopStack();
        legacyScript->PushStack(construct ? self : ScriptAtom::Undefined());
        return false;
    }
    ScriptAtom fn = function != nullptr ? ScriptAtom::FromObjectPtr(function) : ScriptAtom::Undefined();
    ++actionDepth;
    const bool queued = legacyScript->CallOnStack(self, timeline, name != nullptr ? name : "", argc, construct, fn);
    --actionDepth;
    return queued;
}

bool CorePlayer::BroadcastMessage(ScriptObject* broadcaster, const char* event, const ScriptAtom* args, int32_t argc,
                                  bool restricted) {
    if (legacyScript == nullptr || broadcaster == nullptr || event == nullptr || argc < 0) return false;
    // Only the settings dialog's own content (the system's) may hear the pointer and the keys
    // while it is open; one context runs this player's legacy script.
    const SecurityContext* context = legacyScript->RunningContext();
    if (restricted && settingsDialogOpen && (context == nullptr || !context->IsSystemDomain())) return false;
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
    // Restricted events are the user's keys and pointer.
    std::optional<UserEventScope> userEvent;
    if (restricted) userEvent.emplace(this);
    ActionInterpreter::OutsideRun run(legacyScript);
    const std::string name = broadcaster;
    bool heard = false;
    // Every domain's content has its own broadcasters, in its own global object.
    legacyScript->ForEachGlobalObject([&](ScriptObject* global) {
        ScriptAtom at = ScriptAtom::FromObjectPtr(global);
        for (size_t start = 0; start <= name.size();) {
            size_t dot = name.find('.', start);
            if (dot == std::string::npos) dot = name.size();
            at = legacyScript->GetMember(at, name.substr(start, dot - start).c_str());
            if (!at.IsObject()) return;
            start = dot + 1;
        }
        if (BroadcastMessage(at.GetObject(), event, args, argc, restricted)) heard = true;
    });
    return heard;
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

bool CorePlayer::SystemClipRefuses(ScriptThread* timeline) {
    SecurityContext* owner = timeline != nullptr ? MovieSecurityContext(timeline->GetScriptPlayer()) : nullptr;
    if (owner == nullptr || !owner->IsSystemDomain()) return false;
    SecurityContext* current = GetCurrentContext();
    return current != nullptr && current != owner;
}

void CorePlayer::SetPropertyNumber(ScriptThread* timeline, int32_t number, double value) {
    if (timeline == nullptr || timeline->GetScriptPlayer() == nullptr || std::isnan(value)) return;
    if (SystemClipRefuses(timeline)) return;
    SetDisplayProperty(timeline->RootObject(), number, value);
}

bool CorePlayer::DeleteVariable(ScriptThread* timeline, const char* name) {
    if (legacyScript == nullptr || name == nullptr) return false;
    return legacyScript->DeleteVariableAt(timeline, name);
}

const char* CorePlayer::FindPathSeparator(const char* text) {
    if (text == nullptr) return nullptr;
    int32_t version = legacyScript != nullptr ? legacyScript->Version() : GetCurrentDwzVersion();
    if (legacyScript != nullptr) {
        ActionInterpreter::OutsideRun run(legacyScript);
        version = legacyScript->Version();
    }
    const char* colon = std::strrchr(text, ':');
    const char* dot = std::strrchr(text, '.');
    if (version != kDwz4Version) return colon == nullptr || (dot != nullptr && dot > colon) ? dot : colon;
    // Version 4 content knows dots only before the text fields' scroll variables.
    if (dot != nullptr) {
        const bool caseSensitive = version >= 7;
        for (const char* scroll : {".scroll", ".maxscroll"})
            if (caseSensitive ? std::strcmp(dot, scroll) == 0 : strcasecmp(dot, scroll) == 0) return dot;
    }
    return colon;
}

ScriptThread* CorePlayer::SplitTargetPath(const char* text, ScriptThread* start, std::string* name) {
    name->clear();
    if (text == nullptr) return nullptr;
    if (start == nullptr) start = rootMovie;
    const char* separator = FindPathSeparator(text);
    if (separator == nullptr) {
        *name = text;
        return start;
    }
    *name = separator + 1;
    if (separator == text) return start;
    const std::string path(text, static_cast<size_t>(separator - text));
    return ResolveTargetChecked(start, path.c_str());
}

ScriptThread* CorePlayer::ResolveFrame(const char* frame, ScriptThread* timeline, int32_t* index) {
    *index = -1;
    if (frame == nullptr || legacyScript == nullptr) return nullptr;
    if (timeline == nullptr) timeline = rootMovie;
    if (timeline == nullptr) return nullptr;
    double number = 0;
    const char* part = frame;
    if (!StringToNumber(frame, &number, true)) {
        if (const char* separator = FindPathSeparator(frame)) {
            const std::string path(frame, static_cast<size_t>(separator - frame));
            timeline = path.empty() ? timeline : ResolveTarget(timeline, path.c_str());
            part = separator + 1;
        }
    }
    // Running code moves only the timelines it may script.
    if (timeline == nullptr || !legacyScript->MayScriptClip(timeline)) return nullptr;
    while (*part == ' ' || *part == '\t' || *part == '\n' || *part == '\r') ++part;
    const char* digits = part;
    const bool negative = *digits == '-';
    if (*digits == '-' || *digits == '+') ++digits;
    bool allDigits = *digits != 0;
    int64_t value = 0;
    for (const char* p = digits; *p != 0; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            allDigits = false;
            break;
        }
        value = std::min<int64_t>(value * 10 + (*p - '0'), INT32_MAX);
    }
    int64_t result = -1;
    if (allDigits) {
        result = (negative ? -value : value) - 1;
    } else {
        ActionInterpreter::OutsideRun run(legacyScript);
        result = timeline->FindLabel(part, 0, legacyScript->CaseSensitive());
    }
    if (result < 0) return nullptr;
    *index = static_cast<int32_t>(result);
    return timeline;
}

bool CorePlayer::GetVariableByName(ScriptObject* object, const char* name, ScriptAtom* out) {
    *out = ScriptAtom::Undefined();
    if (legacyScript == nullptr || object == nullptr || name == nullptr) return false;
    ActionInterpreter::OutsideRun run(legacyScript);
    ScriptAtom self = ScriptAtom::FromObjectPtr(object);
    *out = legacyScript->GetMember(self, name);
    return !out->IsUndefined() || legacyScript->HasMember(object, name);
}

namespace {

bool ReadVariableOf(ActionInterpreter* in, ScriptObject* object, const char* name, bool exact, bool resolve,
                    ScriptAtom* out, ScriptObject** foundIn) {
    *out = ScriptAtom::Undefined();
    if (in == nullptr || object == nullptr || name == nullptr || *name == 0) return false;
    ActionInterpreter::OutsideRun run(in);
    return in->ReadObjectVariable(object, in->Intern(name), exact, resolve, out, foundIn);
}

}  // namespace

bool CorePlayer::GetVariable(ScriptObject* object, const char* name, ScriptAtom* out, bool resolve,
                             ScriptObject** foundIn) {
    return ReadVariableOf(legacyScript, object, name, false, resolve, out, foundIn);
}

bool CorePlayer::GetVariableExact(ScriptObject* object, const char* name, ScriptAtom* out, bool resolve,
                                  ScriptObject** foundIn) {
    return ReadVariableOf(legacyScript, object, name, true, resolve, out, foundIn);
}

ScriptObject* CorePlayer::MakeArgumentsObject(ScriptObject* callee, ScriptObject* caller, const ScriptAtom* args,
                                              int32_t argc) {
    if (legacyScript == nullptr || argc < 0 || (argc > 0 && args == nullptr)) return nullptr;
    ActionInterpreter::OutsideRun run(legacyScript);
    return legacyScript->MakeArgumentsObject(callee, caller, std::vector<ScriptAtom>(args, args + argc));
}

void CorePlayer::SetObjectClassByName(ScriptObject* object, const char* className) {
    if (legacyScript == nullptr || className == nullptr) return;
    legacyScript->SetObjectClass(object, className, std::strcmp(className, "Function") == 0);
}

bool CorePlayer::GetVariableTextChecked(ScriptThread* timeline, const char* name, std::string* out) {
    out->clear();
    ScriptAtom value;
    if (!GetVariableInScope(timeline, name, &value)) return false;
    *out = AtomToStringChecked(value);
    return true;
}

bool CorePlayer::CallMethodByName(ScriptObject* receiver, const char* method, int32_t argc) {
    return CallScriptFunction(receiver, nullptr, method, argc, false, nullptr);
}

bool CorePlayer::UsesDwz8Rules() {
    if (legacyScript != nullptr && legacyScript->Running()) return legacyScript->Version() > 7;
    return GetCurrentDwzVersion() >= 8;
}
