#pragma once
// The event object, the event dispatcher with its listener registry, and dispatch through the
// display chain (capture, at target, bubble). Everything runs on the script thread; the registry
// holds only collected objects, so a listener's own adds and removes during a dispatch are safe:
// dispatch walks per-level snapshots.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Lists.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/GCWeakRef.h"
#include "vm/memory/RCObject.h"
#include "zvmglue/events/EventDispatcherHooks.h"

class CorePlayer;
class DisplayList;
class EventDispatcherObject;
class ExecContext;
class PlatformKeyEvent;
class PlayerZvmCore;
class ScriptPlayer;
class SObject;
class SecurityContext;
class String;
class View;
class ZorvelString;

class EventObject : public ZvmObject {
public:
    static constexpr int32_t kCapturingPhase = 1;
    static constexpr int32_t kAtTarget = 2;
    static constexpr int32_t kBubblingPhase = 3;

    EventObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    ~EventObject() override;

    // type is interned by the caller.
    void Init(String* type, bool bubbles, bool cancelable);
    String* type() const { return m_type; }
    ZvmObject* target() const { return m_target; }
    ZvmObject* currentTarget() const { return m_currentTarget; }
    void SetTarget(ZvmObject* target) { m_target = target; }
    void SetCurrentTarget(ZvmObject* target) { m_currentTarget = target; }
    int32_t phase() const { return m_phase; }
    void SetPhase(int32_t phase) { m_phase = phase; }
    bool bubbles() const { return m_bubbles != 0; }
    bool cancelable() const { return m_cancelable != 0; }
    bool stopped() const { return m_stopPropagation != 0; }
    bool stoppedImmediately() const { return m_stopImmediate != 0; }
    bool defaultPrevented() const { return m_defaultPrevented != 0; }
    void StopPropagation() { m_stopPropagation = 1; }
    void StopImmediatePropagation() { m_stopImmediate = 1; }
    // Only a cancelable event's default can be prevented.
    void PreventDefault() {
        if (m_cancelable != 0) m_defaultPrevented = 1;
    }

private:
#define EVENT_OBJECT_FIELDS(F)                                                                                         \
    F(zvm::RCMember<String>, m_type)                                                                                   \
    F(zvm::RCMember<ZvmObject>, m_target)                                                                              \
    F(zvm::RCMember<ZvmObject>, m_currentTarget)                                                                       \
    F(int32_t, m_phase)                                                                                                \
    F(uint8_t, m_bubbles)                                                                                              \
    F(uint8_t, m_cancelable)                                                                                           \
    F(uint8_t, m_stopPropagation)                                                                                      \
    F(uint8_t, m_stopImmediate)                                                                                        \
    F(uint8_t, m_defaultPrevented)
    ZVM_GC_FIELDS(ZvmObject, EVENT_OBJECT_FIELDS)
};

class EventClass final : public ClassClosure {
public:
    explicit EventClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// One registered listener: a counted function (plain), a bound method (closure: strong, or the
// weak form that holds its receiver weakly), or a weak reference to a function; with the security
// context and movie of the code that added it.
class ListenerEntry final : public zvm::GCTraceableObject {
public:
    static constexpr uint8_t kPlain = 0;
    static constexpr uint8_t kClosure = 1;
    static constexpr uint8_t kWeak = 2;

    // movieCode: the code context of the adding code's movie (PlayerZvmCore::RunningMovieCode).
    static ListenerEntry* Create(zvm::GC* gc, ZvmObject* listener, bool weak, SecurityContext* context,
                                 const ExecContext* movieCode);
    // The function to call, or null when a weak listener died.
    ZvmObject* Resolve() const;
    bool IsLive() const { return Resolve() != nullptr; }
    // Whether this entry stands for listener (bound methods compare by method and receiver).
    bool Matches(ZvmObject* listener) const;
    // What an index of a large list files a listener under: the same for every listener this
    // entry Matches (a bound method's hash, else the object's address).
    static uintptr_t IdentityKey(ZvmObject* listener);
    uintptr_t identityKey() const { return m_key; }
    SecurityContext* securityContext() const { return m_context; }
    const ExecContext* ownerMovieCode() const { return m_movieCode; }

private:
#define LISTENER_ENTRY_FIELDS(F)                                                                                       \
    F(zvm::RCMember<ZvmObject>, m_strong)                                                                              \
    F(zvm::GCMember<zvm::GCWeakRef>, m_weak)                                                                           \
    F(uint8_t, m_kind)                                                                                                 \
    F(uintptr_t, m_key)                                                                                                \
    F(SecurityContext*, m_context)                                                                                     \
    F(const ExecContext*, m_movieCode)
    ZVM_GC_FIELDS(GCTraceableObject, LISTENER_ENTRY_FIELDS)
};

// The listeners of one type at one priority, in registration order.
class ListenerList final : public zvm::GCTraceableObject {
public:
    ListenerList(zvm::GC* gc, String* type) : m_entries(gc), m_purgedAt(gc->sweeps()) { m_type = type; }
    ~ListenerList() override { m_entries.destroy(); }
    bool gcTrace(zvm::GC* gc, size_t cursor) override;
    // A list this long keeps an index of its listeners' keys, so that the duplicate test of an
    // add stays a lookup.
    static constexpr uint32_t kIndexedLength = 50;

