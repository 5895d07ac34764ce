// The player's platform window on a private Xvfb managed by openbox: it opens at the movie's size
// with the movie's path as its title, its bounds follow what is set and read back from the server,
// full screen is the window manager's (entered, left, and left by the manager itself), and hiding,
// minimizing or covering the window asks the player to throttle its stage, showing it to resume.
// Without a window manager full screen is refused.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "WindowPixels.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/OpenGLContext.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "core/player/MouseEventDispatcher.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "core/testing/InstanceGlobals.h"
#include "desktop/X11Connection.h"
#include "desktop/testing/XvfbServer.h"
#include "dwz/DwzSceneDrawing.h"
#include "dwz/DwzScenes.h"
#include "platform/osx/PlatformGlobals.h"
#include "platformplayer/window/DisplayStageRenderer.h"
#include "platformplayer/window/MacFileDragHandler.h"
#include "platformplayer/window/MacViewClient.h"
#include "platformplayer/window/MacWindow.h"
#include "platformplayer/window/ZV_ZVWindow.h"
#include "testpeers/tempdirectory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MESA_KEEPS_ITS_OWN 1
#endif
#endif
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/RCObject.h"

namespace {

constexpr int32_t kScreenWidth = 1024;
constexpr int32_t kScreenHeight = 768;
constexpr int32_t kQuality = 2;
const char* const kScene = "render-layers";
const char* const kMoviePath = "/tmp/quenth movies/render-layers.dwz";
// A wait for the server or the manager that never ends is a failure, not a hang.
constexpr auto kEventBound = std::chrono::seconds(60);

void LoadScene(CorePlayer* player, int32_t* width, int32_t* height) {
    ASSERT_TRUE(DwzSceneStageSize(kScene, width, height));
    const std::vector<uint8_t> bytes = MakeDwzScene(kScene, false);
    ScriptPlayer* movie = player->RootMovie();
    movie->SetURL((std::string("file://") + kMoviePath).c_str());
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie->FinishData();
    movie->SetDataComplete(true, movie->Version());
    player->GetDisplayList()->SetCamera(movie->FrameRect(), SRECT{0, *width, 0, *height}, kQuality,
                                        DisplayList::kShowAll);
}

class MacWindowTest : public ::testing::Test {
protected:
    virtual bool Managed() const { return true; }
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        if (Managed()) {
            m_manager = std::make_unique<desktop::testing::CWindowManager>(m_server.displayName(), m_server.folder());
            ASSERT_TRUE(m_manager->ready(error)) << error;
        }
        m_connection = desktop::CX11Connection::open(m_server.displayName().c_str());
        ASSERT_NE(m_connection, nullptr);
        display = m_connection->display();
        m_collector = std::make_unique<TestCollector>();
        m_scope = std::make_unique<zvm::GCThreadScope>(m_collector->gc());
        player = std::make_unique<CorePlayer>(nullptr, m_collector->gc(), nullptr);
        LoadScene(player.get(), &width, &height);
        view = std::make_unique<View>(player.get(), player->GetDisplayList());
        renderer = std::make_unique<DisplayStageRenderer>(player->GetDisplayList());
        view->SetStageRenderer(renderer.get());
        player->SetView(view.get());
        platformWindow = new (m_collector->gc(), 0) MacWindow(player.get(), view.get(), nullptr);
        // The test's own reference keeps the window alive through collections.
        m_root = std::make_unique<zvm::GCRoot>(m_collector->gc(), &platformWindow, sizeof platformWindow);
        platformWindow->Open(MacWindowOptions{display, m_connection->screen()});
        ASSERT_NE(platformWindow->GetWindow(), nullptr);
        window = platformWindow->GetWindow();
    }
    void TearDown() override {
        if (platformWindow != nullptr) platformWindow->Release();
        if (player != nullptr) player->SetView(nullptr);
        view.reset();
        renderer.reset();
        m_root.reset();
        player.reset();
        m_scope.reset();
        m_collector.reset();
        m_connection.reset();
    }
    // Handles the window's events until the predicate holds (false past the bound).
    bool HandleUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kEventBound;
        while (!done()) {
            if (XPending(display) == 0) {
                if (std::chrono::steady_clock::now() > end) return false;
                pollfd wait{ConnectionNumber(display), POLLIN, 0};
                (void)poll(&wait, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            window->HandleEvent(event);
        }
        return true;
    }
    bool ShowAndWait() {
        window->Show();
        return HandleUntil([&] { return window->IsShown(); });
    }
    // The window's bounds once the server reports the expected ones.
    bool BoundsBecome(const SRECT& expected) {
        SRECT now;
        return HandleUntil([&] { return platformWindow->GetBounds(&now) && now == expected; });
    }
    SRECT Bounds() {
        SRECT now;
        platformWindow->GetBounds(&now);
        return now;
    }
    // Another client asks the window manager to change the window's full-screen state.
    void OtherClientSetsFullScreen(bool on) {
        Display* other = XOpenDisplay(m_server.displayName().c_str());
        ASSERT_NE(other, nullptr);
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = window->GetWindow();
        request.xclient.message_type = XInternAtom(other, "_NET_WM_STATE", False);
        request.xclient.format = 32;
        request.xclient.data.l[0] = on ? 1 : 0;
        request.xclient.data.l[1] = static_cast<long>(XInternAtom(other, "_NET_WM_STATE_FULLSCREEN", False));
        request.xclient.data.l[3] = 2;  // a pager's request
        XSendEvent(other, DefaultRootWindow(other), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XCloseDisplay(other);
    }
    std::string ServerName() const { return m_server.displayName(); }

    int32_t width = 0;
    int32_t height = 0;
    Display* display = nullptr;
    std::unique_ptr<CorePlayer> player;
    std::unique_ptr<View> view;
    std::unique_ptr<DisplayStageRenderer> renderer;
    MacWindow* platformWindow = nullptr;
    ZV_ZVWindow* window = nullptr;

private:
    desktop::testing::CXvfbServer m_server{kScreenWidth, kScreenHeight};
    std::unique_ptr<desktop::testing::CWindowManager> m_manager;
    std::unique_ptr<desktop::CX11Connection> m_connection;

protected:
    // The window's script object: a counted object of the heap the window holds; the palette
    // events it would hear are recorded.
    struct ScriptWindow final : zvm::RCObject {};
    void BindScriptWindow() {
        platformWindow->SetScriptWindow(new (m_collector->gc(), 0) ScriptWindow());
        PlatformWindow::s_hooks.paletteModeChanged = [](void*, bool paletted) {
            s_paletteEvents.push_back(paletted ? "windowPaletted" : "windowUnPaletted");
        };
    }
    static inline std::vector<std::string> s_paletteEvents;

private:
    std::unique_ptr<TestCollector> m_collector;
    std::unique_ptr<zvm::GCThreadScope> m_scope;
    std::unique_ptr<zvm::GCRoot> m_root;
};

TEST_F(MacWindowTest, ItOpensAtTheMovieSizeTitledWithItsPathAndItsBoundsFollowWhatIsSet) {
    EXPECT_EQ(window->GetTitle(), kMoviePath);
    EXPECT_EQ(platformWindow->GetTitle(), u"/tmp/quenth movies/render-layers.dwz");
    ASSERT_TRUE(ShowAndWait());
    // At the top left of the screen, the frame's origin with the content's size.
    EXPECT_TRUE(BoundsBecome(SRECT{0, width, 0, height})) << Bounds().xmin << "," << Bounds().ymin;
    EXPECT_EQ(platformWindow->GetScreenSize(), (SPOINT{kScreenWidth, kScreenHeight}));

    platformWindow->SetBounds(SRECT{100, 400, 50, 250});
    EXPECT_TRUE(BoundsBecome(SRECT{100, 400, 50, 250}));
    EXPECT_TRUE(HandleUntil([&] { return window->Width() == 300 && window->Height() == 200; }));
    // One side changed, the others kept.
    platformWindow->SetX(10);
    EXPECT_TRUE(BoundsBecome(SRECT{10, 310, 50, 250}));
    platformWindow->SetY(80);
    EXPECT_TRUE(BoundsBecome(SRECT{10, 310, 80, 280}));
    platformWindow->SetWidth(200);
    EXPECT_TRUE(BoundsBecome(SRECT{10, 210, 80, 280}));
    platformWindow->SetHeight(120);
    EXPECT_TRUE(BoundsBecome(SRECT{10, 210, 80, 200}));
    platformWindow->SetContentSize(320, 240);
    EXPECT_TRUE(BoundsBecome(SRECT{10, 330, 80, 320}));
    // An inverted side is the least size.
    platformWindow->SetBounds(SRECT{20, 10, 30, 130});
    EXPECT_TRUE(BoundsBecome(SRECT{20, 21, 30, 130}));

    platformWindow->SetTitle(u"Réunion");
    EXPECT_EQ(platformWindow->GetTitle(), u"Réunion");
    platformWindow->SetTitle(u"");
    EXPECT_EQ(platformWindow->GetTitle(), u"");
}

TEST_F(MacWindowTest, FullScreenIsTheWindowManagersEnteredLeftAndLeftByTheManager) {
    ASSERT_TRUE(ShowAndWait());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "left by the player" : "left by the manager");
        ASSERT_TRUE(view->SetFullScreen(true, false));
        EXPECT_TRUE(platformWindow->IsFullScreen());
        EXPECT_TRUE(HandleUntil([&] {
            return window->ManagerFullScreen() && window->Width() == kScreenWidth && window->Height() == kScreenHeight;
        }));
        // The stage buffer takes the screen's size.
        ASSERT_NE(view->GetScreenSurface(), nullptr);
        ASSERT_NE(view->GetScreenSurface()->GetStageBuffer(), nullptr);
        EXPECT_EQ(view->GetScreenSurface()->GetStageBuffer()->CanvasWidth(), kScreenWidth);
        // The window shows the stage canvas exactly at the screen's size.
        view->UpdateScreen();
        EXPECT_EQ(DifferingPixels(display, window->GetWindow(), StagePixels(view.get())), 0);
        if (round == 0) {
            ASSERT_TRUE(view->SetFullScreen(false, false));
        } else {
            OtherClientSetsFullScreen(false);
        }
        EXPECT_TRUE(HandleUntil(
            [&] { return !window->ManagerFullScreen() && window->Width() == width && window->Height() == height; }));
        EXPECT_FALSE(view->IsFullScreen());
        EXPECT_FALSE(platformWindow->IsFullScreen());
        EXPECT_EQ(view->GetScreenSurface()->GetStageBuffer()->CanvasWidth(), width);
        view->UpdateScreen();
        EXPECT_EQ(DifferingPixels(display, window->GetWindow(), StagePixels(view.get())), 0);
    }
    // The manager entering it by itself puts the view in full screen too.
    OtherClientSetsFullScreen(true);
    EXPECT_TRUE(HandleUntil([&] { return window->ManagerFullScreen() && view->IsFullScreen(); }));
    // While full screen the content's size is the screen's.
    platformWindow->SetContentSize(100, 100);
    EXPECT_TRUE(HandleUntil([&] { return window->Width() == kScreenWidth; }));
}

