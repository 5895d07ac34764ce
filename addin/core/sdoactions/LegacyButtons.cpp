// The buttons of legacy movies: the condition actions of a button run on the state transitions
// the pointer tracking reports, as code of the timeline the button lies in.
#include <vector>

#include "core/ClipEvents.h"
#include "core/CorePlayer/PlayerNames.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/NativeButtonObject.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ButtonActions.h"
#include "core/splay/ClipActions.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"

namespace {

constexpr int32_t kMaxNesting = 256;

// The transitions a pointer event is; between menu items drags over and out go from and to idle.
uint16_t ConditionsOf(int32_t eventKind, bool asMenu) {
    if (asMenu && eventKind == kEventDragOver) return kButtonIdleToOverDown;
    if (asMenu && eventKind == kEventDragOut) return kButtonOverDownToIdle;
    switch (eventKind) {
    case kEventRollOver: return kButtonIdleToOverUp;
    case kEventRollOut: return kButtonOverUpToIdle;
    case kEventPress: return kButtonOverUpToOverDown;
    case kEventRelease: return kButtonOverDownToOverUp;
    case kEventDragOut: return kButtonOverDownToOutDown;
    case kEventDragOver: return kButtonOutDownToOverDown;
    case kEventReleaseOutside: return kButtonOutDownToIdle;
    default: return 0;
    }
}

// The timeline whose clip holds the object.
ScriptThread* TimelineOf(SObject* object) {
    int32_t nesting = 0;
    for (SObject* o = object->m_parent; o != nullptr && nesting < kMaxNesting; o = o->m_parent, ++nesting) {
        if (o->m_thread != nullptr && o->m_thread->RootObject() == o) return o->m_thread;
    }
    return nullptr;
}

// The clips and buttons of the tree, parents before their children.
void CollectKeyTargets(SObject* object, std::vector<SObject*>* out, int32_t nesting) {
    if (nesting > kMaxNesting) return;
    out->push_back(object);
    for (SObject* child = object->m_bottomChild; child != nullptr; child = child->m_above)
        CollectKeyTargets(child, out, nesting + 1);
}

}  // namespace

bool ActionPlayer::IsLegacyButton(SObject* object) {
    // Buttons whose states are display objects of their own belong to script-VM movies.
    return object != nullptr && object->m_character != nullptr && object->m_character->type == SCharacter::kButton &&
           object->m_buttonState == 0 && object->GetDisplayList() == displayList &&
           !(object->m_flags & SObject::kMovieRunsInVM) && TimelineOf(object) != nullptr;
}

bool ActionPlayer::CallButtonHandler(SObject* button, int32_t eventKind) {
    ScriptObject* self = KnownButtonObject(button);
    ScriptThread* timeline = TimelineOf(button);
    if (self == nullptr || timeline == nullptr || eventKind < kEventPress || eventKind > kEventDragOut) return false;
    ActionInterpreter::OutsideRun run(&m_interpreter);
    if (!m_interpreter.TakesClipEventHandler(self, eventKind)) return false;
    const ScriptAtom handler =
        m_interpreter.GetMember(ScriptAtom::FromObjectPtr(self), PlayerNames::kEventNames[eventKind]);
    if (!handler.IsObject() || !handler.GetObject()->m_isFunction) return false;
    CallScriptFunction(self, timeline, nullptr, 0, false, handler.GetObject());
    m_interpreter.PopStack();
    return true;
}

void ActionPlayer::QueueButtonActions(SObject* button, int32_t eventKind, bool asMenu) {
    const uint16_t wanted = ConditionsOf(eventKind, asMenu);
    ScriptThread* timeline = TimelineOf(button);
    ScriptPlayer* movie = button->m_character->player;
    if (wanted == 0 || timeline == nullptr || movie == nullptr) return;
    // Malformed records end the list: the actions read before them still run.
    (void)ForEachButtonCondition(button->m_character, [&](uint16_t conditions, const uint8_t* actions, int32_t length) {
        if ((conditions & wanted) != 0 && length > 0) movie->RunActions(timeline, actions, length);
    });
}

bool ActionPlayer::SendLegacyKeyPress(int32_t keyCode) {
    // Button key conditions hold seven bits.
    if (keyCode <= 0 || keyCode > 0x7F || displayList == nullptr || displayList->Root() == nullptr) return false;
    std::vector<SObject*> objects;
    CollectKeyTargets(displayList->Root(), &objects, 0);
    // Delivery only queues actions, so the objects collected stay in place until they run.
    bool queued = false;
    for (SObject* object : objects) {
        if (IsLegacyButton(object)) {
            ScriptThread* timeline = TimelineOf(object);
            ScriptPlayer* movie = object->m_character->player;
            if (movie == nullptr) continue;
            // The button's first record for the key runs; the first button that has one takes
            // the key from every object after it.
            bool taken = false;
            (void)ForEachButtonCondition(object->m_character,
                                         [&](uint16_t conditions, const uint8_t* actions, int32_t length) {
                                             if (taken || (conditions >> kButtonKeyCodeShift) != keyCode) return;
                                             taken = true;
                                             if (length > 0) movie->RunActions(timeline, actions, length);
                                         });
            if (taken) {
                DoActions(0);
                return true;
            }
        } else if (IsLegacyClip(object) && object->m_thread->RootObject() == object) {
            queued = object->m_thread->SendEvent(ClipActions::kEventKeyPress, keyCode) || queued;
        }
    }
    if (queued) DoActions(0);
    return queued;
}
