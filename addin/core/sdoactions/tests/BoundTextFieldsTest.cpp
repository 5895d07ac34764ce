// Text fields of a movie bound to legacy variables: a placed field shows its variable or, when
// the variable does not exist, its initial text (which then creates the variable); the frame's
// actions change variables and the fields show the new values; text the field takes writes back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/PlatformKeyEvent.h"
#include "core/edittext/testing/FixedDevice.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/TextFieldBindings.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/DisplayList.h"

namespace {

constexpr uint16_t kRootField = 1, kClipField = 2, kClip = 3;

// Fields measure with the fixed-advance device; nothing here draws.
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

DwzEditText Field(const std::string& variable, const std::string& initial) {
    DwzEditText field;
    field.flags = RichEdit::kReadOnly;
    field.variableName = variable;
    field.initialText = initial;
    return field;
}

// The root holds a field bound to "greeting" and the clip "game", which holds a field bound to
// "score"; frameScript runs in the root's first frame.
std::vector<uint8_t> BindingMovie(const std::string& frameScript, uint8_t version = 8) {
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    const SRECT bounds{0, 2000, 0, 400};
    movie.DefineEditText(kRootField, bounds, Field("greeting", "initial"));
    movie.DefineEditText(kClipField, bounds, Field("score", "0"));
    DwzWriter clip(version, SRECT{}, 0);
    GeomMatrix origin;
    GeomMatrix::SetTranslation(0, 0, &origin, nullptr);
    clip.PlaceObject2(1, kClipField, &origin, nullptr, nullptr);
    clip.ShowFrame();
    movie.DefineSprite(kClip, clip);
    const std::string game = "game";
    movie.PlaceObject2(1, kRootField, &origin, nullptr, nullptr);
    movie.PlaceObject2(2, kClip, &origin, nullptr, &game);
    if (!frameScript.empty()) movie.DoAction(Assemble(frameScript));
    movie.ShowFrame();
    movie.ShowFrame();
    return movie.Finish(false);
}

class BoundTextFieldsTest : public ::testing::Test {
protected:
    void SetUp() override { EditTextObject::Install(&host); }
    void TearDown() override {
        play.reset();
        host.bindings.reset();
        EditTextObject::Uninstall();
    }
    void Play(const std::string& frameScript, uint8_t version = 8) {
        play = std::make_unique<MoviePlay>(BindingMovie(frameScript, version));
    }
    RichEdit* RootField() { return EditTextObject::Get(play->player.GetDisplayList()->Root()->FindChild(1)); }
    RichEdit* ClipField() {
        SObject* game = play->Object("game");
        return game != nullptr ? EditTextObject::Get(game->FindChild(1)) : nullptr;
    }
    std::string Text(RichEdit* field) { return field->GetText(0, field->textLength()); }
    void CheckScrollReads(uint8_t version);
    std::string Variable(const std::string& path) {
        std::string text;
        return play->player.GetVariableText(nullptr, path.c_str(), &text) ? text : "<none>";
    }

