// The view mapping through the player: the stage matrix a view's size, the stage mode, zoom and
// the full-screen rectangle give, the stage size with its resize events, the bitmap switches by
// version and quality, the full-screen rectangle's limits and the backing scale factor.
#include <gtest/gtest.h>

#include "PlayerFixture.h"
#include "core/CorePlayer/PlayerFrameHooks.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/testing/ScriptedView.h"

namespace {

using DL = DisplayList;

// A player that counts the stage's resize events.
class ViewPlayer : public ClockPlayer {
public:
    using ClockPlayer::ClockPlayer;
    bool DispatchStageResize() override {
        ++resizes;
        return CorePlayer::DispatchStageResize();
    }
    int32_t resizes = 0;
};

// The script host's side of the resize events.
struct ResizeHooks : PlayerFrameHooks {
    void OnFrameAdvanced() override {}
    void OnBeforeRender() override {}
    void OnIdle() override {}
    void OnActivate(bool) override {}
    void OnStageResize() override { ++resizes; }
    int32_t resizes = 0;
};

class ViewScalingTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        player = std::make_unique<ViewPlayer>(gc());
        LoadAndStart(player.get(), MakeMovie(1, 12 << 8));  // 550 x 400 pixels
        shown = std::make_unique<ScriptedViewOf<>>(player.get(), player->GetDisplayList());
        view = &shown->client;
        view->client = SRECT{0, 550, 0, 400};
        player->SetView(&shown->view);
        player->quality = 0;
        display = player->GetDisplayList();
    }
    void TearDown() override {
        player->SetView(nullptr);
        shown.reset();
        player.reset();
        PlayerTest::TearDown();
    }
    GeomMatrix Stage() const {
        GeomMatrix m;
        display->GetStageMatrix(&m);
        return m;
    }
    std::unique_ptr<ViewPlayer> player;
    std::unique_ptr<ScriptedViewOf<>> shown;
    ScriptedView* view = nullptr;
    DisplayList* display = nullptr;
};

