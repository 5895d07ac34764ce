// Text lines a movie's script makes, in a movie the player plays: the character their nodes stand
// for, and the outline fonts the movie embeds.
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HarfBuzzAdvances.h"
#include "MadeDisplayObjects.h"
#include "StageMovieRun.h"
#include "core/Skelv_Support/TextSupport.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "zvmglue/text/TextLineGlue.h"

namespace {

using namespace stagemovie;

// On its first frame the document makes two lines of one block and puts them on the stage.
const char* const kLinesDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.text.engine.ElementFormat;
import zorvel.text.engine.FontDescription;
import zorvel.text.engine.TextBlock;
import zorvel.text.engine.TextElement;
import zorvel.text.engine.TextLine;
public class Main extends Sprite {
    public function Main() {
        super();
        this.addEventListener("enterFrame", this.onFrame);
    }
    private function onFrame(e: Event): void {
        this.removeEventListener("enterFrame", this.onFrame);
        var f: ElementFormat = new ElementFormat(new FontDescription("DejaVu Sans"), 12);
        var b: TextBlock = new TextBlock(new TextElement("one two", f));
        var first: TextLine = b.createTextLine(null, 30);
        var second: TextLine = first != null ? b.createTextLine(first, 30) : null;
        if (second != null) {
            this.addChild(first);
            this.addChild(second);
        }
        trace(first != null, second != null);
    }
}
}
)";

// A line's glyphs: all of them, those of the system's fonts, and the others.
struct GlyphCounts {
    int32_t all, device, embedded;
    bool operator==(const GlyphCounts&) const = default;
};
GlyphCounts CountsOf(const TextLineObject& line) {
    return {line.metrics().glyphCount, line.metrics().deviceGlyphCount, line.metrics().embeddedGlyphCount};
}
void PrintTo(const GlyphCounts& c, std::ostream* os) { *os << c.all << "/" << c.device << "/" << c.embedded; }

