// TextFields and TextFormats made by compiled programs, over fields that measure with a device of
// one fixed advance (half the font's pixel size per character), so that sizes can be worked out
// by hand.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/edittext/RichEdit.h"

#include "MadeDisplayObjects.h"
#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/edittext/testing/FixedDevice.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/text/TextFieldGlue.h"

namespace {

class FixedFieldHost : public EditTextHost {
public:
    RichEdit::DeviceFactory GetDeviceFactory() override { return &FixedDevice::Make; }
    bool DrawField(RichEdit*, uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
};

// Runs the programs in turn with fields measured by the fixed device; the error ids a statement
// raises are traced by the program's own catch.
ScriptRun RunProgramsWithFields(const std::vector<std::string>& programs, ScriptRunOptions options = {}) {
    FixedFieldHost host;
    EditTextObject::Install(&host);
    options.remote = true;
    options.collectBetween = false;
    const std::string imports = "import zorvel.text.TextField;\n"
                                "import zorvel.text.TextFormat;\n"
                                "import zorvel.text.engine.TabStop;\n";
    // The first defines id for them all.
    std::vector<std::string> sources;
    for (const std::string& program : programs) {
        sources.push_back(sources.empty() ? imports +
                                                "function id(f: Function): String {\n"
                                                "    try { f(); } catch (e: Error) { return String(e.errorID); }\n"
                                                "    return 'ok';\n"
                                                "}\n" +
                                                program
                                          : imports + program);
    }
    ScriptRun run = RunPrograms(sources, options);
    EditTextObject::Uninstall();
    return run;
}

ScriptRun RunWithFields(const std::string& program, ScriptRunOptions options = {}) {
    return RunProgramsWithFields({program}, std::move(options));
}

// A new field is a 100 x 100 pixel edit text; the fields of a movie share its reserved character;
// after the player aborted no field is made.
TEST(TextFieldScript, ConstructionMakesAnEditTextNode) {
    MadeDisplayObjects made;
    ScriptRunOptions options;
    bool checked = false;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_EQ(made.objects.size(), 2u);
        SCharacter* first = made.objects[0]->node()->m_character;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->type, SCharacter::kEditText);
        EXPECT_EQ(first->id, TextFieldObject::kScriptFieldCharacterId);
        EXPECT_EQ(first->bounds, (SRECT{0, 2000, 0, 2000}));
        ScriptPlayer* movie = core->player()->RootMovie();
        if (movie != nullptr) {
            EXPECT_EQ(movie->FindCharacter(TextFieldObject::kScriptFieldCharacterId), first);
            EXPECT_EQ(made.objects[1]->node()->m_character, first) << "one reserved character per movie";
        }
        EXPECT_NE(EditTextObject::Get(made.objects[1]->node()), nullptr);
        checked = true;
    };
    ScriptRun run = RunWithFields("var a: TextField = new TextField(); var b: TextField = new TextField();\n"
                                  "trace(a.width, a.height, b.width, a.x);\n",
                                  options);
    ASSERT_TRUE(run.booted);
    EXPECT_TRUE(checked);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"100 100 100 0"}));

    ScriptRunOptions aborted;
    aborted.before = [](PlayerZvmCore* core) { core->player()->SetPlayerAbortStatus(true); };
    run = RunWithFields("trace(id(function(): void { new TextField(); }));\n", aborted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"2136"}));
}

