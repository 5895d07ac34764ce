#include "platformplayer/player/PlatformPlayerBase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "audiodevices/AudioDeviceSystem.h"
#include "core/PlatformFactory.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "platformplayer/dialogs/ScriptDialogs.h"
#include "platformplayer/player/MainRunLoop.h"
#include "platformplayer/window/ZV_ZVWindow.h"

namespace {

constexpr const char kFSCommandPrefix[] = "FSCommand:";
constexpr const char kAbortQuit[] = "FSCommand:quit";
// The flag of commands the core itself sends.
constexpr int32_t kCoreCommand = 1;
// Caret blinks at most every 35 ticks of 1/60 s.
constexpr uint64_t kCaretBlinkTicks = 35;

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// The core's reading of a boolean argument: a number is true when not zero, else "true" or "yes".
bool ArgumentIsTrue(const char* text) {
    if (text == nullptr) return false;
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    if (end != text && *end == 0) return number != 0;
    return EqualsIgnoringCase(text, "true") || EqualsIgnoringCase(text, "yes");
}

// The process's platform players, newest first.
std::mutex g_playersLock;
std::vector<PlatformPlayerBase*>& PlayerList() {
    static std::vector<PlatformPlayerBase*> players;
    return players;
}

uint64_t UptimeTicks() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) * 60 /
           1000;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

PlatformPlayerBase::PlatformPlayerBase(CoreGlobals* globals, zvm::GC* gc, MainRunLoop* loop)
    : CommonPlayer(globals, gc), m_globals(globals), m_loop(loop) {
    {
        std::lock_guard lock(g_playersLock);
        PlayerList().insert(PlayerList().begin(), this);
    }
    // The shared services live while a player does.
    if (m_globals != nullptr) m_globals->AddPlayer();
    // The core's notice that local content was kept from the network: the user may open the
    // settings (2) or stay local.
    SecurityContexts().host().showNotice = [this](const std::string& local, const std::string& other, bool) {
        // A modal question: no frame runs while it is open.
        PauseFrameTimer();
        const int32_t answer = AskLocalSecurity(local, other);
        ResumeFrameTimer();
        return answer;
    };
    if (m_loop != nullptr) {
        m_source = m_loop->AddSource([this] { CoreLoopSourcePerform(); });
        m_asyncSource = m_loop->AddSource([this] { ServicePlayerThreadWork(); });
        // A pop-up's handler goes on this loop, once.
        MainRunLoop* loop = m_loop;
        ZV_ZVOneShotContextMenuSelectionHandler::s_afterDelay = [loop](int64_t delayMs, std::function<void()> block) {
            auto id = std::make_shared<int32_t>(0);
            *id = loop->AddTimer(std::chrono::milliseconds(delayMs), [loop, id, block] {
                std::function<void()> run = block;
                loop->RemoveTimer(*id);
                run();
            });
        };
    }
    platformMenus = &m_menus;
    printer = &m_print;
    hitTest = &m_hitTest;
}

PlatformPlayerBase::~PlatformPlayerBase() {
    // The CoreLoop thread signals the source: it ends before the source goes.
    Shutdown();
    platformMenus = nullptr;
    printer = nullptr;
    hitTest = nullptr;
    if (m_loop != nullptr) ZV_ZVOneShotContextMenuSelectionHandler::s_afterDelay = nullptr;
    // The runtime goes: no panel stays open for it.
    ZV_ZRDialogPanel::RuntimeIsShuttingDown();
    if (m_loop != nullptr && m_source != nullptr) m_loop->RemoveSource(m_source);
    if (m_loop != nullptr && m_asyncSource != nullptr) m_loop->RemoveSource(m_asyncSource);
    if (m_audioDevices != nullptr) {
        if (m_deviceListListener != 0) m_audioDevices->removeDefaultDeviceListener(m_deviceListListener);
        if (m_defaultInputListener != 0) m_audioDevices->removeDefaultDeviceListener(m_defaultInputListener);
    }
    if (m_globals != nullptr) m_globals->RemovePlayer();
    DeleteNativeCursors();
}