// Every line a movie's script makes stands for the movie's one text-line character, made on the
// first line, so that the display list knows its node for a text line; a movie whose character
// in that place is of another kind gets no line, and the block reports the text engine's error.
TEST(TextLineMovie, LinesStandForTheMoviesTextLineCharacter) {
    struct Case {
        const char* what;
        bool occupied;
        Lines lines;
    } cases[] = {
        {"free", false, {"true true"}},
        {"a shape in its place", true, {"Error: Error #2161", "false false"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadeDisplayObjects made;
        // Read while the movie lives: the character's address, its type, the node's type.
        std::vector<const void*> lineCharacters;
        std::vector<int32_t> characterTypes, lineTypes;
        std::vector<GlyphCounts> counts;
        MovieRun run =
            Play(DocumentMovie(kLinesDocument, "Main", 3), 2, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
                if (tick == 0 && c.occupied) player->RootMovie()->CreateCharacter(0xFFF1)->type = SCharacter::kShape;
                if (tick != 1) return;
                for (DisplayObject* object : made.objects) {
                    const SCharacter* character = object->node() != nullptr ? object->node()->m_character : nullptr;
                    if (character == nullptr || static_cast<uint16_t>(character->id) != 0xFFF1) continue;
                    lineCharacters.push_back(character);
                    characterTypes.push_back(character->type);
                    lineTypes.push_back(object->node()->m_type);
                    if (const TextLineObject* line = TextLineObject::FromObject(object))
                        counts.push_back(CountsOf(*line));
                }
                // The text library lives on the player's heap: it goes before the heap does.
                DestroyTextSupport();
            });
        FcFini();
        EXPECT_TRUE(run.documentMade);
        Lines traced;
        for (const std::string& line : run.lines)
            if (line != "-- tick") traced.push_back(line);
        EXPECT_EQ(traced, c.lines);
        if (c.occupied) {
            EXPECT_TRUE(lineCharacters.empty());
            continue;
        }
        ASSERT_EQ(lineCharacters.size(), 2u);
        EXPECT_EQ(lineCharacters[0], lineCharacters[1]);
        const std::vector<int32_t> textLines{SCharacter::kTextLine, SCharacter::kTextLine};
        EXPECT_EQ(characterTypes, textLines);
        EXPECT_EQ(lineTypes, textLines);
        // "one " and "two": every glyph is of the system's font, which a device may draw.
        EXPECT_EQ(counts, (std::vector<GlyphCounts>{{4, 4, 0}, {3, 3, 0}}));
    }
}

// A CFF font file of Debian's, embedded under a name of the movie's own.
constexpr const char* kEmbeddedFontFile = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
constexpr const char* kEmbeddedFontName = "Movie Sans";

// The outline-font tag: the character id, style flags, the name, then the font file.
std::vector<uint8_t> OutlineFontBody(uint16_t id, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> body{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0};
    body.insert(body.end(), kEmbeddedFontName, kEmbeddedFontName + std::strlen(kEmbeddedFontName) + 1);
    body.insert(body.end(), bytes.begin(), bytes.end());
    return body;
}

// A movie of the document with the embedded font, of the given number of frames.
std::vector<uint8_t> EmbeddedFontMovie(const char* document, int32_t frames) {
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    writer.Tag(kTagDefineFont4, OutlineFontBody(7, kEmbeddedFontFile));
    writer.DoAbc(0, "main", Compile(document));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Main"}}));
    for (int32_t i = 0; i < frames; ++i) writer.ShowFrame();
    return writer.Finish(false);
}

const char* const kEmbeddedDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.text.engine.ElementFormat;
import zorvel.text.engine.FontDescription;
import zorvel.text.engine.TextBlock;
import zorvel.text.engine.TextElement;
import zorvel.text.engine.TextLine;
public class Main extends Sprite {
    public function Main() {
        super();
        trace(width("Movie Sans", "embeddedCFF"), width(" , Movie Sans", "embeddedCFF"), width("Movie Sans", "device") ==
              width("Movie Sans", "embeddedCFF"));
    }
    private function width(names: String, lookup: String): String {
        var d: FontDescription = new FontDescription(names, "normal", "normal", lookup);
        var line: TextLine = new TextBlock(new TextElement("Hello, wide world", new ElementFormat(d, 20))).createTextLine();
        this.addChild(line);
        return line.textWidth.toFixed(2);
    }
}
}
)";

// An element whose font description looks its names up among the movie's embedded outline fonts
// measures with the movie's font file, as HarfBuzz measures that file (blank and empty names
// skipped); a device lookup of the same name does not find it.
TEST(TextLineMovie, EmbeddedOutlineFontsMeasureAsTheirFile) {
    MadeDisplayObjects made;
    std::vector<GlyphCounts> counts;
    MovieRun run = Play(EmbeddedFontMovie(kEmbeddedDocument, 1), 1, [&](CorePlayer*, PlayerZvmCore*, int32_t tick) {
        if (tick != 0) return;
        for (DisplayObject* object : made.objects)
            if (const TextLineObject* line = TextLineObject::FromObject(object)) counts.push_back(CountsOf(*line));
        DestroyTextSupport();
    });
    FcFini();
    double peer = 0;
    for (double advance : PeerAdvances(kEmbeddedFontFile, "Hello, wide world", 20)) peer += advance;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.2f %.2f false", peer, peer);
    EXPECT_EQ(run.lines, (Lines{expected, "-- tick"}));
    // The movie's font is no system font: its glyphs are the rasterizer's, not a device's. (The
    // third line is the device lookup's.)
    const int32_t n = int32_t(std::strlen("Hello, wide world"));
    ASSERT_EQ(counts.size(), 4u);
    for (size_t i : {0u, 1u, 3u}) EXPECT_EQ(counts[i], (GlyphCounts{n, 0, n})) << i;
}

}  // namespace

