// Events, the listener registry and dispatch through the display chain.
#include "zvmglue/events/EventDispatcherGlue.h"

#include "zvmglue/events/TextEventGlue.h"

#include <string_view>

#include "core/CoreFileSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/Security/SecurityContext.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/MethodClosure.h"
#include "vm/memory/GC.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/events/MouseGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptContextFrame.h"
#include "zvmglueNatives.h"

namespace {

// The display objects' security contexts: two contexts may reach each other when they are the
// same (or either is unknown); contexts of the player's table also by their domains and grants.
bool MayAccess(const SecurityContext* from, const SecurityContext* to) {
    if (from == nullptr || to == nullptr || from == to) return true;
    if (from->exactDomain == nullptr || to->exactDomain == nullptr) return false;
    return SecurityContext::CanAccess(from, to);
}

const char* const kTouchTypes[] = {
    "touchBegin",    "touchEnd",     "touchMove",         "touchOver",        "touchOut",
    "touchRollOver", "touchRollOut", "proximityBegin",    "proximityEnd",     "proximityMove",
    "proximityOver", "proximityOut", "proximityRollOver", "proximityRollOut", "touchTap",
};
const char* const kGestureTypes[] = {
    "gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap", "gesturePressAndTap", "gestureSwipe",
};
// By EventListenerTable::BroadcastKind.
const char* const kBroadcastTypes[] = {
    "enterFrame", "frameConstructed", "exitFrame", "activate", "deactivate", "throttle", "frameLabel", "render",
};

// From this version on a dispatcher's render listeners are counted.
constexpr int32_t kCountedRenderVersion = 10;

int32_t RunningVersion(PlayerZvmCore* host) {
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    return player != nullptr ? player->GetCurrentDwzVersion() : kCountedRenderVersion;
}

bool IsOneOf(ZvmCore* core, String* type, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (core->internConstantString(names[i]) == type) return true;
    }
    return false;
}

void AssertFailed(int32_t line) { PlayerTrace("Assert failed: zvmglue/EventDispatcherGlue.cpp(%d)", line); }

// The stage's listeners hear events of targets their code may read only.
bool IsStage(ZvmObject* object) {
    Traits* traits = object != nullptr ? PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kStageClassId) : nullptr;
    return traits != nullptr && object->traits() != nullptr && object->traits()->subtypeof(traits);
}

// A listener asked to see its changes at once (updateAfterEvent).
void UpdateIfAsked(CorePlayer* player) {
    if (player == nullptr || !player->updateAfterEventRequested) return;
    player->updateAfterEventRequested = false;
    player->UpdateAllViews();
}

}  // namespace

// ---- Event.

EventObject::~EventObject() {
    m_type = nullptr;
    m_target = nullptr;
    m_currentTarget = nullptr;
    m_phase = 0;
    m_bubbles = m_cancelable = m_stopPropagation = m_stopImmediate = m_defaultPrevented = 0;
}

void EventObject::Init(String* type, bool bubbles, bool cancelable) {
    if (m_type.get() != type) m_type = type;
    m_bubbles = bubbles ? 1 : 0;
    m_cancelable = cancelable ? 1 : 0;
}

EventClass::EventClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* EventClass::create(VTable* cvtable) { return createNative<EventClass>(cvtable); }

ZvmObject* EventClass::createInstanceProc(ClassClosure* cls) {
    EventObject* event = newNativeInstance<EventObject>(cls);
    event->SetPhase(EventObject::kAtTarget);
    return event;
}

// ---- The registry.

ListenerEntry* ListenerEntry::Create(zvm::GC* gc, ZvmObject* listener, bool weak, SecurityContext* context,
                                     const ExecContext* movieCode) {
    auto* entry = new (gc, zvm::kGCZero) ListenerEntry();
    entry->m_context = context;
    entry->m_movieCode = movieCode;
    entry->m_key = IdentityKey(listener);
    if (MethodClosure* closure = listener->asMethodClosure()) {
        entry->m_kind = kClosure;
        entry->m_strong = weak ? closure->makeWeak() : closure;
    } else if (weak) {
        entry->m_kind = kWeak;
        entry->m_weak = gc->getWeakRef(listener);
    } else {
        entry->m_kind = kPlain;
        entry->m_strong = listener;
    }
    return entry;
}

ZvmObject* ListenerEntry::Resolve() const {
    switch (m_kind) {
    case kClosure: {
        auto* closure = static_cast<MethodClosure*>(m_strong.get());
        return closure != nullptr && closure->receiverAlive() && closure->binding() != nullptr ? closure : nullptr;
    }
    case kWeak: return m_weak != nullptr ? static_cast<ZvmObject*>(m_weak->get()) : nullptr;
    default: return m_strong.get();
    }
}

bool ListenerEntry::Matches(ZvmObject* listener) const {
    if (m_kind == kClosure) {
        MethodClosure* other = listener->asMethodClosure();
        return other != nullptr && static_cast<MethodClosure*>(m_strong.get())->equals(other);
    }
    return Resolve() == listener;
}

uintptr_t ListenerEntry::IdentityKey(ZvmObject* listener) {
    // Objects sit at least 8 bytes apart: the low bits carry nothing.
    constexpr uintptr_t kAlignmentShift = 3;
    if (MethodClosure* closure = listener->asMethodClosure()) return closure->hashCode();
    return reinterpret_cast<uintptr_t>(listener) >> kAlignmentShift;
}

bool ListenerList::Holds(ZvmObject* listener, uintptr_t key) {
    if (m_index == nullptr && m_entries.length() >= kIndexedLength) {
        m_index = std::make_unique<std::unordered_map<uintptr_t, uint32_t>>();
        for (uint32_t i = 0; i < m_entries.length(); ++i) ++(*m_index)[m_entries.get(i)->identityKey()];
        m_indexed = m_entries.length();
    }
    // A key no entry carries: no entry stands for the listener. Otherwise the entries decide (a
    // dead weak one may carry the key of a new object at its old address).
    if (m_index != nullptr && m_index->find(key) == m_index->end()) return false;
    for (uint32_t i = 0; i < m_entries.length(); ++i) {
        if (m_entries.get(i)->Matches(listener)) return true;
    }
    return false;
}

void ListenerList::Append(ListenerEntry* entry) {
    m_entries.add(entry);
    if (m_index == nullptr) return;
    ++(*m_index)[entry->identityKey()];
    ++m_indexed;
}

void ListenerList::Unindex(const ListenerEntry* entry) {
    if (m_index == nullptr) return;
    const auto found = m_index->find(entry->identityKey());
    if (found == m_index->end() || m_indexed == 0) {
        AssertFailed(__LINE__);
        return;
    }
    if (--found->second == 0) m_index->erase(found);
    --m_indexed;
}

void ListenerList::RemoveAt(uint32_t index) {
    Unindex(m_entries.get(index));
    m_entries.removeAt(index);
    if (m_index != nullptr && m_indexed != m_entries.length()) AssertFailed(__LINE__);
}

bool ListenerList::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    m_entries.gcTrace(gc);
    m_type.gcTrace(gc);
    return false;
}

void ListenerList::PurgeDead(uint32_t sweeps) {
    if (m_purgedAt == sweeps) return;
    m_purgedAt = sweeps;
    uint32_t kept = 0;
    uint32_t length = m_entries.length();
    for (uint32_t i = 0; i < length; ++i) {
        ListenerEntry* entry = m_entries.get(i);
        if (!entry->IsLive()) {
            Unindex(entry);
            continue;
        }
        if (kept != i) m_entries.set(kept, entry);
        ++kept;
    }
    while (m_entries.length() > kept) m_entries.removeLast();
    if (m_index != nullptr && m_indexed != m_entries.length()) AssertFailed(__LINE__);
}

bool ListenerPriorityLevel::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    m_lists.gcTrace(gc);
    return false;
}

ListenerList* ListenerPriorityLevel::Find(String* type) const {
    for (uint32_t i = 0; i < m_lists.length(); ++i) {
        if (m_lists.get(i)->type() == type) return m_lists.get(i);
    }
    return nullptr;
}

ListenerList* ListenerPriorityLevel::FindOrCreate(zvm::GC* gc, String* type) {
    ListenerList* list = Find(type);
    if (list == nullptr) {
        list = new (gc, zvm::kGCZero) ListenerList(gc, type);
        m_lists.add(list);
    }
    return list;
}