std::vector<PlatformPlayerBase*> PlatformPlayerBase::Players() {
    std::lock_guard lock(g_playersLock);
    return PlayerList();
}

void PlatformPlayerBase::Shutdown() {
    {
        std::lock_guard lock(g_playersLock);
        std::erase(PlayerList(), this);
    }
    CommonPlayer::Shutdown();
}

SPOINT PlatformPlayerBase::GetScreenSize(View* view) {
    SPOINT size{0, 0};
    PlatformWindow* window = view != nullptr ? view->GetPlatformWindow() : nullptr;
    if (window != nullptr && window->GetScreenSize(&size)) return size;
    const CapabilitiesFacts facts = Facts();
    return SPOINT{facts.displayWidth, facts.displayHeight};
}

void PlatformPlayerBase::OnWindowAttached(PlatformWindow* window) {
    SRECT bounds;
    if (window == nullptr || !window->GetBounds(&bounds)) {
        windowContentRect = WindowRect{0, 0, 0, 0};
        return;
    }
    windowContentRect =
        WindowRect{static_cast<double>(bounds.xmin), static_cast<double>(bounds.ymin),
                   static_cast<double>(bounds.xmax - bounds.xmin), static_cast<double>(bounds.ymax - bounds.ymin)};
}

void PlatformPlayerBase::SetWindowActive(bool active) {
    windowActive = active ? 1 : 0;
    SetActive(active, false);
}

void PlatformPlayerBase::RestoreWindowState() {
    menuBarHidden = false;
    if (viewNeedsActivation) {
        SetActive(true, false);
        viewNeedsActivation = false;
    }
}

void PlatformPlayerBase::ListenForAudioDevices(std::shared_ptr<IAudioDeviceSystem> system) {
    if (system == nullptr || m_audioDevices != nullptr || m_globals == nullptr) return;
    m_audioDevices = std::move(system);
    // On the device system's thread: only the flag, which is atomic, is touched there.
    CoreGlobals* globals = m_globals;
    const auto changed = [globals] { globals->audioDevicesChanged.store(true); };
    m_deviceListListener = m_audioDevices->addDeviceListListener(changed);
    m_defaultInputListener = m_audioDevices->addDefaultDeviceListener(TAudioScope::kInput, changed);
}

void PlatformPlayerBase::StartWindowDrag() {
    if (m_window == nullptr || m_globals == nullptr || !m_globals->windowDragSwitch.load()) return;
    windowDragActive = true;
    m_window->StartMove();
}

void PlatformPlayerBase::ResizeWindowClientArea(int32_t width, int32_t height) {
    View* view = GetView();
    AdjustWindowClientArea(view != nullptr ? view->GetPlatformWindow() : nullptr, width, height);
}