namespace {

// The PSNR of two stage frames over their colour channels.
double StagePsnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double squared = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (const int shift : {0, 8, 16}) {
            const double d = double((a[i] >> shift) & 0xFF) - double((b[i] >> shift) & 0xFF);
            squared += d * d;
        }
    const double mse = squared / (3.0 * double(a.size()));
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// One line of the movie's embedded font and the system's DejaVu Sans, on the stage.
const char* const kMixedDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.text.engine.ContentElement;
import zorvel.text.engine.ElementFormat;
import zorvel.text.engine.FontDescription;
import zorvel.text.engine.GroupElement;
import zorvel.text.engine.TextBlock;
import zorvel.text.engine.TextElement;
import zorvel.text.engine.TextLine;
public class Main extends Sprite {
    public function Main() {
        super();
        var parts: Vector.<ContentElement> = new Vector.<ContentElement>();
        parts.push(new TextElement("Movie ",
            new ElementFormat(new FontDescription("Movie Sans", "normal", "normal", "embeddedCFF"), 20)));
        parts.push(new TextElement("device", new ElementFormat(new FontDescription("DejaVu Sans"), 20)));
        var line: TextLine = new TextBlock(new GroupElement(parts)).createTextLine();
        line.x = 10;
        line.y = 30;
        this.addChild(line);
    }
}
}
)";

}  // namespace