// Whether another client can grab the pointer now (it lets go at once).
bool OthersCanGrab(const std::string& displayName) {
    Display* other = XOpenDisplay(displayName.c_str());
    if (other == nullptr) return false;
    const int result = XGrabPointer(other, DefaultRootWindow(other), False, PointerMotionMask, GrabModeAsync,
                                    GrabModeAsync, None, None, CurrentTime);
    XUngrabPointer(other, CurrentTime);
    XCloseDisplay(other);
    return result == GrabSuccess;
}

// What the View hands the player of the pointer.
std::vector<std::vector<int32_t>> s_pointer;

// In full screen the mouse lock grabs the pointer, whose motion reaches the player as deltas;
// leaving full screen and losing the keyboard focus let the pointer go.
TEST_F(MacWindowTest, MouseLockGrabsThePointerUntilFullScreenOrTheFocusEnds) {
    const ViewInputHooks saved = View::s_input;
    View::s_input.pointer = [](CorePlayer*, int32_t kind, int32_t x, int32_t y, int32_t) {
        s_pointer.push_back({kind, x, y});
        return true;
    };
    ASSERT_TRUE(ShowAndWait());
    EXPECT_FALSE(view->SetMouseLock(true)) << "not in full screen";
    for (const bool byFocus : {false, true}) {
        SCOPED_TRACE(byFocus ? "the focus leaves" : "full screen ends");
        ASSERT_TRUE(view->SetFullScreen(true, false));
        ASSERT_TRUE(HandleUntil([&] { return window->Width() == kScreenWidth && window->Height() == kScreenHeight; }));
        ASSERT_TRUE(view->SetMouseLock(true));
        EXPECT_TRUE(window->PointerLocked());
        EXPECT_FALSE(OthersCanGrab(ServerName()));
        s_pointer.clear();
        XTestFakeRelativeMotionEvent(display, 7, -5, CurrentTime);
        XFlush(display);
        EXPECT_TRUE(HandleUntil([&] { return !s_pointer.empty(); }));
        ASSERT_FALSE(s_pointer.empty());
        EXPECT_EQ(s_pointer[0], (std::vector<int32_t>{CorePlayer::kMouseLockedMove, 7, -5}));
        if (byFocus) {
            XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
            EXPECT_TRUE(HandleUntil([&] { return !window->PointerLocked(); }));
            ASSERT_TRUE(view->SetFullScreen(false, false));
        } else {
            ASSERT_TRUE(view->SetFullScreen(false, false));
            EXPECT_FALSE(window->PointerLocked());
        }
        EXPECT_FALSE(view->IsMouseLocked());
        EXPECT_TRUE(OthersCanGrab(ServerName()));
        ASSERT_TRUE(HandleUntil([&] { return window->Width() == width; }));
        platformWindow->Activate();
        ASSERT_TRUE(HandleUntil([&] { return platformWindow->IsActive(); }));
    }
    View::s_input = saved;
}

