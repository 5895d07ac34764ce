#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayerHooks.h"
#include "core/CorePlayer/PlayerHostServices.h"
#include "core/CorePlayer/PlayerIdleClients.h"
#include "core/CorePlayer/PlayerMediaEngine.h"
#include "core/CorePlayer/PlayerVersion.h"
#include "core/PlatformKeyEvent.h"
#include "core/RunningAverage.h"
#include "core/SRECT.h"
#include "core/TMutex.h"

class PlatformFactory;
class PlatformMenus;
class PlatformWindow;
class ICCColorProfile;
class ShownContextMenu;
class AsyncEvent;
class CoreSoundDecompressor;
class AsyncTarget;
class BackgroundWorkManager;
class PlatformFileAccess;
class CoreGlobals;
class DisplayList;
class View;
class ViewFrameSource;
class IntervalMgr;
class ScriptPlayer;
class ScriptThread;
class MouseEventDispatcher;
class SObject;
struct GeomMatrix;
struct PrintPageMapping;
struct ColorTransform;
class SecurityContext;
class SecurityContextTable;
class ShareableBuffer;
class PlatformPrinter;
class PlayerSound;
class PrintJob;
class RFill;
class StageHitTest;
class BoundTextFieldHooks;
class PlayerFrameHooks;
class PlayerSdkEvents;
struct PlatformPrintInfo;
class CapabilitiesSink;
class VariableSink;
struct PlayerCapabilities;
class URLRequest;
struct ParsedURL;
class PolicyFileManager;
class ActionInterpreter;
struct NativeCallInfo;
class ScriptAtom;
class ScriptObject;
class ScriptNameTable;
class TThreadWait;
class ViewTextTarget;
namespace zvm {
class GC;
class PlayerTelemetry;
}  // namespace zvm

// The object that plays one stage. Here: its asynchronous message queue and its servicing, its
// targets' trash and shutdown, its background work manager and its thread, which runs what the
// platform performs on it (the owner's thread calls RunPlayerThread); and the state its heartbeat,
// frame pacing and statistics share. The operations that need the movie and the display tree
// (construction with a stage, the tick, the frame step) are defined by the player library
// (core/player), which stands on them.
class CorePlayer {
    // Counts the player among the live ones from before its first member is made until after its
    // last is gone (declared first, so destroyed last).
    class LiveMark {
    public:
        explicit LiveMark(const CorePlayer* player);
        ~LiveMark();
        LiveMark(const LiveMark&) = delete;
        LiveMark& operator=(const LiveMark&) = delete;

    private:
        const CorePlayer* m_player;
    };
    LiveMark m_liveMark{this};
    // The security contexts of the content this player loaded; destroyed after every other member
    // that may hold a context.
    std::unique_ptr<SecurityContextTable> m_securityContexts;
    PolicyFileManager* m_policyFilesOverride = nullptr;
    SecurityContext* m_currentContext = nullptr;
    SecurityContext* m_actingContext = nullptr;

public:
    // The calls up into the libraries above the core, each filled by the library its field names.
    static inline CorePlayerHooks s_hooks;
    // The host of the players in this library (its targets, background work, view and globals).
    static inline std::atomic<PlayerHostServices*> s_host{nullptr};
    // Whether the player exists: a movie that outlives its player (a loaded movie freed by the
    // collector after the player went) must not reach it.
    static bool IsLive(const CorePlayer* player);
    // Visits every player of the process under the process-wide player-list lock; the visitor
    // must neither create nor destroy a player.
    static void ForEachPlayer(const std::function<void(const CorePlayer&)>& visit);

    static constexpr int32_t kShutdownPollMs = 20;
    static constexpr int32_t kShutdownWaitMs = 2000;
    static constexpr int32_t kTopLevelActionDepthLimit = 256;
    static constexpr int32_t kNestedActionDepthLimit = 175;
    static constexpr int32_t kQualityLow = 0;
    static constexpr int32_t kQualityHigh = 2;
    static constexpr int32_t kLateRingSize = 5;
    static constexpr int32_t kInitialRepaintDivisor = 8;
    static constexpr int32_t kAutoQualityCallsAtStart = 1000;
    static constexpr int32_t kCompatibilityNumber = 68;
    static constexpr int32_t kStageThrottled = 1;
    static constexpr int32_t kStageResumed = 2;
    static constexpr double k60HzInterval = 16.666666666666668;
    static constexpr const char* kVersionText = kPlayerVersionText;

    // A player without a stage, for the services that need only its queue and thread.
    CorePlayer();
    // A player with its stage (display list and root movie), registered with the globals when
    // they are given; ownerPlayer is the top-level player, null for a top-level one. Defined by the
    // player library.
    CorePlayer(CoreGlobals* globals, zvm::GC* gc, CorePlayer* ownerPlayer);
    virtual ~CorePlayer();
    CorePlayer(const CorePlayer&) = delete;
    CorePlayer& operator=(const CorePlayer&) = delete;

    // Appends under the queue's lock; a message that enters an empty queue asks for servicing
    // through the platform hook.
    void AppendAsyncMessage(AsyncEvent* message);
    // On the player's thread: runs queued messages in order for at most budgetMs under the player
    // lock, releasing each; a message whose target is gone or deleted is only released. Then
    // frees the targets that may go.
    void ServiceAsyncMessageQueue(uint32_t budgetMs);
    void EmptyTrash();
    // Releases every queued event but those of another player's live targets.
    void PurgeAsyncEventQueue();
    // The player's end, once, in a fixed order: out of the globals' players, the frame-timer
    // thread stopped, timers and contexts forgotten, the managers released, telemetry detached,
    // the asynchronous targets ended (busy ones are waited for up to 2 s) and the connections
    // closed, queued requests dropped, then the stage (policy files, movies, display list) and
    // the heap's memory-status callback. A platform player marks itself torn down and resets
    // before it calls this (ActionPlayer does); the destructor calls it when nobody did.
    virtual void Shutdown();
    // The managers content used (settings, camera, microphone, shared objects), released by the
    // shutdown after the contexts are forgotten and before the connections close.
    virtual void ReleaseManagers() {}

    BackgroundWorkManager* GetBackgroundWorkManager(bool create);
    void ClearBackgroundWorkManager(BackgroundWorkManager* manager);

    // The platform's file access, through which the media sources create temporary files; null
    // until the platform sets it.
    PlatformFileAccess* GetPlatformFile() const { return m_platformFile; }
    void SetPlatformFile(PlatformFileAccess* files) { m_platformFile = files; }

    bool isPlaying() const { return m_isPlaying; }
    void setPlaying(bool playing, double frameRate) { m_isPlaying = playing, m_frameRate = frameRate; }
    double frameRate() const { return m_frameRate; }

    // The movie version that governs running script; 0 once the player is torn down. With a root
    // movie it is the root's (the player library installs the reader, since the movie stands
    // above this layer); before that, the one the embedder sets.
    int32_t GetCurrentDwzVersion() const {
        if (tornDown) return 0;
        if (rootMovie != nullptr && s_hooks.rootMovieVersion != nullptr) return s_hooks.rootMovieVersion(rootMovie);
        return m_currentDwzVersion;
    }
    void SetCurrentDwzVersion(int32_t version) { m_currentDwzVersion = version; }
    // An embedding may fix whether GPU back buffers have depth and stencil: with the engine's switch
    // and the player's fixing byte both set, only a request for the fixed value passes.
    bool CheckDepthAndStencil(bool requested) const {
        return !(m_engineFixesDepthAndStencil && m_fixesDepthAndStencil && m_fixedDepthAndStencil != requested);
    }
    void SetFixedDepthAndStencil(bool engineSwitch, bool fixes, bool value) {
        m_engineFixesDepthAndStencil = engineSwitch;
        m_fixesDepthAndStencil = fixes;
        m_fixedDepthAndStencil = value;
    }
    // Whether a bitmap of the size may be made under the governing movie version.
    bool IsValidBitmapSize(int32_t width, int32_t height) const {
        return IsValidBitmapSizeForVersion(m_currentDwzVersion, width, height);
    }
    static bool IsValidBitmapSizeForVersion(int32_t version, int32_t width, int32_t height);

    // A corrupted movie (or, later, stack exhaustion, a time-out, a heap abort) stops the player's
    // scripts; the heartbeat acts on it.
    void Abort();
    bool abortStatus() const { return m_abortStatus; }
    // The trash's test for a target it keeps: the player is going or aborted, so its streams stop.
    bool shuttingDownOrAborted() const { return m_shutDown || m_abortStatus; }
    // A player taken out of its abort draws again (unless it is shutting down).
    void SetPlayerAbortStatus(bool abortPlayer) {
        m_abortStatus = abortPlayer;
        if (!abortPlayer && !m_shutDown) stopRender = 0;
    }

    // The heap's memory states: 0 purges the bitmap cache (deferred while frames are paced), 3 (the
    // heap failed) aborts the player.
    static constexpr int32_t kMemoryFreeRequest = 0;
    static constexpr int32_t kMemoryAbort = 3;
    virtual void MemoryStatusChanged(int32_t status);
    virtual void OnHeapAbort() {}
    // Leaves the heap's memory-status callbacks (the player's end).
    void ReleaseMemoryStatus();
    bool bitmapPurgePending = false;
    // Set while the player stops drawing (it shuts down, or its heap failed): a render update in
    // progress returns after the edges it is building and after the child it is drawing.
    uint8_t stopRender = 0;
    void PurgeBitmapCache();

    // The window/render mode (0 "auto" ... 5 "transparent"; 2 keeps alpha in every cached
    // surface). A new mode goes to the view of each display list drawn in another, whose
    // surfaces are drawn again.
    static constexpr int32_t kRenderModeGpu = 2;
    int32_t GetRenderMode() const { return m_renderMode; }
    void SetRenderMode(int32_t mode);
    // Why the platform refused the last hardware Stage3D context (the software back-end reports it;
    // 3 for a driver too old for the programs, 0 when none was refused).
    int32_t Stage3DRefusalReason() const { return m_stage3DRefusalReason; }
    void SetStage3DRefusalReason(int32_t reason) { m_stage3DRefusalReason = reason; }
    // Streams playing video (with a decoder, not paused) count themselves in and out.
    void UpdateVideoPlaybackState(bool playing) {
        m_playingVideoDecoders += playing ? 1 : (m_playingVideoDecoders > 0 ? -1 : 0);
    }
    int32_t PlayingVideoDecoders() const { return m_playingVideoDecoders; }
    // The GPU compositor's GL objects are about to go (a release or its destruction): every stream
    // of the player drops its video output that lives on them.
    void ReleaseGPUSurfaces() {
        if (s_hooks.releaseVideoSurfaces != nullptr) s_hooks.releaseVideoSurfaces(this);
    }

