// A movie made by the movie writer played in a real X11 window on a private Xvfb: what the window
// shows (read back with XGetImage) equals the View's stage canvas exactly, after the first show,
// after frames move and after a resize, and the canvas matches cairo's drawing of the scene; the
// window manager's close request closes the window; a window destroyed behind the player's back
// costs a recorded X error, not the process. Headless, the same path draws into the canvas alone.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "WindowPixels.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "core/edittext/RichEdit.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sdoactions/NativeInputObjects.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/video/stagevideo/SoftwareFlipChain.h"
#include "desktop/X11Connection.h"
#include "desktop/testing/XvfbServer.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzSceneDrawing.h"
#include "dwz/DwzScenes.h"
#include "dwz/DwzWriter.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/opengl/OpenGLFlipChain.h"
#include "platform/osx/opengl/OpenGLStageVideo.h"
#include "platform/osx/opengl/OpenGLVideoFrame.h"
#include "platformplayer/window/DisplayStageRenderer.h"
#include "platformplayer/window/MacViewClient.h"
#include "platformplayer/window/PlayerDropTarget.h"
#include "platformplayer/window/PlayerKeyTranslation.h"
#include "platformplayer/window/PlayerWindowInput.h"
#include "platformplayer/window/XimPreedit.h"
#include "platformplayer/window/ZV_ZVWindow.h"
#include "platformplayer/window/testing/XdndTestSource.h"
#include "vm/memory/PlayerTelemetry.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MESA_KEEPS_ITS_OWN 1
#endif
#endif

namespace {

constexpr int32_t kQuality = 2;  // antialias factor 4
const char* const kScene = "render-layers";

// A player on a clock the test moves whose screen updates go through its View.
class WindowPlayer : public CorePlayer {
public:
    explicit WindowPlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr) {}
    int32_t GetTime() override { return now; }
    void UpdateScreen(DisplayList*) override {
        if (GetView() != nullptr) GetView()->UpdateScreen();
    }
    void WindowResized(PlatformWindow*) override { ++resizes; }
    int32_t now = 1000;
    int32_t resizes = 0;
};

// Pushes the movie into the player and shows its frame at width x height pixels.
void LoadMovie(CorePlayer* player, const std::vector<uint8_t>& bytes, int32_t width, int32_t height) {
    ScriptPlayer* movie = player->RootMovie();
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie->FinishData();
    movie->SetDataComplete(true, movie->Version());
    player->GetDisplayList()->SetCamera(movie->FrameRect(), SRECT{0, width, 0, height}, kQuality,
                                        DisplayList::kShowAll);
    player->timelineStarted = true;
    player->OnMovieStart();
}

// Runs the player until its root movie shows the next frame.
void NextFrame(WindowPlayer* player) {
    ScriptPlayer* movie = player->RootMovie();
    const int32_t before = movie->CurrentFrame();
    for (int32_t i = 0; i < 8 && movie->CurrentFrame() == before; ++i) {
        player->now += static_cast<int32_t>(player->RootFrameInterval());
        player->DoPlay(true);
    }
}

class PlayerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        m_connection = desktop::CX11Connection::open(m_server.displayName().c_str());
        ASSERT_NE(m_connection, nullptr);
        m_collector = std::make_unique<TestCollector>();
        player = std::make_unique<WindowPlayer>(m_collector->gc());
        std::vector<uint8_t> bytes = Movie(&width, &height);
        ASSERT_FALSE(bytes.empty());
        LoadMovie(player.get(), bytes, width, height);
        display = m_connection->display();
        window = std::make_unique<ZV_ZVWindow>(display, m_connection->screen(), width, height, kScene);
        ASSERT_NE(window->GetWindow(), 0u);
        view = std::make_unique<View>(player.get(), player->GetDisplayList());
        view->SetClient(new MacViewClient(view.get(), window.get()));
        renderer = std::make_unique<DisplayStageRenderer>(player->GetDisplayList());
        view->SetStageRenderer(renderer.get());
        window->SetView(view.get());
        player->SetView(view.get());
    }
    void TearDown() override {
        if (player != nullptr) player->SetView(nullptr);
        if (window != nullptr) window->SetView(nullptr);
        view.reset();
        renderer.reset();
        window.reset();
        player.reset();
        m_collector.reset();
        m_connection.reset();
    }
    // The movie the window shows and its stage size in pixels.
    virtual std::vector<uint8_t> Movie(int32_t* w, int32_t* h) {
        if (!DwzSceneStageSize(kScene, w, h)) return {};
        return MakeDwzScene(kScene, false);
    }
    // Handles the window's events, blocking, until the predicate holds.
    template <class Done>
    void HandleUntil(Done done) {
        while (!done()) {
            XEvent event;
            XNextEvent(display, &event);
            window->HandleEvent(event);
        }
    }
    // Events until the window got one of the type (that one handled too).
    void HandleUntilWindowEvent(int type) {
        XEvent event;
        do {
            XNextEvent(display, &event);
            window->HandleEvent(event);
        } while (!(event.type == type && event.xany.window == window->GetWindow()));
    }
    // Every event the server has sent so far.
    void HandlePending() {
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            window->HandleEvent(event);
        }
    }
    void ShowAndWaitForExpose() {
        window->Show();
        bool exposed = false;
        while (!(window->IsMapped() && exposed)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && event.xany.window == window->GetWindow()) exposed = true;
            window->HandleEvent(event);
        }
    }
    MemoryCanvas Canvas() { return StagePixels(view.get()); }
    void ExpectEveryFrameShown();

    int32_t width = 0;
    int32_t height = 0;
    Display* display = nullptr;
    std::unique_ptr<WindowPlayer> player;
    std::unique_ptr<ZV_ZVWindow> window;
    std::unique_ptr<View> view;
    std::unique_ptr<DisplayStageRenderer> renderer;

private:
    desktop::testing::CXvfbServer m_server{1024, 768};
    std::unique_ptr<desktop::CX11Connection> m_connection;
    std::unique_ptr<TestCollector> m_collector;
};

// Every frame of the scene: the window shows the stage canvas exactly, and the canvas is the
// renderer's drawing of the scene as cairo draws it.
void PlayerWindowTest::ExpectEveryFrameShown() {
    ShowAndWaitForExpose();
    ASSERT_NE(view->GetScreenSurface(), nullptr);
    view->UpdateScreen();
    EXPECT_EQ(DifferingPixels(display, window->GetWindow(), Canvas()), 0);
    cairo_surface_t* expected = DwzSceneImage(kScene, 0);
    ASSERT_NE(expected, nullptr);
    const FrameComparison first = CompareWithCairo(Canvas(), expected);
    cairo_surface_destroy(expected);
    EXPECT_GE(first.psnr, 40.0);
    EXPECT_GE(first.closeShare, 0.99);
    // Moving frames: only what changed is drawn and uploaded, and the window still equals the
    // canvas.
    const int32_t frames = DwzSceneFrameCount(kScene);
    for (int32_t shown = 1; shown < frames; ++shown) {
        NextFrame(player.get());
        ASSERT_EQ(player->RootMovie()->CurrentFrame(), shown);
        view->UpdateScreen();
        EXPECT_EQ(DifferingPixels(display, window->GetWindow(), Canvas()), 0) << "frame " << shown;
        cairo_surface_t* image = DwzSceneImage(kScene, shown);
        ASSERT_NE(image, nullptr);
        const FrameComparison cmp = CompareWithCairo(Canvas(), image);
        cairo_surface_destroy(image);
        EXPECT_GE(cmp.psnr, 40.0) << "frame " << shown;
    }
}

TEST_F(PlayerWindowTest, TheWindowShowsTheStageCanvasExactly) {
    EXPECT_EQ(window->GetTitle(), kScene);
    ExpectEveryFrameShown();
    EXPECT_EQ(view->GetScreenSurface()->IsGPUComposited(), 0);
}

