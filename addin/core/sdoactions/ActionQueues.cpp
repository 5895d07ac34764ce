// The interpreter's three queues and what a placed clip puts in them. Init-action blocks run
// first, then clip constructions, then frame, button and clip-event actions; a record queued by
// running code waits for the record that runs, then the same priority holds again.
#include <optional>
#include <utility>

#include "core/ClipEvents.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerNames.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ClipActions.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr uint32_t Bit(int32_t index) { return 1u << index; }

int32_t MovieVersion(ScriptThread* clip, int32_t fallback) {
    ScriptPlayer* movie = clip->GetScriptPlayer();
    return movie != nullptr ? movie->GetDwzVersion() : fallback;
}

}  // namespace

void ActionInterpreter::ReleaseQueues() {
    for (std::deque<ActionRecord>* queue : {&m_initActionList, &m_constructList, &m_actionList}) {
        for (ActionRecord& record : *queue) ReleaseRecord(record);
        queue->clear();
    }
    for (ScriptThreadHandle* handle : m_classConstructed) handle->Release();
    m_classConstructed.clear();
}

void ActionInterpreter::QueueAction(ScriptThread* thread, const uint8_t* code, int32_t length, int32_t version) {
    if (thread == nullptr || code == nullptr || length <= 0 || m_scriptStop || m_aborted) return;
    if (m_queueInto != nullptr) {
        if (m_queueInto->size() < kActionListLimit)
            m_queueInto->push_back(ActionRecord{thread->GetHandle(), code, length, version});
        return;
    }
    if (m_called != nullptr) {
        if (m_called->size() < kActionListLimit)
            m_called->push_back(ActionRecord{thread->GetHandle(), code, length, version});
        return;
    }
    // A script that queues without end (clips duplicating themselves) stops growing the list here.
    if (m_actionList.size() >= kActionListLimit) return;
    m_actionList.push_back(ActionRecord{thread->GetHandle(), code, length, version});
}

void ActionInterpreter::QueueInitAction(ScriptThread* thread, const uint8_t* code, int32_t length, int32_t version) {
    if (thread == nullptr || code == nullptr || length <= 0 || m_scriptStop || m_aborted) return;
    if (m_initActionList.size() >= kActionListLimit) return;
    m_initActionList.push_back(ActionRecord{thread->GetHandle(), code, length, version});
}

void ActionInterpreter::QueueEventHandler(ScriptThread* clip, int32_t eventKind) {
    if (clip == nullptr || eventKind < 0 || eventKind >= PlayerNames::kEventNameCount || m_scriptStop || m_aborted ||
        m_actionList.size() >= kActionListLimit)
        return;
    ActionRecord record{clip->GetHandle(), nullptr, 0, MovieVersion(clip, m_version)};
    record.eventKind = eventKind;
    m_actionList.push_back(record);
}

void ActionInterpreter::QueueFieldEvent(ScriptThread* timeline, ScriptObject* field, int32_t eventKind) {
    if (timeline == nullptr || field == nullptr || !IsTextFieldEventIndex(eventKind) || m_scriptStop || m_aborted ||
        m_actionList.size() >= kActionListLimit)
        return;
    ActionRecord record{timeline->GetHandle(), nullptr, 0, MovieVersion(timeline, m_version)};
    record.eventKind = eventKind;
    record.broadcaster = field;
    m_nativeHolds->Hold(field);
    m_actionList.push_back(record);
}

void ActionInterpreter::ReleaseRecord(ActionRecord& record) {
    record.thread->Release();
    if (record.broadcaster != nullptr) m_nativeHolds->Release(std::exchange(record.broadcaster, nullptr));
}

void ActionInterpreter::ClipPlaced(ScriptThread* clip) {
    if (clip == nullptr || m_scriptStop || m_aborted) return;
    ClipActions* actions = clip->GetClipActions();
    const int32_t version = MovieVersion(clip, m_version);
    std::deque<ActionRecord>* outer = m_queueInto;
    m_queueInto = &m_constructList;
    if (actions != nullptr) actions->Run(clip, Bit(kEventConstruct), 0, 0);
    // Only a symbol's clip can have a class of its own; whether it has one is asked when the
    // construction runs, after the init actions and construct blocks that may register classes.
    // Without any of them nothing can give it one, and a movie of many symbols queues nothing.
    SObject* shown = clip->RootObject();
    const bool symbol = shown != nullptr && shown->m_character != nullptr &&
                        shown->m_character->exportName != nullptr &&
                        (AnyRegisteredClass() || !m_initActionList.empty() || !m_constructList.empty());
    if (symbol && m_constructList.size() < kActionListLimit) {
        ActionRecord record{clip->GetHandle(), nullptr, 0, version};
        record.construct = true;
        m_constructList.push_back(record);
    }
    if (actions != nullptr) actions->Run(clip, Bit(kEventInitialize), 0, 0);
    m_queueInto = outer;
    // The load goes ahead of the actions of the clip's first frame, which its timeline queues
    // next: a class's onLoad first, then the clip's load blocks.
    if (symbol && m_actionList.size() < kActionListLimit) {
        ActionRecord record{clip->GetHandle(), nullptr, 0, version};
        record.eventKind = kEventLoad;
        record.classLoad = true;
        m_actionList.push_back(record);
    }
    if (actions != nullptr) actions->Run(clip, Bit(kEventLoad), 0, 0);
}