    // Read only: the list's changes go through Append, RemoveAt and PurgeDead, which keep the
    // index in step.
    GCList<ListenerEntry>& entries() { return m_entries; }
    String* type() const { return m_type; }
    // Whether a live entry stands for listener (its key: ListenerEntry::IdentityKey).
    bool Holds(ZvmObject* listener, uintptr_t key);
    void Append(ListenerEntry* entry);
    void RemoveAt(uint32_t index);
    // Drops the entries whose weak listener died; listeners die only in a sweep, so a list is
    // looked through once per sweep (sweeps: the collector's count).
    void PurgeDead(uint32_t sweeps);
    // The entries the index counts (0 without one): always the list's length while it has one.
    uint32_t IndexedCount() const { return m_index != nullptr ? m_indexed : 0; }

private:
    void Unindex(const ListenerEntry* entry);

    GCList<ListenerEntry> m_entries;
    // Key -> how many entries of the list carry it; made once the list reaches kIndexedLength.
    std::unique_ptr<std::unordered_map<uintptr_t, uint32_t>> m_index;
    uint32_t m_indexed = 0;
    zvm::RCMember<String> m_type;
    // The sweep count at the last purge; a list made since the last sweep holds no dead entry.
    uint32_t m_purgedAt = 0;
};

// The lists of one priority, by interned type.
class ListenerPriorityLevel final : public zvm::GCTraceableObject {
public:
    ListenerPriorityLevel(zvm::GC* gc, int32_t priority) : m_lists(gc), m_priority(priority) {}
    ~ListenerPriorityLevel() override { m_lists.destroy(); }
    bool gcTrace(zvm::GC* gc, size_t cursor) override;
    int32_t priority() const { return m_priority; }
    ListenerList* Find(String* type) const;
    ListenerList* FindOrCreate(zvm::GC* gc, String* type);
    GCList<ListenerList>& lists() { return m_lists; }

private:
    GCList<ListenerList> m_lists;
    int32_t m_priority;
};

// One dispatcher's registry: the capture and bubble levels by ascending priority, the touch and
// gesture counts and the counts of the frame-broadcast types.
class EventListenerTable final : public zvm::GCTraceableObject {
public:
    enum BroadcastKind : int32_t {
        kEnterFrame = 0,
        kFrameConstructed,
        kExitFrame,
        kActivate,
        kDeactivate,
        kThrottle,
        kFrameLabel,
        kRender,
        kBroadcastKinds
    };

    explicit EventListenerTable(zvm::GC* gc) : m_capture(gc), m_bubble(gc) {}
    ~EventListenerTable() override {
        m_capture.destroy();
        m_bubble.destroy();
    }
    bool gcTrace(zvm::GC* gc, size_t cursor) override;
    GCList<ListenerPriorityLevel>& levels(bool capture) { return capture ? m_capture : m_bubble; }

    int32_t m_touchCount = 0;
    int32_t m_gestureCount = 0;
    int32_t m_broadcastCounts[kBroadcastKinds] = {};

private:
    GCList<ListenerPriorityLevel> m_capture;
    GCList<ListenerPriorityLevel> m_bubble;
};

// The display objects an event travels through, target first; built once before any listener
// runs, weakly held.
using DispatchChain = WeakRefList<EventDispatcherObject>;

class EventDispatcherObject : public ZvmObject {
public:
    static constexpr int32_t kRecursionError = 2094;
    static constexpr int32_t kNotAFunctionError = 2005;
    static constexpr int32_t kNotAFrameLabelError = 3722;
    static constexpr int32_t kDefaultMaxRecursion = 256;
    static constexpr int32_t kNestedMaxRecursion = 175;
    static constexpr int32_t kUnhandledErrorEventError = 2044;
    static inline EventDispatcherHooks s_hooks;