// The same movie through the OpenGL compositor on llvmpipe (GLX on the window): the window's
// pixels equal the stage canvas in every frame, as with the bit buffer.
TEST_F(PlayerWindowTest, TheGlCompositorShowsTheSameFrames) {
#ifdef MESA_KEEPS_ITS_OWN
    __lsan::ScopedDisabler mesaKeepsItsOwn;
#endif
    view->SetAllowsGpu(true);
    ExpectEveryFrameShown();
    EXPECT_EQ(view->GetScreenSurface()->IsGPUComposited(), 1) << "the GL back-end was not made";
    view->ReleaseScreenSurface();
}

TEST_F(PlayerWindowTest, AResizeRemapsTheStageIntoTheNewSize) {
    ShowAndWaitForExpose();
    const int32_t newWidth = width / 2;
    const int32_t newHeight = height / 2;
    const int32_t resizesBefore = player->resizes;
    XResizeWindow(display, window->GetWindow(), static_cast<unsigned>(newWidth), static_cast<unsigned>(newHeight));
    HandleUntil([&] { return window->Width() == newWidth && window->Height() == newHeight; });
    EXPECT_EQ(player->resizes, resizesBefore + 1) << "the player keeps the new frame";
    ASSERT_NE(view->GetScreenSurface(), nullptr);
    EXPECT_EQ(Canvas().Width(), newWidth);
    EXPECT_EQ(Canvas().Height(), newHeight);
    view->UpdateScreen();
    EXPECT_EQ(DifferingPixels(display, window->GetWindow(), Canvas()), 0);
}

// Unmapped and mapped again, the window has lost its pixels; its Expose events draw them again.
TEST_F(PlayerWindowTest, ExposeDrawsTheWindowAgainAfterUnmapAndMap) {
    ShowAndWaitForExpose();
    view->UpdateScreen();
    XUnmapWindow(display, window->GetWindow());
    XFlush(display);
    HandleUntil([&] { return !window->IsMapped(); });
    // Something else covers the screen meanwhile: the root is filled white under the window.
    XSetWindowBackground(display, DefaultRootWindow(display), WhitePixel(display, DefaultScreen(display)));
    XClearWindow(display, DefaultRootWindow(display));
    ShowAndWaitForExpose();
    // Every Expose of the series handled (the last one presents).
    HandlePending();
    EXPECT_EQ(DifferingPixels(display, window->GetWindow(), Canvas()), 0);
}

// The bit buffer keeps the last frame: an Expose puts it on the window as it is (not drawn again
// from the display list), and the part of a window larger than the buffer takes the stage's
// colour.
TEST_F(PlayerWindowTest, ExposePutsTheLastFrameAndFillsTheWindowBeyondIt) {
    ShowAndWaitForExpose();
    view->UpdateScreen();
    ASSERT_NE(view->GetScreenSurface(), nullptr);
    // A pixel only the bitmap has: drawing the area again would cover it.
    ::Canvas* stage = view->GetScreenSurface()->GetStageBuffer();
    ASSERT_TRUE(stage->LockBits(nullptr, 0));
    const uint32_t marker = 0xFF13579B;
    std::memcpy(stage->GetBits() + int64_t{5} * stage->GetRowBytes() + 5 * 4, &marker, 4);
    stage->UnlockBits(true);
    // The buffer keeps its size while the window grows; the server would clear to this colour.
    view->SetBufferUpdatesAllowed(false);
    XSetWindowBackground(display, window->GetWindow(), 0x123456);
    const int32_t wider = width + 40, taller = height + 30;
    XResizeWindow(display, window->GetWindow(), static_cast<unsigned>(wider), static_cast<unsigned>(taller));
    HandleUntil([&] { return window->Width() == wider && window->Height() == taller; });
    XClearArea(display, window->GetWindow(), 0, 0, 0, 0, True);
    HandlePending();
    EXPECT_EQ(DifferingPixels(display, window->GetWindow(), Canvas()), 0);
    XImage* shown = XGetImage(display, window->GetWindow(), 0, 0, static_cast<unsigned>(wider),
                              static_cast<unsigned>(taller), AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(XGetPixel(shown, 5, 5)) & 0xFFFFFF, marker & 0xFFFFFF);
    const uint32_t background = player->RootMovie()->BackgroundColor() & 0xFFFFFF;
    for (const auto& [x, y] :
         {std::pair{width + 5, 5}, {wider - 1, taller - 1}, {5, height + 5}, {width - 1, taller - 1}})
        EXPECT_EQ(static_cast<uint32_t>(XGetPixel(shown, x, y)) & 0xFFFFFF, background) << x << "," << y;
    XDestroyImage(shown);
    view->SetBufferUpdatesAllowed(true);
}

TEST_F(PlayerWindowTest, TheCloseRequestClosesTheWindow) {
    ShowAndWaitForExpose();
    Display* other = XOpenDisplay(XDisplayString(display));
    ASSERT_NE(other, nullptr);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window->GetWindow();
    close.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
    XSendEvent(other, window->GetWindow(), False, NoEventMask, &close);
    XSync(other, False);
    XCloseDisplay(other);
    HandleUntil([&] { return window->IsClosed(); });
}

// A request for attention (content's "blinkWindow") sets the window's urgency hint, which the
// window manager shows; it keeps the window's other hints.
TEST_F(PlayerWindowTest, AskingForAttentionSetsTheUrgencyHint) {
    ShowAndWaitForExpose();
    XWMHints input{};
    input.flags = InputHint;
    input.input = True;
    XSetWMHints(display, window->GetWindow(), &input);
    window->RequestAttention();
    Display* other = XOpenDisplay(XDisplayString(display));
    ASSERT_NE(other, nullptr);
    XWMHints* hints = XGetWMHints(other, window->GetWindow());
    ASSERT_NE(hints, nullptr);
    EXPECT_NE(hints->flags & XUrgencyHint, 0);
    EXPECT_NE(hints->flags & InputHint, 0);
    EXPECT_EQ(hints->input, True);
    XFree(hints);
    XCloseDisplay(other);
}

TEST_F(PlayerWindowTest, AVanishedWindowCostsARecordedErrorNotTheProcess) {
    ShowAndWaitForExpose();
    const int before = desktop::CX11Connection::errorCount();
    // Another client destroys the window; the player draws into it before it hears of it.
    Display* other = XOpenDisplay(XDisplayString(display));
    ASSERT_NE(other, nullptr);
    XDestroyWindow(other, window->GetWindow());
    XSync(other, False);
    XCloseDisplay(other);
    EXPECT_TRUE(view->DrawDirtyRect(nullptr, true));
    XSync(display, False);
    EXPECT_GT(desktop::CX11Connection::errorCount(), before);
}

// What the View handed the player, in order: the event kind (the wheel as 100 + delta) at its
// stage point in twips.
struct PointerRecord {
    int32_t kind;
    int32_t x;
    int32_t y;
    friend bool operator==(const PointerRecord&, const PointerRecord&) = default;
};
std::vector<PointerRecord> g_pointer;
constexpr int32_t kWheelBase = 100;