TEST_F(MacWindowTest, HidingMinimizingAndCoveringTheWindowThrottleTheStage) {
    ASSERT_TRUE(ShowAndWait());
    EXPECT_EQ(player->requestedStageState, CorePlayer::kStageResumed);
    EXPECT_TRUE(platformWindow->IsVisible());
    const double rate = player->RootMovie()->FrameRate();

    // A cover on top of it from another client: it is fully obscured, then shown again.
    Display* other = XOpenDisplay(ServerName().c_str());
    ASSERT_NE(other, nullptr);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const ::Window cover = XCreateWindow(other, DefaultRootWindow(other), 0, 0, kScreenWidth, kScreenHeight, 0,
                                         CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool shown;
    };
    const std::vector<Step> steps = {
        {"covered", [&] { XMapRaised(other, cover), XFlush(other); }, false},
        {"uncovered", [&] { XUnmapWindow(other, cover), XFlush(other); }, true},
        {"hidden", [&] { platformWindow->SetVisible(false); }, false},
        {"shown", [&] { platformWindow->SetVisible(true); }, true},
        // Out of a screen share's way: minimized, as the window is not full screen.
        {"moved aside", [&] { platformWindow->MoveAside(); }, false},
        {"back", [&] { platformWindow->Restore(); }, true},
        {"minimized", [&] { platformWindow->Minimize(); }, false},
        {"restored", [&] { platformWindow->Restore(); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_TRUE(HandleUntil([&] { return window->IsShown() == step.shown; }));
        EXPECT_EQ(player->requestedStageState, step.shown ? CorePlayer::kStageResumed : CorePlayer::kStageThrottled);
        if (!step.shown) EXPECT_EQ(player->throttleFrameRate, rate);
    }
    EXPECT_EQ(platformWindow->GetDisplayState(), MacWindow::kMinimized);
    EXPECT_FALSE(platformWindow->IsMinimized());
    XDestroyWindow(other, cover);
    XCloseDisplay(other);

    // Locked, the window is neither hidden nor shown.
    platformWindow->SetLocked(true);
    platformWindow->SetVisible(false);
    XSync(display, False);
    EXPECT_TRUE(platformWindow->IsVisible());
    platformWindow->SetLocked(false);
}

TEST_F(MacWindowTest, MaximizeAndRestoreAskTheManager) {
    ASSERT_TRUE(ShowAndWait());
    platformWindow->Maximize();
    EXPECT_TRUE(HandleUntil([&] { return platformWindow->IsMaximized() && window->Width() > width; }));
    EXPECT_EQ(platformWindow->GetDisplayState(), MacWindow::kMaximized);
    // Restoring a maximized window zooms it back.
    platformWindow->Restore();
    EXPECT_TRUE(HandleUntil([&] { return !platformWindow->IsMaximized() && window->Width() == width; }));
    EXPECT_EQ(platformWindow->GetDisplayState(), MacWindow::kNormal);
    // With maximize-on-restore set, a restore maximizes once.
    platformWindow->SetMaximizeOnRestore(true);
    platformWindow->Restore();
    EXPECT_TRUE(HandleUntil([&] { return platformWindow->IsMaximized(); }));
    platformWindow->Restore();
    EXPECT_TRUE(HandleUntil([&] { return !platformWindow->IsMaximized(); }));
}

TEST_F(MacWindowTest, ReleasedTheWindowIsGoneAndTheViewsClientGoesOnWithoutIt) {
    ASSERT_TRUE(ShowAndWait());
    EXPECT_EQ(MacWindow::PlayerFromWindow(window), player.get());
    const ::Window x = window->GetWindow();
    platformWindow->Release();
    EXPECT_EQ(platformWindow->GetWindow(), nullptr);
    window = nullptr;
    // Destroyed on the server (asking costs a recorded error, not the process).
    XWindowAttributes attributes;
    EXPECT_EQ(XGetWindowAttributes(display, x, &attributes), 0);
    SRECT client;
    view->GetClientRect(&client);
    EXPECT_EQ(client, (SRECT{0, width, 0, height}));
    EXPECT_FALSE(platformWindow->GetBounds(&client));
    EXPECT_FALSE(platformWindow->IsVisible());
    platformWindow->SetVisible(true);
    platformWindow->Release();
}

// The content's GL context is the GL compositor's on the window (Mesa's GLX on Xvfb): the OpenGL
// mode makes it current on the window's drawable. The bit-buffer back-end has none.
TEST_F(MacWindowTest, TheOpenGLModeMakesTheCompositorsContextCurrentOnTheWindow) {
#ifdef MESA_KEEPS_ITS_OWN
    __lsan::ScopedDisabler mesaKeepsItsOwn;
#endif
    EXPECT_EQ(platformWindow->GetOpenGLContext(), nullptr) << "no screen surface yet";
    EXPECT_FALSE(platformWindow->SetOpenGLMode());
    view->SetAllowsGpu(true);
    ASSERT_TRUE(view->UpdateBuffer(true));
    ASSERT_EQ(view->GetScreenSurface()->IsGPUComposited(), 1) << "the GL back-end was not made";
    OpenGLContext* context = platformWindow->GetOpenGLContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetOwner(), static_cast<void*>(view->GetScreenSurface()));
    glXMakeContextCurrent(display, None, None, nullptr);
    ASSERT_EQ(glXGetCurrentContext(), nullptr);
    EXPECT_TRUE(platformWindow->SetOpenGLMode());
    EXPECT_NE(glXGetCurrentContext(), nullptr);
    EXPECT_EQ(glXGetCurrentDrawable(), window->GetWindow());
    glXMakeContextCurrent(display, None, None, nullptr);
    view->ReleaseScreenSurface();

    view->SetAllowsGpu(false);
    ASSERT_TRUE(view->UpdateBuffer(true));
    ASSERT_EQ(view->GetScreenSurface()->IsGPUComposited(), 0);
    EXPECT_EQ(platformWindow->GetOpenGLContext(), nullptr);
    EXPECT_FALSE(platformWindow->SetOpenGLMode());
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
}

// The shell's toast follows the palette: the frame asked for when it opens, its new size, and a
// line at its left and width while minimized; a window in its usual form leaves it alone.
TEST_F(MacWindowTest, TheToastFollowsThePaletteFrame) {
    struct Toast final : ToastWindow {
        void SetAnchorFrame(double x, double y, double w, double h) override { frames.push_back({x, y, w, h}); }
        std::vector<std::vector<double>> frames;
    } toast;
    PlatformGlobals::SetToastWindow(&toast);
    ASSERT_TRUE(ShowAndWait());
    platformWindow->SetPaletteDimension(200, 60);
    EXPECT_TRUE(toast.frames.empty());
    BindScriptWindow();
    platformWindow->SetPaletteMode(true, 300, 80);
    const double top = kScreenHeight - 30 - 80;
    ASSERT_EQ(toast.frames.size(), 1u);
    EXPECT_EQ(toast.frames[0], (std::vector<double>{694, top, 300, 80}));
    EXPECT_TRUE(HandleUntil([&] {
        SRECT bounds;
        return platformWindow->GetBounds(&bounds) && bounds == (SRECT{694, 994, int32_t(top), int32_t(top) + 80});
    }));
    platformWindow->SetPaletteDimension(200, 60);
    ASSERT_EQ(toast.frames.size(), 2u);
    EXPECT_EQ(toast.frames[1], (std::vector<double>{694, top, 200, 60}));
    // Dragged by the window manager, the palette takes the toast to each place it is moved to.
    window->StartMove();
    XMoveWindow(display, window->GetWindow(), 100, 200);
    XFlush(display);
    ASSERT_TRUE(HandleUntil([&] { return !toast.frames.empty() && toast.frames.back()[0] == 100; }));
    const SRECT moved = Bounds();
    EXPECT_EQ(toast.frames.back(), (std::vector<double>{100, double(moved.ymin), 200, 60}));
    toast.frames.resize(2);
    platformWindow->Minimize();
    ASSERT_EQ(toast.frames.size(), 3u);
    EXPECT_EQ(toast.frames[2][0], 100);
    EXPECT_EQ(toast.frames[2][1], 0);
    EXPECT_EQ(toast.frames[2][3], 0);
    PlatformGlobals::SetToastWindow(nullptr);
}

// A document URL plays its movie in level 1 of the window's player, the root movie staying; a
// URL that names no file loads nothing there.
TEST_F(MacWindowTest, LoadURLPlaysTheMovieAtTheURLInLevelOne) {
    quenth::testpeers::TempDirectory folder("macwindow-load");
    const std::filesystem::path path = folder.Path() / "level.dwz";
    {
        const std::vector<uint8_t> bytes = MakeDwzScene("bitmap-fills", false);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ScriptPlayer* root = player->RootMovie();
    const std::string url = "file://" + path.string();
    platformWindow->LoadURL("file://" + (folder.Path() / "missing.dwz").string());
    // File loads finish within the step that takes them.
    for (int step = 0; step < 4 && player->MovieLoadsPending(); ++step) player->StepMovieLoads(0);
    EXPECT_EQ(player->FindLevel(1), nullptr);
    platformWindow->LoadURL(url);
    for (int step = 0; step < 4 && player->MovieLoadsPending(); ++step) player->StepMovieLoads(0);
    EXPECT_FALSE(player->MovieLoadsPending());
    ScriptPlayer* level = player->FindLevel(1);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(std::string(level->URL()), url);
    EXPECT_EQ(player->RootMovie(), root);
}

// What the window's script object asks: a minimum size the server keeps as the window's hints
// (unusable values clear it), a palette of its own size that gives the old size back, and a close
// that only marks the window as the manager's close request does, leaving the X window to the
// program's teardown.
TEST_F(MacWindowTest, TheScriptsRequestsReachTheXWindow) {
    ASSERT_TRUE(ShowAndWait());
    const ::Window x = window->GetWindow();
    const auto minimum = [&](long* w, long* h) {
        XSizeHints hints{};
        long supplied = 0;
        XGetWMNormalHints(display, x, &hints, &supplied);
        *w = (hints.flags & PMinSize) != 0 ? hints.min_width : 0;
        *h = (hints.flags & PMinSize) != 0 ? hints.min_height : 0;
    };
    long w = 0, h = 0;
    platformWindow->SetMinSize(64.9, 48);
    minimum(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    double minWidth = -1, minHeight = -1;
    platformWindow->GetMinSize(&minWidth, &minHeight);
    EXPECT_EQ(minWidth, 64);
    EXPECT_EQ(minHeight, 48);
    platformWindow->SetMinSize(std::numeric_limits<double>::quiet_NaN(), -5);
    minimum(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    EXPECT_TRUE(platformWindow->CanStartPalette());
    BindScriptWindow();
    platformWindow->SetPaletteMode(true, 120, 90);
    EXPECT_TRUE(platformWindow->GetPaletteMode());
    EXPECT_TRUE(platformWindow->GetAlwaysInFront());
    EXPECT_TRUE(HandleUntil([&] { return window->Width() == 120 && window->Height() == 90; }));
    platformWindow->SetPaletteMode(false, 120, 90);
    EXPECT_FALSE(platformWindow->GetPaletteMode());
    EXPECT_FALSE(platformWindow->GetAlwaysInFront());
    EXPECT_TRUE(HandleUntil([&] { return window->Width() == width && window->Height() == height; }));

    platformWindow->Close();
    EXPECT_TRUE(window->IsClosed());
    EXPECT_EQ(platformWindow->GetWindow(), window);
    XWindowAttributes attributes;
    EXPECT_NE(XGetWindowAttributes(display, x, &attributes), 0);
}

// A screen share's restacking: the window goes above and in front of another client, then back
// to the normal level behind it, as the manager's stacking list and state say; the in-front state
// script set stays as it was.
TEST_F(MacWindowTest, TheShareMovesTheWindowToTheShieldingLevelAndBackBehindTheOthers) {
    ASSERT_TRUE(ShowAndWait());
    const auto longs = [&](::Window of, const char* name, Atom type) {
        std::vector<unsigned long> values;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, of, XInternAtom(display, name, False), 0, 64, False, type, &actual, &format,
                               &count, &after, &data) == Success &&
            data != nullptr && format == 32)
            values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        if (data != nullptr) XFree(data);
        return values;
    };
    const ::Window root = DefaultRootWindow(display);
    const ::Window own = window->GetWindow();
    const ::Window other = XCreateSimpleWindow(display, root, 0, 0, kScreenWidth, kScreenHeight, 0, 0, 0);
    XMapWindow(display, other);
    XFlush(display);
    const auto stacking = [&] { return longs(root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW); };  // bottom first
    const auto above = [&] {
        const auto state = longs(own, "_NET_WM_STATE", XA_ATOM);
        return std::find(state.begin(), state.end(), XInternAtom(display, "_NET_WM_STATE_ABOVE", False)) != state.end();
    };
    ASSERT_TRUE(HandleUntil([&] { return stacking().size() == 2 && stacking().back() == other; }));

    window->OrderFrontAtShieldingLevel();
    EXPECT_TRUE(HandleUntil([&] { return above() && stacking().back() == own; }));
    window->OrderBackAtNormalLevel();
    EXPECT_TRUE(HandleUntil([&] { return !above() && stacking().front() == own; }));
    EXPECT_FALSE(window->AlwaysInFront());
    XDestroyWindow(display, other);
    XFlush(display);
}

// The palette: nothing but its saved position changes for a window without a script object; with
// one, a borderless "MiniControl" at the visible frame's bottom right, moved in by the margins; the
// place it is left at is where the next one opens, unless it lay off the screen.
TEST_F(MacWindowTest, ThePaletteOpensAtTheBottomRightOrWhereTheLastOneWasLeft) {
    ASSERT_TRUE(ShowAndWait());
    s_paletteEvents.clear();
    const std::string title = window->GetTitle();
    platformWindow->SetPaletteMode(true, 300, 80);
    EXPECT_FALSE(platformWindow->GetPaletteMode());
    EXPECT_TRUE(s_paletteEvents.empty());

    BindScriptWindow();
    const auto paletteAt = [&](int32_t left, int32_t top) {
        SRECT bounds;
        return platformWindow->GetBounds(&bounds) && bounds == (SRECT{left, left + 300, top, top + 80});
    };
    const int32_t bottomTop = kScreenHeight - 30 - 80;
    struct Case {
        int32_t movedTo;  // where the palette is moved before it is left (no move: -1)
        int32_t opensAt;  // where it opens
    };
    // 1024 - 300 - 30 = 694; a palette left at x = 100 opens there again; one left off the left
    // edge, or past the right edge, forgets its place.
    const Case cases[] = {{-1, 694}, {100, 694}, {-50, 100}, {900, 694}, {-1, 694}};
    int32_t expectedLeft = 694;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movedTo);
        EXPECT_EQ(expectedLeft, c.opensAt);
        platformWindow->SetPaletteMode(true, 300, 80);
        EXPECT_TRUE(platformWindow->GetPaletteMode());
        // The window manager places it: wait for its answer.
        EXPECT_TRUE(HandleUntil([&] { return paletteAt(c.opensAt, bottomTop); }));
        EXPECT_EQ(window->GetTitle(), "MiniControl");
        if (c.movedTo != -1) {
            // The whole rectangle, not SetX: reading the height back while the manager still
            // settles the borderless frame can give another one (seen under load).
            platformWindow->SetBounds(SRECT{c.movedTo, c.movedTo + 300, bottomTop, bottomTop + 80});
            EXPECT_TRUE(HandleUntil([&] { return paletteAt(c.movedTo, bottomTop); }));
        }
        platformWindow->SetPaletteMode(false, 300, 80);
        EXPECT_FALSE(platformWindow->GetPaletteMode());
        EXPECT_EQ(window->GetTitle(), title);
        const SPOINT saved = platformWindow->SavedPalettePosition();
        const int32_t left = c.movedTo == -1 ? c.opensAt : c.movedTo;
        if (left < 0 || left > kScreenWidth - 300) {
            EXPECT_EQ(saved, (SPOINT{MacWindow::kNoPosition, MacWindow::kNoPosition}));
            expectedLeft = 694;
        } else {
            EXPECT_EQ(saved, (SPOINT{left, 30}));
            expectedLeft = left;
        }
    }
    ASSERT_EQ(s_paletteEvents.size(), 2 * std::size(cases));
    for (size_t i = 0; i < s_paletteEvents.size(); ++i)
        EXPECT_EQ(s_paletteEvents[i], i % 2 == 0 ? "windowPaletted" : "windowUnPaletted");
    PlatformWindow::s_hooks.paletteModeChanged = nullptr;
}

