// The screen camera on a private X server: after known rectangles are painted on the display,
// exactly the blocks they touch count a change, and the frame slot and the blocks' private
// copies hold what XGetImage reads of the display.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/camera/CameraFrameBuffer.h"
#include "core/camera/CoreCamera.h"
#include "core/camera/ScreenDataBlockGrid.h"
#include "core/camera/testing/CameraTesting.h"
#include "desktop/X11Desktop.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "desktop/testing/XvfbServer.h"
#include "desktopinput/InputInjector.h"
#include "desktopinput/testing/RecordingInputInjector.h"
#include "desktopinput/testing/XInputWindow.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "testpeers/waitfor.h"

// After GoogleTest: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Counts the frames the core takes.
class FrameCounter final : public CoreCameraClient {
public:
    void WakePlayer() override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_frames;
        }
        m_woken.notify_all();
    }
    int64_t frames() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_frames;
    }
    // Bounded so that a camera that stops delivering fails the test instead of hanging it.
    bool WaitFor(int64_t count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_woken.wait_for(hold, std::chrono::seconds(60), [&] { return m_frames >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_woken;
    int64_t m_frames = 0;
};

void CheckBlocks(ScreenDataBlockGrid* grid, const std::vector<uint8_t>& display);

struct Paint {
    int x, y, width, height;
    unsigned long color;
};

class ScreenCameraTest : public CameraTestHeap {
protected:
    void SetUp() override {
        CameraTestHeap::SetUp();
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        m_x = XOpenDisplay(m_server.displayName().c_str());
        ASSERT_NE(m_x, nullptr);
        auto desktop = desktop::CX11Desktop::open(m_server.displayName().c_str());
        ASSERT_NE(desktop, nullptr);
        m_camera = std::make_unique<PlatformScreenCamera>(desktop);
        auto* core = new CoreCamera("1");
        m_camera->SetCoreCamera(core);
        core->AttachDevice(m_camera.get());
        core->AddClient(&m_counter);
    }
    void TearDown() override {
        if (m_camera != nullptr) {
            CoreCamera* core = m_camera->coreCamera();
            while (core->users() > 0) core->AddUsers(-1);
            core->RemoveClient(&m_counter);
            m_camera.reset();
        }
        if (m_x != nullptr) XCloseDisplay(m_x);
        CameraTestHeap::TearDown();
    }
    CoreCamera& core() { return *m_camera->coreCamera(); }

    void Fill(const Paint& paint) {
        GC gc = XCreateGC(m_x, DefaultRootWindow(m_x), 0, nullptr);
        XSetForeground(m_x, gc, paint.color);
        XFillRectangle(m_x, DefaultRootWindow(m_x), gc, paint.x, paint.y, static_cast<unsigned>(paint.width),
                       static_cast<unsigned>(paint.height));
        XFreeGC(m_x, gc);
        XSync(m_x, False);
    }
    // The display as XGetImage reads it: blue, green, red rows, top first.
    std::vector<uint8_t> DisplayPixels() {
        XImage* image = XGetImage(m_x, DefaultRootWindow(m_x), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                uint8_t* p = &out[(static_cast<size_t>(y) * kWidth + x) * 3];
                p[0] = static_cast<uint8_t>(pixel), p[1] = static_cast<uint8_t>(pixel >> 8);
                p[2] = static_cast<uint8_t>(pixel >> 16);
            }
        XDestroyImage(image);
        return out;
    }
    // Read while holding the ring's one slot as a reader: the grab writes the blocks only while it
    // holds that slot.
    std::vector<int64_t> ChangeCounts() {
        for (;;) {
            CoreCamera::SlotLock read(&core(), false, core().CurrentSlot());
            if (read.acquired()) return ChangeCountsHeld();
            if (!m_counter.WaitFor(m_counter.frames() + 1)) return {};
        }
    }
    std::vector<int64_t> ChangeCountsHeld() {
        std::vector<int64_t> counts;
        ScreenDataBlockGrid* grid = m_camera->blockGrid();
        for (int64_t row = 0; row < grid->rows(); ++row)
            for (int64_t column = 0; column < grid->columns(); ++column)
                counts.push_back(grid->At(row, column)->changeCount);
        return counts;
    }

    desktop::testing::CXvfbServer m_server{kWidth, kHeight};
    Display* m_x = nullptr;
    FrameCounter m_counter;
    std::unique_ptr<PlatformScreenCamera> m_camera;
};

TEST_F(ScreenCameraTest, PaintedBlocksAloneChangeAndFramesEqualTheDisplay) {
    core().SetCodec("screen");
    m_camera->AddCaptureMode(CaptureMode{kWidth, kHeight, 20, 1, 0});
    core().SetMode(kWidth, kHeight, true, 20);
    core().AddUsers(1);
    ASSERT_EQ(m_camera->captureState(), PlatformScreenCamera::kCapturing);
    // Two frames: the first grab may come before the ring's size settled.
    ASSERT_TRUE(m_counter.WaitFor(2));
    ScreenDataBlockGrid* grid = m_camera->blockGrid();
    ASSERT_NE(grid, nullptr);
    // 1280 x 720 in blocks of 128: 10 columns, 6 rows, the top row 80 high.
    ASSERT_EQ(grid->columns(), 10);
    ASSERT_EQ(grid->rows(), 6);
    const std::vector<int64_t> before = ChangeCounts();

    const Paint paints[] = {{10, 10, 50, 30, 0xFF0000}, {700, 400, 200, 100, 0x20C040}, {1279, 719, 1, 1, 0x0000FF}};
    for (const Paint& paint : paints) Fill(paint);
    // A grab that starts after the paint sees it: two more frames make sure one did.
    const int64_t seen = m_counter.frames();
    ASSERT_TRUE(m_counter.WaitFor(seen + 2));
    const std::vector<int64_t> after = ChangeCounts();
    for (int64_t row = 0; row < grid->rows(); ++row)
        for (int64_t column = 0; column < grid->columns(); ++column) {
            const ScreenDataBlock* block = grid->At(row, column);
            // Rows count up from the bottom of the display.
            const int64_t left = column * 128, right = left + block->width;
            const int64_t bottom = kHeight - row * 128, top = bottom - block->height;
            bool touched = false;
            for (const Paint& paint : paints)
                touched = touched || (paint.x < right && left < paint.x + paint.width && paint.y < bottom &&
                                      top < paint.y + paint.height);
            const size_t i = static_cast<size_t>(row * grid->columns() + column);
            EXPECT_EQ(after[i] - before[i], touched ? 1 : 0) << "row " << row << " column " << column;
        }

    const std::vector<uint8_t> display = DisplayPixels();
    // The frame slot: top row first, red, green, blue.
    for (;;) {
        CoreCamera::SlotLock read(&core(), false, core().CurrentSlot());
        if (!read.acquired()) {
            ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 1));
            continue;
        }
        const uint8_t* frame = read.buffer()->data.get();
        size_t mismatches = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* f = frame + static_cast<size_t>(y) * core().RowBytes() + x * 3;
                const uint8_t* d = &display[(static_cast<size_t>(y) * kWidth + x) * 3];
                mismatches += f[0] != d[2] || f[1] != d[1] || f[2] != d[0];
            }
        EXPECT_EQ(mismatches, 0u);
        // The blocks the encoder codes: blue, green, red, lines bottom-up.
        CheckBlocks(grid, display);
        break;
    }

    // A still display: no block counts a change.
    const int64_t still = m_counter.frames();
    ASSERT_TRUE(m_counter.WaitFor(still + 2));
    EXPECT_EQ(ChangeCounts(), after);
}