bool EventListenerTable::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    m_capture.gcTrace(gc);
    m_bubble.gcTrace(gc);
    return false;
}

// ---- The dispatcher.

EventDispatcherObject::EventDispatcherObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {
    m_creatorContext = core()->codeContext();
}

EventDispatcherObject::~EventDispatcherObject() {
    m_listeners = nullptr;
    m_creatorContext = nullptr;
    m_recursionReported = 0;
    m_displayObjectMark = 0;
    m_targetOverride = nullptr;
}

PlayerZvmCore* EventDispatcherObject::host() const { return PlayerCoreOf(core()); }

SecurityContext* EventDispatcherObject::GetSecurityContext() const {
    return m_creatorContext != nullptr ? host()->SecurityContextOfCode(m_creatorContext) : nullptr;
}

EventDispatcherObject* EventDispatcherObject::DisplayObjectOf(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kDisplayObjectClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<EventDispatcherObject*>(object);
}

EventDispatcherObject* EventDispatcherObject::ScriptObjectOfNode(const SObject* node) {
    return node != nullptr ? static_cast<EventDispatcherObject*>(static_cast<ZvmObject*>(node->GetScriptObject()))
                           : nullptr;
}

bool EventDispatcherObject::IsDisplayDispatcher() {
    ZvmObject* target = DispatchTarget();
    if (target == this) return IsDisplayObject();
    return DisplayObjectOf(target) != nullptr;
}

int32_t EventDispatcherObject::MaxRecursion() const {
    // The root movie's script-limits setting, else the player's own: nested players go less deep.
    PlayerZvmCore* vmHost = host();
    CorePlayer* player = vmHost != nullptr ? vmHost->player() : nullptr;
    ScriptPlayer* root = player != nullptr ? player->RootMovie() : nullptr;
    if (root != nullptr && root->scriptRecursionLimit > 0) return root->scriptRecursionLimit;
    return vmHost != nullptr && !vmHost->settings().mainPlayer ? kNestedMaxRecursion : kDefaultMaxRecursion;
}

ListenerList* EventDispatcherObject::GetListenerList(String* type, bool capture, int32_t priority, bool create,
                                                     bool copy) {
    if (create && copy) AssertFailed(__LINE__);
    if (m_listeners == nullptr) {
        AssertFailed(__LINE__);
        return nullptr;
    }
    zvm::GC* gc = core()->gc();
    GCList<ListenerPriorityLevel>& levels = m_listeners->levels(capture);
    uint32_t position = 0;
    while (position < levels.length() && levels.get(position)->priority() < priority) ++position;
    ListenerPriorityLevel* level = nullptr;
    if (position < levels.length() && levels.get(position)->priority() == priority) {
        level = levels.get(position);
    } else if (create) {
        level = new (gc, zvm::kGCZero) ListenerPriorityLevel(gc, priority);
        levels.insert(position, level);
    } else {
        return nullptr;
    }
    ListenerList* list = create ? level->FindOrCreate(gc, type) : level->Find(type);
    if (list == nullptr) return nullptr;
    list->PurgeDead(core()->gc()->sweeps());
    if (copy && list->entries().length() >= 2) {
        auto* snapshot = new (gc, zvm::kGCZero) ListenerList(gc, type);
        for (uint32_t i = 0; i < list->entries().length(); ++i) snapshot->entries().add(list->entries().get(i));
        return snapshot;
    }
    return list;
}

ListenerList* EventDispatcherObject::FindListener(String* type, bool capture, ZvmObject* listener,
                                                  const int32_t* skipPriority, uint32_t* index) {
    if (m_listeners == nullptr) return nullptr;
    GCList<ListenerPriorityLevel>& levels = m_listeners->levels(capture);
    for (uint32_t l = 0; l < levels.length(); ++l) {
        ListenerPriorityLevel* level = levels.get(l);
        if (skipPriority != nullptr && level->priority() == *skipPriority) continue;
        ListenerList* list = level->Find(type);
        if (list == nullptr) continue;
        list->PurgeDead(core()->gc()->sweeps());
        for (uint32_t i = 0; i < list->entries().length(); ++i) {
            if (list->entries().get(i)->Matches(listener)) {
                *index = i;
                return list;
            }
        }
    }
    return nullptr;
}

void EventDispatcherObject::ChangeBroadcastCount(String* type, int32_t delta) {
    ZvmCore* vm = core();
    for (int32_t kind = 0; kind < EventListenerTable::kBroadcastKinds; ++kind) {
        if (vm->internConstantString(kBroadcastTypes[kind]) != type) continue;
        // The frame types count only for display objects; the player's types for any dispatcher.
        bool displayOnly = kind == EventListenerTable::kEnterFrame || kind == EventListenerTable::kFrameConstructed ||
                           kind == EventListenerTable::kExitFrame || kind == EventListenerTable::kRender;
        if (displayOnly && !IsDisplayDispatcher()) return;
        int32_t& count = m_listeners->m_broadcastCounts[kind];
        if (delta < 0 && count == 0) return;
        // Content older than version 10 had an uncounted render registry: a dispatcher is in it
        // once, and the first removal of any of its render listeners takes it out.
        if (kind == EventListenerTable::kRender && RunningVersion(host()) < kCountedRenderVersion) {
            if (delta > 0 && count > 0) return;
            if (delta < 0) {
                count = 0;
                host()->RegisterBroadcastListener(kind, this, false);
                return;
            }
        }
        count += delta;
        // The host's registry holds a dispatcher while it has listeners of the kind.
        if (count == 1 && delta > 0) host()->RegisterBroadcastListener(kind, this, true);
        if (count == 0) host()->RegisterBroadcastListener(kind, this, false);
        return;
    }
}

void EventDispatcherObject::AddEventListener(String* type, ZvmObject* listener, bool capture, int32_t priority,
                                             bool weak) {
    PlayerToplevel* top = PlayerToplevelOf(toplevel());
    top->CheckNullArgument(type != nullptr ? type->toAtom() : kNullAtom, "type");
    top->CheckNullArgument(listener != nullptr ? listener->toAtom() : kNullAtom, "listener");
    ZvmCore* vm = core();
    type = vm->internString(type);
    if (!isFunctionObject(listener) && listener->asMethodClosure() == nullptr) {
        top->throwArgumentError2(kNotAFunctionError, vm->internConstantString("1"),
                                 vm->internConstantString("Function"));
    }
    uint32_t index = 0;
    // Registered at another priority already: the first registration stands.
    if (FindListener(type, capture, listener, &priority, &index) != nullptr) return;
    zvm::GC* gc = vm->gc();
    if (m_listeners == nullptr) m_listeners = new (gc, zvm::kGCZero) EventListenerTable(gc);
    ListenerList* list = GetListenerList(type, capture, priority, true, false);
    if (vm->codeContext() == nullptr) top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, 2000);
    if (list->Holds(listener, ListenerEntry::IdentityKey(listener))) return;
    list->Append(
        ListenerEntry::Create(gc, listener, weak, host()->RunningCodeSecurityContext(), host()->RunningMovieCode()));
    if (type == vm->internConstantString("uncaughtError")) host()->AddUncaughtErrorListener();
    if (IsOneOf(vm, type, kTouchTypes, std::size(kTouchTypes))) ++m_listeners->m_touchCount;
    if (IsOneOf(vm, type, kGestureTypes, std::size(kGestureTypes))) ++m_listeners->m_gestureCount;
    if (type == vm->internConstantString("frameLabel")) {
        // Only frame labels send frameLabel: the listener stays, the caller hears of the mistake.
        ClassClosure* labelClass = host()->GetPlayerClass(zvmglue::kFrameLabelClassId);
        const bool isLabel = labelClass != nullptr && traits() != nullptr && traits()->subtypeof(labelClass->itraits());
        if (!isLabel) top->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNotAFrameLabelError);
    }
    ChangeBroadcastCount(type, 1);
    // Only local-trusted code hears that every load of the page is done.
    if (type == vm->internConstantString("allComplete")) {
        const SecurityContext* running = host()->RunningCodeSecurityContext();
        if (running != nullptr && running->GetSandboxType() == SecurityContext::kLocalTrusted)
            host()->RegisterAllCompleteListener(this);
    }
    ListenerAdded(type);
}

