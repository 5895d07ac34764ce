// A field made by legacy script (createTextField, a TextFormat, text and a border) drawn by the
// render update with the platform's device fonts (a private fontconfig configuration listing only
// the DejaVu fonts of fonts-dejavu-core), beside cairo's drawing of the same text with FreeType.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LegacyRenderingPlayer.h"
#include "core/TextFieldObject/TextFieldObject.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"

namespace {

constexpr int32_t kQuality = 2;  // antialias factor 4
constexpr int32_t kStageWidth = 300, kStageHeight = 100;
constexpr int32_t kFieldX = 20, kFieldY = 10;  // pixels
constexpr int32_t kFontPixels = 16;
constexpr uint32_t kColour = 0x202080;
const char* const kText = "Hello world";

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

std::vector<uint8_t> EmptyMovie(bool withFont = false) {
    DwzWriter writer(8, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
    writer.SetBackgroundColor(0xFFFFFF);
    if (withFont) {
        // The face embedded under its own name, with the text's glyphs and their advances.
        std::string error;
        const std::vector<uint8_t> font =
            DwzFontBodyWithLayout(1, kDejaVuSansPath, "DejaVu Sans", 0, u"Helo wrd", &error);
        EXPECT_FALSE(font.empty()) << error;
        writer.Tag(kTagDefineFont3, font);
    }
    writer.ShowFrame();
    return writer.Finish(false);
}

// Runs action source in the root movie; trace lines go to lines.
std::function<void(const std::string&)> TracedRunner(LegacyRenderingPlayer& player, std::vector<std::string>* lines) {
    player.Interpreter().SetTraceSink(
        [](void* context, const std::string& line) {
            static_cast<std::vector<std::string>*>(context)->push_back(line);
        },
        lines);
    return [&player](const std::string& source) {
        const ActionAssembly a = AssembleActions(source);
        ASSERT_EQ(a.error, "");
        player.Interpreter().DoActions(a.bytes.data(), static_cast<int32_t>(a.bytes.size()), 8, player.RootMovie());
    };
}

// A field "c" in the movie's embedded face, set to advanced anti-aliasing, holding kText.
const std::string kAdvancedEmbeddedField =
    "push 40 200 " + std::to_string(kFieldY) + " " + std::to_string(kFieldX) +
    " 0 \"c\" 6 \"this\"\ngetVariable\npush \"createTextField\"\ncallMethod\npop\n"
    "push \"f\" " +
    std::to_string(kColour) + " " + std::to_string(kFontPixels) +
    " \"DejaVu Sans\" 3 \"TextFormat\"\nnewObject\nsetVariable\n"
    "push \"f\"\ngetVariable\npush 1 \"c\"\ngetVariable\npush \"setNewTextFormat\"\ncallMethod\npop\n"
    "push \"c\"\ngetVariable\npush \"embedFonts\" true\nsetMember\n"
    "push \"c\"\ngetVariable\npush \"antiAliasType\" \"advanced\"\nsetMember\n"
    "push \"c\"\ngetVariable\npush \"text\" \"" +
    std::string(kText) + "\"\nsetMember\n";

}  // namespace

TEST(TextFieldRender, ScriptMadeFieldDrawsLikeCairo) {
    TestCollector collector;
    DeviceFieldHost host;
    EditTextObject::Install(&host);
    InstallTextClasses();
    InstallTextFieldMembers();
    {
        LegacyRenderingPlayer player(collector.gc());
        ASSERT_TRUE(LoadMovieOnCanvas(&player, &player.canvas, EmptyMovie(), kStageWidth, kStageHeight, kQuality));
        const std::string source =
            "push 40 200 " + std::to_string(kFieldY) + " " + std::to_string(kFieldX) +
            " 0 \"c\" 6 \"this\"\ngetVariable\npush \"createTextField\"\ncallMethod\npop\n"
            "push \"f\" " +
            std::to_string(kColour) + " " + std::to_string(kFontPixels) +
            " \"DejaVu Sans\" 3 \"TextFormat\"\nnewObject\nsetVariable\n"
            "push \"f\"\ngetVariable\npush 1 \"c\"\ngetVariable\npush \"setNewTextFormat\"\ncallMethod\npop\n"
            "push \"c\"\ngetVariable\npush \"border\" true\nsetMember\n"
            "push \"c\"\ngetVariable\npush \"text\" \"" +
            kText + "\"\nsetMember\n";
        const ActionAssembly a = AssembleActions(source);
        ASSERT_EQ(a.error, "");
        player.Interpreter().DoActions(a.bytes.data(), static_cast<int32_t>(a.bytes.size()), 8, player.RootMovie());
        SObject* made = player.GetDisplayList()->Root()->FindChild(kTextFieldDepthOffset);
        ASSERT_NE(made, nullptr);
        RichEdit* field = EditTextObject::Get(made);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetText(0, field->textLength()), kText);

        ASSERT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));
        EXPECT_EQ(host.draws, 1) << "device text goes through the device";
        // The field's 200 x 40 pixel box with its border, and the text in the format's face and colour.
        const CairoTextScene scene{kStageWidth, kStageHeight, kFieldX,     kFieldY, 200,    40,
                                   true,        kText,        kFontPixels, kColour, nullptr};
        cairo_surface_t* expected = DrawCairoTextScene(scene);
        ASSERT_NE(expected, nullptr);
        const FrameComparison cmp = CompareWithCairo(player.canvas, expected);
        const std::string stem = std::string(TEXTFIELD_TEST_OUTPUT) + "/script-field";
        WriteCanvasPng(player.canvas, stem + "-rendered.png");
        cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
        cairo_surface_destroy(expected);
        std::printf("script-made field: PSNR %.1f dB, %.2f %% of pixels within 2 levels\n", cmp.psnr,
                    cmp.closeShare * 100);
        EXPECT_GE(cmp.psnr, 40);
        EXPECT_GE(cmp.closeShare, 0.99);
    }
    EditTextObject::Uninstall();
    ActionInterpreter::s_hooks.childMember = nullptr;
}

