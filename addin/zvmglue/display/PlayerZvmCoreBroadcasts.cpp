// The player-wide broadcasts of the script host: the frame events to every registered display
// object, activate and deactivate, the stage's events and the render pass.
#include <cstdint>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/sobject/SObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Lists.h"
#include "vm/core/Traits.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/display/StageEntryEvents.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

// A weak list of dispatchers in collected memory: a registry of one broadcast kind, or the copy
// that one pass walks.
class DispatcherList final : public zvm::GCTraceableObject {
public:
    explicit DispatcherList(zvm::GC* gc) : list(gc) {}
    bool gcTrace(zvm::GC* gc, size_t cursor) override {
        GCTraceableObject::gcTrace(gc, cursor);
        list.gcTrace(gc);
        return false;
    }
    WeakRefList<EventDispatcherObject> list;
};

// The listener copies of one pass, by the index of their dispatcher in the pass.
class ListenerCopies final : public zvm::GCTraceableObject {
public:
    explicit ListenerCopies(zvm::GC* gc) : lists(gc) {}
    ~ListenerCopies() override { lists.destroy(); }
    bool gcTrace(zvm::GC* gc, size_t cursor) override {
        GCTraceableObject::gcTrace(gc, cursor);
        lists.gcTrace(gc);
        return false;
    }
    GCList<ListenerList> lists;
};

// The dispatchers registered for each broadcast kind, weakly held: a dispatcher that nothing
// else keeps goes, and its entry reads null.
class FrameBroadcastLists final : public zvm::GCTraceableObject {
public:
    explicit FrameBroadcastLists(zvm::GC* gc) {
        for (auto& list : m_lists) list = new (gc, zvm::kGCZero) DispatcherList(gc);
        m_allCompleteListeners = new (gc, zvm::kGCZero) DispatcherList(gc);
    }
    ~FrameBroadcastLists() override {
        for (auto& list : m_lists) list = nullptr;
        m_allCompleteListeners = nullptr;
    }
    WeakRefList<EventDispatcherObject>& list(int32_t kind) { return m_lists[kind]->list; }
    WeakRefList<EventDispatcherObject>& allCompleteListeners() { return m_allCompleteListeners->list; }

    bool gcTrace(zvm::GC* gc, size_t cursor) override {
        GCTraceableObject::gcTrace(gc, cursor);
        for (auto& list : m_lists) zvm::gcTraceField(gc, list);
        zvm::gcTraceField(gc, m_allCompleteListeners);
        return false;
    }

private:
    zvm::GCMember<DispatcherList> m_lists[EventListenerTable::kBroadcastKinds];
    zvm::GCMember<DispatcherList> m_allCompleteListeners;
};