void EventDispatcherObject::RemoveEventListener(String* type, ZvmObject* listener, bool capture) {
    PlayerToplevel* top = PlayerToplevelOf(toplevel());
    top->CheckNullArgument(type != nullptr ? type->toAtom() : kNullAtom, "type");
    top->CheckNullArgument(listener != nullptr ? listener->toAtom() : kNullAtom, "listener");
    ZvmCore* vm = core();
    type = vm->internString(type);
    uint32_t index = 0;
    ListenerList* list = FindListener(type, capture, listener, nullptr, &index);
    if (list == nullptr) return;
    if (type == vm->internConstantString("uncaughtError")) host()->RemoveUncaughtErrorListener();
    list->RemoveAt(index);
    if (IsOneOf(vm, type, kTouchTypes, std::size(kTouchTypes)) && m_listeners->m_touchCount > 0) {
        --m_listeners->m_touchCount;
    }
    if (IsOneOf(vm, type, kGestureTypes, std::size(kGestureTypes)) && m_listeners->m_gestureCount > 0) {
        --m_listeners->m_gestureCount;
    }
    ChangeBroadcastCount(type, -1);
    ListenerRemoved(type);
}

bool EventDispatcherObject::HasListeners(String* type, bool accessCheck) {
    if (m_listeners == nullptr) return false;
    // A LoaderInfo is shared by the loading and the loaded content: asked with the access check,
    // its listeners count only when they were added by code the asking code may access.
    bool filtered = false;
    if (accessCheck) {
        ClassClosure* infoClass = host()->GetPlayerClass(zvmglue::kLoaderInfoClassId);
        Traits* traits = DispatchTarget()->traits();
        filtered = infoClass != nullptr && traits != nullptr && traits->subtypeof(infoClass->itraits());
    }
    SecurityContext* asking = filtered ? host()->RunningCodeSecurityContext() : nullptr;
    for (bool capture : {true, false}) {
        GCList<ListenerPriorityLevel>& levels = m_listeners->levels(capture);
        for (uint32_t l = 0; l < levels.length(); ++l) {
            ListenerList* list = levels.get(l)->Find(type);
            if (list == nullptr) continue;
            list->PurgeDead(core()->gc()->sweeps());
            if (capture || !filtered) {
                if (list->entries().length() > 0) return true;
                continue;
            }
            for (uint32_t i = 0; i < list->entries().length(); ++i)
                if (SecurityContext::CanAccess(asking, list->entries().get(i)->securityContext())) return true;
        }
    }
    return false;
}

void EventDispatcherObject::RemoveListenersOfMovie(ScriptPlayer* movie) {
    // Listeners of code that belongs to no movie are nobody's to drop.
    const ExecContext* code = m_listeners != nullptr ? host()->FindMovieCode(movie) : nullptr;
    if (code == nullptr) return;
    for (bool capture : {true, false}) {
        GCList<ListenerPriorityLevel>& levels = m_listeners->levels(capture);
        for (uint32_t l = 0; l < levels.length(); ++l) {
            GCList<ListenerList>& lists = levels.get(l)->lists();
            for (uint32_t t = 0; t < lists.length(); ++t) {
                ListenerList* list = lists.get(t);
                list->PurgeDead(core()->gc()->sweeps());
                for (uint32_t i = list->entries().length(); i-- > 0;) {
                    if (list->entries().get(i)->ownerMovieCode() == code) list->RemoveAt(i);
                }
            }
        }
    }
}

void EventDispatcherObject::RemoveAllListeners() {
    if (m_listeners == nullptr) return;
    // The broadcast registrations go with the listeners; the touch, gesture and uncaughtError
    // counts stay as they are.
    for (int32_t kind = 0; kind < EventListenerTable::kBroadcastKinds; ++kind) {
        if (m_listeners->m_broadcastCounts[kind] != 0) host()->RegisterBroadcastListener(kind, this, false);
    }
    m_listeners = nullptr;
}

bool EventDispatcherObject::CanDispatchEvents(PlayerZvmCore* host) {
    if (host == nullptr || !host->initialized() || host->tearingDown()) return false;
    CorePlayer* player = host->player();
    if (player == nullptr || player->abortStatus()) return false;
    return !host->gc()->isSweeping();
}

void EventDispatcherObject::BuildChain(DispatchChain* chain) {
    ZvmObject* target = DispatchTarget();
    EventDispatcherObject* display = DisplayObjectOf(target);
    if (display == nullptr || !display->IsDisplayObject()) {
        AssertFailed(__LINE__);
        return;
    }
    SObject* node = display->DisplayNode();
    if (node == nullptr) return;
    SecurityContext* context = display->GetSecurityContext();
    // Walk up while both sides may reach each other; the highest such node is the top.
    for (SObject* n = node; n != nullptr; n = n->m_parent) {
        EventDispatcherObject* object = ScriptObjectOfNode(n);
        if (object == nullptr) break;
        SecurityContext* other = object->GetSecurityContext();
        if (!MayAccess(other, context) || !MayAccess(context, other)) break;
        chain->add(object);
    }
}

bool EventDispatcherObject::WillTrigger(String* type, bool accessCheck, DispatchChain* chain) {
    if (!IsDisplayDispatcher()) return HasListeners(type, accessCheck);
    BuildChain(chain);
    for (uint32_t i = 0; i < chain->length(); ++i) {
        EventDispatcherObject* element = chain->get(i);
        if (element != nullptr && element->HasListeners(type, accessCheck)) return true;
    }
    return false;
}

void EventDispatcherObject::DispatchEvent(EventObject* event, DispatchChain* chain) {
    ZvmObject* target = DispatchTarget();
    event->SetTarget(target);
    PlayerZvmCore* vmHost = host();
    if (!IsDisplayDispatcher()) {
        event->SetPhase(EventObject::kAtTarget);
        event->SetCurrentTarget(target);
        InvokeListeners(event, vmHost, false);
        return;
    }
    if (chain == nullptr || chain->length() == 0) return;
    if (m_dispatchDepth >= MaxRecursion()) {
        if (m_recursionReported == 0) {
            m_recursionReported = 1;
            toplevel()->throwErrorOfClass(Toplevel::kErrorClassIndex, kRecursionError);
        }
        return;
    }
    ++m_dispatchDepth;
    auto stopped = [event] { return event->stopped() || event->stoppedImmediately(); };
    bool done = false;
    event->SetPhase(EventObject::kCapturingPhase);
    for (uint32_t i = chain->length(); i-- > 1 && !done;) {
        EventDispatcherObject* element = chain->get(i);
        if (element == nullptr) continue;
        event->SetCurrentTarget(element);
        element->InvokeListeners(event, vmHost, IsStage(element));
        done = stopped();
    }
    if (!done) {
        event->SetPhase(EventObject::kAtTarget);
        event->SetCurrentTarget(target);
        InvokeListeners(event, vmHost, IsStage(target));
        done = stopped();
    }
    if (!done && event->bubbles()) {
        event->SetPhase(EventObject::kBubblingPhase);
        for (uint32_t i = 1; i < chain->length() && !done; ++i) {
            EventDispatcherObject* element = chain->get(i);
            if (element == nullptr) continue;
            event->SetCurrentTarget(element);
            element->InvokeListeners(event, vmHost, IsStage(element));
            done = stopped();
        }
    }
    --m_dispatchDepth;
    m_recursionReported = 0;
}

void EventDispatcherObject::InvokeListeners(EventObject* event, PlayerZvmCore* vmHost, bool atStage) {
    String* type = event->type();
    if (type == nullptr) {
        AssertFailed(__LINE__);
        return;
    }
    RunTimedLevels(event, vmHost, atStage, true, ".as.event", true);
}

void EventDispatcherObject::RunTimedLevels(EventObject* event, PlayerZvmCore* vmHost, bool atStage, bool reportErrors,
                                           const char* span, bool withType) {
    // Each dispatcher with listeners of the phase is one span while the player's telemetry is active (a plain
    // start and end: nothing here may hold a destructor across script).
    CorePlayer* player = vmHost != nullptr ? vmHost->player() : nullptr;
    zvm::PlayerTelemetry* telemetry = player != nullptr ? player->telemetry : nullptr;
    const bool timed = telemetry != nullptr && telemetry->active && m_listeners != nullptr &&
                       m_listeners->levels(event->phase() == EventObject::kCapturingPhase).length() > 0;
    const uint64_t start = timed ? telemetry->GetTime() : 0;
    if (timed) ++telemetry->nesting;
    RunLevels(event, vmHost, atStage, reportErrors);
    if (timed) {
        if (telemetry->active) {
            // A dispatch's span says which event it was.
            if (withType && s_hooks.textSpan != nullptr && event->type() != nullptr) {
                StringUtf8Buffer type(event->type());
                s_hooks.textSpan(telemetry, span, start, type.c_str());
            } else {
                telemetry->WriteSpan(span, start, false);
            }
        }
        if (telemetry->nesting > 0) --telemetry->nesting;
    }
}