// XTest presses and releases in the window: the player hears the events of each button in order
// at the stage point under the pointer, and a left press there tracks the movie's button.
TEST_F(PlayerWindowTest, XTestClicksReachThePlayerAtStagePoints) {
    using S = DwzRenderLayers;
    InstallPlayerWindowInput();
    View::s_input.pointer = [](CorePlayer* p, int32_t kind, int32_t x, int32_t y, int32_t clicks) {
        g_pointer.push_back({kind, x, y});
        return p->HandlePointerEvent(kind, x, y, clicks);
    };
    View::s_input.wheel = [](CorePlayer* p, int32_t delta, int32_t x, int32_t y) {
        g_pointer.push_back({kWheelBase + delta, x, y});
        return p->HandleMouseWheel(delta, x, y);
    };
    DisplayHitTest hits;
    player->hitTest = &hits;
    ShowAndWaitForExpose();
    g_pointer.clear();
    // The button's centre, in window pixels (the stage is shown at 20 twips a pixel).
    const int32_t px = (S::kButtonX + S::kKnobSize / 2) / 20;
    const int32_t py = (S::kButtonY + S::kKnobSize / 2) / 20;
    const int32_t tx = px * 20;
    const int32_t ty = py * 20;
    int screen = DefaultScreen(display);
    XTestFakeMotionEvent(display, screen, px, py, CurrentTime);
    XFlush(display);
    HandleUntil([&] { return !g_pointer.empty(); });
    HandlePending();  // entering and the motion both move the pointer there
    EXPECT_EQ(g_pointer.back(), (PointerRecord{CorePlayer::kMouseMove, tx, ty}));

    struct Case {
        const char* what;
        unsigned button;
        std::vector<PointerRecord> heard;
        bool control = false;
    };
    const std::vector<Case> cases = {
        {"left", Button1, {{CorePlayer::kMouseDown, tx, ty}, {CorePlayer::kMouseUp, tx, ty}}},
        {"right", Button3, {{CorePlayer::kRightDown, tx, ty}, {CorePlayer::kRightUp, tx, ty}}},
        {"middle", Button2, {{CorePlayer::kMiddleDown, tx, ty}, {CorePlayer::kMiddleUp, tx, ty}}},
        {"wheel up", Button4, {{kWheelBase + 1, tx, ty}}},
        {"wheel down", Button5, {{kWheelBase - 1, tx, ty}}},
        {"left with Control", Button1, {{CorePlayer::kRightDown, tx, ty}, {CorePlayer::kRightUp, tx, ty}}, true},
    };
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    SObject* button = player->GetDisplayList()->Root()->FindChild(5);
    ASSERT_NE(button, nullptr);
    for (const Case& c : cases) {
        g_pointer.clear();
        int32_t released = 0;
        if (c.control) XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeButtonEvent(display, c.button, True, CurrentTime);
        XFlush(display);
        XEvent event;
        // The press first: a left press over the button tracks it.
        do {
            XNextEvent(display, &event);
            window->HandleEvent(event);
        } while (event.type != ButtonPress);
        if (c.button == Button1 && !c.control) EXPECT_EQ(player->trackedButton, button);
        XTestFakeButtonEvent(display, c.button, False, CurrentTime);
        XFlush(display);
        do {
            XNextEvent(display, &event);
            window->HandleEvent(event);
            if (event.type == ButtonRelease) ++released;
        } while (released == 0);
        if (c.control) {
            XTestFakeKeyEvent(display, control, False, CurrentTime);
            XFlush(display);
            do {
                XNextEvent(display, &event);
                window->HandleEvent(event);
            } while (event.type != KeyRelease);
        }
        EXPECT_EQ(g_pointer, c.heard) << c.what;
    }
    View::s_input = ViewInputHooks{};
}

// As the pointer moves over the window the player keeps its screen position, held inside the
// client rectangle: a press dragged far outside the window leaves it at the rectangle's corner.
TEST_F(PlayerWindowTest, ThePlayersMousePositionFollowsThePointerInsideTheClientArea) {
    ShowAndWaitForExpose();
    const int screen = DefaultScreen(display);
    int ox = 0, oy = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window->GetWindow(), DefaultRootWindow(display), 0, 0, &ox, &oy, &child);
    const auto clamp = [](int v, int low, int high) { return std::min(std::max(v, low), high); };
    const int32_t w = window->Width(), h = window->Height();
    const auto moveTo = [&](int x, int y) {
        XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
        XFlush(display);
        HandleUntilWindowEvent(MotionNotify);
        HandlePending();
    };
    moveTo(ox + 40, oy + 30);
    EXPECT_EQ(player->mousePosition.x, clamp(ox + 40, 0, w));
    EXPECT_EQ(player->mousePosition.y, clamp(oy + 30, 0, h));
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    XFlush(display);
    HandleUntilWindowEvent(ButtonPress);
    ASSERT_LT(ox + w, DisplayWidth(display, screen) - 1);
    ASSERT_LT(oy + h, DisplayHeight(display, screen) - 1);
    moveTo(DisplayWidth(display, screen) - 1, DisplayHeight(display, screen) - 1);
    EXPECT_EQ(player->mousePosition.x, w);
    EXPECT_EQ(player->mousePosition.y, h);
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    XFlush(display);
    HandleUntilWindowEvent(ButtonRelease);
}

TEST_F(PlayerWindowTest, LeavingTheWindowEndsThePointerUnlessAPressIsDraggedOut) {
    InstallPlayerWindowInput();
    View::s_input.pointer = [](CorePlayer* p, int32_t kind, int32_t x, int32_t y, int32_t clicks) {
        g_pointer.push_back({kind, x, y});
        return p->HandlePointerEvent(kind, x, y, clicks);
    };
    ShowAndWaitForExpose();
    const int screen = DefaultScreen(display);
    const int outsideX = DisplayWidth(display, screen) - 1, outsideY = DisplayHeight(display, screen) - 1;
    // Moves the pointer and handles events until the window saw it cross, and those after.
    const auto crossTo = [&](int x, int y, int crossing) {
        XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
        XFlush(display);
        HandleUntilWindowEvent(crossing);
        HandlePending();  // the motion that came with it
    };
    const auto kinds = [] {
        std::vector<int32_t> out;
        for (const PointerRecord& r : g_pointer) out.push_back(r.kind);
        return out;
    };
    XTestFakeMotionEvent(display, screen, outsideX, outsideY, CurrentTime);
    HandlePending();
    g_pointer.clear();

    crossTo(10, 10, EnterNotify);
    EXPECT_FALSE(player->mouseOutside);
    ASSERT_FALSE(g_pointer.empty());
    EXPECT_EQ(g_pointer.front().kind, CorePlayer::kMouseMove) << "entering moves the pointer over the stage";
    g_pointer.clear();
    crossTo(outsideX, outsideY, LeaveNotify);
    EXPECT_EQ(kinds(), (std::vector<int32_t>{CorePlayer::kMouseMove, CorePlayer::kMouseGone}));
    EXPECT_TRUE(player->mouseOutside);

    // A press dragged out stays the press's: no pointer-gone until its release.
    crossTo(10, 10, EnterNotify);
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    g_pointer.clear();
    crossTo(outsideX, outsideY, LeaveNotify);
    const std::vector<int32_t> dragged = kinds();
    EXPECT_EQ(std::count(dragged.begin(), dragged.end(), CorePlayer::kMouseGone), 0);
    EXPECT_EQ(std::count(dragged.begin(), dragged.end(), CorePlayer::kMouseDown), 1);
    g_pointer.clear();
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    HandlePending();
    EXPECT_EQ(kinds(), (std::vector<int32_t>{CorePlayer::kMouseUp, CorePlayer::kMouseGone}))
        << "the release outside ends the press, then the pointer's stay";
    View::s_input = ViewInputHooks{};
}

// What a key press gives script: the record's character or special code, its key code, the
// character code of the keyboard events, the location and the Shift and Control flags.
struct KeyHeard {
    int32_t character;
    bool special;
    int32_t keyCode;
    int32_t charCode;
    int32_t location;
    bool shift;
    bool control;
    friend bool operator==(const KeyHeard&, const KeyHeard&) = default;
};

std::ostream& operator<<(std::ostream& out, const KeyHeard& k) {
    return out << "{char " << k.character << (k.special ? " special" : "") << ", keyCode " << k.keyCode << ", charCode "
               << k.charCode << ", location " << k.location << (k.shift ? ", shift" : "")
               << (k.control ? ", control" : "") << "}";
}

// A key as the player was handed it through the View.
struct KeySeen {
    PlatformKeyEvent key;
    bool down;
};
std::vector<KeySeen> g_keys;

// The key code is the one script reads (an old movie's character keys get it from the character).
KeyHeard Heard(const KeySeen& seen) {
    PlatformKeyEvent key = seen.key;
    const bool special = key.flags[PlatformKeyEvent::kSpecialKeyFlag];
    return {
        key.code,     special,     key.GetScriptKeyCode(), special ? SpecialKeyAscii(key.code) : key.code, key.value,
        key.flags[1], key.flags[2]};
}