namespace {

// A span of the player's telemetry while it is active (no object with a destructor: a heap
// failure may jump out of the pass).
uint64_t SpanStart(CorePlayer* player) {
    zvm::PlayerTelemetry* telemetry = player != nullptr ? player->telemetry : nullptr;
    return telemetry != nullptr && telemetry->active ? telemetry->GetTime() : 0;
}

void SpanEnd(CorePlayer* player, const char* name, uint64_t start) {
    zvm::PlayerTelemetry* telemetry = player != nullptr ? player->telemetry : nullptr;
    if (telemetry != nullptr && telemetry->active) telemetry->WriteSpan(name, start, false);
}

// An event of the player class made with args (type first) for the dispatcher's own listeners,
// at target; a listener's error is reported and ends only this dispatcher's part.
void DispatchToOwnListeners(PlayerZvmCore* host, EventDispatcherObject* dispatcher, uint32_t classId, int32_t argc,
                            const Atom* args) {
    PlayerZvmCore::Guarded(
        host,
        [&] {
            // The event is of the dispatcher's world (its security domain's toplevel).
            ClassClosure* cls = PlayerToplevelOf(dispatcher->toplevel())->GetPlayerClass(classId);
            if (cls == nullptr) return;
            Atom argv[6] = {cls->toAtom()};
            for (int32_t i = 0; i < argc && i < 5; ++i) argv[i + 1] = args[i];
            Atom made = cls->construct(argc, argv);
            if (atomKind(made) != kObjectType || atomIsNull(made)) return;
            auto* event = static_cast<EventObject*>(static_cast<ZvmObject*>(atomPtr(made)));
            ZvmObject* to = dispatcher->DispatchTarget();
            event->SetTarget(to);
            event->SetPhase(EventObject::kAtTarget);
            event->SetCurrentTarget(to);
            dispatcher->InvokeListeners(event, host, false);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

}  // namespace

void PlayerZvmCore::RegisterBroadcastListener(int32_t kind, EventDispatcherObject* dispatcher, bool on) {
    if (kind < 0 || kind >= EventListenerTable::kBroadcastKinds || dispatcher == nullptr) return;
    if (m_broadcasts == nullptr) {
        if (!on) return;
        m_broadcasts = new (gc(), zvm::kGCZero) FrameBroadcastLists(gc());
    }
    WeakRefList<EventDispatcherObject>& list = m_broadcasts->list(kind);
    // Entries of dispatchers that went are dropped on the way.
    for (uint32_t i = list.length(); i-- > 0;) {
        EventDispatcherObject* entry = list.get(i);
        if (entry == nullptr || (!on && entry == dispatcher)) list.removeAt(i);
    }
    if (on && list.indexOf(dispatcher) == static_cast<uint32_t>(-1)) list.add(dispatcher);
}

namespace {

// The registry of a kind copied, so that listeners added or removed during the pass do not
// change it; every live entry hears the event at target.
void BroadcastKind(PlayerZvmCore* host, FrameBroadcastLists* lists, int32_t kind, const char* type) {
    if (lists == nullptr || !EventDispatcherObject::CanDispatchEvents(host)) return;
    WeakRefList<EventDispatcherObject>& registry = lists->list(kind);
    if (registry.length() == 0) return;
    auto* copy = new (host->gc(), zvm::kGCZero) DispatcherList(host->gc());
    copy->list.addAll(registry);
    String* name = host->internConstantString(type);
    WeakRefList<EventDispatcherObject>& pass = copy->list;
    // Every dispatcher's listeners as they stand before the pass: what one listener adds or
    // removes elsewhere applies from the next pass on.
    auto* listeners = new (host->gc(), zvm::kGCZero) ListenerCopies(host->gc());
    for (uint32_t i = 0; i < pass.length(); ++i) {
        EventDispatcherObject* dispatcher = pass.get(i);
        listeners->lists.add(dispatcher != nullptr ? dispatcher->CopyTargetListeners(name) : nullptr);
    }
    for (uint32_t i = 0; i < pass.length(); ++i) {
        EventDispatcherObject* dispatcher = pass.get(i);
        if (dispatcher != nullptr) dispatcher->DispatchBroadcastCopy(name, listeners->lists.get(i));
    }
}

}  // namespace

void PlayerZvmCore::SetCurrentTarget(DisplayObject* object) {
    if (object == m_currentTarget) return;
    if (object != nullptr) object->incrementRef();
    DisplayObject* previous = m_currentTarget;
    m_currentTarget = object;
    if (previous != nullptr) previous->decrementRef();
}

void PlayerZvmCore::BroadcastEnterFrame() {
    const uint64_t start = SpanStart(m_player);
    BroadcastKind(this, m_broadcasts, EventListenerTable::kEnterFrame, "enterFrame");
    SpanEnd(m_player, ".player.enterframe", start);
}

void PlayerZvmCore::BroadcastFrameConstructed() {
    BroadcastKind(this, m_broadcasts, EventListenerTable::kFrameConstructed, "frameConstructed");
}

void PlayerZvmCore::BroadcastFrameLabel(DisplayObject* clip) {
    ClassClosure* clipClass = GetPlayerClass(zvmglue::kMovieClipClassId);
    if (clip == nullptr || clipClass == nullptr || clip->traits() == nullptr ||
        !clip->traits()->subtypeof(clipClass->itraits()) || !EventDispatcherObject::CanDispatchEvents(this))
        return;
    const uint64_t start = SpanStart(m_player);
    CallClipMethod(clip->toAtom(), "_frameLabelWork");
    SpanEnd(m_player, ".player.framelabel", start);
}

void PlayerZvmCore::BroadcastExitFrame() {
    const uint64_t start = SpanStart(m_player);
    BroadcastKind(this, m_broadcasts, EventListenerTable::kExitFrame, "exitFrame");
    SpanEnd(m_player, ".player.exitframe", start);
}

void PlayerZvmCore::BroadcastActivate(bool activate) {
    BroadcastKind(this, m_broadcasts, activate ? EventListenerTable::kActivate : EventListenerTable::kDeactivate,
                  activate ? "activate" : "deactivate");
}

void PlayerZvmCore::DispatchStageEvent(String* type) {
    if (m_stage == nullptr || !EventDispatcherObject::CanDispatchEvents(this)) return;
    const uint64_t start = SpanStart(m_player);
    m_stage->DispatchSimpleEvent(type, false, false);
    SpanEnd(m_player, ".player.stage", start);
}

void PlayerZvmCore::OnResize() {
    DispatchStageEvent(internConstantString("resize"));
    ScriptPlayer* root = m_player != nullptr ? m_player->RootMovie() : nullptr;
    if (root != nullptr && CorePlayer::s_hooks.rootMovieVersion != nullptr &&
        CorePlayer::s_hooks.rootMovieVersion(root) > 11) {
        BroadcastRender();
    }
}

bool PlayerZvmCore::MayHearRender(const EventDispatcherObject* listener) const {
    if (m_stage->invalidatorsOverflowed()) return true;
    const SecurityContext* own = SecurityContextOfCode(listener->CreatorCode());
    for (int32_t i = 0; i < m_stage->renderRequests(); ++i) {
        const SecurityContext* asker = SecurityContextOfCode(m_stage->invalidator(i));
        // Contexts not known yet are not told apart.
        if (own == asker || own == nullptr || asker == nullptr ||
            (SecurityContext::CanAccess(own, asker) && SecurityContext::CanAccess(asker, own)))
            return true;
    }
    return false;
}

void PlayerZvmCore::BroadcastRender() {
    if (m_renderInProgress || m_stage == nullptr) return;
    if (m_stage->renderRequests() == 0) return;
    // Without listeners the pass only ends the invalidation: a later listener hears only later asks.
    if (m_broadcasts == nullptr) {
        m_stage->ClearRenderRequests();
        return;
    }
    m_renderInProgress = true;
    const uint64_t start = SpanStart(m_player);
    WeakRefList<EventDispatcherObject>& registry = m_broadcasts->list(EventListenerTable::kRender);
    if (registry.length() > 0 && EventDispatcherObject::CanDispatchEvents(this)) {
        auto* copy = new (gc(), zvm::kGCZero) DispatcherList(gc());
        copy->list.addAll(registry);
        String* name = internConstantString("render");
        WeakRefList<EventDispatcherObject>& pass = copy->list;
        for (uint32_t i = 0; i < pass.length(); ++i) {
            EventDispatcherObject* dispatcher = pass.get(i);
            // Each listener on the stage hears the pass once, when it and code that invalidated
            // the stage may reach each other.
            auto* object = dispatcher != nullptr ? DisplayObject::FromObject(dispatcher) : nullptr;
            if (IsUnderStage(object) && MayHearRender(dispatcher)) dispatcher->DispatchBroadcastEvent(name, nullptr);
        }
    }
    m_stage->ClearRenderRequests();
    SpanEnd(m_player, ".player.render", start);
    m_renderInProgress = false;
}

void PlayerZvmCore::BroadcastThrottle(String* state, double frameRate) {
    if (state == nullptr) return;
    state = internString(state);
    const bool resume = state == internConstantString("resume");
    if (!resume) {
        m_throttled = true;
    } else if (!m_throttled) {
        return;
    }
    if (m_broadcasts != nullptr && EventDispatcherObject::CanDispatchEvents(this)) {
        WeakRefList<EventDispatcherObject>& registry = m_broadcasts->list(EventListenerTable::kThrottle);
        auto* copy = new (gc(), zvm::kGCZero) DispatcherList(gc());
        copy->list.addAll(registry);
        String* type = internConstantString("throttle");
        WeakRefList<EventDispatcherObject>& pass = copy->list;
        for (uint32_t i = 0; i < pass.length(); ++i) {
            EventDispatcherObject* dispatcher = pass.get(i);
            if (dispatcher == nullptr || !dispatcher->HasListeners(type, false)) continue;
            Atom args[5] = {type->toAtom(), kFalseAtom, kFalseAtom, state->toAtom(), doubleToAtom(frameRate)};
            DispatchToOwnListeners(this, dispatcher, zvmglue::kThrottleEventClassId, 5, args);
        }
    }
    if (resume) m_throttled = false;
}

void PlayerZvmCore::RegisterAllCompleteListener(EventDispatcherObject* object) {
    if (object == nullptr ||
        !static_cast<const PlayerCompatFlags&>(currentBugCompatibility()).hasPlayerBit(kAllCompleteCompatBit)) {
        return;
    }
    if (m_broadcasts == nullptr) m_broadcasts = new (gc(), zvm::kGCZero) FrameBroadcastLists(gc());
    WeakRefList<EventDispatcherObject>& list = m_broadcasts->allCompleteListeners();
    for (uint32_t i = list.length(); i-- > 0;) {
        if (list.get(i) == nullptr) list.removeAt(i);
    }
    if (list.indexOf(object) == static_cast<uint32_t>(-1)) list.add(object);
}

void PlayerZvmCore::BroadcastAllComplete(ZvmObject* target) {
    if (m_broadcasts == nullptr ||
        !static_cast<const PlayerCompatFlags&>(currentBugCompatibility()).hasPlayerBit(kAllCompleteCompatBit)) {
        return;
    }
    WeakRefList<EventDispatcherObject>& list = m_broadcasts->allCompleteListeners();
    for (uint32_t i = list.length(); i-- > 0;) {
        if (list.get(i) == nullptr) list.removeAt(i);
    }
    if (list.length() == 0 || !EventDispatcherObject::CanDispatchEvents(this)) return;
    auto* copy = new (gc(), zvm::kGCZero) DispatcherList(gc());
    copy->list.addAll(list);
    String* type = internConstantString("allComplete");
    WeakRefList<EventDispatcherObject>& pass = copy->list;
    for (uint32_t i = 0; i < pass.length(); ++i) {
        if (EventDispatcherObject* dispatcher = pass.get(i)) dispatcher->DispatchBroadcastEvent(type, target);
    }
}

void PlayerZvmCore::DispatchDeviceChange(EventDispatcherObject* object) {
    // Only the stage that the object is on hears it.
    if (object == nullptr || !IsUnderStage(DisplayObject::FromObject(object))) return;
    DispatchStageEvent(internConstantString("deviceChange"));
}

void PlayerZvmCore::OnBeforeRender() {
    if (!initialized()) return;
    BroadcastRender();
    ShowLoadedContentChanges(this);
}

void PlayerZvmCore::OnStageResize() {
    if (!initialized()) return;
    OnResize();
}

void PlayerZvmCore::OnStageStateChange(bool throttled, double frameRate) {
    if (!initialized()) return;
    BroadcastThrottle(internConstantString(throttled ? "throttle" : "resume"), frameRate);
}

void PlayerZvmCore::OnActivate(bool active) {
    if (!initialized()) return;
    BroadcastActivate(active);
}