void CheckBlocks(ScreenDataBlockGrid* grid, const std::vector<uint8_t>& display) {
    for (int64_t row = 0; row < grid->rows(); ++row)
        for (int64_t column = 0; column < grid->columns(); ++column) {
            const ScreenDataBlock* block = grid->At(row, column);
            size_t mismatches = 0;
            for (int64_t line = 0; line < block->height; ++line)
                for (int64_t x = 0; x < block->width; ++x) {
                    const int64_t y = kHeight - 1 - (row * 128 + line);
                    const uint8_t* p = block->pixels + (line * block->width + x) * 3;
                    const uint8_t* d = &display[(static_cast<size_t>(y) * kWidth + column * 128 + x) * 3];
                    mismatches += p[0] != d[0] || p[1] != d[1] || p[2] != d[2];
                }
            EXPECT_EQ(mismatches, 0u) << "row " << row << " column " << column;
        }
}

// Capture starting moves the player's window out of the way of the shared display, once.
TEST_F(ScreenCameraTest, StartingCaptureMovesThePlayersWindowAside) {
    int32_t moved = 0;
    PlatformScreenCamera::s_moveWindowAside = [&moved] { ++moved; };
    core().SetCodec("screen");
    m_camera->AddCaptureMode(CaptureMode{kWidth, kHeight, 20, 1, 0});
    core().SetMode(kWidth, kHeight, true, 20);
    core().AddUsers(1);
    ASSERT_EQ(m_camera->captureState(), PlatformScreenCamera::kCapturing);
    EXPECT_EQ(moved, 1);
    PlatformScreenCamera::s_moveWindowAside = nullptr;
}

// The "Stage" device copies the stage canvas the reader hands it, cropped by the clip offsets,
// into the frame slot (red, green, blue) through the blocks, which count its changes; a reader
// that cannot read now leaves the frame as it was.
TEST_F(ScreenCameraTest, TheStageDeviceCopiesTheCroppedStageCanvas) {
    constexpr int32_t kStageWidth = 64, kStageHeight = 48, kStageRowBytes = kStageWidth * 4 + 16;
    std::vector<uint8_t> canvas(static_cast<size_t>(kStageRowBytes) * kStageHeight);
    for (int32_t y = 0; y < kStageHeight; ++y)
        for (int32_t x = 0; x < kStageWidth; ++x) {
            uint8_t* p = &canvas[static_cast<size_t>(y) * kStageRowBytes + static_cast<size_t>(x) * 4];
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x + y);
            p[3] = 0xFF;
        }
    // Stands for the player lock the program's reader tries.
    std::mutex playerLock;
    bool readable = true;
    PlatformScreenCamera::SetStageReader([&](const PlatformScreenCamera::StagePixels& visit) {
        std::lock_guard<std::mutex> hold(playerLock);
        if (!readable) return false;
        visit(canvas.data(), kStageWidth, kStageHeight, kStageRowBytes);
        return true;
    });
    m_camera->SetKind(PlatformCamera::kKindStage);
    core().SetCodec("screen");
    CameraSettings& clip = core().settings();
    clip.leftClip = 8, clip.topClip = 4, clip.rightClip = 8, clip.bottomClip = 12;
    constexpr int32_t kCropWidth = 48, kCropHeight = 32;
    m_camera->AddCaptureMode(CaptureMode{kCropWidth, kCropHeight, 20, 1, 0});
    core().SetMode(kCropWidth, kCropHeight, true, 20);
    core().AddUsers(1);
    ASSERT_EQ(m_camera->captureState(), PlatformScreenCamera::kCapturing);
    ASSERT_TRUE(m_counter.WaitFor(2));
    // The frame the slot holds, checked against the crop's pixels; false while the slot is busy.
    const auto frameIsCrop = [&](size_t* mismatches) {
        CoreCamera::SlotLock read(&core(), false, core().CurrentSlot());
        if (!read.acquired()) return false;
        EXPECT_EQ(core().width(), kCropWidth);
        EXPECT_EQ(core().height(), kCropHeight);
        const uint8_t* frame = read.buffer()->data.get();
        *mismatches = 0;
        for (int32_t y = 0; y < kCropHeight; ++y)
            for (int32_t x = 0; x < kCropWidth; ++x) {
                const uint8_t* f = frame + static_cast<size_t>(y) * core().RowBytes() + static_cast<size_t>(x) * 3;
                const int32_t sx = x + 8, sy = y + 4;
                *mismatches += f[0] != static_cast<uint8_t>(sx + sy) || f[1] != sy || f[2] != sx;
            }
        return true;
    };
    size_t mismatches = 0;
    while (!frameIsCrop(&mismatches)) ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 1));
    EXPECT_EQ(mismatches, 0u);

    // The blocks count the stage's changes for the screen codec: none while it stands still, one
    // for the block a changed pixel lies in.
    const auto changes = [&] {
        int64_t sum = 0;
        for (int64_t count : ChangeCounts()) sum += count;
        return sum;
    };
    ASSERT_NE(m_camera->blockGrid(), nullptr);
    const int64_t before = changes();
    ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 2));
    EXPECT_EQ(changes(), before);
    {
        std::lock_guard<std::mutex> hold(playerLock);
        canvas[static_cast<size_t>(4) * kStageRowBytes + 8 * 4] ^= 0xFF;
    }
    ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 2));
    EXPECT_EQ(changes(), before + 1);

    // A busy player: the frames go on, holding the last stage read.
    {
        std::lock_guard<std::mutex> hold(playerLock);
        readable = false;
        std::fill(canvas.begin(), canvas.end(), 0);
    }
    ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 2));
    while (!frameIsCrop(&mismatches)) ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 1));
    EXPECT_EQ(mismatches, 1u) << "the changed pixel alone differs from the first crop";
    PlatformScreenCamera::SetStageReader(nullptr);
    core().AddUsers(-1);
}

