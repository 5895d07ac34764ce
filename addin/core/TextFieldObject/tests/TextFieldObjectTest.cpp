// The legacy TextField object of a movie's named text field, driven by action blocks of the
// movie's root: text, htmlText, scrolling, the variable binding, flags, and an object whose field
// has gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CoreFileSystem.h"
#include "core/PlatformKeyEvent.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"
#include "core/TextFieldObject/TextFieldObject.h"
#include "core/device/DeviceFontList.h"
#include "core/edittext/testing/FixedDevice.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/TextFieldBindings.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr uint16_t kFieldId = 1;

// Settings without a platform behind them.
class TestGlobals : public CoreGlobals {
protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

class BindingHost : public EditTextHost {
public:
    RichEdit::DeviceFactory GetDeviceFactory() override { return &FixedDevice::Make; }
    bool DrawField(RichEdit*, uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
    RichEdit::VariableHost* GetVariableHost(SObject* object) override {
        if (!bindings) bindings = std::make_unique<TextFieldBindings>(object->GetCorePlayer());
        return bindings->For(object);
    }
    std::unique_ptr<TextFieldBindings> bindings;
};

// The root places the field "t", two lines high, bound to the variable "v".
std::vector<uint8_t> FieldMovie(uint16_t flags, uint8_t version = 8) {
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    DwzEditText field;
    field.flags = flags;
    field.variableName = "v";
    field.initialText = "initial";
    movie.DefineEditText(kFieldId, SRECT{0, 4000, 0, 560}, field);
    GeomMatrix origin;
    GeomMatrix::SetTranslation(0, 0, &origin, nullptr);
    const std::string name = "t";
    movie.PlaceObject2(1, kFieldId, &origin, nullptr, &name);
    movie.ShowFrame();
    return movie.Finish(false);
}

class TextFieldObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            m_ownsHeap = true;
        }
        EditTextObject::Install(&host);
        InstallTextClasses();
        InstallTextFieldMembers();
    }
    void TearDown() override {
        player.reset();
        host.bindings.reset();
        EditTextObject::Uninstall();
        ActionInterpreter::s_hooks.childMember = nullptr;
        if (m_ownsHeap) zvm::GCHeap::destroy();
    }
    void Load(uint16_t flags, uint8_t version = 8) { LoadMovie(FieldMovie(flags, version)); }
    void LoadMovie(const std::vector<uint8_t>& bytes) {
        // A field's bindings belong to its player.
        player.reset();
        host.bindings.reset();
        player = std::make_unique<ActionPlayer>(&globals);
        player->Interpreter().SetTraceSink(&Sink, &lines);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        player->DoActions(0);
    }
    // Runs the block as root code; its trace lines.
    std::vector<std::string> Run(const std::string& source) {
        const ActionAssembly a = AssembleActions(source);
        EXPECT_EQ(a.error, "");
        lines.clear();
        player->Interpreter().DoActions(a.bytes.data(), static_cast<int32_t>(a.bytes.size()),
                                        player->RootMovie()->Version(), player->RootMovie());
        return lines;
    }
    static void Sink(void* context, const std::string& line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line);
    }
    SObject* FieldObject() { return player->GetDisplayList()->Root()->FindChild(1); }
    // Runs the setup, then the round's code a thousand times with a string of garbage each, with
    // collections made frequent: they ran, and the heap kept fewer objects than there were rounds.
    void RunRoundsCollecting(const std::string& setup, const std::string& round) {
        constexpr int32_t kRounds = 1000;
        ScriptHeap& heap = player->Interpreter().Heap();
        heap.SetMinCollectBytes(2048);
        Run(setup);
        const size_t objectsBefore = heap.ObjectCount();
        const size_t collectionsBefore = heap.Collections();
        Run("push 0\nstoreRegister 3\npop\nround:\n" + round +
            "push \"s\" reg:3\nadd2\npop\npush reg:3\nincrement\nstoreRegister 3\npush " + std::to_string(kRounds) +
            "\nless2\nif round\n");
        EXPECT_GE(heap.Collections(), collectionsBefore + 3);
        EXPECT_LT(heap.ObjectCount(), objectsBefore + static_cast<size_t>(kRounds));
    }

    TestGlobals globals;
    BindingHost host;  // outlives the player
    std::unique_ptr<ActionPlayer> player;
    std::vector<std::string> lines;

private:
    bool m_ownsHeap = false;
};

// "t.p" read, and "t.p = value" (a string, a number or a boolean as the assembler writes it).
std::string Read(const char* property) {
    return std::string("push \"t\"\ngetVariable\npush \"") + property + "\"\ngetMember\ntrace\n";
}
std::string Write(const char* property, const std::string& value) {
    return std::string("push \"t\"\ngetVariable\npush \"") + property + "\" " + value + "\nsetMember\n";
}

TEST_F(TextFieldObjectTest, TextScrollAndTheBoundVariable) {
    Load(RichEdit::kMultiline | RichEdit::kWordWrap);
    EXPECT_EQ(Run(Read("text") + Read("variable") + Read("length") + Read("maxscroll")),
              (std::vector<std::string>{"initial", "v", "7", "1"}));
    // Text set by script writes the variable; four lines in a field two lines high scroll by two.
    const std::string fourLines =
        "push \"t\"\ngetVariable\npush \"text\" \"a\" 13\nasciiToChar\nadd2\npush \"b\"\nadd2\n"
        "push 13\nasciiToChar\nadd2\npush \"c\"\nadd2\npush 13\nasciiToChar\nadd2\npush \"d\"\n"
        "add2\nsetMember\n";
    EXPECT_EQ(Run(fourLines + "push \"v\"\ngetVariable\ntrace\n" + Read("maxscroll") + Write("scroll", "2") +
                  Read("scroll") + Read("bottomScroll") + Write("scroll", "99") + Read("scroll")),
              (std::vector<std::string>{"a\rb\rc\rd", "3", "2", "3", "3"}));
    EXPECT_NE(FieldObject()->m_changes & SObject::kChangedDrawing, 0u);
    // The variable changed by script is what the field shows when script next reads it.
    EXPECT_EQ(Run("push \"v\" \"from the variable\"\nsetVariable\n" + Read("text")),
              std::vector<std::string>{"from the variable"});
    // Bound to another variable, the field shows that one's value.
    EXPECT_EQ(Run("push \"w\" \"other\"\nsetVariable\n" + Write("variable", "\"w\"") + Read("text") + Read("variable") +
                  "push \"w\" \"changed\"\nsetVariable\n" + Read("text")),
              (std::vector<std::string>{"other", "w", "changed"}));
    EXPECT_EQ(Run(Write("variable", "null") + Read("variable")), std::vector<std::string>{"null"});
}