// XTest types keysyms into the focused window: each key press becomes the record script reads,
// modifiers and locks included, and Control with A, C, V and X the clipboard commands.
TEST_F(PlayerWindowTest, XTestKeysBecomeTheirKeyRecords) {
    std::vector<KeySeen>& heard = g_keys;
    View::s_keys.key = [](CorePlayer*, PlatformKeyEvent& key, bool down, bool*) {
        g_keys.push_back({key, down});
        return true;
    };
    ShowAndWaitForExpose();
    XSetInputFocus(display, window->GetWindow(), RevertToParent, CurrentTime);
    XSync(display, False);
    int32_t released = 0;
    // Presses the keysyms in order, releases them in reverse, and waits for the releases.
    auto type = [&](const std::vector<KeySym>& keys) {
        heard.clear();
        for (KeySym sym : keys) {
            const KeyCode code = XKeysymToKeycode(display, sym);
            ASSERT_NE(code, 0) << XKeysymToString(sym);
            XTestFakeKeyEvent(display, code, True, CurrentTime);
        }
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
        XFlush(display);
        released = 0;
        HandleUntil([&] {
            released = 0;
            for (const KeySeen& e : heard) released += e.down ? 0 : 1;
            return released == static_cast<int32_t>(keys.size());
        });
    };
    constexpr int32_t S = kKeyLocationStandard;
    constexpr int32_t L = kKeyLocationLeft;
    constexpr int32_t R = kKeyLocationRight;
    constexpr int32_t N = kKeyLocationNumPad;
    struct Case {
        const char* what;
        std::vector<KeySym> keys;
        KeyHeard last;  // the last key's press
    };
    const std::vector<Case> cases = {
        {"a", {XK_a}, {'a', false, 65, 'a', S, false, false}},
        {"shift a", {XK_Shift_L, XK_a}, {'A', false, 65, 'A', S, true, false}},
        {"left shift", {XK_Shift_L}, {0, false, 16, 0, L, false, false}},
        {"right shift", {XK_Shift_R}, {0, false, 16, 0, R, false, false}},
        {"right control", {XK_Control_R}, {0, false, 17, 0, R, false, false}},
        {"digit 7", {XK_7}, {'7', false, 55, '7', S, false, false}},
        {"shifted semicolon", {XK_Shift_R, XK_semicolon}, {':', false, 186, ':', S, true, false}},
        {"F1", {XK_F1}, {0, false, 112, 0, S, false, false}},
        {"F12", {XK_F12}, {0, false, 123, 0, S, false, false}},
        {"left", {XK_Left}, {kSpecialLeft, true, 37, 0, S, false, false}},
        {"down", {XK_Down}, {kSpecialDown, true, 40, 0, S, false, false}},
        {"page up", {XK_Prior}, {kSpecialPageUp, true, 33, 0, S, false, false}},
        {"delete", {XK_Delete}, {kSpecialDelete, true, 46, 127, S, false, false}},
        {"backspace", {XK_BackSpace}, {kSpecialBackspace, true, 8, 8, S, false, false}},
        {"escape", {XK_Escape}, {kSpecialEscape, true, 27, 27, S, false, false}},
        {"enter", {XK_Return}, {kSpecialEnter, true, 13, 13, S, false, false}},
        {"space", {XK_space}, {' ', false, 32, ' ', S, false, false}},
        {"tab", {XK_Tab}, {kSpecialTab, true, 9, 9, S, false, false}},
        {"shift tab", {XK_Shift_L, XK_Tab}, {kSpecialTab, true, 9, 9, S, true, false}},
        {"keypad plus", {XK_KP_Add}, {'+', false, 107, '+', N, false, false}},
        {"keypad enter", {XK_KP_Enter}, {kSpecialEnter, true, 13, 13, N, false, false}},
        {"keypad 1 without num lock", {XK_KP_End}, {kSpecialEnd, true, 35, 0, N, false, false}},
        {"control c", {XK_Control_L, XK_c}, {kSpecialCopy, true, 67, 0, S, false, false}},
        {"control v", {XK_Control_L, XK_v}, {kSpecialPaste, true, 86, 0, S, false, false}},
        {"control x", {XK_Control_R, XK_x}, {kSpecialCut, true, 88, 0, S, false, false}},
        {"control a", {XK_Control_L, XK_a}, {kSpecialSelectAll, true, 65, 0, S, false, false}},
        {"control b", {XK_Control_L, XK_b}, {'b', false, 66, 'b', S, false, true}},
    };
    for (const Case& c : cases) {
        type(c.keys);
        ASSERT_FALSE(heard.empty()) << c.what;
        const KeySeen* last = nullptr;
        for (const KeySeen& e : heard) {
            if (e.down) last = &e;
        }
        ASSERT_NE(last, nullptr) << c.what;
        EXPECT_EQ(Heard(*last), c.last) << c.what;
    }

    // Caps Lock types capitals on unshifted letters with their own key code, until it is pressed again.
    type({XK_Caps_Lock});
    EXPECT_EQ(Heard(heard.front()), (KeyHeard{0, false, 20, 0, S, false, false}));
    type({XK_q});
    EXPECT_EQ(Heard(heard.front()), (KeyHeard{'Q', false, 81, 'Q', S, false, false}));
    type({XK_Caps_Lock});
    type({XK_q});
    EXPECT_EQ(Heard(heard.front()), (KeyHeard{'q', false, 81, 'q', S, false, false}));
    View::s_keys = ViewKeyHooks{};
}

// The keyboard focus coming to the window makes its player active; the focus going to another
// window makes it inactive.
TEST_F(PlayerWindowTest, KeyboardFocusMakesThePlayerActiveAndInactive) {
    ShowAndWaitForExpose();
    auto focusTo = [&](::Window target, int type) {
        XSetInputFocus(display, target, RevertToNone, CurrentTime);
        XFlush(display);
        HandleUntilWindowEvent(type);
    };
    focusTo(window->GetWindow(), FocusIn);
    EXPECT_TRUE(player->playerActive());
    const ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    focusTo(other, FocusOut);
    EXPECT_FALSE(player->playerActive());
    focusTo(window->GetWindow(), FocusIn);
    EXPECT_TRUE(player->playerActive());
    XDestroyWindow(display, other);
}

// Headless, the same View and surface draw into the canvas alone.
TEST(PlayerHeadless, TheSamePathDrawsIntoTheCanvas) {
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(DwzSceneStageSize(kScene, &width, &height));
    TestCollector collector;
    WindowPlayer player(collector.gc());
    LoadMovie(&player, MakeDwzScene(kScene, false), width, height);
    View view(&player, player.GetDisplayList());
    view.SetClient(new MacViewClient(&view, nullptr, width, height));
    DisplayStageRenderer renderer(player.GetDisplayList());
    view.SetStageRenderer(&renderer);
    player.SetView(&view);
    view.UpdateScreen();
    ASSERT_NE(view.GetScreenSurface(), nullptr);
    cairo_surface_t* expected = DwzSceneImage(kScene, 0);
    ASSERT_NE(expected, nullptr);
    const FrameComparison cmp = CompareWithCairo(StagePixels(&view), expected);
    cairo_surface_destroy(expected);
    EXPECT_GE(cmp.psnr, 40.0);
    player.SetView(nullptr);
}

// Two input fields of a newer movie, one above the other.
constexpr int32_t kFieldsWidth = 240, kFieldsHeight = 120;
constexpr uint16_t kFontId = 1, kFieldId = 2;
constexpr int32_t kTwips = 20;