    BindingHost host;  // outlives the player
    std::unique_ptr<MoviePlay> play;
};

TEST_F(BoundTextFieldsTest, FieldsAndVariablesFollowEachOther) {
    struct Case {
        const char* what;
        const char* script;
        const char* rootText;
        const char* clipText;
        const char* copy;  // what the script read from greeting
    } cases[] = {
        {"no script: the initial texts show and create the variables", "", "initial", "0", "<none>"},
        {"the frame's actions change both variables",
         "push \"copy\" \"greeting\"\ngetVariable\nsetVariable\npush \"greeting\" \"from script\"\nsetVariable\n"
         "push \"/game:score\" 10\nsetVariable",
         "from script", "10", "initial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Play(c.script);
        RichEdit* root = RootField();
        RichEdit* inClip = ClipField();
        ASSERT_NE(root, nullptr);
        ASSERT_NE(inClip, nullptr);
        EXPECT_EQ(inClip->boundPath(), "_level0/game:score");
        EXPECT_EQ(Text(root), c.rootText);
        EXPECT_EQ(Text(inClip), c.clipText);
        EXPECT_EQ(Variable("greeting"), c.rootText);
        EXPECT_EQ(Variable("/game:score"), c.clipText);
        EXPECT_EQ(Variable("copy"), c.copy);
        play.reset();
        host.bindings.reset();  // the table of the player that went
    }
}

// A field placed where its variable already exists shows the variable, and its initial text is
// neither shown nor written; text the field takes goes back to the variable.
TEST_F(BoundTextFieldsTest, ExistingVariablesWinAndEditsWriteBack) {
    Play("");
    RichEdit* root = RootField();
    ASSERT_NE(root, nullptr);
    play->Run("", "push \"/game:score\" \"42\"\nsetVariable");
    // A new field on the same path, as a placement again would make it.
    SObject* game = play->Object("game");
    ASSERT_NE(game, nullptr);
    SObject* second = game->FindChild(1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(EditTextObject::CreateRichEdit(second), nullptr);
    EXPECT_EQ(Text(ClipField()), "42");
    EXPECT_EQ(Variable("/game:score"), "42");

    root->SetText("typed", false);
    root->UpdateVariable();
    EXPECT_EQ(Variable("greeting"), "typed");
    // An unchanged variable leaves the field alone: nothing is redrawn.
    SObject* rootObject = play->player.GetDisplayList()->Root()->FindChild(1);
    rootObject->ClearChanges();
    host.bindings->UpdateBoundTextFields();
    EXPECT_EQ(rootObject->m_changes & SObject::kChangedDrawing, 0u);
    play->Run("", "push \"greeting\" \"again\"\nsetVariable");
    host.bindings->UpdateBoundTextFields();
    EXPECT_EQ(Text(root), "again");
    EXPECT_NE(rootObject->m_changes & SObject::kChangedDrawing, 0u);
}

// Selection on text fields: a field is given the focus by its variable's path (it has no
// instance name), getFocus names it by that variable, and the selection natives read and set
// the focused field's selection.
TEST_F(BoundTextFieldsTest, SelectionWorksOnTheFocusedField) {
    Play("");
    RichEdit* root = RootField();
    ASSERT_NE(root, nullptr);
    const auto eval = [&](const std::string& code) {
        std::vector<std::string> lines = play->Run("", code + "trace\n");
        return lines.size() == 1 ? lines[0] : std::string("<no line>");
    };
    const auto call = [](const std::string& method, const std::string& args) {
        return args + "push \"Selection\"\ngetVariable\npush \"" + method + "\"\ncallMethod\n";
    };
    const std::string indices = call("getBeginIndex", "push 0\n") + "push \" \"\nadd2\n" +
                                call("getEndIndex", "push 0\n") + "add2\npush \" \"\nadd2\n" +
                                call("getCaretIndex", "push 0\n") + "add2\n";
    EXPECT_EQ(eval(indices), "-1 -1 -1");
    EXPECT_EQ(eval(call("setFocus", "push \"greeting\" 1\n")), "true");
    EXPECT_EQ(play->player.GetDisplayList()->textFocusObject, play->player.GetDisplayList()->Root()->FindChild(1));
    EXPECT_EQ(eval(call("getFocus", "push 0\n")), "_level0.greeting");
    // A selection stored from 7 back to 3: its ends in order, the caret at the moving end.
    root->SetSelection(7, 3);
    EXPECT_EQ(eval(indices), "3 7 3");
    // setSelection holds to the text ("initial", 7 characters).
    play->Run("", call("setSelection", "push 100 1 2\n") + "pop\n");
    EXPECT_EQ(root->selectionBegin(), 1);
    EXPECT_EQ(root->selectionEnd(), 7);
    // The field in the clip, by its clip's path and variable.
    EXPECT_EQ(eval(call("setFocus", "push \"game.score\" 1\n")), "true");
    EXPECT_EQ(eval(call("getFocus", "push 0\n")), "_level0.game.score");
    EXPECT_EQ(eval(call("setFocus", "push \"game.nothing\" 1\n")), "false");
    EXPECT_EQ(play->in().StackCount(), 0u);
}

// Tab reaches only fields that take typing, and a field reached that way selects its text.
TEST_F(BoundTextFieldsTest, TabGivesEditableFieldsTheFocusWithTheirTextSelected) {
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    DwzEditText editable = Field("name", "hello");
    editable.flags = 0;
    movie.DefineEditText(kRootField, SRECT{0, 2000, 0, 400}, editable);
    movie.DefineEditText(kClipField, SRECT{0, 2000, 0, 400}, Field("greeting", "read only"));
    GeomMatrix at;
    GeomMatrix::SetTranslation(0, 1000, &at, nullptr);
    movie.PlaceObject2(1, kClipField, nullptr, nullptr, nullptr);
    movie.PlaceObject2(2, kRootField, &at, nullptr, nullptr);
    movie.ShowFrame();
    play = std::make_unique<MoviePlay>(movie.Finish(false));
    DisplayList* list = play->player.GetDisplayList();
    SObject* field = list->Root()->FindChild(2);
    ASSERT_NE(field, nullptr);
    std::vector<DisplayList::TabEntry> order;
    list->BuildTabOrder(&order);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0].object, field);
    play->player.HandleKeyEvent(PlatformKeyEvent(18, true, false, false, false, false, false, false, false, 0), true);
    EXPECT_EQ(list->textFocusObject, field);
    RichEdit* model = EditTextObject::Get(field);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->selectionBegin(), 0);
    EXPECT_EQ(model->selectionEnd(), 5);
}