// The first preview of a paused share brings the meeting window forward, once a pause, whether
// or not the preview could be copied.
TEST_F(ScreenCameraTest, APausedSharesFirstPreviewBringsTheMeetingForward) {
    int32_t brought = 0;
    PlatformScreenCamera::s_bringMeetingForward = [&brought] { ++brought; };
    core().SetCodec("screen");
    m_camera->AddCaptureMode(CaptureMode{kWidth, kHeight, 20, 1, 0});
    core().SetMode(kWidth, kHeight, true, 20);
    core().AddUsers(1);
    ASSERT_TRUE(m_counter.WaitFor(1));
    CameraFrameBuffer empty;
    std::vector<uint8_t> pixels(16);
    const FrameTarget small{pixels.data(), 2, 2, 8};
    m_camera->DrawFrame(&empty, small);
    EXPECT_EQ(brought, 0);
    m_camera->ApplyPause(true);
    m_camera->DrawFrame(&empty, small);
    m_camera->DrawFrame(&empty, small);
    EXPECT_EQ(brought, 1);
    m_camera->ApplyPause(false);
    m_camera->ApplyPause(true);
    m_camera->DrawFrame(&empty, small);
    EXPECT_EQ(brought, 2);
    m_camera->ApplyPause(false);
    // Choosing another window to share, and the end of the share, bring it forward too.
    EXPECT_FALSE(m_camera->TakeAccessResetRequest());
    EXPECT_EQ(brought, 2);
    PlatformScreenCamera::OnStatusItemMenu(m_camera.get(), ZV_StatusItemController::kChooseWindowTag);
    EXPECT_TRUE(m_camera->TakeAccessResetRequest());
    EXPECT_EQ(brought, 3);
    core().AddUsers(-1);
    m_camera->StopCapture(false);
    EXPECT_EQ(brought, 4);
    PlatformScreenCamera::s_bringMeetingForward = nullptr;
}

TEST_F(ScreenCameraTest, AResumedShareMovesTheWindowAsideAgainOnlyWhenThePauseFoundItAside) {
    int32_t moved = 0;
    bool hidden = true;
    PlatformScreenCamera::s_moveWindowAside = [&moved] { ++moved; };
    PlatformScreenCamera::s_meetingWindowHidden = [&hidden] { return hidden; };
    core().SetCodec("screen");
    m_camera->AddCaptureMode(CaptureMode{kWidth, kHeight, 20, 1, 0});
    core().SetMode(kWidth, kHeight, true, 20);
    core().AddUsers(1);
    ASSERT_TRUE(m_counter.WaitFor(1));
    const int32_t atStart = moved;
    struct Case {
        bool hiddenAtPause;
        int32_t movesAtResume;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 0}, Case{true, 1}}) {
        hidden = c.hiddenAtPause;
        m_camera->SetPaused(true);
        // What the window does after the pause was asked is not what counts.
        hidden = !c.hiddenAtPause;
        m_camera->ApplyPause(true);
        ASSERT_TRUE(m_camera->IsPaused());
        const int32_t before = moved;
        m_camera->SetPaused(false);
        EXPECT_FALSE(m_camera->IsPaused());
        EXPECT_EQ(moved - before, c.movesAtResume) << "hidden at the pause: " << c.hiddenAtPause;
        // A second resume finds nothing paused and moves nothing.
        m_camera->SetPaused(false);
        EXPECT_EQ(moved - before, c.movesAtResume);
    }
    EXPECT_EQ(moved - atStart, 2);
    core().AddUsers(-1);
    m_camera->StopCapture(false);
    PlatformScreenCamera::s_moveWindowAside = nullptr;
    PlatformScreenCamera::s_meetingWindowHidden = nullptr;
}

// A share tells the session the user is active at its first grab, then once more than ten
// seconds passed: not at every grab.
class ScreenCameraActivity : public CameraTestHeap {};

