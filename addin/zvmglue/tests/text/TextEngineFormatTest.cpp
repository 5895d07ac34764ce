// ElementFormat, FontDescription and the content elements made by compiled programs: stored
// values, the enumerations, the locks and the argument errors, each statement's error id traced
// by the program's own catch.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/Skelv_Support/TextSupport.h"

namespace {

std::vector<std::string> TraceOf(const std::string& program, const std::function<void(PlayerZvmCore*)>& after = {}) {
    ScriptRun run = RunScripts({"import zorvel.text.engine.ElementFormat;\n"
                                "import zorvel.text.engine.FontDescription;\n"
                                "import zorvel.text.engine.FontMetrics;\n"
                                "function id(f: Function): String {\n"
                                "    try { f(); } catch (e: Error) { return String(e.errorID); }\n"
                                "    return 'ok';\n"
                                "}\n" +
                                program},
                               after);
    EXPECT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    return run.lines;
}

TEST(ElementFormatScript, DefaultsAndStoredValues) {
    EXPECT_EQ(
        TraceOf("var f: ElementFormat = new ElementFormat();\n"
                "trace(f.fontDescription, f.fontSize, f.color, f.alpha, f.textRotation, f.dominantBaseline,\n"
                "      f.alignmentBaseline, f.kerning, f.locale, f.breakOpportunity, f.digitCase, f.digitWidth,\n"
                "      f.ligatureLevel, f.typographicCase, f.locked);\n"
                "f.alpha = 1.5; var a1: Number = f.alpha; f.alpha = NaN; var a2: Number = f.alpha;\n"
                "f.alpha = -3; trace(a1, a2, f.alpha);\n"
                "f.fontSize = NaN; var s1: Number = f.fontSize; trace(s1, id(function(): void { f.fontSize = -1; }),\n"
                "      f.fontSize);\n"
                "f.fontSize = 5000; f.trackingLeft = NaN; f.trackingRight = -2.5; f.baselineShift = NaN;\n"
                "trace(f.fontSize, f.trackingLeft, f.trackingRight, f.baselineShift);\n"
                "f.color = 0xFF336699; f.textRotation = 'rotate90'; f.ligatureLevel = 'exotic';\n"
                "f.typographicCase = 'capsAndSmallCaps'; f.locale = 'ja';\n"
                "trace(f.color.toString(16), f.textRotation, f.ligatureLevel, f.typographicCase, f.locale);\n"),
        (std::vector<std::string>{
            "null 12 0 1 auto roman useDominantBaseline on en auto default default common default false",
            "1 0 0",
            "0 2004 0",
            "5000 0 -2.5 NaN",
            "ff336699 rotate90 exotic capsAndSmallCaps ja",
        }));
}

// Every enumeration accepts exactly its names: a wrong one is ArgumentError 2008, null TypeError
// 2007, and a failed set keeps the value.
TEST(ElementFormatScript, EnumerationsRefuseOtherNames) {
    EXPECT_EQ(
        TraceOf(
            "var f: ElementFormat = new ElementFormat();\n"
            "var d: FontDescription = new FontDescription();\n"
            "trace(id(function(): void { f.kerning = 'maybe'; }), id(function(): void { f.kerning = null; }),\n"
            "      f.kerning);\n"
            "trace(id(function(): void { f.dominantBaseline = 'useDominantBaseline'; }),\n"
            "      id(function(): void { f.alignmentBaseline = 'useDominantBaseline'; }));\n"
            "trace(id(function(): void { f.textRotation = 'ROTATE90'; }), id(function(): void { f.locale = null; }));\n"
            "trace(id(function(): void { d.fontWeight = 'heavy'; }), id(function(): void { d.fontName = null; }),\n"
            "      id(function(): void { d.cffHinting = 'none'; }), d.fontWeight, d.cffHinting);\n"
            "trace(d.fontName, d.fontPosture, d.fontLookup, d.renderingMode, d.locked);\n"
            "var e: FontDescription = new FontDescription('Mono', 'bold', 'italic', 'embeddedCFF', 'normal', 'none');\n"
            "trace(e.fontName, e.fontWeight, e.fontPosture, e.fontLookup, e.renderingMode, e.cffHinting);\n"),
        (std::vector<std::string>{
            "2008 2007 on",
            "2008 ok",
            "2008 2007",
            "2008 2007 ok normal none",
            "_serif normal device cff false",
            "Mono bold italic embeddedCFF normal none",
        }));
}

// A locked format or description refuses every change (the lock is checked before the
// argument), and a description given to a format is locked by it.
TEST(ElementFormatScript, LockedObjectsRefuseChanges) {
    EXPECT_EQ(
        TraceOf("var d: FontDescription = new FontDescription('Serif');\n"
                "var f: ElementFormat = new ElementFormat(d, 20);\n"
                "trace(d.locked, f.fontDescription == d, f.locked);\n"
                "trace(id(function(): void { d.fontName = 'x'; }), id(function(): void { d.fontName = null; }),\n"
                "      id(function(): void { d.fontWeight = 'bold'; }), id(function(): void { d.locked = false; }),\n"
                "      d.fontName, d.fontWeight);\n"
                "f.locked = true;\n"
                "trace(id(function(): void { f.fontSize = 1; }), id(function(): void { f.kerning = 'bad'; }),\n"
                "      id(function(): void { f.fontDescription = null; }), id(function(): void { f.color = 1; }),\n"
                "      id(function(): void { f.locked = true; }), id(function(): void { f.locale = 'de'; }),\n"
                "      f.fontSize, f.locked);\n"
                "var g: ElementFormat = new ElementFormat();\n"
                "trace(id(function(): void { g.fontDescription = null; }), g.fontDescription);\n"
                "g.locked = false; g.locked = true; trace(g.locked);\n"),
        (std::vector<std::string>{
            "true true false",
            "2185 2185 2185 2185 Serif normal",
            "2184 2184 2184 2184 2184 2184 20 true",
            "2007 null",
            "true",
        }));
}

// The compatibility tests check their arguments; without a movie no embedded font matches.
TEST(FontDescriptionScript, CompatibilityChecksArguments) {
    struct ReleaseFontconfig {
        ~ReleaseFontconfig() { FcFini(); }
    } release;
    EXPECT_EQ(TraceOf("trace(FontDescription.isFontCompatible('', null, null),\n"
                      "      FontDescription.isFontCompatible(null, 'x', 'y'),\n"
                      "      id(function(): void { FontDescription.isFontCompatible('A', null, 'normal'); }),\n"
                      "      id(function(): void { FontDescription.isFontCompatible('A', 'normal', 'slanted'); }));\n"
                      "trace(id(function(): void { FontDescription.isDeviceFontCompatible(null, 'bad', 'bad'); }),\n"
                      "      id(function(): void { FontDescription.isDeviceFontCompatible('A', null, 'bad'); }),\n"
                      "      id(function(): void { FontDescription.isDeviceFontCompatible('A', 'normal', 'bad'); }));\n"
                      "trace(FontDescription.isDeviceFontCompatible('DejaVu Sans', 'normal', 'normal'),\n"
                      "      FontDescription.isDeviceFontCompatible('No Such Family Here', 'bold', 'italic'));\n"),
              (std::vector<std::string>{
                  "false false 2007 2008",
                  "2007 2007 2008",
                  "true false",
              }));
}

}  // namespace