// What the input-method handling asks of the focused field: typing and compositions go into an
// editable field with "textInput" (which a listener may prevent) and "change"; ranges read back.
TEST(TextFieldScript, InputMethodServicesEditTheFieldAndDispatch) {
    MadeDisplayObjects made;
    ScriptRunOptions options;
    std::vector<std::string> answers;
    options.after = [&](PlayerZvmCore*) {
        ASSERT_EQ(made.objects.size(), 2u);
        auto* input = static_cast<TextFieldObject*>(made.objects[0]);
        auto* dynamic = static_cast<TextFieldObject*>(made.objects[1]);
        EXPECT_TRUE(input->GetDefaultTabEnabled());
        EXPECT_FALSE(dynamic->GetDefaultTabEnabled());
        EXPECT_FALSE(dynamic->InsertText(u"Z"));
        EXPECT_TRUE(input->InsertText(u"X"));
        input->SetComposition(u"ka", 2, 2);
        int64_t begin = 0, end = 0;
        EXPECT_TRUE(input->GetCompositionRange(&begin, &end));
        answers.push_back(std::to_string(begin) + "-" + std::to_string(end));
        input->EndComposition(u"\u304B");
        EXPECT_FALSE(input->GetCompositionRange(&begin, &end));
        input->SetComposition(u"no", 0, 0);
        input->EndComposition(u"no");
        bool copy = false;
        input->GetSelectionRange(&begin, &end, &copy);
        EXPECT_TRUE(copy);
        std::u16string text;
        EXPECT_TRUE(input->GetTextRange(0, 1, &text));
        EXPECT_EQ(text, u"X\u304B");
        EXPECT_FALSE(input->GetTextRange(2, 1, &text));
        RichEdit::Rect box;
        EXPECT_TRUE(input->GetInputCharBounds(0, &box));
        answers.push_back(std::to_string(box.xmin) + "," + std::to_string(box.xmax));
    };
    ScriptRun run =
        RunWithFields("var t: TextField = new TextField(); t.type = 'input'; t.text = 'ab';\n"
                      "var d: TextField = new TextField(); d.text = 'ab';\n"
                      "t.addEventListener('change', function(e: Object): void { trace('change ' + t.text); });\n"
                      "t.addEventListener('textInput', function(e: Object): void {\n"
                      "    trace('input ' + e.text); if (e.text == 'no') e.preventDefault();\n"
                      "});\n",
                      options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"change Xab", "input \u304B", "change X\u304Bab", "input no"}));
    EXPECT_EQ(answers, (std::vector<std::string>{"1-3", "2,8"}));
}

// The legacy engine's answers for the "tabEnabled" property of nodes its script touched.
class LegacyTabPlayer : public CorePlayer {
public:
    bool GetObjectBoolProperty(SObject* object, const char* name, bool defaultValue) override {
        const auto found = tabEnabled.find(object);
        return std::string(name) == "tabEnabled" && found != tabEnabled.end() ? found->second : defaultValue;
    }
    std::map<const SObject*, bool> tabEnabled;
};

// tabEnabled that script never set is the node's legacy property where legacy script gave it
// one, else the class's own rule (button mode, an editable field); a value script set wins.
TEST(TextFieldScript, ADefaultTabEnabledIsTheNodesLegacyPropertyWhenItHasOne) {
    MadeDisplayObjects made;
    LegacyTabPlayer* player = nullptr;
    // Per object in creation order: the legacy property (absent, true or false).
    enum Legacy { kNone, kTrue, kFalse };
    const Legacy legacy[] = {kNone, kTrue, kFalse, kTrue, kFalse, kNone, kTrue};
    ScriptRunOptions options;
    options.makePlayer = [&player] {
        auto made = std::make_unique<LegacyTabPlayer>();
        player = made.get();
        return std::unique_ptr<CorePlayer>(std::move(made));
    };
    options.beforeEach = [&](PlayerZvmCore*, size_t index) {
        if (index != 1) return;
        ASSERT_EQ(made.objects.size(), std::size(legacy));
        for (size_t i = 0; i < made.objects.size(); ++i)
            if (legacy[i] != kNone) player->tabEnabled[made.objects[i]->node()] = legacy[i] == kTrue;
    };
    const ScriptRun run = RunProgramsWithFields(
        {"import zorvel.display.Sprite;\n"
         "package { public class Kept { public static var all: Array; } }\n"
         "function sprite(button: Boolean): Sprite { var s: Sprite = new Sprite(); s.buttonMode = button; return s; }\n"
         "function field(input: Boolean): TextField {\n"
         "    var f: TextField = new TextField(); if (input) f.type = 'input'; return f; }\n"
         "Kept.all = [sprite(false), sprite(false), sprite(true), field(false), field(true), field(true), "
         "sprite(false)];\n",
         "Kept.all[6].tabEnabled = false;\n"
         "trace(Kept.all.map(function(o: Object, i: int, a: Array): Boolean { return o.tabEnabled; }).join(' '));\n"},
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"false true false true false true false"}));
}

