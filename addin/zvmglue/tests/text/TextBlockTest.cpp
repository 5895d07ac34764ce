// Text blocks and lines made by compiled programs: lines composed from a content tree in an
// installed font beside HarfBuzz's shaping of the same font and text, the block's chain and
// validity rules, and the argument errors.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include <hb.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HarfBuzzAdvances.h"
#include "InstalledFontFile.h"
#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Skelv_Support/TextSupport.h"
#include "core/device/DeviceFontList.h"

namespace {

const char* const kPrelude =
    "import zorvel.text.engine.ElementFormat;\n"
    "import zorvel.text.engine.FontDescription;\n"
    "import zorvel.text.engine.TextBlock;\n"
    "import zorvel.text.engine.TextElement;\n"
    "import zorvel.text.engine.TextLine;\n"
    "import zorvel.text.engine.GroupElement;\n"
    "import zorvel.text.engine.ContentElement;\n"
    "import zorvel.text.engine.SpaceJustifier;\n"
    "import zorvel.text.engine.EastAsianJustifier;\n"
    "import zorvel.text.engine.TabStop;\n"
    "function id(f: Function): String {\n"
    "    try { f(); } catch (e: Error) { return String(e.errorID); }\n"
    "    return 'ok';\n"
    "}\n"
    "function format(size: Number = 20): ElementFormat {\n"
    "    return new ElementFormat(new FontDescription('DejaVu Sans'), size);\n"
    "}\n"
    "function block(text: String, size: Number = 20): TextBlock {\n"
    "    return new TextBlock(new TextElement(text, format(size)));\n"
    "}\n"
    "function lines(b: TextBlock, width: Number): Array {\n"
    "    var out: Array = [];\n"
    "    for (var l: TextLine = b.createTextLine(null, width); l != null; l = b.createTextLine(l, width))\n"
    "        out.push(l);\n"
    "    return out;\n"
    "}\n";

// uncaught: the errors of the blocks' own work reported as uncaught (their text is traced).
std::vector<std::string> TraceOf(const std::string& program, int32_t uncaught = 0) {
    ScriptRun run = RunScripts({kPrelude + program}, [](PlayerZvmCore*) {
        DestroyTextSupport();
        FcFini();
    });
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, uncaught);
    return run.lines;
}

std::string FontFile(const char* family) {
    const std::string path = InstalledFontFile(family);
    FcFini();
    return path;
}

// HarfBuzz's width of the whole text in pixels at the size.
double PeerWidth(const std::string& fontPath, const std::string& text, double pixels) {
    double w = 0;
    for (double a : PeerAdvances(fontPath, text, pixels)) w += a;
    return w;
}

// Lines of a paragraph break where HarfBuzz's advances of the same font and text run past the
// width, at the spaces; each line's width is the peer's advance of its characters without the
// trailing spaces, and its atoms stand where the peer's pens do.
TEST(TextBlockScript, LinesBreakAndMeasureAsHarfBuzzShapes) {
    const std::string path = FontFile("DejaVu Sans");
    ASSERT_FALSE(path.empty());
    const std::string text = "Hello world, this is a text block that wraps over several lines.";
    struct Case {
        double size, width;
    } cases[] = {{20, 150}, {20, 260}, {13, 90}, {31, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::vector<double> advances = PeerAdvances(path, text, c.size);
        // The peer's lines: words added while the line without its trailing spaces fits.
        std::vector<std::string> expected;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = start, fitted = start;
            double fittedWidth = 0;
            while (end < text.size()) {
                size_t wordEnd = text.find(' ', end);
                wordEnd = wordEnd == std::string::npos ? text.size() : wordEnd;
                double w = 0;
                for (size_t i = start; i < wordEnd; ++i) w += advances[i];
                if (w > c.width && fitted > start) break;
                fittedWidth = w;
                while (wordEnd < text.size() && text[wordEnd] == ' ') ++wordEnd;
                end = fitted = wordEnd;
            }
            char line[96];
            std::snprintf(line, sizeof line, "%zu %zu %.2f %.2f", start, fitted - start, fittedWidth, advances[start]);
            expected.push_back(line);
            start = fitted;
        }
        expected.push_back("complete");
        const std::vector<std::string> got = TraceOf(
            "var b: TextBlock = block('" + text + "', " + std::to_string(c.size) + ");\n" +
            "var all: Array = lines(b, " + std::to_string(c.width) +
            ");\n"
            "function fixed(v: Number): String { return v.toFixed(2); }\n"
            "for (var i: int = 0; i < all.length; i++) {\n"
            "    var l: TextLine = all[i];\n"
            "    trace(l.textBlockBeginIndex, l.rawTextLength, fixed(l.textWidth), fixed(l.getAtomBounds(1).x));\n"
            "}\n"
            "trace(b.textLineCreationResult);\n");
        EXPECT_EQ(got, expected);
    }
}

// An East Asian line lets its trailing ideographic spaces hang past the width, so that they stay
// on the line; a justifier that composes them gives them room like any other character, and a
// width that only the ideographs fit sends them on.
TEST(TextBlockScript, TrailingIdeographicSpacesHangUnlessTheJustifierComposesThem) {
    const std::vector<std::string> got =
        TraceOf("function first(text: String, compose: Boolean, width: Number): TextLine {\n"
                "    var b: TextBlock = block(text);\n"
                "    var j: EastAsianJustifier = new EastAsianJustifier('ja', 'unjustified');\n"
                "    j.composeTrailingIdeographicSpaces = compose;\n"
                "    b.textJustifier = j;\n"
                "    return b.createTextLine(null, width);\n"
                "}\n"
                "var ideographs: String = '\\u6F22\\u5B57\\u6F22\\u5B57';\n"
                "var spaced: String = ideographs + '\\u3000\\u3000\\u3000' + ideographs;\n"
                "var room: Number = first(ideographs, false, 10000).textWidth + 1;\n"
                "var hung: TextLine = first(spaced, false, room);\n"
                "var composed: TextLine = first(spaced, true, room);\n"
                "trace(hung.rawTextLength, composed.rawTextLength < 7, composed.rawTextLength > 0);\n");
    EXPECT_EQ(got, (std::vector<std::string>{"7 true true"}));
}

