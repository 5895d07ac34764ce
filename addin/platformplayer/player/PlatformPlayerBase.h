#pragma once
// The platform layer of every player of the add-in, on the common player services: it ties the core's frame pacing to
// the program's main run loop and handles the "FSCommand:" requests of content. The core's "CoreLoop" thread only
// signals the player's run-loop source; the tick itself runs on the main thread, which owns the player.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/sdisplay/DisplayHitTest.h"
#include "platformplayer/CommonPlayer.h"
#include "platformplayer/dialogs/FileDialogs.h"
#include "platformplayer/player/ZV_PlayerContentMenu.h"
#include "platformplayer/print/MacPrint.h"

class BitmapDataStore;
class IAudioDeviceSystem;
class MainRunLoop;
class RunLoopSource;
struct NativeCursor;
class ZV_ZVWindow;

// The movie's bitmap cursor, which the program's script cursor manager holds.
class PlatformBitmapCursor {
public:
    virtual ~PlatformBitmapCursor() = default;
    // Shows its frame for now over the player's window; false when there is none to show.
    virtual bool Apply() = 0;
};

class PlatformPlayerBase : public CommonPlayer {
public:
    // The player's ticks run on `loop` (the loop of the thread that makes the player).
    PlatformPlayerBase(CoreGlobals* globals, zvm::GC* gc, MainRunLoop* loop);
    ~PlatformPlayerBase() override;

    bool UsesFrameTimerThread(double /*interval*/) override { return true; }
    // CoreLoop thread: wakes the main loop, which runs the tick.
    void SignalCoreLoopTick(TThreadWait* tickDone) override;
    void SignalMainRunLoop() override;
    void UpdateScreen(DisplayList* display) override;
    // Full screen is the View's (its window's manager, or the flags headless), entered only on a
    // user's gesture.
    bool SetViewFullScreen(bool fullScreen) override;
    bool FullScreenPermitted() override { return IsUserActionAllowed(); }
    bool HandleFSCommand(const char* command, const char* args, int32_t flag) override;
    // The core's abort ends with this: the program owns the player and deletes it itself.
    void DeleteSelf() override { m_aborted = true; }

    // Work queued for the player's thread (background replies, asynchronous messages): the
    // player's second run-loop source is signalled, whose perform runs it on the loop's thread.
    void PlayerThreadWorkQueued() override;
    // Runs the work queued for the player's thread while the player is alive and not shut down.
    void ServicePlayerThreadWork();
    // The perform callback of the run-loop source: the abort check, then one tick.
    void CoreLoopSourcePerform();
    void RunCoreLoopTick();
    void CheckCaretBlink();

    // The cursor of a kind over the window: 0 resets it; 2 the pointing hand, 3 the open hand, 4
    // the I-beam, 6 the crosshair, 7 leaves it, 13 hides it, 14 applies the bitmap cursor (every
    // time: it may animate); the mouse locked shows none (or the arrow outside), outside the stage
    // the arrow. Another kind equal to the last applied does nothing.
    bool SetCursor(int32_t kind) override;
    // The bitmap cursor kind 14 shows (not owned; null: none).
    void SetBitmapCursor(PlatformBitmapCursor* cursor) { m_bitmapCursor = cursor; }
    // The arrow, shown; the last applied kind becomes 0.
    void ResetCursor();
    // The kind last applied (-1 until one was).
    int32_t currentCursorKind = -1;

    // A cursor image of the bitmap's top-left 32 x 32 pixels at the hot spot, the caller's until
    // released; null for a bitmap without pixels. Shared bits are resolved first.
    NativeCursor* CreateNativeCursor(int32_t hotSpotX, int32_t hotSpotY, BitmapDataStore* bitmap);
    // Shows the cursor over the window; nothing when it already shows as the active custom cursor.
    void SetNativeCursor(NativeCursor* cursor);
    NativeCursor* GetCurrentNativeCursor() const { return m_currentNativeCursor; }
    void ReleaseNativeCursor(NativeCursor* cursor);

    // A drag of the window by the mouse, when the player has a window and the core globals' drag
    // switch is on: the window manager moves the window with the pointer; windowDragActive holds
    // until the button is up again (the next tick after the release clears it).
    void StartWindowDrag() override;
    bool windowDragActive = false;
    // The content area of the view's platform window to a size (pixels): both forms end in
    // AdjustWindowClientArea.
    void ResizeWindowClientArea(int32_t width, int32_t height) override;
    void ResizeWindowClientArea(const SRECT& bounds) override;
    // Asks the window for a content size; without a window: an assertion trace and nothing else.
    void AdjustWindowClientArea(PlatformWindow* window, int32_t width, int32_t height);
    // With a reference URL (resolved against the base URL): whether its context and the given one
    // both exist and share their exact domain; without one, the core's answer.
    bool IsSameExactDomain(SecurityContext* context) override;
    // Follows the system's audio devices: a device that comes or goes, or a new default input,
    // sets the core globals' audioDevicesChanged (none without globals). Once; the listeners go
    // with the player.
    void ListenForAudioDevices(std::shared_ptr<IAudioDeviceSystem> system);

