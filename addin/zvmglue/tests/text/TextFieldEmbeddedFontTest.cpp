// A script movie's TextField with embedFonts draws the font its movie defines: the glyph outlines
// of the movie's font character, laid out with the font's own advances, beside cairo filling
// FreeType's outlines of the same glyphs where the field places them. A font the movie lacks
// draws nothing. Font lists the movie's fonts and those script registers from font classes.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CodeImporting.h"
#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/TextGlyphSettings.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "dwz/DwzFontWriter.h"
#include "platform/osx/device/MacDevice.h"

namespace {

using namespace stagemovie;

constexpr int32_t kFieldX = 4, kFieldY = 4, kFontPixels = 16;
constexpr uint16_t kFontId = 1;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

const char* const kEmbeddedClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.text.TextField;
import zorvel.text.TextFormat;
public class Embedded extends Sprite {
    private function field(font: String, y: int): TextField {
        var t: TextField = new TextField();
        t.x = 4;
        t.y = y;
        t.embedFonts = true;
        t.defaultTextFormat = new TextFormat(font, 16, 0x202080);
        t.text = "Hello";
        this.addChild(t);
        return t;
    }
    public function Embedded() {
        super();
        var own: TextField = this.field("DejaVu Sans", 4);
        var missing: TextField = this.field("No Such Font", 30);
        trace(own.textWidth > 30, missing.textWidth);
    }
}
}
)";

// The document movie with a font character of DejaVu Sans defining the field's glyphs (those of
// "Helo"), bound to the class fontClass when one is named.
std::vector<uint8_t> EmbeddedFontMovie(const char* classes, const char* document, const char* fontClass = nullptr) {
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    std::string error;
    const std::vector<uint8_t> font =
        DwzFontBodyWithLayout(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, u"Helo", &error);
    EXPECT_FALSE(font.empty()) << error;
    writer.Tag(kTagDefineFont3, font);
    writer.DoAbc(0, "main", Compile(classes));
    if (fontClass != nullptr)
        writer.Tag(kTagSymbolClass, SymbolClassBody({{kFontId, fontClass}, {0, document}}));
    else
        writer.Tag(kTagSymbolClass, SymbolClassBody({{0, document}}));
    writer.ShowFrame();
    return writer.Finish(false);
}

TEST(TextFieldEmbeddedFont, AScriptFieldDrawsTheFontItsMovieDefines) {
    DeviceFieldHost host;
    EditTextObject::Install(&host);
    DisplayHitTest hits;
    TextPens pens;
    MovieRun run =
        Play(EmbeddedFontMovie(kEmbeddedClasses, "Embedded"), 2, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick != 1) return;
            SObject* node = hits.HitTestPoint(player->GetDisplayList(), (kFieldX + 5) * 20, (kFieldY + 5) * 20);
            RichEdit* edit = node != nullptr ? EditTextObject::Get(node) : nullptr;
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(edit->UsesEmbeddedFonts());
            pens = FieldTextPens(edit, kFieldX, kFieldY);
        });
    EditTextObject::Uninstall();
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true 0", "-- tick", "-- tick"}));
    EXPECT_EQ(host.draws, 0) << "embedded text does not go through the device";
    ASSERT_EQ(run.frames.size(), 2u);
    ASSERT_EQ(pens.xs.size(), 5u);

    // Cairo draws the glyphs at the field's pens; the stage is white elsewhere, also where the
    // field with the missing font stands.
    CairoTextScene scene;
    scene.stageWidth = kWidth;
    scene.stageHeight = kHeight;
    scene.fieldX = kFieldX;
    scene.fieldY = kFieldY;
    scene.text = "Hello";
    scene.fontPixels = kFontPixels;
    scene.rgb = 0x202080;
    scene.pens = &pens;
    cairo_surface_t* expected = DrawCairoTextScene(scene);
    ASSERT_NE(expected, nullptr);
    const uint8_t* ref = cairo_image_surface_get_data(expected);
    const int32_t stride = cairo_image_surface_get_stride(expected);
    const std::vector<uint32_t>& ours = run.frames[1].pixels;
    double squares = 0;
    int64_t close = 0, inked = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t a = ours[static_cast<size_t>(y * kWidth + x)];
            uint32_t b = 0;
            std::memcpy(&b, ref + static_cast<ptrdiff_t>(y) * stride + x * 4, 4);
            int32_t worst = 0;
            for (int32_t shift = 0; shift < 32; shift += 8) {
                const int32_t d =
                    std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF));
                squares += static_cast<double>(d) * d;
                worst = std::max(worst, d);
            }
            close += worst <= 2 ? 1 : 0;
            inked += (a & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
        }
    cairo_surface_destroy(expected);
    const double pixels = static_cast<double>(kWidth) * kHeight;
    const double mse = squares / (pixels * 4);
    const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    std::printf("embedded script field: PSNR %.1f dB, %.2f %% of pixels within 2 levels, %lld inked\n", psnr,
                close * 100 / pixels, static_cast<long long>(inked));
    EXPECT_GT(inked, 60) << "the glyphs are drawn";
    EXPECT_GE(psnr, 35);
    EXPECT_GE(close / pixels, 0.95);
}