// Typing into a bound field sets the variable and then calls the timeline's "<variable>_changed"
// once for each key that changed the text; a key that changes nothing calls nothing.
TEST_F(BoundTextFieldsTest, TypingCallsTheVariablesChangeFunctionOncePerChange) {
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    DwzEditText editable = Field("name", "");
    editable.flags = 0;
    movie.DefineEditText(kRootField, SRECT{0, 2000, 0, 400}, editable);
    movie.PlaceObject2(1, kRootField, nullptr, nullptr, nullptr);
    movie.DoAction(Assemble("push \"name_changed\"\ndefineFunction \"\" e\npush \"changed to \" \"name\"\n"
                            "getVariable\nadd2\ntrace\ne:\nsetVariable\nstop"));
    movie.ShowFrame();
    play = std::make_unique<MoviePlay>(movie.Finish(false));
    DisplayList* list = play->player.GetDisplayList();
    play->player.HandleKeyEvent(PlatformKeyEvent(18, true, false, false, false, false, false, false, false, 0), true);
    ASSERT_EQ(list->textFocusObject, list->Root()->FindChild(1));
    play->trace.lines.clear();
    const size_t stackBefore = play->in().StackCount();
    for (int32_t code : {'h', 'i'})
        EXPECT_TRUE(
            play->player.TypeKey(PlatformKeyEvent(code, false, false, false, false, false, false, false, false, 0)));
    // Backspace at the start of an empty selection changes nothing once the text is gone.
    for (int i = 0; i < 3; ++i)
        play->player.TypeKey(PlatformKeyEvent(8, true, false, false, false, false, false, false, false, 0));
    EXPECT_EQ(play->trace.lines,
              (std::vector<std::string>{"changed to h", "changed to hi", "changed to h", "changed to "}));
    EXPECT_EQ(Variable("name"), "");
    EXPECT_EQ(play->in().StackCount(), stackBefore);
}

// The root's multiline field bound to "lines" and the clip "game"'s bound to "score", eight lines
// each.
std::vector<uint8_t> ScrollMovie(uint8_t version) {
    const std::string eight = "1\r2\r3\r4\r5\r6\r7\r8";
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    const SRECT bounds{0, 2000, 0, 400};
    DwzEditText lines = Field("lines", eight);
    lines.flags |= RichEdit::kMultiline;
    DwzEditText score = Field("score", eight);
    score.flags |= RichEdit::kMultiline;
    movie.DefineEditText(kRootField, bounds, lines);
    movie.DefineEditText(kClipField, bounds, score);
    DwzWriter clip(version, SRECT{}, 0);
    GeomMatrix origin;
    GeomMatrix::SetTranslation(0, 0, &origin, nullptr);
    clip.PlaceObject2(1, kClipField, &origin, nullptr, nullptr);
    clip.ShowFrame();
    movie.DefineSprite(kClip, clip);
    const std::string game = "game";
    movie.PlaceObject2(1, kRootField, &origin, nullptr, nullptr);
    movie.PlaceObject2(2, kClip, &origin, nullptr, &game);
    movie.ShowFrame();
    movie.ShowFrame();
    return movie.Finish(false);
}