    // The process's platform players, newest first: a player joins at construction and leaves at
    // its shutdown (under the list's own lock; the live-player registry's is never held with it).
    static std::vector<PlatformPlayerBase*> Players();
    void Shutdown() override;
    // The screen's size in pixels: the view's platform window answers when it has one, else the
    // screen the program gave (SetScreenSize).
    SPOINT GetScreenSize(View* view);
    // The window the view was attached to: its bounds become windowContentRect (none: the zero
    // rectangle; before any: -16001, 16001, 1, 1).
    void OnWindowAttached(PlatformWindow* window);
    // A resize stores the frame again, as the attach did.
    void WindowResized(PlatformWindow* window) override { OnWindowAttached(window); }
    struct WindowRect {
        double x, y, width, height;
        bool operator==(const WindowRect&) const = default;
    };
    static constexpr WindowRect kNoWindowRect{-16001, 16001, 1, 1};
    WindowRect windowContentRect = kNoWindowRect;
    // The window's activation as the window tells it, passed to the core.
    void SetWindowActive(bool active);
    int32_t windowActive = 0;
    // Another program may have set the pointer's shape meanwhile: the next cursor asked is applied.
    void WindowFocusChanged(bool active) override {
        currentCursorKind = -1;
        SetWindowActive(active);
    }
    // After a window state change: a view that needs activating is activated; this desktop has no
    // menu bar to show again, so the hidden-menu-bar flag is only cleared.
    void RestoreWindowState();
    bool viewNeedsActivation = false;
    bool menuBarHidden = false;

    // The FSCommand handler; true when the command was one of ours and was handled.
    bool HandleFSCommandText(const char* command, const char* args);
    // "exec": the program named by args in the folder; true when it was started.
    static bool ExecFSCommandProgram(const std::string& folder, const std::string& program);
    // Whether a name may be run by "exec": letters, digits, "_" and ".", and neither "." nor "..".
    static bool IsExecProgramName(const std::string& name);

    // The player's modal questions (the panels of platformplayer/dialogs): whether to abort
    // a script that runs slowly (true: abort), that a debugger could not be reached, and whether
    // local content may reach the network (1 stay local, 2 open the settings). The frame timer
    // is paused while the first two are open. The core's local-security notice is the third.
    bool AskStopSlowScript() override;
    void ShowDebuggerFailure();
    int32_t AskLocalSecurity(const std::string& application, const std::string& domain);
    // The player's open and save panels, for script's file access.
    MacFileDialogs& fileDialogs() { return m_fileDialogs; }
    // The settings manager's chooser: a folder (kind 0) or a file (kind 1) from the start text.
    bool ShowFileDialog(int32_t kind, int32_t forSettings, int32_t multiple, int32_t filters, const std::string& text,
                        std::string* result) override;

    // The window the player shows in (null headless; not owned). The native cursors' X cursors
    // on the window it replaces are freed.
    void SetPlatformWindow(ZV_ZVWindow* window);
    ZV_ZVWindow* GetPlatformWindow() const { return m_window; }
    // The folder of the program's executable, where "exec" looks for "fscommand/" (set by the shell).
    void SetBundleDirectory(std::string folder) { m_bundleDirectory = std::move(folder); }
    // Runs after each tick (the program captures frames there).
    void SetAfterTick(std::function<void()> afterTick) { m_afterTick = std::move(afterTick); }
    // True once content asked to quit ("FSCommand:quit") or the player was aborted.
    bool QuitRequested() const { return m_quitRequested; }
    bool Aborted() const { return m_aborted; }
    // True once the core quit the movie because it had to abort it (a corrupted movie, a script
    // that ran out of stack or time).
    bool QuitByAbort() const { return m_quitByAbort; }
    bool TrapAllKeys() const { return m_trapAllKeys; }

private:
    CoreGlobals* m_globals;
    MainRunLoop* m_loop;
    // The audio device system followed and its listeners' ids (0: none).
    std::shared_ptr<IAudioDeviceSystem> m_audioDevices;
    uint64_t m_deviceListListener = 0;
    uint64_t m_defaultInputListener = 0;
    RunLoopSource* m_source = nullptr;
    RunLoopSource* m_asyncSource = nullptr;
    ZV_ZVWindow* m_window = nullptr;
    PlatformBitmapCursor* m_bitmapCursor = nullptr;
    // The native cursors made and not released, and the one shown last.
    void FreeNativeCursorsOf(ZV_ZVWindow* window);
    // Shows the annotation tool's cursor of kind (15 to 22) from its cursor file in the main
    // bundle's resources, made once per window; false (with a trace) when it cannot be shown.
    bool ShowAnnotationCursor(int32_t kind);
    void DeleteNativeCursors();
    std::set<NativeCursor*> m_nativeCursors;
    NativeCursor* m_currentNativeCursor = nullptr;
    MacFileDialogs m_fileDialogs;
    // The context menu and the script-built menus.
    MacPlatformMenus m_menus{this};
    // The printer of script print jobs and print actions.
    MacPrint m_print{this};
    // What the pointer is over: the player routes clicks, the cursor and drops through it.
    DisplayHitTest m_hitTest;
    std::string m_bundleDirectory;
    std::function<void()> m_afterTick;
    uint64_t m_caretBlinkTicks = 0;
    bool m_quitRequested = false;
    bool m_aborted = false;
    bool m_quitByAbort = false;
    bool m_trapAllKeys = false;
};
