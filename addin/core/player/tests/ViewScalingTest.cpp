// The view mapping: scale modes and alignments as a table over stage and movie sizes, zoom, the
// stage size with its resize events, and the full-screen rectangle's limits.
#include <gtest/gtest.h>

#include "PlayerFixture.h"
#include "core/player/StageView.h"

namespace {

using V = StageView;

TEST(ViewScalingTest, ModesAndAlignmentsAsATable) {
    struct Case {
        const char* name;
        int32_t movieW, movieH;  // pixels
        SRECT view;              // pixels
        uint32_t mode;
        int32_t level;
        double product;
        bool floatRules;
        double sx, sy;
        int64_t ox, oy;
    };
    const Case cases[] = {
        {"showAll same aspect", 550, 400, {0, 1100, 0, 800}, V::kShowAll, 0, 1, true, 0.1, 0.1, 0, 0},
        {"showAll wide view centres", 550, 400, {0, 1100, 0, 400}, V::kShowAll, 0, 1, true, 0.05, 0.05, 275, 0},
        {"showAll left", 550, 400, {0, 1100, 0, 400}, V::kShowAll | V::kAlignLeft, 0, 1, true, 0.05, 0.05, 0, 0},
        {"showAll right", 550, 400, {0, 1100, 0, 400}, V::kShowAll | V::kAlignRight, 0, 1, true, 0.05, 0.05, 550, 0},
        {"showAll tall view bottom",
         550,
         400,
         {0, 550, 0, 800},
         V::kShowAll | V::kAlignBottom,
         0,
         1,
         true,
         0.05,
         0.05,
         0,
         400},
        {"noBorder crops", 550, 400, {0, 1100, 0, 400}, V::kNoBorder, 0, 1, true, 0.1, 0.1, 0, -200},
        {"noBorder top", 550, 400, {0, 1100, 0, 400}, V::kNoBorder | V::kAlignTop, 0, 1, true, 0.1, 0.1, 0, 0},
        {"exactFit stretches", 550, 400, {0, 1100, 0, 400}, V::kExactFit, 0, 1, true, 0.1, 0.05, 0, 0},
        {"noScale centres", 550, 400, {0, 1100, 0, 400}, V::kNoScale, 0, 1, true, 0.05, 0.05, 275, 0},
        {"noScale backing factor 2", 550, 400, {0, 1100, 0, 800}, V::kNoScale, 0, 2, true, 0.1, 0.1, 0, 0},
        {"no alignment", 550, 400, {10, 560, 20, 420}, V::kShowAll | V::kNoAlign, 0, 1, true, 0.05, 0.05, -10, -20},
        {"aspect within 2 px keeps both",
         550,
         400,
         {0, 551, 0, 400},
         V::kShowAll,
         0,
         1,
         true,
         551.0 / 11000,
         0.05,
         0,
         0},
        {"level 2 offsets on 4s", 550, 400, {0, 1101, 0, 400}, V::kShowAll, 2, 1, true, 0.2, 0.2, 1100, 0},
        {"fixed rules round",
         550,
         400,
         {0, 1100, 0, 800},
         V::kShowAll,
         0,
         1,
         false,
         6554 / 65536.0,
         6554 / 65536.0,
         0,
         0},
        {"tiny source counts 16 twips", 0, 0, {0, 160, 0, 160}, V::kExactFit, 0, 1, true, 10, 10, 80, 80},
    };
    for (const Case& c : cases) {
        const SRECT source{0, c.movieW * 20, 0, c.movieH * 20};
        const V::Camera camera = V::ComputeCamera(source, c.view, c.level, c.mode, 1.0, c.product, c.floatRules);
        EXPECT_NEAR(camera.scaleX, c.sx, 1e-6) << c.name;
        EXPECT_NEAR(camera.scaleY, c.sy, 1e-6) << c.name;
        EXPECT_EQ(camera.offsetX, c.ox) << c.name;
        EXPECT_EQ(camera.offsetY, c.oy) << c.name;
        EXPECT_EQ(camera.offsetX % (int64_t{1} << c.level), 0) << c.name;
    }
}

class ViewPlayerTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        player = std::make_unique<ClockPlayer>(gc());
        LoadAndStart(player.get(), MakeMovie(1, 12 << 8));  // 550 x 400 pixels
        view = std::make_unique<StageView>(player.get());
        view->hasView = true;
        view->viewRect = SRECT{0, 550, 0, 400};
        view->movieFrame = player->RootMovie()->FrameRect();
        player->quality = 0;
    }
    std::unique_ptr<ClockPlayer> player;
    std::unique_ptr<StageView> view;
};