// In a line of both kinds of font, the platform's device draws the system font's glyphs into the
// line's offscreen canvas and the movie font's glyphs stay outlines of the line's drawing; the
// stage shows the same line as when every glyph is an outline.
TEST(TextLineMovie, AMixedLineGivesOnlyItsSystemGlyphsToTheDevice) {
    struct Seen {
        GlyphCounts counts{};
        int32_t drawingCommands = 0;
        bool deviceDraws = false, offscreen = false;
        std::vector<uint32_t> stage;
    };
    auto play = [](bool withDevice) {
        DeviceFieldHost fields;
        if (withDevice) EditTextObject::Install(&fields);
        MadeDisplayObjects made;
        Seen seen;
        MovieRun run = Play(EmbeddedFontMovie(kMixedDocument, 2), 2, [&](CorePlayer*, PlayerZvmCore*, int32_t tick) {
            if (tick != 1) return;
            for (DisplayObject* object : made.objects)
                if (const TextLineObject* line = TextLineObject::FromObject(object)) {
                    seen.counts = CountsOf(*line);
                    const DrawingCommandList* drawing = DrawingCommandList::Of(object->node());
                    seen.drawingCommands = drawing != nullptr ? drawing->Count() : 0;
                    const TextSObject* record = TextSObject::Of(object->node());
                    seen.deviceDraws = record != nullptr && record->DeviceDrawsSystemGlyphs();
                    seen.offscreen = record != nullptr && record->offscreen() != nullptr;
                }
            DestroyTextSupport();
        });
        FcFini();
        if (withDevice) EditTextObject::Uninstall();
        EXPECT_EQ(run.uncaught, 0);
        if (!run.frames.empty()) seen.stage = run.frames.front().pixels;
        return seen;
    };
    const Seen outlines = play(false), device = play(true);
    const GlyphCounts counts{12, 6, 6};
    EXPECT_EQ(outlines.counts, counts);
    EXPECT_EQ(device.counts, counts);
    EXPECT_FALSE(outlines.deviceDraws);
    EXPECT_FALSE(outlines.offscreen);
    EXPECT_TRUE(device.deviceDraws);
    EXPECT_TRUE(device.offscreen);
    EXPECT_GT(device.drawingCommands, 0) << "the movie font's glyphs are outlines";
    EXPECT_LT(device.drawingCommands, outlines.drawingCommands) << "the system font's glyphs are not";
    ASSERT_EQ(device.stage.size(), outlines.stage.size());
    ASSERT_FALSE(device.stage.empty());
    int32_t inked = 0;
    for (const uint32_t pixel : outlines.stage) inked += (pixel & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
    const double psnr = StagePsnr(device.stage, outlines.stage);
    std::printf("mixed line, device beside outlines: PSNR %.1f dB\n", psnr);
    EXPECT_GT(inked, 300);
    EXPECT_GE(psnr, 35);
}

namespace {

constexpr double kAdvancedPixels = 20;
// Where the line stands: its origin, and the quarter turns clockwise of its block.
struct LinePlace {
    double x, y;
    int32_t quarterTurns;
    const char* rotation;
    double pixels = kAdvancedPixels;
};
constexpr LinePlace kFlatLine{10, 40, 0, "rotate0"};
constexpr LinePlace kLineDownThePage{30, 4, 1, "rotate90"};
constexpr LinePlace kHugeLine{-4, 56, 0, "rotate0", 110};
constexpr uint32_t kAdvancedColour = 0x203060;
const char* const kAdvancedText = "Hello";

// Statements that show the made line.
const char* const kLineOnStage = "this.addChild(line);";

// One line of the movie's embedded font, the font description's rendering mode and lookup given,
// shown as the statements say.
std::string AdvancedDocument(const char* lookup, const char* rendering, const LinePlace& at,
                             const char* shown = kLineOnStage) {
    return std::string(R"(
package {
import zorvel.display.Bitmap;
import zorvel.display.BitmapData;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.text.engine.ElementFormat;
import zorvel.text.engine.FontDescription;
import zorvel.text.engine.TextBlock;
import zorvel.text.engine.TextElement;
import zorvel.text.engine.TextLine;
public class Main extends Sprite {
    public function Main() {
        super();
        var d: FontDescription = new FontDescription("Movie Sans", "normal", "normal", ")") +
           lookup + "\", \"" + rendering + R"(");
        var b: TextBlock = new TextBlock(new TextElement(")" +
           kAdvancedText + "\", new ElementFormat(d, " + std::to_string(at.pixels) + ", " +
           std::to_string(kAdvancedColour) + R"()));
        b.lineRotation = ")" +
           at.rotation + R"(";
        var line: TextLine = b.createTextLine();
        line.x = )" +
           std::to_string(at.x) + "; line.y = " + std::to_string(at.y) + R"(;
        )" +
           shown + R"(
    }
}
}
)";
}

// The embedded font file as cairo draws it, made once for the whole run: cairo keeps its font
// face for an FT_Face's address, so a face freed and another made at the same address would be
// drawn through the freed one.
struct PeerFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cairoFace = nullptr;
};
const PeerFont& ThePeerFont() {
    static const PeerFont font = [] {
        PeerFont f;
        EXPECT_EQ(FT_Init_FreeType(&f.library), 0);
        EXPECT_EQ(FT_New_Face(f.library, kEmbeddedFontFile, 0, &f.face), 0);
        f.cairoFace = cairo_ft_font_face_create_for_ft_face(f.face, FT_LOAD_NO_HINTING);
        return f;
    }();
    return font;
}

// cairo's drawing of the embedded font file's glyphs at HarfBuzz's pens: FreeType's unhinted
// outlines, filled exactly.
std::vector<uint32_t> PeerAdvancedLine(const LinePlace& at) {
    const PeerFont& font = ThePeerFont();
    FT_Face face = font.face;
    std::vector<cairo_glyph_t> glyphs;
    double pen = 0;
    const std::vector<double> advances = PeerAdvances(kEmbeddedFontFile, kAdvancedText, at.pixels);
    for (size_t i = 0; i < advances.size(); ++i) {
        glyphs.push_back({FT_Get_Char_Index(face, FT_ULong(kAdvancedText[i])), pen, 0});
        pen += advances[i];
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, at.x, at.y);
    cairo_rotate(cr, at.quarterTurns * M_PI / 2);
    cairo_set_font_face(cr, font.cairoFace);
    cairo_set_font_size(cr, at.pixels);
    cairo_set_source_rgb(cr, ((kAdvancedColour >> 16) & 0xFF) / 255.0, ((kAdvancedColour >> 8) & 0xFF) / 255.0,
                         (kAdvancedColour & 0xFF) / 255.0);
    cairo_glyph_path(cr, glyphs.data(), int(glyphs.size()));
    cairo_fill(cr);
    cairo_destroy(cr);
    return CairoPixels(surface);
}

}  // namespace