TEST(TextFormatScript, PropertiesAreAbsentUntilSetAndConvertAsStored) {
    ScriptRun run = RunWithFields(
        "var f: TextFormat = new TextFormat();\n"
        "trace(f.font, f.size, f.color, f.bold, f.align, f.tabStops, f.letterSpacing, f.display);\n"
        "f.size = 12.5; trace(f.size); f.size = 13.5; trace(f.size);\n"
        "f.font = 'Ari<al'; trace(f.font);\n"
        "var long: String = ''; for (var i: int = 0; i < 100; ++i) long += 'x';\n"
        "f.font = long; trace(f.font.length);\n"
        "f.tabStops = []; trace(f.tabStops);\n"
        "f.tabStops = [10.4, 20.6]; trace(f.tabStops);\n"
        "f.align = 'center'; trace(id(function(): void { f.align = 'centre'; }), f.align);\n"
        "f.color = 0xFF112233; trace(f.color);\n"
        "f.bold = 1; trace(f.bold); f.bold = null; trace(f.bold);\n"
        "trace(id(function(): void { f.display = null; }));\n"
        "f.display = 'inline'; trace(f.display);\n"
        "var t: TabStop = new TabStop();\n"
        "trace(t.alignment, t.position, id(function(): void { t.position = 0; }),\n"
        "      id(function(): void { t.position = -0.5; }), id(function(): void { t.alignment = 'middle'; }),\n"
        "      id(function(): void { t.decimalAlignmentToken = null; }));\n"
        "var g: TextFormat = new TextFormat('Serif', 20, 0xFF0000, true);\n"
        "trace(g.font, g.size, g.color, g.bold, g.italic);\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "null null null null null null null block",
                             "12",
                             "14",
                             "Ari",
                             "64",
                             "null",
                             "10,21",
                             "2008 center",
                             "-15654349",
                             "true",
                             "null",
                             "2007",
                             "inline",
                             "start 0 ok 2004 2008 2007",
                             "Serif 20 16711680 true null",
                         }));
}

TEST(TextFieldScript, TextMetricsAndScrolling) {
    // The default format is 12 pixels: characters are 6 pixels wide.
    ScriptRun run = RunWithFields(
        "var t: TextField = new TextField();\n"
        "trace(t.width, t.height, t.scrollV, t.maxScrollV, t.length, t.numLines, t.type, t.text == '');\n"
        "t.text = 'Hello';\n"
        "trace(t.text, t.length, t.textWidth, t.numLines, t.getLineText(0), t.getLineLength(0));\n"
        "var r: Object = t.getCharBoundaries(1);\n"
        "trace(r.x, r.width, t.getCharBoundaries(99));\n"
        "t.multiline = true;\n"
        "t.text = 'one\\rtwo\\rthree';\n"
        "trace(t.numLines, t.getLineText(2), t.getLineOffset(1), t.getLineIndexOfChar(5),\n"
        "      t.getFirstCharInParagraph(6), t.getParagraphLength(4), t.text.split('\\r').length);\n"
        "trace(id(function(): void { t.getLineText(3); }), id(function(): void { t.getLineLength(-1); }),\n"
        "      id(function(): void { t.getLineMetrics(7); }), id(function(): void { t.getLineOffset(9); }));\n"
        "var m: Object = t.getLineMetrics(0);\n"
        "trace(m.width, m.ascent > 0, m.descent >= 0);\n"
        // Lines are 12 pixels high; the text area (the box less 2 pixels a side) shows 8 of them.
        "var many: String = '0'; for (var i: int = 1; i < 20; ++i) many += '\\r' + i;\n"
        "t.text = many;\n"
        "trace(t.numLines, t.maxScrollV, t.bottomScrollV);\n"
        "t.scrollV = 2; trace(t.scrollV, t.bottomScrollV);\n"
        "t.scrollV = 0; trace(t.scrollV); t.scrollV = 99; trace(t.scrollV);\n"
        // "scroll" comes once per change of the scroll positions or their limits.
        "var scrolls: Array = [];\n"
        "t.addEventListener('scroll', function(e: Object): void { scrolls.push(t.scrollV + '/' + t.maxScrollV); });\n"
        "t.scrollV = 5; t.scrollV = 5; t.text = 'short'; t.text = 'short';\n"
        "trace(scrolls);\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "100 100 1 1 0 1 dynamic true",
                             "Hello 5 30 1 Hello 5",
                             "8 6 null",
                             "3 three 4 1 4 4 3",
                             "2006 2006 2006 2006",
                             "18 true true",
                             "20 13 8",
                             "2 9",
                             "1",
                             "13",
                             "5/13,1/1",
                         }));
}