TEST_F(ScreenCameraActivity, TheFirstGrabTellsTheSessionOfActivityAndTheNextAfterTenSeconds) {
    FakeTickClock clock;
    auto desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
    desktop->addDisplay({0, 0, 64, 48}, {10, 20, 30, 255});
    auto camera = std::make_unique<PlatformScreenCamera>(desktop);
    auto* core = new CoreCamera("1");
    camera->SetCoreCamera(core);
    core->AttachDevice(camera.get());
    FrameCounter counter;
    core->AddClient(&counter);
    core->SetCodec("screen");
    camera->AddCaptureMode(CaptureMode{64, 48, 20, 1, 0});
    core->SetMode(64, 48, true, 20);
    core->AddUsers(1);
    ASSERT_TRUE(counter.WaitFor(3));
    EXPECT_EQ(desktop->userActivityReports.load(), 1);
    clock.Advance(10000);
    ASSERT_TRUE(counter.WaitFor(counter.frames() + 3));
    EXPECT_EQ(desktop->userActivityReports.load(), 1) << "ten seconds are not more than ten";
    clock.Advance(1);
    ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return desktop->userActivityReports.load() == 2; },
                                             std::chrono::seconds(30)));
    ASSERT_TRUE(counter.WaitFor(counter.frames() + 3));
    EXPECT_EQ(desktop->userActivityReports.load(), 2);
    core->AddUsers(-1);
    core->RemoveClient(&counter);
    camera.reset();
}

// Sharing one display of several, starting moves the player's window aside only when its first
// window lies more than a quarter over the shared display; with one display, always; never while
// the window is in its compact form.
TEST_F(ScreenCameraActivity, StartingAShareOfOneDisplayOfSeveralMovesTheWindowOnlyWhenItLiesOverIt) {
    struct Case {
        const char* name;
        bool twoDisplays;
        std::optional<desktop::Rect> window;
        bool compact;
        int32_t moves;
    };
    const Case cases[] = {
        {"on the shared display", true, desktop::Rect{10, 10, 40, 40}, false, 1},
        {"mostly on the other display", true, desktop::Rect{95, 10, 40, 40}, false, 0},
        {"a quarter exactly is not more", true, desktop::Rect{90, 10, 40, 40}, false, 0},
        {"just over a quarter", true, desktop::Rect{89, 10, 40, 40}, false, 1},
        {"minimised", true, std::nullopt, false, 0},
        {"one display", false, desktop::Rect{90, 10, 40, 40}, false, 1},
        {"compact", false, desktop::Rect{10, 10, 40, 40}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
        const desktop::DisplayId shared = desktop->addDisplay({0, 0, 100, 100}, {10, 20, 30, 255});
        if (c.twoDisplays) desktop->addDisplay({100, 0, 100, 100}, {10, 20, 30, 255});
        desktop->addApplication(ScreenShareWindows::kMeetingApplication, 12);
        if (c.window) desktop->addWindow(12, "Room", *c.window, {0, 255, 0, 255});
        int32_t moved = 0;
        PlatformScreenCamera::s_moveWindowAside = [&moved] { ++moved; };
        auto camera = std::make_unique<PlatformScreenCamera>(desktop);
        camera->SetCaptureTarget(shared, "Main Display");
        camera->shareWindows().SetCompactMode(c.compact);
        auto* core = new CoreCamera("1");
        camera->SetCoreCamera(core);
        core->AttachDevice(camera.get());
        core->SetCodec("screen");
        camera->AddCaptureMode(CaptureMode{100, 100, 20, 1, 0});
        core->SetMode(100, 100, true, 20);
        core->AddUsers(1);
        ASSERT_EQ(camera->captureState(), PlatformScreenCamera::kCapturing);
        EXPECT_EQ(moved, c.moves);
        core->AddUsers(-1);
        camera.reset();
        PlatformScreenCamera::s_moveWindowAside = nullptr;
    }
}

TEST_F(ScreenCameraTest, RemoteActionsReachTheSharedDisplayAtTheirMappedPositions) {
    core().SetCodec("screen");
    m_camera->AddCaptureMode(CaptureMode{kWidth, kHeight, 20, 1, 0});
    core().SetMode(kWidth, kHeight, true, 20);
    core().AddUsers(1);
    ASSERT_TRUE(m_counter.WaitFor(1));
    desktopinput::testing::CXInputWindow window(m_server.displayName(), 640, 360);
    ASSERT_TRUE(window.ready());
    m_camera->SetInputInjector(desktopinput::IInputInjector::openX11(m_server.displayName()));
    m_camera->QueueMouseEvent(MacRemoteControl::kLeftDown, 0.25, 0.125);
    m_camera->QueueMouseEvent(MacRemoteControl::kLeftUp, 0.25, 0.125);
    m_camera->QueueKeyEvent(MacRemoteControl::kShiftKey, MacRemoteControl::kKeyDown);
    m_camera->QueueKeyEvent('A', MacRemoteControl::kKeyDown);
    const std::optional<XEvent> press = window.nextOfType(ButtonPress);
    ASSERT_TRUE(press.has_value());
    EXPECT_EQ(press->xbutton.button, 1u);
    EXPECT_EQ(press->xbutton.x_root, 320);
    EXPECT_EQ(press->xbutton.y_root, 90);
    ASSERT_TRUE(window.nextOfType(ButtonRelease).has_value());
    const std::optional<XEvent> shift = window.nextOfType(KeyPress);
    ASSERT_TRUE(shift.has_value());
    EXPECT_EQ(shift->xkey.keycode, 50u) << "the left shift key pressed first";
    const std::optional<XEvent> key = window.nextOfType(KeyPress);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->xkey.keycode, 38u) << "the A key of the US layout";
    EXPECT_TRUE(key->xkey.state & ShiftMask) << "with the remote side's shift";
    // Keys that type no text reach the display as their own keys.
    m_camera->QueueKeyEvent(MacRemoteControl::kShiftKey, MacRemoteControl::kKeyUp);
    for (const int32_t code : {13, 37, 116}) m_camera->QueueKeyEvent(code, MacRemoteControl::kKeyDown);
    std::vector<KeySym> symbols;
    while (symbols.size() < 3) {
        const std::optional<XEvent> pressed = window.nextOfType(KeyPress);
        ASSERT_TRUE(pressed.has_value()) << symbols.size();
        XKeyEvent event = pressed->xkey;
        symbols.push_back(XLookupKeysym(&event, 0));
    }
    EXPECT_EQ(symbols, (std::vector<KeySym>{XK_Return, XK_Left, XK_F5}));
    // The legacy camera object's commands take the same way.
    m_camera->HandleRemoteCommand({{"onMouseDown", 0}, {"0.4", 0.4}, {"0.25", 0.25}});
    m_camera->HandleRemoteCommand({{"onMouseUp", 0}, {"0.4", 0.4}, {"0.25", 0.25}});
    m_camera->HandleRemoteCommand({{"setAppShareName", 0}, {"Preview", 0}});
    const std::optional<XEvent> legacy = window.nextOfType(ButtonPress);
    ASSERT_TRUE(legacy.has_value());
    EXPECT_EQ(legacy->xbutton.x_root, 512);
    EXPECT_EQ(legacy->xbutton.y_root, 180);
    EXPECT_EQ(m_camera->appShareName(), "Preview");
    // An input method's text is typed whole, characters the layout lacks too.
    m_camera->HandleRemoteCommand({{"onIMEInput", 0}, {"\xC3\xA9t\xC3\xA9", 0}});
    std::vector<KeySym> typed;
    while (typed.size() < 3) {
        const std::optional<XEvent> pressed = window.nextOfType(KeyPress);
        ASSERT_TRUE(pressed.has_value()) << typed.size();
        XKeyEvent event = pressed->xkey;
        const KeySym symbol = XLookupKeysym(&event, 0);
        if (symbol != XK_Shift_L) typed.push_back(symbol);
    }
    EXPECT_EQ(typed, (std::vector<KeySym>{XK_eacute, XK_t, XK_eacute}));
}