// A palette that passes the main screen's right edge (or, with one screen, its left or bottom edge)
// goes in from the bottom right by the margins; one above the top comes down to it.
TEST(PaletteOnScreen, ThePaletteIsPutBackOnTheMainScreen) {
    const SRECT screen{0, 1024, 0, 768};
    struct Case {
        SRECT frame;
        int32_t screens;
        bool moved;
        int32_t left, top;
    };
    const Case cases[] = {
        {{100, 400, 100, 180}, 1, false, 0, 0},      // inside
        {{900, 1200, 100, 180}, 1, true, 694, 658},  // past the right edge
        {{900, 1200, 100, 180}, 2, true, 694, 658},  // past it with two screens too
        {{-50, 250, 100, 180}, 1, true, 694, 658},   // past the left edge
        {{-50, 250, 100, 180}, 2, false, 0, 0},      // another screen may lie to the left
        {{100, 400, 700, 780}, 1, true, 694, 658},   // past the bottom
        {{100, 400, 700, 780}, 2, false, 0, 0},
        {{100, 400, -20, 60}, 2, true, 100, 0},    // above the top: flush with it
        {{0, 1100, -20, 60}, 1, true, -106, 658},  // wider than the screen: the right rule first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.xmin << "," << c.frame.ymin << " screens " << c.screens);
        int32_t left = 0, top = 0;
        EXPECT_EQ(ZV_ZVWindow::PaletteOnScreen(c.frame, screen, c.screens, &left, &top), c.moved);
        if (!c.moved) continue;
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
    }
}