std::vector<uint8_t> FieldsMovie() {
    DwzWriter writer(10, SRECT{0, kFieldsWidth * kTwips, 0, kFieldsHeight * kTwips}, 12 << 8);
    writer.SetBackgroundColor(0xFFFFFF);
    std::string error;
    const std::vector<uint8_t> font =
        DwzFontBodyWithLayout(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, u"abcde", &error);
    EXPECT_FALSE(font.empty()) << error;
    writer.Tag(kTagDefineFont3, font);
    DwzEditText field;
    field.fontId = kFontId;
    field.height = 16 * kTwips;
    field.rgba = 0x000000FFu;
    field.initialText = "";
    writer.DefineEditText(kFieldId, SRECT{0, 4000, 0, 600}, field);
    for (uint16_t depth : {1, 2}) {
        GeomMatrix at;
        GeomMatrix::SetScaleFixed(0x10000, 0x10000, &at);
        at.tx = 10 * kTwips, at.ty = (depth == 1 ? 10 : 60) * kTwips;
        writer.PlaceObject2(depth, kFieldId, &at, nullptr, nullptr);
    }
    writer.ShowFrame();
    return writer.Finish(false);
}

// What a key press raised for script on the focused object, and whether script could read the
// clipboard while it ran.
struct ScriptPress {
    std::string type;
    std::u16string text;
    bool clipboardOpen;
    friend bool operator==(const ScriptPress&, const ScriptPress&) = default;
};

std::ostream& operator<<(std::ostream& out, const ScriptPress& p) {
    return out << "{" << p.type << " " << std::string(p.text.begin(), p.text.end()) << (p.clipboardOpen ? " open" : "")
               << "}";
}

class PlayerWindowFieldsTest : public PlayerWindowTest {
protected:
    void SetUp() override {
        EditTextObject::Install(&m_fields);
        PlayerWindowTest::SetUp();
        player->hitTest = &m_hits;
        InstallPlayerWindowInput();
        player->scriptKeyPressEvent = [this](const char* type, const std::u16string* text, bool* heard) {
            presses.push_back({type, text != nullptr ? *text : u"", player->clipboardAccessTime >= 0});
            *heard = true;
            return true;
        };
    }
    void TearDown() override {
        View::s_keys = ViewKeyHooks{};
        View::s_input = ViewInputHooks{};
        PlayerWindowTest::TearDown();
        EditTextObject::Uninstall();
    }
    std::vector<uint8_t> Movie(int32_t* w, int32_t* h) override {
        *w = kFieldsWidth;
        *h = kFieldsHeight;
        return FieldsMovie();
    }
    // Presses the keysyms in order, releases them in reverse, and handles the window's events
    // until it has handled the last release.
    void Type(const std::vector<KeySym>& keys) {
        for (KeySym sym : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), True, CurrentTime);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
        XFlush(display);
        size_t released = 0;
        while (released < keys.size()) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyRelease && event.xany.window == window->GetWindow()) ++released;
            window->HandleEvent(event);
        }
    }
    std::u16string TextOf(SObject* field) {
        RichEdit* edit = EditTextObject::Get(field);
        return edit != nullptr ? edit->GetTextUTF16(0, edit->textLength()) : u"?";
    }
    SObject* Field(int32_t depth) { return player->GetDisplayList()->Root()->FindChild(depth); }

    std::vector<ScriptPress> presses;

private:
    DeviceFieldHost m_fields;
    DisplayHitTest m_hits;
};

const auto* const kFontEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

// XTest typing in the window: without a focused field Control with C, V, X and A and a letter
// reach script as the clipboard commands and "textInput" (the clipboard open only during the
// paste); Tab, Tab and Shift-Tab take the focus down the fields and back up, each field takes
// the letters typed into it, and there the clipboard keys edit the field instead.
TEST_F(PlayerWindowFieldsTest, TypingTabsAndClipboardKeysFollowTheFocus) {
    ShowAndWaitForExpose();
    XSetInputFocus(display, window->GetWindow(), RevertToParent, CurrentTime);
    XSync(display, False);
    SObject* upper = Field(1);
    SObject* lower = Field(2);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);

    for (KeySym letter : {XK_c, XK_v, XK_x, XK_a}) Type({XK_Control_L, letter});
    Type({XK_q});
    EXPECT_EQ(presses, (std::vector<ScriptPress>{{"copy", u"", false},
                                                 {"paste", u"", true},
                                                 {"cut", u"", false},
                                                 {"selectAll", u"", false},
                                                 {"textInput", u"q", false}}));
    EXPECT_EQ(player->clipboardAccessTime, -1);
    presses.clear();

    DisplayList* list = player->GetDisplayList();
    Type({XK_Tab});
    EXPECT_EQ(list->textFocusObject, upper);
    Type({XK_a});
    Type({XK_Shift_L, XK_b});
    Type({XK_Tab});
    EXPECT_EQ(list->textFocusObject, lower);
    Type({XK_c});
    Type({XK_d});
    Type({XK_Shift_L, XK_Tab});
    EXPECT_EQ(list->textFocusObject, upper);
    Type({XK_e});
    Type({XK_BackSpace});
    Type({XK_e});
    EXPECT_EQ(TextOf(upper), u"aBe");
    EXPECT_EQ(TextOf(lower), u"cd");
    // Select all and cut empty the field, paste brings the text back: the field's own commands.
    Type({XK_Control_L, XK_a});
    Type({XK_Control_L, XK_x});
    EXPECT_EQ(TextOf(upper), u"");
    Type({XK_Control_L, XK_v});
    Type({XK_Control_L, XK_v});
    EXPECT_EQ(TextOf(upper), u"aBeaBe");
    EXPECT_TRUE(presses.empty()) << presses.front();
}

// The View's text input reaches the focused field: committed text, a composition shown in place
// with its range, ended into the text; without a field (and no script client) nothing takes it.
TEST_F(PlayerWindowFieldsTest, TextInputAndCompositionReachTheFocusedField) {
    ShowAndWaitForExpose();
    XSetInputFocus(display, window->GetWindow(), RevertToParent, CurrentTime);
    XSync(display, False);
    EXPECT_FALSE(view->InsertText(u"x"));
    int32_t start = -1, end = -1;
    EXPECT_FALSE(view->GetSelectedRange(&start, &end));
    Type({XK_Tab});
    SObject* upper = Field(1);
    ASSERT_EQ(player->GetDisplayList()->textFocusObject, upper);
    EXPECT_TRUE(view->InsertText(u"ab"));
    EXPECT_EQ(TextOf(upper), u"ab");
    view->SetSelectedRange(2, 0);
    ASSERT_TRUE(view->GetSelectedRange(&start, &end));
    EXPECT_EQ(std::pair(start, end), std::pair(0, 2));  // ordered
    view->SetSelectedRange(2, 2);
    EXPECT_FALSE(view->GetCompositionRange(&start, &end));
    EXPECT_TRUE(view->SetCompositionText(u"\u304B\u306A", 1, 1));
    EXPECT_EQ(TextOf(upper), u"ab\u304B\u306A");
    ASSERT_TRUE(view->GetCompositionRange(&start, &end));
    EXPECT_EQ(std::pair(start, end), std::pair(2, 4));
    std::u16string shown;
    ASSERT_TRUE(view->GetTextInRange(1, 3, &shown));
    EXPECT_EQ(shown, u"b\u304B");
    EXPECT_FALSE(view->GetTextInRange(3, 1, &shown));
    SRECT caret;
    ASSERT_TRUE(view->GetCharacterRect(2, 2, &caret));
    EXPECT_GE(caret.xmin, 10 * kTwips);  // right of the field's left edge, in stage twips
    view->GetCompositionClauses().push_back({0, 2, XimPreedit::kClause});
    view->EndComposition(false);
    EXPECT_EQ(TextOf(upper), u"ab\u304B\u306A");
    EXPECT_FALSE(view->GetCompositionRange(&start, &end));
    EXPECT_TRUE(view->GetCompositionClauses().empty());
    EXPECT_TRUE(view->GetCompositionString().empty());
    // The keyboard focus leaving the window ends a composition it shows.
    view->SetSelectedRange(4, 4);
    view->SetCompositionText(u"x", 1, 1);
    const ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 4, 4, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    XSetInputFocus(display, other, RevertToNone, CurrentTime);
    XFlush(display);
    HandleUntil([&] { return !player->playerActive(); });
    EXPECT_TRUE(view->GetCompositionString().empty());
    EXPECT_FALSE(view->GetCompositionRange(&start, &end));
    EXPECT_EQ(TextOf(upper), u"ab\u304B\u306Ax");
    XDestroyWindow(display, other);
}