// A field of the movie's font that script sets to advanced anti-aliasing draws its glyphs through
// the distance-field renderer, grey or subpixel as TextRenderer's display mode says; back to
// normal, it fills their outlines.
TEST(TextFieldRender, AdvancedAntiAliasingSetByScriptDrawsDistanceFieldGlyphs) {
    TestCollector collector;
    DeviceFieldHost host;
    EditTextObject::Install(&host);
    InstallTextClasses();
    InstallTextFieldMembers();
    {
        LegacyRenderingPlayer player(collector.gc());
        ASSERT_TRUE(LoadMovieOnCanvas(&player, &player.canvas, EmptyMovie(true), kStageWidth, kStageHeight, kQuality));
        std::vector<std::string> lines;
        const auto run = TracedRunner(player, &lines);
        run(kAdvancedEmbeddedField);
        SObject* made = player.GetDisplayList()->Root()->FindChild(kTextFieldDepthOffset);
        ASSERT_NE(made, nullptr);
        auto drawnFill = [&] {
            made->Modify(SObject::kChangedDrawing);
            EXPECT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));
            const ObjectEdges* data = ObjectEdges::Of(made);
            return data->glyphFills.empty() ? -1 : int32_t{data->glyphFills.front()->type};
        };
        const int32_t advanced = drawnFill();
        EXPECT_TRUE(advanced == RFill::kGlyphGray || advanced == RFill::kGlyphLcd) << advanced;
        EXPECT_EQ(host.draws, 0) << "the movie's glyphs do not go through the device";
        // TextRenderer.displayMode picks grey or subpixel glyphs; a mode it does not know is the
        // platform's (lcd); a value that is not a string changes nothing.
        struct Mode {
            const char* set;
            const char* read;
            int32_t fill;
        } modes[] = {
            {"\"crt\"", "crt", RFill::kGlyphGray},  {"\"lcd\"", "lcd", RFill::kGlyphLcd},
            {"\"crt\"", "crt", RFill::kGlyphGray},  {"1", "crt", RFill::kGlyphGray},
            {"\"other\"", "lcd", RFill::kGlyphLcd},
        };
        for (const Mode& m : modes) {
            SCOPED_TRACE(m.set);
            lines.clear();
            run(std::string("push \"TextRenderer\"\ngetVariable\npush \"displayMode\" ") + m.set +
                "\nsetMember\npush \"TextRenderer\"\ngetVariable\npush \"displayMode\"\ngetMember\ntrace\n");
            EXPECT_EQ(lines, (std::vector<std::string>{m.read}));
            EXPECT_EQ(drawnFill(), m.fill);
        }
        run("push \"c\"\ngetVariable\npush \"antiAliasType\" \"normal\"\nsetMember\n");
        EXPECT_EQ(drawnFill(), RFill::kSolid);
    }
    EditTextObject::Uninstall();
    ActionInterpreter::s_hooks.childMember = nullptr;
}