TEST_F(TextFieldObjectTest, HtmlTextAndFlags) {
    Load(RichEdit::kHtml | RichEdit::kReadOnly);
    EXPECT_EQ(Run(Write("htmlText", "\"<b>bold</b> plain\"") + Read("text") + Read("html") + Read("type") +
                  Read("selectable") + Read("border")),
              (std::vector<std::string>{"bold plain", "true", "dynamic", "true", "false"}));
    struct Case {
        const char* property;
        const char* value;
        uint32_t flag;
        bool set;  // whether the flag is set afterwards
    } cases[] = {
        {"type", "\"INPUT\"", RichEdit::kReadOnly, false},  {"type", "\"neither\"", RichEdit::kReadOnly, false},
        {"type", "\"dynamic\"", RichEdit::kReadOnly, true}, {"selectable", "false", RichEdit::kNoSelect, true},
        {"border", "true", RichEdit::kBorder, true},        {"password", "1", RichEdit::kPassword, true},
        {"multiline", "0", RichEdit::kMultiline, false},    {"html", "false", RichEdit::kHtml, false},
    };
    RichEdit* field = EditTextObject::Get(FieldObject());
    ASSERT_NE(field, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " = " + c.value);
        Run(Write(c.property, c.value));
        EXPECT_EQ((field->flags() & c.flag) != 0, c.set);
    }
    // Values written and read back, with what the field keeps of them.
    struct Value {
        const char* property;
        const char* value;
        const char* read;
    } values[] = {
        {"borderColor", "305419896", "3430008"},  // 0x12345678: the low 24 bits
        {"backgroundColor", "-1", "16777215"},
        {"textColor", "65280", "65280"},
        {"autoSize", "\"CENTER\"", "center"},
        {"autoSize", "true", "left"},
        {"autoSize", "\"sideways\"", "none"},
        {"maxChars", "12", "12"},
        {"maxChars", "null", "null"},
        {"restrict", "\"a-z\"", "a-z"},
        {"restrict", "null", "null"},
        {"tabIndex", "3", "3"},
        {"tabIndex", "undefined", "undefined"},
        {"condenseWhite", "true", "true"},
        {"mouseWheelEnabled", "false", "false"},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(std::string(v.property) + " = " + v.value);
        EXPECT_EQ(Run(Write(v.property, v.value) + Read(v.property)), std::vector<std::string>{v.read});
    }
    EXPECT_EQ(field->borderColor(), 0xFF345678u) << "colours are stored opaque";
    // Read-only properties ignore their setters.
    Run(Write("length", "3") + Write("maxscroll", "5"));
    EXPECT_EQ(Run(Read("length")), std::vector<std::string>{"10"});
}

// "t.name(args...)" with its result traced; args as the assembler pushes them, last first.
std::string Call(const char* field, const char* method, const std::string& argsLastFirst, int count) {
    return "push " + argsLastFirst + (argsLastFirst.empty() ? "" : " ") + std::to_string(count) + " \"" + field +
           "\"\ngetVariable\npush \"" + method + "\"\ncallMethod\ntrace\n";
}

TEST_F(TextFieldObjectTest, MethodsEditTheTextAndRemoveScriptFields) {
    Load(0);
    EXPECT_EQ(Run(Call("t", "replaceSel", "\"X\"", 1) + Read("text") + Call("t", "replaceText", "\"ab\" 3 1", 3) +
                  Read("text") + Call("t", "replaceText", "\"zz\" 3 5", 3) + Read("text") +
                  Call("t", "getDepth", "", 0)),
              (std::vector<std::string>{"undefined", "Xinitial", "undefined", "Xabitial", "undefined", "Xabitial",
                                        "-16383"}));
    // Text formats: a range read back, a format set on part of the text, the new-text format.
    EXPECT_EQ(
        Run("push \"f\" 0 \"t\"\ngetVariable\npush \"getNewTextFormat\"\ncallMethod\nsetVariable\n"
            "push \"f\"\ngetVariable\npush \"bold\" true\nsetMember\n"
            "push \"f\"\ngetVariable\npush 1 0 3 \"t\"\ngetVariable\npush \"setTextFormat\"\ncallMethod\npop\n"
            "push 1 0 2 \"t\"\ngetVariable\npush \"getTextFormat\"\ncallMethod\npush \"bold\"\ngetMember\ntrace\n"
            "push 3 2 2 \"t\"\ngetVariable\npush \"getTextFormat\"\ncallMethod\npush \"bold\"\ngetMember\ntrace\n"
            "push 3 0 2 \"t\"\ngetVariable\npush \"getTextFormat\"\ncallMethod\npush \"bold\"\ngetMember\ntrace\n"),
        (std::vector<std::string>{"true", "false", "null"}));
    // A field the timeline placed stays; one at a script depth goes.
    Run(Call("t", "removeTextField", "", 0));
    EXPECT_NE(player->GetDisplayList()->Root()->FindChild(1), nullptr);
    PlaceObject place;
    place.flags = kPlaceHasCharacter | kPlaceHasName;
    place.character = FieldObject()->m_character;
    place.depth = 16384 + 2;
    place.name = "s";
    ASSERT_NE(player->GetDisplayList()->PlaceObjectAt(place), nullptr);
    EXPECT_EQ(Run(Call("s", "getDepth", "", 0) + Call("s", "removeTextField", "", 0) + Read("text") +
                  "push \"s\"\ngetVariable\ntrace\n"),
              (std::vector<std::string>{"2", "undefined", "Xabitial", "undefined"}));
    EXPECT_EQ(player->GetDisplayList()->Root()->FindChild(16384 + 2), nullptr);
}

// Range ends are read as signed 32-bit values: (-1, -1) is the format for new text, and a range
// from a negative start reads from the first character.
TEST_F(TextFieldObjectTest, MinusOneToMinusOneNamesTheNewTextFormat) {
    Load(0);
    const std::string boldFormat =
        "push \"f\" 0 \"t\"\ngetVariable\npush \"getNewTextFormat\"\ncallMethod\nsetVariable\npush "
        "\"f\"\ngetVariable\npush \"bold\" true\nsetMember\n";
    const auto bold = [](const std::string& call) { return call + "push \"bold\"\ngetMember\ntrace\n"; };
    EXPECT_EQ(
        Run(boldFormat +
            "push \"f\"\ngetVariable\npush -1 -1 3 \"t\"\ngetVariable\npush \"setTextFormat\"\ncallMethod\npop\n" +
            bold("push 0 \"t\"\ngetVariable\npush \"getNewTextFormat\"\ncallMethod\n") +
            bold("push 0 \"t\"\ngetVariable\npush \"getTextFormat\"\ncallMethod\n") +
            "push \"f\"\ngetVariable\npush 2 -5 3 \"t\"\ngetVariable\npush \"setTextFormat\"\ncallMethod\npop\n" +
            bold("push 2 0 2 \"t\"\ngetVariable\npush \"getTextFormat\"\ncallMethod\n") +
            bold("push 3 2 2 \"t\"\ngetVariable\npush \"getTextFormat\"\ncallMethod\n")),
        (std::vector<std::string>{"true", "false", "true", "false"}));
}

// A TextField object kept in a variable finds its field again on every use, and finds nothing
// once the field is gone.
TEST_F(TextFieldObjectTest, ObjectsOutlivingTheirFieldDoNothing) {
    Load(0);
    EXPECT_EQ(Run("push \"f\" \"t\"\ngetVariable\nsetVariable\npush \"f\"\ngetVariable\npush \"text\"\ngetMember\n"
                  "trace\npush \"t\"\ngetVariable\npush \"f\"\ngetVariable\nequals2\ntrace\n"),
              (std::vector<std::string>{"initial", "true"}));
    ASSERT_TRUE(player->GetDisplayList()->RemoveObject(nullptr, 1));
    EXPECT_EQ(Run("push \"f\"\ngetVariable\npush \"text\"\ngetMember\ntrace\npush \"f\"\ngetVariable\n"
                  "push \"text\" \"x\"\nsetMember\n" +
                  Read("text")),
              (std::vector<std::string>{"undefined", "undefined"}));
}

TEST_F(TextFieldObjectTest, TheLibraryBindsTheTextClasses) {
    Load(0);
    const std::string type = "typeOf\ntrace\n";
    EXPECT_EQ(Run("push \"TextField\"\ngetVariable\n" + type + "push \"TextFormat\"\ngetVariable\n" + type +
                  "push \"TextField\"\ngetVariable\npush \"StyleSheet\"\ngetMember\n" + type +
                  "push \"TextField\"\ngetVariable\npush \"getFontList\"\ngetMember\n" + type +
                  "push \"t\"\ngetVariable\npush \"createTextField\"\ngetMember\n" + type +
                  "push \"_root\"\ngetVariable\npush \"createTextField\"\ngetMember\n" + type),
              (std::vector<std::string>{"function", "function", "function", "function", "undefined", "function"}));
    // A movie's field is a TextField whose prototype broadcasts; its methods come from the class.
    EXPECT_EQ(Run("push \"t\"\ngetVariable\npush \"TextField\"\ngetVariable\ninstanceOf\ntrace\n"
                  "push \"t\"\ngetVariable\npush \"addListener\"\ngetMember\n" +
                  type +
                  "push \"t\"\ngetVariable\npush \"_listeners\"\ngetMember\npush \"length\"\ngetMember\ntrace\n"),
              (std::vector<std::string>{"true", "function", "1"}));
    // Script adds to the class and every field sees it.
    EXPECT_EQ(Run("push \"TextField\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"extra\" 5\nsetMember\n" +
                  Read("extra")),
              std::vector<std::string>{"5"});
    // The style-sheet and text-format classes construct their objects.
    EXPECT_EQ(Run("push \"#FF0000\" 1 0 \"TextField\"\ngetVariable\npush \"StyleSheet\"\nnewMethod\n"
                  "push \"parseColor\"\ncallMethod\ntrace\n"
                  "push \"f\" \"_serif\" 1 \"TextFormat\"\nnewObject\nsetVariable\n"
                  "push \"f\"\ngetVariable\npush \"font\"\ngetMember\ntrace\n"),
              (std::vector<std::string>{"16711680", "_serif"}));
}