namespace {

std::vector<std::string> TraceTree(const std::string& program) {
    return TraceOf("import zorvel.text.engine.ContentElement;\n"
                   "import zorvel.text.engine.TextElement;\n"
                   "import zorvel.text.engine.GraphicElement;\n"
                   "import zorvel.text.engine.GroupElement;\n"
                   "function t(s: String): TextElement { return new TextElement(s); }\n"
                   "function v(...items): Vector.<ContentElement> {\n"
                   "    var out: Vector.<ContentElement> = new Vector.<ContentElement>();\n"
                   "    for (var i: int = 0; i < items.length; i++) out.push(items[i]);\n"
                   "    return out;\n"
                   "}\n"
                   "function texts(g: GroupElement): String {\n"
                   "    var out: Array = [];\n"
                   "    for (var i: int = 0; i < g.elementCount; i++) {\n"
                   "        var e: ContentElement = g.getElementAt(i);\n"
                   "        out.push(e is GroupElement ? '(' + texts(GroupElement(e)) + ')' : e.rawText);\n"
                   "    }\n"
                   "    return out.join('|');\n"
                   "}\n" +
                   program);
}

// Texts, lengths and begin indexes of a tree; setting an element format locks it.
TEST(ContentElementScript, TreeTextsAndIndexes) {
    EXPECT_EQ(TraceTree("var a: TextElement = t('ab'); var g: GraphicElement = new GraphicElement();\n"
                        "var inner: GroupElement = new GroupElement(v(t('cd'), t(null)));\n"
                        "var root: GroupElement = new GroupElement(v(a, g, inner));\n"
                        "trace(root.rawText.length, root.rawText.charCodeAt(2).toString(16), root.text, g.text == '',\n"
                        "      g.elementWidth, g.elementHeight);\n"
                        "trace(a.groupElement == root, inner.getElementAt(0).groupElement == inner,\n"
                        "      root.textBlockBeginIndex, inner.textBlockBeginIndex);\n"
                        "trace(root.getElementAtCharIndex(2) == g, root.getElementAtCharIndex(3) == inner,\n"
                        "      id(function(): void { root.getElementAtCharIndex(5); }),\n"
                        "      id(function(): void { root.getElementAtCharIndex(-1); }),\n"
                        "      id(function(): void { new GroupElement().getElementAtCharIndex(0); }));\n"
                        "trace(root.getElementAt(2) == inner, id(function(): void { root.getElementAt(3); }),\n"
                        "      id(function(): void { root.getElementAt(-1); }),\n"
                        "      id(function(): void { new GroupElement().getElementAt(0); }));\n"
                        "var f: ElementFormat = new ElementFormat(); a.elementFormat = f;\n"
                        "trace(f.locked, a.elementFormat == f, a.textRotation, g.textRotation);\n"),
              (std::vector<std::string>{
                  "5 fdef abcd true 15 15",
                  "true true -1 -1",
                  "true true 2006 2006 2006",
                  "true 2006 2006 2006",
                  "true true rotate0 rotate0",
              }));
}

// What a group refuses: repeated, grouped and null elements, itself, and rotated text under a
// rotated group (at any depth); a refused call leaves the tree as it was.
TEST(ContentElementScript, GroupingRules) {
    EXPECT_EQ(
        TraceTree("var a: TextElement = t('a');\n"
                  "var g: GroupElement = new GroupElement();\n"
                  "trace(id(function(): void { g.setElements(v(a, a)); }), g.elementCount, a.groupElement);\n"
                  "trace(id(function(): void { g.setElements(v(a, null)); }),\n"
                  "      id(function(): void { g.setElements(v(g)); }));\n"
                  "g.setElements(v(a));\n"
                  "trace(id(function(): void { new GroupElement(v(a)); }), texts(g));\n"
                  "trace(id(function(): void { a.textRotation = 'auto'; }),\n"
                  "      id(function(): void { a.textRotation = null; }), a.textRotation);\n"
                  "var outer: GroupElement = new GroupElement(null, null, null, 'rotate90');\n"
                  "var nested: GroupElement = new GroupElement();\n"
                  "outer.setElements(v(nested));\n"
                  "var turned: TextElement = new TextElement('x', null, null, 'rotate180');\n"
                  "trace(id(function(): void { nested.setElements(v(turned)); }), nested.elementCount,\n"
                  "      turned.groupElement);\n"
                  "var plain: TextElement = t('y'); nested.setElements(v(plain));\n"
                  "trace(id(function(): void { plain.textRotation = 'rotate90'; }), plain.textRotation);\n"
                  "var holder: GroupElement = new GroupElement(v(new TextElement('z', null, null, 'rotate270')));\n"
                  "trace(id(function(): void { holder.textRotation = 'rotate90'; }), holder.textRotation);\n"
                  "trace(id(function(): void { holder.replaceElements(0, 0, v(turned)); }), texts(holder));\n"),
        (std::vector<std::string>{
            "2004 0 null",
            "2004 2004",
            "2004 a",
            "2008 2007 rotate0",
            "2004 0 null",
            "2004 rotate0",
            "2004 rotate0",
            "ok x|z",
        }));
}

// Grouping, ungrouping, merging, splitting and replacing children, with their range checks.
TEST(ContentElementScript, GroupOperations) {
    EXPECT_EQ(
        TraceTree(
            "var g: GroupElement = new GroupElement(v(t('a'), t('b'), t('c'), t('d')));\n"
            "var empty: GroupElement = g.groupElements(2, 2);\n"
            "trace(texts(g), empty.groupElement == g, empty.elementCount);\n"
            "var pair: GroupElement = g.groupElements(0, 2);\n"
            "trace(texts(g), pair.getElementAt(0).groupElement == pair);\n"
            "trace(id(function(): void { g.groupElements(4, 4); }), id(function(): void { g.groupElements(1, 0); }),\n"
            "      id(function(): void { g.ungroupElements(2); }), id(function(): void { g.ungroupElements(9); }));\n"
            "g.ungroupElements(0); g.ungroupElements(2);\n"
            "trace(texts(g), g.getElementAt(1).groupElement == g, pair.elementCount);\n"
            "g.replaceElements(2, 3, null); trace(texts(g), empty.groupElement);\n"
            "var one: TextElement = TextElement(g.getElementAt(1));\n"
            "trace(g.mergeTextElements(1, 1) == one, id(function(): void { g.mergeTextElements(2, 1); }));\n"
            "var merged: TextElement = g.mergeTextElements(0, 3);\n"
            "trace(texts(g), merged.text, g.getElementAt(0) == merged);\n"
            "var rest: TextElement = g.splitTextElement(0, 1);\n"
            "trace(texts(g), rest == merged, id(function(): void { g.splitTextElement(1, 3); }),\n"
            "      id(function(): void { g.splitTextElement(0, 1); }));\n"
            "var removed: Vector.<ContentElement> = g.replaceElements(0, 1, v(t('x'), t('y')));\n"
            "trace(texts(g), removed.length, removed[0].groupElement,\n"
            "      id(function(): void { g.replaceElements(0, 5, null); }),\n"
            "      id(function(): void { g.replaceElements(2, 1, null); }));\n"
            ""),
        (std::vector<std::string>{
            "a|b|()|c|d true 0",
            "(a|b)|()|c|d true",
            "2006 2006 2004 2006",
            "a|b|()|c|d true 0",
            "a|b|c|d null",
            "true 2006",
            "abc|d abc true",
            "a|bc|d true 2006 2006",
            "x|y|bc|d 1 null 2006 2006",
        }));
}

}  // namespace