// The movie's own cutoff table (TextRenderer.setAdvancedAntialiasingTable) draws its advanced
// glyphs: a row whose coverage is full a pixel outside the outline inks far more than the
// built-in rows. The movie's override takes the built-in rows again and decides the
// anti-aliasing of every field, whatever the field's own type; maxLevel takes 3, 4 and 7 only. A
// row whose prototypes loop ends the walks that read it.
TEST(TextFieldRender, TheMoviesTableAndOverrideDecideItsAdvancedGlyphs) {
    TestCollector collector;
    DeviceFieldHost host;
    EditTextObject::Install(&host);
    InstallTextClasses();
    InstallTextFieldMembers();
    {
        LegacyRenderingPlayer player(collector.gc());
        ASSERT_TRUE(LoadMovieOnCanvas(&player, &player.canvas, EmptyMovie(true), kStageWidth, kStageHeight, kQuality));
        std::vector<std::string> lines;
        const auto run = TracedRunner(player, &lines);
        run(kAdvancedEmbeddedField);
        auto traced = [&](const std::string& source) {
            lines.clear();
            run(source + "\ntrace\n");
            return lines.empty() ? std::string("(nothing)") : lines.back();
        };
        SObject* made = player.GetDisplayList()->Root()->FindChild(kTextFieldDepthOffset);
        ASSERT_NE(made, nullptr);
        // The fill type of the field's glyphs and the ink on the stage (the sum of how far each
        // channel lies below white).
        auto draw = [&](int64_t* ink) {
            made->Modify(SObject::kChangedDrawing);
            EXPECT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));
            *ink = 0;
            for (int32_t y = 0; y < player.canvas.Height(); ++y)
                for (int32_t x = 0; x < player.canvas.Width(); ++x) {
                    const uint32_t p = player.canvas.Pixel(x, y);
                    *ink += 3 * 255 - static_cast<int64_t>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
                }
            const ObjectEdges* data = ObjectEdges::Of(made);
            return data->glyphFills.empty() ? -1 : int32_t{data->glyphFills.front()->type};
        };
        const auto isAdvanced = [](int32_t fill) { return fill == RFill::kGlyphGray || fill == RFill::kGlyphLcd; };
        int64_t builtinInk = 0;
        ASSERT_TRUE(isAdvanced(draw(&builtinInk)));
        ASSERT_GT(builtinInk, 0);

        // An element that is not an object is skipped.
        run("push \"row\" \"outsideCutoff\" double:-1.5 \"insideCutoff\" -1 \"fontSize\" 8 3\ninitObject\nsetVariable\n"
            "push \"row\"\ngetVariable\npush 7 2\ninitArray\npush \"dark\" \"normal\" \"DejaVu Sans\" 4 "
            "\"TextRenderer\"\ngetVariable\npush \"setAdvancedAntialiasingTable\"\ncallMethod\npop\n");
        int64_t movieInk = 0;
        EXPECT_TRUE(isAdvanced(draw(&movieInk)));
        std::printf("ink: built-in rows %lld, the movie's row %lld\n", static_cast<long long>(builtinInk),
                    static_cast<long long>(movieInk));
        EXPECT_GT(movieInk, builtinInk * 13 / 10) << "the movie's row makes the glyphs bolder";

        // The override, reached by its method numbers: "on" takes the built-in rows for advanced
        // glyphs, even for a field set to normal; "off" fills outlines; "default" gives the
        // field its own type back.
        run("push \"setOverride\" 3 2150 2 \"ASnative\"\ncallFunction\nsetVariable\n"
            "push \"getOverride\" 2 2150 2 \"ASnative\"\ncallFunction\nsetVariable\n");
        const std::string getOverride = "push 0 \"getOverride\"\ncallFunction";
        auto setTo = [&](const std::string& value) {
            run("push \"" + value + "\" 1 \"setOverride\"\ncallFunction\npop\n");
        };
        EXPECT_EQ(traced(getOverride), "default");
        setTo("on");
        EXPECT_EQ(traced(getOverride), "on");
        // The class's second number reaches the same procedure.
        run("push \"secondGet\" 2 2151 2 \"ASnative\"\ncallFunction\nsetVariable\n");
        EXPECT_EQ(traced("push 0 \"secondGet\"\ncallFunction"), "on");
        int64_t overriddenInk = 0;
        EXPECT_TRUE(isAdvanced(draw(&overriddenInk)));
        EXPECT_EQ(overriddenInk, builtinInk) << "only the built-in rows apply";
        run("push \"c\"\ngetVariable\npush \"antiAliasType\" \"normal\"\nsetMember\n");
        int64_t ink = 0;
        EXPECT_TRUE(isAdvanced(draw(&ink))) << "the override beats the field's own type";
        const std::string fieldType = "push \"c\"\ngetVariable\npush \"antiAliasType\"\ngetMember";
        EXPECT_EQ(traced(fieldType), "advanced");
        setTo("off");
        EXPECT_EQ(traced(getOverride), "off");
        run("push \"c\"\ngetVariable\npush \"antiAliasType\" \"advanced\"\nsetMember\n");
        EXPECT_EQ(draw(&ink), RFill::kSolid);
        EXPECT_EQ(traced(fieldType), "normal");
        setTo("something");
        EXPECT_EQ(traced(getOverride), "off");
        setTo("default");
        EXPECT_EQ(traced(fieldType), "advanced");
        EXPECT_TRUE(isAdvanced(draw(&ink)));
        EXPECT_EQ(ink, movieInk) << "the movie's own row again";

        // maxLevel: the root movie's, 3, 4 or 7 only.
        const std::string maxLevel = "push \"TextRenderer\"\ngetVariable\npush \"maxLevel\"\ngetMember";
        auto setLevel = [&](const std::string& value) {
            run("push \"TextRenderer\"\ngetVariable\npush \"maxLevel\" " + value + "\nsetMember\n");
        };
        EXPECT_EQ(traced(maxLevel), "4");
        for (const char* refused : {"5", "double:7.5", "\"x\"", "-3"}) {
            setLevel(refused);
            EXPECT_EQ(traced(maxLevel), "4") << refused;
        }
        setLevel("\"7\"");
        EXPECT_EQ(traced(maxLevel), "7");
        setLevel("3");
        EXPECT_EQ(traced(maxLevel), "3");

        // A row whose prototypes loop is read as far as a walk goes (its members then take the
        // default row's), and the walk says it was cut short. (With a clip-event handler named,
        // closing the loop walks nothing.)
        run("push \"h\" \"onLoad\" 1 1\ninitObject\nsetVariable\npush \"row\" 0\ninitObject\nsetVariable\npush "
            "\"other\" 0\ninitObject\nsetVariable\n"
            "push \"row\"\ngetVariable\npush \"__proto__\" \"other\"\ngetVariable\nsetMember\n"
            "push \"other\"\ngetVariable\npush \"__proto__\" \"row\"\ngetVariable\nsetMember\n");
        EXPECT_FALSE(player.Interpreter().ProtoChainOverflowed());
        EXPECT_EQ(traced("push \"row\"\ngetVariable\npush 1\ninitArray\npush \"dark\" \"normal\" \"DejaVu Sans\" 4 "
                         "\"TextRenderer\"\ngetVariable\npush \"setAdvancedAntialiasingTable\"\ncallMethod\npop\n"
                         "push \"read\""),
                  "read");
        EXPECT_TRUE(player.Interpreter().ProtoChainOverflowed());
    }
    EditTextObject::Uninstall();
    ActionInterpreter::s_hooks.childMember = nullptr;
}