// A point finds the character under it, or none; the nearest character to a point is where a
// caret would go: on the line under it, the line's last character for a point right of it, the
// text's end below the text, and 0 in an empty field.
TEST(TextFieldScript, PointsFindTheCharacterUnderThemOrNearestThem) {
    // Characters are 6 pixels wide from the 2-pixel gutter; lines are 12 pixels high.
    ScriptRun run = RunWithFields(
        "var t: TextField = new TextField();\n"
        "trace(t.getCharIndexNearestPoint(5, 5));\n"
        "t.multiline = true;\n"
        "t.text = 'Hello\\rab';\n"
        "trace(t.getCharIndexAtPoint(9, 5), t.getCharIndexNearestPoint(9, 5));\n"
        "trace(t.getCharIndexAtPoint(90, 5), t.getCharIndexNearestPoint(90, 5));\n"
        "trace(t.getCharIndexAtPoint(9, 17), t.getCharIndexNearestPoint(9, 17), t.getCharIndexNearestPoint(90, 17));\n"
        "trace(t.getCharIndexNearestPoint(9, 90), t.length);\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"0", "1 1", "-1 5", "7 7 7", "8 8"}));
}

// Width and height move the field's edges: the text is laid out in the new box, never scaled.
TEST(TextFieldScript, WidthAndHeightResizeTheBoxInsteadOfScalingTheText) {
    // Characters are 6 pixels wide and lines 12 high; the text area is the box less 2 pixels a side.
    ScriptRun run = RunWithFields("var t: TextField = new TextField();\n"
                                  "t.multiline = true; t.wordWrap = true;\n"
                                  "t.text = 'aaaa bbbb cccc dddd';\n"
                                  "trace(t.width, t.scaleX, t.numLines);\n"
                                  "t.width = 200;\n"
                                  "trace(t.width, t.scaleX, t.numLines, t.textWidth);\n"
                                  "t.text = '0\\r1\\r2\\r3\\r4';\n"
                                  "t.height = 40;\n"
                                  "trace(t.height, t.scaleY, t.bottomScrollV, t.maxScrollV);\n"
                                  "t.width = -5; t.height = NaN;\n"
                                  "trace(t.width, t.height);\n"
                                  // A scaled field's width sets its own box; the scale stays.
                                  "t.scaleX = 2;\n"
                                  "t.width = 300;\n"
                                  "trace(t.width, t.scaleX);\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "100 1 2",
                             "200 1 1 114",
                             "40 1 3 3",
                             "200 40",
                             "600 2",
                         }));
}

TEST(TextFieldScript, SettersCheckAndClampTheirValues) {
    ScriptRun run = RunWithFields(
        "var t: TextField = new TextField();\n"
        "t.textColor = 0x80FF0000; t.borderColor = 0x12345678; t.backgroundColor = 0xFF00FF00;\n"
        "trace(t.textColor, t.borderColor, t.backgroundColor);\n"
        "t.thickness = 500; t.sharpness = -1000; trace(t.thickness, t.sharpness);\n"
        "t.gridFitType = 'bogus'; trace(t.gridFitType); t.gridFitType = 'subpixel'; trace(t.gridFitType);\n"
        "t.antiAliasType = 'advanced'; trace(t.antiAliasType);\n"
        "trace(id(function(): void { t.autoSize = 'middle'; }), id(function(): void { t.autoSize = null; }),\n"
        "      id(function(): void { t.type = null; }), id(function(): void { t.type = 'static'; }),\n"
        "      id(function(): void { t.text = null; }), id(function(): void { t.getTextRuns(5, 2); }),\n"
        "      id(function(): void { t.setTextFormat(null); }), id(function(): void { t.gridFitType = null; }));\n"
        "t.type = 'input'; trace(t.type); t.type = 'dynamic'; trace(t.type);\n"
        "t.border = true; t.selectable = false; trace(t.border, t.selectable, t.wordWrap);\n"
        "t.restrict = 'a-z'; trace(t.restrict); t.restrict = null; trace(t.restrict);\n"
        "t.maxChars = 4; trace(t.maxChars, t.mouseWheelEnabled, t.textInteractionMode);\n"
        "t.autoSize = 'left'; t.text = 'abc'; trace(t.autoSize);\n"
        "trace(TextField.isFontCompatible(null, null), TextField.isFontCompatible('', 'bold'),\n"
        "      TextField.isFontCompatible('No Such Font', null));\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "16711680 3430008 65280",
                             "200 -400",
                             "none",
                             "subpixel",
                             "advanced",
                             "2008 2007 2007 2008 2007 2005 2007 2007",
                             "input",
                             "dynamic",
                             "true false false",
                             "a-z",
                             "null",
                             "4 false normal",
                             "left",
                             "false false false",
                         }));
}