// The locale's own input method (no server: Xlib composes from its table) turns a dead key and
// a letter into one character, a key record of its own: one "textInput" without a focused field,
// the field's text with one.
class PlayerWindowComposeTest : public PlayerWindowFieldsTest {
protected:
    void SetUp() override {
        ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
        ASSERT_NE(XSetLocaleModifiers("@im=none"), nullptr);
        PlayerWindowFieldsTest::SetUp();
    }
    void TearDown() override {
        PlayerWindowFieldsTest::TearDown();
        setlocale(LC_ALL, "C");
    }
    // Puts the keysym on a key that has none.
    KeyCode MapSpareKey(KeySym sym) {
        int first = 0, last = 0;
        XDisplayKeycodes(display, &first, &last);
        for (int code = last; code >= first; --code) {
            int perCode = 0;
            KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(code), 1, &perCode);
            bool spare = true;
            for (int i = 0; i < perCode; ++i) spare = spare && syms[i] == NoSymbol;
            XFree(syms);
            if (!spare) continue;
            XChangeKeyboardMapping(display, code, 1, &sym, 1);
            // The server has the mapping once the request's reply came; the keyboard extension
            // refreshes this connection's copy without a core notice.
            XSync(display, False);
            XMappingEvent changed{};
            changed.type = MappingNotify;
            changed.display = display;
            changed.request = MappingKeyboard;
            changed.first_keycode = code;
            changed.count = 1;
            XRefreshKeyboardMapping(&changed);
            return static_cast<KeyCode>(code);
        }
        return 0;
    }
    // Shows the window with the keyboard focus and puts the dead acute on a spare key (0: none).
    KeyCode ShowFocusedWithDeadKey() {
        ShowAndWaitForExpose();
        XSetInputFocus(display, window->GetWindow(), RevertToParent, CurrentTime);
        XSync(display, False);
        return MapSpareKey(XK_dead_acute);
    }
    // The dead key pressed and released, then the letter; handled until both releases were.
    void Compose(KeyCode dead, KeySym letter) {
        XTestFakeKeyEvent(display, dead, True, CurrentTime);
        XTestFakeKeyEvent(display, dead, False, CurrentTime);
        const KeyCode code = XKeysymToKeycode(display, letter);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        for (int released = 0; released < 2;) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyRelease && event.xany.window == window->GetWindow()) ++released;
            window->HandleEvent(event);
        }
    }
};

TEST_F(PlayerWindowComposeTest, ADeadKeyAndALetterTypeOneComposedCharacter) {
    const KeyCode dead = ShowFocusedWithDeadKey();
    ASSERT_NE(dead, 0);
    Compose(dead, XK_e);
    EXPECT_EQ(presses, (std::vector<ScriptPress>{{"textInput", u"\u00E9", false}}));
    Type({XK_Tab});
    SObject* upper = Field(1);
    ASSERT_EQ(player->GetDisplayList()->textFocusObject, upper);
    Compose(dead, XK_e);
    Type({XK_a});
    EXPECT_EQ(TextOf(upper), u"\u00E9a");
}

TEST_F(PlayerWindowComposeTest, EndingTheCompositionDropsTheInputMethodsPendingDeadKey) {
    const KeyCode dead = ShowFocusedWithDeadKey();
    ASSERT_NE(dead, 0);
    XTestFakeKeyEvent(display, dead, True, CurrentTime);
    XTestFakeKeyEvent(display, dead, False, CurrentTime);
    XFlush(display);
    for (bool released = false; !released;) {
        XEvent event;
        XNextEvent(display, &event);
        released = event.type == KeyRelease && event.xany.window == window->GetWindow();
        window->HandleEvent(event);
    }
    view->AbandonComposition(false);
    Type({XK_e});
    EXPECT_EQ(presses, (std::vector<ScriptPress>{{"textInput", u"e", false}})) << "the letter alone, not composed";
}

// The script input method's mode is the U.S. layout's; no mode can be selected; with the input
// method off the dead key types nothing and the letter types itself, and on again it composes.
TEST_F(PlayerWindowComposeTest, TheInputMethodsModeAndItsSwitch) {
    const KeyCode dead = ShowFocusedWithDeadKey();
    ASSERT_NE(dead, 0);
    EXPECT_EQ(view->GetIMEConversionMode(), "ALPHANUMERIC_HALF");
    for (const char* mode : {"ALPHANUMERIC_HALF", "JAPANESE_HIRAGANA", "UNKNOWN", ""})
        EXPECT_FALSE(view->SetIMEConversionMode(mode)) << mode;
    view->EnableIME(false);
    EXPECT_FALSE(view->IsIMEEnabled());
    Compose(dead, XK_e);
    view->EnableIME(true);
    Compose(dead, XK_e);
    EXPECT_EQ(presses, (std::vector<ScriptPress>{{"textInput", u"e", false}, {"textInput", u"\u00E9", false}}));
}

// What the drop target heard, in order.
class RecordingDropTarget final : public PlayerDropTarget {
public:
    void DragEnter(const std::vector<std::string>& files, const SPOINT& p) override {
        std::string line = "enter";
        for (const std::string& f : files) line += " " + f;
        heard.push_back(line + At(p));
    }
    void DragOver(const SPOINT& p) override { heard.push_back("over" + At(p)); }
    void DragDrop(const SPOINT& p) override { heard.push_back("drop" + At(p)); }
    void DragExit() override { heard.push_back("exit"); }
    std::vector<std::string> heard;

private:
    static std::string At(const SPOINT& p) { return " at " + std::to_string(p.x) + "," + std::to_string(p.y); }
};

// A two-file uri-list dragged over the window: the files at the player point under the pointer,
// then the drop with the same point, and the source hears a finished copy; a drag of text only
// is refused at every position and at the drop and never reaches the drop target.
TEST_F(PlayerWindowTest, FilesDroppedOnTheWindowReachTheDropTarget) {
    ShowAndWaitForExpose();
    RecordingDropTarget target;
    window->SetDropTarget(&target);
    std::vector<std::string> traced;
    SetPlayerTraceObserver([&](const char* line) {
        const std::string text(line);
        if (text.starts_with("Dragging") || text.starts_with("PerformDrag")) traced.push_back(text);
    });
    const auto untilIn = [&](XdndTestSource& source, const std::function<bool()>& done) {
        while (!done()) {
            XEvent e;
            XNextEvent(display, &e);
            if (!source.Handle(e)) window->HandleEvent(e);
        }
    };
    const auto run = [&](XdndTestSource& source, ::Atom type) {
        const auto until = [&](const std::function<bool()>& done) { untilIn(source, done); };
        source.Enter(type);
        source.Position(10, 20);
        until([&] { return source.statuses.size() == 1; });
        source.Position(30, 40);
        until([&] { return source.statuses.size() == 2; });
        source.Drop();
        until([&] { return source.finished; });
    };
    // The window is at the root's origin: root points are window pixels (20 twips each here).
    const SPOINT first = view->WindowToStage(10, 20);
    const SPOINT second = view->WindowToStage(30, 40);
    {
        XdndTestSource files(display, window->GetWindow());
        files.data = "file:///tmp/one.dwz\r\nfile:///tmp/two%20words.txt\r\n";
        run(files, files.InternAtom("text/uri-list"));
        EXPECT_EQ(files.statuses, (std::vector<bool>{true, true}));
        EXPECT_TRUE(files.finishedAccepted);
    }
    const auto at = [](const SPOINT& p) { return " at " + std::to_string(p.x) + "," + std::to_string(p.y); };
    EXPECT_EQ(target.heard, (std::vector<std::string>{"enter /tmp/one.dwz /tmp/two words.txt" + at(first),
                                                      "over" + at(second), "drop" + at(second)}));
    target.heard.clear();
    {
        XdndTestSource text(display, window->GetWindow());
        text.data = "file:///tmp/not-offered";
        run(text, text.InternAtom("UTF8_STRING"));
        EXPECT_EQ(text.statuses, (std::vector<bool>{false, false}));
        EXPECT_FALSE(text.finishedAccepted);
    }
    EXPECT_TRUE(target.heard.empty());
    // Each step of a drag leaves its trace line, a drag that leaves again included.
    const std::vector<std::string> dropped = {"DraggingEntered\n", "DraggingUpdated\n", "DraggingUpdated\n",
                                              "PerformDragOperation\n"};
    std::vector<std::string> twice = dropped;
    twice.insert(twice.end(), dropped.begin(), dropped.end());
    EXPECT_EQ(traced, twice);
    traced.clear();
    {
        XdndTestSource passing(display, window->GetWindow());
        passing.Enter(passing.InternAtom("text/uri-list"));
        passing.Leave();
        untilIn(passing, [&] { return traced.size() == 2; });
    }
    EXPECT_EQ(traced, (std::vector<std::string>{"DraggingEntered\n", "DraggingExited\n"}));
    SetPlayerTraceObserver(nullptr);
    window->SetDropTarget(nullptr);
}

}  // namespace