// getTextExtent measures as FreeType lays out the same face unhinted: the width is the sum of the
// advances, the ascent and descent the face's at that size (each within the pixel the device
// rounds to), for the device font and for the same face embedded in the movie.
TEST(TextFieldRender, GetTextExtentIsFreeTypesAdvances) {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, kDejaVuSansPath, 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, kFontPixels), 0);
    double advances = 0;
    for (const char* c = kText; *c != 0; ++c) {
        ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_NO_HINTING), 0);
        advances += face->glyph->linearHoriAdvance / 65536.0;
    }
    const double ascent = face->ascender * static_cast<double>(kFontPixels) / face->units_per_EM;
    const double descent = -face->descender * static_cast<double>(kFontPixels) / face->units_per_EM;
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    TestCollector collector;
    DeviceFieldHost host;
    EditTextObject::Install(&host);
    InstallTextClasses();
    InstallTextFieldMembers();
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded" : "device");
        LegacyRenderingPlayer player(collector.gc());
        ASSERT_TRUE(
            LoadMovieOnCanvas(&player, &player.canvas, EmptyMovie(embedded), kStageWidth, kStageHeight, kQuality));
        std::vector<std::string> lines;
        player.Interpreter().SetTraceSink(
            [](void* context, const std::string& line) {
                static_cast<std::vector<std::string>*>(context)->push_back(line);
            },
            &lines);
        std::string source = "push \"e\" \"" + std::string(kText) + "\" 1 \"f\" " + std::to_string(kFontPixels) +
                             " \"DejaVu Sans\" 2 \"TextFormat\"\nnewObject\nsetVariable\n"
                             "push \"f\"\ngetVariable\npush \"getTextExtent\"\ncallMethod\nsetVariable\n";
        for (const char* name : {"width", "ascent", "descent", "height", "textFieldWidth"})
            source += std::string("push \"e\"\ngetVariable\npush \"") + name + "\"\ngetMember\ntrace\n";
        const ActionAssembly a = AssembleActions(source);
        ASSERT_EQ(a.error, "");
        player.Interpreter().DoActions(a.bytes.data(), static_cast<int32_t>(a.bytes.size()), 8, player.RootMovie());
        ASSERT_EQ(lines.size(), 5u);
        const double width = std::stod(lines[0]);
        std::printf("getTextExtent (%s): width %s, FreeType %.2f; ascent %s (%.2f), descent %s (%.2f)\n",
                    embedded ? "embedded" : "device", lines[0].c_str(), advances, lines[1].c_str(), ascent,
                    lines[2].c_str(), descent);
        EXPECT_NEAR(width, advances, 1.0);
        EXPECT_NEAR(std::stod(lines[1]), ascent, 1.0);
        EXPECT_NEAR(std::stod(lines[2]), descent, 1.0);
        EXPECT_GE(std::stod(lines[3]), std::stod(lines[1]) + std::stod(lines[2]) - 1.0);
        EXPECT_EQ(std::stod(lines[4]), width + 4);
    }
    EditTextObject::Uninstall();
    ActionInterpreter::s_hooks.childMember = nullptr;
}