    // Platform operations: the core's defaults, which the platform player overrides.
    virtual int32_t GetTime();
    virtual bool UsesFrameTimerThread(double /*interval*/) { return false; }
    virtual bool StartPlatformTimer(int32_t /*intervalHundredthsMs*/) { return true; }
    virtual void StopPlatformTimer() {}
    virtual void SignalMainRunLoop() {}
    // Called on the "CoreLoop" thread when a paced tick is due: the platform wakes its run loop,
    // which runs DoPlay on the main thread; that tick's EndTick releases the thread. A platform
    // player that paces on the thread calls Shutdown from its own destructor, so that the thread
    // never calls into a half-destroyed player.
    virtual void SignalCoreLoopTick(TThreadWait* /*tickDone*/) { SignalMainRunLoop(); }
    virtual bool CanHoldDisplaySleepAssertion() { return true; }
    virtual void PreventDisplaySleep() {}
    virtual void AllowDisplaySleep() {}
    // Whether the player's sounds playing keep the display from sleeping.
    virtual bool MediaKeepsDisplayAwake() { return true; }
    virtual void UpdateActivityImpl() {}
    virtual void ShowPlatformDialog() {}
    // Whether to stop a script that runs past its time-out; the platform asks the user. True
    // stops it (without a platform, always).
    virtual bool AskStopSlowScript() { return true; }
    virtual void UpdatePlatformWindow(int32_t /*how*/) {}
    // The player's window took a new size: a platform player keeps the window's frame.
    virtual void WindowResized(PlatformWindow* /*window*/) {}
    // The player's window took or lost the keyboard focus.
    virtual void WindowFocusChanged(bool active) { SetActive(active, false); }
    // The platform's window as the player's content asks: a drag of the window by the mouse, and
    // its content area of a size (pixels; the second form from a rectangle's width and height).
    virtual void StartWindowDrag() {}
    virtual void ResizeWindowClientArea(int32_t /*width*/, int32_t /*height*/) {}
    virtual void ResizeWindowClientArea(const SRECT& /*bounds*/) {}
    // Whether the context is of the exact domain of the player's reference URL; true without a
    // platform that can tell.
    virtual bool IsSameExactDomain(SecurityContext* /*context*/) { return true; }
    // The reference URL (the page the player shows in; empty: none) and the base URL relative
    // requests resolve against ("." or empty: the root movie's own URL).
    std::string referenceURL;
    std::string baseURL;
    // The display's colour profile into *out: kColorProfileNone (out cleared, also when skip is
    // set or none can be made) or kColorProfileMade (the caller's).
    static constexpr int32_t kColorProfileNone = 1;
    static constexpr int32_t kColorProfileMade = 2;
    virtual int32_t CreateColorProfile(ICCColorProfile** out, bool /*skip*/) {
        if (out != nullptr) *out = nullptr;
        return kColorProfileNone;
    }
    // The settings of a panel (the settings panels' kinds) in the language: the platform's own
    // settings pane where it has one, else the player's settings panel (ShowSettingsPanel).
    virtual void ShowSettingsPane(int32_t panel, const char* language) { ShowSettingsPanel(panel, language); }
    void ShowSettingsPanel(int32_t panel, const char* language);
    // The floating image of a display object (the core tracks it; the platform draws it): stop,
    // reset what was drawn, draw it again (only when its surface changed unless forced).
    virtual void StopFloatingImage() {}
    virtual void ResetFloatingImage() {}
    virtual void DrawFloatingImage(bool /*force*/) {}
    virtual void UpdateScreen(DisplayList* /*display*/) {}
    // The platform's FSCommand handler; "FSCommand:quit" after an abort. True when the platform
    // handled the command.
    virtual bool HandleFSCommand(const char* /*command*/, const char* /*args*/, int32_t /*flag*/) { return false; }
    // Tells the platform of the context menu's new visibility ("FSCommand:showmenu").
    void HandShowMenuToPlatform(bool show, int32_t flag);
    // A built-in context-menu command the user picked (BuiltInMenuCommand numbers): the player
    // library's RunMenuCommand where it is linked.
    virtual void DoMenuCommand(int32_t command) {
        if (s_hooks.runMenuCommand != nullptr) s_hooks.runMenuCommand(this, command);
    }
    // Zoom, quality, play, loop, rewind, forward and back on the root timeline, print.
    void RunMenuCommand(int32_t command);
    // A right click at (x, y) in stage twips: the context menu of the object under the pointer,
    // built by its engine and shown through the platform's menu code. False when none shows.
    bool OpenContextMenu(int32_t x, int32_t y);
    // The menu of legacy content for the clip under the pointer (null: the root movie).
    virtual std::unique_ptr<ShownContextMenu> BuildLegacyContextMenuFor(ScriptThread* clip);
    // The platform's menu code (not owned): makes the entries of the menus the player shows; none
    // where the platform shows no menus.
    PlatformMenus* platformMenus = nullptr;
    // The frame work of a tick that a subsystem not built here still owes: the script VM host's
    // per-frame scripts and its pending actions, queued legacy actions, URL requests and buttons.
    virtual void RunFrameScripts() {}
    virtual void DoActions(int32_t /*mode*/) {}
    // Deletes the player through its destructor; AbortPlayer's last step.
    virtual void DeleteSelf() { delete this; }

    // The tick (one per frame-timer wake-up) and its steps; defined by the player library.
    void DoPlay(bool allowFrame);
    bool DoIdle(bool allowFrame);
    bool CanRunFrame();
    bool WantsDisplayAwake();
    // A hardware change the platform noted, told to the content once it has settled; the legacy
    // engine's player tells it to System.onStatus.
    void CheckHardwareChange();
    virtual void DeliverHardwareChange() {}
    void EndTick();
    bool IsShuttingDown();
    // The player's sound services: what the process-wide mixer asks of this player (defined by
    // the player library, which stands on the mixer).
    PlayerSound* GetPlayerSound();
    // The same, none when nothing made it yet (and so no stream plays into it).
    PlayerSound* PlayerSoundIfMade() const { return m_sound; }
    // A decompressor for the codec field: the platform player's first, else the core's (defined
    // by the player library).
    CoreSoundDecompressor* CreateSoundDecompressor(uint32_t codec);
    // The platform player's own decompressor for the codec field; none here.
    virtual CoreSoundDecompressor* CreatePlatformSoundDecompressor(uint32_t /*codec*/) { return nullptr; }
    // Runs the abort's quit request and reset once; true while the player stays aborted.
    bool HandleAbort();
    void ProcessBackgroundMessages(uint32_t budgetMs);
    void OnBackgroundMessage(uint32_t budgetMs);
    bool DoFrame();
    // Hands finished sound channels' completion events to the content (idle step and each frame).
    void DoSoundCompletions();
    void UpdateAllViews();
    void AutoAdjustQuality();
    void DispatchStageStateChange();
    // The idle step's sound synchronisation: true when a streaming sound paced this tick (then
    // `due` says whether frames run).
    bool SyncFramesToSound(bool* due);
    // The view asks for frames to be throttled (window hidden or covered; `frameRate` is the rate it
    // keeps) or resumed; the stage hears it after the next frame.
    void RequestStageState(int32_t state, double frameRate = 0);
    void OnMovieStart();
    bool RestartFrameTimer();
    void StopFrameTimer(double interval);
    bool StartTimer(int32_t intervalHundredthsMs);
    // Frame pacing on the "CoreLoop" thread (CorePlayerCoreLoop.cpp). The next wake-up is the next
    // frame or the earliest fast interval; WakeCoreLoop makes the next tick run at once.
    void UpdateNextDeadline();
    void WakeCoreLoop();
    // The next wake-up: the next frame, the earliest fast interval, or the next 60 Hz step while
    // local connections asked for it in this tick's idle step (WakeSoonForLocalConnections; the
    // request is used up here).
    double NextWakeUp();
    void WakeSoonForLocalConnections() { localConnectionsWakeSoon = true; }
    bool localConnectionsWakeSoon = false;
    // A generated sound's samples last until when (player milliseconds): the next idle step runs
    // by then. The earliest pending time is kept and used up by the next wake-up.
    void RequestIdleBy(double when) { idleDeadline = std::min(idleDeadline, when); }
    double idleDeadline = std::numeric_limits<double>::infinity();
    bool CoreLoopThreadRunning() const;
    // Counted modal pauses (a print dialog, the slow-script question): the first pause and the
    // last resume also stop and restart the script host's time accounting, so that the time the
    // dialog is open does not count toward the script time-out.
    void PauseFrameTimer();
    void ResumeFrameTimer();
    // The script time-out in milliseconds: the player's own (15000 unless set, at most 60000),
    // replaced by the administrator's "ScriptStuckTimeout" when that is positive.
    static constexpr int32_t kDefaultScriptStuckTimeoutMs = 15000;
    static constexpr int32_t kMaxScriptStuckTimeoutMs = 60000;
    int32_t GetScriptStuckTimeout() const;
    int32_t scriptStuckTimeoutMs = kDefaultScriptStuckTimeoutMs;
    // Puts the player back to the empty state of a fresh construction: frame pacing stopped, the
    // statistics cleared, a new root movie unless the player is torn down or aborting.
    void ResetPlayer(bool clearSecurity);
    // What content left running that a reset ends, each before the movies go (they may still
    // name them): a print job under way ends as cancelled, every interval is cleared, the shared
    // objects write what script changed, the net connections close, the local connections give
    // up their names and the sounds script loaded stop with their hidden levels; the old content
    // hears nothing of it. The legacy engine's player owns them.
    virtual void CancelPrintJob() {}
    // A print job has ended; its print context (the dialogs' choices and its target) is freed
    // after this returns.
    virtual void PrintFinished(PlatformPrintInfo* /*context*/) {}
    // The file dialog the settings manager asks for (kind 0 a folder, 1 a file), starting from the
    // text when it names a place: the path chosen into result, false when cancelled or when the
    // player has no dialogs.
    virtual bool ShowFileDialog(int32_t /*kind*/, int32_t /*forSettings*/, int32_t /*multiple*/, int32_t /*filters*/,
                                const std::string& /*text*/, std::string* /*result*/) {
        return false;
    }
    virtual void FlushSharedObjectsForReset() {}
    virtual void CloseNetConnections() {}
    virtual void CloseLocalConnections() {}
    // The machine's network changed: each open server connection of the player is told
    // "NetConnection.Connect.NetworkChange" (script ones through s_hooks.networkChanged; the
    // legacy engine's player adds its own).
    virtual void OnNetworkChange();
    virtual void UnloadSoundLevels() {}
    // The pointer, focus, drag and button records that name objects of the content (a reset
    // drops them with it).
    void ForgetContentObjects();
    void StopFramePacing();
    void ReleaseRootMovies();
    void ClearStatistics();

    // Frame statistics, the repaint throttle and the movie telemetry.
    struct RepaintThrottleSettings {
        bool enabled = false;
        int32_t targetMs = 0;
        int32_t startThresholdMs = 0;
        int32_t minIntervalMs = 0;
    };
    static constexpr int32_t kStatisticsLine = 1;
    static constexpr int32_t kStatisticsPeriodic = 2;
    void UpdateRepaintThrottle();
    void UpdateFrameStats();
    void OnStatisticsRequest(int32_t kind);
    void LogStatistics();
    // The statistics line into out; its length.
    int32_t FormatStatistics(char* out, int32_t size);
    void WriteMovieStartTelemetry();
    // A line of the content's trace (both script engines): secrets masked, to the runtime log,
    // the trace file when it is on, the console when console is set and the log did not take the
    // line, and telemetry's ".trace".
    void Trace(const char* text, bool console);
    // The repaint-throttle settings of the core globals; off until they carry them.
    RepaintThrottleSettings repaintThrottle;
    zvm::PlayerTelemetry* telemetry = nullptr;
    RunningAverage frameIntervalAverage;
    RunningAverage frameWorkAverage;
    RunningAverage renderAverage;
    uint64_t peakHeapBytes = 0;
    int32_t lastHeapSampleTime = 0;
    int32_t lastStatsLogTime = 0;
    int32_t renderTimeTotal = 0;
    int32_t frameTimeTotal = 0;
    bool resettingFlag = false;
    // Set while a reset clears the display lists: no pointer event reaches script objects that
    // are going.
    bool resettingDisplayLists = false;
    // The frame interval of the root movie (ms), 60 Hz mode not applied.
    double RootFrameInterval() const;
    // The interval the schedule uses: at least one 60 Hz period in 60 Hz mode.
    double ScheduleInterval() const;
    // Places the next frame after framesDue frames from idealFrameTime, resynchronising when the
    // schedule is more than two intervals off the tick.
    void ScheduleNextFrame();