namespace {

// replaceText joins around the range; an empty insertion at one point changes nothing, and
// ranges outside the text or running backwards are refused with the text kept.
TEST(ContentElementScript, ReplaceText) {
    EXPECT_EQ(
        TraceOf("import zorvel.text.engine.TextElement;\n"
                "function r(text: String, b: int, e: int, x: String): String {\n"
                "    var t: TextElement = new TextElement(text);\n"
                "    var error: String = id(function(): void { t.replaceText(b, e, x); });\n"
                "    return error == 'ok' ? String(t.text) : error + ':' + t.text;\n"
                "}\n"
                "trace(r('abcd', 1, 3, 'x'), r('abcd', 4, 4, 'x'), r('abcd', 5, 5, 'x'), r('abcd', 0, 0, ''),\n"
                "      r('abcd', 9, 9, null), r('abcd', 3, 1, 'x'), r('abcd', -1, 2, 'x'), r('abcd', 0, 4, null));\n"
                "trace(r(null, 0, 0, 'new'), r(null, 0, 1, 'x'));\n"),
        (std::vector<std::string>{
            "axd abcdx 2006:abcd abcd abcd 2006:abcd 2006:abcd ",
            "new 2006:null",
        }));
}

// The justifiers: the base refuses direct construction, the locale and the enumerations are
// checked, spacing keeps minimum <= optimum <= maximum, and clones copy every setting.
TEST(TextJustifierScript, ConstructionSettingsAndClones) {
    EXPECT_EQ(
        TraceOf("import zorvel.text.engine.TextJustifier;\n"
                "import zorvel.text.engine.SpaceJustifier;\n"
                "import zorvel.text.engine.EastAsianJustifier;\n"
                "import zorvel.utils.TypeDescription;\n"
                "function kind(j: TextJustifier): String { var n: String = TypeDescription.getQualifiedClassName(j);\n"
                "    return n.substr(n.indexOf('::') + 2) + ':' + j.locale + ':' + j.lineJustification; }\n"
                "trace(id(function(): void { new TextJustifier('en', 'unjustified'); }), kind(new SpaceJustifier()),\n"
                "      kind(new EastAsianJustifier()));\n"
                "trace(kind(TextJustifier.getJustifierForLocale('ja-JP')), "
                "kind(TextJustifier.getJustifierForLocale('de')),\n"
                "      kind(TextJustifier.getJustifierForLocale('ko')),\n"
                "      id(function(): void { TextJustifier.getJustifierForLocale('x'); }),\n"
                "      id(function(): void { TextJustifier.getJustifierForLocale(null); }));\n"
                "trace(id(function(): void { new SpaceJustifier(null); }), id(function(): void { new "
                "SpaceJustifier('e'); }),\n"
                "      id(function(): void { new SpaceJustifier('en', 'all'); }),\n"
                "      id(function(): void { new SpaceJustifier('en', null); }));\n"
                "var s: SpaceJustifier = new SpaceJustifier('fr', 'allIncludingLast', true);\n"
                "trace(id(function(): void { s.minimumSpacing = 1.2; }), id(function(): void { s.maximumSpacing = 0.9; "
                "}),\n"
                "      id(function(): void { s.minimumSpacing = -0.1; }), id(function(): void { s.optimumSpacing = "
                "1.5; }),\n"
                "      s.minimumSpacing, s.optimumSpacing, s.maximumSpacing);\n"
                "s.maximumSpacing = 3; s.minimumSpacing = 1;\n"
                "var c: SpaceJustifier = SpaceJustifier(s.clone());\n"
                "trace(kind(c), c.letterSpacing, c.minimumSpacing, c.optimumSpacing, c.maximumSpacing, c != s);\n"
                "var e: EastAsianJustifier = new EastAsianJustifier('zh', 'allButMandatoryBreak', 'pushOutOnly');\n"
                "trace(id(function(): void { e.justificationStyle = 'push'; }),\n"
                "      id(function(): void { e.justificationStyle = null; }), e.justificationStyle);\n"
                "e.composeTrailingIdeographicSpaces = true; e.justificationStyle = 'prioritizeLeastAdjustment';\n"
                "var f: EastAsianJustifier = EastAsianJustifier(e.clone());\n"
                "trace(kind(f), f.justificationStyle, f.composeTrailingIdeographicSpaces);\n"),
        (std::vector<std::string>{
            "2012 SpaceJustifier:en:unjustified EastAsianJustifier:ja:allButLast",
            "EastAsianJustifier:ja-JP:allButLast SpaceJustifier:de:unjustified "
            "EastAsianJustifier:ko:allButLast 2004 2004",
            "2007 2004 2008 2007",
            "2004 2004 2004 ok 0.5 1.5 1.5",
            "SpaceJustifier:fr:allIncludingLast true 1 1.5 3 true",
            "2008 2007 pushOutOnly",
            "EastAsianJustifier:zh:allButMandatoryBreak prioritizeLeastAdjustment true",
        }));
}

}  // namespace

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>
#include <sstream>