    EventDispatcherObject(VTable* vtable, ZvmObject* delegate);
    ~EventDispatcherObject() override;

    // ---- The virtual operations, in this order.
    virtual bool HasListeners(String* type, bool accessCheck);
    virtual void InvokeListeners(EventObject* event, PlayerZvmCore* host, bool atStage);
    virtual void DispatchEvent(EventObject* event, DispatchChain* chain);
    virtual void ListenerAdded(String* /*type*/) {}
    virtual void ListenerRemoved(String* /*type*/) {}
    virtual DisplayList* GetDisplayList() { return nullptr; }
    // A display object's node in the display list (none while it has none, and for the other
    // dispatchers): events travel along the nodes' parents.
    virtual SObject* DisplayNode() const { return nullptr; }
    // A display object's instance name (none while it has none, and for the other dispatchers).
    virtual String* DisplayName() const { return nullptr; }

    // ---- The script members.
    void SetTargetOverride(ZvmObject* target) { m_targetOverride = target; }
    void AddEventListener(String* type, ZvmObject* listener, bool capture, int32_t priority, bool weak);
    void RemoveEventListener(String* type, ZvmObject* listener, bool capture);
    bool DispatchEventFunction(EventObject* event);
    bool WillTrigger(String* type, bool accessCheck, DispatchChain* chain);

    // ---- For other natives.
    // The override when set, else this dispatcher.
    ZvmObject* DispatchTarget() { return m_targetOverride != nullptr ? m_targetOverride.get() : this; }
    bool IsDisplayDispatcher();
    bool IsDisplayObject() const { return m_displayObjectMark != 0; }
    // The object as a display object (its class a DisplayObject's), else null.
    static EventDispatcherObject* DisplayObjectOf(ZvmObject* object);
    // A display node's script object, when it has one.
    static EventDispatcherObject* ScriptObjectOfNode(const SObject* node);
    SecurityContext* GetSecurityContext() const;
    // The code context that made this object (null: made by no script code).
    ExecContext* CreatorCode() const { return m_creatorContext; }
    // An object the host made for a movie (a loaded movie's root) is of that movie's code.
    void SetCreatorCode(ExecContext* code) { m_creatorContext = code; }
    int32_t GetTouchListenerCount() const { return m_listeners != nullptr ? m_listeners->m_touchCount : 0; }
    int32_t GetGestureListenerCount() const { return m_listeners != nullptr ? m_listeners->m_gestureCount : 0; }
    int32_t GetBroadcastCount(int32_t kind) const {
        return m_listeners != nullptr ? m_listeners->m_broadcastCounts[kind] : 0;
    }
    void RemoveListenersOfMovie(ScriptPlayer* movie);
    void RemoveAllListeners();
    // The listener's list and its index there, or null.
    ListenerList* FindListener(String* type, bool capture, ZvmObject* listener, const int32_t* skipPriority,
                               uint32_t* index);
    // The list of type at priority; with copy, a snapshot when it holds two entries or more.
    ListenerList* GetListenerList(String* type, bool capture, int32_t priority, bool create, bool copy);
    // Whether events may be dispatched now (host and player alive, no abort, no sweep).
    static bool CanDispatchEvents(PlayerZvmCore* host);
    // Dispatches an event native code built; the default-prevented flag comes back in prevented.
    void DispatchEventObject(EventObject* event, DispatchChain* chain, bool* prevented);