void PlatformPlayerBase::ResizeWindowClientArea(const SRECT& bounds) {
    ResizeWindowClientArea(bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
}

void PlatformPlayerBase::AdjustWindowClientArea(PlatformWindow* window, int32_t width, int32_t height) {
    PlayerTrace("In PlatformPlayerBase::AdjustWindowClientArea(), width=%d, height=%d\n", width, height);
    if (window == nullptr) {
        PlayerTrace("Assertion: PlatformPlayerBase::AdjustWindowClientArea without a window\n");
        return;
    }
    window->SetContentSize(width, height);
}

bool PlatformPlayerBase::IsSameExactDomain(SecurityContext* context) {
    if (referenceURL.empty()) return CorePlayer::IsSameExactDomain(context);
    // "." (or nothing) is the root movie's own URL.
    const char* base =
        baseURL.empty() || baseURL == "." ? (RootMovie() != nullptr ? RootMovie()->URL() : nullptr) : baseURL.c_str();
    const std::string url = MovieLoadURL(referenceURL, base);
    SecurityContext* reference = url.empty() ? nullptr : SecurityContexts().GetContextForUrl(url);
    if (reference == nullptr || context == nullptr) return false;
    SecurityDomain* exact = reference->GetDomain(SecurityContext::kExactDomain);
    return exact != nullptr && exact == context->GetDomain(SecurityContext::kExactDomain);
}

void PlatformPlayerBase::SignalCoreLoopTick(TThreadWait* /*tickDone*/) {
    if (m_source != nullptr) m_source->Signal();
}

void PlatformPlayerBase::SignalMainRunLoop() {
    if (m_source != nullptr) m_source->Signal();
}

void PlatformPlayerBase::PlayerThreadWorkQueued() {
    if (m_asyncSource != nullptr) m_asyncSource->Signal();
}

void PlatformPlayerBase::ServicePlayerThreadWork() {
    if (!IsPlayerAlive(this) || m_aborted || shutDown()) return;
    if (ShouldAbort()) {
        AbortPlayer();
        return;
    }
    // Until the queue is empty; each piece of work keeps its own time budget.
    (void)RunPlayerThread([this] { return !WaitForPlayerThreadWork(0); }, 0);
}

void PlatformPlayerBase::UpdateScreen(DisplayList* /*display*/) {
    if (GetView() != nullptr) GetView()->UpdateScreen();
}

bool PlatformPlayerBase::SetViewFullScreen(bool fullScreen) {
    return GetView() != nullptr && GetView()->SetFullScreen(fullScreen, false);
}

void PlatformPlayerBase::CoreLoopSourcePerform() {
    if (m_aborted) return;
    if (ShouldAbort()) {
        AbortPlayer();
        return;
    }
    RunCoreLoopTick();
}

void PlatformPlayerBase::RunCoreLoopTick() {
    if (m_aborted || shutDown()) return;
    DoPlay(true);
    if (m_aborted) return;
    // The movie's first frame shows once its actions ran, before the next frame is due: a view
    // without a screen surface has shown nothing yet.
    if (View* view = GetView(); view != nullptr && view->GetScreenSurface() == nullptr && timelineStarted &&
                                !tornDown && GetDisplayList() != nullptr)
        UpdateScreen(GetDisplayList());
    CheckCaretBlink();
    // The window manager moved the window while the button was down.
    if (windowDragActive && (m_window == nullptr || !m_window->PointerButtonDown())) windowDragActive = false;
    // A frame can change what the pointer is over, or the script's cursor.
    UpdateCursor();
    if (m_afterTick) m_afterTick();
}

namespace {
// The script Mouse's kinds the platform tells apart.
constexpr int32_t kKindReset = 0;
constexpr int32_t kKindArrow = 1;
constexpr int32_t kKindPointingHand = 2;
constexpr int32_t kKindOpenHand = 3;
constexpr int32_t kKindIBeam = 4;
constexpr int32_t kKindCrosshair = 6;
constexpr int32_t kKindUnchanged = 7;
// The window-drag kinds.
constexpr int32_t kKindFirstDrag = 8;
constexpr int32_t kKindLastDrag = 10;
constexpr int32_t kKindHidden = 13;
constexpr int32_t kKindBitmap = 14;
// The meeting's annotation tools, shown from their cursor files.
constexpr int32_t kKindFirstAnnotation = 15;
constexpr int32_t kKindLastAnnotation = 22;
}  // namespace

bool PlatformPlayerBase::SetCursor(int32_t kind) {
    View* view = GetView();
    const bool locked =
        (m_window != nullptr && m_window->PointerLocked()) || (view != nullptr && view->IsMouseLocked());
    if (locked) {
        kind = mouseOutside ? kKindArrow : kKindHidden;
    } else if (mouseOutside) {
        kind = kKindArrow;
    } else if (kind == kKindReset) {
        ResetCursor();
        return true;
    }
    if (kind != kKindBitmap && kind == currentCursorKind) return true;
    currentCursorKind = kind;
    using Shape = ZV_ZVWindow::PointerShape;
    const auto show = [this](Shape shape) {
        if (m_window != nullptr) m_window->SetPointerShape(shape);
        ShowCursor();
    };
    if (kind == kKindBitmap) {
        // Active only while a frame of it shows.
        customCursorActive = !mouseOutside && m_bitmapCursor != nullptr && m_bitmapCursor->Apply();
        return true;
    }
    customCursorActive = false;
    switch (kind) {
    case kKindPointingHand: show(Shape::kPointingHand); break;
    case kKindOpenHand: show(Shape::kOpenHand); break;
    case kKindIBeam: show(Shape::kIBeam); break;
    case kKindCrosshair: show(Shape::kCrosshair); break;
    case kKindUnchanged: break;
    case kKindHidden:
        if (m_window != nullptr) m_window->SetPointerShape(Shape::kHidden);
        HideCursor();
        break;
    default:
        if (kind >= kKindFirstAnnotation && kind <= kKindLastAnnotation) {
            if (m_window == nullptr) {
                ResetCursor();  // asked again once there is a window
            } else if (ShowAnnotationCursor(kind)) {
                ShowCursor();
            } else {
                // The arrow, kept for this kind: every tick asks again, and the file would be read
                // (and its fault traced) each time.
                ResetCursor();
                currentCursorKind = kind;
            }
        } else if (kind >= kKindFirstDrag && kind <= kKindLastDrag && m_globals != nullptr &&
                   m_globals->windowDragSwitch.load())
            show(Shape::kOpenHand);
        else
            ResetCursor();
        break;
    }
    return true;
}

void PlatformPlayerBase::SetPlatformWindow(ZV_ZVWindow* window) {
    if (m_window != nullptr && m_window != window) FreeNativeCursorsOf(m_window);
    m_window = window;
}

void PlatformPlayerBase::ResetCursor() {
    currentCursorKind = kKindReset;
    customCursorActive = false;
    if (m_window != nullptr) m_window->SetPointerShape(ZV_ZVWindow::PointerShape::kArrow);
    ShowCursor();
}

void PlatformPlayerBase::CheckCaretBlink() {
    const uint64_t now = UptimeTicks();
    if (now - m_caretBlinkTicks < kCaretBlinkTicks) return;
    (void)CorePlayer::BlinkCaret(this);
    m_caretBlinkTicks = now;
}

bool PlatformPlayerBase::HandleFSCommand(const char* command, const char* args, int32_t flag) {
    // The core's own quit (flag 1, no arguments) ends a movie it aborted.
    if (flag == kCoreCommand && abortStatus() && command != nullptr && EqualsIgnoringCase(command, kAbortQuit))
        m_quitByAbort = true;
    return HandleFSCommandText(command, args);
}

bool PlatformPlayerBase::IsExecProgramName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    return true;
}