// "this.createTextField(name, depth, x, y, width, height)" kept in the variable "r".
std::string Create(const std::string& name, int32_t depth) {
    return "push \"r\" 40 100 20 10 " + std::to_string(depth) + " \"" + name +
           "\" 6 \"this\"\ngetVariable\npush \"createTextField\"\ncallMethod\nsetVariable\n";
}

TEST_F(TextFieldObjectTest, CreateTextFieldPlacesADynamicFieldAboveTheTimeline) {
    Load(0, 8);
    EXPECT_EQ(Run(Create("c", 0) + "push \"r\"\ngetVariable\npush \"c\"\ngetVariable\nequals2\ntrace\n" +
                  Call("c", "getDepth", "", 0) + Read("type") +
                  "push \"c\"\ngetVariable\npush \"type\"\ngetMember\n"
                  "trace\npush \"c\"\ngetVariable\npush \"text\" \"made\"\nsetMember\n"
                  "push \"c\"\ngetVariable\npush \"text\"\ngetMember\ntrace\n"),
              (std::vector<std::string>{"true", "0", "input", "dynamic", "made"}));
    SObject* made = player->GetDisplayList()->Root()->FindChild(kTextFieldDepthOffset);
    ASSERT_NE(made, nullptr);
    RichEdit* field = EditTextObject::Get(made);
    ASSERT_NE(field, nullptr);
    EXPECT_NE(field->flags() & RichEdit::kReadOnly, 0u);
    EXPECT_EQ(field->fieldBounds().xmax, 2000);
    EXPECT_EQ(field->fieldBounds().ymax, 800);
    EXPECT_EQ(field->bounds().xmax - field->bounds().xmin, 2000 - 80) << "the text area is inset";
    EXPECT_EQ(made->m_matrix.tx, 200);
    EXPECT_EQ(made->m_matrix.ty, 400);
    // The same depth again replaces the field; a depth beyond the range places nothing.
    EXPECT_EQ(Run(Create("d", 0) + Call("d", "getDepth", "", 0) + "push \"c\"\ngetVariable\ntrace\n" +
                  Create("e", 2147483647) + "push \"r\"\ngetVariable\ntrace\n"),
              (std::vector<std::string>{"0", "undefined", "undefined"}));
    EXPECT_STREQ(player->GetDisplayList()->Root()->FindChild(kTextFieldDepthOffset)->m_name, "d");
    // Script-made fields may be removed again.
    Run(Call("d", "removeTextField", "", 0));
    EXPECT_EQ(player->GetDisplayList()->Root()->FindChild(kTextFieldDepthOffset), nullptr);
}

// The display list learns that it may hold device-font text when script turns a field's embedded
// fonts off or makes a field; a field that keeps its embedded fonts does not tell it.
TEST_F(TextFieldObjectTest, DeviceFontFieldsMarkTheirDisplayList) {
    Load(RichEdit::kEmbeddedFonts, 8);
    DisplayList* display = player->GetDisplayList();
    Run(Write("embedFonts", "true"));
    EXPECT_FALSE(display->holdsDeviceFontText);
    Run(Write("embedFonts", "false"));
    EXPECT_TRUE(display->holdsDeviceFontText);
    Load(RichEdit::kEmbeddedFonts, 8);
    EXPECT_FALSE(player->GetDisplayList()->holdsDeviceFontText);
    Run(Create("c", 0));
    EXPECT_TRUE(player->GetDisplayList()->holdsDeviceFontText);
}

TEST_F(TextFieldObjectTest, CreateTextFieldAnswersNothingBeforeVersion8) {
    Load(0, 7);
    EXPECT_EQ(Run(Create("c", 3) + "push \"r\"\ngetVariable\ntrace\n" + Call("c", "getDepth", "", 0)),
              (std::vector<std::string>{"undefined", "3"}));
}

TEST_F(TextFieldObjectTest, GlyphSettingsAndFilters) {
    struct Case {
        uint8_t version;
        const char* thickness;  // after 500
        const char* sharpness;  // after -1000
    } cases[] = {{8, "500", "-1000"}, {9, "200", "-400"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        Load(0, c.version);
        EXPECT_EQ(Run(Read("gridFitType") + Read("antiAliasType") + Write("gridFitType", "\"Pixel\"") +
                      Read("gridFitType") + Write("gridFitType", "\"subpixel\"") + Read("gridFitType") +
                      Write("antiAliasType", "\"advanced\"") + Read("antiAliasType") +
                      Write("antiAliasType", "\"other\"") + Read("antiAliasType")),
                  (std::vector<std::string>{"pixel", "normal", "pixel", "subpixel", "advanced", "advanced"}));
        EXPECT_EQ(Run(Write("thickness", "500") + Read("thickness") + Write("sharpness", "-1000") + Read("sharpness") +
                      Write("sharpness", "double:1.5") + Read("sharpness")),
                  (std::vector<std::string>{c.thickness, c.sharpness, "1.5"}));
    }
    const std::string count =
        "push \"t\"\ngetVariable\npush \"filters\"\ngetMember\npush \"length\"\ngetMember\ntrace\n";
    EXPECT_EQ(Run(count +
                  "push \"t\"\ngetVariable\npush \"filters\" 0 \"zorvel\"\ngetVariable\npush \"filters\"\n"
                  "getMember\npush \"BlurFilter\"\nnewMethod\npush 1\ninitArray\nsetMember\n" +
                  count),
              (std::vector<std::string>{"0", "1"}));
}

std::vector<std::string> SomeFonts() { return {"Zeta", ".Hidden", "Alpha", "LastResort", "Alpha", "mid"}; }

TEST_F(TextFieldObjectTest, FontListsTheDeviceFontsUnlessTheAdministratorForbids) {
    SetDeviceFontLister(&SomeFonts);
    Load(0);
    const std::string list = "push 0 \"TextField\"\ngetVariable\npush \"getFontList\"\ncallMethod\n";
    EXPECT_EQ(Run(list + "trace\n" + list + "push \"length\"\ngetMember\ntrace\n"),
              (std::vector<std::string>{"Alpha,mid,Zeta", "3"}));
    globals.mutableSettings().disableDeviceFontEnumeration = true;
    EXPECT_EQ(Run(list + "push \"length\"\ngetMember\ntrace\n"), std::vector<std::string>{"0"});
    globals.mutableSettings().disableDeviceFontEnumeration = false;
    SetDeviceFontLister(nullptr);
}

// Arguments are converted before the field is looked up: a conversion that removes the field
// leaves nothing to change.
TEST_F(TextFieldObjectTest, ConversionsThatRemoveTheFieldComeFirst) {
    Load(0);
    // o's toString and valueOf remove the field "c" and give "x" and 3.
    const std::string remover = "push 0 \"c\"\ngetVariable\npush \"removeTextField\"\ncallMethod\npop\n";
    const std::string o = "push \"o\" 0 \"Object\"\nnewObject\nsetVariable\n"
                          "push \"o\"\ngetVariable\npush \"toString\"\ndefineFunction \"\" tsEnd\n" +
                          remover +
                          "push \"x\"\nreturn\ntsEnd:\nsetMember\n"
                          "push \"o\"\ngetVariable\npush \"valueOf\"\ndefineFunction \"\" voEnd\n" +
                          remover + "push 3\nreturn\nvoEnd:\nsetMember\n";
    const std::string setters[] = {"text", "htmlText", "scroll", "borderColor", "maxChars", "restrict"};
    for (const std::string& property : setters) {
        SCOPED_TRACE(property);
        EXPECT_EQ(Run(Create("c", 1) + o + "push \"c\"\ngetVariable\npush \"" + property +
                      "\"\npush \"o\"\ngetVariable\nsetMember\npush \"c\"\ngetVariable\ntrace\n"),
                  std::vector<std::string>{"undefined"});
    }
    // A variable is named only by a String object: o is not converted, and binds no name.
    EXPECT_EQ(
        Run(Create("c", 1) + o + "push \"c\"\ngetVariable\npush \"variable\"\npush \"o\"\ngetVariable\nsetMember\n" +
            "push \"c\"\ngetVariable\npush \"variable\"\ngetMember\ntrace\n"),
        (std::vector<std::string>{
            "Parameters of type Object are no longer coerced into the required primitive type - String.", "null"}));
    // Methods and accessors: the call's result, then what "c" names.
    const std::string given = "push \"o\"\ngetVariable\n";
    const std::string methods[] = {
        given + "push 1 \"c\"\ngetVariable\npush \"replaceSel\"\ncallMethod\n",
        given + "push 2 1 3 \"c\"\ngetVariable\npush \"replaceText\"\ncallMethod\n",
        "push 2\n" + given + "push 2 \"c\"\ngetVariable\npush \"getTextFormat\"\ncallMethod\n",
        "push \"c\"\ngetVariable\npush \"thickness\"\n" + given + "setMember\npush undefined\n",
        "push \"c\"\ngetVariable\npush \"gridFitType\"\n" + given + "setMember\npush undefined\n",
    };
    for (const std::string& method : methods) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Run(Create("c", 1) + o + method + "trace\npush \"c\"\ngetVariable\ntrace\n"),
                  (std::vector<std::string>{"undefined", "undefined"}));
    }
}

}  // namespace