// Setting "scroll" on a string scrolls the field bound to the variable the string names (from
// the running clip, or through a clip path), after the field has taken the variable's latest
// value; lines count from 1.
TEST_F(BoundTextFieldsTest, ScrollOnAStringScrollsTheFieldBoundToThatVariable) {
    play = std::make_unique<MoviePlay>(ScrollMovie(8));
    RichEdit* root = RootField();
    RichEdit* inClip = ClipField();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(inClip, nullptr);
    ASSERT_GE(root->GetMaxScroll(), 4);
    struct Case {
        const char* what;
        const char* clip;  // the running clip
        const char* script;
        int rootScroll;
        int clipScroll;
    } cases[] = {
        {"a plain name from the root", "", "push \"lines\" \"scroll\" 3\nsetMember", 2, 0},
        {"a String object", "", "push \"lines\" 1 \"String\"\nnewObject\npush \"scroll\" 4\nsetMember", 3, 0},
        {"a dot path", "", "push \"game.score\" \"SCROLL\" 4\nsetMember", 3, 3},
        {"a slash path", "", "push \"/game:score\" \"scroll\" 2\nsetMember", 3, 1},
        {"a name from the clip", "game", "push \"score\" \"scroll\" \"5\"\nsetMember", 3, 4},
        {"line 1 and below scroll to the top", "", "push \"lines\" \"scroll\" -7\nsetMember", 0, 4},
        {"nothing bound there", "", "push \"other\" \"scroll\" 3\nsetMember\npush \"game\" \"scroll\" 3\nsetMember", 0,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        play->Run(c.clip, c.script);
        EXPECT_EQ(root->scroll(), c.rootScroll);
        EXPECT_EQ(inClip->scroll(), c.clipScroll);
    }
    // The variable set in the same block reaches the field before it scrolls: two lines scroll
    // nowhere, so only the refreshed text lets line 3 come to the top.
    play->Run("", "push \"lines\" \"a\"\nsetVariable");
    play->player.DoActions(0);
    EXPECT_EQ(Text(root), "a");
    play->Run("", "push \"lines\" \"/game:score\"\ngetVariable\nsetVariable\npush \"lines\" \"scroll\" 3\nsetMember");
    EXPECT_EQ(root->scroll(), 2);
}

// Reading "scroll" and "maxscroll" of a string gives the first visible and the last possible
// first line of the field bound to the variable it names, counted from 1, after the field took
// the variable's latest value; the oldest content names them as one variable, "lines.scroll".
void BoundTextFieldsTest::CheckScrollReads(uint8_t version) {
    play = std::make_unique<MoviePlay>(ScrollMovie(version));
    RichEdit* root = RootField();
    RichEdit* inClip = ClipField();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(inClip, nullptr);
    const std::string lastLine = std::to_string(root->GetMaxScroll() + 1);
    ASSERT_GE(root->GetMaxScroll(), 4);
    root->SetScroll(2);
    inClip->SetScroll(1);
    using Lines = std::vector<std::string>;
    EXPECT_EQ(play->Run("", "push \"lines\" \"scroll\"\ngetMember\ntrace\n"), Lines{"3"});
    EXPECT_EQ(play->Run("", "push \"lines\" \"MAXSCROLL\"\ngetMember\ntrace\n"), Lines{lastLine});
    EXPECT_EQ(play->Run("", "push \"game.score\" \"scroll\"\ngetMember\ntrace\n"), Lines{"2"});
    EXPECT_EQ(play->Run("game", "push \"score\" \"scroll\"\ngetMember\ntrace\n"), Lines{"2"});
    EXPECT_EQ(play->Run("", "push \"lines.scroll\"\ngetVariable\ntrace\n"), Lines{"3"});
    EXPECT_EQ(play->Run("", "push \"lines.maxscroll\"\ngetVariable\ntrace\n"), Lines{lastLine});
    EXPECT_EQ(play->Run("", "push \"/game:score.scroll\"\ngetVariable\ntrace\n"), Lines{"2"});
    // The one-name form writes too; maxscroll cannot be written.
    play->Run("", "push \"lines.scroll\" 5\nsetVariable\npush \"lines.maxscroll\" 1\nsetVariable\n");
    EXPECT_EQ(root->scroll(), 4);
    // Nothing bound there: an ordinary member or variable.
    EXPECT_EQ(play->Run("", "push \"other\" \"scroll\"\ngetMember\ntrace\n"), Lines{"undefined"});
    EXPECT_EQ(play->Run("", "push \"other.scroll\"\ngetVariable\ntrace\n"), Lines{"undefined"});
    // Two lines left: nothing scrolls any more.
    play->Run("", "push \"lines\" \"a\\rb\"\nsetVariable\n");
    EXPECT_EQ(play->Run("", "push \"lines\" \"maxscroll\"\ngetMember\ntrace\n"), Lines{"1"});
}

TEST_F(BoundTextFieldsTest, ScrollAndMaxscrollReadTheFieldBoundToThatVariable) { CheckScrollReads(8); }
TEST_F(BoundTextFieldsTest, ScrollAndMaxscrollReadTheFieldBoundToThatVariableInVersion4) { CheckScrollReads(4); }

// A legacy text field's _x and _y are where its text's bounds begin on its parent, under its
// scale too; other objects stand at their translation.
TEST_F(BoundTextFieldsTest, AFieldsPositionIsWhereItsTextBegins) {
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineEditText(kRootField, SRECT{200, 2200, 100, 500}, Field("greeting", "hi"));
    GeomMatrix at;
    GeomMatrix::SetTranslation(1000, 2000, &at, nullptr);
    movie.PlaceObject2(1, kRootField, &at, nullptr, nullptr);
    movie.ShowFrame();
    play = std::make_unique<MoviePlay>(movie.Finish(false));
    CorePlayer& player = play->player;
    SObject* field = player.GetDisplayList()->Root()->FindChild(1);
    ASSERT_NE(EditTextObject::Get(field), nullptr);
    constexpr int32_t kX = 0, kY = 1, kXScale = 2;
    EXPECT_DOUBLE_EQ(player.GetNumericProperty(field, kX), 60);
    EXPECT_DOUBLE_EQ(player.GetNumericProperty(field, kY), 105);
    player.SetDisplayProperty(field, kX, 10);
    EXPECT_EQ(field->m_matrix.tx, 0);
    EXPECT_DOUBLE_EQ(player.GetNumericProperty(field, kX), 10);
    player.SetDisplayProperty(field, kXScale, 200);
    EXPECT_DOUBLE_EQ(player.GetNumericProperty(field, kX), 20);
    player.SetDisplayProperty(field, kX, 10);
    EXPECT_EQ(field->m_matrix.tx, -200);
    EXPECT_DOUBLE_EQ(player.GetNumericProperty(field, kY), 105);
    // A field the script VM holds stands at its translation.
    int scriptObject = 0;
    field->SetScriptObject(&scriptObject);
    EXPECT_DOUBLE_EQ(player.GetNumericProperty(field, kX), -10);
    field->SetScriptObject(nullptr);

    SObject* root = player.GetDisplayList()->Root();
    player.SetDisplayProperty(root, kX, 7.5);
    EXPECT_EQ(root->m_matrix.tx, 150);
    EXPECT_DOUBLE_EQ(player.GetNumericProperty(root, kX), 7.5);
}

// While fields are bound, a store into a clip's variable binds its value to the full path a bound
// field knows it by, and so does the player's read of one left unbound; without bound fields
// nothing is bound.
TEST_F(BoundTextFieldsTest, StoresAndPlayerReadsBindAClipsVariablesToTheirFullPathsWhileFieldsAreBound) {
    Play("");
    ASSERT_NE(ClipField(), nullptr);
    ActionInterpreter& in = play->in();
    for (const auto& [clip, name] : {std::pair<std::string, std::string>{"game", "score"}, {"", "greeting"}}) {
        SCOPED_TRACE(name);
        ScriptObject* object = in.ClipObject(clip.empty() ? &play->movie() : in.FindTarget(&play->movie(), clip));
        ASSERT_NE(object, nullptr);
        const std::string expected = clip.empty() ? "_level0/:" + name : "_level0/" + clip + ":" + name;
        // The initial text's store bound it.
        ASSERT_NE(in.StoredFullPath(object, name.c_str()), nullptr);
        EXPECT_EQ(in.StoredFullPath(object, name.c_str())->text, expected);
        ScriptVariable* slot = object->FindVariableExact(in.Intern(name.c_str()));
        ASSERT_NE(slot, nullptr);
        ScriptObject::BindSlot(slot, in.Heap(), ScriptAtom::Undefined());
        EXPECT_EQ(in.StoredFullPath(object, name.c_str()), nullptr);
        ScriptAtom value;
        ASSERT_TRUE(play->player.GetVariable(object, name.c_str(), &value, false, nullptr));
        const ScriptString* path = in.StoredFullPath(object, name.c_str());
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->text, expected);
    }
    EXPECT_EQ(in.StoredFullPath(in.ClipObject(in.FindTarget(&play->movie(), "game")), "score")->text,
              ClipField()->boundPath());

    play->player.updateBoundTextFields = nullptr;
    play->player.boundTextFields = nullptr;
    play->Run("", "push \"/game:level\" 3\nsetVariable");
    ScriptObject* game = in.ClipObject(in.FindTarget(&play->movie(), "game"));
    ScriptAtom value;
    ASSERT_TRUE(play->player.GetVariable(game, "level", &value, false, nullptr));
    EXPECT_EQ(in.StoredFullPath(game, "level"), nullptr);
}