    // The entry guard's abort test; AbortPlayer shuts the player down and deletes it.
    bool ShouldAbort() const;
    void AbortPlayer();
    virtual void SetActive(bool active, bool keepWhenFullScreen);
    bool playerActive() const { return m_playerActive; }
    bool shutDown() const { return m_shutDownByAbort; }
    // The player lock: a thread inside the player holds it; the View tries it before it draws.
    std::recursive_mutex& PlayerLock() { return m_playerLock; }
    // Held while a glyph outline of the text library is read: its scalers are not thread-safe.
    TMutex* TextEngineLock() { return &m_textEngineLock; }
    void SetAbortPending(bool pending) { m_abortPending = pending; }

    void SetActionDepth(int32_t depth);

    // URL-encoded variable lists ("name=value&...") into string variables of the target, and of
    // the script-VM object when one is given; nothing without a target or a text.
    static void DecodeVariables(VariableSink* target, const char* text, bool useCodePage, int32_t movieVersion,
                                bool detect, bool escapedRun, VariableSink* vmObject, bool hashEnds);
    // One unit from p (not past end) appended at *out; the new read position.
    static const char* DecodeURLChar(const char* p, const char* end, char** out, int32_t movieVersion, bool codePage,
                                     bool keepEscape, bool reserved, bool escapedRun);

    // Pointer reports of the view (stage twips) into the mouse events of the display objects.
    static constexpr int32_t kMouseMove = 1;
    static constexpr int32_t kMouseFrame = 2;
    static constexpr int32_t kMouseDown = 3;
    static constexpr int32_t kMouseUp = 4;
    static constexpr int32_t kMouseGone = 5;
    static constexpr int32_t kRightDown = 6;
    static constexpr int32_t kRightUp = 7;
    static constexpr int32_t kMiddleDown = 8;
    static constexpr int32_t kMiddleUp = 9;
    static constexpr int32_t kMouseNone = 10;
    static constexpr int32_t kMouseLockedMove = 11;
    // clickCount is the platform's for a left release, -1 to recognise double clicks here.
    bool RouteMouseEvent(DisplayList* display, int32_t kind, int32_t x, int32_t y, int32_t clickCount,
                         bool* downResult);
    // Buttons whose states are display objects follow the pointer the router reports (the hit
    // object, null for none): over while it is above their hit area, down while pressed there,
    // the over state while pressed and outside; a press elsewhere leaves buttons alone but those
    // that track as menus. The button tracked is held weakly, as the router's objects are.
    void TrackButtonStates(DisplayList* display, int32_t kind, SObject* hit);
    // A press on anything but a text field: "mouseFocusChange" for the focus, then the tab focus
    // follows the pointer in the script engine's content.
    void FocusOnPress(DisplayList* display, SObject* hit);
    // Whether a button takes the pointer ("enabled", true when not set) and tracks it as a menu
    // ("trackAsMenu", by default its character's flag; false for other objects without it).
    bool ButtonEnabled(SObject* button);
    bool ButtonTracksAsMenu(SObject* object);
    SObject* trackedButton = nullptr;
    bool buttonPressActive = false;
    // A legacy button drawn from its records changed its state: the router draws the screen again
    // once the pointer's events ran.
    bool recordButtonsChanged = false;
    // Legacy content's pointer tracking: the innermost clip or button under the pointer that
    // takes pointer events (TakesLegacyPointerEvents) gets rollOver and rollOut, press, release
    // or releaseOutside, and dragOut and dragOver while the pointer leaves and comes back to it
    // pressed (LegacyPointerEvent, with the event's ClipEventIndex). Held weakly.
    void TrackLegacyPointer(DisplayList* display, int32_t kind, SObject* hit);
    virtual bool TakesLegacyPointerEvents(SObject* /*object*/) { return false; }
    // asMenu: a drag over or out between objects that track as menus (the press moves with the
    // pointer from one to the next).
    virtual void LegacyPointerEvent(SObject* /*object*/, int32_t /*eventKind*/, bool /*asMenu*/) {}
    // A key pressed (its button key code: a special key's kind, else its character) to the
    // legacy clips' key-press blocks and the legacy buttons' key conditions; true when any ran.
    virtual bool SendLegacyKeyPress(int32_t /*keyCode*/) { return false; }
    SObject* legacyOverObject = nullptr;
    SObject* legacyPressedObject = nullptr;
    bool legacyPressInside = false;
    bool legacyPressHeld = false;
    // A menu item the held press came to takes it (its drag-over as a menu).
    void TakeLegacyMenuPress(SObject* item);
    // Right and middle buttons to script-VM display objects (kinds 5-9 of the router), and the
    // multitouch settings scripts read and write.
    bool DispatchSecondaryButton(int32_t kind, int32_t x, int32_t y);
    int32_t GetInputMode();
    bool SetInputMode(uint8_t mode);
    int32_t GetMaxTouchPoints();
    void BuildSupportedGestures();
    // A copy of the supported gestures; false (none) when there are none.
    bool GetSupportedGestures(std::vector<std::string>* out);
    void SetSupportedGestures(const std::vector<std::string>* gestures);
    // The platform globals' touch support, process-wide input mode and gesture flag.
    virtual bool PlatformSupportsTouch() { return false; }
    virtual uint32_t SupportedInputMask() { return 0; }
    virtual void SetProcessInputMode(uint8_t /*mode*/) {}
    virtual void SetPlatformGestureFlag(bool /*on*/) {}
    uint8_t inputMode = 0;
    // Script's Multitouch.mapTouchToMouse: whether touches also act as the mouse.
    bool mapTouchToMouse = true;
    bool hasGestureList = false;
    std::vector<std::string> supportedGestures;
    // Target paths of timelines ("/a/b", "_level0.a.b"), automatic instance names, duplicating and
    // removing clips, and the corrupted-movie report.
    static constexpr int32_t kGlobalLevel = 15999;
    static constexpr int32_t kDwz4Version = 4;
    static constexpr int32_t kMaxPathTimelines = 256;
    static constexpr uint32_t kMaxClipDepth = 0x7EFFFFFC;
    bool GetTargetPath(std::string* out, ScriptThread* timeline, char separator, bool lockRoot);
    void SetInstanceName(SObject* object);
    SObject* DuplicateMovieClip(ScriptThread* timeline, const char* name, int32_t depth);
    bool RemoveMovieClip(ScriptThread* timeline);
    void ReportCorruptMovie();
    // The exit of a worker's script: ends the worker isolate this player belongs to, through the
    // hook the script host installs (the exit code is what the isolate is told).
    void TerminateWorker(int32_t exitCode);
    static constexpr int32_t kCorruptMovieExit = 5;
    // Runs the actions of one frame (zero-based) of the timeline at once; false when it has no such
    // frame.
    bool CallFrame(ScriptThread* timeline, int32_t frame);
    int32_t instanceNameCount = 0;

    // Levels and loaded movies. The movies of levels above 0 are listed after the root movie
    // (level 0), each one's root object a child of the display list's root at kLevelDepthBase
    // plus its level, above every depth a timeline or script gives a clip. A movie loaded into the
    // place of a clip is a timeline of the clip's parent timeline and goes with it. Depths above
    // the clips' leave room for levels up to kMaxLevel and the three reserved levels from
    // kFirstReservedLevel (the player's own content) on the last three depths.
    static constexpr int32_t kFirstReservedLevel = 0x7EFFFFFD;
    static constexpr int32_t kLevelDepthBase = 0x7F000000;
    static constexpr int32_t kReservedLevels = 3;
    static constexpr int32_t kMaxLevel = 0x7FFFFFFF - kLevelDepthBase - kReservedLevels;
    // A level's depth below the display list's root, or -1 when it has none; and back.
    static int32_t LevelDepth(int32_t level);
    static int32_t DepthLevel(int32_t depth);
    // The character a loaded movie's root object shows (empty: its timeline draws below it).
    static constexpr int32_t kLoadedMovieCharacterId = -3;
    // The level movie of the number (0: the root movie), or null.
    ScriptPlayer* FindLevel(int32_t level) const;
    // The level of a movie that is a level's root movie, else -1.
    int32_t LevelOfMovie(const ScriptThread* movie) const;
    // The movie of the level, made when missing; null when refused (a reserved level, level 0
    // while the settings dialog is open, unless forced). Without keepContent a level that holds
    // data starts again empty.
    ScriptPlayer* GetOrCreateLevel(DisplayList* display, int32_t level, bool keepContent, bool force);
    // Unloads the level's movie with its unload events; level 0 resets the player.
    bool UnloadLevel(int32_t level);
    // Every level above 0 goes, with the hidden sound levels (the player resets); with libraries
    // the hidden library levels too (the player goes).
    void UnloadAllLevels(bool libraries = false);
    // One frame on for every level above 0, in level order.
    void AdvanceLevels();
    // Hidden levels: movies the player runs for itself, in the level table with the levels but
    // without a display object. No walk content can see (drawing, hit tests, _levelN, unloading a
    // level by number, frame steps, focus) reaches them. A legacy global object's library movie
    // is at kGlobalLevel; the sounds script loads take the numbers of soundLevelCount. A kind is a
    // ScriptPlayer::HiddenLevelKind.
    ScriptPlayer* CreateHiddenLevel(int32_t kind, int32_t number);
    ScriptPlayer* FindHiddenLevel(int32_t kind, int32_t number) const;
    // Frees a hidden level of this player's table (its content stops first); others are left.
    void UnloadHiddenLevel(ScriptPlayer* movie);
    int32_t NextSoundLevel() { return ++soundLevelCount; }
    int32_t soundLevelCount = 0;
    ScriptPlayer* CreateMovie(const char* url);
    ScriptPlayer* CreateLevelMovie(int32_t level);
    ScriptPlayer* CreateLoaderMovie(const char* url);
    ScriptPlayer* CreateLoaderMovieFlagged(bool loadedFromMemory);
    ScriptPlayer* CreateLoaderMovieAttached();
    // A new empty movie in the place of the clip (its placement copied); null without a clip.
    ScriptPlayer* ReplaceClipWithMovie(ScriptThread* timeline);
    // Told of every movie made here, before its content arrives: the legacy engine takes its
    // blocks and events.
    virtual void MovieCreated(ScriptPlayer* /*movie*/) {}
    // Told of a movie that goes, while it is still whole.
    virtual void MovieGoing(ScriptPlayer* /*movie*/) {}
    // Movie bytes whose movie went while legacy script ran (a movie that unloads itself from its
    // own frame code): the running code still reads them. Released once no script runs (the
    // legacy engine's action step, the frame step) and with the player.
    virtual bool LegacyScriptRunning() { return false; }
    std::vector<ShareableBuffer*> retiredMovieData;
    void ReleaseRetiredMovieData();
    // A level's movie that GetOrCreateLevel answers: its script object gets "$version" (the
    // legacy engine's).
    virtual void LevelReady(ScriptPlayer* /*movie*/) {}
    bool loadingIntoClip = false;
    std::vector<ScriptPlayer*> levelMovies;  // owned, in list order; hidden levels last

