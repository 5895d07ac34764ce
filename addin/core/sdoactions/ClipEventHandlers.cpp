// Which objects name clip-event handlers ("onPress", "onEnterFrame", ...): each object keeps a
// bit per handler variable of its own, and the display object it stands for takes the events
// its mask, with its prototypes' bits, allows.
#include <strings.h>

#include "core/ClipEvents.h"
#include "core/CorePlayer/PlayerNames.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"

namespace {

constexpr uint32_t Bit(int32_t index) { return 1u << index; }

}  // namespace

int32_t ActionInterpreter::ClipEventOfName(const ScriptString* name) {
    const std::string& text = name->text;
    const bool cs = CaseSensitive();
    if (text.size() < 3 || (cs ? text[0] != 'o' || text[1] != 'n' : name->fold->text.compare(0, 2, "on") != 0))
        return -1;
    // Compared as texts: the names are not interned here, so naming a handler makes nothing.
    for (int32_t i = 0; i < PlayerNames::kEventNameCount; ++i) {
        const char* event = PlayerNames::kEventNames[i];
        if (IsClipEventIndex(i) && (cs ? text == event : strcasecmp(text.c_str(), event) == 0)) return i;
    }
    return -1;
}

void ActionInterpreter::NoteHandlerName(ScriptObject* object, const ScriptString* name, bool defined) {
    const int32_t event = ClipEventOfName(name);
    if (event < 0) return;
    if (defined) {
        object->m_clipEventMask |= Bit(event);
        m_clipEventsNamed = true;
    } else {
        object->m_clipEventMask &= ~Bit(event);
    }
}

void ActionInterpreter::NotePrototypeChain(const ScriptObject* object) {
    if (m_clipEventsNamed) return;
    const ScriptObject* o = object;
    for (int32_t level = 0; o != nullptr && level < kMaxProtoLinks; ++level, o = o->CachedProto())
        if (o->m_clipEventMask != 0) {
            m_clipEventsNamed = true;
            return;
        }
    EndProtoWalk(o);
}

bool ActionInterpreter::RemoveVariable(ScriptObject* object, const ScriptString* name) {
    const ScriptVariable* v = object->FindOwn(name, CaseSensitive());
    const ScriptAtom bindingName = v != nullptr ? v->BindingName() : ScriptAtom::Undefined();
    if (!object->RemoveVariable(name, CaseSensitive())) return false;
    NoteBoundRemoval(object, name, bindingName);
    NoteHandlerName(object, name, false);
    return true;
}

uint32_t ActionInterpreter::ClipEventMaskOf(ScriptObject* object) {
    ScriptThread* clip = object->m_clip != nullptr ? object->m_clip->Live() : nullptr;
    SObject* shown = clip == nullptr ? DisplayObjectOf(object) : nullptr;
    ScriptPlayer* movie = clip != nullptr                                     ? clip->GetScriptPlayer()
                          : shown != nullptr && shown->m_character != nullptr ? shown->m_character->player
                                                                              : nullptr;
    if (clip == nullptr && shown == nullptr) return object->ComputeClipEventMask(nullptr, this);
    ClipEventShown facts;
    facts.kind = clip != nullptr ? (clip == movie ? ClipEventShown::kMovieKind : ClipEventShown::kClipKind)
                 : shown->m_character != nullptr ? shown->m_character->type
                                                 : -1;
    facts.movieVersion = movie != nullptr ? movie->GetDwzVersion() : 0;
    return object->ComputeClipEventMask(&facts, this);
}

bool ActionInterpreter::TakesClipEventHandler(ScriptObject* object, int32_t eventKind) {
    if (!IsClipEventIndex(eventKind)) return true;  // the fields' own events are not in the mask
    return object != nullptr && (ClipEventMaskOf(object) & Bit(eventKind)) != 0;
}