TEST(TextFieldScript, FormatsRunsHtmlAndSelection) {
    ScriptRun run = RunWithFields(
        "var t: TextField = new TextField();\n"
        "var empty: TextFormat = t.getTextFormat();\n"
        "trace(empty.size, empty.bold);\n"
        "var d: TextFormat = t.defaultTextFormat; trace(d.size, d.bold, d.align);\n"
        "d.size = 20; t.defaultTextFormat = d; t.text = 'abcdef';\n"
        "trace(t.getTextFormat().size, t.textWidth);\n"
        "var b: TextFormat = new TextFormat(); b.bold = true;\n"
        "t.setTextFormat(b, 2, 4);\n"
        "trace(t.getTextFormat(2).bold, t.getTextFormat(0).bold, t.getTextFormat().bold, t.getTextFormat(1, 3).bold);\n"
        "var runs: Array = t.getTextRuns();\n"
        "trace(runs.length, runs[1].beginIndex, runs[1].endIndex, runs[1].textFormat.bold);\n"
        "trace(t.getTextRuns(-3, 99999).length, t.getTextRuns(3, 3).length);\n"
        "trace(id(function(): void { t.getTextFormat(6); }), id(function(): void { t.getTextFormat(-2); }),\n"
        "      id(function(): void { t.getTextFormat(0, 7); }), id(function(): void { t.setTextFormat(b, 9); }));\n"
        "t.htmlText = '<p>plain <b>bold</b></p>';\n"
        "trace(t.text, t.getTextFormat(7).bold, t.getTextFormat(0).bold, t.htmlText.indexOf('<B>') >= 0);\n"
        "t.replaceText(0, 5, 'new ');\n"
        "trace(t.text);\n"
        "t.replaceText(4, 2, 'ignored'); trace(t.text);\n"
        "t.setSelection(1, 3);\n"
        "trace(t.selectionBeginIndex, t.selectionEndIndex, t.caretIndex);\n"
        "t.replaceSelectedText('X'); trace(t.text);\n"
        "trace(t.getImageReference('none'), id(function(): void { t.getImageReference(null); }));\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "null null",
                             "12 false left",
                             "20 60",
                             "true false null null",
                             "3 2 4 true",
                             "3 0",
                             "2006 2006 2006 2006",
                             "plain bold true false true",
                             "new  bold",
                             "new  bold",
                             "1 3 3",
                             // Unfocused, the range set is the one replaced.
                             "nX  bold",
                             "null 2007",
                         }));
}

// An unfocused field's setSelection and replaceSelectedText by the running code's switches:
// newer code selects in place and replaces the saved range (keeping the caret after it as the
// saved one); older code keeps the live range apart and replaces it.
TEST(TextFieldScript, UnfocusedSelectionFollowsTheCodesSwitches) {
    constexpr uint64_t kHidden = uint64_t{1} << 5;
    constexpr uint64_t kReplacesSaved = uint64_t{1} << 29;
    struct Case {
        uint64_t cleared;
        std::vector<std::string> lines;
        int64_t liveBegin, liveEnd;
    };
    const Case cases[] = {
        {0, {"1 3", "aXdef 2 2"}, 1, 3},
        {kReplacesSaved, {"1 3", "aXdef 1 3"}, 2, 2},
        {kHidden, {"1 3", "aXdef 2 2"}, 0, 0},
        {kHidden | kReplacesSaved, {"1 3", "Xabcdef 1 3"}, 1, 1},
    };
    for (const Case& c : cases) {
        MadeDisplayObjects made;
        ScriptRunOptions options;
        options.before = [&](PlayerZvmCore* core) {
            static_cast<PlayerCompatFlags&>(core->defaultBugCompatibility()).playerWord &= ~c.cleared;
        };
        int64_t live[2] = {-1, -1};
        options.after = [&](PlayerZvmCore*) {
            ASSERT_EQ(made.objects.size(), 1u);
            RichEdit* edit = static_cast<TextFieldObject*>(made.objects[0])->edit();
            live[0] = edit->selectionBegin();
            live[1] = edit->selectionEnd();
        };
        ScriptRun run =
            RunWithFields("var t: TextField = new TextField(); t.text = 'abcdef';\n"
                          "t.setSelection(1, 3); trace(t.selectionBeginIndex, t.selectionEndIndex);\n"
                          "t.replaceSelectedText('X'); trace(t.text, t.selectionBeginIndex, t.caretIndex);\n",
                          options);
        EXPECT_EQ(run.lines, c.lines) << c.cleared;
        EXPECT_EQ(live[0], c.liveBegin) << c.cleared;
        EXPECT_EQ(live[1], c.liveEnd) << c.cleared;
    }
}