    // Movie loads of legacy requests (a URL into a level or in place of a clip): fetched over
    // HTTP(S) or read from a file, then played. Stepped by the frame step; a test steps them
    // itself, waiting up to waitMs for network activity. True while any is under way.
    bool StepMovieLoads(int32_t waitMs);
    bool MovieLoadsPending() const;
    // The bytes of the newest load under way into the level (>= 0) or in place of the timeline,
    // so far and in all (-1: not declared); false when none goes there.
    bool MovieLoadProgress(int32_t level, const ScriptThread* timeline, int64_t* loaded, int64_t* total);
    // Drops the loads under way (the player goes).
    void ReleaseMovieLoads();
    // Drops the loads under way for a reset: what the old content asked for never arrives.
    void CancelMovieLoads();
    uint32_t movieLoadResets = 0;
    // The content a load brought, played into its level (>= 0) or in place of the clip at the
    // slash path; false (with a trace line) when it is no movie, its target is gone or refused, or
    // it is damaged (reported as corrupted). url is where the content came from; a redirect's
    // content hides it from content that may not read it.
    bool PlayLoadedMovie(int32_t level, const std::string& clipPath, const std::string& url,
                         const std::vector<uint8_t>& bytes, bool redirected = false);
    // A load's URL made absolute against the base (the root movie's URL); empty when it cannot be.
    static std::string MovieLoadURL(const std::string& url, const char* base);
    // A file URL's path with its %XX escapes decoded; empty when an escape is malformed or is a NUL.
    static std::string FileURLPath(const std::string& path);
    // A request whose URL is empty and whose target names a level or clip: the level goes, or the
    // clip's content is replaced by an empty movie. True when it was such a request.
    bool UnloadMovieRequest(URLRequest* request);
    class MovieLoads;
    MovieLoads* movieLoads = nullptr;
    // The largest movie a load takes.
    static constexpr int64_t kMaxMovieLoadBytes = int64_t{256} << 20;
    static constexpr int32_t kMovieLoadStallSeconds = 30;
    // The legacy script's conversions of its values, by the running content's version (the root
    // movie's outside a run). The legacy engine (core/sdoactions) defines them and sets
    // legacyScript; without one they give the empty text, false, NaN and null.
    std::string AtomToString(ScriptAtom atom);
    std::string AtomToStringChecked(ScriptAtom atom);
    bool AtomToBoolean(ScriptAtom atom);
    double AtomToNumber(ScriptAtom atom);
    ScriptObject* AtomToObject(ScriptAtom atom);
    ScriptObject* AtomToObjectStrict(ScriptAtom atom);
    ActionInterpreter* legacyScript = nullptr;
    // Pixel bytes of the legacy script's own bitmaps (BitmapData objects made by the constructor or
    // clone, until disposed or gone): their external memory, kept here as legacy objects are never
    // collected.
    int64_t legacyBitmapBytes = 0;
    // The timeline a legacy target path names from the start timeline (null: the root movie), by
    // the legacy engine's rules; null when it names none or there is no engine.
    ScriptThread* ResolveTarget(ScriptThread* start, const char* path);
    // The script object a target path names from a start object (null: the root movie's): clips,
    // "_global" from version 6 and objects held in variables on the way. Flags: 1 a ':' is an
    // ordinary character; 2 only a display object's script object is a result.
    ScriptObject* FindTarget(ScriptObject* start, const char* path, int32_t flags);
    // ResolveTarget and the access check; one security context runs legacy script, so every
    // found timeline passes.
    ScriptThread* ResolveTargetChecked(ScriptThread* start, const char* path);
    // The root timeline of a security context: the given one, else the running code's, else the
    // root movie's ("SecurityContext is NULL" when it has none). A context without a movie of its
    // own gives the root movie when fallback is 1; no context at all gives the root movie when
    // fallback is set. displayRoot, when given, receives the display object above that timeline,
    // or start's display-list root when there is none.
    ScriptThread* GetContextRoots(SecurityContext* context, int32_t fallback, SObject* start, SObject** displayRoot);
    ScriptThread* GetContextRoot(SecurityContext* context = nullptr, int32_t fallback = 1) {
        return GetContextRoots(context, fallback, nullptr, nullptr);
    }
    // The security context of the root movie's script ("SecurityContext is NULL" when it has none).
    SecurityContext* GetRootSecurityContext();
    // Legacy variables as frame code of the timeline (null: the root movie) reads and writes
    // them: through its scope chain, or by path ("/a/b:x", "a.b.x", "_root.x", "_parent.x",
    // "_global.x"); by the running content's version (the root movie's outside a run). Get is
    // false, with undefined, when nothing has the name or there is no engine.
    bool GetVariableInScope(ScriptThread* timeline, const char* name, ScriptAtom* out);
    void SetVariableInScope(ScriptThread* timeline, const char* name, ScriptAtom value);
    // The same with texts (AtomToString): false, with the empty text, when nothing has the name;
    // the value set is stored as a string.
    bool GetVariableText(ScriptThread* timeline, const char* name, std::string* out);
    void SetVariableText(ScriptThread* timeline, const char* name, const char* value);
    // Calls a legacy function on behalf of the timeline (null: the root movie), with argc
    // arguments the caller pushed on the legacy script stack (last argument first); one result
    // slot is left there for the caller to pop. The function is the object given, else name on
    // the receiver, else name as a variable path from the timeline, else the receiver. True when
    // the caller must still run queued actions to finish the call; the engine runs bodies at
    // once, so it never asks.
    bool CallScriptFunction(ScriptObject* receiver, ScriptThread* timeline, const char* name, int32_t argc,
                            bool construct, ScriptObject* function);
    // Removes a legacy variable as delete does in frame code of the timeline (null: the root
    // movie): from the first scope that has it, or from its path's object; false when none had it.
    bool DeleteVariable(ScriptThread* timeline, const char* name);
    // The timeline and zero-based frame a frame text names: "5" is frame 4, "clip:3" frame 2 of
    // the clip, other texts are labels; null when it names none (a negative number, an unknown
    // label, a path that names no timeline).
    ScriptThread* ResolveFrame(const char* frame, ScriptThread* timeline, int32_t* index);
    // The timeline a "path:name" text's path names from start (null: the root movie; the start
    // when there is no path) and the name part; null when the path names none.
    ScriptThread* SplitTargetPath(const char* text, ScriptThread* start, std::string* name);
    // The separator between a target path and a name ("a.b:c", "a.b.c"): the last '.' or ':';
    // in version 4 content the last ':' unless the text ends in ".scroll" or ".maxscroll". Null
    // when there is none.
    const char* FindPathSeparator(const char* text);
    // One object's variable by name (through its prototypes); false, with undefined, when none.
    bool GetVariableByName(ScriptObject* object, const char* name, ScriptAtom* out);
    // One object's variable as script reads it: its own or a prototype's (a getter's value), else
    // a clip's child or property; with resolve, __resolve answers a name none has. GetVariable
    // compares names by the running content's rule, GetVariableExact exactly (the rule of version
    // 7 on). foundIn, when given, receives the object that held the variable (version 7 on).
    bool GetVariable(ScriptObject* object, const char* name, ScriptAtom* out, bool resolve,
                     ScriptObject** foundIn = nullptr);
    bool GetVariableExact(ScriptObject* object, const char* name, ScriptAtom* out, bool resolve,
                          ScriptObject** foundIn = nullptr);
    // A call's arguments object: the arguments in order, "callee" and "caller" (null for none).
    ScriptObject* MakeArgumentsObject(ScriptObject* callee, ScriptObject* caller, const ScriptAtom* args, int32_t argc);
    void SetObjectClassByName(ScriptObject* object, const char* className);
    bool GetVariableTextChecked(ScriptThread* timeline, const char* name, std::string* out);
    // Calls a method of the receiver with argc arguments from the legacy stack; one result slot
    // is left there.
    bool CallMethodByName(ScriptObject* receiver, const char* method, int32_t argc);
    // Whether running script follows the rules of version 8 and later.
    bool UsesDwz8Rules();
    // Moves the root timeline to the frame (zero-based) and, unless script runs, runs what it
    // queued and updates the view.
    void GotoRootFrame(int32_t frame);
    // Sets a legacy property by number (0 _x ... 21 _ymouse) on a display object: 0-3, 6-10, and
    // the player-wide 16 (_highquality) and 18 (_soundbuftime); others are ignored, as is a null
    // object. Values that change nothing leave the object unmarked.
    void SetDisplayProperty(SObject* object, int32_t number, double value);
    int32_t soundBufferTime = 5;  // seconds
    // The script VM's SoundMixer.bufferTime, kept in its own unit; starts at the same five seconds.
    int32_t scriptSoundBufferTime = 5000;  // milliseconds
    // Legacy movie-clip properties by number (0 _x ... 21 _ymouse). GetProperty is false, with out
    // unchanged, for a timeline without its display object (and undefined above 21); SetProperty
    // converts the value as each property takes it, ignores the read-only ones and NaN numbers.
    // Both are the legacy engine's (defined there).
    static constexpr int32_t kLastPropertyNumber = 21;
    static constexpr int32_t kXScaleProperty = 2;
    static constexpr int32_t kYScaleProperty = 3;
    static constexpr int32_t kRotationProperty = 10;
    bool GetProperty(ScriptThread* timeline, int32_t number, ScriptAtom* out);
    void SetProperty(ScriptThread* timeline, int32_t number, ScriptAtom value);
    void SetPropertyNumber(ScriptThread* timeline, int32_t number, double value);
    // The system's own clips (the settings dialog's) keep their properties against code running
    // in another context.
    bool SystemClipRefuses(ScriptThread* timeline);
    // The number behind the numeric properties of a display object (pixels, percent, degrees).
    double GetNumericProperty(SObject* object, int32_t number);
    // The number of a property name ("_x" ... "_ymouse"), -1 for any other name.
    static int32_t GetPropertyIndex(const char* name);
    // Player-wide legacy events: broadcaster is a global name of the global object (dotted names
    // are followed member by member), which gets broadcastMessage(event, args...) when it is an
    // object; true when a broadcast returned true. The time-out clock restarts when no legacy call
    // runs. Restricted broadcasts (pointer and keys) reach no content while the settings dialog is
    // open.
    bool BroadcastLegacyEvent(const char* broadcaster, const char* event, const ScriptAtom* args, int32_t argc,
                              bool restricted);
    // One broadcast: the arguments and the event name on the legacy stack, the broadcaster's
    // broadcastMessage called with them; true only when it returned true.
    bool BroadcastMessage(ScriptObject* broadcaster, const char* event, const ScriptAtom* args, int32_t argc,
                          bool restricted);
    bool settingsDialogOpen = false;
    // Whether script may hand the input method a composition string (the platform player clears it
    // where its input method takes no text from the content).
    bool compositionInputAllowed = true;
    // Set by every creation of script or display bitmap content, never cleared: the display list's
    // update reads it.
    bool bitmapContent = false;
    // While a user's event (a key, the pointer) is handled, what only a user may start (the
    // clipboard) is allowed; the input paths hold a UserEventScope around their handlers.
    int32_t userEventDepth = 0;
    bool IsUserActionAllowed() const { return userEventDepth > 0; }
    class UserEventScope {
    public:
        explicit UserEventScope(CorePlayer* player) : m_player(player) { ++m_player->userEventDepth; }
        ~UserEventScope() { --m_player->userEventDepth; }
        UserEventScope(const UserEventScope&) = delete;
        UserEventScope& operator=(const UserEventScope&) = delete;