bool PlatformPlayerBase::ExecFSCommandProgram(const std::string& folder, const std::string& program) {
    if (!IsExecProgramName(program) || !IsFolder(folder)) return false;
    // Started directly, never through a shell.
    if (StartProgram({folder + "/" + program})) return true;
    PlayerTrace("unexpected result in fscommand/exec %s\n", std::strerror(errno));
    return false;
}

bool PlatformPlayerBase::HandleFSCommandText(const char* command, const char* args) {
    if (command == nullptr) return false;
    while (std::isspace(static_cast<unsigned char>(*command))) ++command;
    const size_t prefix = sizeof kFSCommandPrefix - 1;
    if (strncasecmp(command, kFSCommandPrefix, prefix) != 0) return false;
    const char* name = command + prefix;
    const char* arg = args != nullptr ? args : "";
    if (EqualsIgnoringCase(name, "quit")) {
        m_quitRequested = true;
        if (m_loop != nullptr) m_loop->Stop();
        return true;
    }
    if (EqualsIgnoringCase(name, "fullscreen")) {
        View* view = GetView();
        if (view == nullptr) return true;
        const bool on = EqualsIgnoringCase(arg, "toggle") ? !view->IsFullScreen() : ArgumentIsTrue(arg);
        if (on != view->IsFullScreen()) view->SetFullScreen(on, false);
        return true;
    }
    if (EqualsIgnoringCase(name, "trapAllKeys")) {
        m_trapAllKeys = ArgumentIsTrue(arg);
        return true;
    }
    if (EqualsIgnoringCase(name, "allowscale")) {
        if (DisplayList* display = GetDisplayList()) {
            display->stageMode = ArgumentIsTrue(arg) ? DisplayList::kShowAll : DisplayList::kNoScale;
            display->ResizeView(0);
        }
        return true;
    }
    if (EqualsIgnoringCase(name, "exec")) {
        if (!IsExecProgramName(arg)) return false;
        if (m_bundleDirectory.empty()) {
            PlayerTrace("bundleParentDirectory should never be NULL!\n");
            return false;
        }
        // The folder beside the application bundle first, then the executable's own.
        const std::string outside = m_bundleDirectory + "/../../../fscommand";
        const std::string folder = IsFolder(outside) ? outside : m_bundleDirectory + "/fscommand";
        return ExecFSCommandProgram(folder, arg);
    }
    if (EqualsIgnoringCase(name, "showwindow")) {
        if (m_window != nullptr && ArgumentIsTrue(arg)) m_window->Show();
        return true;
    }
    if (EqualsIgnoringCase(name, "setwindowtitle")) {
        if (m_window != nullptr && *arg != 0) m_window->SetTitle(arg);
        return true;
    }
    // The context menu's setting; this desktop shows no application menu bar to trim.
    if (EqualsIgnoringCase(name, "showmenu")) {
        if (DisplayList* display = GetDisplayList()) display->showMenu = ArgumentIsTrue(arg);
        return true;
    }
    if (EqualsIgnoringCase(name, "blinkWindow")) {
        if (m_window != nullptr) m_window->RequestAttention();
        return true;
    }
    return false;
}