// "s.method(args...)" on the sheet in the variable s, its result traced or dropped.
std::string SheetCall(const char* method, const std::string& argsLastFirst, int count, bool trace = true) {
    return "push " + argsLastFirst + (argsLastFirst.empty() ? "" : " ") + std::to_string(count) +
           " \"s\"\ngetVariable\npush \"" + method + "\"\ncallMethod\n" + (trace ? "trace\n" : "pop\n");
}
const std::string kNewSheet = "push \"s\" 0 \"TextField\"\ngetVariable\npush \"StyleSheet\"\nnewMethod\nsetVariable\n";
const std::string kAttachSheet = "push \"t\"\ngetVariable\npush \"styleSheet\" \"s\"\ngetVariable\nsetMember\n";

const CharFormat& FormatAt(RichEdit* field, int64_t index) {
    int line = 0, offset = 0;
    field->FindLine(index, &line, &offset);
    return *field->GetCharFormat(field->line(line).chars[offset].format);
}

TEST_F(TextFieldObjectTest, AStyleSheetStylesTheFieldThatHoldsItAndItsChangesReadTheTextAgain) {
    Load(RichEdit::kHtml | RichEdit::kMultiline);
    RichEdit* field = EditTextObject::Get(FieldObject());
    ASSERT_NE(field, nullptr);
    const std::string css = "\"p { color: #FF0000; } .big { font-size: 14px; } body { font-weight: bold; }\"";
    EXPECT_EQ(Run(kNewSheet + SheetCall("parseCSS", css, 1) + kAttachSheet +
                  Write("htmlText", "\"<P>a</P><p class='big'>b</p>\"") +
                  "push \"t\"\ngetVariable\npush \"styleSheet\"\ngetMember\npush \"s\"\ngetVariable\nequals2\ntrace\n" +
                  Read("htmlText") + Read("text")),
              (std::vector<std::string>{"true", "true", "<P>a</P><p class='big'>b</p>", "a\rb\r"}));
    // Tags match their selectors with case ignored; the class style comes after the tag's.
    EXPECT_EQ(FormatAt(field, 0).colour, 0xFFFF0000u);
    EXPECT_EQ(FormatAt(field, 2).colour, 0xFFFF0000u);
    EXPECT_EQ(FormatAt(field, 2).height, -280);
    EXPECT_EQ(FormatAt(field, 0).styleFlags & CharFormat::kBold, 0u) << "body stands in for p only without a p style";
    EXPECT_TRUE(field->IsReadOnly());

    // setStyle re-reads the field at once; a style of another type changes nothing; null removes it.
    Run(SheetCall("setStyle", "\"color\" \"#00FF00\" 1\ninitObject\npush \"p\"", 2, false));
    EXPECT_EQ(FormatAt(field, 0).colour, 0xFF00FF00u);
    EXPECT_EQ(Run(SheetCall("setStyle", "5 \"p\"", 2, false) + SheetCall("getStyle", "\"p\"", 1, false) +
                  "push \"p\" 1 \"s\"\ngetVariable\npush \"getStyle\"\ncallMethod\npush \"color\"\ngetMember\ntrace\n" +
                  SheetCall("setStyle", "null \"p\"", 2, false) + SheetCall("getStyle", "\"p\"", 1) +
                  "push \",\" 1 0 \"s\"\ngetVariable\npush \"getStyleNames\"\ncallMethod\npush "
                  "\"join\"\ncallMethod\ntrace\n"),
              (std::vector<std::string>{"#00FF00", "null", ".big,body,p"}));
    // Without a p style, p elements take the body style.
    EXPECT_NE(FormatAt(field, 0).styleFlags & CharFormat::kBold, 0u);
    EXPECT_NE(FormatAt(field, 0).colour, 0xFF00FF00u);

    // A TextFormat put into _styles by script is read at the sheet's update.
    Run("push \"s\"\ngetVariable\npush \"_styles\"\ngetMember\npush \"P\" 255 null null 3 \"TextFormat\"\nnewObject\n"
        "setMember\n" +
        SheetCall("update", "", 0, false));
    EXPECT_EQ(FormatAt(field, 0).colour, 0xFF0000FFu);

    // clear leaves no style; letting the sheet go keeps the formats and the field editable again.
    Run(SheetCall("clear", "", 0, false));
    EXPECT_EQ(FormatAt(field, 2).height, FormatAt(field, 0).height);
    const uint32_t colour = FormatAt(field, 0).colour;
    EXPECT_EQ(Run(Write("styleSheet", "null") + Read("styleSheet") + Read("text")),
              (std::vector<std::string>{"undefined", "a\rb\r"}));
    EXPECT_FALSE(field->IsReadOnly());
    EXPECT_EQ(FormatAt(field, 0).colour, colour);
}

TEST_F(TextFieldObjectTest, ASheetGivenToAFieldWithTextStylesThatText) {
    Load(RichEdit::kMultiline);
    RichEdit* field = EditTextObject::Get(FieldObject());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(
        Run(kNewSheet + SheetCall("parseCSS", "\"p { font-weight: bold; }\"", 1, false) + kAttachSheet + Read("text")),
        std::vector<std::string>{"initial\r"});
    EXPECT_NE(FormatAt(field, 0).styleFlags & CharFormat::kBold, 0u);
    // Another object than a sheet is held, styles nothing and keeps the field read-only.
    EXPECT_EQ(Run("push \"t\"\ngetVariable\npush \"styleSheet\" 0\ninitObject\nsetMember\n" +
                  Write("text", "\"<p>x</p>\"") + Read("text") +
                  "push \"t\"\ngetVariable\npush \"styleSheet\"\ngetMember\ntypeOf\ntrace\n"),
              (std::vector<std::string>{"x\r", "object"}));
    EXPECT_EQ(FormatAt(field, 0).styleFlags & CharFormat::kBold, 0u);
    EXPECT_TRUE(field->IsReadOnly());
}