void ActionInterpreter::ConstructClipObject(ScriptThread* clip) {
    SObject* shown = clip->RootObject();
    if (shown == nullptr || shown->m_character == nullptr || shown->m_character->exportName == nullptr) return;
    // The class registered in the clip's own context; its constructor runs there.
    InContext in(this, ContextOfClip(clip));
    ScriptObject* ctor = RegisteredClass(shown->m_character->exportName);
    if (ctor == nullptr) return;
    // The clip's object takes the class, and the constructor runs on it as the clip's code.
    ScriptObject* object = ClipObject(clip);
    ScriptAtom proto = GetMember(ScriptAtom::FromObjectPtr(ctor), "prototype");
    if (proto.IsObject()) object->SetProto(proto.GetObject());
    ScriptVariable* v = object->FindOwn(m_heap.Intern("constructor"), true);
    if (v == nullptr)
        object->Add(m_heap.Intern("constructor"), ScriptAtom::FromObjectPtr(ctor), kVarDontEnum | kVarDontDelete);
    else
        v->SetValue(ScriptAtom::FromObjectPtr(ctor));
    ScriptThreadHandle* handle = clip->GetHandle();
    ScriptThreadHandle* savedRecord = m_recordThread;
    m_recordThread = handle;
    const bool outer = !m_running;
    m_running = true;
    ScriptAtom ignored;
    Call(ScriptAtom::FromObjectPtr(ctor), ClipAtom(clip), nullptr, 0, &ignored);
    if (outer) m_running = false;
    m_recordThread = savedRecord;
    // The clip's load, queued at its placement, now calls the class's onLoad.
    if (handle->thread == nullptr || !m_classConstructed.insert(handle).second) handle->Release();
}

void ActionInterpreter::CallEventHandler(ScriptThread* clip, int32_t eventKind, ScriptObject* broadcaster) {
    const char* name = PlayerNames::kEventNames[eventKind];
    if (name[0] == '\0') return;
    ScriptThreadHandle* handle = clip->GetHandle();
    ScriptThreadHandle* savedRecord = m_recordThread;
    m_recordThread = handle;
    const bool outer = !m_running;
    m_running = true;
    ScriptAtom self = ClipAtom(clip);
    if (IsTextFieldEventIndex(eventKind)) {
        if (broadcaster != nullptr) {
            ScriptAtom field = ScriptAtom::FromObjectPtr(broadcaster);
            if (m_player != nullptr) m_player->BroadcastMessage(broadcaster, name, &field, 1, false);
        } else if (m_player != nullptr) {
            m_player->BroadcastMessage(ClipObject(clip), name, &self, 1, false);
        }
    } else if (TakesClipEventHandler(ClipObject(clip), eventKind)) {
        ScriptAtom handler = GetMember(self, name);
        ScriptAtom ignored;
        // Called by the player's queue, the handler's code may collect (nothing above it keeps
        // values); inside a run its caller may.
        if (handler.IsObject() && handler.GetObject()->m_isFunction) {
            if (outer)
                CallCollecting(handler, self, nullptr, 0, &ignored);
            else
                Call(handler, self, nullptr, 0, &ignored);
        }
    }
    if (outer) m_running = false;
    m_recordThread = savedRecord;
    handle->Release();
}

void ActionInterpreter::RunRecord(const ActionRecord& record) {
    if (record.classLoad) {
        // Only a clip its class constructed hears its load through the class's handler.
        auto constructed = m_classConstructed.find(record.thread);
        if (constructed == m_classConstructed.end()) return;
        m_classConstructed.erase(constructed);
        record.thread->Release();
    }
    // A record of a timeline that went (its clip was removed) does not run; its bytes went with it.
    if (record.thread->thread == nullptr || m_scriptStop || m_aborted) return;
    // The clip's handlers, class and blocks belong to its movie's context.
    InContext in(this, ContextOfClip(record.thread->thread));
    if (record.eventKind >= 0) CallEventHandler(record.thread->thread, record.eventKind, record.broadcaster);
    if (record.construct && record.thread->thread != nullptr && !m_scriptStop && !m_aborted)
        ConstructClipObject(record.thread->thread);
    if (record.code != nullptr && record.length > 0 && record.thread->thread != nullptr && !m_scriptStop && !m_aborted)
        RunBlock(record.code, record.length, record.version, record.thread->thread);
}

void ActionInterpreter::RunQueued() {
    if (m_running) return;
    m_startMs = ClockMs();
    m_actionCounter = 0;
    // The whole run of the queues is one span; a run with nothing queued is none.
    std::optional<zvm::TelemetrySpan> span;
    if (!m_initActionList.empty() || !m_constructList.empty() || !m_actionList.empty())
        span.emplace(m_player != nullptr ? m_player->telemetry : nullptr, ".as.doactions");
    for (;;) {
        std::deque<ActionRecord>* queue = !m_initActionList.empty()  ? &m_initActionList
                                          : !m_constructList.empty() ? &m_constructList
                                          : !m_actionList.empty()    ? &m_actionList
                                                                     : nullptr;
        if (queue == nullptr) break;
        ActionRecord record = queue->front();
        queue->pop_front();
        RunRecord(record);
        ReleaseRecord(record);
    }
    // A clip that went before its load ran is forgotten here.
    for (auto it = m_classConstructed.begin(); it != m_classConstructed.end();) {
        if ((*it)->thread != nullptr) {
            ++it;
            continue;
        }
        (*it)->Release();
        it = m_classConstructed.erase(it);
    }
    PruneClips();
    // Between the frame's runs only the interpreter holds values: what handlers and timers made
    // (they never collect while they run) is freed here.
    if (m_heap.WantsCollection() || m_heap.WantsReap()) {
        const bool outerCollectable = std::exchange(m_collectable, true);
        CollectOrReap();
        m_collectable = outerCollectable;
    }
}