const char* const kFontClasses = R"(
package {
import zorvel.text.Font;
public class Sans extends Font {}
}
package {
import zorvel.display.Sprite;
import zorvel.text.Font;
public class Fonts extends Sprite {
    private function list(what: String, devices: Boolean): void {
        var fonts: Array = Font.enumerateFonts(devices);
        var named: Array = [];
        for (var i: int = 0; i < fonts.length; i++) {
            var f: Font = fonts[i];
            if (f.fontType != "device") named.push([f.fontName, f.fontStyle, f.fontType].join(" "));
        }
        trace(what, named.join(", "), fonts.length > named.length);
    }
    public function Fonts() {
        super();
        this.list("own", false);
        var sans: Sans = new Sans();
        trace("class", sans.fontName, sans.fontStyle, sans.fontType);
        trace("glyphs", sans.hasGlyphs("Hello"), sans.hasGlyphs("Hex"), sans.hasGlyphs(""));
        Font.registerFont(Sans);
        Font.registerFont(Sans);
        this.list("registered", true);
        try { Font.registerFont(Sprite); } catch (e: Error) { trace("not a font", e.errorID); }
        try { Font.registerFont(null); } catch (e: Error) { trace("null", e.errorID); }
        try { sans.hasGlyphs(null); } catch (e: Error) { trace("null string", e.errorID); }
        trace("plain", new Font().fontName, new Font().hasGlyphs("H"));
    }
}
}
)";

const char* const kAdvancedClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.text.TextField;
import zorvel.text.TextFormat;
import zorvel.text.TextRenderer;
public class Advanced extends Sprite {
    public function Advanced() {
        super();
        var t: TextField = new TextField();
        t.x = 4;
        t.y = 4;
        t.embedFonts = true;
        t.antiAliasType = "advanced";
        t.defaultTextFormat = new TextFormat("DejaVu Sans", 16, 0x202080);
        t.text = "Hello";
        this.addChild(t);
        trace(t.antiAliasType, TextRenderer.displayMode);
    }
}
}
package {
import zorvel.text.TextRenderer;
public class AdvancedOnCrt extends Advanced {
    public function AdvancedOnCrt() {
        super();
        TextRenderer.displayMode = "crt";
    }
}
}
package {
import zorvel.text.CSMSettings;
import zorvel.text.TextRenderer;
public class AdvancedBold extends Advanced {
    public function AdvancedBold() {
        super();
        try {
            TextRenderer.setAdvancedAntiAliasingTable("DejaVu Sans", "normal", "dark", [new CSMSettings(8, -1, -1.5), 7]);
        } catch (e: Error) { trace("not a row", e.errorID); }
        TextRenderer.setAdvancedAntiAliasingTable("DejaVu Sans", "normal", "dark", [new CSMSettings(8, -1, -1.5)]);
    }
}
}
package {
import zorvel.text.TextField;
import zorvel.text.TextRenderer;
public class AdvancedOff extends Advanced {
    public function AdvancedOff() {
        super();
        TextRenderer.antiAliasType = "off";
        trace(TextRenderer.antiAliasType, TextField(this.getChildAt(0)).antiAliasType);
    }
}
}
)";

