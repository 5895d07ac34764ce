#pragma once
// The player's script engine: the VM's engine object configured for a player, with the VM's
// builtin library and the player's own library loaded and bound to their natives, the toplevel in
// which movies' bytecode runs, the console routed line by line to the player's trace output, the
// script time-out watchdog ("ScriptTimeout"), the stack guard that turns a native stack overflow
// into a StackOverflowError, and the uncaught-error path.
//
// One thread uses it: the one that has entered its collector (the player's). The watchdog thread
// touches only the time-out state, under m_timeoutLock, raises the VM's interrupt and wakes the
// bound isolate's wait.

#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/CorePlayer/PlayerFrameHooks.h"
#include "core/sndmix/SoundXform.h"
#include "core/splay/MovieScriptHost.h"
#include "core/splay/SymbolClassMap.h"
#include "platform/TSafeThread.h"
#include "vm/core/CodeContextFactory.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/TextWriter.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GCObject.h"
#include "zvmglue/host/PlayerConstantNames.h"
#include "zvmglue/host/PlayerZvmCoreHooks.h"
#include "zvmglue/host/ScriptHostPackage.h"

class CorePlayer;
class CoreFileSystem;
class DisplayList;
class BitmapDataObject;
class BitmapDataStore;
class DisplayObject;
class EventDispatcherObject;
class NetMonitorRegistry;
class ZVM1MovieObject;
class ZvmObject;
class FrameBroadcastLists;
class TimelineRemovals;
class FrameScriptClips;
class SObject;
class StageObject;
class PlayerProfileFactory;
struct SCharacter;
class PlayerTelemetry;
class Sampler;
class ScriptCoreSampler;
class PlayerTelemetryGlue;
class TelemetryConfig;
class TelemetryTransport;
class TelemetrySession;
class TelemetryRequest;
class ClassClosure;
class Traits;
class Domain;
class DomainEnv;
class Exception;
class JitCompiler;
class TraitsTypeModel;
class NativeInitializer;
class PlayerToplevel;
class ScriptBinding;
class ScriptPlayer;
class ScriptThread;
class SecurityContext;
class ScriptIntervals;
class ImeClients;
class WorkerGroup;
class SecurityDomain;

// The engine's settings: the administrator settings' script keys with their defaults.
struct PlayerZvmSettings {
    // 0 interpret only, 1 mixed, 2 compile everything.
    int32_t jit = 1;
    // On-stack replacement threshold: negative keeps the VM's, 0 switches it off.
    int32_t osr = -1;
    bool cse = true;
    bool inlining = true;
    bool hardening = true;
    // The JIT's profile level: negative keeps the VM's.
    int32_t profileLevel = 0;
    // Whether the JIT may use SSE instructions.
    bool sse = true;
    int32_t cacheSizeBindings = 32;
    int32_t cacheSizeMetadata = 1;
    int32_t cacheSizeMethods = 32;
    // The player's API version override; 68 means none.
    int32_t apiVersionOverride = 68;
    // The script time-out in milliseconds, at most 60000; 0: the player's
    // (CorePlayer::GetScriptStuckTimeout).
    int32_t scriptTimeoutMs = 0;
    // Whether this player is its process's main player (only that one has a watchdog).
    bool mainPlayer = true;

    // The administrator's settings for script (their defaults where the file names no key).
    static PlayerZvmSettings FromAdmin(const struct AdminSettings& admin, bool mainPlayer);
};

// The console's line buffer: characters (UTF-8 bytes or UTF-16 units) gather into a line; a
// line feed hands the line, as UTF-8, to the sink; a NUL ends a write.
class ConsoleLineBuffer {
public:
    using LineSink = std::function<void(const std::string& line)>;
    explicit ConsoleLineBuffer(LineSink sink) : m_sink(std::move(sink)) {}
    void writeCString(const char* text);
    // width 0: bytes; otherwise UTF-16 units.
    void write(const void* chars, int32_t count, int32_t width);
    const std::string& pending() const { return m_line; }

private:
    void append(uint32_t codePoint);
    LineSink m_sink;
    std::string m_line;
};

// The stream behind the VM's console: collected, since the console keeps it through a barrier.
class PlayerConsoleStream : public zvm::GCFinalizedObject, public TextOutputStream {
public:
    explicit PlayerConsoleStream(ConsoleLineBuffer::LineSink sink) : m_buffer(std::move(sink)) {}
    void writeCString(const char* text) override { m_buffer.writeCString(text); }
    void write(const void* chars, int32_t count, int32_t width) override { m_buffer.write(chars, count, width); }

private:
    ConsoleLineBuffer m_buffer;
};

// The VM's compatibility record of a content level with the player's own word: bit n set when
// the behaviour of switch n applies to content of that level.
struct PlayerCompatFlags : CompatFlags {
    explicit PlayerCompatFlags(int32_t level);
    bool hasPlayerBit(int32_t bit) const { return bit >= 0 && bit < 64 && ((playerWord >> bit) & 1) != 0; }
    uint64_t playerWord = 0;
};