// The palette's height the globals hold counts from the screen's bottom: a panel below the work
// area adds its own height.
TEST_F(MacWindowTest, ThePalettesHeightInTheGlobalsCountsFromTheScreensBottom) {
    InstanceGlobals globals;
    ASSERT_TRUE(ShowAndWait());
    BindScriptWindow();
    constexpr int32_t kPanel = 40;
    const ::Window root = DefaultRootWindow(display);
    const ::Window dock = XCreateSimpleWindow(display, root, 0, kScreenHeight - kPanel, kScreenWidth, kPanel, 0, 0, 0);
    const Atom dockType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dockType), 1);
    const long strut[12] = {0, 0, 0, kPanel, 0, 0, 0, 0, 0, 0, 0, kScreenWidth - 1};
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    XMapWindow(display, dock);
    XFlush(display);
    // The manager publishes the smaller work area.
    const auto workAreaHeight = [&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long height = -1;
        if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                               &type, &format, &count, &after, &data) == Success &&
            count >= 4)
            height = reinterpret_cast<const long*>(data)[3];
        if (data != nullptr) XFree(data);
        return height;
    };
    ASSERT_TRUE(HandleUntil([&] { return workAreaHeight() == kScreenHeight - kPanel; }));
    platformWindow->SetPaletteMode(true, 300, 80);
    ASSERT_TRUE(platformWindow->GetPaletteMode());
    EXPECT_TRUE(globals.paletteMode.load());
    EXPECT_EQ(globals.paletteHeight.load(), 80 + kPanel);
    platformWindow->SetPaletteMode(false, 300, 80);
    EXPECT_FALSE(globals.paletteMode.load());
    EXPECT_EQ(globals.paletteHeight.load(), 0);
    XDestroyWindow(display, dock);
    XFlush(display);
    PlatformWindow::s_hooks.paletteModeChanged = nullptr;
}