// An image naming a display object class shows an instance of it, sized as its tag asks (a
// Video is made at that size); a class that is no display object is the field's uncaught
// TypeError 2022 and shows a white box of the tag's size; images leave the field with their tags.
// The field refuses itself and its ancestors as image content, and to remove what is not its own.
TEST(TextFieldScript, AnImageNamingAClassShowsAnInstanceOfIt) {
    MadeDisplayObjects made;
    ScriptRunOptions options;
    std::vector<bool> answers;
    options.after = [&](PlayerZvmCore*) {
        ASSERT_GE(made.objects.size(), 2u);
        DisplayObject* box = made.objects[0];
        auto* field = static_cast<TextFieldObject*>(made.objects[1]);
        answers = {field->AddImageChild(field), field->AddImageChild(box), field->RemoveImageChild(box)};
    };
    ScriptRun run =
        RunWithFields("import zorvel.display.Sprite;\n"
                      "import zorvel.media.Video;\n"
                      "class Logo extends Sprite {\n"
                      "    function Logo() { super(); graphics.beginFill(0xFF0000); graphics.drawRect(0, 0, 40, 20); "
                      "graphics.endFill(); }\n"
                      "}\n"
                      "class NoPicture {}\n"
                      "var box: Sprite = new Sprite();\n"
                      "var t: TextField = new TextField(); t.width = 400; t.height = 300; box.addChild(t);\n"
                      "t.htmlText = \"<img id='logo' src='Logo' width='80' height='40'>\" +\n"
                      "    \"<img id='video' src='zorvel.media.Video' width='64' height='48'>\" +\n"
                      "    \"<img id='odd' src='NoPicture' width='30' height='10'>x\";\n"
                      "var logo: Object = t.getImageReference('logo');\n"
                      "trace(logo is Logo, logo.width, logo.height, logo.scaleX);\n"
                      "var video: Object = t.getImageReference('video');\n"
                      "trace(video is Video, video.width, video.height, video.scaleX);\n"
                      "var odd: Object = t.getImageReference('odd');\n"
                      "trace(odd is Sprite, odd is Logo, odd.width, odd.height);\n"
                      "t.htmlText = 'plain';\n"
                      "trace(t.getImageReference('logo'), t.getImageReference('odd'), t.text);\n",
                      options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 4);
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "TypeError: Error #2022",
                             "true 80 40 2",
                             "true 64 48 1",
                             "true false 30 10",
                             "null null plain",
                             "ArgumentError: Error #2024",
                             "ArgumentError: Error #2150",
                             "ArgumentError: Error #2025",
                         }));
}

TEST(TextFieldScript, StyleSheetStylesTheFieldAndLocksItsFormats) {
    ScriptRun run = RunWithFields(
        "import zorvel.text.StyleSheet;\n"
        "var s: StyleSheet = new StyleSheet();\n"
        "s.parseCSS('.hot { color: #FF0000; font-weight: bold; } p { font-size: 20px; }');\n"
        "trace(s.getStyle('.hot').color);\n"
        "var t: TextField = new TextField();\n"
        "t.styleSheet = s;\n"
        "trace(t.styleSheet == s);\n"
        "t.htmlText = '<p>a <span class=\"hot\">hot</span></p>';\n"
        "trace(t.text, t.getTextFormat(3).bold, t.getTextFormat(3).color, t.getTextFormat(0).bold,\n"
        "      t.getTextFormat(0).size);\n"
        "var f: TextFormat = new TextFormat();\n"
        "trace(id(function(): void { t.replaceText(0, 1, 'x'); }), id(function(): void { t.setTextFormat(f); }),\n"
        "      id(function(): void { t.defaultTextFormat = f; }), id(function(): void { t.replaceSelectedText('x'); "
        "}));\n"
        "s.setStyle('.hot', {color: '#00FF00'});\n"
        "t.styleSheet = s;\n"
        "trace(t.getTextFormat(3).color, t.getTextFormat(3).bold);\n"
        "t.styleSheet = null;\n"
        "t.replaceText(0, 1, 'x'); trace(t.styleSheet, t.text);\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "#FF0000",
                             "true",
                             "a hot true 16711680 false 20",
                             "2009 2009 2009 2009",
                             "65280 false",
                             "null x hot",
                         }));
}