    private:
        CorePlayer* m_player;
    };
    // Focus: the object last given the focus and the focus kept while the settings dialog is open
    // (forgotten when the object goes); the legacy engine's part of focus changes and tab stops
    // (the legacy player's: without it no object is a legacy clip).
    SObject* focusTarget = nullptr;
    SObject* savedFocus = nullptr;
    bool focusSaved = false;
    bool savedFocusRectShown = false;
    void ForgetFocusObject(const SObject* object) {
        if (focusTarget == object) focusTarget = nullptr;
        if (savedFocus == object) savedFocus = nullptr;
        ForgetDropTarget(object);
        // A dragged object that goes ends its drag: the next pointer move would read it.
        if (dragObject == object) dragObject = nullptr, dragActive = false;
        for (TouchPointState& touch : touchPoints)
            if (touch.dragObject == object) touch.dragObject = nullptr, touch.dragActive = false;
    }
    // The legacy drop-target text of each object dragged (its last drop target's slash path,
    // empty when none), kept after the drag until the object goes.
    std::vector<std::pair<const SObject*, std::string>> dropTargetTexts;
    const std::string& DropTargetText(const SObject* object) const {
        static const std::string kNone;
        for (const auto& [dragged, text] : dropTargetTexts)
            if (dragged == object) return text;
        return kNone;
    }
    void ForgetDropTarget(const SObject* object) {
        for (auto it = dropTargetTexts.begin(); it != dropTargetTexts.end(); ++it)
            if (it->first == object) {
                dropTargetTexts.erase(it);
                break;
            }
        ForgetDropTargetObject(object);
    }
    // The object under each dragged object at its last drop-target update (null when none), kept
    // as the texts are; an object that goes is no one's drop target any more.
    std::vector<std::pair<const SObject*, SObject*>> dropTargetObjects;
    // The dragged object's drop target while it is still in the display list's tree; else null.
    SObject* DropTargetObject(const SObject* dragged) const;
    void ForgetDropTargetObject(const SObject* object) {
        std::erase_if(dropTargetObjects, [object](const auto& entry) { return entry.first == object; });
        for (auto& entry : dropTargetObjects)
            if (entry.second == object) entry.second = nullptr;
    }
    // A mouse or key event (a clip-event bit) to every clip of the display list that takes it;
    // with runNow the actions it queued run at once. True when any clip queued actions.
    bool SendClipEventToAll(uint32_t eventBit, int32_t runNow);
    void SaveFocusForDialog();
    void RestoreFocusAfterDialog();
    // A player that goes inactive keeps its tab position (a Tab on its return resumes there) and
    // loses its focus; the display list's part, done by players that have one.
    virtual void ActivationChangesFocus(bool /*active*/) {}
    void KeepTabPositionAndClearFocus();
    virtual bool IsLegacyClip(SObject* /*object*/) { return false; }
    // Calls the clip's handler ("onKillFocus", "onSetFocus") with the other object's script value.
    virtual void CallLegacyFocusHandler(SObject* /*clip*/, const char* /*method*/, SObject* /*other*/) {}
    // Selection's onSetFocus(old, new).
    virtual void BroadcastFocusChange(SObject* /*oldFocus*/, SObject* /*newFocus*/) {}
    // A boolean script property of the object's legacy-script object ("tabEnabled",
    // "tabChildren"); the default when it has none (callers pass the node's own property,
    // SObject::GetBoolProperty, which the newer script writes).
    virtual bool GetObjectBoolProperty(SObject* /*object*/, const char* /*name*/, bool defaultValue) {
        return defaultValue;
    }
    virtual bool HasMouseHandlers(SObject* /*object*/) { return false; }
    // Queues the clip's script handler of a mouse event sent to every clip (a clip-event bit)
    // ahead of its blocks; true when one was queued.
    virtual bool QueueClipEventHandler(ScriptThread* /*clip*/, uint32_t /*eventBit*/) { return false; }
    // The display object a clip's script names as its hit area ("hitArea"), or null.
    virtual SObject* LegacyHitArea(SObject* /*clip*/) { return nullptr; }
    // A focused object pressed (then released) with the keyboard: a legacy clip's press and
    // release events and handlers run.
    virtual void PressWithKeyboard(SObject* /*object*/, bool /*pressed*/) {}
    // The user changed a field's text: a legacy movie's field queues its change event.
    virtual void QueueFieldChange(SObject* /*field*/) {}
    // Text fields as focus targets: a read-only one is no tab stop; one that takes the typing
    // focus selects its text (cause: the focus change's), or keeps its selection when script or
    // a restore gave it the focus.
    virtual bool IsReadOnlyTextField(SObject* /*field*/) { return false; }
    virtual void TextFocusTaken(SObject* /*field*/, int32_t /*cause*/) {}
    // The typing focus leaves a field (while it still is the typing field) or enters one (once it is).
    virtual void TextFocusChanged(SObject* /*field*/, bool /*gained*/) {}
    // A legacy TextField's event (a ClipEventIndex value: "onChanged", "onScroller") through the
    // action list, for a field of legacy content whose script has its TextField object.
    virtual void SendTextFieldEvent(SObject* /*field*/, int32_t /*eventKind*/) {}
    // The caret timer of the focused editable text, called by the platform player: ShowCaret
    // right after it stamps its caret clock (typing shows the caret at once), BlinkCaret from its
    // timer (at least 35 ms after that stamp). In full screen the caret stays hidden unless the
    // view client is in its second state. BlinkCaret answers 0.
    static int32_t BlinkCaret(CorePlayer* player);
    static void ShowCaret(CorePlayer* player);
    virtual bool IsViewClientSecondState() { return false; }
    // Keys the view hands over, as a user's event: the last key event (what the legacy Key object
    // reads) and the keys down are recorded, Key's listeners and the clips' key events hear it,
    // then a key down moves or presses the focus: Tab and Shift-Tab in tab order (resuming from
    // the position kept before the key when nothing has it), the arrows toward the nearest stop,
    // Enter and space press a focused button. True when script heard the key.
    bool HandleKeyEvent(const PlatformKeyEvent& event, bool down);
    // The steps of a key that the View takes one by one (HandleKeyEvent runs them together). The
    // key as the current key: script's "keyDown" or "keyUp" (prevented: script prevented its
    // default), the clips' key events and Key's listeners; true when anything heard it.
    bool DeliverKeyEvent(const PlatformKeyEvent& event, bool down, bool* prevented);
    // The legacy clips' and buttons' key-press actions that take the key; true when one ran.
    bool RunKeyPressActions(const PlatformKeyEvent& event);
    // Special codes 7, 9, 10, 11 and 12 as "clear", "cut", "copy", "paste" and "selectAll" on the
    // script focus (newer content, the focus not a text field); true when script heard it.
    bool RaiseClipboardCommand(const PlatformKeyEvent& event);
    // Tab and Shift-Tab, the arrows, Enter and space on the tab focus; true when the key is the
    // focus's. With out, a Tab past either end keeps the focus and reports 1 (forward) or -1 there
    // (for a host that moves the focus on); without it the order wraps round.
    bool NavigateFocusWithKey(const PlatformKeyEvent& event, int32_t* out);
    // The key applied to the text field that has the typing focus (its "change" when the text
    // changed), else its character as script's "textInput" on the focus; true when taken.
    bool TypeKey(const PlatformKeyEvent& event);
    // After typing changed a bound field: the timeline's function named after the variable with
    // "_changed" appended, when it has one, called without arguments.
    void CallVariableChanged(SObject* field, const std::string& variable);
    // The View's text-input target for the field that has the typing focus, null when none; valid
    // until the next call (main thread).
    ViewTextTarget* FocusedEditTextTarget();
    // The script engine's text-input client (the focused interactive object's), null when none.
    std::function<ViewTextTarget*()> scriptTextInputClient;
    // The script engine's delivery of a finished composition that no text target took: the
    // "imeComposition" event of its IME object; false when nobody heard it (empty: no engine).
    std::function<bool(const std::u16string& text)> scriptImeComposition;
    // The script engine's keyDown and keyUp for a key the player was handed (empty: no engine);
    // prevented (may be null): the listeners prevented the default.
    std::function<bool(PlatformKeyEvent& event, bool down, bool* prevented)> scriptKeyEvents;
    // The script engine's event of a key press on its focused object: a clipboard command (text
    // null) or "textInput" with text, bubbling and cancelable. False when there is no script
    // focus object; heard: a listener heard it.
    std::function<bool(const char* type, const std::u16string* text, bool* heard)> scriptKeyPressEvent;
    // The next key press does not move the focus (a focus change script made from the key down).
    bool skipNextNavigation = false;
    // While script handles a paste key: the tick until which the clipboard may be read, else -1.
    int32_t clipboardAccessTime = -1;
    static constexpr int32_t kClipboardGraceInterval = 1000;
    // The script engine's "focusIn" (in) or "focusOut" on target's object, with the related
    // object and the key value; and its "mouseFocusChange"/"keyFocusChange" (cause 1 or 2)
    // toward target from the focused object (none: target's stage), true when script cancelled.
    std::function<void(SObject* target, bool in, SObject* related, int32_t keyValue)> scriptFocusEvents;
    std::function<bool(SObject* focused, SObject* target, int32_t cause, int32_t modifier)> scriptFocusChange;
    // The script engine's tabEnabled for a node of its own display object (false: not one).
    std::function<bool(SObject* node, bool* enabled)> scriptTabEnabled;
    // The script engine's tabChildren for a node of its own display object (false: not one).
    std::function<bool(SObject* node, bool* children)> scriptTabChildren;
    // Whether the script engine's object of a node asks for a soft keyboard when focused.
    std::function<bool(SObject* node)> scriptNeedsSoftKeyboard;
    // Whether the script host keeps the soft keyboard up when a release lands off its object.
    std::function<bool()> scriptKeepsSoftKeyboard;
    // The soft keyboard the player has asked the view for, kept in line with the focus.
    bool softKeyboardRequested = false;
    // Whether the user's privacy settings ask for full screen without hardware scaling
    // ("safefullscreen"); none: they do not.
    std::function<bool()> privacySafeFullScreen;
    // Where the soft keyboard shown last is wanted: the object's or field's screen bounds and the
    // area it should leave visible (its area of interest, or a field's caret), in stage units.
    SRECT softKeyboardBounds{0, 0, 0, 0};
    SRECT softKeyboardInterest{0, 0, 0, 0};
    std::optional<PlatformKeyEvent> lastKeyEvent;
    // Whether a key (a script key code) is down now, and a toggle key's state (caps lock); the
    // platform player answers from the system key map, the core from the key events it was given.
    virtual bool IsKeyDown(int32_t scriptKeyCode, bool /*polling*/) {
        for (int32_t code : keysDown)
            if (code == scriptKeyCode) return true;
        return false;
    }
    virtual bool IsKeyToggled(int32_t /*scriptKeyCode*/, bool /*polling*/) { return false; }
    static constexpr size_t kMaxKeysDown = 64;
    std::vector<int32_t> keysDown;
    // A key is down (its up not yet delivered), and the location of the current key.
    bool keyIsDown = false;
    int32_t keyLocation = 0;
    // Set while the legacy clips' key-down handlers run, and while a key up is delivered.
    bool inKeyEvent = false;
    bool inKeyUp = false;
    // The pointer the view hands over (the router's kinds, stage twips), as a user's event: the
    // legacy Mouse listeners and clip events hear it, then the router
    // (RouteMouseEvent). The wheel goes to Mouse's onMouseWheel(delta, object under the pointer).
    // True when script heard it.
    bool HandlePointerEvent(int32_t kind, int32_t x, int32_t y, int32_t clickCount);
    bool HandleMouseWheel(int32_t delta, int32_t x, int32_t y);
    // The legacy engine's onMouseWheel broadcast.
    virtual bool BroadcastMouseWheel(int32_t /*delta*/, SObject* /*under*/) { return false; }
    // The system cursor over the stage: true shows it (and drops a pending hide), false hides
    // it, or leaves the hide pending while the platform cannot hide it now. The cursor's
    // visibility before the call.
    bool ShowMouse(bool show);
    virtual bool CanHideMouse() { return true; }
    bool mouseHidden = false;
    bool mouseHidePending = false;
    // The cursor the platform shows over the stage, computed from what the pointer is over and
    // kept in cursorType: none while the mouse is hidden; the pointing hand over a button, an
    // object with pointer handlers or, in script-VM content, a Sprite in button mode or inside one,
    // unless its "useHandCursor" (the script object's, else the legacy property) is false (read
    // once while the pointer stays over the object); the open hand over nothing on a zoomed-in
    // stage; else the arrow.
    static constexpr int32_t kCursorNone = 0;
    static constexpr int32_t kCursorArrow = 1;
    static constexpr int32_t kCursorHand = 2;
    static constexpr int32_t kCursorOpenHand = 3;
    static constexpr int32_t kCursorIBeam = 4;  // over a text field's selectable text
    // A script cursor ("auto" or "automatic") leaves it to the player; any other is shown as chosen,
    // except while the mouse is hidden or locked (none). The text override of a field comes last.
    int32_t GetCursorType();
    // The cursor from the object under the pointer alone.
    int32_t AutomaticCursor(DisplayList* display);
    int32_t cursorType = kCursorArrow;
    // The kind the platform is asked for: the hidden cursor (13) where the cursor type is none
    // (the mouse hidden or locked), else the cursor type.
    static constexpr int32_t kCursorHidden = 13;
    int32_t RequestedCursorKind();
    // The platform shows the cursor of a kind (the script Mouse's kinds); true when it did.
    virtual bool SetCursor(int32_t /*kind*/) { return false; }
    // Asks the platform for the requested kind (after pointer events and ticks).
    void UpdateCursor() { (void)SetCursor(RequestedCursorKind()); }
    // The pointer left the stage (until it moves over it again).
    bool mouseOutside = false;
    // The cursor script content chose (the script Mouse's kinds: 0 "auto" leaves the cursor above
    // to the player, 14 a registered custom cursor).
    int32_t scriptCursorKind = 0;
    static constexpr int32_t kScriptCursorAuto = 0, kScriptCursorAutoAlias = 5;
    // The object whose "useHandCursor" was read last (compared only, never followed) and what it held.
    const SObject* cursorObject = nullptr;
    bool cursorObjectHand = true;
    // The mouse trailer: a clip the platform draws following the pointer (its target path, empty
    // for none), its offset from the pointer and its mode.
    static constexpr int32_t kTrailerOffsetLimit = 100;
    static constexpr int32_t kMaxTrailerMode = 255;
    struct MouseTrailer {
        std::string clipPath;
        int32_t x = 0;
        int32_t y = 0;
        bool absolute = false;
        int32_t mode = 0;
    };
    MouseTrailer mouseTrailer;
    virtual void StartMouseTrailer() {}
    virtual void StopMouseTrailer() {}
    // Focus-state flags: once bit 0 is set, a focus that script sets also sets bit 1.
    static constexpr uint32_t kFocusStateWatched = 0x1;
    static constexpr uint32_t kFocusStateSetByScript = 0x2;
    uint32_t focusStateFlags = 0;
    // The getter of the legacy System.privateBytes: the process's private memory in bytes.
    static void PrivateBytesGetter(ActionInterpreter* in, NativeCallInfo* call);
    // The legacy-script global object of the running code's context (its security domain's; old
    // movies share their superdomain's). With create, a missing one is built first; null
    // without a context or a legacy engine.
    ScriptObject* GetGlobalObject(bool create);
    void InitGlobalObject();
    // A native function bound to the dispatcher and number, stored under the name on the target.
    void InstallNativeFunction(ScriptObject* target, const char* name,
                               void (*proc)(ActionInterpreter*, NativeCallInfo*), int32_t id);
    // Gives the object the class of the global constructor of that name (isFunction exactly
    // when the name is "Function").
    void SetObjectClass(ScriptObject* object, const char* className, bool isFunction);
    // Runs the action blocks of a movie held in memory as library code of the global object.
    void RunLibraryActions(const uint8_t* movie, int32_t length);
    // Binds a placed clip to the class registered for its symbol and runs the constructor.
    void ConstructClipObject(ScriptThread* clip);
    // The running context's table of classes by symbol export name (null before the first);
    // a null constructor unregisters.
    const ScriptNameTable* GetRegisteredClasses();
    bool RegisterClass(const std::string& name, ScriptObject* constructor);
    bool UnregisterClass(const std::string& name) { return RegisterClass(name, nullptr); }
    // Printing frames of a timeline (null: the lowest level) as pages of the platform printer.
    static constexpr int32_t kPrintAll = 0x01;
    static constexpr int32_t kPrintSelection = 0x02;
    static constexpr int32_t kPrintCurrent = 0x04;
    static constexpr int32_t kPrintAreaMax = 0x08;
    static constexpr int32_t kPrintAreaFrame = 0x10;
    static constexpr int32_t kPrintBitmap = 0x20;
    void PrintTimeline(ScriptThread* timeline, int32_t flags);
    // The "Print:" and "PrintAsBitmap:" pseudo-URLs of legacy content: prints the target's frames
    // and answers true; false for any other URL.
    bool HandlePrintURL(const char* url, const char* target, SecurityContext* requestor);
    void Print(PlatformPrintInfo* info, int32_t flags);
    void PrintPageAsVector(ScriptThread* timeline, PrintJob* job, const SRECT& area, const SRECT& page);
    // The same from any display object (placed by its own matrix), as the script VM's pages print.
    void PrintObjectAsVector(SObject* root, PrintJob* job, const SRECT& area, const SRECT& page);
    // Vector pages: the tree from an object down as filled paths, masks as clips. toArea maps the
    // object's space (twips) into the print area's, mapping the print area onto the page.
    void PrintObject(SObject* object, const GeomMatrix& toArea, const ColorTransform& cxform,
                     const PrintPageMapping& mapping, PrintJob* job, int32_t nesting);
    // The mask and the siblings above it up to its clip depth, inside its clip; the sibling after them.
    SObject* PrintClippedObjects(SObject* mask, const GeomMatrix& parentToArea, const ColorTransform& cxform,
                                 const PrintPageMapping& mapping, PrintJob* job, int32_t nesting);
    // The object's own shape: filled, or added to the clip.
    void PrintShape(SObject* object, const GeomMatrix& toArea, const ColorTransform& cxform,
                    const PrintPageMapping& mapping, PrintJob* job, bool clipping);
    // The page drawn by the renderer in bands of at most 200 dots per inch, each handed to the job
    // at its place on the page.
    void PrintPageAsBitmap(ScriptThread* timeline, PrintJob* job, const SRECT& area, const SRECT& page);
    void PrintObjectAsBitmap(SObject* root, PrintJob* job, const SRECT& area, const SRECT& page);
    // Bitmap bands of a page: the first of 1x1, 1x2, 2x2, 2x3, ... (columns x rows, at most 7 x 8)
    // whose tiles fit maxSide and, with a player, that its CanAllocatePrintBand accepts; sizes in
    // 64 bits.
    static void ChooseBitmapTiles(int64_t width, int64_t height, int32_t maxSide, int32_t* columns, int32_t* rows,
                                  CorePlayer* player = nullptr);
    // Whether a print band of this size may be allocated (the platform player may refuse large ones).
    virtual bool CanAllocatePrintBand(int64_t /*width*/, int64_t /*height*/) { return true; }
    // What vector pages cannot draw as paths (lines, gradient and bitmap fills, bitmaps, text,
    // buttons, video): the object alone as a bitmap over its place on the page. Filtered: the object
    // with its subtree through its filters, over its place grown by them; false (nothing printed)
    // when it has no filters. Masked, only the object's opaque pixels print (through the band's
    // print mask), leaving the page under the rest; in solidColor (0xAARRGGBB) when given.
    bool PrintObjectPixels(SObject* object, const GeomMatrix& toArea, const ColorTransform& cxform,
                           const PrintPageMapping& mapping, PrintJob* job, bool filtered = false, bool masked = false,
                           const uint32_t* solidColor = nullptr);
    PlatformPrinter* printer = nullptr;
    bool modal = false;
    // Set while the View processes a button release.
    bool inRelease = false;
    int32_t printedPages = 0;
    // The interface text of a string id (4000-4071) in the user's interface language, resolved
    // once; null for an id not in the table.
    const char* GetLocalizedString(int32_t id);
    virtual const char* PlatformUILanguage() { return "en"; }
    int32_t uiLanguageIndex = -1;
    // The capability record as the server string (the RTMP connect command's) and as the legacy
    // capabilities object.
    void BuildServerString();
    void FormatServerString(PlayerCapabilities* record, std::string* out);
    void FillCapabilities(const PlayerCapabilities& record, CapabilitiesSink* object);
    // The platform player's part: "&M=...&R=...&COL=...&AR=...&OS=...&ARCH=...&L=...&PR32=.&PR64=.".
    virtual std::string PlatformServerStringPart() { return ""; }
    virtual bool AvHardwareDisabled() { return false; }
    virtual int32_t ScreenDPI() { return 72; }
    std::string serverString;
    // Stage and object coordinates (twips), and dragging with the pointer. The stage matrix and the
    // whole-tree hit test come through hitTest.
    void GlobalToLocal(SObject* object, int32_t* x, int32_t* y, bool withStageMatrix);
    // The same for fractional twips (mouse events' local points), in floating point throughout.
    void GlobalToLocalFloat(SObject* object, float* x, float* y, bool withStageMatrix);
    void LocalToGlobal(SObject* object, int32_t* x, int32_t* y, bool withStageMatrix);
    void GetScreenBounds(SObject* object, SRECT* out, bool withStageMatrix);
    void StartDrag(ScriptThread* timeline, int32_t lockCentre, int32_t constrain, int32_t left, int32_t top,
                   int32_t right, int32_t bottom);
    // The same for an object without a timeline of its own (a script-made sprite).
    void StartDragObject(SObject* object, int32_t lockCentre, int32_t constrain, int32_t left, int32_t top,
                         int32_t right, int32_t bottom);
    void StopDrag();
    void UpdateDrag(int32_t* x, int32_t* y);
    void UpdateDropTarget();
    SObject* dragObject = nullptr;
    bool dragActive = false;
    // The dragged object knows no display list (script made it): it may go without one telling
    // the player, so it is looked for in the tree before it is read.
    bool dragListless = false;
    // The pointer at the last drag update: the anchor of relative moves.
    SPOINT dragAnchor;
    SRECT dragBounds;
    // Touch points as the view reports them (stage twips), each able to drag an object of its own
    // while the pointer drags dragObject; kept sorted by id. A touch point's drag follows the
    // same rules as the pointer's (its object, anchor and bounds in place of the pointer's).
    struct TouchPointState {
        int32_t id = 0;
        float x = 0;
        float y = 0;
        SObject* dragObject = nullptr;
        bool dragActive = false;
        bool dragListless = false;
        SPOINT dragAnchor;
        SRECT dragBounds;
    };
    std::vector<TouchPointState> touchPoints;
    // The record of the id, or null.
    TouchPointState* FindTouchPoint(int32_t id);
    // The view's report of where a touch point is (made when new); one that drags moves its object.
    void MoveTouchPoint(int32_t id, float x, float y);
    // The view's report that a touch point was lifted (after its end event): its record goes, and
    // a drag it still held ends without a drop-target update.
    void RemoveTouchPoint(int32_t id);
    // Unknown ids are ignored.
    void StartTouchDrag(int32_t id, ScriptThread* timeline, int32_t lockCentre, int32_t constrain, int32_t left,
                        int32_t top, int32_t right, int32_t bottom);
    // The same for a display object itself: a script sprite has no timeline.
    void StartTouchDragObject(int32_t id, SObject* object, int32_t lockCentre, int32_t constrain, int32_t left,
                              int32_t top, int32_t right, int32_t bottom);
    void StopTouchDrag(int32_t id);
    // Set by whoever binds the display list's hit test and the script bindings' events.
    StageHitTest* hitTest = nullptr;
    // The script host's part of the frame and idle steps (not owned); none without one.
    PlayerFrameHooks* frameHooks = nullptr;
    // Who looks at each rendered frame (the automation's stage captures): the callback gets its
    // object and the view's frame source once the view has drawn a frame. An object is listed
    // once; adding it again replaces its callback. Main thread.
    using FrameCaptureCallback = void (*)(void* object, ViewFrameSource* source);
    void AddFrameCaptureListener(void* object, FrameCaptureCallback callback);
    void RemoveFrameCaptureListener(void* object);
    bool HasFrameCaptureListeners() const { return !m_frameCaptureListeners.empty(); }
    // Each listener in turn; one may add or remove listeners (itself too) while it is called.
    void NotifyFrameCaptureListeners(ViewFrameSource* source);
    // The media SDK's events of this player (one reference, released by the destructor); none
    // until a movie asks for its first SDK dispatcher.
    PlayerSdkEvents* sdkEventQueue = nullptr;
    // The player's media engine, made on first use (null without its library, and once the player
    // shut down).
    PlayerMediaEngine* GetMediaEngine();
    // Serviced from every idle step (the media engine's loader bridge, for one).
    void AddIdleClient(PlayerIdleClient* client) { idleClients.Add(client); }
    void RemoveIdleClient(PlayerIdleClient* client) { idleClients.Remove(client); }
    bool ServiceIdleClients() { return idleClients.ServiceAll(); }
    void NotifyIdleClients(int32_t which) { idleClients.NotifyAll(which); }
    PlayerIdleClients idleClients;
    // Shows the legacy variables' values in the text fields bound to them; set by the display
    // list's binding table, run after the legacy actions of a frame (empty: no bound fields).
    std::function<void()> updateBoundTextFields;
    // The same table, as variable stores and removals mark its fields (null: no bound fields).
    BoundTextFieldHooks* boundTextFields = nullptr;
    MouseEventDispatcher* mouseDispatcher = nullptr;
    // The exclusive-input list: who reserves input to the player's own built-in content (a modal
    // settings panel). While it is non-empty movie content gets no file drag events.
    void ReserveInput(const void* owner);
    void ReleaseInput(const void* owner);
    bool HasExclusiveInput() const { return !exclusiveInput.empty(); }
    std::vector<const void*> exclusiveInput;
    SObject* mouseOverObject = nullptr;
    SObject* mousePressedObject = nullptr;
    SObject* lastClickTarget = nullptr;
    int32_t lastClickTime = 0;
    SObject* rightPressedObject = nullptr;
    SObject* middlePressedObject = nullptr;