// The borderless palette moves with a drag from a press on it (the window manager's move): the
// movie hears the press and, as the move begins, the release; a click without a drag moves nothing.
TEST_F(MacWindowTest, ADragOnThePaletteMovesIt) {
    ASSERT_TRUE(ShowAndWait());
    BindScriptWindow();
    platformWindow->SetPaletteMode(true, 300, 80);
    ASSERT_TRUE(platformWindow->GetPaletteMode());
    const int32_t top = kScreenHeight - 30 - 80;
    const SRECT placed{694, 994, top, top + 80};
    ASSERT_TRUE(HandleUntil([&] { return Bounds() == placed; })) << Bounds().xmin;
    const ::Window palette = window->GetWindow();
    const auto moveTo = [&](int x, int y) { XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime); };
    // Hands the window its events until one matches (false past the bound).
    const auto handleUntilEvent = [&](const std::function<bool(const XEvent&)>& match) {
        const auto end = std::chrono::steady_clock::now() + kEventBound;
        while (std::chrono::steady_clock::now() < end) {
            if (XPending(display) == 0) {
                pollfd wait{ConnectionNumber(display), POLLIN, 0};
                (void)poll(&wait, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            window->HandleEvent(event);
            if (match(event)) return true;
        }
        return false;
    };
    // A click: the palette stays.
    moveTo(694 + 20, top + 20);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(
        handleUntilEvent([&](const XEvent& e) { return e.type == ButtonRelease && e.xbutton.window == palette; }));
    EXPECT_EQ(Bounds(), placed);
    // A press and a move past the threshold: the window manager takes the pointer (the palette
    // hears it leave for the grab) and moves the palette as the pointer goes on.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    moveTo(694 + 12, top + 12);
    XSync(display, False);
    ASSERT_TRUE(handleUntilEvent([&](const XEvent& e) {
        return e.type == LeaveNotify && e.xcrossing.window == palette && e.xcrossing.mode == NotifyGrab;
    }));
    moveTo(694 + 12 - 120, top + 12 - 200);
    XSync(display, False);
    const SRECT moved{placed.xmin - 120, placed.xmax - 120, top - 200, top - 200 + 80};
    const bool followed = HandleUntil([&] { return Bounds() == moved; });
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(followed) << Bounds().xmin << "," << Bounds().ymin;
    platformWindow->SetPaletteMode(false, 300, 80);
    PlatformWindow::s_hooks.paletteModeChanged = nullptr;
}

// A recording locks the window at the stage's size: the content takes it, and the smallest and
// largest size the manager may give are both that size, the minimum the script set replaced.
TEST_F(MacWindowTest, ALockedWindowKeepsItsContentSizeAsBothSizeHints) {
    ASSERT_TRUE(ShowAndWait());
    const ::Window x = window->GetWindow();
    platformWindow->SetMinSize(40, 30);
    platformWindow->LockContentSize(width + 40, height + 20);
    EXPECT_TRUE(HandleUntil([&] { return window->Width() == width + 40 && window->Height() == height + 20; }));
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(display, x, &hints, &supplied), 0);
    ASSERT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, width + 40);
    EXPECT_EQ(hints.min_height, height + 20);
    EXPECT_EQ(hints.max_width, width + 40);
    EXPECT_EQ(hints.max_height, height + 20);
    // Clearing the minimum leaves the maximum.
    platformWindow->SetMinSize(0, 0);
    ASSERT_NE(XGetWMNormalHints(display, x, &hints, &supplied), 0);
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMaxSize);
    EXPECT_EQ(hints.max_width, width + 40);
}