// A request of the running code to the player's security layer: kind 0 allowDomain, 1
// allowInsecureDomain, 2 loadPolicyFile, with its arguments as 16-bit strings.
struct SecurityGrantRequest {
    static constexpr int32_t kAllowDomain = 0;
    static constexpr int32_t kAllowInsecureDomain = 1;
    static constexpr int32_t kLoadPolicyFile = 2;
    int32_t kind = 0;
    std::vector<std::u16string> arguments;
};

class PlayerZvmCore : public ZvmCore,
                      public MovieScriptHost,
                      public CodeContextFactory,
                      public PlayerFrameHooks,
                      public SymbolClassOwner {
public:
    static constexpr int32_t kDefaultScriptTimeoutMs = 15000;
    static constexpr int32_t kMaxScriptTimeoutMs = 60000;
    static constexpr int32_t kWatchdogPollMs = 1000;
    static constexpr int32_t kWatchdogStopMs = 2000;
    static constexpr uintptr_t kStackBelowBase = 2 * 1024 * 1024;
    static constexpr uintptr_t kStackLimitAboveBase = 256 * 1024;
    static constexpr uintptr_t kOverflowReserve = 16384;
    static constexpr uintptr_t kThrowReserve = 8192;
    static constexpr int32_t kMaxOverflowRetries = 3;
    static constexpr int32_t kStackOverflowErrorId = 1023;
    static constexpr int32_t kScriptTimeoutErrorId = 1502;
    static constexpr int32_t kScriptTimeoutExitErrorId = 1503;
    static constexpr int32_t kVerifyErrorClassId = 26;
    static constexpr int32_t kMaxDeferredScripts = 256;
    // The packages' part in the host's own work (PlayerZvmCoreHooks.h).
    static inline PlayerZvmCoreHooks s_hooks;

    // The calling thread has entered gc. player may be null (a host without a stage, in tests).
    PlayerZvmCore(CorePlayer* player, zvm::GC* gc, const PlayerZvmSettings& settings = {});
    ~PlayerZvmCore() override;

    // Loads the VM's builtin library and the player library and makes the toplevel; false, with
    // a trace line, when either fails to load. Starts the watchdog for a main player.
    bool Init();
    bool initialized() const { return m_toplevel != nullptr; }
    // Set once the host starts going: no event is dispatched from then on.
    bool tearingDown() const { return m_tearingDown; }

    CorePlayer* player() const { return m_player; }
    // The player's telemetry session and metrics agent, when the player has telemetry.
    // With sampling allowed the core gets its sampler here, before any method resolves, and the
    // agent learns that the core is ready.
    void SetTelemetry(TelemetrySession* session, PlayerTelemetry* agent);
    TelemetrySession* telemetrySession() const { return m_telemetrySession; }
    // A command of the telemetry peer for the movie's handlers; false when none is registered.
    bool HandleTelemetryCommand(TelemetryRequest& request);
    // The request whose handler runs now, or null.
    TelemetryRequest* currentTelemetryRequest() const { return m_currentTelemetryRequest; }
    PlayerTelemetry* playerTelemetry() const { return m_playerTelemetry; }
    // The core's sampler, when sampling is allowed.
    Sampler* sampler() const;
    // The player's telemetry when its configuration names a peer: made now, ticked by the idle
    // step, gone with the host. A null transport connects to the configured peer.
    void StartTelemetry(const TelemetryConfig& config, std::unique_ptr<TelemetryTransport> transport = nullptr);
    // Starts the telemetry when the configuration file in the home folder of fs names a peer
    // (Init does it with the process's log file system, where there is one).
    void StartTelemetryFromConfiguration(CoreFileSystem& fs);
    PlayerTelemetryGlue* telemetryGlue() const;
    // The telemetry's heartbeat, each idle step, inside the player's tick span.
    void TickTelemetry();
    // The toplevel of the running code (the player's own when no code runs or the code is of the
    // player's own security domain).
    PlayerToplevel* toplevel() const;
    // The toplevel of the player's own security domain, made by Init: the Stage, the library
    // objects of movies without a security domain and every host call without a movie use it.
    PlayerToplevel* playerToplevel() const { return m_toplevel; }
    // The script world of one security domain: its toplevel with its own copies of the library's
    // classes and statics, its content domain below the player library's, and the code context
    // its movies' blocks share.
    struct ScriptDomain {
        const SecurityDomain* securityDomain = nullptr;
        PlayerToplevel* toplevel = nullptr;
        Domain* domain = nullptr;
        DomainEnv* env = nullptr;
        ExecContext* context = nullptr;
    };
    static constexpr int32_t kMaxScriptDomains = 32;
    // The world a movie's code runs in (PlayerZvmCoreDomains.cpp): the player's own for a movie
    // without a security domain, of the player's own domain (the root movie's, else the first to
    // ask), and in a worker; else its exact domain's, made on first use.
    ScriptDomain ScriptDomainOf(ScriptPlayer* movie);
    // The world of a security domain (null: the player's own), made on first use; asker is the
    // movie that asks, when one does.
    ScriptDomain ScriptDomainFor(const SecurityDomain* domain, const ScriptPlayer* asker = nullptr);
    // The worlds made for other security domains besides the player's own.
    int32_t scriptDomainCount() const { return m_scriptDomainCount; }
    // A movie that goes leaves the movie list of whichever toplevel it ran in.
    void ForgetMovie(ScriptPlayer* movie);
    // The security domain whose world the running code is of (null: the player's own).
    const SecurityDomain* RunningSecurityDomain() const;
    // The interned text of an index of the constant-name table; callers pass constants (no check).
    String* GetConstantString(int32_t index) const { return m_constantNames[index]; }
    // The player's network monitors, made with the host.
    NetMonitorRegistry* netMonitors() const { return m_netMonitors.get(); }
    const PlayerZvmSettings& settings() const { return m_settings; }
    // The player library's class by its class id (0 StackOverflowError, 1 ScriptTimeoutError ...).
    ClassClosure* GetPlayerClass(uint32_t classId);
    // The toplevel's cached instance traits of a player class (null without a toplevel).
    Traits* GetClassTraits(uint32_t classId);
    // Where finished console lines go; by default the player's trace output.
    void SetTraceSink(ConsoleLineBuffer::LineSink sink) { m_traceSink = std::move(sink); }
    // Where the lines of uncaught errors go instead, when set: apart from the trace, so that a
    // script that traces in a flood does not hide them.
    void SetErrorSink(ConsoleLineBuffer::LineSink sink) { m_errorSink = std::move(sink); }
    // Writes text and a line feed to the VM console.
    void WriteLine(const char* text);
    // A load that failed for a known reason: tells it where uncaught errors go and returns the
    // error event's text ("Error #2032: Stream Error. URL: <url> (<reason>)").
    String* TellFailedLoad(int32_t errorId, const std::string& url, const std::string& reason);
    // The security context of the content's code (one for all movies until each movie's domain
    // has its own); null until the player gives it.
    void SetContentSecurityContext(SecurityContext* context) { m_contentSecurity = context; }
    // The content's context: the one set from outside, else the context of the code that runs.
    SecurityContext* contentSecurityContext() const;
    // Each movie's blocks run under a code context of the movie's own, so that what the running
    // code registers can be told by its movie. Null gives the content's shared context.
    ExecContext* CodeContextForMovie(ScriptPlayer* movie);
    // The code context of the movie whose code runs now, or null (code of no movie). It outlives
    // the movie, so a record of it never names a later movie at the same address.
    const ExecContext* RunningMovieCode() const;
    // The movie whose code runs now, or null (code of no movie, or of a movie gone).
    ScriptPlayer* RunningMovie() const;
    // The movie of a code context, or null (no movie's, or its movie gone).
    ScriptPlayer* MovieOfCode(const ExecContext* code) const;
    // The security context code of that code context runs in: a movie's own when it runs in a
    // world of its own (its grants are its own), else the content's shared one.
    SecurityContext* SecurityContextOfCode(const ExecContext* code) const;
    SecurityContext* RunningCodeSecurityContext() const { return SecurityContextOfCode(codeContext()); }
    // The code context of a movie that is still here, or null.
    const ExecContext* FindMovieCode(const ScriptPlayer* movie) const;
    // A movie that goes: its context stays (its functions may still run) but names no movie.
    void ForgetMovieCode(const ScriptPlayer* movie);
    // Each request the running code hands the security layer, told to an observer only tests
    // install (the layer keeps its own tables).
    using GrantObserver = std::function<void(const SecurityGrantRequest&)>;
    void SetGrantObserver(GrantObserver observer) { m_grantObserver = std::move(observer); }
    void AddGrantRequest(const SecurityGrantRequest& request) {
        if (m_grantObserver) m_grantObserver(request);
    }
    // The player's own switch against loading movies of the older script engine.
    bool disableZvm1Loading() const { return m_disableZvm1Loading; }
    void setDisableZvm1Loading(bool on) { m_disableZvm1Loading = on; }
    // The player's code-page switch (System.useCodePage).
    bool useCodePage() const { return m_useCodePage; }
    void setUseCodePage(bool on) { m_useCodePage = on; }
    // The interval manager and clock of the script timers, made on first need; null without a
    // player.
    ScriptIntervals* scriptIntervals();
    // The input-method clients script handed to the views (TextInputGlue), made on first use.
    ImeClients& imeClients();
    // What a package keeps for this host (ScriptHostPackage.h), null before the package set it
    // and once the host's teardown dropped it.
    HostPackageState* packageState(const ScriptHostPackage& package) const;
    void setPackageState(const ScriptHostPackage& package, std::unique_ptr<HostPackageState> state);
    // This engine's part in the group of workers (ZorvelRuntimeIsolate.h, kept for WorkersPackage,
    // which ends it first as the host goes); null until joined.
    WorkerGroup* workerGroup() const;
    void SetWorkerGroup(std::unique_ptr<WorkerGroup> group);
    // Ends the running script with the worker's termination error (the host is in a group).
    [[noreturn]] void ThrowWorkerTermination(Toplevel* toplevel);
    // A worker's isolate runs once its engine's builtin toplevel exists.
    void isolateToplevelReady(FixedHeapRCObject* isolate) override;
    // The id of the worker isolate this engine runs in; -1 before it joined the group.
    int32_t IsolateId() const;
    // A frame other than a class initialisation's would catch a script error thrown now.
    bool TerminationWouldBeCaught() const;
    // Ends the process with the status (System.exit).
    [[noreturn]] void Exit(int32_t status);

    // ---- The movie loader's view (MovieScriptHost).
    PlayerToplevel* GetToplevelForMovie(ScriptPlayer* movie) override;
    void HandleActionBlock(const uint8_t* bytes, int32_t length, ScriptPlayer* movie, bool runNow) override;
    void RunDeferredScripts() override;
    // A host without movies (tests, tools): runs one block in the content domain now.
    void RunActionBlock(const uint8_t* bytes, int32_t length);

    // ---- Time-outs.
    bool BeginScriptTimer();
    void EndScriptTimer();
    void PauseScriptTimer() override;
    void ResumeScriptTimer() override;
    bool timeoutFired() const;
    // The time-out of a top-level script entry: the settings' when given, else the player's.
    int32_t ScriptTimeoutMs() const;
    // The tick count at which the running script times out.
    int32_t deadline() const;
    bool watchdogRunning() const { return m_watchdog.IsRunning(); }

    // ---- Uncaught errors.
    void AddUncaughtErrorListener() { ++m_uncaughtErrorListenerCount; }
    void RemoveUncaughtErrorListener() {
        if (m_uncaughtErrorListenerCount > 0) --m_uncaughtErrorListenerCount;
    }
    bool HasUncaughtErrorListeners() const { return m_uncaughtErrorListenerCount > 0; }
    // origin: the object (a dispatcher) whose listener threw, whose movie's uncaught-error
    // listeners hear it.
    void ReportUncaughtError(Exception* exception, PlayerToplevel* toplevel, ZvmObject* origin = nullptr);
    // The same for an error of the player's own work, outside any movie's security context and
    // toplevel: no listener hears it, the console gets its text and a VerifyError still aborts.
    void ReportUncaughtErrorInContext(Atom value);
    // An error of a callback that code of one movie left behind (a responder): that movie's
    // uncaught-error listeners hear it, the root movie's when the code's movie is gone.
    void ReportUncaughtErrorInContext(Exception* exception, const ExecContext* context);
    // An error raised while the object was served: reported with its toplevel, as its own.
    void ReportUncaughtErrorForObject(Exception* exception, ZvmObject* object);
    bool abortedByVerifyError() const { return m_abortedByVerifyError; }
    // The document class the root movie names but does not define (empty while none is missing).
    const std::string& missingDocumentClass() const { return m_missingDocumentClass; }
    int32_t uncaughtErrorCount() const { return m_uncaughtErrorCount; }

    // ---- The stage, the frame broadcasts and the timelines' script objects: the display
    // package's work, defined there (display/PlayerZvmCoreBroadcasts.cpp, PlayerZvmCoreTimeline.cpp,
    // PlayerZvmCoreConstruction.cpp, PlayerZvmCoreStageEvents.cpp, PlayerZvmCoreSymbols.cpp).
    static constexpr int32_t kAllCompleteCompatBit = 14;
    static constexpr int32_t kInvalidZIVErrorId = 2136;
    static constexpr int32_t kRootClassNotSpriteError = 2023;
    static constexpr int32_t kNotADisplayObjectError = 2022;
    static constexpr int32_t kClassNotFoundError = 1014;
    // The Stage object of the display list's root, made on first need (null without a display
    // list). The display list must outlive the binding: DetachStage before it goes.
    StageObject* GetStage() const { return m_stage; }
    // The display list of the stage while there is one.
    DisplayList* GetStageDisplayList() const { return m_stage != nullptr ? m_stageDisplay : nullptr; }
    StageObject* CreateStage(DisplayList* display);
    // Makes the stage's profile; the player's factory unless another was set (not owned).
    void SetProfileFactory(PlayerProfileFactory* factory) { m_profileFactory = factory; }
    PlayerProfileFactory* profileFactory() const { return m_profileFactory; }
    // The player's one AudioDeviceManager script object, made on the first request that comes with
    // a toplevel (AudioDeviceManagerGlue.cpp); null without one before that.
    ScriptObject* GetAudioDeviceManager(Toplevel* toplevel);
    // Takes the stage and every script-owned node off the display list's tree.
    void DetachStage();
    // The node that the display object being constructed binds to instead of making its own
    // (taken once by the display object's constructor).
    SObject* TakeBindingNode(bool* owned = nullptr) {
        SObject* node = m_bindingNode;
        if (owned != nullptr) *owned = m_bindingNodeOwned;
        m_bindingNode = nullptr;
        m_bindingNodeOwned = false;
        return node;
    }
    // The node the next display object constructed binds to (owned: the object owns it).
    void SetBindingNode(SObject* node, bool owned) {
        m_bindingNode = node;
        m_bindingNodeOwned = owned;
    }
    // The root movie's document object's node while its class constructor runs: the object is
    // the stage's from the start (its constructor reads the stage), though it joins the stage's
    // children, and hears so, once constructed.
    SObject* DocumentUnderConstruction() const { return m_documentUnderConstruction; }
    // The pixels a Bitmap being made for a placed bitmap shows (taken once by its constructor).
    BitmapDataObject* TakeBindingBitmapData() {
        BitmapDataObject* data = m_bindingBitmapData;
        m_bindingBitmapData = nullptr;
        return data;
    }
    // A dispatcher that listens to a broadcast kind (EventListenerTable::BroadcastKind) enters or
    // leaves the host's registry of that kind (held weakly).
    void RegisterBroadcastListener(int32_t kind, EventDispatcherObject* dispatcher, bool on);
    void BroadcastEnterFrame();
    void BroadcastFrameConstructed();
    void BroadcastExitFrame();
    void BroadcastActivate(bool activate);
    // "render" to the listeners on the stage once the stage was invalidated, each only when its
    // security context and that of code that invalidated the stage may access each other both
    // ways; the invalidation is used up.
    void BroadcastRender();
    bool MayHearRender(const EventDispatcherObject* listener) const;
    void DispatchStageEvent(String* type);
    void OnResize();
    // The player's throttle state ("throttle", "pause" or "resume") and frame rate to the throttle
    // listeners; a "resume" only follows another state (and the first one after creation).
    void BroadcastThrottle(String* state, double frameRate);
    // Full-screen changes, the pointer leaving the stage and an audio device change, to the stage.
    void DispatchFullScreen(bool fullScreen, bool interactive);
    void DispatchFullScreenInteractiveAccepted();
    void DispatchMouseLeave();
    void DispatchDeviceChange(EventDispatcherObject* object);
    // "allComplete" listeners of content that hears it (compatibility level 4 and up), held
    // weakly; the broadcast names the loaded content as the events' target.
    void RegisterAllCompleteListener(EventDispatcherObject* object);
    void BroadcastAllComplete(ZvmObject* target);
    DisplayObject* currentTarget() const { return m_currentTarget; }
    void SetCurrentTarget(DisplayObject* object);
    bool renderInProgress() const { return m_renderInProgress; }
    // A class-binding entry of a movie: character null for the main timeline, whose class must be
    // a Sprite; false (with the error reported as uncaught) when the class is missing or wrong.
    bool BindSymbolClass(ScriptPlayer* movie, SCharacter* character, const char* className) override;
    // The character type bound to the class of the traits or the nearest of its bases (-1 when
    // none is bound) (PlayerZvmCoreSymbols.cpp).
    int32_t FindSymbolDefinitionType(Traits* traits) const;
    // A Sprite or Shape whose class is bound to a character of another kind: the player's abort
    // status is set and InvalidZIVError 2136 raised. Called as a display object is constructed.
    void CheckSymbolKind(ZvmObject* object);
    // The frame's queued script work: the document objects of movies bound to a class, then
    // frameConstructed, the frame scripts, then exitFrame. A movie clip's frame change runs it
    // again from inside (the entered frame's work before the change returns); the document
    // objects are made by the outermost run only.
    void ExecutePendingActions() override;
    // The node's movie clip runs its current frame's script in the coming frame-script pass.
    void QueueFrameScriptClip(SObject* node);
    // The character the class of these instance traits is bound to by a class-binding entry (of
    // any kind), or null.
    SCharacter* FindSymbolDefinition(const Traits* instanceTraits) const;
    // The document object of a movie (its main timeline's script object), or null.
    DisplayObject* GetDocumentObject(const ScriptPlayer* movie) const;
    // A loaded movie (a LoadedMovie) before its first data: its main timeline's object is made as
    // the root movie's is, in its own world, and handed to its loader instead of the stage.
    void AddLoadedContentDocument(ScriptPlayer* movie);
    // The movie goes: its main timeline's class and object are let go.
    void ForgetDocument(const ScriptPlayer* movie);
    // ---- Script objects of what the timelines place (PlayerZvmCoreConstruction.cpp).
    // The node waits for its script object until the frame's construction pass (or its parent's
    // construction, when that comes first).
    void QueueConstruction(SObject* node) override;
    // A queued node's placement metadata: its AMF3 bytes wait with the node and are read as its
    // script object is made; an object value becomes the object's metaData (another kind is
    // dropped, bytes that do not read are reported as an uncaught error).
    void DecodePlaceObjectMetadata(SObject* node, const uint8_t* bytes, int32_t length) override;
    // The node's script object (of the class bound to its character, else its kind's), bound to
    // the node, named after it and given to its parent container; null when its kind gets none or
    // construction failed (the error reported as uncaught).
    DisplayObject* ConstructTimelineObject(SObject* node);
    // The queued children of a container being constructed get theirs first, in depth order.
    void ConstructQueuedChildren(DisplayObject* container);
    // Every queued node in queue order, then empties the queue.
    void ProcessConstructQueue();
    // The frame-script pass: the movie clips queued for it (those on the stage, parents first,
    // whose timeline entered a frame since their last turn, then those queued by
    // QueueFrameScriptClip) that have a script on their current frame run it, then a frame
    // change it asked for; what they place is constructed before the next clip's turn.
    void RunFrameScripts();
    // Calls the clip's public method of that name with no arguments, if it has one; an error is
    // reported as uncaught.
    void CallClipMethod(Atom clip, const char* name);
    // "frameLabel" to the clip's FrameLabel objects of the frame its playhead entered
    // (PlayerZvmCoreBroadcasts.cpp).
    void BroadcastFrameLabel(DisplayObject* clip);
    // The queued node is going (its hook).
    void ForgetQueuedNode(SObject* node);
    // The timeline removed the node of an object (its hook, inside the display list's removal,
    // where no script may run): the object and the ancestors it had hear "removed" once the
    // removal is over, then, when it was on the stage, it and its subtree "removedFromStage".
    void QueueTimelineRemoval(DisplayObject* object, SObject* formerParent);
    // The queued removals' events, in removal order; called where script may run.
    void DispatchTimelineRemovals();
    // An object script made of a class bound to a shape or sprite character takes the character;
    // a sprite's timeline (the object's own) draws its first frame into the node.
    void BuildFromBoundCharacter(DisplayObject* object);
    // A sprite made by script with no character shows its movie's empty sprite character (the
    // reserved id, made on first need) and has a stopped timeline of its own.
    void CreateNativeSprite(DisplayObject* object);
    // The legacy movies' display objects alive here, newest first (followed by NextLegacyMovie);
    // each links itself as it is made and unlinks itself as it goes.
    ZVM1MovieObject* LegacyMovieObjects() const { return m_legacyMovies; }
    void LinkLegacyMovieObject(ZVM1MovieObject* object);
    void UnlinkLegacyMovieObject(ZVM1MovieObject* object);
    // The character id each movie keeps for the sprites script makes (-6 in 16 bits).
    static constexpr int32_t kEmptySpriteCharacterId = 0xFFFA;
    // The first movie version whose script-made sprites play frame scripts.
    static constexpr int32_t kFrameScriptsDwzVersion = 10;
    // Whether the node shows its movie's empty sprite character (a sprite script made).
    static bool ShowsEmptySprite(const SObject* node);
    // An object's own timeline goes with it.
    void EndOwnTimeline(ScriptThread* timeline);
    // Ends the object's own timeline before another timeline (a loaded movie's) takes its node.
    void EndOwnTimelineOf(DisplayObject* object);
    // The class a timeline object of the character gets: the one bound to it, else its kind's
    // (null: the kind gets no script object).
    ClassClosure* ClassForCharacter(const SCharacter* character);
    // The code context of the world a character's movie runs in.
    ExecContext* ContextOfCharacter(const SCharacter* character);
    // The definition of the (qualified) name in env (null: the running code's domain) into out;
    // false when there is none or no code runs (ambiguous, when given, says whether more than
    // one definition answers to the name).
    bool FindDefinition(String* name, Atom* out, DomainEnv* env = nullptr, bool* ambiguous = nullptr);
    // getDefinitionByName: vector names are built from their base and element types; ArgumentError
    // 1507 for null, ReferenceError 2131 without a domain, 1065 for a name defined nowhere. In env
    // when given, else in the running code's domain.
    Atom GetDefinitionByName(String* name, int32_t nesting, DomainEnv* env = nullptr);
    // New BitmapData holding a copy of a bitmap character's pixels (null: it has none).
    BitmapDataObject* BitmapDataOfCharacter(SCharacter* character);
    // Whether a character is bound to the object's class or one of its bases; then store is a new
    // store sharing that bitmap character's pixels (null when it has none). A bound character of
    // another kind raises InvalidZIVError 2136.
    bool BoundBitmapStore(ZvmObject* object, BitmapDataStore** store);
    // The movie binds a class to a character it cannot be made from: the player stops and
    // InvalidZIVError 2136 is raised.
    [[noreturn]] void ThrowInvalidSymbolKind();
    // ---- PlayerFrameHooks. The frame and idle steps run the packages' turns; the others are the
    // display package's broadcasts.
    void OnFrameAdvanced() override;
    void OnBeforeRender() override;
    void OnIdle() override;
    void OnActivate(bool active) override;
    void OnStageResize() override;
    void OnStageStateChange(bool throttled, double frameRate) override;
    void OnFullScreen(bool fullScreen, bool interactive) override { DispatchFullScreen(fullScreen, interactive); }
    // A reset's new content starts as a first load: the old movies' stage children, document
    // objects, class bindings, queued scripts, loads and registries go, and their code's domain
    // with them (PlayerZvmCoreTimeline.cpp).
    void OnContentReset() override;
    // The fresh root runs its script here when the old root did.
    void OnRootMovieCreated(ScriptPlayer* movie) override;

    // Runs body inside a catch point; a script error that leaves it goes to onError (with the
    // pending exception) and the result is false. The body keeps no C++ object with a destructor
    // across a throw.
    template <class Body, class OnError>
    static bool Guarded(ZvmCore* core, Body&& body, OnError&& onError) {
        ExceptionFrame frame;
        frame.beginTry(core);
        if (setjmp(frame.jumpBuffer) == 0) {
            body();
            frame.endTry();
            return true;
        }
        frame.beginCatch();
        onError(core->pendingException());
        return false;
    }

    // The message text of an error id ("Error #" and the id).
    String* ErrorMessage(int32_t errorId) { return getErrorMessage(errorId); }

    // The API-version index for a movie version, given the player's override (68: none).
    static int32_t DefaultApiVersionFor(int32_t apiOverride, int32_t dwzVersion);

    // ---- ZvmCore.
    ExecutionManager* createExecutionManager() override;
    Toplevel* createToplevel(AbcScope* scope) override;
    int32_t getDefaultApiVersion() override;
    void interrupt(Toplevel* toplevel, uint32_t reason) override;
    void stackOverflow(Toplevel* toplevel) override;
    void setStackBaseForCurrentThread() override;
    uintptr_t getStackBase() override { return m_stackBase; }
    void restoreStackBase(uintptr_t base) override { SetStackBase(base); }
    void exceptionCaught(int32_t catchKind) override;
    ExecContext* newCodeContext(DomainEnv* env, const CompatFlags* compat) override;
    // Every record this engine makes carries the player's word.
    CompatFlags* newCompatFlags(int32_t level) override;
    // The player's word of a content level (0 below level 2).
    static uint64_t PlayerCompatWord(int32_t level);

    // The sound transform every button of the player shares.
    SoundXform& buttonSoundTransform() { return m_buttonSoundTransform; }

    uintptr_t stackLimitOfHost() const { return m_stackLimit; }
    int32_t stackOverflowRetries() const { return m_stackOverflowRetries; }

private:
    // Counts and writes an uncaught error, its listeners first when toListeners.
    void ReportUncaught(Atom value, ZvmObject* origin, bool toListeners);
    void SetStackBase(uintptr_t base);
    void ApplySettings();
    // Runs one turn of every package's table that has work in it, in the catalog's order.
    void RunPackageTurn(void (*ScriptHostPackage::*turn)(PlayerZvmCore*));
    // The package's slot among m_packageStates; null for a package the catalog does not list.
    std::unique_ptr<HostPackageState>* PackageSlot(const ScriptHostPackage& package) const;
    // The instance routine a package registered for a class only the player makes; null for
    // the classes script constructs.
    PlayerMadeClass::InstanceRoutine PlayerMadeInstanceRoutine(ClassClosure* cls);
    void ConsoleLine(const std::string& line);
    void WatchdogLoop();
    // Wakes the wait the bound isolate's thread is in, if any; safe on the watchdog's thread.
    void WakeIsolateWaiter();
    static void WatchdogEntry(void* self);
    // The stack cannot go on: script ends for this player.
    void StackExhausted();
    // Runs the entries of the deferred queue (not yet initialised) inside a guard each.
    void RunDeferredEntries(ScriptBinding** entries, SecurityContext** contexts, int32_t count);
    // A content domain of its own below the player library's, with its code context.
    void MakeContentDomain();
    ScriptDomain PlayerScriptDomain() const;
    // A new toplevel with the player library run in it and a content domain; false (traced) when
    // the library fails to run there.
    bool MakeScriptDomain(ScriptDomain* made);
    // The worlds of other domains go (a reset's new content starts over).
    void DropScriptDomains();

    CorePlayer* m_player;
    SoundXform m_buttonSoundTransform;
    // Reached through the engine's own memory, which the collector scans: the interned texts live.
    String* m_constantNames[kPlayerConstantNameCount] = {};
    TelemetrySession* m_telemetrySession = nullptr;
    PlayerTelemetry* m_playerTelemetry = nullptr;
    TelemetryRequest* m_currentTelemetryRequest = nullptr;
    PlayerZvmSettings m_settings;
    std::unique_ptr<NativeInitializer> m_builtinNatives;
    std::unique_ptr<TraitsTypeModel> m_typeModel;
    std::unique_ptr<NetMonitorRegistry> m_netMonitors;
    std::unique_ptr<JitCompiler> m_jit;
    std::vector<std::unique_ptr<ExecContext>> m_contexts;
    // Code context -> the movie whose blocks it runs (null once the movie went).
    std::vector<std::pair<const ExecContext*, ScriptPlayer*>> m_movieContexts;
    // The bytes of every block handed over: the pools read their method bodies from them for as
    // long as the engine lives, longer than a movie may keep its data.
    std::vector<std::unique_ptr<uint8_t[]>> m_blockBytes;
    ConsoleLineBuffer::LineSink m_traceSink;
    ConsoleLineBuffer::LineSink m_errorSink;
    SecurityContext* m_contentSecurity = nullptr;
    bool m_useCodePage = false;
    GrantObserver m_grantObserver;
    // One slot per package of the catalog, made with the host and never resized, so that a
    // package's state stays where it is while other threads read it (as a member would).
    std::unique_ptr<std::unique_ptr<HostPackageState>[]> m_packageStates =
        std::make_unique<std::unique_ptr<HostPackageState>[]>(ScriptHostPackageCatalog().size());
    bool m_disableZvm1Loading = false;

    // Collected objects the engine keeps: its own fields are scanned as part of its root.
    PlayerConsoleStream* m_consoleStream = nullptr;
    PlayerToplevel* m_toplevel = nullptr;
    Domain* m_playerDomain = nullptr;
    DomainEnv* m_playerEnv = nullptr;
    ScriptBinding* m_playerScript = nullptr;
    Domain* m_contentDomain = nullptr;
    DomainEnv* m_contentEnv = nullptr;
    ExecContext* m_contentContext = nullptr;
    // The security domain that runs in the player's own toplevel, once one asked; and the other
    // domains' worlds (their collected fields are scanned with the engine's).
    const SecurityDomain* m_playerSecurityDomain = nullptr;
    ScriptDomain m_scriptDomains[kMaxScriptDomains] = {};
    int32_t m_scriptDomainCount = 0;
    ScriptBinding* m_deferred[kMaxDeferredScripts] = {};
    // The context of each deferred block's movie (null: a movie without URL).
    SecurityContext* m_deferredContext[kMaxDeferredScripts] = {};
    int32_t m_deferredCount = 0;

    // The stage and the frame broadcasts: collected objects held by the engine's own fields.
    StageObject* m_stage = nullptr;
    PlayerProfileFactory* m_profileFactory = nullptr;
    DisplayList* m_stageDisplay = nullptr;
    FrameBroadcastLists* m_broadcasts = nullptr;
    DisplayObject* m_currentTarget = nullptr;
    SObject* m_bindingNode = nullptr;
    SObject* m_documentUnderConstruction = nullptr;
    bool m_bindingNodeOwned = false;
    // Also on the stack of the construction that set it, which keeps it from the collector.
    BitmapDataObject* m_bindingBitmapData = nullptr;
    // Removals of the timelines whose events are still to be dispatched.
    TimelineRemovals* m_removals = nullptr;
    // Movie clips queued for the coming frame-script pass beside those of the stage.
    FrameScriptClips* m_frameScriptClips = nullptr;
    // How deep ExecutePendingActions runs inside itself.
    int32_t m_pendingActionsDepth = 0;
    // Nodes waiting for their script objects, in placement order (each with its queued flag).
    std::vector<SObject*> m_constructQueue;
    // The placement metadata of queued nodes, read when their objects are made.
    std::unordered_map<SObject*, std::string> m_placementMetadata;
    void ApplyPlacementMetadata(DisplayObject* object, const std::string& bytes);
    // The timelines of objects script made of classes bound to sprite characters (each its
    // object's); ended when the stage goes, before the display list they place into.
    std::vector<ScriptThread*> m_ownTimelines;
    ZVM1MovieObject* m_legacyMovies = nullptr;
    bool m_renderInProgress = false;
    // The root movie a reset is dropping ran its script here.
    bool m_rootHostedBeforeReset = false;
    bool m_throttled = true;
    // A movie's main-timeline class and, once made, its document object. A loaded movie's entry
    // is there from its first data: a MovieClip unless the movie binds a class of its own.
    struct DocumentClass {
        ScriptPlayer* movie = nullptr;
        ClassClosure* cls = nullptr;
        DisplayObject* object = nullptr;
        bool plainClip = false;
    };
    // Entries of movies that went are emptied (movie null) and dropped by the outermost run, so
    // that a run walking the list keeps its places.
    std::vector<DocumentClass> m_documents;
    std::string m_missingDocumentClass;
    // The root movie's main timeline gets a MovieClip when the movie binds no class to it.
    void AddRootClipDocument();
    void DropGoneDocuments();
    // The symbol-class maps of the live movies that bound classes to characters, in binding
    // order; a map leaves as its movie goes (PlayerZvmCoreSymbols.cpp).
    std::vector<SymbolClassMap*> m_symbolMaps;
    void BindCharacterClass(ScriptPlayer* movie, SCharacter* character, ClassClosure* cls);
    void ReleaseSymbolBindings();
    void ReleaseSymbolClass(void* cls) override;
    void SymbolClassMapGone(SymbolClassMap* map) override;
    // The character bound to the class of the traits or to the nearest of its bases, searched
    // movie by movie; null when none is.
    SCharacter* FindBoundCharacter(Traits* traits) const;
    // Gives the object's node the sprite character and a timeline of the object's own over the
    // character's tags, drawn at its first frame.
    void AttachOwnTimeline(DisplayObject* object, SCharacter* character, int32_t tagListStart);
    // The movie of the code that makes the object (the root movie when its toplevel names none).
    ScriptPlayer* RunningMovieOf(DisplayObject* object) const;

    // Stack accounting.
    uintptr_t m_stackBase = 0;
    uintptr_t m_stackLimit = 0;
    int32_t m_stackOverflowCreating = 0;
    int32_t m_stackOverflowRetries = 0;

    // Uncaught errors.
    int32_t m_uncaughtErrorDepth = 0;
    int32_t m_uncaughtErrorListenerCount = 0;
    int32_t m_uncaughtErrorCount = 0;
    bool m_abortedByVerifyError = false;
    // Set once Init has loaded the libraries: before that the error classes a termination
    // throws may not exist yet.
    bool m_librariesLoaded = false;
    bool m_tearingDown = false;

    // The time-out state, shared with the watchdog under m_timeoutLock.
    mutable std::mutex m_timeoutLock;
    std::condition_variable m_watchdogEvent;
    bool m_watchdogSignalled = false;
    bool m_timeoutRunning = false;
    bool m_timeoutPaused = false;
    bool m_timeoutFired = false;
    int32_t m_deadline = 0;
    int32_t m_pauseStart = 0;
    TSafeThread m_watchdog;
};

// The engine of a script object's world, for natives.
inline PlayerZvmCore* PlayerCoreOf(ZvmCore* core) { return static_cast<PlayerZvmCore*>(core); }