// A store marks the fields bound to the variable and they show the value with the next frame's
// update; a delete empties them at once; a copied clip's bound values leave the table with it.
TEST_F(BoundTextFieldsTest, StoresShowInTheBoundFieldsWithTheNextUpdateAndDeletesEmptyThem) {
    Play("");
    ActionInterpreter& in = play->in();
    ASSERT_NE(ClipField(), nullptr);
    const size_t bound = in.BoundValueCount();
    EXPECT_GE(bound, 2u);  // score and greeting, made by the initial texts
    play->Run("game", "push \"score\" 77\nsetVariable");
    EXPECT_EQ(Text(ClipField()), "0");  // marked only
    play->player.DoActions(0);
    EXPECT_EQ(Text(ClipField()), "77");
    // An increment keeps the binding: the field follows.
    play->Run("game", "push \"score\" \"score\"\ngetVariable\nincrement\nsetVariable");
    play->player.DoActions(0);
    EXPECT_EQ(Text(ClipField()), "78");
    EXPECT_EQ(Variable("_level0/game:score"), "78");

    play->Run("game", "push \"score\"\ndelete2\npop");
    EXPECT_EQ(Text(ClipField()), "");
    EXPECT_EQ(in.BoundValueCount(), bound - 1);
    EXPECT_EQ(Variable("_level0/game:score"), "<none>");
    play->Run("game", "push \"score\" \"back\"\nsetVariable");
    play->player.DoActions(0);
    EXPECT_EQ(Text(ClipField()), "back");
    EXPECT_EQ(in.BoundValueCount(), bound);

    // The copy's field is bound to the copy's variable, which its initial text made.
    play->Run("", "push \"game\" \"copy\" 16384\ncloneSprite");
    SObject* copy = play->Object("copy");
    ASSERT_NE(copy, nullptr);
    RichEdit* copied = EditTextObject::Get(copy->FindChild(1));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->boundPath(), "_level0/copy:score");
    play->Run("", "push \"/copy:score\" 5\nsetVariable");
    play->player.DoActions(0);
    EXPECT_EQ(Text(copied), "5");
    EXPECT_EQ(Text(ClipField()), "back");
    EXPECT_EQ(in.BoundValueCount(), bound + 1);
    play->Run("", "push \"copy\"\nremoveSprite");
    play->player.DoActions(0);
    EXPECT_EQ(in.BoundValueCount(), bound);
    ScriptAtom none;
    EXPECT_FALSE(in.ReadBoundValue("_level0/copy:score", &none));
}