    // ---- The native event routines: each builds the event only when somebody listens, through
    // the event class's script constructor, and answers whether the default was prevented.
    bool DispatchSimpleEvent(String* type, bool bubbles, bool cancelable);
    // The same along a chain the caller built (this object first, then its ancestors): for an
    // object that left the tree before it could be told.
    bool DispatchSimpleEventAlong(String* type, bool bubbles, bool cancelable, DispatchChain* chain);
    // The chain a dispatch at this display object walks: itself, then each ancestor it may reach.
    void BuildAncestorChain(DispatchChain* chain) { BuildChain(chain); }
    // DispatchSimpleEvent on this dispatcher, then on the script object of every node below node,
    // depth first (pre-order).
    void DispatchSimpleEventToSubtree(String* type, bool bubbles, bool cancelable, SObject* node);
    // Only this dispatcher's own non-capture listeners, at target (the frame broadcasts).
    void DispatchBroadcastEvent(String* type, ZvmObject* target);
    // The frame broadcasts from copies taken before a pass: this dispatcher's non-capture
    // listeners of type, highest priority first (null when none), and their run at target, so
    // that listeners added or removed during the pass apply to the next one.
    ListenerList* CopyTargetListeners(String* type);
    void DispatchBroadcastCopy(String* type, ListenerList* listeners);
    // An IOErrorEvent whose text is the host's message for the error id; reported on the console
    // when nobody listens.
    bool DispatchIOErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorId);
    // An ErrorEvent of the text and id; nothing for a null text.
    bool DispatchErrorEventWithErrorId(String* type, bool bubbles, bool cancelable, String* text, int32_t errorId);
    // A StatusEvent; one of level "error" that nobody hears is written to the console.
    bool DispatchStatusEvent(String* type, bool bubbles, bool cancelable, String* code, String* level);
    // The console line of an error event (or a status event of level "error") nobody listened to,
    // once the movie's uncaught-error listeners let it through.
    void ReportUnhandledErrorEvent(EventObject* event);
    // An error nobody handled (a thrown value, or an error event nobody heard) as an
    // UncaughtErrorEvent to the uncaughtErrorEvents listeners of the movie it arose in (origin's,
    // else the root movie): the enclosing movies' loader infos and loaders from the outermost in
    // (capture), the movie's own LoaderInfo (at target), then outwards again (bubble). Their own
    // errors are dropped. True when none prevented its default.
    static bool DispatchUncaughtError(PlayerZvmCore* host, Atom error, EventDispatcherObject* origin = nullptr);
    // An ErrorEvent whose text is the host's message for the error id.
    bool DispatchErrorEventById(String* type, bool bubbles, bool cancelable, int32_t errorId);
    // "securityError" (not bubbling, not cancelable) with the host's message for the error id.
    bool DispatchSecurityErrorEvent(int32_t errorId);
    // A NetStatusEvent of the info object; one whose level is "error" that nobody hears is written
    // to the console.
    bool DispatchNetStatusEvent(String* type, bool bubbles, bool cancelable, ZvmObject* info);
    // An AsyncErrorEvent carrying the error object, with the host's message for the error id. An
    // error value that is not an object aborts the player's script instead; none sends nothing.
    bool DispatchAsyncErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorId, Atom error);
    // A TimerEvent; a listener's request for an update redraws the views right after.
    bool DispatchTimerEvent(String* type, bool bubbles, bool cancelable);
    // Counts are clamped to 32 bits; "outputProgress" makes an OutputProgressEvent (loaded is
    // what is pending), every other type a ProgressEvent.
    bool DispatchProgressEvent(String* type, bool bubbles, bool cancelable, int64_t loaded, int64_t total);
    // Whether each side may read the other's content: input events name a related object only then.
    static bool MayReadEachOther(const SecurityContext* a, const SecurityContext* b);
    // The player's modifier keys (control or command, alt, shift) and button as the mouse and
    // key events carry them; all false without a player.
    struct InputState {
        bool ctrl = false;
        bool alt = false;
        bool shift = false;
        bool buttonDown = false;
    };
    static InputState PlayerInputState(CorePlayer* player);
    // A MouseEvent when this object or an ancestor listens: the local point from the stage point
    // (twips), modifiers and the button from the player, the related object left out (and the
    // event told so) unless each side may read the other's content; with movement the movement
    // fields carry the point. handled is set once an event went out ("rightMouseDown" also when
    // "rightClick" would be heard). Returns whether the default was prevented.
    bool DispatchMouseEvent(String* type, bool bubbles, bool cancelable, EventDispatcherObject* related, int32_t delta,
                            int32_t stageX, int32_t stageY, bool* handled, bool movement);
    // A KeyboardEvent when this object or an ancestor listens, the modifiers read from the player
    // at the time of the event; handled is set once it went out. A listener's request for an
    // update redraws the views right after.
    bool DispatchKeyboardEvent(String* type, bool bubbles, bool cancelable, uint32_t charCode, uint32_t keyCode,
                               uint32_t keyLocation, bool* handled);
    // A FocusEvent when this object or an ancestor listens, the shift state read from the player;
    // the related object left out (and the event told so) unless each side may read the other's
    // content. Returns whether the default was prevented.
    bool DispatchFocusEvent(String* type, bool bubbles, bool cancelable, EventDispatcherObject* related,
                            uint32_t keyCode);
    // An HTTPStatusEvent of the status, redirected when the response came from another address
    // than the request's (IsRedirectedURL), with the response's address (or null).
    bool DispatchHTTPStatusEvent(String* type, bool bubbles, bool cancelable, int32_t status, const char* requestUrl,
                                 const char* responseUrl);
    // "httpResponseStatus" through the script's dispatchHttpStatusEvent (its errors are dropped).
    void CallDispatchHttpStatusEvent(int32_t status, String* requestUrl, String* responseUrl, String* headers);
    // Both addresses are given and differ, each without its query.
    static bool IsRedirectedURL(const char* requestUrl, const char* responseUrl);
    // A TextEvent of the text (typed input); nothing is written when nobody listens.
    // With record, the event carries a copy of the key record that raised it.
    bool DispatchTextEvent(String* type, bool bubbles, bool cancelable, String* text,
                           const PlatformKeyEvent* record = nullptr);
    // A DragDropEvent at the stage point (twips) in the dispatcher's own pixels, with a file
    // reference list of the paths when files is given (none otherwise).
    bool DispatchDragDropEvent(String* type, bool bubbles, bool cancelable, const ZorvelString* files, int32_t count,
                               int32_t stageX, int32_t stageY);
    // "imeStartComposition" to its listeners: false while one runs, without a display list or
    // view, and when nobody heard it. Heard, it gives the view and the client the listeners left
    // in the event (null for none), which the caller makes the view's input-method client.
    bool DispatchImeStartComposition(View** view, ZvmObject** client);
    // "imeComposition" (an IMEEvent with the finished composition as its text, no client) to
    // its listeners; false when nobody heard it.
    bool DispatchImeComposition(const std::u16string& text);

    void SetDisplayObjectMark() { m_displayObjectMark = 1; }
    uint16_t dispatchDepth() const { return m_dispatchDepth; }