// What createTextLine and recreateTextLine answer for each kind of request, and the errors of
// their arguments.
TEST(TextBlockScript, CreationResultsAndArgumentErrors) {
    EXPECT_EQ(TraceOf("var empty: TextBlock = new TextBlock();\n"
                      "trace(empty.createTextLine(), empty.textLineCreationResult, empty.firstLine);\n"
                      "var b: TextBlock = block('Hello world');\n"
                      "trace(b.createTextLine(null, 0), b.textLineCreationResult);\n"
                      "trace(id(function(): void { b.createTextLine(null, -5); }),\n"
                      "      id(function(): void { b.createTextLine(null, 1000001); }),\n"
                      "      id(function(): void { b.createTextLine(null, NaN); }));\n"
                      "var fitted: TextLine = b.createTextLine(null, -5, 0, true);\n"
                      "trace(fitted.rawTextLength, b.textLineCreationResult);\n"
                      "b.releaseLines(b.firstLine, b.lastLine);\n"
                      "trace(b.createTextLine(null, 3), b.textLineCreationResult, b.firstLine);\n"
                      "var first: TextLine = b.createTextLine(null, 60);\n"
                      "var second: TextLine = b.createTextLine(first, 60);\n"
                      "trace(first.rawTextLength, second.rawTextLength, b.textLineCreationResult);\n"
                      "trace(b.createTextLine(second, 60), b.textLineCreationResult);\n"
                      "trace(id(function(): void { b.recreateTextLine(second, second); }),\n"
                      "      id(function(): void { b.recreateTextLine(null); }),\n"
                      "      id(function(): void { b.createTextLine(fitted); }));\n"
                      "second.userData = 'kept';\n"
                      "trace(b.recreateTextLine(second, first, 0), b.textLineCreationResult, second.validity,\n"
                      "      second.atomCount, second.userData, second.textWidth);\n"
                      "var again: TextLine = b.recreateTextLine(second, first, 60);\n"
                      "trace(again == second, again.validity, again.rawTextLength, again.previousLine == first,\n"
                      "      first.nextLine == again, b.lastLine == again);\n"
                      "var word: TextBlock = block('Wonderful');\n"
                      "var narrow: TextLine = word.createTextLine(null, 20, 0, true);\n"
                      "trace(narrow.rawTextLength, narrow.textWidth < 20, word.textLineCreationResult);\n"),
              (std::vector<std::string>{
                  "null null null",
                  "null null",
                  "2004 2004 2004",
                  "1 emergency",
                  "null insufficientWidth null",
                  "6 5 success",
                  "null complete",
                  "2004 2004 2004",
                  "null insufficientWidth invalid 0 null 0",
                  "true valid 5 true true true",
                  "1 true emergency",
              }));
}