// A window another client destroys: every operation before the player hears of it costs recorded
// X errors, not the process; once it has heard, each answers as without a window.
TEST_F(MacWindowTest, AWindowDestroyedBehindItsBackCostsRecordedErrorsOnly) {
    ASSERT_TRUE(ShowAndWait());
    const ::Window x = window->GetWindow();
    const int before = desktop::CX11Connection::errorCount();
    Display* other = XOpenDisplay(ServerName().c_str());
    ASSERT_NE(other, nullptr);
    XDestroyWindow(other, x);
    XSync(other, False);
    XCloseDisplay(other);
    SRECT bounds;
    EXPECT_FALSE(platformWindow->GetBounds(&bounds));
    platformWindow->SetBounds(SRECT{0, 10, 0, 10});
    platformWindow->Maximize();
    platformWindow->SetTitle(u"gone");
    EXPECT_FALSE(platformWindow->IsVisible());
    XSync(display, False);
    EXPECT_GT(desktop::CX11Connection::errorCount(), before);
    EXPECT_TRUE(HandleUntil([&] { return window->GetWindow() == 0; }));
    EXPECT_FALSE(platformWindow->IsActive());
    EXPECT_EQ(platformWindow->GetTitle(), u"");
    EXPECT_FALSE(view->SetFullScreen(true, false));
    platformWindow->Release();
    EXPECT_EQ(platformWindow->GetWindow(), nullptr);
}