void EventDispatcherObject::RunLevels(EventObject* event, PlayerZvmCore* vmHost, bool atStage, bool reportErrors) {
    if (m_listeners == nullptr) return;
    String* type = event->type();
    bool capture = event->phase() == EventObject::kCapturingPhase;
    // By position, highest priority first; each level is run from a snapshot of its list, so the
    // listeners' own adds and removes apply to the next dispatch.
    for (uint32_t position = m_listeners->levels(capture).length(); position-- > 0;) {
        if (m_listeners == nullptr) return;
        GCList<ListenerPriorityLevel>& levels = m_listeners->levels(capture);
        if (position >= levels.length()) continue;
        int32_t priority = levels.get(position)->priority();
        ListenerList* snapshot = GetListenerList(type, capture, priority, false, true);
        if (snapshot == nullptr) continue;
        if (!RunListenerEntries(event, snapshot, vmHost, atStage, reportErrors)) return;
    }
}

bool EventDispatcherObject::RunListenerEntries(EventObject* event, ListenerList* list, PlayerZvmCore* vmHost,
                                               bool atStage, bool reportErrors) {
    for (uint32_t i = 0; i < list->entries().length(); ++i) {
        ListenerEntry* entry = list->entries().get(i);
        if (atStage && event->target() != event->currentTarget()) {
            auto* targetDispatcher = static_cast<EventDispatcherObject*>(event->target());
            if (!MayAccess(entry->securityContext(), targetDispatcher->GetSecurityContext())) continue;
        }
        ZvmObject* function = entry->Resolve();
        if (function == nullptr) continue;
        // The listener runs as code of its own: what it registers or asks is its movie's.
        ExecContext* context = ::functionCodeContext(function);
        if (context == nullptr) context = ::objectCodeContext(function);
        bool startedTimer = vmHost->BeginScriptTimer();
        PlayerZvmCore::Guarded(
            vmHost,
            [&] {
                Atom argv[2] = {kNullAtom, event->toAtom()};
                if (context == nullptr) {
                    invokeCall(function, 1, argv);
                    return;
                }
                ScriptContextFrame frame(vmHost, context);
                invokeCall(function, 1, argv);
                frame.Leave();
            },
            [&](Exception* exception) {
                if (reportErrors) vmHost->ReportUncaughtError(exception, vmHost->toplevel(), this);
            });
        if (startedTimer) vmHost->EndScriptTimer();
        if (event->stoppedImmediately() || m_listeners == nullptr) return false;
    }
    return true;
}

ListenerList* EventDispatcherObject::CopyTargetListeners(String* type) {
    if (m_listeners == nullptr || !HasListeners(type, false)) return nullptr;
    zvm::GC* gc = core()->gc();
    auto* copy = new (gc, zvm::kGCZero) ListenerList(gc, type);
    GCList<ListenerPriorityLevel>& levels = m_listeners->levels(false);
    for (uint32_t position = levels.length(); position-- > 0;) {
        ListenerList* list = levels.get(position)->Find(type);
        if (list == nullptr) continue;
        for (uint32_t i = 0; i < list->entries().length(); ++i) copy->entries().add(list->entries().get(i));
    }
    return copy;
}

bool EventDispatcherObject::DispatchEventFunction(EventObject* event) {
    PlayerToplevel* top = PlayerToplevelOf(toplevel());
    top->CheckNullArgument(event != nullptr ? event->toAtom() : kNullAtom, "event");
    if (event->target() != nullptr) {
        AssertFailed(__LINE__);
        return true;
    }
    if (!CanDispatchEvents(host())) return true;
    ZvmCore* vm = core();
    String* type = event->type();
    if (type == nullptr) {
        ReportUnhandledErrorEvent(event);
        return true;
    }
    type = vm->internString(type);
    bool dispatched = false;
    Exception* error = nullptr;
    {
        // The chain lives outside the catch point; an error of the dispatch itself (the recursion
        // limit) goes on to the caller once the chain is gone.
        DispatchChain chain(vm->gc());
        PlayerZvmCore::Guarded(
            vm,
            [&] {
                if (WillTrigger(type, true, &chain)) {
                    dispatched = true;
                    DispatchEvent(event, &chain);
                }
            },
            [&](Exception* exception) { error = exception; });
    }
    if (error != nullptr) vm->throwException(error);
    if (!dispatched) ReportUnhandledErrorEvent(event);
    return !dispatched || !event->defaultPrevented();
}

void EventDispatcherObject::DispatchEventObject(EventObject* event, DispatchChain* chain, bool* prevented) {
    if (event == nullptr) {
        AssertFailed(__LINE__);
        return;
    }
    DispatchEvent(event, chain);
    *prevented = event->defaultPrevented();
}

namespace {

// Constructs an event of the player library's class through its script constructor, of the
// world the dispatcher belongs to (its security domain's toplevel), else the running code's.
EventObject* ConstructEvent(PlayerZvmCore* host, ZvmObject* owner, int32_t classId, int32_t argc, Atom* argv) {
    ClassClosure* cls = owner != nullptr
                            ? PlayerToplevelOf(owner->toplevel())->GetPlayerClass(static_cast<uint32_t>(classId))
                            : host->GetPlayerClass(static_cast<uint32_t>(classId));
    if (cls == nullptr) return nullptr;
    argv[0] = cls->toAtom();
    Atom result = cls->construct(argc, argv);
    if (atomKind(result) != kObjectType || atomIsNull(result)) return nullptr;
    return static_cast<EventObject*>(static_cast<ZvmObject*>(atomPtr(result)));
}

}  // namespace

bool EventDispatcherObject::DispatchSimpleEvent(String* type, bool bubbles, bool cancelable) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return false;
    DispatchChain chain(vmHost->gc());
    if (!WillTrigger(type, false, &chain)) return false;
    return SendSimpleEvent(type, bubbles, cancelable, &chain);
}

bool EventDispatcherObject::DispatchSimpleEventAlong(String* type, bool bubbles, bool cancelable,
                                                     DispatchChain* chain) {
    if (!CanDispatchEvents(host())) return false;
    bool heard = false;
    for (uint32_t i = 0; i < chain->length() && !heard; ++i) {
        EventDispatcherObject* element = chain->get(i);
        heard = element != nullptr && element->HasListeners(type, false);
    }
    return heard && SendSimpleEvent(type, bubbles, cancelable, chain);
}

bool EventDispatcherObject::SendSimpleEvent(String* type, bool bubbles, bool cancelable, DispatchChain* chain) {
    PlayerZvmCore* vmHost = host();
    bool prevented = false;
    PlayerZvmCore::Guarded(
        vmHost,
        [&] {
            Atom argv[4] = {kNullAtom, type->toAtom(), bubbles ? kTrueAtom : kFalseAtom,
                            cancelable ? kTrueAtom : kFalseAtom};
            EventObject* event = ConstructEvent(vmHost, this, zvmglue::kEventClassId, 3, argv);
            if (event == nullptr) {
                AssertFailed(__LINE__);
                return;
            }
            DispatchEventObject(event, chain, &prevented);
        },
        [&](Exception* exception) { vmHost->ReportUncaughtErrorForObject(exception, this); });
    return prevented;
}

namespace {

// Pre-order over the nodes below node; a listener may change the tree, so each step goes on from
// the node's current links. Depth is bounded by the display list's nesting.
void DispatchToChildren(String* type, bool bubbles, bool cancelable, SObject* node, int32_t depth) {
    constexpr int32_t kMaxNesting = 256;
    if (node == nullptr || depth >= kMaxNesting) return;
    for (SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above) {
        if (EventDispatcherObject* object = EventDispatcherObject::ScriptObjectOfNode(child)) {
            object->DispatchSimpleEvent(type, bubbles, cancelable);
        }
        DispatchToChildren(type, bubbles, cancelable, child, depth + 1);
    }
}

}  // namespace

void EventDispatcherObject::DispatchSimpleEventToSubtree(String* type, bool bubbles, bool cancelable, SObject* node) {
    DispatchSimpleEvent(type, bubbles, cancelable);
    DispatchToChildren(type, bubbles, cancelable, node, 0);
}

