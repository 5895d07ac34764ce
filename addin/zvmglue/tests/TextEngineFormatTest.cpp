// ElementFormat, FontDescription and the content elements made by compiled programs: stored
// values, the enumerations, the locks and the argument errors, each statement's error id traced
// by the program's own catch.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"

namespace {

std::vector<std::string> TraceOf(const std::string& program) {
    ScriptRun run = RunScripts({"import zorvel.text.engine.ElementFormat;\n"
                                "import zorvel.text.engine.FontDescription;\n"
                                "function id(f: Function): String {\n"
                                "    try { f(); } catch (e: Error) { return String(e.errorID); }\n"
                                "    return 'ok';\n"
                                "}\n" +
                                program});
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