    // URL requests: queued (replaced per target object or target where the version says so) and
    // run once per frame, each through its checks before anything opens it.
    static constexpr int32_t kURLAllowed = 1;
    static constexpr int32_t kURLFileRefused = 5;
    static constexpr int32_t kURLSandboxRefused = 6;
    static constexpr int32_t kURLBogusScheme = 7;
    static constexpr int32_t kURLNetworkingDisabled = 8;
    static constexpr int32_t kURLBlockedPort = 9;
    static constexpr int32_t kURLScriptRefused = 10;
    static constexpr int32_t kCheckDataLoad = 1;
    static constexpr int32_t kCheckContentLoad = 2;
    static constexpr int32_t kCheckNavigation = 5;
    static constexpr int32_t kCheckForced = 7;
    static constexpr int32_t kNetworkingNone = 2;
    bool QueueURLRequest(URLRequest* request);
    void DoURLRequests(int32_t cancelAll);
    void DoSingleURLRequest(URLRequest* request, bool asyncChecked, SecurityContext* context);
    // A refused request reports to its object or loader; the record is still the caller's.
    void RefuseRequest(URLRequest* request);
    // Hands a data load to the target's policy files; the request runs or is refused (and
    // released) once they decide. False when the player has no policy files.
    bool CheckDataLoadByPolicy(URLRequest* request, SecurityContext* context);
    // The policy files' verdict on a data load that waited for them: run it, or report the
    // refusal; the record is released either way.
    void OnRequestChecked(URLRequest* request, bool allowed);
    // Hands the request to the target's policy files; once they decide, decided takes the request
    // with the verdict (never after a reset or for a player going away: then it is released).
    // False when the player has no policy files.
    bool CheckByPolicy(URLRequest* request, SecurityContext* context,
                       std::function<void(URLRequest* request, bool allowed)> decided);
    int32_t CheckRequestURL(const char* url, SecurityContext* requestor, int32_t checkKind);
    // The user's peer-assist decision for the context's content, told to every connection of the
    // player whose URL has the same host as the context's (through s_hooks.peerAssistDecided).
    void ApplyPeerAssistDecision(const SecurityContext* context, bool allowed);
    // The data-access check as far as it decides without policy files; false refuses (and traces).
    bool CheckMixedContent(SecurityContext* requestor, const char* targetUrl, int32_t kind);
    // The same check without its trace: allowed, refused, or left to the target's policy files.
    static constexpr int32_t kAccessRefused = 0;
    static constexpr int32_t kAccessAllowed = 1;
    static constexpr int32_t kAccessNeedsPolicy = 2;
    int32_t DataAccessVerdict(const SecurityContext* requestor, const char* targetUrl, int32_t kind);
    // The synchronous form for reading content at a URL: 1 allowed, 4 refused, 3 undecided (a
    // policy file is still loading or not known yet; nothing is loaded or queued for it). The
    // security contexts' content checks ask it through s_hooks.checkRequestNow.
    static constexpr int32_t kCheckNowAllowed = 1;
    static constexpr int32_t kCheckNowUndecided = 3;
    static constexpr int32_t kCheckNowRefused = 4;
    int32_t CheckRequestNow(const SecurityContext* requestor, const char* url);
    // Content that may see the player's own internals (decoder descriptions): the embedding said
    // so, or the root movie came from one of the maker's own domains.
    bool IsPrivilegedContent() const;
    bool privilegedEmbedding = false;
    // The player's cross-domain policy files (made on first use and fetched by the player's own
    // loader, defined by the player library), or the manager a test set in their place (not owned).
    PolicyFileManager* PolicyFiles();
    void SetPolicyFiles(PolicyFileManager* files) { m_policyFilesOverride = files; }
    // Script's explicit policy file at an absolute URL, for the requesting content: false when the
    // URL checks refuse it (a blocked port, networking off, another sandbox) and nothing is fetched.
    bool LoadPolicyFile(const std::string& url, SecurityContext* requestor);
    // Starts the policy-file loads the requests asked for and steps those under way, waiting up to
    // waitMs for network activity; the frame step calls it, a test may too. True while any is
    // under way.
    bool StepPolicyFiles(int32_t waitMs);
    bool PolicyFileLoadsPending() const;
    // Drops the policy files and the requests that wait for them (the player goes).
    void ReleasePolicyFiles();
    class PlayerPolicyFiles;
    PlayerPolicyFiles* policyFiles = nullptr;
    void TraceBlockedRequest(const char* url, const char* requestorUrl);
    static bool IsScriptURL(const char* url);
    static int32_t LevelNumberOfTarget(const char* target);
    static bool SameDomain(const char* a, const char* b, bool exact);
    int32_t GetAllowNetworking() const { return allowNetworking; }
    // The URL resolved against the running movie; the platform player resolves relative URLs.
    virtual bool ResolveURL(const char* url, ParsedURL* out);
    // Executes a checked request: the only step that opens anything. The platform's.
    // Here: a movie load into a level or a clip's place, when the player library is linked.
    virtual void GetURL(URLRequest* request, int32_t /*flags*/, int32_t /*loadKind*/, SecurityContext* context) {
        if (s_hooks.startMovieLoad != nullptr) s_hooks.startMovieLoad(this, request, context);
    }
    // What the target paths of the legacy engine give: the context of the clip a target names
    // (null when it does not resolve or may not be reached). Until then, the requestor's.
    virtual SecurityContext* TargetContext(URLRequest* request);
    // An "asfunction:" URL's call into legacy script, and the report of a refused request to its
    // object ("onData") or its loader ("onLoadError"): the legacy engine's.
    virtual void CallScriptURL(URLRequest* /*request*/, const char* /*function*/, const char* /*argument*/) {}
    virtual void ReportRefusedRequest(URLRequest* /*request*/, bool /*toObject*/) {}
    // A network connection's request that the target's policy refused: the connection is told
    // "NetConnection.Call.Prohibited" (the legacy engine's connections).
    virtual void ReportProhibitedCall(URLRequest* /*request*/) {}
    virtual bool StartsWithMountedVolume(const char* /*url*/) { return false; }
    // Opens a page of the settings manager in a browser window of that name: the platform's.
    virtual void OpenSettingsManagerPage(const std::string& /*url*/, const std::string& /*windowName*/) {}
    virtual bool LocalFileReadDisabled(SecurityContext* /*requestor*/) { return false; }
    URLRequest* urlRequestHead = nullptr;
    URLRequest* urlRequestTail = nullptr;
    URLRequest* urlRequestCurrent = nullptr;
    int32_t allowNetworking = 0;
    bool securityTrace = true;
    int32_t scriptCallNesting = 0;
    // The contexts and domains of the content this player loaded (made on first use), the
    // context whose code runs now (current) and the one in whose name grants and policy loads are
    // made (acting: the caller's, inside a legacy global object's code). Main thread only.
    SecurityContextTable& SecurityContexts();
    // A movie's context, made from its URL, version, script generation and use-network flag once
    // its header is read; null for a movie without URL (defined by the player library).
    SecurityContext* MovieSecurityContext(ScriptPlayer* movie);
    // The context a request into a target runs under, given the target content's context.
    SecurityContext* RequestContextOfTarget(URLRequest* request, SecurityContext* target);
    // The root object of the running code's movie when that movie holds the object and is of
    // another domain than the root movie (its paths start there); null otherwise.
    SObject* RunningContentRootAbove(SObject* object);
    // The scripting host that embeds the player (a page's bridge), for the external interface:
    // this program embeds its movie in no page, so there is no host and none of these reaches one.
    virtual bool IsExternalInterfaceAvailable() { return false; }
    virtual const char* GetExternalObjectID() { return nullptr; }
    virtual bool UsesSetReturnValue() { return false; }
    // The host's reply, or nothing.
    virtual std::optional<std::string> EvaluateJavaScript(const std::string& /*text*/) { return std::nullopt; }
    virtual std::optional<std::string> CallOut(const std::string& /*request*/) { return std::nullopt; }
    virtual void RegisterCallback(const std::string& /*functionName*/) {}
    SecurityContext* GetCurrentContext() const { return m_currentContext; }
    SecurityContext* GetActingContext() const { return m_actingContext; }
    void SetCurrentContext(SecurityContext* context) { m_currentContext = context; }
    void SetActingContext(SecurityContext* context) { m_actingContext = context; }
    bool buildingGlobalObject = false;