void EventDispatcherObject::DispatchBroadcastEvent(String* type, ZvmObject* target) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost) || !HasListeners(type, false)) return;
    PlayerZvmCore::Guarded(
        vmHost,
        [&] {
            Atom argv[4] = {kNullAtom, type->toAtom(), kFalseAtom, kFalseAtom};
            EventObject* event = ConstructEvent(vmHost, this, zvmglue::kEventClassId, 3, argv);
            if (event == nullptr) {
                AssertFailed(__LINE__);
                return;
            }
            ZvmObject* to = target != nullptr ? target : DispatchTarget();
            event->SetTarget(to);
            event->SetPhase(EventObject::kAtTarget);
            event->SetCurrentTarget(to);
            InvokeListeners(event, vmHost, false);
        },
        [&](Exception* exception) { vmHost->ReportUncaughtError(exception, vmHost->toplevel()); });
}

void EventDispatcherObject::DispatchBroadcastCopy(String* type, ListenerList* listeners) {
    PlayerZvmCore* vmHost = host();
    if (listeners == nullptr || !CanDispatchEvents(vmHost)) return;
    PlayerZvmCore::Guarded(
        vmHost,
        [&] {
            Atom argv[4] = {kNullAtom, type->toAtom(), kFalseAtom, kFalseAtom};
            EventObject* event = ConstructEvent(vmHost, this, zvmglue::kEventClassId, 3, argv);
            if (event == nullptr) {
                AssertFailed(__LINE__);
                return;
            }
            ZvmObject* to = DispatchTarget();
            event->SetTarget(to);
            event->SetPhase(EventObject::kAtTarget);
            event->SetCurrentTarget(to);
            RunListenerEntries(event, listeners, vmHost, false);
        },
        [&](Exception* exception) { vmHost->ReportUncaughtError(exception, vmHost->toplevel()); });
}

namespace {

bool IsInstanceOf(PlayerZvmCore* host, ZvmObject* object, int32_t classId) {
    Traits* traits = host->GetClassTraits(static_cast<uint32_t>(classId));
    return traits != nullptr && object->traits() != nullptr && object->traits()->subtypeof(traits);
}

// A public property of the player library's own classes, read in the library's public namespace
// (natives raising events may run outside any script, where the running code's version is unknown).
Atom PublicProperty(ZvmObject* object, const char* name) {
    ZvmCore* core = object->core();
    Multiname multiname(core->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                        core->internConstantString(name));
    return object->toplevel()->getProperty(object->toAtom(), &multiname, object->vtable());
}

void SetPublicProperty(ZvmObject* object, const char* name, Atom value) {
    ZvmCore* core = object->core();
    Multiname multiname(core->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                        core->internConstantString(name));
    object->toplevel()->setProperty(object->toAtom(), &multiname, value, object->vtable());
}

}  // namespace

void EventDispatcherObject::ReportUnhandledErrorEvent(EventObject* event) {
    PlayerZvmCore* vmHost = host();
    if (vmHost == nullptr || event == nullptr) return;
    // Errors of the event's own getters drop the report.
    PlayerZvmCore::Guarded(
        vmHost,
        [&] {
            // Each line is written only when the movie's uncaught-error listeners let it through.
            String* message = vmHost->ErrorMessage(kUnhandledErrorEventError);
            if (IsInstanceOf(vmHost, event, zvmglue::kErrorEventClassId)) {
                Atom text = PublicProperty(event, "text");
                if (atomKind(text) == kStringType && DispatchUncaughtError(vmHost, event->toAtom(), this)) {
                    vmHost->console().writeString(message).writeCString(" text=").writeString(vmHost->string(text));
                    vmHost->console().writeCString("\n");
                }
            }
            // A status of level "error" (of the event, or of a NetStatusEvent's info object).
            const auto reportLevel = [&](ZvmObject* status) {
                Atom level = PublicProperty(status, "level");
                if (atomKind(level) != kStringType || !vmHost->string(level)->equalsLatin1("error")) return;
                if (!DispatchUncaughtError(vmHost, event->toAtom(), this)) return;
                Atom code = PublicProperty(status, "code");
                vmHost->console().writeString(message).writeCString(" level=error, code=");
                if (atomKind(code) == kStringType) vmHost->console().writeString(vmHost->string(code));
                vmHost->console().writeCString("\n");
            };
            if (IsInstanceOf(vmHost, event, zvmglue::kStatusEventClassId)) reportLevel(event);
            if (IsInstanceOf(vmHost, event, zvmglue::kNetStatusEventClassId)) {
                Atom info = PublicProperty(event, "info");
                if (atomKind(info) == kObjectType && !atomIsNull(info))
                    reportLevel(static_cast<ZvmObject*>(atomPtr(info)));
            }
        },
        [](Exception*) {});
}

bool EventDispatcherObject::DispatchUncaughtError(PlayerZvmCore* vmHost, Atom error, EventDispatcherObject* origin) {
    constexpr int32_t kMaxChain = 32;
    // An error its own listeners raise while they run (an error event nobody hears) goes to the
    // console: offering it again would call them without end.
    static thread_local int32_t s_dispatching = 0;
    if (s_dispatching > 0) return true;
    if (vmHost == nullptr || vmHost->toplevel() == nullptr || !vmHost->HasUncaughtErrorListeners()) return true;
    if (!CanDispatchEvents(vmHost)) return true;
    if (s_hooks.uncaughtErrorPath == nullptr) return true;
    // The movie the error arose in and the loaders outwards (every movie's code runs in one
    // security context here, so no loader is left out for its context).
    ZvmObject* target = nullptr;
    ZvmObject* infos[kMaxChain] = {};
    ZvmObject* loaders[kMaxChain] = {};
    const int32_t count = s_hooks.uncaughtErrorPath(vmHost, origin, &target, infos, loaders, kMaxChain);
    if (count == 0) return true;
    bool prevented = false;
    ++s_dispatching;
    PlayerZvmCore::Guarded(
        vmHost,
        [&] {
            Atom argv[5] = {kNullAtom, vmHost->internConstantString("uncaughtError")->toAtom(), kTrueAtom, kTrueAtom,
                            error};
            EventObject* event = ConstructEvent(vmHost, target, zvmglue::kUncaughtErrorEventClassId, 4, argv);
            if (event == nullptr) return;
            event->SetTarget(target);
            // The listeners of one owner's uncaughtErrorEvents; their own errors are dropped.
            const auto deliver = [&](ZvmObject* owner) {
                if (owner == nullptr) return false;
                const Atom errors = PublicProperty(owner, "uncaughtErrorEvents");
                if (atomKind(errors) == kObjectType && !atomIsNull(errors)) {
                    event->SetCurrentTarget(owner);
                    static_cast<EventDispatcherObject*>(static_cast<ZvmObject*>(atomPtr(errors)))
                        ->RunTimedLevels(event, vmHost, false, false, ".as.eventdispatcheruncaughterror");
                }
                return event->stoppedImmediately();
            };
            const auto element = [&](int32_t i) {
                return deliver(infos[i]) || deliver(loaders[i]) || event->stopped();
            };
            bool done = false;
            event->SetPhase(EventObject::kCapturingPhase);
            for (int32_t i = count; i-- > 0 && !done;) done = element(i);
            if (!done) {
                event->SetPhase(EventObject::kAtTarget);
                done = deliver(target) || event->stopped();
            }
            event->SetPhase(EventObject::kBubblingPhase);
            for (int32_t i = 0; i < count && !done; ++i) done = element(i);
            prevented = event->defaultPrevented();
        },
        [](Exception*) {});
    --s_dispatching;
    return !prevented;
}

template <class Fill>
bool EventDispatcherObject::DispatchOrReport(String* type, int32_t classId, int32_t argc, Fill fill) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return false;
    DispatchChain chain(vmHost->gc());
    const bool listened = WillTrigger(type, false, &chain);
    bool prevented = false;
    PlayerZvmCore::Guarded(
        vmHost,
        [&] {
            // The receiver, the type, bubbles and cancelable, then the class's own arguments.
            Atom argv[8] = {kNullAtom, type->toAtom()};
            fill(argv);
            EventObject* event = ConstructEvent(vmHost, this, classId, argc, argv);
            if (event == nullptr) {
                AssertFailed(__LINE__);
                return;
            }
            // Nobody listening: the event is still made, for its console line.
            if (listened) {
                DispatchEventObject(event, &chain, &prevented);
            } else {
                ReportUnhandledErrorEvent(event);
            }
        },
        [&](Exception* exception) { vmHost->ReportUncaughtErrorForObject(exception, this); });
    return prevented;
}