protected:
    PlayerZvmCore* host() const;

private:
    void BuildChain(DispatchChain* chain);
    // A plain event made and dispatched along the chain; whether its default was prevented.
    bool SendSimpleEvent(String* type, bool bubbles, bool cancelable, DispatchChain* chain);
    // Calls the list's listeners with the event in order; false once the event was stopped at
    // once or the registry went.
    bool RunListenerEntries(EventObject* event, ListenerList* list, PlayerZvmCore* vmHost, bool atStage,
                            bool reportErrors = true);
    // The levels of the event's phase, highest priority first; listeners' errors are reported as
    // uncaught, or dropped.
    void RunLevels(EventObject* event, PlayerZvmCore* vmHost, bool atStage, bool reportErrors);
    // RunLevels as one telemetry span of the name while the player's telemetry is active and the
    // phase has listeners.
    // withType: the span carries the event's type as its text.
    void RunTimedLevels(EventObject* event, PlayerZvmCore* vmHost, bool atStage, bool reportErrors, const char* span,
                        bool withType = false);
    // Broadcast registrations of the frame types (counted once per dispatcher).
    void ChangeBroadcastCount(String* type, int32_t delta);
    int32_t MaxRecursion() const;
    // Builds the event of the class (fill gives the constructor's arguments after the type) and
    // dispatches it, or, when nobody listens, reports it as unhandled.
    template <class Fill>
    bool DispatchOrReport(String* type, int32_t classId, int32_t argc, Fill fill);
    // Builds and dispatches the event only when somebody listens; after sees it once dispatched.
    template <class Fill, class After>
    bool DispatchIfHeard(String* type, int32_t classId, int32_t argc, Fill fill, After after) {
        return DispatchIfHeard(
            type, classId, argc, fill, [](EventObject*) {}, after);
    }
    // The same, with before setting up the event's native fields for its listeners.
    template <class Fill, class Before, class After>
    bool DispatchIfHeard(String* type, int32_t classId, int32_t argc, Fill fill, Before before, After after);

protected:
#define EVENT_DISPATCHER_OBJECT_FIELDS(F)                                                                              \
    F(zvm::RCMember<ZvmObject>, m_targetOverride)                                                                      \
    F(zvm::GCMember<EventListenerTable>, m_listeners)                                                                  \
    F(ExecContext*, m_creatorContext)                                                                                  \
    F(uint16_t, m_dispatchDepth)                                                                                       \
    F(uint8_t, m_recursionReported)                                                                                    \
    F(uint8_t, m_displayObjectMark)
    ZVM_GC_FIELDS(ZvmObject, EVENT_DISPATCHER_OBJECT_FIELDS)
};

class EventDispatcherClass final : public ClassClosure {
public:
    explicit EventDispatcherClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The host offers its uncaught errors to script's listeners through its hooks.
void InstallUncaughtErrorEvents();