namespace {
// The core's interface texts of the slow-script question: its message and the two buttons.
constexpr int32_t kSlowScriptMessage = 4052;
constexpr int32_t kSlowScriptYes = 4053;
constexpr int32_t kSlowScriptNo = 4054;

std::string Text(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

bool PlatformPlayerBase::AskStopSlowScript() {
    const std::string message = Text(GetLocalizedString(kSlowScriptMessage));
    const std::string yes = Text(GetLocalizedString(kSlowScriptYes));
    const std::string no = Text(GetLocalizedString(kSlowScriptNo));
    // The question is answered with the pointer, whatever the movie showed.
    SetCursor(kKindArrow);
    PauseFrameTimer();
    const bool stop = RunKillScriptDialog(message, yes, no);
    ResumeFrameTimer();
    return stop;
}

void PlatformPlayerBase::ShowDebuggerFailure() {
    PauseFrameTimer();
    ShowDebuggerFailureAlert();
    ResumeFrameTimer();
}

bool PlatformPlayerBase::ShowFileDialog(int32_t kind, int32_t, int32_t, int32_t, const std::string& text,
                                        std::string* result) {
    const int32_t chooser = kind == 0 ? MacFileDialogs::kChooseDirectory : MacFileDialogs::kChooseFile;
    std::optional<std::vector<std::string>> chosen = m_fileDialogs.DoFileChooser(chooser, false, "", nullptr, text);
    if (!chosen || chosen->empty()) return false;
    *result = chosen->front();
    return true;
}

int32_t PlatformPlayerBase::AskLocalSecurity(const std::string& application, const std::string& domain) {
    return ::AskLocalSecurity(application, domain);
}
