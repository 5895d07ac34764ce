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

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/Canvas.h"
#include "core/CorePlayer.h"
#include "core/DisplayContext.h"
#include "core/View.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "desktop/X11Connection.h"
#include "desktop/testing/XvfbServer.h"
#include "dwz/DwzSceneDrawing.h"
#include "dwz/DwzScenes.h"
#include "products/player/osx/window/DisplayStageRenderer.h"
#include "products/player/osx/window/MacViewClient.h"
#include "products/player/osx/window/PlayerKeyTranslation.h"
#include "products/player/osx/window/PlayerWindowInput.h"
#include "products/player/osx/window/ZV_ZVWindow.h"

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
    int32_t now = 1000;
};

// Pushes the scene's movie into the player and shows its frame at width x height pixels.
void LoadScene(CorePlayer* player, int32_t width, int32_t height) {
    const std::vector<uint8_t> bytes = MakeDwzScene(kScene, false);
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

// The number of pixels whose colour in the window differs from the canvas.
// The back-end's stage buffer as the rasterizer's canvas (its pixels, not a copy).
MemoryCanvas StagePixels(View* view) {
    MemoryCanvas pixels;
    Canvas* stage = view->GetScreenSurface() != nullptr ? view->GetScreenSurface()->GetStageBuffer() : nullptr;
    if (stage == nullptr || !stage->LockBits(nullptr, 0)) return pixels;
    pixels.Wrap(stage->GetBits(), stage->CanvasWidth(), stage->CanvasHeight(), stage->GetRowBytes());
    stage->UnlockBits(true);
    return pixels;
}

int64_t DifferingPixels(Display* display, ::Window window, const MemoryCanvas& canvas) {
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(canvas.Width()),
                              static_cast<unsigned>(canvas.Height()), AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    int64_t differing = 0;
    for (int32_t y = 0; y < canvas.Height(); ++y) {
        for (int32_t x = 0; x < canvas.Width(); ++x) {
            const uint32_t shown = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
            if (shown != (canvas.Pixel(x, y) & 0xFFFFFF)) ++differing;
        }
    }
    XDestroyImage(image);
    return differing;
}

class PlayerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        m_connection = desktop::CX11Connection::open(m_server.displayName().c_str());
        ASSERT_NE(m_connection, nullptr);
        ASSERT_TRUE(DwzSceneStageSize(kScene, &width, &height));
        m_collector = std::make_unique<TestCollector>();
        player = std::make_unique<WindowPlayer>(m_collector->gc());
        LoadScene(player.get(), width, height);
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
    // Handles the window's events, blocking, until the predicate holds.
    template <class Done>
    void HandleUntil(Done done) {
        while (!done()) {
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
    XResizeWindow(display, window->GetWindow(), static_cast<unsigned>(newWidth), static_cast<unsigned>(newHeight));
    HandleUntil([&] { return window->Width() == newWidth && window->Height() == newHeight; });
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
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        window->HandleEvent(event);
    }
    EXPECT_EQ(DifferingPixels(display, window->GetWindow(), Canvas()), 0);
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
    EXPECT_EQ(g_pointer.back(), (PointerRecord{CorePlayer::kMouseMove, tx, ty}));

    struct Case {
        const char* what;
        unsigned button;
        std::vector<PointerRecord> heard;
    };
    const std::vector<Case> cases = {
        {"left", Button1, {{CorePlayer::kMouseDown, tx, ty}, {CorePlayer::kMouseUp, tx, ty}}},
        {"right", Button3, {{CorePlayer::kRightDown, tx, ty}, {CorePlayer::kRightUp, tx, ty}}},
        {"middle", Button2, {{CorePlayer::kMiddleDown, tx, ty}, {CorePlayer::kMiddleUp, tx, ty}}},
        {"wheel up", Button4, {{kWheelBase + 1, tx, ty}}},
        {"wheel down", Button5, {{kWheelBase - 1, tx, ty}}},
    };
    SObject* button = player->GetDisplayList()->Root()->FindChild(5);
    ASSERT_NE(button, nullptr);
    for (const Case& c : cases) {
        g_pointer.clear();
        int32_t released = 0;
        XTestFakeButtonEvent(display, c.button, True, CurrentTime);
        XFlush(display);
        XEvent event;
        // The press first: a left press over the button tracks it.
        do {
            XNextEvent(display, &event);
            window->HandleEvent(event);
        } while (event.type != ButtonPress);
        if (c.button == Button1) EXPECT_EQ(player->trackedButton, button);
        XTestFakeButtonEvent(display, c.button, False, CurrentTime);
        XFlush(display);
        do {
            XNextEvent(display, &event);
            window->HandleEvent(event);
            if (event.type == ButtonRelease) ++released;
        } while (released == 0);
        EXPECT_EQ(g_pointer, c.heard) << c.what;
    }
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

KeyHeard Heard(const PlayerKeyEvent& event) {
    const ZorvelKey& key = event.key;
    return {key.character,
            key.flags[kKeyFlagTranslated] != 0,
            key.keyCode,
            event.charCode,
            key.value,
            key.flags[kKeyFlagShift] != 0,
            key.flags[kKeyFlagControl] != 0};
}

// XTest types keysyms into the focused window: each key press becomes the record script reads,
// modifiers and locks included, and Control with A, C, V and X the clipboard commands.
TEST_F(PlayerWindowTest, XTestKeysBecomeTheirKeyRecords) {
    std::vector<PlayerKeyEvent> heard;
    window->SetKeyListener([&](const PlayerKeyEvent& event) { heard.push_back(event); });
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
            for (const PlayerKeyEvent& e : heard) released += e.down ? 0 : 1;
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
        const PlayerKeyEvent* last = nullptr;
        for (const PlayerKeyEvent& e : heard) {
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
    window->SetKeyListener({});
}

// The keyboard focus coming to the window makes its player active; the focus going to another
// window makes it inactive.
TEST_F(PlayerWindowTest, KeyboardFocusMakesThePlayerActiveAndInactive) {
    ShowAndWaitForExpose();
    auto focusTo = [&](::Window target, int type) {
        XSetInputFocus(display, target, RevertToNone, CurrentTime);
        XFlush(display);
        XEvent event;
        do {
            XNextEvent(display, &event);
            window->HandleEvent(event);
        } while (!(event.type == type && event.xany.window == window->GetWindow()));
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
    LoadScene(&player, width, height);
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

}  // namespace

// Headless full screen with a source rectangle: the buffer is the source's size, the layout
// letterboxes it into the screen, and screen points map back to the stage points they show.
TEST(PlayerHeadless, TheFullScreenLayoutLetterboxesTheSourceRectangle) {
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(DwzSceneStageSize(kScene, &width, &height));
    TestCollector collector;
    WindowPlayer player(collector.gc());
    LoadScene(&player, width, height);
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
    LoadScene(&player, width, height);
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

    view.SetAllowsGpuVideo(true);
    EXPECT_TRUE(view.HasStageVideoHost());
    EXPECT_EQ(view.StageVideoPlaneCount(), 8);
    StageVideoSurface* plane = view.StageVideoPlaneSurface(3);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(view.StageVideoPlaneSurface(3), plane) << "made once";
    EXPECT_EQ(view.StageVideoPlaneSurface(8), nullptr);
    EXPECT_EQ(view.StageVideoColorSpaces(3), (std::vector<int32_t>{0, 16, 1, 17, 2, 18, 3, 19, 6}));
    EXPECT_TRUE(view.StageVideoHardware());
    EXPECT_EQ(view.StageVideoDriverDescription().rfind("NSOpenGL,", 0), 0u);
    // The stage still presents with its planes registered.
    view.UpdateScreen();
    player.SetView(nullptr);
}
