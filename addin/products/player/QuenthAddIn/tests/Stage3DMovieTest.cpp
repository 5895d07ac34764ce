// The Stage3D movie (data/stage3d.dwz) played headless on the GL compositor (llvmpipe over
// surfaceless EGL) with the program's Stage3D factory: its layer's context draws a triangle each
// frame, and the composited screen read back shows the layer where the movie placed it, the
// clear around it and the display list's square over it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessMovie.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/View.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/osx/opengl/OpenGLBitBuffer.h"
#include "platform/osx/opengl/OpenGLStage3DSurface.h"
#include "platformplayer/window/DisplayStageRenderer.h"
#include "platformplayer/window/MacViewClient.h"
#include "zvmglue/display3D/Context3DSource.h"
#include "zvmglue/host/PlayerZvmCore.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MESA_KEEPS_ITS_OWN 1
#endif
#endif

namespace {

constexpr int32_t kSide = 80;  // the movie's stage, pixels
constexpr uint32_t kWhite = 0xFFFFFFFF, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kLayerClear = 0xFF4080BF;

std::vector<uint8_t> ReadMovie() { return ReadFile(std::string(ADDIN_TEST_DATA) + "/stage3d.dwz"); }

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
    return true;
}

struct Probe {
    int32_t x, y;
    uint32_t expected;
    const char* what;
};

// Plays the movie for four frames on a view with the GPU back-end (gpu) or the bit-buffer one, and
// checks what the screen shows: the composited back buffer read back, or the stage canvas.
void PlayAndProbe(bool gpu) {
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
#ifdef MESA_KEEPS_ITS_OWN
    __lsan::ScopedDisabler mesaKeepsItsOwn;
#endif
    const std::vector<uint8_t> bytes = ReadMovie();
    ASSERT_FALSE(bytes.empty());
    SetStage3DContextFactory(&CreateContext3DOpenGL);
    std::vector<std::string> lines;
    std::vector<Probe> failed;
    std::string screenText;
    {
        HeadlessMovie run(bytes, kSide, kSide);
        ASSERT_TRUE(run.loaded());
        auto* player = run.player;
        {
            View view(player, run.display);
            view.SetClient(new MacViewClient(&view, nullptr, kSide, kSide));
            view.SetAllowsGpu(gpu);
            view.SetRenderMode(View::kRenderDirect);
            DisplayStageRenderer renderer(run.display);
            view.SetStageRenderer(&renderer);
            player->SetView(&view);
            run.Start();
            for (int32_t tick = 0; tick < 4; ++tick) {
                player->now += 100;
                player->DoPlay(true);
                run.core->OnIdle();
                view.UpdateScreen();
            }
            GPUCompositor* screen = view.GetScreenSurface();
            ASSERT_NE(screen, nullptr);
            ASSERT_EQ(screen->IsGPUComposited(), gpu ? 1 : 0) << "no GL compositor (EGL surfaceless)";
            std::unique_ptr<Canvas> shown(screen->CaptureRect(SRECT{0, kSide, 0, kSide}, gpu));
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(shown->LockBits());
            // The layer covers 10-58 x 5-45; the triangle its top-left half; the square 45-75 x 25-55.
            const Probe probes[] = {
                {2, 2, kWhite, "the stage colour around the layer"},
                {13, 8, kGreen, "the triangle"},
                {40, 10, kGreen, "the triangle near its top edge"},
                {40, 37, kLayerClear, "the layer's clear below the diagonal"},
                {50, 40, kBlue, "the square over the layer"},
                {70, 50, kBlue, "the square beside the layer"},
                {30, 60, kWhite, "below the layer"},
            };
            for (const Probe& p : probes)
                if (!Near(HeadlessMovie::PixelAt(shown.get(), p.x, p.y), p.expected)) failed.push_back(p);
            // On a failure, a map of the screen (every third row, every second column).
            for (int32_t y = 0; y < kSide && !failed.empty(); y += 3) {
                for (int32_t x = 0; x < kSide; x += 2) {
                    const uint32_t c = HeadlessMovie::PixelAt(shown.get(), x, y);
                    screenText += Near(c, kWhite)        ? '.'
                                  : Near(c, kGreen)      ? 'g'
                                  : Near(c, kBlue)       ? 'b'
                                  : Near(c, kLayerClear) ? 'c'
                                                         : '?';
                }
                screenText += '\n';
            }
            for (const Probe& p : failed) {
                char text[96];
                std::snprintf(text, sizeof text, "%s: %08x at %d,%d\n", p.what,
                              HeadlessMovie::PixelAt(shown.get(), p.x, p.y), p.x, p.y);
                screenText += text;
            }
            shown->UnlockBits(true);
            // A canvas copied from the stage buffer refers to it: it goes first.
            shown.reset();
            player->SetView(nullptr);
            view.ReleaseScreenSurface();
        }
        lines = run.lines;
    }
    SetStage3DContextFactory(nullptr);
    EXPECT_TRUE(failed.empty()) << screenText;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "stage3d created OpenGL");
    EXPECT_EQ(lines[1], "stage3d presented");
}

}  // namespace

TEST(AddinStage3D, TheMoviesTriangleIsCompositedBeneathTheDisplayList) { PlayAndProbe(true); }

// Without the GPU back-end the layer's context presents into its fallback canvas, which the
// stage's drawing puts beneath the display list.
TEST(AddinStage3D, WithoutTheCompositorTheFallbackCanvasIsDrawnBeneathTheDisplayList) { PlayAndProbe(false); }