// A script field set to advanced anti-aliasing draws its movie font's glyphs through the
// distance-field renderer's glyph fill, subpixel (LCD) coverage unless script sets the display mode
// to "crt", and they show. The movie's own cutoff row for the font (one whose coverage is full a
// pixel outside the outline) inks more pixels, a table holding anything but rows is refused, and
// the movie's override "off" fills the glyphs' outlines whatever the field's own type.
TEST(TextFieldEmbeddedFont, AnAdvancedScriptFieldDrawsDistanceFieldGlyphs) {
    struct Case {
        const char* document;
        const char* trace;
        int32_t fillType;
        const char* more = nullptr;
    } cases[] = {
        {"Advanced", "advanced lcd", RFill::kGlyphLcd},
        {"AdvancedOnCrt", "advanced lcd", RFill::kGlyphGray},
        {"AdvancedBold", "advanced lcd", RFill::kGlyphLcd, "not a row 2005"},
        {"AdvancedOff", "advanced lcd", RFill::kSolid, "off normal"},
    };
    int64_t plainInk = 0, boldInk = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        DeviceFieldHost host;
        EditTextObject::Install(&host);
        DisplayHitTest hits;
        int32_t fillType = -1;
        MovieRun run = Play(
            EmbeddedFontMovie(kAdvancedClasses, c.document), 2, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
                if (tick != 1) return;
                SObject* node = hits.HitTestPoint(player->GetDisplayList(), (kFieldX + 5) * 20, (kFieldY + 5) * 20);
                ASSERT_NE(node, nullptr);
                const ObjectEdges* data = ObjectEdges::Of(node);
                if (!data->glyphFills.empty()) fillType = data->glyphFills.front()->type;
            });
        EditTextObject::Uninstall();
        EXPECT_EQ(run.uncaught, 0);
        Lines expected = {c.trace, "-- tick", "-- tick"};
        if (c.more != nullptr) expected.insert(expected.begin() + 1, c.more);
        EXPECT_EQ(run.lines, expected);
        EXPECT_EQ(fillType, c.fillType);
        ASSERT_EQ(run.frames.size(), 2u);
        int64_t inked = 0;
        for (int32_t y = kFieldY; y < kFieldY + 24; ++y)
            for (int32_t x = kFieldX; x < kFieldX + 60; ++x)
                inked += (run.frames[1].pixels[static_cast<size_t>(y * kWidth + x)] & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
        EXPECT_GT(inked, 40) << "the glyphs show";
        if (std::string(c.document) == "Advanced") plainInk = inked;
        if (std::string(c.document) == "AdvancedBold") boldInk = inked;
    }
    std::printf("inked pixels: built-in rows %lld, the movie's row %lld\n", static_cast<long long>(plainInk),
                static_cast<long long>(boldInk));
    EXPECT_GT(boldInk, plainInk * 12 / 10);
}

// The movie's font is listed (with its style and type); a class bound to it describes it and
// knows its glyphs; registering it twice keeps one entry; a class bound to no font is refused.
TEST(FontScript, MovieFontsAndFontClassesAreListedAndRegistered) {
    // What the program does where it makes the player: device fonts are fontconfig's.
    MacDevice::InstallFontLister();
    MovieRun run = Play(EmbeddedFontMovie(kFontClasses, "Fonts", "Sans"), 1);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "own DejaVu Sans regular embedded false",
        "class DejaVu Sans regular embedded",
        "glyphs true false true",
        "registered DejaVu Sans regular embedded, DejaVu Sans regular embedded true",
        "not a font 1508",
        "null 2007",
        "null string 2007",
        "plain null false",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

// A CFF font file of Debian's (no CJK glyphs), in the outline-font tag under a name of the movie's.
constexpr const char* kOutlineFontFile = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
constexpr uint16_t kOutlineFontId = 7;

const char* const kOutlineFontClasses = R"(
package {
import zorvel.text.Font;
public class Outline extends Font {}
}
package {
import zorvel.display.Sprite;
import zorvel.text.Font;
public class Outlines extends Sprite {
    private function glyphs(what: String, f: Font): void {
        trace(what, f.fontName, f.fontType, f.hasGlyphs("Hello"), f.hasGlyphs("H\u4E2D"), f.hasGlyphs(""),
              f.hasGlyphs("\uD835\uDC00"));
    }
    public function Outlines() {
        super();
        this.glyphs("class", new Outline());
        var fonts: Array = Font.enumerateFonts(false);
        for (var i: int = 0; i < fonts.length; i++)
            if (Font(fonts[i]).fontType == "embeddedCFF") this.glyphs("listed", fonts[i]);
    }
}
}
)";