    // Render quality by name (ASCII case ignored); an unknown name changes nothing. The name read
    // back is the level's: the automatic and linear variants are never reported.
    bool SetQuality(const char* name);
    const char* GetQualityName() const;
    void SetQualityFields(int32_t level, bool bestQuality, bool automatic, bool linear);
    // The legacy toggle: high to low, anything else to high, best kept.
    void ToggleQuality(DisplayList* display);
    // Recomputes a display list's view mapping (DisplayList::ResizeView, reached through
    // s_hooks.resizeView, which the display list's library installs); kRedrawAll draws it whole.
    static constexpr int32_t kRedrawAll = 2;
    virtual void ResizeView(DisplayList* display, int32_t redrawKind) {
        if (display != nullptr && s_hooks.resizeView != nullptr) s_hooks.resizeView(display, redrawKind);
    }
    // The full-screen source rectangle (stage pixels), its size kept within 302..2880 by 74..2880.
    virtual void SetFullScreenRect(const SRECT& rect);
    // The platform player's factory of platform objects, owned by the player: a new one replaces
    // and deletes the previous one. The platform window comes from it (first and second as the
    // factory takes them); a player without a factory has none.
    void SetPlatformFactory(PlatformFactory* factory);
    PlatformFactory* GetPlatformFactory() const { return m_platformFactory; }
    PlatformWindow* CreatePlatformWindow(void* first, void* second);
    // The view the main display list draws into (null: none); the platform's window, not owned.
    View* GetView() const { return m_view; }
    void SetView(View* view) { m_view = view; }
    virtual bool IsViewFullScreen();
    // The stage's size changed in noScale: the script host's stage hears "resize"; the legacy
    // engine adds Stage's "onResize" broadcast. True when a legacy listener returned true.
    virtual bool DispatchStageResize();
    // The view entered or left full screen (the platform tells it once the change is made;
    // interactive: with the keyboard): the script host's stage hears "fullScreen", the legacy
    // engine adds Stage's "onFullScreen" broadcast with the new state. True when a legacy
    // listener returned true.
    virtual bool DispatchFullScreenChange(bool fullScreen, bool interactive = false);
    // The platform's stage resize (side 0: the width changed, 1: the height) and full screen.
    virtual void ResizeStage(int32_t /*width*/, int32_t /*height*/, int32_t /*side*/) {}
    // The view enters or leaves full screen; its answer (false: nothing to do it).
    virtual bool SetViewFullScreen(bool /*fullScreen*/) { return false; }
    // Whether entering full screen is permitted now (a user's gesture); never without the platform.
    virtual bool FullScreenPermitted() { return false; }
    virtual void UpdateViewBuffer();
    virtual bool IsSandboxed() { return false; }
    SRECT fullScreenRect;
    // Colour correction of what the player shows: 0 default, 1 on, 2 off. The display's colour
    // management answers 2 where it is available (no colour profile is made on this platform),
    // and whether it is on by default.
    int32_t colorCorrection = 0;
    void SetColorCorrection(int32_t mode) {
        if (mode >= 0 && mode <= 2) colorCorrection = mode;
    }
    virtual int32_t ColorManagementSupport() { return 0; }
    bool colorCorrectionDefaultOn = false;
    // Interactive full screen as the embedding allows it, and the user's refusal of it.
    bool allowFullScreenInteractive = false;
    bool GetAllowFullScreenInteractive() const { return allowFullScreenInteractive; }
    bool fullScreenInteractiveRefused = false;
    uint8_t fullScreenEnabled = 0;