// A field script made shows an exported sprite of its image tag; taking the field away
// (removeTextField, or another createTextField at its depth) takes the sprite's timeline with it,
// so the frames after it step no freed clip.
TEST(TextFieldRender, ImagesOfAScriptMadeFieldGoWithTheField) {
    TestCollector collector;
    DeviceFieldHost host;
    EditTextObject::Install(&host);
    InstallTextClasses();
    InstallTextFieldMembers();
    for (const char* removal :
         {"push 0 \"c\"\ngetVariable\npush \"removeTextField\"\ncallMethod\npop\n",
          "push 10 10 0 0 0 \"d\" 6 \"this\"\ngetVariable\npush \"createTextField\"\ncallMethod\npop\n"}) {
        SCOPED_TRACE(removal);
        LegacyRenderingPlayer player(collector.gc());
        DwzWriter writer(8, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
        writer.DefineSolidBox(1, 400, 200, 0xFFC02020u);
        DwzWriter sprite(8, SRECT{0, 0, 0, 0}, 12 << 8);
        sprite.PlaceObject2(1, 1, nullptr, nullptr, nullptr);
        sprite.ShowFrame();
        sprite.ShowFrame();
        writer.DefineSprite(2, sprite);
        writer.ExportAssets({{2, "box"}});
        writer.ShowFrame();
        ASSERT_TRUE(
            LoadMovieOnCanvas(&player, &player.canvas, writer.Finish(false), kStageWidth, kStageHeight, kQuality));
        const std::string make =
            "push 100 200 0 0 0 \"c\" 6 \"this\"\ngetVariable\npush \"createTextField\"\ncallMethod\npop\n"
            "push \"c\"\ngetVariable\npush \"html\" true\nsetMember\n"
            "push \"c\"\ngetVariable\npush \"htmlText\" \"<img src='box'>\"\nsetMember\n";
        const ActionAssembly a = AssembleActions(make);
        ASSERT_EQ(a.error, "");
        player.Interpreter().DoActions(a.bytes.data(), static_cast<int32_t>(a.bytes.size()), 8, player.RootMovie());
        SObject* made = player.GetDisplayList()->Root()->FindChild(kTextFieldDepthOffset);
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made->FindChild(0), nullptr) << "the sprite shows in the field";
        player.RootMovie()->AdvanceFrame();
        const ActionAssembly b = AssembleActions(removal);
        ASSERT_EQ(b.error, "");
        player.Interpreter().DoActions(b.bytes.data(), static_cast<int32_t>(b.bytes.size()), 8, player.RootMovie());
        SObject* now = player.GetDisplayList()->Root()->FindChild(kTextFieldDepthOffset);
        EXPECT_TRUE(now == nullptr || now->FindChild(0) == nullptr) << "the field and its image are gone";
        player.RootMovie()->AdvanceFrame();
        player.RootMovie()->AdvanceFrame();
        ASSERT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));
    }
    EditTextObject::Uninstall();
    ActionInterpreter::s_hooks.childMember = nullptr;
}
