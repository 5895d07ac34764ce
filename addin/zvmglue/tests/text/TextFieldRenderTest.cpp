// A TextField made by a compiled program, drawn by the display list's renderer with the platform's
// device fonts (a private fontconfig listing only the DejaVu fonts), beside cairo's drawing of the
// same text with FreeType.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "platform/testing/TempFolder.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

constexpr int32_t kStageWidth = 160, kStageHeight = 120;
constexpr int32_t kFieldX = 20, kFieldY = 10, kFontPixels = 16;
constexpr int32_t kQuality = 2;  // antialias factor 4
const char* const kText = "Hello world";

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

// The script's field drawn alone on a display list of its own, over white.
void RenderOnStage(CorePlayer* player, SObject* node, MemoryCanvas* canvas) {
    DisplayList display(player);
    display.SetCamera(SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, SRECT{0, kStageWidth, 0, kStageHeight},
                      kQuality, DisplayList::kShowAll);
    node->m_parent = display.Root();
    display.Root()->m_bottomChild = node;
    ASSERT_TRUE(canvas->Allocate(kStageWidth, kStageHeight));
    DisplayRenderer renderer(&display);
    EXPECT_TRUE(renderer.UpdateScreen(canvas, 0xFFFFFF));
    display.Root()->m_bottomChild = nullptr;
    node->m_parent = nullptr;
}

// The field's text set by script, in the format script gave it, is drawn by the platform's device
// where the field's place puts it, as cairo draws the same glyphs at the device's pens; its
// border is its 100 x 100 pixel box.
TEST(TextFieldRender, ScriptFieldDrawsLikeCairo) {
    DeviceFieldHost host;
    EditTextObject::Install(&host);
    MadeDisplayObjects made;
    MemoryCanvas canvas;
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 1u);
        RenderOnStage(core->player(), made.objects[0]->node(), &canvas);
    };
    ScriptRun run = RunPrograms({"import zorvel.text.TextField;\n"
                                 "import zorvel.text.TextFormat;\n"
                                 "var t: TextField = new TextField();\n"
                                 "t.x = 20; t.y = 10; t.border = true;\n"
                                 "t.defaultTextFormat = new TextFormat('DejaVu Sans', 16, 0x202080);\n"
                                 "t.text = 'Hello world';\n"
                                 "trace(t.text, t.textWidth > 80, t.textHeight);\n"},
                                options);
    EditTextObject::Uninstall();
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0].rfind("Hello world true ", 0), 0u) << run.lines[0];
    EXPECT_EQ(host.draws, 1);
    CairoTextScene scene;
    scene.stageWidth = kStageWidth;
    scene.stageHeight = kStageHeight;
    scene.fieldX = kFieldX;
    scene.fieldY = kFieldY;
    scene.boxWidth = 100;
    scene.boxHeight = 100;
    scene.border = true;
    scene.text = kText;
    scene.fontPixels = kFontPixels;
    scene.rgb = 0x202080;
    cairo_surface_t* expected = DrawCairoTextScene(scene);
    ASSERT_NE(expected, nullptr);
    const FrameComparison cmp = CompareWithCairo(canvas, expected);
    const std::string stem = std::string(ZVMGLUE_TEST_OUTPUT) + "/textfield-script";
    WriteCanvasPng(canvas, stem + "-rendered.png");
    cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
    cairo_surface_destroy(expected);
    std::printf("script field: PSNR %.1f dB, %.2f %% of pixels within 2 levels\n", cmp.psnr, cmp.closeShare * 100);
    EXPECT_GE(cmp.psnr, 40);
    EXPECT_GE(cmp.closeShare, 0.99);
}

}  // namespace