// A line whose element format asks for the embedded CFF font's "cff" rendering draws its glyphs
// through the glyph renderer's distance fields, grey or subpixel, near cairo's exact coverage of
// the same font file (within what fields drawn that way reach); "normal" rendering keeps the
// outlines, as does a device lookup, whose glyphs are no embedded font's.
TEST(TextLineMovie, AnEmbeddedFontInCffRenderingDrawsThroughTheGlyphRenderer) {
    struct Case {
        const char* what;
        const char* lookup;
        const char* rendering;
        LinePlace at;
        bool library;  // the text library rasterizes the glyphs rather than the line's renderer
        int lcd;
        bool renderer;
        double minPsnr;
    } cases[] = {
        {"cff, grey", "embeddedCFF", "cff", kFlatLine, false, 0, true, 28},
        // Subpixel coverage beside cairo's grey: the colour fringes cost some decibels.
        {"cff, LCD", "embeddedCFF", "cff", kFlatLine, false, 1, true, 22},
        // Turned glyphs are grey (subpixels lie along rows only), their origins on whole pixels
        // (up to half a pixel from the exact pens cairo draws at).
        {"cff, down the page", "embeddedCFF", "cff", kLineDownThePage, false, 1, true, 24},
        // The library's own hinting moves stems to whole pixels.
        {"the library's glyphs, grey", "embeddedCFF", "cff", kFlatLine, true, 0, true, 24},
        {"the library's glyphs, LCD", "embeddedCFF", "cff", kFlatLine, true, 1, true, 22},
        {"the library's glyphs down the page", "embeddedCFF", "cff", kLineDownThePage, true, 1, true, 24},
        // Glyphs over 100 device pixels are outlines on both roads.
        {"cff, taller than 100 pixels", "embeddedCFF", "cff", kHugeLine, false, 0, false, 33},
        {"the library's, taller than 100 pixels", "embeddedCFF", "cff", kHugeLine, true, 0, false, 33},
        {"normal rendering", "embeddedCFF", "normal", kFlatLine, false, 0, false, 33},
        // Another font of the system's stands in for the name: nothing to compare with.
        {"a device lookup", "device", "cff", kFlatLine, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadeDisplayObjects made;
        int32_t rendererGlyphs = -1;
        int32_t fillType = -1;
        // The second frame draws the line again, through the library when the case asks; the
        // third reads what that drawing recorded.
        MovieRun run = Play(EmbeddedFontMovie(AdvancedDocument(c.lookup, c.rendering, c.at).c_str(), 3), 3,
                            [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
                                if (tick == 0) PlayerGlyphCaches(player->GetDisplayList())->context.SetLcdMode(c.lcd);
                                for (DisplayObject* object : made.objects)
                                    if (TextSObject* record = TextSObject::Of(object->node())) {
                                        if (tick == 1) {
                                            TextSObject::LineGlyphs glyphs = record->lineGlyphs();
                                            glyphs.perObjectGlyphRenderer = !c.library;
                                            record->SetLineGlyphs(glyphs);
                                            player->GetDisplayList()->InvalidateStage();
                                        } else if (tick == 2) {
                                            rendererGlyphs = record->rendererGlyphs();
                                            if (const RFill* fill = record->glyphFill()) fillType = fill->type;
                                        }
                                    }
                                if (tick == 2) DestroyTextSupport();
                            });
        FcFini();
        EXPECT_EQ(run.uncaught, 0);
        ASSERT_FALSE(run.frames.empty());
        if (c.renderer) {
            EXPECT_EQ(rendererGlyphs, int32_t(std::strlen(kAdvancedText)));
            const bool lcd = c.lcd != 0 && c.at.quarterTurns == 0;
            EXPECT_EQ(fillType, lcd ? RFill::kGlyphLcd : RFill::kGlyphGray);
        } else {
            EXPECT_EQ(rendererGlyphs, 0);
        }
        const double psnr = StagePsnr(run.frames.back().pixels, PeerAdvancedLine(c.at));
        std::printf("%s beside cairo: PSNR %.1f dB\n", c.what, psnr);
        EXPECT_GE(psnr, c.minPsnr);
    }
}

namespace {

// The line in a sprite cached as a bitmap, whose transparent pixels go onto the stage by their
// alpha.
const char* const kLineInCachedSprite =
    "var holder: Sprite = new Sprite(); holder.cacheAsBitmap = true; holder.addChild(line); this.addChild(holder);";
// The line drawn each frame into a transparent bitmap that the stage shows.
const char* const kLineDrawnIntoABitmap = R"(var holder: Sprite = new Sprite(); holder.addChild(line);
        var bd: BitmapData = new BitmapData(80, 60, true, 0);
        this.addChild(new Bitmap(bd));
        this.addEventListener("enterFrame", function(e: Event): void { bd.fillRect(bd.rect, 0); bd.draw(holder); });)";

}  // namespace