// TextField objects script makes and drops, and the formats a field answers, are collected; the
// object of a field script made and dropped stays, and so do the sheets fields read their text
// with (one of them no sheet, held only by its field once script deleted the property).
TEST_F(TextFieldObjectTest, DroppedObjectsAreCollectedWhileAFieldsObjectAndItsSheetStay) {
    Load(RichEdit::kHtml | RichEdit::kMultiline);
    // Each round a new TextField object and the field's format, dropped; kept for good, every
    // round would leave the TextField object with its members and a format.
    RunRoundsCollecting(
        kNewSheet + SheetCall("parseCSS", "\"p { color: #FF0000; }\"", 1, false) + kAttachSheet +
            "push \"s\"\ndelete2\npop\n" + Create("c", 0) + "push \"r\"\ndelete2\npop\n" +
            "push \"c\"\ngetVariable\npush \"styleSheet\" \"k\" 7 1\ninitObject\nsetMember\npush \"c\"\n"
            "getVariable\npush \"styleSheet\"\ndelete\npop\n",
        "push 0 \"TextField\"\nnewObject\npop\npush 0 \"t\"\ngetVariable\npush \"getTextFormat\"\n"
        "callMethod\npop\n");
    EXPECT_EQ(Run("push \"c\"\ngetVariable\npush \"text\" \"<p>kept</p>\"\nsetMember\npush \"c\"\ngetVariable\n"
                  "push \"text\"\ngetMember\ntrace\n" +
                  Write("htmlText", "\"<p>a</p>\"") + Read("text")),
              (std::vector<std::string>{"kept", "a\r"}));
    EXPECT_EQ(FormatAt(EditTextObject::Get(FieldObject()), 0).colour, 0xFFFF0000u);
}

// The filters arrays a field answers and is given, and their filters, are collected once script
// lets go of them; an array script kept still reads its filter after many collections.
TEST_F(TextFieldObjectTest, FiltersArraysScriptDropsAreCollectedAndOnesItKeepsStay) {
    Load(0);
    constexpr int32_t kRounds = 400;
    ScriptHeap& heap = player->Interpreter().Heap();
    heap.SetMinCollectBytes(2048);
    // The rest of a push: "t.filters = [new zorvel.filters.BlurFilter()]".
    const std::string blurArray = "0 \"zorvel\"\ngetVariable\npush \"filters\"\ngetMember\npush \"BlurFilter\"\n"
                                  "newMethod\npush 1\ninitArray\n";
    const std::string churn = "push 0\nstoreRegister 3\npop\nchurn:\npush \"s\" reg:3\nadd2\npop\npush reg:3\n"
                              "increment\nstoreRegister 3\npush 5000\nless2\nif churn\n";
    Run(Write("filters", blurArray) + "push \"kept\" \"t\"\ngetVariable\npush \"filters\"\ngetMember\nsetVariable\n" +
        churn);
    const size_t objectsBefore = heap.ObjectCount();
    const size_t collectionsBefore = heap.Collections();
    // Each round reads the field's filters and gives it a new array of a new filter.
    Run("push 0\nstoreRegister 4\npop\nround:\npush \"t\"\ngetVariable\npush \"filters\"\ngetMember\npop\n" +
        Write("filters", blurArray) + "push reg:4\nincrement\nstoreRegister 4\npush " + std::to_string(kRounds) +
        "\nless2\nif round\n" + churn);
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    // Kept for good, every round would leave two arrays and two filters.
    EXPECT_LT(heap.ObjectCount(), objectsBefore + kRounds / 2);
    EXPECT_EQ(Run("push \"kept\"\ngetVariable\npush 0\ngetMember\npush \"blurX\"\ngetMember\ntrace\n"
                  "push \"t\"\ngetVariable\npush \"filters\"\ngetMember\npush 0\ngetMember\npush \"blurY\"\n"
                  "getMember\ntrace\n"),
              (std::vector<std::string>{"4", "4"}));
}

// TextFormat and StyleSheet objects script makes and drops, with what their natives make, are
// collected; a sheet that only the field reading its text with it still holds stays.
TEST_F(TextFieldObjectTest, DroppedFormatsAndSheetsAreCollectedWhileAFieldsSheetStays) {
    Load(RichEdit::kHtml | RichEdit::kMultiline);
    // Once the variable and the field's property slot are gone, the field's record alone holds
    // the sheet. Each round a format with tab stops and its text's extent, and a sheet with parsed
    // styles; kept for good, every round would leave them with what they were given.
    RunRoundsCollecting(kNewSheet + SheetCall("parseCSS", "\"p { color: #00FF00; }\"", 1, false) + kAttachSheet +
                            "push \"s\"\ndelete2\npop\npush \"t\"\ngetVariable\npush \"styleSheet\"\ndelete\npop\n",
                        "push \"f\" 12 \"_sans\" 2 \"TextFormat\"\nnewObject\nsetVariable\n"
                        "push \"f\"\ngetVariable\npush \"tabStops\" 20 10 2\ninitArray\nsetMember\n"
                        "push \"f\"\ngetVariable\npush \"tabStops\"\ngetMember\npop\n"
                        "push \"ab\" 1 \"f\"\ngetVariable\npush \"getTextExtent\"\ncallMethod\npop\n"
                        "push \"q\" 0 \"TextField\"\ngetVariable\npush \"StyleSheet\"\nnewMethod\nsetVariable\n"
                        "push \"h1 { font-size: 14px; }\" 1 \"q\"\ngetVariable\npush \"parseCSS\"\ncallMethod\npop\n");
    EXPECT_EQ(Run(Write("htmlText", "\"<p>a</p>\"") + Read("text")), (std::vector<std::string>{"a\r"}));
    EXPECT_EQ(FormatAt(EditTextObject::Get(FieldObject()), 0).colour, 0xFF00FF00u);
}

TEST_F(TextFieldObjectTest, TheSheetsTransformAndLoading) {
    Load(0);
    // transform(o) of one CSS property, and what the TextFormat's property then reads.
    struct Case {
        const char* css;
        const char* value;
        const char* property;
        const char* read;
    } cases[] = {
        {"fontSize", "\"14px\"", "size", "14"},
        {"fontSize", "\"0\"", "size", "null"},
        {"textDecoration", "\"none\"", "underline", "false"},
        {"textDecoration", "\"underline\"", "underline", "true"},
        {"textDecoration", "\"blink\"", "underline", "null"},
        {"fontWeight", "\"bold\"", "bold", "true"},
        {"fontStyle", "\"normal\"", "italic", "false"},
        {"marginLeft", "\"5px\"", "leftMargin", "5"},
        {"textIndent", "\"\"", "indent", "null"},
        {"fontFamily", "\"serif, Arial\"", "font", "_serif,Arial"},
        {"color", "\"#FF8000\"", "color", "16744448"},
        {"color", "\"red\"", "color", "null"},
        {"textAlign", "\"center\"", "align", "center"},
        {"display", "\"none\"", "display", "none"},
    };
    Run(kNewSheet);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.css) + ": " + c.value);
        EXPECT_EQ(Run("push \"" + std::string(c.css) + "\" " + c.value + " 1\ninitObject\npush 1 \"s\"\ngetVariable\n" +
                      "push \"transform\"\ncallMethod\npush \"" + c.property + "\"\ngetMember\ntrace\n"),
                  std::vector<std::string>{c.read});
    }
    EXPECT_EQ(Run(SheetCall("transform", "null", 1) + SheetCall("parseCSS", "\"a b { x: y }\"", 1)),
              (std::vector<std::string>{"null", "false"}));
    // onData: a failed load tells onLoad false; a text is parsed and its result kept in loaded.
    const std::string onLoad = "push \"s\"\ngetVariable\npush \"onLoad\"\ndefineFunction \"\" \"ok\" olEnd\n"
                               "push \"ok\"\ngetVariable\ntrace\nolEnd:\nsetMember\n";
    EXPECT_EQ(Run(onLoad + SheetCall("onData", "undefined", 1, false) +
                  SheetCall("onData", "\"h1 { color: #000001; }\"", 1, false) +
                  "push \"s\"\ngetVariable\npush \"loaded\"\ngetMember\ntrace\n" +
                  "push \"h1\" 1 \"s\"\ngetVariable\npush \"getStyle\"\ncallMethod\npush \"color\"\ngetMember\n"
                  "trace\n" +
                  "push \"s\"\ngetVariable\npush \"parse\"\ngetMember\npush \"s\"\ngetVariable\npush "
                  "\"parseCSS\"\ngetMember\nequals2\ntrace\n"),
              (std::vector<std::string>{"false", "true", "true", "#000001", "true"}));
}