TEST_F(ViewPlayerTest, ZoomStopsAtOneTwipPerPixelAndOutReturnsToTheMovie) {
    view->ResizeView(V::kRedrawLater);
    for (int32_t i = 0; i < 20; ++i) view->ZoomBy(0x8000, nullptr, nullptr);  // in by two each time
    ASSERT_FALSE(SRECT::IsEmpty(view->zoomRect));
    EXPECT_EQ(view->zoomRect.xmax - view->zoomRect.xmin, 550);
    EXPECT_NEAR(view->camera.scaleX, 1.0, 1e-6);
    for (int32_t i = 0; i < 20; ++i) view->ZoomBy(0x20000, nullptr, nullptr);
    EXPECT_TRUE(SRECT::IsEmpty(view->zoomRect));
    EXPECT_NEAR(view->camera.scaleX, 0.05, 1e-6);

    view->viewMode = V::kNoScale;
    view->ZoomToRect(5500, 4000, 10900, 2000);  // at the right edge: shifted left, noScale left
    EXPECT_EQ(view->viewMode & V::kScaleMask, V::kShowAll);
    EXPECT_EQ(view->zoomRect.xmax, 11000);
    EXPECT_EQ(view->zoomRect.xmin, 5500);
    EXPECT_EQ(view->zoomRect.ymin, 0);
    view->ShowAll();
    EXPECT_TRUE(SRECT::IsEmpty(view->zoomRect));
    view->ShowActualSize();
    EXPECT_EQ(view->viewMode & V::kScaleMask, V::kNoScale);
}

TEST_F(ViewPlayerTest, StageSizeAndResizeEvents) {
    view->ResizeView(V::kRedrawLater);
    EXPECT_EQ(view->stageWidth, 550);
    EXPECT_EQ(view->resizeEvents, 0);  // other modes never raise it
    view->viewMode = V::kNoScale;
    view->ResizeView(V::kRedrawLater);
    EXPECT_EQ(view->resizeEvents, 0);  // same size
    view->viewRect = SRECT{0, 800, 0, 600};
    view->ResizeView(V::kRedrawLater);
    EXPECT_EQ(view->resizeEvents, 1);
    EXPECT_EQ(view->stageWidth, 800);
    view->scaleFactors[1] = 2.0f;
    view->ResizeView(V::kRedrawLater);
    EXPECT_EQ(view->stageWidth, 400);
    EXPECT_EQ(view->resizeEvents, 2);
    player->resettingFlag = true;
    view->viewRect = SRECT{0, 900, 0, 600};
    view->ResizeView(V::kRedrawLater);
    EXPECT_EQ(view->resizeEvents, 2);
}

TEST_F(ViewPlayerTest, BitmapSwitchesFollowQualityAndVersion) {
    struct Case {
        uint8_t version;
        const char* quality;
        uint32_t bitmapMode;
    };
    const Case cases[] = {
        {7, "LOW", 0}, {7, "HIGH", 0}, {7, "BEST", 1}, {8, "LOW", 0}, {8, "MEDIUM", 1}, {8, "BEST", 5},
    };
    for (const Case& c : cases) {
        ClockPlayer p(gc());
        LoadAndStart(&p, MakeMovie(1, 12 << 8, c.version));
        StageView v(&p);
        v.hasView = true;
        v.viewRect = SRECT{0, 550, 0, 400};
        v.movieFrame = p.RootMovie()->FrameRect();
        v.movieVersion = c.version;
        p.SetQuality(c.quality);
        v.ResizeView(V::kRedrawLater);
        EXPECT_EQ(v.camera.bitmapMode, c.bitmapMode) << int(c.version) << " " << c.quality;
    }
}

TEST_F(ViewPlayerTest, FullScreenRectIsLimitedAndMapsPixelForPixel) {
    struct Case {
        SRECT in;
        SRECT out;
    };
    const Case cases[] = {
        {{10, 110, 20, 70}, {10, 312, 20, 94}},
        {{0, 4000, 0, 3000}, {0, 2880, 0, 2880}},
        {{0, 302, 0, 74}, {0, 302, 0, 74}},
        {{0, 301, 0, 73}, {0, 302, 0, 74}},
        {{INT32_MAX - 10, INT32_MAX, 0, 100}, {INT32_MAX - 2880, INT32_MAX, 0, 100}},
    };
    for (const Case& c : cases) {
        player->SetFullScreenRect(c.in);
        EXPECT_EQ(player->fullScreenRect.xmin, c.out.xmin);
        EXPECT_EQ(player->fullScreenRect.xmax, c.out.xmax);
        EXPECT_EQ(player->fullScreenRect.ymin, c.out.ymin);
        EXPECT_EQ(player->fullScreenRect.ymax, c.out.ymax);
    }
    player->SetFullScreenRect(SRECT{100, 500, 50, 350});
    view->fullScreen = true;
    view->ResizeView(V::kRedrawLater);
    EXPECT_NEAR(view->camera.scaleX, 0.05, 1e-9);
    EXPECT_EQ(view->camera.offsetX, -100);
    EXPECT_EQ(view->camera.offsetY, -50);
}

}  // namespace