// Subpixel coverage writes no alpha, so glyphs drawn into pixels that are later put on the stage
// by their alpha take grey coverage even when the context draws subpixels: the line shows beside
// cairo as it does on the stage, on both glyph roads.
TEST(TextLineMovie, AdvancedGlyphsDrawnIntoPixelsPutOnByAlphaAreGrey) {
    struct Case {
        const char* what;
        const char* shown;
        bool library;
    } cases[] = {
        {"in a cached sprite", kLineInCachedSprite, false},
        {"into a bitmap", kLineDrawnIntoABitmap, false},
        {"the library's, in a cached sprite", kLineInCachedSprite, true},
        {"the library's, into a bitmap", kLineDrawnIntoABitmap, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadeDisplayObjects made;
        int32_t rendererGlyphs = -1;
        int32_t fillType = -1;
        MovieRun run = Play(EmbeddedFontMovie(AdvancedDocument("embeddedCFF", "cff", kFlatLine, c.shown).c_str(), 3), 3,
                            [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
                                if (tick == 0) PlayerGlyphCaches(player->GetDisplayList())->context.SetLcdMode(1);
                                for (DisplayObject* object : made.objects)
                                    if (TextSObject* record = TextSObject::Of(object->node())) {
                                        if (tick == 1) {
                                            TextSObject::LineGlyphs glyphs = record->lineGlyphs();
                                            glyphs.perObjectGlyphRenderer = !c.library;
                                            record->SetLineGlyphs(glyphs);
                                            // A cached sprite draws its content again only once it changed.
                                            object->node()->Modify(SObject::kChangedDrawing);
                                            player->GetDisplayList()->InvalidateStage();
                                        } else if (tick == 2) {
                                            rendererGlyphs = record->rendererGlyphs();
                                            if (const RFill* fill = record->glyphFill()) fillType = fill->type;
                                        }
                                    }
                                if (tick == 2) DestroyTextSupport();
                            });
        FcFini();
        EXPECT_EQ(run.uncaught, 0);
        ASSERT_EQ(run.frames.size(), 3u);
        EXPECT_EQ(rendererGlyphs, int32_t(std::strlen(kAdvancedText)));
        EXPECT_EQ(fillType, RFill::kGlyphGray);
        // The second frame's drawing is the one that recorded what was read (the text support
        // goes before the third).
        const double psnr = StagePsnr(run.frames[1].pixels, PeerAdvancedLine(kFlatLine));
        std::printf("%s beside cairo: PSNR %.1f dB\n", c.what, psnr);
        EXPECT_GE(psnr, 28);
    }
}