// The process's globals for one test: installed while the object lives.
struct ProcessGlobals : CoreGlobals {
    ProcessGlobals() { SetInstance(this); }
    ~ProcessGlobals() override { SetInstance(nullptr); }
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

// While it captures, the camera is the process's remote control, which the movie's
// ApplicationController reaches; it lets go when capture stops.
TEST_F(ScreenCameraTest, ACapturingCameraIsTheProcesssRemoteControl) {
    ProcessGlobals globals;
    auto log = std::make_shared<desktopinput::testing::CRecordingInputInjector::TLog>();
    m_camera->SetInputInjector(std::make_unique<desktopinput::testing::CRecordingInputInjector>(log));
    EXPECT_EQ(globals.screenRemoteControl.load(), nullptr);
    core().SetCodec("screen");
    m_camera->AddCaptureMode(CaptureMode{kWidth, kHeight, 20, 1, 0});
    core().SetMode(kWidth, kHeight, true, 20);
    core().AddUsers(1);
    ASSERT_EQ(m_camera->captureState(), PlatformScreenCamera::kCapturing);
    ScreenRemoteControl* remote = globals.screenRemoteControl.load();
    ASSERT_EQ(remote, static_cast<ScreenRemoteControl*>(m_camera.get()));
    remote->SetControllerName("Ada");
    remote->InputMethodText("\xE3\x81\x8B");
    remote->PointerAction(nullptr, ScreenRemoteControl::kMouseMove, 0.5, 0.5);
    const auto posted = log->waitFor(2, std::chrono::seconds(60));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kind, desktopinput::testing::TPostedEvent::kText);
    EXPECT_EQ(posted[0].text, u"\u304B");
    EXPECT_EQ(posted[1].kind, desktopinput::testing::TPostedEvent::kMouse);
    EXPECT_EQ(m_camera->appShareName(), "Ada");
    core().AddUsers(-1);
    m_camera->StopCapture(false);
    EXPECT_EQ(globals.screenRemoteControl.load(), nullptr);
}

// The player window's palette form is the share's compact mode: a capture started while the
// window is a palette leaves it where it is and reads the display without the meeting's windows.
TEST_F(ScreenCameraTest, ThePalettesFlagInTheGlobalsIsTheSharesCompactMode) {
    for (const bool palette : {true, false}) {
        SCOPED_TRACE(palette ? "palette" : "window");
        ProcessGlobals globals;
        globals.paletteMode.store(palette);
        m_camera->shareWindows().SetCompactMode(!palette);
        core().SetCodec("screen");
        m_camera->AddCaptureMode(CaptureMode{kWidth, kHeight, 20, 1, 0});
        core().SetMode(kWidth, kHeight, true, 20);
        core().AddUsers(1);
        ASSERT_EQ(m_camera->captureState(), PlatformScreenCamera::kCapturing);
        EXPECT_EQ(m_camera->shareWindows().compact(), palette);
        core().AddUsers(-1);
        m_camera->StopCapture(false);
    }
}