// A store under another case of the bound name is the bound variable for content before version 7,
// whose field then shows it; later content makes another variable and the field keeps its value.
TEST_F(BoundTextFieldsTest, AStoreUnderAnotherCaseReachesTheFieldOnlyWhereNamesIgnoreCase) {
    for (const auto& [version, shown] : {std::pair<uint8_t, const char*>{6, "9"}, {7, "0"}}) {
        SCOPED_TRACE(static_cast<int>(version));
        Play("", version);
        ASSERT_NE(ClipField(), nullptr);
        play->Run("game", "push \"SCORE\" 9\nsetVariable");
        play->player.DoActions(0);
        EXPECT_EQ(Text(ClipField()), shown);
        play.reset();
        host.bindings.reset();
    }
}

// Script sees a bound variable as it sees any other: arithmetic, typeof, comparisons, identity,
// enumeration of the clip and for..in over an object it holds give the same lines bound or not.
TEST_F(BoundTextFieldsTest, ScriptReadsABoundVariableAsAnUnboundOne) {
    const std::string script =
        "push \"score\" 5\nsetVariable\npush \"o\" \"a\" 1 \"b\" \"two\" 2\ninitObject\nsetVariable\n"
        "push \"score\"\ngetVariable\npush 1\nadd2\ntrace\n"
        "push \"score\"\ngetVariable\ntypeOf\ntrace\n"
        "push \"score\"\ngetVariable\npush 5\nequals2\ntrace\n"
        "push \"score\"\ngetVariable\npush 10\nless2\ntrace\n"
        "push \"score\"\ngetVariable\npush \"score\"\ngetVariable\nstrictEquals\ntrace\n"
        "push \"o\"\ngetVariable\ntypeOf\ntrace\n"
        "push \"o\"\ngetVariable\nenumerate2\nloop:\nstoreRegister 0\npush null\nequals2\nif done\n"
        "push reg:0 \"o\"\ngetVariable\npush reg:0\ngetMember\nadd2\ntrace\njump loop\ndone:\n"
        "push \"this\"\ngetVariable\nenumerate2\nnames:\nstoreRegister 0\npush null\nequals2\nif end\n"
        "push reg:0\ntrace\njump names\nend:";
    const std::vector<std::string> expected = {"6", "number", "true", "true", "true", "object", "a1", "btwo"};
    std::vector<std::string> lines[2];
    for (int boundRun = 0; boundRun < 2; ++boundRun) {
        SCOPED_TRACE(boundRun != 0 ? "bound" : "unbound");
        Play("");
        if (boundRun == 0) play->player.boundTextFields = nullptr;
        lines[boundRun] = play->Run("game", script);
        ScriptObject* game = play->in().ClipObject(play->in().FindTarget(&play->movie(), "game"));
        EXPECT_EQ(play->in().StoredFullPath(game, "o") != nullptr, boundRun != 0);
        ASSERT_GE(lines[boundRun].size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(lines[boundRun].begin(), lines[boundRun].begin() + 8), expected);
        play.reset();
        host.bindings.reset();
    }
    EXPECT_EQ(lines[0], lines[1]);
}

}  // namespace