// Headless full screen with a source rectangle: the buffer is the source's size, the layout
// letterboxes it into the screen, and screen points map back to the stage points they show.
TEST(PlayerHeadless, TheFullScreenLayoutLetterboxesTheSourceRectangle) {
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(DwzSceneStageSize(kScene, &width, &height));
    TestCollector collector;
    WindowPlayer player(collector.gc());
    LoadMovie(&player, MakeDwzScene(kScene, false), width, height);
    View view(&player, player.GetDisplayList());
    auto* client = new MacViewClient(&view, nullptr, 1920, 1200);
    view.SetClient(client);
    DisplayStageRenderer renderer(player.GetDisplayList());
    view.SetStageRenderer(&renderer);
    player.SetView(&view);
    SPOINT point;
    EXPECT_EQ(client->ScreenToStage(uint32_t{300} << 16 | 200, &point), 200) << "windowed: unchanged";
    EXPECT_EQ(point, (SPOINT{300, 200}));

    player.fullScreenRect = SRECT{0, 640, 0, 480};
    ASSERT_TRUE(view.SetFullScreen(true, false));
    SRECT client_rect;
    view.GetClientRect(&client_rect);
    EXPECT_EQ(client_rect, (SRECT{0, 640, 0, 480}));
    ASSERT_NE(view.GetScreenSurface(), nullptr);
    EXPECT_EQ(view.GetScreenSurface()->GetStageBuffer()->CanvasWidth(), 640);
    SRECT src, dst, bars[2];
    DisplaySize screen;
    ASSERT_EQ(view.GetScreenSurface()->GetLayout(&src, &dst, bars, &screen), 2);
    EXPECT_EQ(src, (SRECT{0, 640, 0, 480}));
    EXPECT_EQ(dst, (SRECT{160, 1760, 0, 1200}));
    EXPECT_EQ(bars[0], (SRECT{0, 160, 0, 1200}));
    EXPECT_EQ(bars[1], (SRECT{1760, 1920, 0, 1200}));
    EXPECT_EQ(screen, (DisplaySize{1920, 1200}));
    // The letterbox's inverse: 2.5 screen pixels a stage pixel, 160 to the left.
    EXPECT_EQ(client->ScreenToStage(uint32_t{480} << 16 | 600, &point), 240);
    EXPECT_EQ(point, (SPOINT{128, 240}));

    // A source of the screen's shape fills it without bars.
    client->SetHeadlessSize(1920, 1080);
    player.fullScreenRect = SRECT{0, 1920, 0, 1080};
    ASSERT_TRUE(view.UpdateBuffer(true));
    EXPECT_EQ(view.GetScreenSurface()->GetLayout(&src, &dst, bars, &screen), 0);
    EXPECT_EQ(dst, (SRECT{0, 1920, 0, 1080}));
    player.SetView(nullptr);
}

// One StageVideo node that the test places, standing for the script host's list.
ViewStageVideoPlane g_glPlane;
bool g_glPlaneMade = false;

// A stage of one colour and nothing on it.
std::vector<uint8_t> EmptyStage(int32_t width, int32_t height, uint32_t rgb) {
    DwzWriter writer(10, SRECT{0, width * 20, 0, height * 20}, 12 << 8);
    writer.SetBackgroundColor(rgb);
    writer.ShowFrame();
    return writer.Finish(false);
}

// On the GL compositor the View's layout hands a shown plane to the compositor with its window
// rectangle, pan and zoom: zoomed twice and panned right, the plane shows the right half of its
// picture over exactly its viewport, and the stage (transparent over video planes) shows its
// colour beside it.
TEST(PlayerHeadless, AGlVideoPlaneShowsItsPictureWhereTheLayoutPutsIt) {
#ifdef MESA_KEEPS_ITS_OWN
    __lsan::ScopedDisabler mesaKeepsItsOwn;
#endif
    constexpr int32_t kStageW = 80, kStageH = 60;
    constexpr int32_t kVideoW = 64, kVideoH = 32;
    TestCollector collector;
    WindowPlayer player(collector.gc());
    LoadMovie(&player, EmptyStage(kStageW, kStageH, 0x0000FF), kStageW, kStageH);
    View view(&player, player.GetDisplayList());
    view.SetClient(new MacViewClient(&view, nullptr, kStageW, kStageH));
    DisplayStageRenderer renderer(player.GetDisplayList());
    view.SetStageRenderer(&renderer);
    player.SetView(&view);
    view.SetAllowsGpu(true);
    view.SetAllowsGpuVideo(true);
    ASSERT_TRUE(view.UpdateBuffer(true));
    ASSERT_EQ(view.GetScreenSurface()->IsGPUComposited(), 1);
    auto* chain = dynamic_cast<OpenGLFlipChain*>(view.StageVideoPlaneSurface(0));
    ASSERT_NE(chain, nullptr);
    // The picture: dark on its left 24 columns, light elsewhere, no colour; zoomed twice about its
    // centre it would show columns 16-48, panned right 32-64.
    auto* frame = static_cast<OpenGLVideoFrame*>(chain->AcquireSlot(kVideoW, kVideoH));
    ASSERT_NE(frame, nullptr);
    std::vector<uint8_t> y(kVideoW * kVideoH), uv(kVideoW * kVideoH / 4, 128);
    for (int32_t row = 0; row < kVideoH; ++row)
        for (int32_t x = 0; x < kVideoW; ++x) y[row * kVideoW + x] = x < 24 ? 40 : 200;
    const uint8_t* planes[4] = {y.data(), uv.data(), uv.data(), nullptr};
    ASSERT_TRUE(frame->LockPlanes(nullptr));
    ASSERT_TRUE(frame->WriteFrame(planes, 0, kVideoH, kVideoW, kVideoW / 2, 0));
    frame->UnlockPlanes();
    ASSERT_TRUE(chain->PresentFrame(frame));
    chain->ReleaseFrame(frame);
    chain->width = kVideoW, chain->height = kVideoH;
    const float fullRange601[9] = {1.0f, 1.772f, 0.0f, 1.0f, -0.344136f, -0.714136f, 1.0f, 0.0f, 1.402f};
    chain->SetColorMatrix(fullRange601, 16, 0.0f);

    g_glPlane = ViewStageVideoPlane{};
    g_glPlaneMade = false;
    const double viewport[4] = {10, 20, 50, 40};
    std::copy(std::begin(viewport), std::end(viewport), g_glPlane.viewport);
    g_glPlane.zoom[0] = g_glPlane.zoom[1] = 2;
    g_glPlane.pan[0] = 1;
    g_glPlane.enabled = true;
    g_glPlane.surface = chain;
    const ViewStageVideoHooks saved = View::s_stageVideo;
    static int32_t stageTag = 0;
    View::s_stageVideo.stageOf = [](CorePlayer*) { return reinterpret_cast<StageObject*>(&stageTag); };
    View::s_stageVideo.length = [](StageObject*) { return g_glPlaneMade ? 1 : 0; };
    View::s_stageVideo.at = [](StageObject*, int32_t i) {
        return g_glPlaneMade && i == 0 ? reinterpret_cast<StageVideoObject*>(&g_glPlane) : nullptr;
    };
    View::s_stageVideo.create = [](StageObject*, int32_t plane) {
        if (plane != 0) return static_cast<StageVideoObject*>(nullptr);
        g_glPlaneMade = true;
        return reinterpret_cast<StageVideoObject*>(&g_glPlane);
    };
    View::s_stageVideo.destroyAll = [](StageObject*) { g_glPlaneMade = false; };
    View::s_stageVideo.describe = [](StageVideoObject*, ViewStageVideoPlane* out) { *out = g_glPlane; };
    View::s_stageVideo.placeChain = [](StageVideoSurface* c, const int32_t windowRect[4], const double pan[2],
                                       const double zoom[2], int32_t z) { c->PlaceInWindow(windowRect, pan, zoom, z); };
    view.InvalidateStageVideos(false);
    player.GetDisplayList()->InvalidateStage();
    view.UpdateScreen();
    std::unique_ptr<Canvas> shown(view.GetScreenSurface()->CaptureRect(SRECT{0, kStageW, 0, kStageH}, true));
    View::s_stageVideo = saved;
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->LockBits());
    int32_t wrong = 0;
    for (int32_t py = 0; py < kStageH; ++py)
        for (int32_t px = 0; px < kStageW; ++px) {
            uint32_t p;
            std::memcpy(&p, shown->GetBits() + int64_t{py} * shown->GetRowBytes() + px * 4, 4);
            const bool inPlane = px >= 10 && px < 50 && py >= 20 && py < 40;
            const uint32_t want = inPlane ? 0xC8C8C8u : 0x0000FFu;
            int32_t worst = 0;
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(int32_t((p >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)));
            if (worst > 2) ++wrong;
        }
    shown->UnlockBits(true);
    EXPECT_EQ(wrong, 0) << "pixels off the light half of the picture in the plane or the stage colour beside it";
    view.DestroyStageVideos();
    player.SetView(nullptr);
}