#ifdef QUENTH_TEST_WINDOWS
// Sharing one application under openbox: its minimised window comes back at the start, and a
// window of another application in front of it is masked in the frames; nothing else shows.
class ScreenShareTest : public CameraTestHeap {
protected:
    void SetUp() override {
        CameraTestHeap::SetUp();
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        m_manager = std::make_unique<desktop::testing::CWindowManager>(m_server.displayName(), m_server.folder());
        ASSERT_TRUE(m_manager->ready(error)) << error;
        m_lower = std::make_unique<desktop::testing::CTestWindows>(
            QUENTH_TEST_WINDOWS, m_server.displayName(), std::vector<std::string>{"100,100,400,300,ff0000,Lower,Alpha"},
            m_server.folder(), "lower");
        ASSERT_TRUE(m_lower->ready(error)) << error << m_manager->describe();
        m_upper = std::make_unique<desktop::testing::CTestWindows>(
            QUENTH_TEST_WINDOWS, m_server.displayName(), std::vector<std::string>{"300,200,400,300,0000ff,Upper,Beta"},
            m_server.folder(), "upper");
        ASSERT_TRUE(m_upper->ready(error)) << error << m_manager->describe();
        ASSERT_TRUE(m_manager->managing(2)) << m_manager->describe();
        m_desktop = desktop::CX11Desktop::open(m_server.displayName().c_str());
        ASSERT_NE(m_desktop, nullptr);
        m_camera = std::make_unique<PlatformScreenCamera>(m_desktop);
        auto* core = new CoreCamera("1");
        m_camera->SetCoreCamera(core);
        core->AttachDevice(m_camera.get());
        core->AddClient(&m_counter);
    }
    void TearDown() override {
        if (m_camera != nullptr) {
            CoreCamera* core = m_camera->coreCamera();
            while (core->users() > 0) core->AddUsers(-1);
            core->RemoveClient(&m_counter);
            m_camera.reset();
        }
        CameraTestHeap::TearDown();
    }
    CoreCamera& core() { return *m_camera->coreCamera(); }
    desktop::AxRef WindowOf(pid_t pid) {
        const auto windows = desktop::axList(*m_desktop, m_desktop->applicationElement(pid), desktop::ax::kWindows);
        return windows && !windows->empty() ? windows->front() : nullptr;
    }
    std::optional<desktop::WindowInfo> Listed(const std::string& title) {
        for (const auto& w : m_desktop->onScreenWindows())
            if (w.title == title) return w;
        return std::nullopt;
    }
    // Minimised as the participant would, through the window manager; done once the window is
    // off the screen and its program's window reads as minimised.
    void Minimise(const std::string& title, pid_t pid) {
        const auto listed = Listed(title);
        ASSERT_TRUE(listed);
        Display* x = XOpenDisplay(m_server.displayName().c_str());
        ASSERT_NE(x, nullptr);
        XIconifyWindow(x, listed->number, DefaultScreen(x));
        XSync(x, False);
        XCloseDisplay(x);
        ASSERT_TRUE(quenth::testpeers::PollUntil(
            [&] {
                const desktop::AxRef window = WindowOf(pid);
                return !Listed(title) && window &&
                       desktop::axBool(*m_desktop, window, desktop::ax::kMinimized).value_or(false);
            },
            std::chrono::seconds(30)))
            << m_manager->describe();
    }
    // Shares the application of `pid` alone and starts capturing.
    void ShareApplication(pid_t pid) {
        m_camera->SetShareMode(kApplications);
        ShareLists lists;
        m_camera->shareWindows().BuildShareLists(lists, false);
        std::vector<int32_t> chosen;
        for (const ApplicationInfo& app : lists.applicationList) chosen.push_back(app.pid == pid ? 1 : 0);
        m_camera->shareWindows().SetChosenApps(lists.applicationList, chosen);
        core().SetCodec("screen");
        m_camera->AddCaptureMode(CaptureMode{kWidth, kHeight, 20, 1, 0});
        core().SetMode(kWidth, kHeight, true, 20);
        core().AddUsers(1);
        ASSERT_EQ(m_camera->captureState(), PlatformScreenCamera::kCapturing);
    }
    // The frame slot's pixel (red, green, blue), read while holding the slot.
    desktop::testing::Rgba FramePixel(int x, int y) {
        for (;;) {
            CoreCamera& core = *m_camera->coreCamera();
            CoreCamera::SlotLock read(&core, false, core.CurrentSlot());
            if (read.acquired()) {
                // Outside the frame (a window not placed yet): no pixel.
                const size_t at = static_cast<size_t>(y) * core.RowBytes() + static_cast<size_t>(x) * 3;
                if (x < 0 || y < 0 || x >= core.width() || y >= core.height() || read.buffer()->data == nullptr ||
                    at + 3 > read.buffer()->size)
                    return {};
                const uint8_t* p = read.buffer()->data.get() + at;
                return {p[0], p[1], p[2], 255};
            }
            if (!m_counter.WaitFor(m_counter.frames() + 1)) return {};
        }
    }

    desktop::testing::CXvfbServer m_server{kWidth, kHeight};
    std::unique_ptr<desktop::testing::CWindowManager> m_manager;
    std::unique_ptr<desktop::testing::CTestWindows> m_lower, m_upper;
    std::shared_ptr<desktop::CX11Desktop> m_desktop;
    FrameCounter m_counter;
    std::unique_ptr<PlatformScreenCamera> m_camera;
};