namespace {

std::string FontFile(const char* family) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = (const char*)file;
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// getFontMetrics of a device font beside FreeType's reading of the same file: the em box, the
// strike-out, underline, subscript and superscript values at the format's size.
TEST(ElementFormatScript, FontMetricsMatchFreeType) {
    const std::string path = FontFile("DejaVu Sans");
    ASSERT_FALSE(path.empty());
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType's own underline position is moved to the stem's centre: the table's is compared.
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    ASSERT_NE(os2, nullptr);
    ASSERT_NE(post, nullptr);
    const double u = face->units_per_EM, s = 24;
    const std::vector<double> expected = {
        face->bbox.xMin * s / u,
        -face->bbox.yMax * s / u,
        (face->bbox.xMax - face->bbox.xMin) * s / u,
        (face->bbox.yMax - face->bbox.yMin) * s / u,
        -os2->yStrikeoutPosition * s / u,
        os2->yStrikeoutSize * s / u,
        -post->underlinePosition * s / u,
        face->underline_thickness * s / u,
        os2->ySubscriptYOffset / u,
        os2->ySubscriptYSize / u,
        -os2->ySuperscriptYOffset / u,
        os2->ySuperscriptYSize / u,
    };
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const std::vector<std::string> lines = TraceOf(
        "var f: ElementFormat = new ElementFormat(new FontDescription('DejaVu Sans'), 24);\n"
        "var m: FontMetrics = f.getFontMetrics();\n"
        "trace(m.emBox.x, m.emBox.y, m.emBox.width, m.emBox.height, m.strikethroughOffset,\n"
        "      m.strikethroughThickness, m.underlineOffset, m.underlineThickness, m.subscriptOffset,\n"
        "      m.subscriptScale, m.superscriptOffset, m.superscriptScale);\n"
        "var fallback: FontMetrics = new ElementFormat(new FontDescription('No Such Family Here')).getFontMetrics();\n"
        "trace(fallback.emBox.width > 0, new ElementFormat().getFontMetrics().emBox.height > 0);\n",
        [](PlayerZvmCore*) { DestroyTextSupport(); });
    FcFini();
    ASSERT_EQ(lines.size(), 2u);
    std::istringstream in(lines[0]);
    for (size_t i = 0; i < expected.size(); ++i) {
        double value = 0;
        in >> value;
        EXPECT_NEAR(value, expected[i], 1e-9) << "value " << i << " of " << lines[0];
    }
    EXPECT_EQ(lines[1], "true true");
}

}  // namespace