// A focused bound field that the timeline removes and places again at its depth takes the focus
// back with its selection; a field of another variable placed there does not.
TEST_F(BoundTextFieldsTest, AFocusedBoundFieldPlacedAgainKeepsTheFocusAndSelection) {
    for (const char* again : {"name", "other"}) {
        SCOPED_TRACE(again);
        // A table belongs to one player.
        play.reset();
        host.bindings.reset();
        DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
        DwzEditText editable = Field("name", "hello");
        editable.flags = 0;
        movie.DefineEditText(kRootField, SRECT{0, 2000, 0, 400}, editable);
        DwzEditText other = Field(again, "hello");
        other.flags = 0;
        movie.DefineEditText(kClipField, SRECT{0, 2000, 0, 400}, other);
        movie.PlaceObject2(1, kRootField, nullptr, nullptr, nullptr);
        movie.ShowFrame();
        movie.RemoveObject2(1);
        movie.ShowFrame();
        movie.PlaceObject2(1, kClipField, nullptr, nullptr, nullptr);
        movie.DoAction(Assemble("stop"));
        movie.ShowFrame();
        play = std::make_unique<MoviePlay>(movie.Finish(false));
        DisplayList* list = play->player.GetDisplayList();
        SObject* first = list->Root()->FindChild(1);
        ASSERT_NE(first, nullptr);
        list->SetTextFocus(first, true);
        ASSERT_EQ(list->textFocusObject, first);
        EditTextObject::Get(first)->SetSelection(4, 1);
        play->Advance();
        EXPECT_EQ(list->Root()->FindChild(1), nullptr);
        EXPECT_EQ(list->textFocusObject, nullptr);
        play->Advance();
        SObject* placed = list->Root()->FindChild(1);
        ASSERT_NE(placed, nullptr);
        RichEdit* field = EditTextObject::Get(placed);
        ASSERT_NE(field, nullptr);
        const bool same = std::string(again) == "name";
        EXPECT_EQ(list->textFocusObject, same ? placed : nullptr);
        EXPECT_EQ(list->focusObject, same ? placed : nullptr);
        if (same) {
            EXPECT_EQ(field->selectionBegin(), 4);
            EXPECT_EQ(field->selectionEnd(), 1);
        }
        EXPECT_EQ(list->rememberedTextFocus.valid, !same) << "handed back once";
    }
}