// A replacement late in the block makes stale the lines from the one it touches, or from the
// block's first line for content of version 26 and later.
TEST(TextBlockScript, ReplaceTextInvalidatesFromTheFirstLineFromVersion26) {
    const std::string program = std::string(kPrelude) +
                                "var e: TextElement = new TextElement('one two three four five six', format());\n"
                                "var b: TextBlock = new TextBlock(e);\n"
                                "lines(b, 70);\n"
                                "e.replaceText(19, 23, 'FIVE');\n"
                                "var out: Array = [];\n"
                                "for (var l: TextLine = b.firstLine; l != null; l = l.nextLine) out.push(l.validity);\n"
                                "trace(out.join(','));\n";
    const struct {
        int32_t version;
        const char* states;
    } cases[] = {
        {25, "valid,valid,valid,invalid,invalid,invalid"},
        {26, "invalid,invalid,invalid,invalid,invalid,invalid"},
    };
    for (const auto& c : cases) {
        ScriptRunOptions options;
        options.dwzVersion = c.version;
        options.after = [](PlayerZvmCore*) {
            DestroyTextSupport();
            FcFini();
        };
        ScriptRun run = RunPrograms({program}, options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_EQ(run.lines, (std::vector<std::string>{c.states})) << c.version;
    }
}

// Changes to the block's settings or content make its lines stale as they affect them; validity
// moves only downward from script; released lines leave the chain.
TEST(TextBlockScript, ChangesInvalidateLinesAndReleaseKeepsTheChain) {
    EXPECT_EQ(TraceOf("var e: TextElement = new TextElement('one two three four five six', format());\n"
                      "var b: TextBlock = new TextBlock(e);\n"
                      "function states(): String {\n"
                      "    var out: Array = [];\n"
                      "    for (var l: TextLine = b.firstLine; l != null; l = l.nextLine) out.push(l.validity);\n"
                      "    var f: TextLine = b.firstInvalidLine;\n"
                      "    return out.join(',') + ' ' + (f == null ? -1 : f.textBlockBeginIndex);\n"
                      "}\n"
                      "var all: Array = lines(b, 70);\n"
                      "trace(all.length, states());\n"
                      "b.baselineZero = 'ascent'; b.baselineFontSize = 30; b.applyNonLinearFontScaling = false;\n"
                      "trace(states(), id(function(): void { b.baselineFontSize = -1; }));\n"
                      "b.bidiLevel = 1;\n"
                      "trace(states());\n"
                      "b.bidiLevel = 0;\n"
                      "all = lines(b, 70);\n"
                      "trace(all.length, states());\n"
                      "b.setTabStops(null);\n"
                      "trace(states());\n"
                      "b.releaseLines(b.firstLine, b.lastLine);\n"
                      "all = lines(b, 70);\n"
                      "e.replaceText(8, 13, 'THREE');\n"
                      "trace(states());\n"
                      "var line: TextLine = all[0];\n"
                      "var tail: TextLine = all[2];\n"
                      "trace(id(function(): void { all[1].validity = 'valid'; }), id(function(): void { line.validity "
                      "= 'bogus'; }),\n"
                      "      id(function(): void { line.validity = null; }));\n"
                      "line.validity = 'static';\n"
                      "trace(line.validity, line.textBlock, id(function(): void { line.validity = 'invalid'; }));\n"
                      "b.releaseLines(tail, all[1]);\n"
                      "trace(all[1].textBlock, all[1].nextLine, all[1].validity, line.nextLine == all[3], "
                      "all[3].previousLine == line);\n"
                      "var other: TextBlock = block('elsewhere');\n"
                      "var foreign: TextLine = other.createTextLine();\n"
                      "trace(id(function(): void { b.releaseLines(foreign, foreign); }),\n"
                      "      id(function(): void { b.releaseLines(null, foreign); }));\n"
                      "b.releaseLines(b.firstLine, b.lastLine);\n"
                      "trace(b.firstLine, b.lastLine);\n"),
              (std::vector<std::string>{
                  "6 valid,valid,valid,valid,valid,valid -1",
                  "valid,valid,valid,valid,valid,valid -1 2004",
                  "invalid,invalid,invalid,invalid,invalid,invalid 0",
                  "6 valid,valid,valid,valid,valid,valid -1",
                  "invalid,invalid,invalid,invalid,invalid,invalid 0",
                  // The change begins in the third line: the one before it may rebreak too.
                  "valid,invalid,invalid,invalid,invalid,invalid 4",
                  "2008 2008 2007",
                  "static null 2008",
                  "null null invalid true true",
                  "2004 2007",
                  "null null",
              }));
}

// A line made again in the middle of the chain takes the old line's place; when it ends where
// the old one did, the lines after it are valid again, else they stay stale.
TEST(TextBlockScript, ALineMadeAgainRevalidatesTheTailWhenItsEndHolds) {
    EXPECT_EQ(TraceOf("var e: TextElement = new TextElement('one two three four five six', format());\n"
                      "var b: TextBlock = new TextBlock(e);\n"
                      "function chain(): String {\n"
                      "    var out: Array = [];\n"
                      "    for (var l: TextLine = b.firstLine; l != null; l = l.nextLine)\n"
                      "        out.push(l.textBlockBeginIndex + ':' + l.rawTextLength + ':' + l.validity.charAt(0));\n"
                      "    return out.join(' ');\n"
                      "}\n"
                      "var all: Array = lines(b, 70);\n"
                      "var same: TextLine = b.createTextLine(all[1], 70);\n"
                      "trace(chain(), same != all[2], all[2].validity, b.firstInvalidLine);\n"
                      "var wide: TextLine = b.createTextLine(same, 200);\n"
                      "trace(chain(), wide.rawTextLength);\n"),
              (std::vector<std::string>{
                  "0:4:v 4:4:v 8:6:v 14:5:v 19:5:v 24:3:v true invalid null",
                  // Reaching the end, the new line is the last: the old lines after it leave the chain.
                  "0:4:v 4:4:v 8:6:v 14:13:v 13",
              }));
}

// Explicit tab stops are checked, boundaries and lines are found by raw index, a surrogate pair
// counts as two raw indices, and the dump stops at the first stale line.
TEST(TextBlockScript, TabStopsBoundariesSurrogatesAndDump) {
    EXPECT_EQ(
        TraceOf(
            "function stops(p: Array): Vector.<TabStop> {\n"
            "    var v: Vector.<TabStop> = new Vector.<TabStop>();\n"
            "    for (var i: int = 0; i < p.length; i++) v.push(new TabStop('start', p[i]));\n"
            "    return v;\n"
            "}\n"
            "var b: TextBlock = block('a\\tb');\n"
            "trace(id(function(): void { b.tabStops = stops([10, 10, 20]); }),\n"
            "      id(function(): void { b.tabStops = stops([10, 5]); }),\n"
            "      id(function(): void { b.tabStops = stops([-1]); }), b.tabStops.length);\n"
            "var tabbed: TextLine = b.createTextLine();\n"
            "trace(tabbed.hasTabs, tabbed.getAtomBounds(2).x.toFixed(2));\n"
            "b.tabStops = null;\n"
            "trace(b.createTextLine().getAtomBounds(2).x.toFixed(2));\n"
            "var w: TextBlock = block('hello big world');\n"
            "var l: TextLine = w.createTextLine();\n"
            "trace(w.findNextWordBoundary(0), w.findPreviousWordBoundary(8), w.findNextAtomBoundary(3),\n"
            "      w.findPreviousAtomBoundary(3), id(function(): void { w.findNextAtomBoundary(15); }));\n"
            "trace(w.getTextLineAtCharIndex(14) == l, id(function(): void { w.getTextLineAtCharIndex(15); }),\n"
            "      l.getAtomIndexAtCharIndex(6), l.getAtomIndexAtCharIndex(40), id(function(): void { "
            "l.getAtomBounds(15); }));\n"
            "var s: TextBlock = block('a\\uD83D\\uDE00b');\n"
            "var sl: TextLine = s.createTextLine();\n"
            "trace(sl.rawTextLength, sl.atomCount, sl.getAtomTextBlockBeginIndex(2), sl.getAtomIndexAtCharIndex(2));\n"
            "var bad: TextBlock = block('a\\uD83Db');\n"
            "trace(bad.createTextLine(), bad.firstLine);\n"
            "var d: TextBlock = block('one two three', 20);\n"
            "var dl: Array = lines(d, 60);\n"
            "var dump: String = d.dump();\n"
            "trace(dump.split('<line').length - 1, dl[0].dump().indexOf(\"<?xml version='1.0'\") == 0);\n"
            "dl[1].validity = 'invalid';\n"
            "trace(d.dump().split('<line').length - 1, dl[1].dump());\n",
            // The lone surrogate's Error 2192 is the one error reported as uncaught.
            1),
        (std::vector<std::string>{
            "ok 2004 2004 3",
            // 'a' is wider than the first stop: 'b' goes to the second.
            "true 20.00",
            "48.00",
            "5 6 4 2 2006",
            "true 2006 6 -1 2006",
            "4 3 3 1",
            "Error: Error #2192",
            "null null",
            "3 true",
            "1 null",
        }));
}

// The format's joint settings reach the composition: kerning off measures as HarfBuzz without
// its kerning feature, "any" breaks between any two letters where the peer's advances run past
// the width, "none" leaves only an emergency break.
// A character the element's font lacks takes the installed fallback font for its script: a Thai
// letter in a DejaVu Sans element is shaped with Garuda, as wide as HarfBuzz makes it there.
TEST(TextBlockScript, ACharacterTheFontLacksTakesTheFallbackFontOfItsScript) {
    const std::string garuda = FontFile("Garuda");
    if (garuda.empty()) GTEST_SKIP() << "Garuda (fonts-tlwg-garuda-ttf) is not installed";
    const std::string thai = "\u0e01";
    double width = 0;
    for (double advance : PeerAdvances(garuda, thai, 20)) width += advance;
    ASSERT_GT(width, 0);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.2f", width);
    EXPECT_EQ(TraceOf("trace(block('\\u0e01').createTextLine().getAtomBounds(0).width.toFixed(2));\n"),
              (std::vector<std::string>{expected}));
}

TEST(TextBlockScript, KerningAndBreakOpportunitiesOfTheFormat) {
    const std::string path = FontFile("DejaVu Sans");
    ASSERT_FALSE(path.empty());
    const std::string kerned = "AVAWAY To Ty";
    auto sum = [](const std::vector<double>& v) {
        double w = 0;
        for (double a : v) w += a;
        return w;
    };
    const double on = sum(PeerAdvances(path, kerned, 20)), off = sum(PeerAdvances(path, kerned, 20, "-kern"));
    ASSERT_GT(off - on, 1.0);  // the text kerns visibly
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    const std::vector<double> advances = PeerAdvances(path, letters, 20);
    std::string peerLines;
    for (size_t start = 0; start < letters.size();) {
        double w = 0;
        size_t end = start;
        while (end < letters.size() && (end == start || w + advances[end] <= 100)) w += advances[end++];
        peerLines += std::to_string(end - start) + "s ";  // each a line that ends where it may
        start = end;
    }
    char widths[64];
    std::snprintf(widths, sizeof widths, "%.2f %.2f", on, off);
    EXPECT_EQ(
        TraceOf("function kerning(k: String): String {\n"
                "    var f: ElementFormat = format();\n"
                "    f.kerning = k;\n"
                "    return new TextBlock(new TextElement('" +
                kerned +
                "', f)).createTextLine().textWidth.toFixed(2);\n"
                "}\n"
                "function breaking(b: String, width: Number): String {\n"
                "    var f: ElementFormat = format();\n"
                "    f.breakOpportunity = b;\n"
                "    var t: TextBlock = new TextBlock(new TextElement('" +
                letters +
                "', f));\n"
                "    var out: String = '';\n"
                "    for (var l: TextLine = t.createTextLine(null, width); l != null; l = t.createTextLine(l, width))\n"
                "        out += l.rawTextLength + t.textLineCreationResult.charAt(0) + ' ';\n"
                "    return out + t.textLineCreationResult;\n"
                "}\n"
                "trace(kerning('on'), kerning('off'));\n"
                "trace(breaking('any', 100));\n"
                "var f: ElementFormat = format();\n"
                "f.breakOpportunity = 'none';\n"
                "var words: TextBlock = new TextBlock(new TextElement('aa bb cc dd', f));\n"
                "var first: TextLine = words.createTextLine(null, 60);\n"
                "trace(first.rawTextLength < 11, words.textLineCreationResult);\n"),
        (std::vector<std::string>{widths, peerLines + "complete", "true emergency"}));
}

// The OS/2 typographic ascender and descender of the font as FreeType reads them, in font units,
// and its units per em.
struct TypoMetrics {
    double ascender = 0, descender = 0, upem = 0;
};
TypoMetrics PeerTypoMetrics(const std::string& fontPath) {
    TypoMetrics m;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) return m;
    if (FT_New_Face(library, fontPath.c_str(), 0, &face) == 0) {
        if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
            m.ascender = os2->sTypoAscender;
            m.descender = os2->sTypoDescender;
            m.upem = face->units_per_EM;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return m;
}

// A line of elements in two sizes measures both at their sizes and takes its ascent and descent
// from the larger font, or from the block's baseline font when it has one; releasing the creation
// data keeps the lines and the next line is composed from a new store.
TEST(TextBlockScript, MixedSizesBaselineFontAndReleasedCreationData) {
    const std::string path = FontFile("DejaVu Sans");
    ASSERT_FALSE(path.empty());
    const TypoMetrics typo = PeerTypoMetrics(path);
    ASSERT_GT(typo.upem, 0);
    auto sum = [](const std::vector<double>& v) {
        double w = 0;
        for (double a : v) w += a;
        return w;
    };
    const double width = sum(PeerAdvances(path, "small ", 12)) + sum(PeerAdvances(path, "Large", 30));
    char expected[3][96];
    std::snprintf(expected[0], sizeof expected[0], "%.2f %.2f %.2f", width, typo.ascender * 30 / typo.upem,
                  -typo.descender * 30 / typo.upem);
    std::snprintf(expected[1], sizeof expected[1], "%.2f %.2f", typo.ascender * 12 / typo.upem,
                  -typo.descender * 12 / typo.upem);
    EXPECT_EQ(
        TraceOf(
            "var parts: Vector.<ContentElement> = new Vector.<ContentElement>();\n"
            "parts.push(new TextElement('small ', format(12)));\n"
            "var large: ElementFormat = format(30);\n"
            "large.color = 0x3366CC;\n"
            "parts.push(new TextElement('Large', large));\n"
            "var b: TextBlock = new TextBlock(new GroupElement(parts));\n"
            "var l: TextLine = b.createTextLine();\n"
            "trace(l.textWidth.toFixed(2), l.ascent.toFixed(2), l.descent.toFixed(2));\n"
            "b.baselineFontDescription = new FontDescription('DejaVu Sans');\n"
            "b.baselineFontSize = 12;\n"
            "var small: TextLine = b.recreateTextLine(l);\n"
            "trace(small.ascent.toFixed(2), small.descent.toFixed(2));\n"
            "var words: TextBlock = block('one two three');\n"
            "var first: TextLine = words.createTextLine(null, 60);\n"
            "words.releaseLineCreationData();\n"
            "var second: TextLine = words.createTextLine(first, 60);\n"
            "trace(first.validity, second.textBlockBeginIndex, second.rawTextLength, words.textLineCreationResult);\n"),
        (std::vector<std::string>{expected[0], expected[1], "valid 4 4 success"}));
}

// The joint between two elements takes the values of the group they share: a group that turns
// kerning off keeps the pair across its children apart while each child kerns inside; a group
// without a format leaves the joint to the element before it.
TEST(TextBlockScript, TheJointBetweenElementsIsTheirGroups) {
    const std::string path = FontFile("DejaVu Sans");
    ASSERT_FALSE(path.empty());
    const double apart = PeerWidth(path, "AVA", 20) + PeerWidth(path, "WAY", 20);
    const double kerned = PeerWidth(path, "AVAWAY", 20);
    ASSERT_GT(apart - kerned, 0.5);  // the pair across the joint kerns visibly
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.2f %.2f %.2f", apart, kerned, apart);
    EXPECT_EQ(TraceOf("function joined(group: ElementFormat, nested: Boolean): String {\n"
                      "    var parts: Vector.<ContentElement> = new Vector.<ContentElement>();\n"
                      "    parts.push(new TextElement('AVA', format()));\n"
                      "    var tail: ContentElement = new TextElement('WAY', format());\n"
                      "    if (nested) {\n"
                      "        var inner: Vector.<ContentElement> = new Vector.<ContentElement>();\n"
                      "        inner.push(new TextElement('', format()));\n"
                      "        inner.push(tail);\n"
                      "        tail = new GroupElement(inner, format());\n"
                      "    }\n"
                      "    parts.push(tail);\n"
                      "    var b: TextBlock = new TextBlock(new GroupElement(parts, group));\n"
                      "    return b.createTextLine().textWidth.toFixed(2);\n"
                      "}\n"
                      "var off: ElementFormat = format();\n"
                      "off.kerning = 'off';\n"
                      "trace(joined(off, false), joined(null, false), joined(off, true));\n"),
              std::vector<std::string>{expected});
}

// Elements with event mirrors, their own or a group's, get regions of the lines they stand in:
// their atoms' boxes as one rectangle per run of touching atoms, one region per mirror, chained
// from line to line; a region's element is refused once its line is no longer valid.
TEST(TextBlockScript, MirroredElementsGetRegionsOfTheirLines) {
    const std::string path = FontFile("DejaVu Sans");
    ASSERT_FALSE(path.empty());
    const double one = PeerWidth(path, "one ", 20), two = PeerWidth(path, "two", 20);
    const double first = PeerWidth(path, "aaa ", 20), second = PeerWidth(path, "bbb", 20);
    char expected[2][96];
    std::snprintf(expected[0], sizeof expected[0], "3 0.00 %.2f true | %.2f %.2f | %.2f %.2f", one, 0.0, one, one, two);
    std::snprintf(expected[1], sizeof expected[1], "%.1f %.1f true true true", first, second);
    EXPECT_EQ(TraceOf("import zorvel.events.EventDispatcher;\n"
                      "import zorvel.text.engine.TextLineMirrorRegion;\n"
                      "var own: EventDispatcher = new EventDispatcher();\n"
                      "var all: EventDispatcher = new EventDispatcher();\n"
                      "var parts: Vector.<ContentElement> = new Vector.<ContentElement>();\n"
                      "var word: TextElement = new TextElement('one ', format(), own);\n"
                      "parts.push(word);\n"
                      "parts.push(new TextElement('two', format()));\n"
                      "var line: TextLine = new TextBlock(new GroupElement(parts, null, all)).createTextLine();\n"
                      "var r: Vector.<TextLineMirrorRegion> = line.mirrorRegions;\n"
                      "var mine: TextLineMirrorRegion = line.getMirrorRegion(own);\n"
                      "trace(r.length, mine.bounds.x.toFixed(2), mine.bounds.width.toFixed(2),\n"
                      "      mine.element == word && mine.textLine == line && mine.mirror == own &&\n"
                      "      mine.bounds.y == -line.ascent && mine.bounds.height == line.ascent + line.descent,\n"
                      "      '|', r[1].bounds.x.toFixed(2), r[1].bounds.width.toFixed(2),\n"
                      "      '|', r[2].bounds.x.toFixed(2), r[2].bounds.width.toFixed(2));\n"
                      "var b: TextBlock = new TextBlock(new TextElement('aaa bbb', format(), own));\n"
                      "var l1: TextLine = b.createTextLine(null, " +
                      std::to_string(first + 5) +
                      ");\n"
                      "var l2: TextLine = b.createTextLine(l1, " +
                      std::to_string(first + 5) +
                      ");\n"
                      "var a: TextLineMirrorRegion = l1.mirrorRegions[0];\n"
                      "var c: TextLineMirrorRegion = l2.mirrorRegions[0];\n"
                      "trace(a.bounds.width.toFixed(1), c.bounds.width.toFixed(1), a.nextRegion == c,\n"
                      "      c.previousRegion == a, a.previousRegion == null);\n"
                      "l1.validity = 'invalid';\n"
                      "trace(id(function(): void { a.element; }), c.element != null,\n"
                      "      id(function(): void { new TextLineMirrorRegion(); }),\n"
                      "      block('plain').createTextLine().mirrorRegions);\n"
                      // Lines are named as the player names the instances it makes, one count for all.
                      "var n1: String = block('x').createTextLine().name;\n"
                      "var n2: String = block('y').createTextLine().name;\n"
                      "trace(n1.substr(0, 8), int(n2.substr(8)) - int(n1.substr(8)));\n"),
              (std::vector<std::string>{expected[0], expected[1], "2160 true 2012 null", "instance 1"}));
}

// Mouse events at a line reach the mirrors of the regions under the pointer after the line's own
// listeners, as the same event; a move into or out of a region tells its mirror with a new
// "mouseOver" or "mouseOut" from the line, a roll-out tells those the pointer was in; a line
// whose listener stops the event, or that is no longer valid, mirrors nothing. Two touching
// words of one element are one region, entered once.
TEST(TextBlockScript, MouseEventsAtALineReachTheMirrorsUnderThePointer) {
    EXPECT_EQ(
        TraceOf(
            "import zorvel.events.EventDispatcher;\n"
            "import zorvel.events.MouseEvent;\n"
            "var heard: Array = [];\n"
            "var sent: MouseEvent = null;\n"
            "function mirror(name: String): EventDispatcher {\n"
            "    var d: EventDispatcher = new EventDispatcher();\n"
            "    var types: Array = ['mouseMove', 'mouseOver', 'mouseOut', 'click'];\n"
            "    for (var i: int = 0; i < types.length; i++)\n"
            "        d.addEventListener(types[i], function(e: MouseEvent): void {\n"
            "            heard.push(name + ':' + e.type + (e == sent ? '' : ':new') +\n"
            "                       (e.relatedObject == line && e.target == line && !e.bubbles ? ':line' : ''));\n"
            "        });\n"
            "    return d;\n"
            "}\n"
            "var a: EventDispatcher = mirror('a'), b: EventDispatcher = mirror('b');\n"
            "var parts: Vector.<ContentElement> = new Vector.<ContentElement>();\n"
            "parts.push(new TextElement('one ', format(), a));\n"
            "parts.push(new TextElement('two', format(), b));\n"
            "var line: TextLine = new TextBlock(new GroupElement(parts)).createTextLine();\n"
            "var inA: Number = line.mirrorRegions[0].bounds.x + 2, inB: Number = line.mirrorRegions[1].bounds.x + 2;\n"
            "function send(type: String, x: Number): String {\n"
            "    heard = [];\n"
            "    sent = new MouseEvent(type, true, false, x, -2);\n"
            "    line.dispatchEvent(sent);\n"
            "    return heard.join(' ');\n"
            "}\n"
            "trace(line.hasEventListener('mouseMove'), line.willTrigger('click'), line.hasEventListener('keyDown'));\n"
            "trace(send('mouseMove', inA), '|', send('mouseMove', inA + 1), '|', send('mouseMove', inB), '|',\n"
            "      send('click', inB), '|', send('mouseOver', inB), '|', send('rollOut', inB), '|',\n"
            "      send('click', -50));\n"
            "line.addEventListener('click', function(e: MouseEvent): void { heard.push('line'); e.stopPropagation(); "
            "});\n"
            "trace(send('click', inB));\n"
            "line.validity = 'invalid';\n"
            "trace(send('mouseMove', inA) == '');\n"
            "var c: EventDispatcher = mirror('c');\n"
            "line = new TextBlock(new TextElement('aa bb', format(), c)).createTextLine();\n"
            "var words: Number = line.mirrorRegions[0].bounds.width;\n"
            "trace(line.mirrorRegions.length, send('mouseMove', 1), '|', send('mouseMove', words - 1));\n"),
        (std::vector<std::string>{"true true false",
                                  "a:mouseMove a:mouseOver:new:line | a:mouseMove | b:mouseMove a:mouseOut:new:line "
                                  "b:mouseOver:new:line | b:click |  | b:mouseOut:new:line | ",
                                  "line", "true", "1 c:mouseMove c:mouseOver:new:line | c:mouseMove"}));
}

// The regions' announcements carry the player's own keys and button, whatever the event that
// moved over them says.
TEST(TextBlockScript, RegionAnnouncementsCarryThePlayersKeysAndButton) {
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.makePlayer = [] {
        auto player = std::make_unique<CorePlayer>();
        player->keysDown = {16};  // shift
        player->mouseButtonState = 1;
        return player;
    };
    options.after = [](PlayerZvmCore*) {
        DestroyTextSupport();
        FcFini();
    };
    ScriptRun run =
        RunPrograms({std::string(kPrelude) +
                     "import zorvel.events.EventDispatcher;\n"
                     "import zorvel.events.MouseEvent;\n"
                     "var heard: Array = [];\n"
                     "var a: EventDispatcher = new EventDispatcher();\n"
                     "a.addEventListener('mouseOver', function(e: MouseEvent): void {\n"
                     "    heard.push([e.ctrlKey, e.altKey, e.shiftKey, e.buttonDown].join(' '));\n"
                     "});\n"
                     "var line: TextLine = new TextBlock(new TextElement('one', format(), a)).createTextLine();\n"
                     "var x: Number = line.mirrorRegions[0].bounds.x + 2;\n"
                     "line.dispatchEvent(new MouseEvent('mouseMove', true, false, x, -2, null, true, true));\n"
                     "trace(heard.join(' | '));\n"},
                    options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"false false true true"}));
}