bool EventDispatcherObject::DispatchIOErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorId) {
    PlayerZvmCore* vmHost = host();
    return DispatchOrReport(type, zvmglue::kIOErrorEventClassId, 5, [&](Atom* argv) {
        argv[2] = bubbles ? kTrueAtom : kFalseAtom;
        argv[3] = cancelable ? kTrueAtom : kFalseAtom;
        argv[4] = vmHost->ErrorMessage(errorId)->toAtom();
        argv[5] = ZvmCore::intToAtom(errorId);
    });
}

bool EventDispatcherObject::DispatchErrorEventWithErrorId(String* type, bool bubbles, bool cancelable, String* text,
                                                          int32_t errorId) {
    if (text == nullptr) return false;
    return DispatchOrReport(type, zvmglue::kErrorEventClassId, 5, [&](Atom* argv) {
        argv[2] = bubbles ? kTrueAtom : kFalseAtom;
        argv[3] = cancelable ? kTrueAtom : kFalseAtom;
        argv[4] = text->toAtom();
        argv[5] = ZvmCore::intToAtom(errorId);
    });
}

bool EventDispatcherObject::DispatchStatusEvent(String* type, bool bubbles, bool cancelable, String* code,
                                                String* level) {
    return DispatchOrReport(type, zvmglue::kStatusEventClassId, 5, [&](Atom* argv) {
        argv[2] = bubbles ? kTrueAtom : kFalseAtom;
        argv[3] = cancelable ? kTrueAtom : kFalseAtom;
        argv[4] = code != nullptr ? code->toAtom() : kNullAtom;
        argv[5] = level != nullptr ? level->toAtom() : kNullAtom;
    });
}

bool EventDispatcherObject::DispatchErrorEventById(String* type, bool bubbles, bool cancelable, int32_t errorId) {
    PlayerZvmCore* vmHost = host();
    return DispatchOrReport(type, zvmglue::kErrorEventClassId, 5, [&](Atom* argv) {
        argv[2] = bubbles ? kTrueAtom : kFalseAtom;
        argv[3] = cancelable ? kTrueAtom : kFalseAtom;
        argv[4] = vmHost->ErrorMessage(errorId)->toAtom();
        argv[5] = ZvmCore::intToAtom(errorId);
    });
}

bool EventDispatcherObject::DispatchSecurityErrorEvent(int32_t errorId) {
    PlayerZvmCore* vmHost = host();
    return DispatchOrReport(vmHost->internConstantString("securityError"), zvmglue::kSecurityErrorEventClassId, 5,
                            [&](Atom* argv) {
                                argv[2] = kFalseAtom;
                                argv[3] = kFalseAtom;
                                argv[4] = vmHost->ErrorMessage(errorId)->toAtom();
                                argv[5] = ZvmCore::intToAtom(errorId);
                            });
}

bool EventDispatcherObject::DispatchNetStatusEvent(String* type, bool bubbles, bool cancelable, ZvmObject* info) {
    return DispatchOrReport(type, zvmglue::kNetStatusEventClassId, 4, [&](Atom* argv) {
        argv[2] = bubbles ? kTrueAtom : kFalseAtom;
        argv[3] = cancelable ? kTrueAtom : kFalseAtom;
        argv[4] = info != nullptr ? info->toAtom() : kNullAtom;
    });
}

bool EventDispatcherObject::DispatchAsyncErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorId,
                                                    Atom error) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return false;
    if (error == kUndefinedAtom) {
        // No value: listeners hear the event with a null error; unheard, nothing is reported.
        DispatchChain chain(vmHost->gc());
        if (!WillTrigger(type, false, &chain)) return false;
        error = kNullAtom;
    } else if (atomKind(error) != kObjectType || atomIsNull(error)) {
        // Something that is no error object was thrown where nobody can catch it (the event
        // carries only an Error).
        if (CorePlayer* player = vmHost->player()) player->SetPlayerAbortStatus(true);
        return false;
    }
    return DispatchOrReport(type, zvmglue::kAsyncErrorEventClassId, 6, [&](Atom* argv) {
        argv[2] = bubbles ? kTrueAtom : kFalseAtom;
        argv[3] = cancelable ? kTrueAtom : kFalseAtom;
        argv[4] = vmHost->ErrorMessage(errorId)->toAtom();
        argv[5] = error;
        argv[6] = ZvmCore::intToAtom(errorId);
    });
}

template <class Fill, class Before, class After>
bool EventDispatcherObject::DispatchIfHeard(String* type, int32_t classId, int32_t argc, Fill fill, Before before,
                                            After after) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return false;
    DispatchChain chain(vmHost->gc());
    if (!WillTrigger(type, false, &chain)) return false;
    bool prevented = false;
    PlayerZvmCore::Guarded(
        vmHost,
        [&] {
            // Room for the longest constructor (MouseEvent: eleven arguments after the class).
            Atom argv[12] = {kNullAtom, type->toAtom()};
            fill(argv);
            EventObject* event = ConstructEvent(vmHost, this, classId, argc, argv);
            if (event == nullptr) {
                AssertFailed(__LINE__);
                return;
            }
            before(event);
            DispatchEventObject(event, &chain, &prevented);
            after(event);
        },
        [&](Exception* exception) { vmHost->ReportUncaughtErrorForObject(exception, this); });
    return prevented;
}

bool EventDispatcherObject::DispatchTimerEvent(String* type, bool bubbles, bool cancelable) {
    bool sent = false;
    const bool prevented = DispatchIfHeard(
        type, zvmglue::kTimerEventClassId, 3,
        [&](Atom* argv) {
            sent = true;
            argv[2] = bubbles ? kTrueAtom : kFalseAtom;
            argv[3] = cancelable ? kTrueAtom : kFalseAtom;
        },
        [](EventObject*) {});
    if (sent) UpdateIfAsked(host()->player());
    return prevented;
}

bool EventDispatcherObject::DispatchTextEvent(String* type, bool bubbles, bool cancelable, String* text,
                                              const PlatformKeyEvent* record) {
    return DispatchIfHeard(
        type, zvmglue::kTextEventClassId, 4,
        [&](Atom* argv) {
            argv[2] = bubbles ? kTrueAtom : kFalseAtom;
            argv[3] = cancelable ? kTrueAtom : kFalseAtom;
            argv[4] = text != nullptr ? text->toAtom() : kNullAtom;
        },
        [&](EventObject* event) {
            if (record != nullptr) static_cast<TextEventObject*>(event)->SetNativeRecord(*record);
        },
        [](EventObject*) {});
}

bool EventDispatcherObject::DispatchDragDropEvent(String* type, bool bubbles, bool cancelable,
                                                  const ZorvelString* files, int32_t count, int32_t stageX,
                                                  int32_t stageY) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return false;
    SObject* node = DisplayNode();
    CorePlayer* player = vmHost->player();
    constexpr float kTwipsPerPixel = 20.0f;
    int32_t x = stageX, y = stageY;
    if (player != nullptr && node != nullptr) player->GlobalToLocal(node, &x, &y, false);
    bool sent = false;
    const bool prevented = DispatchIfHeard(
        type, zvmglue::kDragDropEventClassId, 6,
        [&](Atom* argv) {
            sent = true;
            ZvmObject* list = files != nullptr && s_hooks.droppedFiles != nullptr
                                  ? s_hooks.droppedFiles(vmHost, this, files, count)
                                  : nullptr;
            argv[2] = bubbles ? kTrueAtom : kFalseAtom;
            argv[3] = cancelable ? kTrueAtom : kFalseAtom;
            argv[4] = vmHost->doubleToAtom(static_cast<float>(x) / kTwipsPerPixel);
            argv[5] = vmHost->doubleToAtom(static_cast<float>(y) / kTwipsPerPixel);
            argv[6] = list != nullptr ? list->toAtom() : kNullAtom;
        },
        [](EventObject*) {}, [](EventObject*) {});
    if (sent) UpdateIfAsked(player);
    return prevented;
}

namespace {

// Key codes of the modifiers as the Keyboard class names them.
constexpr int32_t kCommandKey = 15;
constexpr int32_t kShiftKey = 16;
constexpr int32_t kControlKey = 17;
constexpr int32_t kAlternateKey = 18;

}  // namespace