// The present's steps on the GL back-end are timed on the player's telemetry: the screen update
// (written however short), the stage buffer's lock and its upload at the unlock, and the swap
// inside the screen update; nothing is timed while the telemetry is not active.
TEST(PlayerHeadless, TheGlPresentTimesItsStepsOnTheTelemetry) {
#ifdef MESA_KEEPS_ITS_OWN
    __lsan::ScopedDisabler mesaKeepsItsOwn;
#endif
    struct Recorder final : zvm::PlayerTelemetry {
        uint64_t time = 0;
        std::vector<std::string> spans;  // name and force, in the order they closed
        uint64_t GetTime() override { return ++time; }
        void WriteStringMetric(const char*, const char*) override {}
        void WriteSpan(const char* name, uint64_t start, bool force) override {
            EXPECT_LE(start, time) << name;
            spans.push_back(std::string(name) + (force ? " forced" : ""));
        }
    };
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(DwzSceneStageSize(kScene, &width, &height));
    TestCollector collector;
    WindowPlayer player(collector.gc());
    LoadMovie(&player, MakeDwzScene(kScene, false), width, height);
    Recorder telemetry;
    player.telemetry = &telemetry;
    View view(&player, player.GetDisplayList());
    view.SetClient(new MacViewClient(&view, nullptr, width, height));
    DisplayStageRenderer renderer(player.GetDisplayList());
    view.SetStageRenderer(&renderer);
    player.SetView(&view);
    view.SetAllowsGpu(true);
    ASSERT_TRUE(view.UpdateBuffer(true));
    ASSERT_EQ(view.GetScreenSurface()->IsGPUComposited(), 1);
    view.UpdateScreen();
    EXPECT_TRUE(telemetry.spans.empty()) << "inactive telemetry times nothing";
    telemetry.active = true;
    player.GetDisplayList()->InvalidateStage();
    view.UpdateScreen();
    telemetry.active = false;
    const auto has = [&](const std::string& span) {
        return std::find(telemetry.spans.begin(), telemetry.spans.end(), span) != telemetry.spans.end();
    };
    EXPECT_TRUE(has(".rend.gl.lock")) << ::testing::PrintToString(telemetry.spans);
    EXPECT_TRUE(has(".rend.gl.unlock")) << ::testing::PrintToString(telemetry.spans);
    ASSERT_GE(telemetry.spans.size(), 2u);
    // The swap closes inside the screen update, which closes last.
    EXPECT_EQ(telemetry.spans[telemetry.spans.size() - 2], ".rend.gl.swap");
    EXPECT_EQ(telemetry.spans.back(), ".rend.screen forced");
    EXPECT_EQ(telemetry.nesting, 0);
    player.telemetry = nullptr;
    player.SetView(nullptr);
    view.ReleaseScreenSurface();
}

// Headless on the GL back-end: the view's StageVideo questions are answered by the compositor's
// planes (eight when the view allows GPU video, none otherwise).
TEST(PlayerHeadless, TheGlBackEndHostsTheStageVideoPlanes) {
#ifdef MESA_KEEPS_ITS_OWN
    __lsan::ScopedDisabler mesaKeepsItsOwn;
#endif
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(DwzSceneStageSize(kScene, &width, &height));
    TestCollector collector;
    WindowPlayer player(collector.gc());
    LoadMovie(&player, MakeDwzScene(kScene, false), width, height);
    View view(&player, player.GetDisplayList());
    view.SetClient(new MacViewClient(&view, nullptr, width, height));
    DisplayStageRenderer renderer(player.GetDisplayList());
    view.SetStageRenderer(&renderer);
    player.SetView(&view);
    view.SetAllowsGpu(true);
    ASSERT_TRUE(view.UpdateBuffer(true));
    ASSERT_EQ(view.GetScreenSurface()->IsGPUComposited(), 1);
    EXPECT_FALSE(view.HasStageVideoHost()) << "GPU video not allowed";
    EXPECT_EQ(view.StageVideoPlaneCount(), 0);
    EXPECT_EQ(view.StageVideoPlaneSurface(0), nullptr);
    // The debug setting makes software planes of the client's own, which its stage drawing shows.
    View::s_softwareStageVideo = true;
    EXPECT_EQ(view.GetStageVideoCount(), 8);
    EXPECT_NE(dynamic_cast<SoftwareFlipChain*>(view.StageVideoPlaneSurface(0)), nullptr);
    View::s_softwareStageVideo = false;

    view.SetAllowsGpuVideo(true);
    EXPECT_TRUE(view.HasStageVideoHost());
    EXPECT_EQ(view.StageVideoPlaneCount(), 8);
    StageVideoSurface* plane = view.StageVideoPlaneSurface(3);
    ASSERT_NE(plane, nullptr);
    EXPECT_NE(dynamic_cast<OpenGLStageVideo*>(plane), nullptr) << "the compositor's StageVideo surface";
    EXPECT_EQ(view.StageVideoPlaneSurface(3), plane) << "made once";
    EXPECT_EQ(view.StageVideoPlaneSurface(8), nullptr);
    EXPECT_EQ(view.StageVideoColorSpaces(3), (std::vector<int32_t>{0, 16, 1, 17, 2, 18, 3, 19, 6}));
    EXPECT_TRUE(view.StageVideoHardware());
    EXPECT_EQ(view.StageVideoDriverDescription().rfind("NSOpenGL,", 0), 0u);
    // The stage still presents with its planes registered.
    view.UpdateScreen();
    player.SetView(nullptr);
}