// A line made static takes back the graphics of its elements, which a later line had placed.
TEST(TextBlockScript, AStaticLineTakesItsGraphicsBack) {
    EXPECT_EQ(TraceOf("import zorvel.display.Sprite;\n"
                      "import zorvel.text.engine.GraphicElement;\n"
                      "var box: Sprite = new Sprite();\n"
                      "var parts: Vector.<ContentElement> = new Vector.<ContentElement>();\n"
                      "parts.push(new TextElement('ab ', format()));\n"
                      "parts.push(new GraphicElement(box, 24, 30, format()));\n"
                      "var b: TextBlock = new TextBlock(new GroupElement(parts));\n"
                      "var first: TextLine = b.createTextLine();\n"
                      "first.validity = 'invalid';\n"
                      "var second: TextLine = b.createTextLine();\n"
                      "trace(second != first, box.parent == second, first.numChildren);\n"
                      "first.validity = 'static';\n"
                      "trace(box.parent == first, first.textBlock == null, second.numChildren, box.y.toFixed(2));\n"),
              (std::vector<std::string>{"true true 0", "true true 0 -30.00"}));
}

// A format's case transforms change the characters measured (ß becomes SS, and the line still
// covers the element's raw text); its tracking widens each character by the pixels it asks at
// any size; a positive baseline shift moves the text down the line.
TEST(TextBlockScript, CaseTrackingAndBaselineShiftOfTheFormat) {
    const std::string path = FontFile("DejaVu Sans");
    ASSERT_FALSE(path.empty());
    auto width = [&](const std::string& text, double size) {
        char out[32];
        std::snprintf(out, sizeof out, "%.2f", PeerWidth(path, text, size));
        return std::string(out);
    };
    EXPECT_EQ(TraceOf("function cased(text: String, c: String): String {\n"
                      "    var f: ElementFormat = format();\n"
                      "    f.typographicCase = c;\n"
                      "    var l: TextLine = new TextBlock(new TextElement(text, f)).createTextLine();\n"
                      "    return l.textWidth.toFixed(2) + ' ' + l.rawTextLength;\n"
                      "}\n"
                      "trace(cased('hello world', 'uppercase'));\n"
                      "trace(cased('Stra\\u00DFe', 'uppercase'));\n"
                      "trace(cased('HELLO World', 'lowercase'));\n"
                      "trace(cased('hello world', 'default'));\n"),
              (std::vector<std::string>{width("HELLO WORLD", 20) + " 11", width("STRASSE", 20) + " 6",
                                        width("hello world", 20) + " 11", width("hello world", 20) + " 11"}));
    struct Case {
        double size, left, right;
    } cases[] = {{20, 0, 3}, {20, 2, 0}, {13, 1.5, 2.5}, {0, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const double pixels = c.size == 0 ? 12 : c.size;
        const double peer = PeerWidth(path, "abcd", pixels);
        // Tracking goes between characters: three joints of four, none at the line's ends.
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.1f", peer + 3 * (c.left + c.right));
        char program[512];
        std::snprintf(program, sizeof program,
                      "var f: ElementFormat = format(%g);\n"
                      "f.trackingLeft = %g;\n"
                      "f.trackingRight = %g;\n"
                      "trace(new TextBlock(new TextElement('abcd', f)).createTextLine().textWidth.toFixed(1));\n",
                      c.size, c.left, c.right);
        EXPECT_EQ(TraceOf(program), std::vector<std::string>{expected});
    }
    EXPECT_EQ(TraceOf("function top(shift: Number): Number {\n"
                      "    var f: ElementFormat = format();\n"
                      "    f.baselineShift = shift;\n"
                      "    var l: TextLine = new TextBlock(new TextElement('ab', f)).createTextLine();\n"
                      "    return l.getBounds(l).y;\n"
                      "}\n"
                      "trace((top(0) - top(5)).toFixed(2), (top(0) - top(-3)).toFixed(2));\n"),
              std::vector<std::string>{"-5.00 3.00"});
}

// A word that overflows its line breaks at the last of its soft hyphens that fits, which then
// shows as a hyphen-minus: the line measures as the peer measures the hyphenated text, and the
// soft hyphens not taken take no room.
TEST(TextBlockScript, AWordBreaksAtASoftHyphenThatShowsAsAHyphen) {
    const std::string path = FontFile("DejaVu Sans");
    ASSERT_FALSE(path.empty());
    auto width = [&](const std::string& text) { return PeerWidth(path, text, 20); };
    const double part = width("an extra-"), second = width("an extraordi-");
    ASSERT_LT(second, width("an extraordinary") - 20);
    char expected[2][64];
    // The rest of the word, alone on its line, has no break before it to hyphenate from.
    std::snprintf(expected[0], sizeof expected[0], "9 %.2f | 9 %.2f", part, width("ordinary"));
    std::snprintf(expected[1], sizeof expected[1], "14 %.2f | 4 %.2f", second, width("nary"));
    auto program = [](double w) {
        return "var b: TextBlock = block('an extra\\u00ADordi\\u00ADnary');\n"
               "var out: Array = [];\n"
               "for (var l: TextLine = b.createTextLine(null, " +
               std::to_string(w) + "); l != null; l = b.createTextLine(l, " + std::to_string(w) +
               "))\n"
               "    out.push(l.rawTextLength + ' ' + l.textWidth.toFixed(2));\n"
               "trace(out.join(' | '));\n";
    };
    EXPECT_EQ(TraceOf(program(part + 2)), std::vector<std::string>{expected[0]});
    EXPECT_EQ(TraceOf(program(second + 2)), std::vector<std::string>{expected[1]});
    // Made again wide enough, the line holds the word whole and without a hyphen.
    char whole[32];
    std::snprintf(whole, sizeof whole, "18 %.2f", width("an extraordinary"));
    EXPECT_EQ(TraceOf("var b: TextBlock = block('an extra\\u00ADordi\\u00ADnary');\n"
                      "var l: TextLine = b.createTextLine(null, " +
                      std::to_string(part + 2) +
                      ");\n"
                      "l = b.recreateTextLine(l, null, 1000);\n"
                      "trace(l.rawTextLength + ' ' + l.textWidth.toFixed(2));\n"),
              std::vector<std::string>{whole});
}

// An inline graphic takes its width in the line and stands on the baseline as a child of the
// line; the line's total ascent covers it; a graphic element without a display object keeps
// its room and raw index but gives the line no graphic.
TEST(TextBlockScript, InlineGraphicsStandOnTheBaseline) {
    const std::string path = FontFile("DejaVu Sans");
    ASSERT_FALSE(path.empty());
    auto sum = [](const std::vector<double>& v) {
        double w = 0;
        for (double a : v) w += a;
        return w;
    };
    const double before = sum(PeerAdvances(path, "ab ", 20)), after = sum(PeerAdvances(path, " cd", 20));
    char expected[2][96];
    // A display object's place is kept in twips.
    std::snprintf(expected[0], sizeof expected[0], "true 1 true %.2f -30.00 %.2f 30.00 true",
                  std::round(before * 20) / 20, before + 24 + after);
    // Content of every level but the first ones keeps the room of an element without a display
    // object.
    std::snprintf(expected[1], sizeof expected[1], "%.2f 7 false", before + 24 + after);
    EXPECT_EQ(TraceOf("import zorvel.display.Sprite;\n"
                      "import zorvel.text.engine.GraphicElement;\n"
                      "function content(shown: Sprite): GroupElement {\n"
                      "    var parts: Vector.<ContentElement> = new Vector.<ContentElement>();\n"
                      "    parts.push(new TextElement('ab ', format()));\n"
                      "    parts.push(new GraphicElement(shown, 24, 30, format()));\n"
                      "    parts.push(new TextElement(' cd', format()));\n"
                      "    return new GroupElement(parts);\n"
                      "}\n"
                      "var box: Sprite = new Sprite();\n"
                      "box.graphics.beginFill(0xFF0000);\n"
                      "box.graphics.drawRect(0, 0, 24, 30);\n"
                      "var l: TextLine = new TextBlock(content(box)).createTextLine();\n"
                      "trace(l.hasGraphicElement, l.numChildren, box.parent == l, box.x.toFixed(2), box.y.toFixed(2),\n"
                      "      l.textWidth.toFixed(2), l.totalAscent.toFixed(2), l.getAtomGraphic(3) == box);\n"
                      // The graphic's atom reaches its top; the letters' stay within the line's ascent.
                      "var g: * = l.getAtomBounds(3), a: * = l.getAtomBounds(0);\n"
                      "trace(g.y.toFixed(2), (g.y + g.height).toFixed(2) == l.descent.toFixed(2), a.y == -l.ascent);\n"
                      "var none: TextLine = new TextBlock(content(null)).createTextLine();\n"
                      "trace(none.textWidth.toFixed(2), none.rawTextLength, none.hasGraphicElement);\n"),
              (std::vector<std::string>{expected[0], "-30.00 true true", expected[1]}));
}

// Right-to-left text at paragraph level 1: its atoms carry level 1, are laid out from the right
// in display order, and name their raw range in reading order.
TEST(TextBlockScript, RightToLeftAtomsKeepTheirLevelsAndRawOrder) {
    EXPECT_EQ(TraceOf("var f: ElementFormat = format();\n"
                      "var b: TextBlock = new TextBlock(new TextElement('\\u05D0\\u05D1\\u05D2 abc', f));\n"
                      "b.bidiLevel = 1;\n"
                      "var l: TextLine = b.createTextLine();\n"
                      "var out: Array = [];\n"
                      "for (var i: int = 0; i < l.atomCount; i++)\n"
                      "    out.push(l.getAtomBidiLevel(i) + ':' + l.getAtomTextBlockBeginIndex(i) + '-' +\n"
                      "             l.getAtomTextBlockEndIndex(i));\n"
                      "trace(l.atomCount, out.join(' '));\n"
                      "var first: int = l.getAtomIndexAtCharIndex(0);\n"
                      "var second: int = l.getAtomIndexAtCharIndex(1);\n"
                      "trace(l.getAtomBounds(first).x > l.getAtomBounds(second).x);\n"),
              (std::vector<std::string>{"7 2:4-5 2:5-6 2:6-7 1:3-4 1:2-3 1:1-2 1:0-1", "true"}));
}

// A turned element is one run of the line measured across: its atoms stand a quarter turn round,
// as tall as each character's advance and as wide as the font's ascent and descent, centred on
// the line's ideographic centre, and the line makes room for that width; the run's own atom is
// not one of the line's. A turned line reads its atoms down the page, and a turned graphic
// stands turned, as faint as its format.
TEST(TextBlockScript, TurnedElementsAndLinesStandTheirAtomsRound) {
    const std::string path = FontFile("DejaVu Sans");
    ASSERT_FALSE(path.empty());
    const TypoMetrics typo = PeerTypoMetrics(path);
    ASSERT_GT(typo.upem, 0);
    const std::vector<double> ab = PeerAdvances(path, "ab", 20), cd = PeerAdvances(path, "cd", 20);
    const double ascent = typo.ascender * 20 / typo.upem, descent = -typo.descender * 20 / typo.upem;
    const double across = ascent + descent;
    char expected[2][256];
    std::snprintf(expected[0], sizeof expected[0],
                  "4 %.2f rotate0:0:0.00,%.2f,%.2f,%.2f rotate0:1:%.2f,%.2f,%.2f,%.2f rotate90:2:%.2f,%.2f,%.2f "
                  "rotate90:3:%.2f,%.2f,%.2f",
                  ab[0] + ab[1] + across, -ascent, ab[0], across, ab[0], -ascent, ab[1], across, ab[0] + ab[1], across,
                  cd[0], ab[0] + ab[1], across, cd[1]);
    std::snprintf(expected[1], sizeof expected[1],
                  "2 %.2f rotate90:0:%.2f,0.00,%.2f,%.2f rotate90:1:%.2f,%.2f,%.2f,%.2f", ab[0] + ab[1], -descent,
                  across, ab[0], -descent, ab[0], across, ab[1]);
    EXPECT_EQ(
        TraceOf("import zorvel.display.Sprite;\n"
                "import zorvel.text.engine.GraphicElement;\n"
                "function describe(l: TextLine, tall: Boolean): String {\n"
                "    var out: Array = [l.atomCount, l.textWidth.toFixed(2)];\n"
                "    for (var i: int = 0; i < l.atomCount; i++) {\n"
                "        var r: * = l.getAtomBounds(i);\n"
                "        var turned: Boolean = l.getAtomTextRotation(i) == 'rotate90';\n"
                "        out.push(l.getAtomTextRotation(i) + ':' + l.getAtomTextBlockBeginIndex(i) + ':' +\n"
                "                 r.x.toFixed(2) + ',' + (turned && !tall ? '' : r.y.toFixed(2) + ',') +\n"
                "                 r.width.toFixed(2) + ',' + r.height.toFixed(2));\n"
                "    }\n"
                "    return out.join(' ');\n"
                "}\n"
                "var parts: Vector.<ContentElement> = new Vector.<ContentElement>();\n"
                "parts.push(new TextElement('ab', format()));\n"
                "parts.push(new TextElement('cd', format(), null, 'rotate90'));\n"
                "var l: TextLine = new TextBlock(new GroupElement(parts)).createTextLine();\n"
                "trace(describe(l, false));\n"
                "var c: * = l.getAtomBounds(2), d: * = l.getAtomBounds(3);\n"
                "trace(Math.abs(c.y + c.height - d.y) < 0.01,\n"
                "      Math.abs((c.y + d.y + d.height) / 2 - l.getBaselinePosition('ideographicCenter')) < 0.01,\n"
                "      l.getAtomIndexAtPoint(d.x + 1, d.y + 1), l.getAtomIndexAtPoint(d.x + 1, c.y - 1));\n"
                "var down: TextBlock = block('ab');\n"
                "down.lineRotation = 'rotate90';\n"
                "trace(describe(down.createTextLine(), true));\n"
                "var box: Sprite = new Sprite();\n"
                "var withBox: Vector.<ContentElement> = new Vector.<ContentElement>();\n"
                "withBox.push(new TextElement('ab', format()));\n"
                "var faint: ElementFormat = format();\n"
                "faint.alpha = 0.5;\n"
                "withBox.push(new GraphicElement(box, 10, 30, faint, null, 'rotate90'));\n"
                "var g: TextLine = new TextBlock(new GroupElement(withBox)).createTextLine();\n"
                "trace(box.parent == g, box.rotation, g.getAtomTextRotation(2), Math.abs(box.alpha - 127 / 255) < "
                "0.01);\n"),
        (std::vector<std::string>{expected[0], "true true 3 -1", expected[1], "true 90 rotate0 true"}));
}

// A line made again in its own place keeps the lines after it: when its end holds they stay valid
// with their ranges; when it now ends sooner, the line after it takes up the rest and is only
// possibly valid, and the lines still add up to the whole text.
TEST(TextBlockScript, ALineMadeAgainInItsPlaceKeepsTheLinesAfterIt) {
    EXPECT_EQ(TraceOf("function chain(b: TextBlock): String {\n"
                      "    var out: Array = [], sum: int = 0;\n"
                      "    for (var l: TextLine = b.firstLine; l != null; l = l.nextLine) {\n"
                      "        out.push(l.textBlockBeginIndex + '+' + l.rawTextLength + ':' + l.validity);\n"
                      "        sum += l.rawTextLength;\n"
                      "    }\n"
                      "    return out.join(' ') + ' = ' + sum;\n"
                      "}\n"
                      "var b: TextBlock = block('aa bb cc dd ee ff gg hh');\n"
                      "var all: Array = lines(b, 70);\n"
                      "trace(chain(b));\n"
                      "var same: TextLine = b.recreateTextLine(all[1], all[0], 70);\n"
                      "trace(same == all[1], chain(b), b.createTextLine(all[2], 70).textBlockBeginIndex);\n"
                      "b.recreateTextLine(all[1], all[0], 35);\n"
                      "trace(chain(b));\n"),
              (std::vector<std::string>{"0+6:valid 6+6:valid 12+6:valid 18+5:valid = 23",
                                        "true 0+6:valid 6+6:valid 12+6:valid 18+5:valid = 23 18",
                                        "0+6:valid 6+3:valid 12+9:possiblyInvalid 18+5:possiblyInvalid = 23"}));
}

// Breaking a line again undoes the hyphenated words the store kept for the lines after it; a line
// made after those lines (here the fifth, after the second was made again) comes out as it did
// the first time, beginning where the fourth ends, and no character is lost.
TEST(TextBlockScript, ALineMadeAfterAnEarlierLineWasMadeAgainBeginsWhereItsPreviousEnds) {
    const std::vector<std::string> got =
        TraceOf("function show(l: TextLine): String {\n"
                "    var s: String = l.textBlockBeginIndex + '+' + l.rawTextLength + ':';\n"
                "    for (var i: int = 0; i < l.atomCount; i++) s += l.getAtomTextBlockBeginIndex(i) + ',';\n"
                "    return s + l.textWidth.toFixed(1);\n"
                "}\n"
                "var widths: Array = [70, 80, 90, 100];\n"
                "var out: Array = [];\n"
                "for (var k: int = 0; k < widths.length; k++) {\n"
                "    var w: Number = widths[k];\n"
                "    var b: TextBlock = block('aaaa bbbb ccf\\u00ADidd\\u00ADff\\u00ADfi ee\\u00ADfiee ff\\u00ADff "
                "gggg hhhh');\n"
                "    var ls: Array = [b.createTextLine(null, w)];\n"
                "    while (ls.length < 5) ls.push(b.createTextLine(ls[ls.length - 1], w));\n"
                "    var straight: String = show(ls[4]);\n"
                "    b.createTextLine(ls[0], w);\n"
                "    var again: TextLine = b.createTextLine(ls[3], w);\n"
                "    out.push(again.textBlockBeginIndex == ls[3].textBlockBeginIndex + ls[3].rawTextLength &&\n"
                "             show(again) == straight);\n"
                "}\n"
                "trace(out.join(' '));\n");
    EXPECT_EQ(got, (std::vector<std::string>{"true true true true"}));
}

// Font lists the platform's device fonts when asked, sorted without regard to case, and checks
// its arguments; classes without a font character behind them register nothing.
TEST(FontScript, DeviceFontsAreListedAndArgumentsChecked) {
    SetDeviceFontLister([] { return std::vector<std::string>{"zeta Sans", "Alpha Serif", "beta Mono"}; });
    const std::vector<std::string> lines =
        TraceOf("import zorvel.text.Font;\n"
                "class NotAFont {}\n"
                "var all: Array = Font.enumerateFonts(true);\n"
                "var names: Array = [];\n"
                "for (var i: int = 0; i < all.length; i++) names.push(all[i].fontName + '/' + all[i].fontStyle + '/' + "
                "all[i].fontType);\n"
                "trace(Font.enumerateFonts().length, names.join(', '));\n"
                "trace(id(function(): void { all[0].hasGlyphs(null); }), all[0].hasGlyphs('a'),\n"
                "      id(function(): void { Font.registerFont(null); }), id(function(): void { "
                "Font.registerFont(NotAFont); }));\n");
    SetDeviceFontLister(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0 Alpha Serif/regular/device, beta Mono/regular/device, zeta Sans/regular/device",
                         "2007 false 2007 1508",
                     }));
}

}  // namespace