TEST_F(TextFieldObjectTest, StyleSheetsAreHiddenFromVersion6) {
    Load(0, 6);
    EXPECT_EQ(Run("push \"TextField\"\ngetVariable\npush \"StyleSheet\"\ngetMember\ntypeOf\ntrace\n"),
              std::vector<std::string>{"undefined"});
}

namespace {

// The wheel over a field scrolls it by the wheel's lines (after the field took its variable's
// value); with mouseWheelEnabled off it stays, and off the field nothing scrolls.
TEST_F(TextFieldObjectTest, TheWheelScrollsTheFieldUnderThePointer) {
    Load(RichEdit::kMultiline | RichEdit::kWordWrap);
    player->GetDisplayList()->SetCamera(SRECT{0, 8000, 0, 6000}, SRECT{0, 400, 0, 300}, 1, DisplayList::kShowAll);
    const std::string fiveLines = "push \"v\" \"a\" 13\nasciiToChar\nadd2\npush \"b\"\nadd2\npush 13\nasciiToChar\n"
                                  "add2\npush \"c\"\nadd2\npush 13\nasciiToChar\nadd2\npush \"d\"\nadd2\npush 13\n"
                                  "asciiToChar\nadd2\npush \"e\"\nadd2\nsetVariable\n";
    Run(fiveLines);
    const SPOINT over{1000, 200}, away{6000, 5000};
    struct Step {
        const char* what;
        SPOINT at;
        int32_t delta;
        const char* scroll;
    } steps[] = {
        {"two lines down", over, -2, "3"},
        {"past the end", over, -9, "4"},
        {"back up one", over, 1, "3"},
        {"off the field", away, -1, "3"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        player->HandleMouseWheel(step.delta, step.at.x, step.at.y);
        EXPECT_EQ(Run(Read("scroll")), std::vector<std::string>{step.scroll});
    }
    EXPECT_EQ(Run(Read("text")), std::vector<std::string>{"a\rb\rc\rd\re"}) << "the variable's text was taken";
    Run(Write("mouseWheelEnabled", "false"));
    player->HandleMouseWheel(1, over.x, over.y);
    EXPECT_EQ(Run(Read("scroll")), std::vector<std::string>{"3"});
}

// Typing (or text the input method commits) that changes an editable field's text queues "onChanged": on its turn the
// field's object broadcasts it with itself to the field and its listeners. A key that changes nothing and script's own
// changes of the text queue nothing.
TEST_F(TextFieldObjectTest, TypingQueuesTheFieldsChangeBroadcast) {
    Load(0);
    Run("push \"t\"\ngetVariable\npush \"onChanged\"\ndefineFunction \"\" \"f\" e1\npush \"field \" \"f\"\n"
        "getVariable\npush \"text\"\ngetMember\nadd2\ntrace\ne1:\nsetMember\n"
        "push \"o\" 0 \"Object\"\nnewObject\nsetVariable\npush \"o\"\ngetVariable\npush \"onChanged\"\n"
        "defineFunction \"\" \"f\" e2\npush \"listener \" \"f\"\ngetVariable\npush \"text\"\ngetMember\nadd2\n"
        "trace\ne2:\nsetMember\npush \"o\"\ngetVariable\npush 1 \"t\"\ngetVariable\npush \"addListener\"\n"
        "callMethod\npop\n");
    // Tab gives the field the typing focus with its text selected.
    player->HandleKeyEvent(PlatformKeyEvent(18, true, false, false, false, false, false, false, false, 0), true);
    ASSERT_EQ(player->GetDisplayList()->textFocusObject, FieldObject());
    using Lines = std::vector<std::string>;
    auto type = [&](int32_t code, bool special) {
        lines.clear();
        EXPECT_TRUE(
            player->TypeKey(PlatformKeyEvent(code, special, false, false, false, false, false, false, false, 0)));
        EXPECT_EQ(lines, Lines{}) << "the broadcast waits for its turn";
        player->DoActions(0);
        return lines;
    };
    EXPECT_EQ(type('h', false), (Lines{"field h", "listener h"}));
    EXPECT_EQ(type('i', false), (Lines{"field hi", "listener hi"}));
    // Left arrow moves the caret and leaves the text as it was.
    EXPECT_EQ(type(1, true), Lines{});
    // Text the input method commits is typing too.
    lines.clear();
    ViewTextTarget* target = player->FocusedEditTextTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->InsertText(u"o"));
    player->DoActions(0);
    EXPECT_EQ(lines, (Lines{"field hoi", "listener hoi"}));
    EXPECT_EQ(Run(Write("text", "\"set\"")), Lines{});
    player->DoActions(0);
    EXPECT_EQ(lines, Lines{});
}

// A click on an "asfunction:" link of a placed field calls the function from the field's timeline
// with the text after the comma; a plain link is queued for its page.
TEST_F(TextFieldObjectTest, AClickOnAScriptLinkCallsTheTimelinesFunction) {
    Load(RichEdit::kHtml);
    DisplayHitTest hits;
    player->hitTest = &hits;
    player->GetDisplayList()->SetCamera(SRECT{0, 8000, 0, 6000}, SRECT{0, 400, 0, 300}, 1, DisplayList::kShowAll);
    Run("defineFunction \"hello\" \"who\" end\npush \"hi \" \"who\"\ngetVariable\nadd2\ntrace\nend:\n" +
        Write("htmlText", "\"<a href='asfunction:hello,there'>go</a>\""));
    lines.clear();
    RichEdit* edit = EditTextObject::Get(FieldObject());
    ASSERT_NE(edit, nullptr);
    const int32_t x = (edit->GetCharX(0, 0, nullptr, false) + edit->GetCharX(0, 1, nullptr, false)) / 2;
    const int32_t y = edit->bounds().ymin + 100;
    player->HandlePointerEvent(CorePlayer::kMouseDown, x, y, 1);
    player->HandlePointerEvent(CorePlayer::kMouseUp, x, y, 1);
    player->DoURLRequests(0);
    EXPECT_EQ(lines, std::vector<std::string>{"hi there"});
}

}  // namespace

// A field's object takes the clip property names: they read and move, size, fade and hide the
// field itself (before, they made plain variables and the field never moved).
TEST_F(TextFieldObjectTest, TheClipPropertiesMoveSizeAndHideTheField) {
    Load(0, 8);
    EXPECT_EQ(Run(Read("_x") + Read("_width") + Read("_name") + Read("_target") + Read("_currentframe") +
                  Write("_x", "30") + Write("_y", "12") + Read("_x") + Read("_y") + Write("_width", "150") +
                  Read("_width") + Read("_xscale") + Write("_alpha", "50") + Read("_alpha") + Write("_visible", "0") +
                  Read("_visible") + Write("_name", "\"u\"") + Read("_name") + Write("_x", "\"abc\"") + Read("_x")),
              (std::vector<std::string>{"0", "200", "t", "/t", "undefined", "30", "12", "150", "100", "50", "false",
                                        "t", "30"}));
    SObject* o = FieldObject();
    EXPECT_EQ(o->m_matrix.tx, 600);
    EXPECT_EQ(o->m_matrix.ty, 240);
    EXPECT_EQ(o->m_cxform.aMul, 128);
    EXPECT_EQ(o->m_flags & SObject::kVisible, 0u);
    ASSERT_NE(EditTextObject::Get(o), nullptr);
    EXPECT_EQ(EditTextObject::Get(o)->fieldBounds().xmax, 3000) << "the box widened; the text is not scaled";
    // The property names are no variables of the object.
    EXPECT_EQ(Run("push \"t\"\ngetVariable\npush \"_x\"\ngetMember\ntrace\n"), std::vector<std::string>{"30"});
}