TEST_F(ScreenShareTest, TheSharedApplicationAloneShowsMaskedWhereAnotherWindowCoversIt) {
    using quenth::testpeers::PollUntil;
    const desktop::AxRef lower = WindowOf(m_lower->pid()), upper = WindowOf(m_upper->pid());
    ASSERT_TRUE(lower && upper);
    ASSERT_NO_FATAL_FAILURE(Minimise("Lower", m_lower->pid()));

    ASSERT_NO_FATAL_FAILURE(ShareApplication(m_lower->pid()));
    // The start brought the shared window back (and in front); the other one goes in front again.
    ASSERT_TRUE(PollUntil([&] { return Listed("Lower").has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(m_desktop->setAttribute(upper, desktop::ax::kMain, true));
    ASSERT_TRUE(PollUntil(
        [&] {
            const auto windows = m_desktop->onScreenWindows();
            return windows.size() == 2 && windows[0].title == "Upper";
        },
        std::chrono::seconds(30)));
    // Both programs' windows show on the display where the window list has them (read again each
    // time: the window manager may still be placing the restored one) ...
    desktop::Rect lowerBounds, upperBounds;
    const auto shows = [&](const desktop::Rect& at, desktop::testing::Rgba colour) {
        const auto image = m_desktop->createDisplayImage(1, {at.x + 5, at.y + 5, 1, 1});
        return image && desktop::testing::pixelAt(*image, 0, 0) == colour;
    };
    ASSERT_TRUE(PollUntil(
        [&] {
            const auto lower = Listed("Lower"), upper = Listed("Upper");
            if (!lower || !upper) return false;
            lowerBounds = lower->bounds, upperBounds = upper->bounds;
            return shows(lowerBounds, {255, 0, 0, 255}) && shows(upperBounds, {0, 0, 255, 255});
        },
        std::chrono::seconds(30)))
        << m_manager->describe();
    // ... and frames began after that.
    ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 3));
    EXPECT_EQ(FramePixel(static_cast<int>(lowerBounds.x + 5), static_cast<int>(lowerBounds.y + 5)),
              (desktop::testing::Rgba{255, 0, 0, 255}));
    const int coveredX = static_cast<int>(upperBounds.x + 8), coveredY = static_cast<int>(upperBounds.y + 8);
    ASSERT_LT(coveredX, lowerBounds.x + lowerBounds.width);
    ASSERT_LT(coveredY, lowerBounds.y + lowerBounds.height);
    const bool diagonal = coveredX % 8 == coveredY % 8 || coveredX % 8 == 7 - coveredY % 8;
    EXPECT_EQ(FramePixel(coveredX, coveredY),
              diagonal ? (desktop::testing::Rgba{0, 0, 255, 255}) : (desktop::testing::Rgba{255, 255, 255, 255}));
    const desktop::testing::Rgba background{64, 84, 102, 255};
    EXPECT_EQ(FramePixel(static_cast<int>(upperBounds.x + upperBounds.width - 5),
                         static_cast<int>(upperBounds.y + upperBounds.height - 5)),
              background)
        << "the unshared window beyond the shared one";
    EXPECT_EQ(FramePixel(kWidth - 2, kHeight - 2), background);

    // With the other application in front, remote keys and text are refused; pointer moves are not.
    auto log = std::make_shared<desktopinput::testing::CRecordingInputInjector::TLog>();
    m_camera->SetInputInjector(std::make_unique<desktopinput::testing::CRecordingInputInjector>(log));
    m_camera->QueueKeyEvent('A', MacRemoteControl::kKeyDown);
    m_camera->QueueTextInput("x");
    m_camera->QueueMouseEvent(MacRemoteControl::kMove, 0.5, 0.5);
    // A press on the window in front is refused; the shared window's uncovered part takes one.
    const desktop::Point upperOnly{double(upperBounds.x + upperBounds.width - 10),
                                   double(upperBounds.y + upperBounds.height - 10)};
    const desktop::Point lowerOnly{double(lowerBounds.x + 10), double(lowerBounds.y + 10)};
    ASSERT_GE(upperOnly.y, double(lowerBounds.y + lowerBounds.height));
    ASSERT_LT(lowerOnly.x, double(upperBounds.x));
    const auto press = [&](int32_t type, const desktop::Point& at) {
        m_camera->QueueMouseEvent(type, (at.x + 0.5) / kWidth, (at.y + 0.5) / kHeight);
    };
    press(MacRemoteControl::kLeftDown, upperOnly);
    press(MacRemoteControl::kLeftDown, lowerOnly);
    press(MacRemoteControl::kLeftUp, lowerOnly);
    std::vector<desktopinput::testing::TPostedEvent> posted = log->waitFor(3, std::chrono::seconds(30));
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].kind, desktopinput::testing::TPostedEvent::kMouse);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(posted[i].x, int32_t(lowerOnly.x));
        EXPECT_EQ(posted[i].y, int32_t(lowerOnly.y));
    }
    EXPECT_TRUE(posted[1].left);
    EXPECT_FALSE(posted[2].left);
    // The shared application in front takes them.
    ASSERT_TRUE(m_desktop->setAttribute(lower, desktop::ax::kMain, true));
    ASSERT_TRUE(PollUntil([&] { return m_camera->shareWindows().IsActiveAppShared(); }, std::chrono::seconds(30)));
    m_camera->QueueKeyEvent('A', MacRemoteControl::kKeyDown);
    posted = log->waitFor(4, std::chrono::seconds(30));
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[3].kind, desktopinput::testing::TPostedEvent::kKey);
}

// The program's toast lies over what is shared: it is masked there while it shows, and the
// shared window shows again once it has gone.
TEST_F(ScreenShareTest, TheToastIsMaskedWhereItLiesOverASharedWindow) {
    using quenth::testpeers::PollUntil;
    ASSERT_NO_FATAL_FAILURE(ShareApplication(m_lower->pid()));
    const desktop::testing::Rgba red{255, 0, 0, 255};
    // In the shared window, clear of the other one, once the window is placed and shown.
    desktop::Rect toast;
    int x = 0, y = 0;
    ASSERT_TRUE(PollUntil(
        [&] {
            const auto lower = Listed("Lower");
            if (!lower) return false;
            toast = {lower->bounds.x + 20, lower->bounds.y + 20, 40, 30};
            x = static_cast<int>(toast.x + 10), y = static_cast<int>(toast.y + 10);
            return FramePixel(x, y) == red;
        },
        std::chrono::seconds(30)))
        << m_manager->describe();
    const bool diagonal = x % 8 == y % 8 || x % 8 == 7 - y % 8;
    const desktop::testing::Rgba mask =
        diagonal ? desktop::testing::Rgba{0, 0, 255, 255} : desktop::testing::Rgba{255, 255, 255, 255};
    ScreenShareWindows::SetToastFrame(toast);
    EXPECT_TRUE(PollUntil([&] { return FramePixel(x, y) == mask; }, std::chrono::seconds(30)));
    EXPECT_EQ(FramePixel(static_cast<int>(toast.x + toast.width + 5), y), red) << "beside the toast";
    ScreenShareWindows::SetToastFrame(std::nullopt);
    EXPECT_TRUE(PollUntil([&] { return FramePixel(x, y) == red; }, std::chrono::seconds(30)));
}