class UnmanagedMacWindowTest : public MacWindowTest {
protected:
    bool Managed() const override { return false; }
};

TEST_F(UnmanagedMacWindowTest, WithoutAWindowManagerFullScreenIsRefused) {
    ASSERT_TRUE(ShowAndWait());
    EXPECT_FALSE(view->SetFullScreen(true, false));
    EXPECT_FALSE(view->IsFullScreen());
    EXPECT_FALSE(platformWindow->IsMaximized());
    // Bounds are the window's own.
    platformWindow->SetBounds(SRECT{40, 240, 30, 130});
    EXPECT_TRUE(BoundsBecome(SRECT{40, 240, 30, 130}));
}

TEST(MacWindowRects, SRECTFromRectTruncatesTowardZeroAndHoldsTheEdges) {
    struct Case {
        double x, y, w, h;
        SRECT expected;
    };
    const Case cases[] = {
        {1.9, 2.5, 3.3, 4.6, SRECT{1, 5, 2, 7}},
        {-1.5, -2.9, 1.0, 0.5, SRECT{-1, 0, -2, -2}},
        {1e12, 0, 1, 1, SRECT{INT32_MAX, INT32_MAX, 0, 1}},
        {-1e12, 0, 0, 0, SRECT{INT32_MIN, INT32_MIN, 0, 0}},
        {std::numeric_limits<double>::quiet_NaN(), 0, 1, 1, SRECT{0, 0, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(MacWindow::SRECTFromRect(c.x, c.y, c.w, c.h), c.expected) << c.x;
}

// Records the file drag events and who got them; every display object stands for itself.
class DragRecorder final : public MouseEventDispatcher {
public:
    const void* GetScriptObject(SObject* object) override { return object; }
    int32_t BuildAncestorChain(const void*, const void**) override { return 0; }
    bool FindStage(const void*) override { return true; }
    bool DoubleClickEnabled(const void*) override { return false; }
    bool DispatchMouseEvent(const void*, const char*, bool, const void*, int32_t, int32_t, bool) override {
        return false;
    }
    bool CanAccessRoot(const void*) override { return true; }
    bool DispatchDragDropEvent(const void* target, const char* type, bool, bool, const ZorvelString*, int32_t count,
                               int32_t, int32_t) override {
        events.push_back(std::string(type) + " " + std::to_string(count));
        targets.push_back(target);
        return false;
    }
    std::vector<std::string> events;
    std::vector<const void*> targets;
};

TEST_F(MacWindowTest, FileDragsWaitWhileTheBuiltInContentHoldsTheInput) {
    DisplayHitTest hits;
    player->hitTest = &hits;
    DragRecorder recorder;
    player->mouseDispatcher = &recorder;
    // A stage point over an object of the movie's first frame, which the movie's timeline placed.
    player->RootMovie()->DrawFrame(0, true);
    DisplayList* list = player->GetDisplayList();
    SPOINT over{-1, -1};
    SObject* placed = nullptr;
    for (int32_t y = 10; y < height * 20 && placed == nullptr; y += 40) {
        for (int32_t x = 10; x < width * 20 && placed == nullptr; x += 40) {
            placed = list->HitTestPoint(SPOINT{x, y}, 0);
            over = SPOINT{x, y};
        }
    }
    ASSERT_NE(placed, nullptr) << "the scene has an object under some point";
    // Put back before the player goes, also when an assertion ends the test early.
    struct Restore {
        CorePlayer* player;
        SObject* object;
        ScriptThread* thread;
        ~Restore() {
            object->m_thread = thread;
            player->mouseDispatcher = nullptr;
            player->hitTest = nullptr;
        }
    } restore{player.get(), placed, placed->m_thread};
    placed->m_thread = player->RootMovie();

    MacFileDragHandler handler(player.get(), platformWindow);
    const std::vector<std::string> files{"/tmp/one.txt", "/tmp/two.txt"};
    const FileDragRecord record{&files, over};
    handler.SetDraggedFiles(&record);
    handler.DragOver(&record);
    ASSERT_EQ(recorder.events, (std::vector<std::string>{"dragFileOver 2"}));
    SObject* const target = handler.currentTarget();
    ASSERT_NE(target, nullptr);

    // A modal panel of the player's own takes the input: the drag reaches the movie no more, and
    // the drop leaves the target in place.
    const int panel = 0;
    player->ReserveInput(&panel);
    player->ReserveInput(&panel);
    const FileDragRecord away{&files, SPOINT{-100000, -100000}};
    handler.DragOver(&away);
    handler.Drop(&record);
    EXPECT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(handler.currentTarget(), target);

    player->ReleaseInput(&panel);
    EXPECT_FALSE(player->HasExclusiveInput()) << "one owner is listed once";
    handler.Drop(&record);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"dragFileOver 2", "dragFileDrop 2"}));
    EXPECT_EQ(recorder.targets.back(), target);
    EXPECT_EQ(handler.currentTarget(), nullptr);
}

}  // namespace