// The fixed device's characters are 6 pixels wide at size 12, its lines 12 high (ascent 9.6,
// descent 2.4): getTextExtent measures as a field of that format would lay the text out, in
// pixels from version 7 (whole ones through version 7), in twips and without the field's sizes
// before.
TEST_F(TextFieldObjectTest, GetTextExtentMeasuresTheTextAsAFieldLaysItOut) {
    struct Case {
        uint8_t version;
        const char* call;  // arguments as the assembler pushes them, last first
        std::vector<std::string> traced;
    } cases[] = {
        {8, "push \"Hello\" 1", {"30", "12", "34", "16", "9.6", "2.4"}},
        // Wrapped at 40 pixels: "Hello " (its space counts, as in the field's textWidth) and "world".
        {8, "push 40 \"Hello world\" 2", {"36", "24", "40", "28", "9.6", "2.4"}},
        {8, "push \"\" 1", {"0", "0", "0", "0", "0", "0"}},
        {7, "push \"Hello\" 1", {"30", "12", "34", "16", "9", "2"}},
        {6, "push \"Hello\" 1", {"600", "240", "undefined", "undefined", "undefined", "undefined"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " at version " + std::to_string(c.version));
        Load(0, c.version);
        std::string program = "push \"f\" 12 \"_serif\" 2 \"TextFormat\"\nnewObject\nsetVariable\n"
                              "push \"e\"\n" +
                              std::string(c.call) +
                              " \"f\"\ngetVariable\npush \"getTextExtent\"\ncallMethod\nsetVariable\n";
        for (const char* name : {"width", "height", "textFieldWidth", "textFieldHeight", "ascent", "descent"})
            program += std::string("push \"e\"\ngetVariable\npush \"") + name + "\"\ngetMember\ntrace\n";
        EXPECT_EQ(Run(program), c.traced);
    }
}

namespace {

// A sprite exported as "sym" that holds a button named "btn" (a 20 x 20 pixel box in every state).
std::vector<uint8_t> ButtonSymbolMovie() {
    constexpr uint16_t kBox = 1, kButton = 2, kSymbol = 3;
    DwzWriter movie(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
    movie.DefineSolidBox(kBox, 400, 400, 0xFF0000FFu);
    DwzButtonRecord box;
    box.states = kButtonStateUp | kButtonStateOver | kButtonStateDown | kButtonStateHitTest;
    box.id = kBox;
    box.depth = 1;
    movie.DefineButton2(kButton, false, {box}, {});
    DwzWriter symbol(8, SRECT{}, 0);
    const std::string name = "btn";
    symbol.PlaceObject2(1, kButton, nullptr, nullptr, &name);
    symbol.ShowFrame();
    movie.DefineSprite(kSymbol, symbol);
    movie.ExportAssets({{kSymbol, "sym"}});
    movie.ShowFrame();
    return movie.Finish(false);
}

// The value at a dotted path of variables and members.
std::string At(const std::string& path) {
    std::string code;
    for (size_t at = 0, dot = 0; at <= path.size(); at = dot + 1) {
        dot = std::min(path.find('.', at), path.size());
        code += "push \"" + path.substr(at, dot - at) + "\"\n" + (at == 0 ? "getVariable\n" : "getMember\n");
    }
    return code;
}
std::string SetAt(const std::string& path, const std::string& member, const std::string& value) {
    return At(path) + "push \"" + member + "\"\n" + value + "setMember\n";
}
// path.method(arguments pushed last first), its result dropped.
std::string Drop(const std::string& path, const std::string& method, const std::string& argsLastFirst, int count) {
    return "push " + argsLastFirst + (argsLastFirst.empty() ? "" : " ") + std::to_string(count) + "\n" + At(path) +
           "push \"" + method + "\"\ncallMethod\npop\n";
}
std::string AttachSym(const std::string& name, int32_t depth) {
    return Drop("_root", "attachMovie", std::to_string(depth) + " \"" + name + "\" \"sym\"", 3);
}
std::string NewField(const std::string& clip, const std::string& name, int32_t depth) {
    return Drop(clip, "createTextField", "20 100 0 0 " + std::to_string(depth) + " \"" + name + "\"", 6);
}
const std::string kFresh = "push 0\ninitObject\n";
const std::string kRound = "push reg:3\n";
// The body run rounds times, counted in register 3.
std::string Rounds(const std::string& body, int32_t rounds) {
    return "push 0\nstoreRegister 3\npop\nround:\n" + body + "push reg:3\nincrement\nstoreRegister 3\npush " +
           std::to_string(rounds) + "\nless2\nif round\n";
}
constexpr int32_t kShownRounds = 2000;

}  // namespace

// Each round replaces a clip that holds a named button and makes and removes a text field, every
// object given an object of its own: what the last collection kept is what is still shown, not
// the rounds' objects (the old code kept each field's and button's object with its members).
TEST_F(TextFieldObjectTest, ObjectsOfRemovedFieldsAndButtonsAreCollected) {
    LoadMovie(ButtonSymbolMovie());
    ScriptHeap& heap = player->Interpreter().Heap();
    heap.SetMinCollectBytes(4096);
    const size_t objectsBefore = heap.ObjectCount();
    const size_t collectionsBefore = heap.Collections();
    Run(Rounds(AttachSym("m", 10) + SetAt("m.btn", "v", kFresh) + SetAt("m.btn", "n", kRound) +
                   NewField("_root", "c", 20) + SetAt("c", "v", kFresh) + Drop("c", "removeTextField", "", 0) +
                   NewField("_root", "d", 21) + SetAt("d", "n", kRound),
               kShownRounds));
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    const size_t kept = heap.ObjectsKeptByLastCollection();
    EXPECT_LT(kept, objectsBefore + kShownRounds / 10) << kept << " objects kept, " << objectsBefore << " before";
    EXPECT_FALSE(player->Interpreter().ScriptStopped());
    // The button and the field still shown keep their objects and what those hold.
    EXPECT_EQ(Run(At("m.btn.n") + "trace\n" + At("m.btn.v") + "typeOf\ntrace\n" + At("d.n") + "trace\n" + At("c") +
                  "trace\n"),
              (std::vector<std::string>{std::to_string(kShownRounds - 1), "object", std::to_string(kShownRounds - 1),
                                        "undefined"}));
}

// A removed field's or button's object that one thing still reaches (a variable, the Key
// listener list, a function defined in a `with` on it) keeps its variables through collections
// and finds no field or button any more; the removed clip it lay in stays for its record.
TEST_F(TextFieldObjectTest, WhatReachesARemovedFieldOrButtonKeepsItsObject) {
    LoadMovie(ButtonSymbolMovie());
    ScriptHeap& heap = player->Interpreter().Heap();
    heap.SetMinCollectBytes(4096);
    EXPECT_EQ(Run(AttachSym("k", 30) + NewField("k", "f", 1) + SetAt("k.f", "v", "push \"field\"\n") +
                  "push \"keepField\"\n" + At("k.f") + "setVariable\n" + AttachSym("j", 31) +
                  SetAt("j.btn", "v", "push \"button\"\n") + "push \"keepButton\"\n" + At("j.btn") + "setVariable\n" +
                  NewField("_root", "l", 40) + SetAt("l", "v", "push \"listener\"\n") + At("l") + "push 1\n" +
                  At("Key") + "push \"addListener\"\ncallMethod\npop\n" + NewField("_root", "w", 41) +
                  SetAt("w", "v", "push \"scope\"\n") + At("w") +
                  "with we\npush \"f\"\ndefineFunction \"\" fe\npush \"v\"\ngetVariable\nreturn\nfe:\nsetVariable\n"
                  "we:\n" +
                  Drop("k", "removeMovieClip", "", 0) + Drop("j", "removeMovieClip", "", 0) +
                  Drop("l", "removeTextField", "", 0) + Drop("w", "removeTextField", "", 0)),
              std::vector<std::string>{});
    const size_t collectionsBefore = heap.Collections();
    Run(Rounds("push \"g\"\n" + kFresh + "setVariable\n" + SetAt("g", "x", kFresh), kShownRounds));
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    const std::string lastListener =
        At("Key._listeners") + At("Key._listeners.length") + "push 1\nsubtract\ngetMember\npush \"v\"\ngetMember\n";
    EXPECT_EQ(Run(At("keepField.v") + "trace\n" + At("keepField.text") + "trace\n" + At("keepButton.v") + "trace\n" +
                  At("keepButton._x") + "trace\n" + lastListener + "trace\npush 0 \"f\"\ncallFunction\ntrace\n"),
              (std::vector<std::string>{"field", "undefined", "button", "undefined", "listener", "scope"}));
}

// A composition committed into a legacy field is a change its TextField's listeners hear, once
// the field has its object; the field's display list is marked while the field holds the focus.
TEST_F(TextFieldObjectTest, ACommittedCompositionIsAChangeAndTheFocusMarksTheList) {
    Load(0);
    DisplayList* list = player->GetDisplayList();
    SObject* field = FieldObject();
    ASSERT_NE(field, nullptr);
    list->SetTextFocus(field, true);
    ASSERT_EQ(list->textFocusObject, field);
    EXPECT_TRUE(list->hasFocusedTextField);

    // No TextField object yet: nothing to hear the change.
    ViewTextTarget* target = player->FocusedEditTextTarget();
    ASSERT_NE(target, nullptr);
    target->SetComposition(u"ab", 2, 2);
    lines.clear();
    target->EndComposition(u"ab", true);
    EXPECT_TRUE(lines.empty());

    Run("push \"t\"\ngetVariable\npush \"onChanged\"\ndefineFunction \"\" \"f\" ocEnd\n"
        "push \"changed \" \"f\"\ngetVariable\npush \"t\"\ngetVariable\nequals2\nadd2\ntrace\nocEnd:\nsetMember\n");
    target = player->FocusedEditTextTarget();
    ASSERT_NE(target, nullptr);
    target->SetComposition(u"cd", 2, 2);
    lines.clear();
    target->EndComposition(u"cd", true);
    EXPECT_EQ(lines, std::vector<std::string>{"changed true"});
    Run(Read("text"));
    EXPECT_EQ(lines, std::vector<std::string>{"abcdinitial"});

    list->SetTextFocus(nullptr, true);
    EXPECT_FALSE(list->hasFocusedTextField);
}

namespace {

// A movie whose field "t" shows "Hello" in the embedded face "Inner", exported as "Exported".
std::vector<uint8_t> EmbeddedFontMovie(uint8_t version) {
    constexpr uint16_t kFontId = 2;
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    std::string error;
    const std::vector<uint8_t> font = DwzFontBodyWithLayout(kFontId, kDejaVuSansPath, "Inner", 0, u"Helo", &error);
    EXPECT_FALSE(font.empty()) << error;
    movie.Tag(kTagDefineFont3, font);
    movie.ExportAssets({{kFontId, "Exported"}});
    DwzEditText field;
    field.flags = RichEdit::kEmbeddedFonts;
    field.fontId = kFontId;
    field.initialText = "Hello";
    movie.DefineEditText(kFieldId, SRECT{0, 4000, 0, 560}, field);
    const std::string name = "t";
    movie.PlaceObject2(1, kFieldId, nullptr, nullptr, &name);
    movie.ShowFrame();
    return movie.Finish(false);
}

}  // namespace

// An embedded-font field measures its text in the movie's font: found by its name in the form of
// the movie's version (the legacy form up to version 5), or by the name the movie exports it
// under; a name nothing answers measures nothing.
TEST_F(TextFieldObjectTest, EmbeddedFontsAreFoundByNameInTheMoviesFormOrByExportName) {
    struct Case {
        uint8_t version;
        const char* font;  // set by script; null: the record's own
        bool measured;
    } cases[] = {
        {8, nullptr, true},
        {5, nullptr, true},
        {8, "Exported", true},
        {8, "Missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + (c.font != nullptr ? c.font : "record"));
        LoadMovie(EmbeddedFontMovie(c.version));
        if (c.font != nullptr)
            Run(std::string("push \"f\" \"") + c.font + "\" 1 \"TextFormat\"\nnewObject\nsetVariable\n" +
                "push \"f\"\ngetVariable\npush 1 \"t\"\ngetVariable\npush \"setTextFormat\"\ncallMethod\npop\n");
        RichEdit* edit = EditTextObject::Get(FieldObject());
        ASSERT_NE(edit, nullptr);
        const int32_t width = edit->GetCharX(0, 5, nullptr, false) - edit->GetCharX(0, 0, nullptr, false);
        EXPECT_EQ(width > 0, c.measured) << width;
    }
    // A font only another level's movie holds.
    LoadMovie(EmbeddedFontMovie(8));
    std::string error;
    const std::vector<uint8_t> other = DwzFontBodyWithLayout(3, kDejaVuSansPath, "Other", 0, u"Helo", &error);
    ASSERT_FALSE(other.empty()) << error;
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.Tag(kTagDefineFont3, other);
    movie.ShowFrame();
    const std::vector<uint8_t> otherBytes = movie.Finish(false);
    ScriptPlayer* second = player->GetOrCreateLevel(player->GetDisplayList(), 2, false, true);
    ASSERT_NE(second, nullptr);
    second->SetExpectedLength(static_cast<int32_t>(otherBytes.size()));
    ASSERT_TRUE(second->PushData(otherBytes.data(), static_cast<int32_t>(otherBytes.size()), 1));
    second->FinishData();
    second->SetDataComplete(true, second->Version());
    Run("push \"f\" \"Other\" 1 \"TextFormat\"\nnewObject\nsetVariable\n"
        "push \"f\"\ngetVariable\npush 1 \"t\"\ngetVariable\npush \"setTextFormat\"\ncallMethod\npop\n");
    RichEdit* edit = EditTextObject::Get(FieldObject());
    ASSERT_NE(edit, nullptr);
    EXPECT_GT(edit->GetCharX(0, 5, nullptr, false) - edit->GetCharX(0, 0, nullptr, false), 0);
}

// replaceText's new text takes the format of the text it replaces (the character at the range's
// end), not the field's format for new text.
TEST_F(TextFieldObjectTest, ReplacedTextKeepsTheFormatOfWhatItReplaces) {
    Load(0);
    const std::string bold = "push \"f\" 0 \"TextFormat\"\nnewObject\nsetVariable\n"
                             "push \"f\"\ngetVariable\npush \"bold\" true\nsetMember\n"
                             "push \"f\"\ngetVariable\npush 4 0 3 \"t\"\ngetVariable\npush \"setTextFormat\"\n"
                             "callMethod\npop\n";
    auto boldAt = [](const char* range) {
        return std::string("push ") + range + " 2 \"t\"\ngetVariable\npush \"getTextFormat\"\ncallMethod\n" +
               "push \"bold\"\ngetMember\ntrace\n";
    };
    EXPECT_EQ(Run(bold + Call("t", "replaceText", "\"XY\" 2 0", 3) + Read("text") + boldAt("2 0") +
                  Call("t", "replaceText", "\"ZZ\" 6 5", 3) + Read("text") + boldAt("7 5")),
              (std::vector<std::string>{"undefined", "XYitial", "true", "undefined", "XYitiZZl", "false"}));
}