// One window as the capture target: the frames are that window alone at its size, also where
// another window lies in front of it; minimised, the capture is the 10 x 10 placeholder, masked,
// and the camera says so.
// A shared window minimised during a pause comes back when the share resumes.
TEST_F(ScreenShareTest, ResumingASharedApplicationRestoresItsMinimisedWindow) {
    using quenth::testpeers::PollUntil;
    ASSERT_NO_FATAL_FAILURE(ShareApplication(m_lower->pid()));
    ASSERT_TRUE(PollUntil([&] { return Listed("Lower").has_value(); }, std::chrono::seconds(30)));
    // Through the script's calls, which take the lock the grab thread holds.
    m_camera->SetPaused(true);
    ASSERT_TRUE(PollUntil([&] { return m_camera->IsPaused(); }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(Minimise("Lower", m_lower->pid()));
    m_camera->SetPaused(false);
    EXPECT_TRUE(PollUntil([&] { return Listed("Lower").has_value(); }, std::chrono::seconds(30)))
        << m_manager->describe();
}

// Viewers see the pointer over the shared application; elsewhere it stays where it left it.
TEST_F(ScreenShareTest, ThePointerIsReportedOverASharedWindowOnly) {
    using quenth::testpeers::PollUntil;
    ASSERT_NO_FATAL_FAILURE(ShareApplication(m_lower->pid()));
    std::optional<desktop::WindowInfo> lower;
    ASSERT_TRUE(PollUntil([&] { return (lower = Listed("Lower")).has_value(); }, std::chrono::seconds(30)));
    const auto pointAt = [&](int x, int y) {
        Display* display = XOpenDisplay(m_server.displayName().c_str());
        ASSERT_NE(display, nullptr);
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
        XSync(display, False);
        XCloseDisplay(display);
        m_camera->Idle();
    };
    const int insideX = static_cast<int>(lower->bounds.x + 10), insideY = static_cast<int>(lower->bounds.y + 10);
    ASSERT_NO_FATAL_FAILURE(pointAt(insideX, insideY));
    CursorState state;
    m_camera->GetCursorState(&state);
    EXPECT_EQ(state, (CursorState{insideX, insideY, 1, 0, 1}));
    ASSERT_FALSE(insideX < kWidth - 2 && kWidth - 2 < lower->bounds.x + lower->bounds.width &&
                 kHeight - 2 < lower->bounds.y + lower->bounds.height);
    ASSERT_NO_FATAL_FAILURE(pointAt(kWidth - 2, kHeight - 2));
    m_camera->GetCursorState(&state);
    EXPECT_EQ(state, (CursorState{insideX, insideY, 1, 0, 1})) << "outside the shared application";
    core().AddUsers(-1);
    m_camera->StopCapture(false);
    m_camera->GetCursorState(&state);
    EXPECT_EQ(state, CursorState{});
}

TEST_F(ScreenShareTest, AWindowTargetIsCapturedAloneAndMaskedWhileMinimised) {
    using quenth::testpeers::PollUntil;
    const desktop::AxRef lower = WindowOf(m_lower->pid());
    ASSERT_TRUE(lower);
    ASSERT_TRUE(PollUntil(
        [&] {
            const auto windows = m_desktop->onScreenWindows();
            return windows.size() == 2 && windows[0].title == "Upper";
        },
        std::chrono::seconds(30)))
        << m_manager->describe();
    DesktopWindowInfo target;
    target.name = "Lower";
    target.element = lower;
    target.pid = m_lower->pid();
    m_camera->SetShareMode(kWindows);
    m_camera->SetCaptureTarget(target);
    EXPECT_FALSE(m_camera->IsCaptureTargetDisplay());
    EXPECT_FALSE(m_camera->IsCaptureTargetMinimized());
    core().SetCodec("screen");
    m_camera->AddCaptureMode(CaptureMode{400, 300, 20, 1, 0});
    core().SetMode(400, 300, true, 20);
    core().AddUsers(1);
    ASSERT_EQ(m_camera->captureState(), PlatformScreenCamera::kCapturing);
    ASSERT_TRUE(PollUntil([&] { return core().width() == 400 && core().height() == 300; }, std::chrono::seconds(30)))
        << core().width() << " x " << core().height();
    const auto lowerBounds = Listed("Lower"), upperBounds = Listed("Upper");
    ASSERT_TRUE(lowerBounds && upperBounds);
    // A point of the target under the window in front, in the target's own coordinates.
    const int coveredX = static_cast<int>(upperBounds->bounds.x - lowerBounds->bounds.x + 8);
    const int coveredY = static_cast<int>(upperBounds->bounds.y - lowerBounds->bounds.y + 8);
    ASSERT_TRUE(coveredX > 0 && coveredX < 400 && coveredY > 0 && coveredY < 300) << coveredX << "," << coveredY;
    const desktop::testing::Rgba red{255, 0, 0, 255};
    ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 3));
    EXPECT_EQ(FramePixel(5, 5), red);
    EXPECT_EQ(FramePixel(coveredX, coveredY), red) << "the window in front does not show";
    EXPECT_EQ(FramePixel(395, 295), red);

    {
        Display* x = XOpenDisplay(m_server.displayName().c_str());
        ASSERT_NE(x, nullptr);
        XIconifyWindow(x, lowerBounds->number, DefaultScreen(x));
        XSync(x, False);
        XCloseDisplay(x);
    }
    ASSERT_TRUE(PollUntil([&] { return m_camera->IsCaptureTargetMinimized(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(PollUntil([&] { return core().width() == 10 && core().height() == 10; }, std::chrono::seconds(30)))
        << core().width() << " x " << core().height();
    ASSERT_TRUE(m_counter.WaitFor(m_counter.frames() + 3));
    EXPECT_EQ(FramePixel(0, 0), (desktop::testing::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(FramePixel(1, 0), (desktop::testing::Rgba{255, 255, 255, 255}));
}
#endif

}  // namespace