EventDispatcherObject::InputState EventDispatcherObject::PlayerInputState(CorePlayer* player) {
    InputState state;
    if (player == nullptr) return state;
    state.ctrl = player->IsKeyDown(kControlKey, false) || player->IsKeyDown(kCommandKey, false);
    state.alt = player->IsKeyDown(kAlternateKey, false);
    state.shift = player->IsKeyDown(kShiftKey, false);
    state.buttonDown = player->mouseButtonState > 0;
    return state;
}

bool EventDispatcherObject::MayReadEachOther(const SecurityContext* a, const SecurityContext* b) {
    return a == b || (SecurityContext::CheckContentAccess(a, b) == 1 && SecurityContext::CheckContentAccess(b, a) == 1);
}

bool EventDispatcherObject::DispatchMouseEvent(String* type, bool bubbles, bool cancelable,
                                               EventDispatcherObject* related, int32_t delta, int32_t stageX,
                                               int32_t stageY, bool* handled, bool movement) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return false;
    CorePlayer* player = vmHost->player();
    // Objects of content that is going hear no pointer.
    if (player != nullptr && (player->tornDown || player->resettingDisplayLists)) return false;
    if (DisplayObjectOf(this) == nullptr) {
        AssertFailed(__LINE__);
        return false;
    }
    SObject* node = DisplayNode();
    if (handled != nullptr && type == vmHost->internConstantString("rightMouseDown")) {
        DispatchChain rightClick(vmHost->gc());
        if (WillTrigger(vmHost->internConstantString("rightClick"), false, &rightClick)) *handled = true;
    }
    const bool inaccessible =
        related != nullptr && !MayReadEachOther(GetSecurityContext(), related->GetSecurityContext());
    if (inaccessible) related = nullptr;
    int32_t x = stageX, y = stageY;
    if (player != nullptr && node != nullptr) player->GlobalToLocal(node, &x, &y, false);
    const InputState input = PlayerInputState(player);
    bool sent = false;
    const bool prevented = DispatchIfHeard(
        type, zvmglue::kMouseEventClassId, 11,
        [&](Atom* argv) {
            sent = true;
            argv[2] = bubbles ? kTrueAtom : kFalseAtom;
            argv[3] = cancelable ? kTrueAtom : kFalseAtom;
            argv[4] = vmHost->doubleToAtom(static_cast<float>(x) / 20.0f);
            argv[5] = vmHost->doubleToAtom(static_cast<float>(y) / 20.0f);
            argv[6] = related != nullptr ? related->toAtom() : kNullAtom;
            argv[7] = input.ctrl ? kTrueAtom : kFalseAtom;
            argv[8] = input.alt ? kTrueAtom : kFalseAtom;
            argv[9] = input.shift ? kTrueAtom : kFalseAtom;
            argv[10] = input.buttonDown ? kTrueAtom : kFalseAtom;
            argv[11] = vmHost->intToAtom(delta);
        },
        // Listeners read these: they are set before the event goes out.
        [&](EventObject* event) {
            auto* mouse = static_cast<MouseEventObject*>(event);
            mouse->movementX = movement ? stageX : 0;
            mouse->movementY = movement ? stageY : 0;
            if (inaccessible) {
                PlayerZvmCore::Guarded(
                    vmHost, [&] { SetPublicProperty(event, "isRelatedObjectInaccessible", kTrueAtom); },
                    [](Exception*) {});
            }
        },
        [](EventObject*) {});
    if (sent && handled != nullptr) *handled = true;
    if (sent) UpdateIfAsked(player);
    return prevented;
}

bool EventDispatcherObject::DispatchKeyboardEvent(String* type, bool bubbles, bool cancelable, uint32_t charCode,
                                                  uint32_t keyCode, uint32_t keyLocation, bool* handled) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return false;
    CorePlayer* player = vmHost->player();
    const InputState input = PlayerInputState(player);
    bool sent = false;
    const bool prevented = DispatchIfHeard(
        type, zvmglue::kKeyboardEventClassId, 9,
        [&](Atom* argv) {
            sent = true;
            argv[2] = bubbles ? kTrueAtom : kFalseAtom;
            argv[3] = cancelable ? kTrueAtom : kFalseAtom;
            argv[4] = vmHost->uintToAtom(charCode);
            argv[5] = vmHost->uintToAtom(keyCode);
            argv[6] = vmHost->uintToAtom(keyLocation);
            argv[7] = input.ctrl ? kTrueAtom : kFalseAtom;
            argv[8] = input.alt ? kTrueAtom : kFalseAtom;
            argv[9] = input.shift ? kTrueAtom : kFalseAtom;
        },
        [](EventObject*) {});
    if (sent && handled != nullptr) *handled = true;
    if (sent) UpdateIfAsked(player);
    return prevented;
}

bool EventDispatcherObject::DispatchFocusEvent(String* type, bool bubbles, bool cancelable,
                                               EventDispatcherObject* related, uint32_t keyCode) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return false;
    if (DisplayObjectOf(this) == nullptr) {
        AssertFailed(__LINE__);
        return false;
    }
    CorePlayer* player = vmHost->player();
    const bool inaccessible =
        related != nullptr && !MayReadEachOther(GetSecurityContext(), related->GetSecurityContext());
    if (inaccessible) related = nullptr;
    return DispatchIfHeard(
        type, zvmglue::kFocusEventClassId, 6,
        [&](Atom* argv) {
            argv[2] = bubbles ? kTrueAtom : kFalseAtom;
            argv[3] = cancelable ? kTrueAtom : kFalseAtom;
            argv[4] = related != nullptr ? related->toAtom() : kNullAtom;
            argv[5] = player != nullptr && player->IsKeyDown(kShiftKey, false) ? kTrueAtom : kFalseAtom;
            argv[6] = vmHost->uintToAtom(keyCode);
        },
        [&](EventObject* event) {
            if (!inaccessible) return;
            PlayerZvmCore::Guarded(
                vmHost, [&] { SetPublicProperty(event, "isRelatedObjectInaccessible", kTrueAtom); }, [](Exception*) {});
        },
        [](EventObject*) {});
}

bool EventDispatcherObject::IsRedirectedURL(const char* requestUrl, const char* responseUrl) {
    if (requestUrl == nullptr || responseUrl == nullptr) return false;
    const std::string_view request(requestUrl);
    const std::string_view response(responseUrl);
    return request.substr(0, request.find('?')) != response.substr(0, response.find('?'));
}

bool EventDispatcherObject::DispatchHTTPStatusEvent(String* type, bool bubbles, bool cancelable, int32_t status,
                                                    const char* requestUrl, const char* responseUrl) {
    PlayerZvmCore* vmHost = host();
    const bool redirected = IsRedirectedURL(requestUrl, responseUrl);
    return DispatchIfHeard(
        type, zvmglue::kHTTPStatusEventClassId, 5,
        [&](Atom* argv) {
            argv[2] = bubbles ? kTrueAtom : kFalseAtom;
            argv[3] = cancelable ? kTrueAtom : kFalseAtom;
            argv[4] = vmHost->intToAtom(status);
            argv[5] = redirected ? kTrueAtom : kFalseAtom;
        },
        [&](EventObject* event) {
            const Atom url = responseUrl != nullptr ? vmHost->newStringUTF8(responseUrl)->toAtom() : kNullAtom;
            SetPublicProperty(event, "responseURL", url);
        },
        [](EventObject*) {});
}

void EventDispatcherObject::CallDispatchHttpStatusEvent(int32_t status, String* requestUrl, String* responseUrl,
                                                        String* headers) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return;
    bool redirected = false;
    if (requestUrl != nullptr && responseUrl != nullptr) {
        const StringUtf8Buffer request(requestUrl);
        const StringUtf8Buffer response(responseUrl);
        redirected = IsRedirectedURL(request.c_str(), response.c_str());
    }
    Atom argv[5] = {toAtom(), vmHost->uintToAtom(static_cast<uint32_t>(status)), redirected ? kTrueAtom : kFalseAtom,
                    responseUrl != nullptr ? responseUrl->toAtom() : kNullAtom,
                    headers != nullptr ? headers->toAtom() : kNullAtom};
    PlayerZvmCore::Guarded(
        vmHost,
        [&] {
            Multiname name(vmHost->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                           vmHost->internConstantString("dispatchHttpStatusEvent"));
            toplevel()->callProperty(toAtom(), &name, 4, argv, vtable());
        },
        [](Exception*) {});
}

