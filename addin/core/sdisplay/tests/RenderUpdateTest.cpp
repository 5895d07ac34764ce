// The render update end to end: movies made by the movie writer, loaded and played by the player,
// drawn by the renderer into a memory canvas and compared frame by frame with cairo's drawing of
// the same scene; and what a pass draws again when little changes.
#include <gtest/gtest.h>

#include <cairo.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SceneCompare.h"
#include "core/CorePlayer.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzSceneDrawing.h"
#include "dwz/DwzScenes.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kQuality = 2;  // antialias factor 4

// A player on a clock the test moves whose screen updates go through the renderer.
class RenderingPlayer : public CorePlayer {
public:
    explicit RenderingPlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr), renderer(GetDisplayList()) {}
    int32_t GetTime() override { return now; }
    void UpdateScreen(DisplayList*) override {
        ++screenUpdates;
        renderer.UpdateScreen(&canvas, RootMovie()->BackgroundColor() & 0xFFFFFF);
    }
    int32_t now = 1000;
    int32_t screenUpdates = 0;
    MemoryCanvas canvas;
    DisplayRenderer renderer;
};

class RenderUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            m_ownsHeap = true;
        }
        m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), zvm::GCConfig());
    }
    void TearDown() override {
        m_gc.reset();
        if (m_ownsHeap) zvm::GCHeap::destroy();
    }
    zvm::GC* gc() { return m_gc.get(); }

    // Loads the scene's movie into the player, shown at one pixel for 20 twips.
    static void Load(RenderingPlayer* player, const std::string& scene) {
        std::vector<uint8_t> bytes = MakeDwzScene(scene, false);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(DwzSceneStageSize(scene, &width, &height));
        ASSERT_TRUE(player->canvas.Allocate(width, height));
        player->GetDisplayList()->SetCamera(movie->FrameRect(), SRECT{0, width, 0, height}, kQuality,
                                            DisplayList::kShowAll);
        player->timelineStarted = true;
        player->OnMovieStart();
    }

private:
    bool m_ownsHeap = false;
    std::unique_ptr<zvm::GC> m_gc;
};

std::filesystem::path OutputFolder() {
    std::filesystem::path out = std::filesystem::path(SDISPLAY_TEST_OUTPUT) / "frames";
    std::filesystem::create_directories(out);
    return out;
}

// Every frame of the scene as the player shows it, drawn and compared; both images of a frame
// that differs are kept.
void PlayAndCompare(RenderingPlayer* player, const std::string& scene) {
    ScriptPlayer* movie = player->RootMovie();
    const int32_t frames = DwzSceneFrameCount(scene);
    ASSERT_GT(frames, 0);
    const double interval = player->RootFrameInterval();
    for (int32_t shown = 0; shown < frames; ++shown) {
        SCOPED_TRACE(scene + " frame " + std::to_string(shown));
        if (shown > 0) {
            // Ticks until the player has run the next frame.
            const int32_t before = movie->CurrentFrame();
            for (int32_t i = 0; i < 8 && movie->CurrentFrame() == before; ++i) {
                player->now += static_cast<int32_t>(interval);
                player->DoPlay(true);
            }
        }
        ASSERT_EQ(movie->CurrentFrame(), shown);
        player->UpdateScreen(player->GetDisplayList());
        cairo_surface_t* expected = DwzSceneImage(scene, shown);
        ASSERT_NE(expected, nullptr);
        const FrameComparison cmp = CompareWithCairo(player->canvas, expected);
        const std::string stem = (OutputFolder() / (scene + "-" + std::to_string(shown))).string();
        WriteCanvasPng(player->canvas, stem + "-rendered.png");
        if (cmp.psnr < 40.0 || cmp.closeShare < 0.99)
            cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
        cairo_surface_destroy(expected);
        EXPECT_GE(cmp.psnr, 40.0) << stem;
        EXPECT_GE(cmp.closeShare, 0.99) << stem;
    }
}

TEST_F(RenderUpdateTest, PlayedScenesDrawWhatCairoDraws) {
    for (const std::string& scene : DwzSceneNames()) {
        RenderingPlayer player(gc());
        Load(&player, scene);
        PlayAndCompare(&player, scene);
        EXPECT_FALSE(player.renderer.NestingRefused());
    }
}

}  // namespace