TEST_F(ViewScalingTest, ViewSizeModeZoomAndFullScreenGiveTheStageMatrix) {
    struct Case {
        const char* name;
        SRECT client;
        uint32_t mode;
        SRECT zoom;
        SRECT fullScreenRect;  // empty: a window
        float backing;
        double a, d;
        int32_t tx, ty;
    };
    const SRECT none;
    const Case cases[] = {
        {"showAll same size", {0, 550, 0, 400}, DL::kShowAll, none, none, 1, 0.05, 0.05, 0, 0},
        {"showAll wide view centres", {0, 1100, 0, 400}, DL::kShowAll, none, none, 1, 0.05, 0.05, 275, 0},
        {"showAll right", {0, 1100, 0, 400}, DL::kShowAll | DL::kAlignRight, none, none, 1, 0.05, 0.05, 550, 0},
        {"noBorder crops", {0, 1100, 0, 400}, DL::kNoBorder, none, none, 1, 0.1, 0.1, 0, -200},
        {"exactFit stretches", {0, 1100, 0, 400}, DL::kExactFit, none, none, 1, 0.1, 0.05, 0, 0},
        {"noScale centres", {0, 1100, 0, 400}, DL::kNoScale, none, none, 1, 0.05, 0.05, 275, 0},
        {"noScale at backing 2", {0, 1100, 0, 800}, DL::kNoScale, none, none, 2, 0.1, 0.1, 0, 0},
        {"zoom shows its rectangle",
         {0, 550, 0, 400},
         DL::kShowAll,
         {5500, 11000, 0, 4000},
         none,
         1,
         0.1,
         0.1,
         -550,
         0},
        {"noScale ignores the zoom", {0, 550, 0, 400}, DL::kNoScale, {5500, 11000, 0, 4000}, none, 1, 0.05, 0.05, 0, 0},
        {"full-screen source pixel for pixel",
         {0, 1920, 0, 1080},
         DL::kShowAll,
         none,
         {100, 500, 50, 350},
         2,
         0.05,
         0.05,
         -100,
         -50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->client = c.client;
        view->fullScreen = !SRECT::IsEmpty(c.fullScreenRect);
        player->fullScreenRect = c.fullScreenRect;
        display->stageMode = c.mode;
        display->zoomRect = c.zoom;
        display->m_scaleFactors.Set(ScaleFactorSet::kContentsScale, c.backing);
        player->ResizeView(display, DL::kRedrawLater);
        const GeomMatrix m = Stage();
        EXPECT_NEAR(m.GetA(), c.a, 1e-6);
        EXPECT_NEAR(m.GetD(), c.d, 1e-6);
        EXPECT_EQ(m.tx, c.tx);
        EXPECT_EQ(m.ty, c.ty);
    }
}

TEST_F(ViewScalingTest, RedrawKindsAndAMissingView) {
    const struct {
        int32_t kind;
        int32_t screenUpdates, syncs;
    } cases[] = {{DL::kRedrawNow, 1, 0}, {DL::kRedrawLater, 0, 1}, {0, 0, 0}, {7, 0, 0}};
    for (const auto& c : cases) {
        view->screenUpdates = view->syncs = 0;
        player->ResizeView(display, c.kind);
        EXPECT_EQ(view->screenUpdates, c.screenUpdates) << c.kind;
        EXPECT_EQ(view->syncs, c.syncs) << c.kind;
    }
    // Without a view nothing is mapped; the scaled stage still has the movie's size.
    player->SetView(nullptr);
    display->stageMode = DL::kShowAll;
    player->ResizeView(display, DL::kRedrawNow);
    EXPECT_EQ(display->stageWidth, 550);
    EXPECT_EQ(display->stageHeight, 400);
}

TEST_F(ViewScalingTest, ZoomStopsAtOneTwipPerPixelAndZoomingOutReturnsToTheMovie) {
    player->ResizeView(display, DL::kRedrawLater);
    for (int32_t i = 0; i < 20; ++i) display->ZoomBy(0x8000, nullptr);  // in by two each time
    ASSERT_FALSE(SRECT::IsEmpty(display->zoomRect));
    EXPECT_EQ(display->zoomRect.xmax - display->zoomRect.xmin, 550);
    EXPECT_EQ(display->zoomRect.ymax - display->zoomRect.ymin, 400);
    EXPECT_NEAR(Stage().GetA(), 1.0, 1e-6);  // twenty times the 100 % size

    display->stageMode = DL::kNoScale;
    for (int32_t i = 0; i < 20; ++i) display->ZoomBy(0x20000, nullptr);
    EXPECT_TRUE(SRECT::IsEmpty(display->zoomRect));
    EXPECT_EQ(display->stageMode & DL::kScaleModeMask, DL::kShowAll);
    EXPECT_NEAR(Stage().GetA(), 0.05, 1e-6);
}

TEST_F(ViewScalingTest, ZoomAboutAPointAndAtTheEdgesStaysInsideTheMovie) {
    player->ResizeView(display, DL::kRedrawLater);
    // About the view's top-left corner: the half at the movie's top left.
    const SPOINT corner{0, 0};
    display->ZoomBy(0x8000, &corner);
    EXPECT_EQ(display->zoomRect.xmin, 0);
    EXPECT_EQ(display->zoomRect.ymin, 0);
    EXPECT_EQ(display->zoomRect.xmax, 5500);
    EXPECT_EQ(display->zoomRect.ymax, 4000);

    display->stageMode = DL::kNoScale;
    display->ZoomToRect(5500, 4000, SPOINT{10900, 2000});  // at the right edge: shifted left
    EXPECT_EQ(display->stageMode & DL::kScaleModeMask, DL::kShowAll);
    EXPECT_EQ(display->zoomRect.xmin, 5500);
    EXPECT_EQ(display->zoomRect.xmax, 11000);
    EXPECT_EQ(display->zoomRect.ymin, 0);
    EXPECT_EQ(display->zoomRect.ymax, 4000);
    display->ZoomToRect(5500, 4000, SPOINT{-3000, 9000});  // past the left and bottom edges
    EXPECT_EQ(display->zoomRect.xmin, 0);
    EXPECT_EQ(display->zoomRect.ymax, 8000);

    display->ShowAll();
    EXPECT_TRUE(SRECT::IsEmpty(display->zoomRect));
    display->ShowActualSize();
    EXPECT_EQ(display->stageMode & DL::kScaleModeMask, DL::kNoScale);
    EXPECT_TRUE(SRECT::IsEmpty(display->zoomRect));
    // With the top-left bit, 100 % shows the view's size from the movie's corner.
    display->stageMode = DL::kShowAll | DL::kActualSizeTopLeft;
    view->client = SRECT{0, 300, 0, 200};
    display->ShowActualSize();
    EXPECT_EQ(display->zoomRect.xmax, 6000);
    EXPECT_EQ(display->zoomRect.ymax, 4000);
    EXPECT_NEAR(Stage().GetA(), 0.05, 1e-6);
}

TEST_F(ViewScalingTest, NoScaleRaisesResizeEventsOnlyWhenTheSizeChanges) {
    ResizeHooks hooks;
    player->frameHooks = &hooks;
    player->ResizeView(display, DL::kRedrawLater);
    EXPECT_EQ(display->stageWidth, 550);
    EXPECT_EQ(player->resizes, 0);  // other modes never raise them
    view->client = SRECT{0, 800, 0, 600};
    player->ResizeView(display, DL::kRedrawLater);
    EXPECT_EQ(display->stageWidth, 550);
    EXPECT_EQ(player->resizes, 0);

    display->stageMode = DL::kNoScale;
    player->ResizeView(display, DL::kRedrawLater);
    EXPECT_EQ(player->resizes, 1);
    EXPECT_EQ(hooks.resizes, 1);
    EXPECT_EQ(display->stageWidth, 800);
    EXPECT_EQ(display->stageHeight, 600);
    player->ResizeView(display, DL::kRedrawLater);  // same size
    EXPECT_EQ(player->resizes, 1);
    view->client = SRECT{0, 800, 0, 601};
    player->ResizeView(display, DL::kRedrawLater);
    EXPECT_EQ(player->resizes, 2);
    // The backing factor divides the view's pixels.
    display->m_scaleFactors.Set(ScaleFactorSet::kBrowserZoom, 2.0f);
    player->ResizeView(display, DL::kRedrawLater);
    EXPECT_EQ(display->stageWidth, 400);
    EXPECT_EQ(display->stageHeight, 301);  // 300.5 to the nearest
    EXPECT_EQ(player->resizes, 3);
    // A content scale takes the scaled client rectangle.
    display->m_contentScale = 1.5f;
    view->scaledClient = SRECT{0, 1200, 0, 900};
    player->ResizeView(display, DL::kRedrawLater);
    EXPECT_EQ(display->stageWidth, 600);
    EXPECT_EQ(player->resizes, 4);
    // Not while the player resets.
    player->resettingFlag = true;
    view->scaledClient = SRECT{0, 1000, 0, 900};
    player->ResizeView(display, DL::kRedrawLater);
    EXPECT_EQ(display->stageWidth, 500);
    EXPECT_EQ(player->resizes, 4);
    player->frameHooks = nullptr;
}

TEST_F(ViewScalingTest, BitmapSwitchesFollowVersionAndQuality) {
    struct Case {
        uint8_t version;
        const char* quality;
        uint32_t bitmapFlags;
    };
    const Case cases[] = {
        {1, "LOW", 0},
        {1, "HIGH", DL::kBitmapSmoothing},  // the oldest content smooths by level alone
        {7, "LOW", 0},
        {7, "HIGH", 0},
        {7, "BEST", DL::kBitmapSmoothing},
        {8, "LOW", 0},
        {8, "MEDIUM", DL::kBitmapSmoothing},
        {8, "HIGH", DL::kBitmapSmoothing},
        {8, "BEST", DL::kBitmapSmoothing | DL::kBitmapBestFiltering},
    };
    for (const Case& c : cases) {
        ViewPlayer p(gc());
        LoadAndStart(&p, MakeMovie(1, 12 << 8, c.version));
        ScriptedViewOf<> v(&p, p.GetDisplayList());
        v.client.client = SRECT{0, 550, 0, 400};
        p.SetView(&v.view);
        p.SetQuality(c.quality);
        EXPECT_EQ(p.GetDisplayList()->m_bitmapFlags, c.bitmapFlags) << int(c.version) << " " << c.quality;
        p.SetView(nullptr);
    }
}

TEST_F(ViewScalingTest, FullScreenRectIsLimitedAndRemapsOnlyAFullScreenView) {
    struct Case {
        SRECT in;
        SRECT out;
    };
    const Case cases[] = {
        {{10, 110, 20, 70}, {10, 312, 20, 94}},  // 100 wide becomes 302, 50 high 74
        {{0, 4000, 0, 3000}, {0, 2880, 0, 2880}},
        {{0, 302, 0, 74}, {0, 302, 0, 74}},
        {{0, 301, 0, 73}, {0, 302, 0, 74}},
        {{0, 2879, 0, 2879}, {0, 2879, 0, 2879}},
        {{INT32_MAX - 10, INT32_MAX, 0, 100}, {INT32_MAX - 2880, INT32_MAX, 0, 100}},
    };
    for (const Case& c : cases) {
        player->SetFullScreenRect(c.in);
        EXPECT_EQ(player->fullScreenRect.xmin, c.out.xmin);
        EXPECT_EQ(player->fullScreenRect.xmax, c.out.xmax);
        EXPECT_EQ(player->fullScreenRect.ymin, c.out.ymin);
        EXPECT_EQ(player->fullScreenRect.ymax, c.out.ymax);
    }
    EXPECT_EQ(view->syncs, 0);  // a window is not remapped
    EXPECT_EQ(view->bufferUpdates, 0);

    view->fullScreen = true;
    player->SetFullScreenRect(SRECT{100, 500, 50, 350});
    EXPECT_EQ(view->syncs, 1);
    EXPECT_EQ(view->bufferUpdates, 1);
    EXPECT_EQ(Stage().tx, -100);
    EXPECT_EQ(Stage().ty, -50);
    player->SetFullScreenRect(SRECT{100, 500, 50, 350});  // the same: nothing
    EXPECT_EQ(view->syncs, 1);
    EXPECT_EQ(view->bufferUpdates, 1);
}

TEST_F(ViewScalingTest, BackingScaleFactorRemapsOnChange) {
    display->stageMode = DL::kNoScale;
    view->client = SRECT{0, 1100, 0, 800};
    player->ResizeView(display, 0);
    EXPECT_EQ(display->stageWidth, 1100);
    for (float ignored : {0.0f, -1.0f, 1.0f}) {
        display->SetScaleFactor(ignored);
        EXPECT_EQ(view->screenUpdates, 0) << ignored;
    }
    display->SetScaleFactor(2.0f);
    EXPECT_EQ(view->screenUpdates, 1);
    EXPECT_EQ(display->stageWidth, 550);
    EXPECT_EQ(display->stageHeight, 400);
    EXPECT_NEAR(Stage().GetA(), 0.1, 1e-6);
    display->SetScaleFactor(2.0f);
}

}  // namespace