// Names made at run time stay with their fields through the collector's reaps (a plain member
// let the zero-count reap free them).
TEST(TextFieldScript, NamesMadeAtRunTimeSurviveCollections) {
    ScriptRun run = RunWithFields(
        "var t: TextField = new TextField();\n"
        "var names: Array = [];\n"
        "for (var i: int = 0; i < 50; ++i) { var f: TextField = new TextField(); f.name = 'n' + (i * 7919); "
        "names.push(f); }\n"
        "for (var j: int = 0; j < 200000; ++j) { var junk: String = 'x' + j; }\n"
        "var ok: int = 0; for (var k: int = 0; k < 50; ++k) if (names[k].name == 'n' + (k * 7919)) ++ok;\n"
        "trace(ok);\n");
    EXPECT_EQ(run.lines, (std::vector<std::string>{"50"}));
}

TEST(TextRendererScript, SettingsReadBackByName) {
    ScriptRun run = RunWithFields(
        "import zorvel.text.TextRenderer;\n"
        "trace(TextRenderer.antiAliasType, TextRenderer.displayMode);\n"
        "TextRenderer.antiAliasType = 'on'; trace(TextRenderer.antiAliasType);\n"
        "TextRenderer.antiAliasType = 'advanced'; trace(TextRenderer.antiAliasType);\n"
        "TextRenderer.antiAliasType = 'default'; trace(TextRenderer.antiAliasType);\n"
        "TextRenderer.displayMode = 'crt'; TextRenderer.displayMode = null; trace(TextRenderer.displayMode);\n"
        "TextRenderer.displayMode = 'other'; trace(TextRenderer.displayMode);\n"
        "var levels: Array = [TextRenderer.maxLevel];\n"
        "var tried: Array = [5, 7, 0, 3];\n"
        "for (var i: int = 0; i < tried.length; ++i) { TextRenderer.maxLevel = tried[i]; "
        "levels.push(TextRenderer.maxLevel); }\n"
        "trace(levels.join(' '));\n"
        "trace(id(function(): void { TextRenderer.antiAliasType = null; }),\n"
        "      id(function(): void { TextRenderer.setAdvancedAntiAliasingTable(null, 'bold', 'dark', []); }),\n"
        "      id(function(): void { TextRenderer.setAdvancedAntiAliasingTable('A', null, 'dark', []); }),\n"
        "      id(function(): void { TextRenderer.setAdvancedAntiAliasingTable('A', 'bold', null, []); }),\n"
        "      id(function(): void { TextRenderer.setAdvancedAntiAliasingTable('A', 'bold', 'dark', []); }),\n"
        "      id(function(): void { new TextRenderer(); }));\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"default lcd", "on", "off", "default", "crt", "lcd", "4 4 7 7 3",
                                                   "2007 2007 2007 2007 ok 2012"}));
}

}  // namespace

// Sizes beyond 127 points stay for content whose compatibility record has the newer text-size
// behaviour (the programs here run with the newest record), as the default format and as a range's
// format, even where the content version alone would cut them.
TEST(TextFieldScript, NewerContentKeepsSizesBeyond127Points) {
    ScriptRunOptions options;
    options.dwzVersion = 10;
    ScriptRun run =
        RunWithFields("var t: TextField = new TextField(); t.text = 'ab';\n"
                      "var f: TextFormat = new TextFormat(); f.size = 200;\n"
                      "t.defaultTextFormat = f; t.setTextFormat(f, 0, 1);\n"
                      "trace(t.defaultTextFormat.size, t.getTextFormat(0, 1).size, t.getTextFormat(1, 2).size);\n",
                      options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"200 200 12"}));
}