// A movie of the document whose outline font is bound to the class Outline.
std::vector<uint8_t> OutlineFontMovie() {
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    std::ifstream in(kOutlineFontFile, std::ios::binary);
    std::vector<uint8_t> body{kOutlineFontId & 0xFF, kOutlineFontId >> 8, 0};
    for (const char c : std::string("Movie Sans")) body.push_back(static_cast<uint8_t>(c));
    body.push_back(0);
    body.insert(body.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    writer.Tag(kTagDefineFont4, body);
    writer.DoAbc(0, "main", Compile(kOutlineFontClasses));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{kOutlineFontId, "Outline"}, {0, "Outlines"}}));
    writer.ShowFrame();
    return writer.Finish(false);
}

// An outline font answers hasGlyphs through the text library's character map, bound to a class or
// listed by enumerateFonts: Latin letters it has, a CJK letter or a supplementary-plane letter
// (a surrogate pair) it lacks.
TEST(FontScript, OutlineFontsHaveTheGlyphsTheirFileMaps) {
    MovieRun run = Play(OutlineFontMovie(), 1);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "class Movie Sans embeddedCFF true false true false",
        "listed Movie Sans embeddedCFF true false true false",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

// A movie of one font character, "Child Sans", and no code, as bytes of script: array literal.
std::string ChildFontMovieValues() {
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    std::string error;
    writer.Tag(kTagDefineFont3, DwzFontBodyWithLayout(kFontId, kDejaVuSansPath, "Child Sans", 0, u"Hi", &error));
    EXPECT_TRUE(error.empty()) << error;
    writer.ShowFrame();
    std::string values;
    for (const uint8_t byte : writer.Finish(false)) values += (values.empty() ? "" : ",") + std::to_string(byte);
    return values;
}

// enumerateFonts lists the calling movie's fonts and, while a loader holds another movie below
// it, that movie's fonts too.
TEST(FontScript, FontsOfMoviesLoadedBelowTheCallersAreListed) {
    const std::string classes = R"(
package {
import zorvel.display.Loader;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.text.Font;
import zorvel.system.LoaderContext;
import zorvel.utils.ByteArray;
public class Main extends Sprite {
    private var loader: Loader = new Loader();
)" + std::string(kImportingMethod) +
                                R"(
    private function list(what: String): void {
        var fonts: Array = Font.enumerateFonts(false);
        var names: Array = [];
        for (var i: int = 0; i < fonts.length; i++) names.push(Font(fonts[i]).fontName);
        trace(what, names.join(", "));
    }
    public function Main() {
        super();
        this.addChild(this.loader);
        this.list("before");
        this.loader.contentLoaderInfo.addEventListener("complete", function (e: Event): void {
            list("loaded");
            loader.unload();
            list("unloaded");
        });
        var values: Array = [)" +
                                ChildFontMovieValues() + R"(];
        var bytes: ByteArray = new ByteArray();
        for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);
        this.loader.loadBytes(bytes, Main.importing());
    }
}
}
)";
    // Loaded bytes take the loading movie's security context: a remote one.
    SecurityContext remote;
    remote.sandboxType = SecurityContext::kRemote;
    MovieRun run = Play(EmbeddedFontMovie(classes.c_str(), "Main"), 3, {}, false, &remote);
    EXPECT_EQ(run.uncaught, 0);
    Lines listed;
    for (const std::string& line : run.lines)
        if (line.rfind("before", 0) == 0 || line.rfind("loaded", 0) == 0 || line.rfind("unloaded", 0) == 0)
            listed.push_back(line);
    EXPECT_EQ(listed, (Lines{"before DejaVu Sans", "loaded Child Sans, DejaVu Sans", "unloaded DejaVu Sans"}));
}

}  // namespace