namespace {
// Set while "imeStartComposition" runs: a listener that asks for the composition again gets nothing.
bool s_imeStartRunning = false;
}  // namespace

bool EventDispatcherObject::DispatchImeStartComposition(View** shown, ZvmObject** client) {
    if (s_imeStartRunning) return false;
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return false;
    DisplayList* display = GetDisplayList();
    if (display == nullptr && vmHost->player() != nullptr) display = vmHost->player()->GetDisplayList();
    View* view = display != nullptr ? display->GetView() : nullptr;
    if (view == nullptr) return false;
    bool raised = false;
    bool heard = false;
    String* type = vmHost->internConstantString("imeStartComposition");
    DispatchIfHeard(
        type, zvmglue::kIMEEventClassId, 5,
        [&](Atom* argv) {
            raised = true;
            s_imeStartRunning = true;
            view->SetImeCompositionDispatch(true);
            argv[2] = kFalseAtom;
            argv[3] = kFalseAtom;
            argv[4] = vmHost->internConstantString("")->toAtom();
            argv[5] = kNullAtom;
        },
        [&](EventObject* event) {
            const Atom value = PublicProperty(event, "imeClient");
            heard = true;
            *shown = view;
            *client = atomKind(value) == kObjectType && !atomIsNull(value) ? static_cast<ZvmObject*>(atomPtr(value))
                                                                           : nullptr;
        });
    if (raised) {
        view->SetImeCompositionDispatch(false);
        s_imeStartRunning = false;
    }
    return heard;
}

bool EventDispatcherObject::DispatchImeComposition(const std::u16string& text) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return false;
    String* composition = vmHost->newStringUTF16(text.data(), static_cast<int32_t>(text.size()));
    bool heard = false;
    DispatchIfHeard(
        vmHost->internConstantString("imeComposition"), zvmglue::kIMEEventClassId, 5,
        [&](Atom* argv) {
            argv[2] = kFalseAtom;
            argv[3] = kFalseAtom;
            argv[4] = composition->toAtom();
            argv[5] = kNullAtom;
        },
        [&](EventObject*) { heard = true; });
    return heard;
}

bool EventDispatcherObject::DispatchProgressEvent(String* type, bool bubbles, bool cancelable, int64_t loaded,
                                                  int64_t total) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return false;
    DispatchChain chain(vmHost->gc());
    if (!WillTrigger(type, false, &chain)) return false;
    uint32_t loaded32 = 0;
    uint32_t total32 = 0;
    ClampFileSize(loaded, &loaded32);
    ClampFileSize(total, &total32);
    if (loaded32 > static_cast<uint32_t>(INT32_MAX)) loaded32 = INT32_MAX;
    if (total32 > static_cast<uint32_t>(INT32_MAX)) total32 = INT32_MAX;
    const bool output = type == vmHost->internConstantString("outputProgress");
    if (!output && total32 != 0 && total32 < loaded32) AssertFailed(__LINE__);
    bool prevented = false;
    PlayerZvmCore::Guarded(
        vmHost,
        [&] {
            Atom argv[6] = {kNullAtom,
                            type->toAtom(),
                            bubbles ? kTrueAtom : kFalseAtom,
                            cancelable ? kTrueAtom : kFalseAtom,
                            vmHost->doubleToAtom(loaded32),
                            vmHost->doubleToAtom(total32)};
            EventObject* event = ConstructEvent(
                vmHost, this, output ? zvmglue::kOutputProgressEventClassId : zvmglue::kProgressEventClassId, 5, argv);
            if (event == nullptr) {
                AssertFailed(__LINE__);
                return;
            }
            DispatchEventObject(event, &chain, &prevented);
        },
        [&](Exception* exception) { vmHost->ReportUncaughtErrorForObject(exception, this); });
    return prevented;
}

EventDispatcherClass::EventDispatcherClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* EventDispatcherClass::create(VTable* cvtable) { return createNative<EventDispatcherClass>(cvtable); }

ZvmObject* EventDispatcherClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<EventDispatcherObject>(cls);
}

// ---- The natives.

namespace zvmglue {

namespace {
EventObject* AsEvent(ScriptObject* self) { return reinterpret_cast<EventObject*>(self); }
EventDispatcherObject* AsDispatcher(ScriptObject* self) { return reinterpret_cast<EventDispatcherObject*>(self); }
}  // namespace

void Event_ctor(ZvmCore* core, ScriptObject* self, String* type, bool bubbles, bool cancelable) {
    EventObject* event = AsEvent(self);
    PlayerToplevelOf(event->toplevel())->CheckNullArgument(type != nullptr ? type->toAtom() : kNullAtom, "type");
    event->Init(core->internString(type), bubbles, cancelable);
}

String* Event_getType(ZvmCore* core, ScriptObject* self) {
    String* type = AsEvent(self)->type();
    return type != nullptr ? type : core->string(kNullAtom);
}
bool Event_getBubbles(ZvmCore*, ScriptObject* self) { return AsEvent(self)->bubbles(); }
bool Event_getCancelable(ZvmCore*, ScriptObject* self) { return AsEvent(self)->cancelable(); }
ThunkAtom Event_getTarget(ZvmCore*, ScriptObject* self) {
    ZvmObject* target = AsEvent(self)->target();
    return target != nullptr ? target->toAtom() : kNullAtom;
}
ThunkAtom Event_getCurrentTarget(ZvmCore*, ScriptObject* self) {
    ZvmObject* target = AsEvent(self)->currentTarget();
    return target != nullptr ? target->toAtom() : kNullAtom;
}
uint32_t Event_getEventPhase(ZvmCore*, ScriptObject* self) { return static_cast<uint32_t>(AsEvent(self)->phase()); }
void Event_stopPropagation(ZvmCore*, ScriptObject* self) { AsEvent(self)->StopPropagation(); }
void Event_stopImmediatePropagation(ZvmCore*, ScriptObject* self) { AsEvent(self)->StopImmediatePropagation(); }
void Event_preventDefault(ZvmCore*, ScriptObject* self) { AsEvent(self)->PreventDefault(); }
bool Event_isDefaultPrevented(ZvmCore*, ScriptObject* self) { return AsEvent(self)->defaultPrevented(); }

void EventDispatcher_ctor(ZvmCore*, ScriptObject* self, ThunkAtom target) {
    if (atomKind(target) == kObjectType && !atomIsNull(target)) {
        AsDispatcher(self)->SetTargetOverride(static_cast<ZvmObject*>(atomPtr(target)));
    }
}

void EventDispatcher_addEventListener(ZvmCore*, ScriptObject* self, String* type, ScriptObject* listener, bool capture,
                                      int32_t priority, bool weak) {
    AsDispatcher(self)->AddEventListener(type, reinterpret_cast<ZvmObject*>(listener), capture, priority, weak);
}

void EventDispatcher_removeEventListener(ZvmCore*, ScriptObject* self, String* type, ScriptObject* listener,
                                         bool capture) {
    AsDispatcher(self)->RemoveEventListener(type, reinterpret_cast<ZvmObject*>(listener), capture);
}

bool EventDispatcher_hasEventListener(ZvmCore* core, ScriptObject* self, String* type) {
    EventDispatcherObject* dispatcher = AsDispatcher(self);
    PlayerToplevelOf(dispatcher->toplevel())->CheckNullArgument(type != nullptr ? type->toAtom() : kNullAtom, "type");
    return dispatcher->HasListeners(core->internString(type), true);
}

bool EventDispatcher_willTrigger(ZvmCore* core, ScriptObject* self, String* type) {
    EventDispatcherObject* dispatcher = AsDispatcher(self);
    PlayerToplevelOf(dispatcher->toplevel())->CheckNullArgument(type != nullptr ? type->toAtom() : kNullAtom, "type");
    DispatchChain chain(core->gc());
    return dispatcher->WillTrigger(core->internString(type), true, &chain);
}

bool EventDispatcher_dispatchEventFunction(ZvmCore*, ScriptObject* self, ScriptObject* event) {
    return AsDispatcher(self)->DispatchEventFunction(reinterpret_cast<EventObject*>(event));
}

}  // namespace zvmglue

void InstallUncaughtErrorEvents() {
    PlayerZvmCore::s_hooks.dispatchUncaughtError = [](PlayerZvmCore* host, Atom error, ZvmObject* origin) {
        return EventDispatcherObject::DispatchUncaughtError(host, error, dynamic_cast<EventDispatcherObject*>(origin));
    };
}