    zvm::GC* gc() const { return m_gc; }
    CoreGlobals* globals() const { return m_globals; }
    CorePlayer* ownerPlayer() const { return m_ownerPlayer; }
    DisplayList* GetDisplayList() const { return displayList; }
    ScriptPlayer* RootMovie() const { return rootMovie; }

    // State the heartbeat, frame pacing and statistics share by name. Times are player-clock ms.
    DisplayList* displayList = nullptr;
    ScriptPlayer* rootMovie = nullptr;
    IntervalMgr* intervals = nullptr;
    int32_t quality = kQualityHigh;
    int32_t autoQualityCalls = kAutoQualityCallsAtStart;
    bool autoQuality = false;
    bool best = false;
    bool linearQuality = false;
    int32_t statsStartTime = 0;
    int32_t frameEndTime = 0;
    int32_t framesRun = 0;
    int32_t framesSkipped = 0;
    int32_t lateRing[kLateRingSize] = {};
    int32_t lateRingIndex = 0;
    int32_t slowFrames = 0;
    int32_t fastFrames = 0;
    int32_t countedFrames = 0;
    bool buttonRefreshOff = false;
    int32_t framePauseCount = 0;
    bool streamCloseHold = false;
    bool printing = false;
    uint16_t actionDepth = 0;
    uint16_t actionDepthLimit = kTopLevelActionDepthLimit;
    bool actionDepthExceeded = false;
    double idealFrameTime = 0;
    double nextFrameTime = 0;
    int32_t tickStartTime = 0;
    int32_t framesDue = 0;
    int32_t lastFrameTime = 0;
    int32_t lastRepaintTime = 0;
    int16_t repaintDivisor = kInitialRepaintDivisor;
    int32_t minRepaintInterval = 0;
    int32_t nextThrottleCheck = 0;
    ScriptThread* soundSyncThread = nullptr;
    // This tick's frames follow the streaming sounds: a running mixer was consulted.
    bool framesFollowSound = false;
    bool timelineStarted = false;
    bool frameTimerStarted = false;
    int32_t mouseButtonState = -1;
    // The pointer as the view last reported it (stage twips).
    SPOINT lastMousePoint;
    // The pointer's screen position as the view client last read it, kept inside the client area.
    SPOINT mousePosition{0, 0};
    int32_t tickNesting = 0;
    int32_t platformTimerCount = 0;
    // Read by the "CoreLoop" thread while the main thread ticks.
    std::atomic<double> lastTickEndTime{0};
    std::atomic<bool> coreLoopRunning{false};
    int32_t stageState = 0;
    int32_t requestedStageState = 0;
    double throttleFrameRate = 0;
    bool platformDialogPending = false;
    int32_t lastPowerCheckTime = 0;
    int32_t frameHoldCount = 0;
    int32_t compatibilityNumber = kCompatibilityNumber;
    bool vsyncFrames = false;
    bool abortHandled = false;
    bool inIntervalCallback = false;
    bool tornDown = false;
    // Set while the script VM host runs script: an abort then only ends the tick.
    bool scriptRunning = false;
    bool viewsNeedUpdate = false;
    // Set by the legacy updateAfterEvent: redraw after the event being handled.
    bool updateAfterEventRequested = false;

    // The player's thread: the platform performs work on it without waiting; RunPlayerThread runs
    // that work on the calling thread until done() holds or timeoutMs passes (false then).
    void PerformOnPlayerThread(std::function<void()> work);
    // Called (on the queuing thread, no lock held) after work was queued: a platform whose player
    // thread waits in a run loop of its own wakes it there.
    virtual void PlayerThreadWorkQueued() {}
    bool RunPlayerThread(const std::function<bool()>& done, uint32_t timeoutMs);
    // True once work waits for the player's thread, without running it (false after timeoutMs).
    bool WaitForPlayerThreadWork(uint32_t timeoutMs);

private:
    std::vector<std::pair<void*, FrameCaptureCallback>> m_frameCaptureListeners;
    bool m_engineFixesDepthAndStencil = false, m_fixesDepthAndStencil = false, m_fixedDepthAndStencil = false;
    // Forwards the heap's memory-status changes while the player with a stage lives.
    class MemoryStatusForwarder;
    MemoryStatusForwarder* m_memoryStatus = nullptr;
    // Frees what the player library's constructor made (the stage), the display list only with
    // the flag (the destructor's call); null for a player without.
    void (*m_releaseStage)(CorePlayer*, bool withDisplayList) = nullptr;
    // The player's sound services (core/player), made on first use and released before the stage.
    PlayerSound* m_sound = nullptr;
    void (*m_releaseSound)(CorePlayer*) = nullptr;
    // The policy files (core/player), made on first use and freed by the destructor.
    void (*m_releasePolicyFiles)(CorePlayer*) = nullptr;
    CoreGlobals* m_globals = nullptr;
    View* m_view = nullptr;
    PlatformFactory* m_platformFactory = nullptr;
    std::unique_ptr<PlayerMediaEngine> m_mediaEngine;
    // The "CoreLoop" thread and its two events; made by the first paced start.
    struct CoreLoopState;
    CoreLoopState* m_coreLoop = nullptr;
    bool StartCoreLoop();
    void ReleaseCoreLoopTick();
    void SetTickDone();
    void StopCoreLoop();
    static void CoreLoopThreadProc(void* player);
    zvm::GC* m_gc = nullptr;
    CorePlayer* m_ownerPlayer = this;
    bool m_shutDownByAbort = false;
    bool m_abortPending = false;
    bool m_playerActive = true;

    std::mutex m_queueLock;
    // Set while a pass drains the queue: a pass a message starts from inside leaves the queue
    // to the one already draining it.
    bool m_queueBusy = false;
    AsyncEvent* m_head = nullptr;
    AsyncEvent* m_tail = nullptr;
    std::recursive_mutex m_playerLock;
    TMutex m_textEngineLock;
    BackgroundWorkManager* m_backgroundWork = nullptr;
    PlatformFileAccess* m_platformFile = nullptr;
    bool m_isPlaying = false;
    double m_frameRate = 0;
    bool m_shutDown = false;
    bool m_abortStatus = false;
    int32_t m_renderMode = 0;
    int32_t m_stage3DRefusalReason = 0;
    int32_t m_playingVideoDecoders = 0;
    int32_t m_currentDwzVersion = 0;

    std::mutex m_threadLock;
    std::condition_variable m_threadWork;
    std::deque<std::function<void()>> m_threadQueue;
};
