// The pointer over text fields of movies written by the movie writer, routed by the player's own
// mouse routing through the display list's hit test: focus, caret, selection by drag and by
// multi-clicks, links followed on a click, their hover and active styles, and the text cursor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/URLRequest.h"
#include "core/edittext/EditTextRecord.h"
#include "core/edittext/TextFormatRecord.h"
#include "core/edittext/TextStyleSheet.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/EditTextFocus.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/EditTextPointer.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/sobject/testing/ScriptedView.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"

namespace {

constexpr int32_t kStageWidth = 300, kStageHeight = 100;
constexpr uint16_t kFontId = 1, kFieldId = 2;
constexpr int32_t kFieldX = 20, kFieldY = 10;  // pixels
constexpr int32_t kTwips = 20;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

std::vector<uint8_t> FieldMovie(int version, uint16_t flags, const char* text) {
    DwzWriter writer(version, SRECT{0, kStageWidth * kTwips, 0, kStageHeight * kTwips}, 12 << 8);
    writer.SetBackgroundColor(0xFFFFFF);
    std::string error;
    const std::vector<uint8_t> font =
        DwzFontBodyWithLayout(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, u"Helo wrd", &error);
    EXPECT_FALSE(font.empty()) << error;
    writer.Tag(kTagDefineFont3, font);
    DwzEditText field;
    field.flags = flags;
    field.fontId = kFontId;
    field.height = 16 * kTwips;
    field.rgba = 0x000000FFu;
    field.initialText = text;
    writer.DefineEditText(kFieldId, SRECT{0, 4000, 0, 800}, field);
    GeomMatrix at;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &at);
    at.tx = kFieldX * kTwips, at.ty = kFieldY * kTwips;
    writer.PlaceObject2(1, kFieldId, &at, nullptr, nullptr);
    writer.ShowFrame();
    return writer.Finish(false);
}

// The player's clock is the test's: rapid clicks and the scroll steps do not depend on load.
class ClockPlayer : public RenderingPlayer {
public:
    using RenderingPlayer::RenderingPlayer;
    int32_t GetTime() override { return now; }
    bool IsReadOnlyTextField(SObject* object) override {
        const RichEdit* edit = EditTextObject::Get(object);
        return edit != nullptr && edit->IsReadOnly();
    }
    // As the legacy engine's player tells its fields.
    void TextFocusChanged(SObject* object, bool gained) override { EditTextFocus::SetFocus(object, gained); }
    int32_t now = 1000;
};

// A view client with an input method that wants the caret, with or without an input helper (which
// asks for a password field to be measured again), recording what a focus change told it.
class InputMethodView : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool WantsCaretRect() override { return true; }
    void SetCaretRect(const SRECT& caret) override {
        notices.push_back("caret");
        carets.push_back(caret);
    }
    bool HasInputHelper() override { return helper; }
    bool NotifyInputHelperPassword(int32_t argument) override {
        notices.push_back("password " + std::to_string(argument));
        return true;
    }
    void SetFocusedFieldLegacy(bool older) override { notices.push_back(older ? "before 6" : "6 on"); }
    void NotifyTextFieldFocus(bool focused) override { notices.push_back(focused ? "focus" : "no focus"); }

    bool helper = false;
    std::vector<std::string> notices;
    std::vector<SRECT> carets;
};

class EditTextPointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_collector = std::make_unique<TestCollector>();
        player = std::make_unique<ClockPlayer>(m_collector->gc());
        player->hitTest = &m_hits;
        EditTextObject::Install(&m_host);
    }
    void TearDown() override {
        EditTextObject::Uninstall();
        player.reset();
        m_collector.reset();
    }

    RichEdit* Load(int version, uint16_t flags, const char* text) {
        EXPECT_TRUE(LoadMovieOnCanvas(player.get(), &player->canvas, FieldMovie(version, flags, text), kStageWidth,
                                      kStageHeight, 2));
        field = player->GetDisplayList()->Root()->FindChild(1);
        return field != nullptr ? EditTextObject::Get(field) : nullptr;
    }
    // The stage point (twips) over the middle of character i of the first line.
    SPOINT OverChar(int i) {
        RichEdit* edit = EditTextObject::Get(field);
        const int left = edit->GetCharX(0, i, nullptr, false), right = edit->GetCharX(0, i + 1, nullptr, false);
        return SPOINT{kFieldX * kTwips + (left + right) / 2, kFieldY * kTwips + edit->bounds().ymin + 150};
    }
    void Pointer(int32_t kind, const SPOINT& at, int32_t clicks = 1) {
        CorePlayer::UserEventScope user(player.get());
        player->RouteMouseEvent(player->GetDisplayList(), kind, at.x, at.y, clicks, nullptr);
    }
    void Click(const SPOINT& at, int32_t clicks = 1) {
        Pointer(CorePlayer::kMouseDown, at, clicks);
        Pointer(CorePlayer::kMouseUp, at, clicks);
    }
    void CheckTextInputFollowsTheFocus(uint16_t flags, const std::vector<std::string>& focused);
    int RequestCount() const {
        int n = 0;
        for (const URLRequest* r = player->urlRequestHead; r != nullptr; r = r->next) ++n;
        return n;
    }

    std::unique_ptr<ClockPlayer> player;
    SObject* field = nullptr;

private:
    DisplayHitTest m_hits;
    DeviceFieldHost m_host;
    std::unique_ptr<TestCollector> m_collector;
};

// A press gives the field the typing focus and places the caret; dragging with the button held
// selects up to the character under the pointer, also past the field's edge; two clicks select a
// word, three the paragraph; shift extends; the pointer shows the I-beam over the field only.
TEST_F(EditTextPointerTest, PressesAndDragsSelectInTheField) {
    RichEdit* edit = Load(10, 0, "Hello world");
    ASSERT_NE(edit, nullptr);
    DisplayList* display = player->GetDisplayList();
    const SPOINT outside{kStageWidth * kTwips - 100, kStageHeight * kTwips - 100};
    Pointer(CorePlayer::kMouseMove, outside);
    EXPECT_EQ(player->GetCursorType(), CorePlayer::kCursorArrow);
    Pointer(CorePlayer::kMouseMove, OverChar(6));
    EXPECT_EQ(player->GetCursorType(), CorePlayer::kCursorIBeam);

    Pointer(CorePlayer::kMouseDown, OverChar(6));
    EXPECT_EQ(display->textFocusObject, field);
    const int64_t caret = edit->selectionBegin();
    EXPECT_TRUE(caret == 6 || caret == 7) << caret;
    EXPECT_EQ(edit->selectionEnd(), caret);
    Pointer(CorePlayer::kMouseMove, OverChar(1));
    EXPECT_LT(edit->selectionEnd(), caret) << "a drag backwards selects backwards";
    Pointer(CorePlayer::kMouseMove, SPOINT{OverChar(10).x + 3000, OverChar(10).y});
    EXPECT_EQ(edit->selectionEnd(), 11) << "past the last character the selection reaches the end";
    Pointer(CorePlayer::kMouseUp, SPOINT{OverChar(10).x + 3000, OverChar(10).y});
    EXPECT_FALSE(edit->dragging());
    // Moves with the button up select nothing more.
    Pointer(CorePlayer::kMouseMove, OverChar(0));
    EXPECT_EQ(edit->selectionEnd(), 11);

    struct Case {
        const char* what;
        int32_t clicks;
        bool shift;
        int64_t begin, end;
    } cases[] = {
        {"two clicks select the word", 2, false, 6, 11},
        {"three clicks the paragraph", 3, false, 0, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Click(OverChar(8), c.clicks);
        EXPECT_EQ(edit->selectionBegin(), c.begin);
        EXPECT_EQ(edit->selectionEnd(), c.end);
    }
    // Shift extends from the anchor of the last single click.
    Click(OverChar(0));
    player->keysDown.push_back(16);
    Click(OverChar(4));
    player->keysDown.clear();
    EXPECT_LE(edit->selectionBegin(), 1);
    EXPECT_GE(edit->selectionEnd(), 4);
    Pointer(CorePlayer::kMouseMove, outside);
    EXPECT_EQ(player->GetCursorType(), CorePlayer::kCursorArrow);
}

// Clicks the platform does not count are counted by time and place: a second press at once is a
// double click; in content of version 10 the fourth does nothing; after the double-click time a
// press is a single click again.
TEST_F(EditTextPointerTest, UncountedClicksAreCountedByTimeAndPlace) {
    RichEdit* edit = Load(10, 0, "Hello world");
    ASSERT_NE(edit, nullptr);
    Click(OverChar(8), -1);
    EXPECT_EQ(edit->selectionEnd() - edit->selectionBegin(), 0);
    Click(OverChar(8), -1);
    EXPECT_EQ(edit->selectionBegin(), 6);
    EXPECT_EQ(edit->selectionEnd(), 11);
    Click(OverChar(8), -1);
    EXPECT_EQ(edit->selectionBegin(), 0) << "the third rapid click selects the paragraph";
    Click(OverChar(8), -1);
    EXPECT_EQ(edit->selectionBegin(), 0) << "the fourth does nothing";
    EXPECT_EQ(edit->selectionEnd(), 11);
    player->now += 1000;
    Click(OverChar(8), -1);
    EXPECT_EQ(edit->selectionEnd() - edit->selectionBegin(), 0);
}

// A pointer held below or beside the field while a drag selects scrolls the field one line (or
// a step of hscroll) at most every 100 ms, and the selection follows.
TEST_F(EditTextPointerTest, AStillPointerOutsideTheFieldScrollsWhileSelecting) {
    RichEdit* edit = Load(10, RichEdit::kMultiline, "one\rtwo\rthree\rfour\rfive");
    ASSERT_NE(edit, nullptr);
    ASSERT_GT(edit->GetMaxScroll(), 1);
    Pointer(CorePlayer::kMouseDown, OverChar(1));
    const int64_t anchor = edit->selectionBegin();
    const SPOINT below{OverChar(1).x, (kFieldY + 60) * kTwips};
    Pointer(CorePlayer::kMouseMove, below);
    const int before = edit->scroll();
    Pointer(CorePlayer::kMouseFrame, below);
    EXPECT_EQ(edit->scroll(), before + 1);
    Pointer(CorePlayer::kMouseFrame, below);
    EXPECT_EQ(edit->scroll(), before + 1) << "not again within 100 ms";
    for (int i = 0; i < 10; ++i) {
        player->now += 100;
        Pointer(CorePlayer::kMouseFrame, below);
    }
    EXPECT_EQ(edit->scroll(), edit->GetMaxScroll());
    EXPECT_GE(edit->selectionEnd(), edit->GetLineOffset(edit->lineCount() - 1))
        << "the selection reaches the last line";
    EXPECT_EQ(edit->selectionBegin(), anchor);
    Pointer(CorePlayer::kMouseUp, below);
    player->now += 100;
    const int last = edit->scroll();
    Pointer(CorePlayer::kMouseFrame, SPOINT{below.x, kFieldY * kTwips - 200});
    EXPECT_EQ(edit->scroll(), last) << "without a drag nothing scrolls";
}

// A click on a link queues its request with the player in the field's movie's name; a press
// that moved away before the release follows nothing; a field with a style sheet shows "A:hover"
// under the pointer and "A:active" while pressed, and its own colours once the pointer leaves;
// the pointing hand shows over the link.
TEST_F(EditTextPointerTest, LinksAreFollowedOnAClickAndShowTheirStyles) {
    RichEdit* edit = Load(10, RichEdit::kHtml, "He<a href=\"http://example.com/a\" target=\"_blank\">llo</a> world");
    ASSERT_NE(edit, nullptr);
    TextStyleSheet sheet;
    ASSERT_TRUE(sheet.Parse("a:hover { color: #FF0000; } a:active { color: #00FF00; }", 10));
    const auto colour = [&](int64_t i) {
        int line = 0, offset = 0;
        edit->FindLine(i, &line, &offset);
        return edit->GetCharFormat(edit->line(line).chars[static_cast<size_t>(offset)].format)->colour;
    };
    const uint32_t plain = colour(3);

    Pointer(CorePlayer::kMouseMove, OverChar(3));
    EXPECT_EQ(player->GetCursorType(), CorePlayer::kCursorHand);
    Pointer(CorePlayer::kMouseMove, OverChar(8));
    EXPECT_EQ(player->GetCursorType(), CorePlayer::kCursorIBeam);

    Click(OverChar(3));
    ASSERT_EQ(RequestCount(), 1);
    EXPECT_EQ(player->urlRequestHead->url, "http://example.com/a");
    EXPECT_EQ(player->urlRequestHead->target, "_blank");
    EXPECT_TRUE(player->urlRequestHead->userInitiated);
    Pointer(CorePlayer::kMouseDown, OverChar(2));
    Pointer(CorePlayer::kMouseMove, OverChar(4));
    Pointer(CorePlayer::kMouseUp, OverChar(4));
    EXPECT_EQ(RequestCount(), 1) << "a press that moved before the release is no click";
    Click(OverChar(8));
    EXPECT_EQ(RequestCount(), 1) << "plain text follows nothing";

    edit->SetStyleSheet(&sheet);
    edit->SetText("He<a href=\"http://example.com/a\">llo</a> world", true);
    struct Step {
        const char* what;
        int32_t kind;
        int at;
        uint32_t linkColour;
    } steps[] = {
        {"over plain text", CorePlayer::kMouseMove, 8, plain},
        {"over the link", CorePlayer::kMouseMove, 3, 0xFFFF0000u},
        {"pressed on it", CorePlayer::kMouseDown, 3, 0xFF00FF00u},
        {"released", CorePlayer::kMouseUp, 3, 0xFFFF0000u},
        {"left for plain text", CorePlayer::kMouseMove, 8, plain},
        {"back", CorePlayer::kMouseMove, 2, 0xFFFF0000u},
        {"off the field", CorePlayer::kMouseMove, -1, plain},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const SPOINT at =
            step.at >= 0 ? OverChar(step.at) : SPOINT{kStageWidth * kTwips - 40, kStageHeight * kTwips - 40};
        Pointer(step.kind, at);
        for (int64_t i = 2; i < 5; ++i) EXPECT_EQ(colour(i), step.linkColour) << "character " << i;
        EXPECT_EQ(colour(1), plain);
        EXPECT_EQ(colour(6), plain);
    }
    edit->SetStyleSheet(nullptr);
}

// Older content loses the typing focus to a press elsewhere; from version 9 the field keeps it.
TEST_F(EditTextPointerTest, APressElsewhereTakesTheFocusOnlyInOlderContent) {
    for (int version : {8, 10}) {
        SCOPED_TRACE(version);
        TearDown();
        SetUp();
        ASSERT_NE(Load(version, 0, "Hello world"), nullptr);
        Click(OverChar(2));
        ASSERT_EQ(player->GetDisplayList()->textFocusObject, field);
        Click(SPOINT{kStageWidth * kTwips - 100, kStageHeight * kTwips - 100});
        EXPECT_EQ(player->GetDisplayList()->textFocusObject, version < 9 ? nullptr : field);
    }
}

// A secondary press on a field that does not have the focus gives it the focus with the caret
// under the pointer, for the menu that follows; one on a link leaves the selection.
TEST_F(EditTextPointerTest, ASecondaryPressFocusesTheFieldWithTheCaretUnderThePointer) {
    RichEdit* edit = Load(10, RichEdit::kHtml, "He<a href=\"http://example.com/a\">llo</a> world");
    ASSERT_NE(edit, nullptr);
    edit->SetSelection(0, 2, true);
    Pointer(CorePlayer::kRightDown, OverChar(3));
    EXPECT_EQ(player->GetDisplayList()->textFocusObject, field);
    EXPECT_EQ(edit->selectionBegin(), 0) << "a press on a link places no caret";
    EXPECT_EQ(edit->selectionEnd(), 2);
    Pointer(CorePlayer::kRightUp, OverChar(3));
    player->GetDisplayList()->SetTextFocus(nullptr, true);
    Pointer(CorePlayer::kRightDown, OverChar(8));
    EXPECT_EQ(player->GetDisplayList()->textFocusObject, field);
    EXPECT_EQ(edit->selectionBegin(), edit->selectionEnd());
    EXPECT_TRUE(edit->selectionBegin() == 8 || edit->selectionBegin() == 9) << edit->selectionBegin();
}

}  // namespace

// The typing focus asks the view for its text input: shown while the field has the focus, ended
// when a press elsewhere takes the focus away. A field that takes no typing has the input enabled
// for its focus events, then off.
void EditTextPointerTest::CheckTextInputFollowsTheFocus(uint16_t flags, const std::vector<std::string>& focused) {
    ScriptedViewOf<> shownView;
    ScriptedView& view = shownView.client;
    player->SetView(&shownView.view);
    ASSERT_NE(Load(8, flags, "Hello world"), nullptr);
    Click(OverChar(2));
    ASSERT_EQ(player->GetDisplayList()->textFocusObject, field);
    EXPECT_EQ(view.typing, focused);
    view.typing.clear();
    Click(SPOINT{kStageWidth * kTwips - 100, kStageHeight * kTwips - 100});
    ASSERT_EQ(player->GetDisplayList()->textFocusObject, nullptr);
    EXPECT_EQ(view.typing, (std::vector<std::string>{"input on", "hidden"}));
    player->SetView(nullptr);
}

// A reset while a field has the typing focus ends the view's text input and lowers the soft
// keyboard raised for it: the field is gone with its content.
TEST_F(EditTextPointerTest, AResetEndsTheViewsTextInputAndSoftKeyboard) {
    ScriptedViewOf<> shownView;
    ScriptedView& view = shownView.client;
    player->SetView(&shownView.view);
    player->scriptNeedsSoftKeyboard = [](SObject*) { return true; };
    ASSERT_NE(Load(8, 0, "Hello world"), nullptr);
    Click(OverChar(2));
    ASSERT_EQ(player->GetDisplayList()->textFocusObject, field);
    EXPECT_EQ(view.typing, (std::vector<std::string>{"input on", "keyboard up", "shown"}));
    view.typing.clear();
    player->ResetPlayer(false);
    EXPECT_EQ(player->GetDisplayList()->textFocusObject, nullptr);
    EXPECT_EQ(view.typing, (std::vector<std::string>{"input on", "hidden", "keyboard down"}));
    view.typing.clear();
    player->ResetPlayer(false);
    EXPECT_EQ(view.typing, std::vector<std::string>{});
    player->scriptNeedsSoftKeyboard = nullptr;
    player->SetView(nullptr);
}

// A release that ends a press on an editable field asks the view for a soft keyboard and, when it
// shows, tells the player where the field stands (pixels from version 11) and where its caret is;
// a read-only field with nothing else asking for a keyboard lowers it; a click elsewhere while the
// field keeps the focus asks for nothing.
TEST_F(EditTextPointerTest, AReleaseOnTheFieldBringsUpTheSoftKeyboardWhereItStands) {
    struct Case {
        const char* what;
        int version;
        uint16_t flags;
        bool supported;
        bool elsewhere;  // the field got the focus first, then the click lands off it
        std::vector<std::string> heard;
        bool reported;
    } cases[] = {
        {"editable, version 11", 11, 0, true, false, {"keyboard asked"}, true},
        {"editable, version 10", 10, 0, true, false, {"keyboard asked"}, true},
        {"read-only", 11, RichEdit::kReadOnly, true, false, {"keyboard hidden"}, false},
        {"clicked elsewhere", 11, 0, true, true, {}, false},
        {"no soft keyboard shows", 11, 0, false, false, {"keyboard asked"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        RichEdit* edit = Load(c.version, c.flags, "Hello world");
        ASSERT_NE(edit, nullptr);
        ScriptedViewOf<> shownView(player.get(), player->GetDisplayList());
        ScriptedView& view = shownView.client;
        view.softKeyboard = c.supported;
        player->SetView(&shownView.view);
        View::s_input.pointer = [](CorePlayer* p, int32_t kind, int32_t x, int32_t y, int32_t clicks) {
            CorePlayer::UserEventScope user(p);
            return p->RouteMouseEvent(p->GetDisplayList(), kind, x, y, clicks, nullptr);
        };
        View::s_input.releaseTargets = [](CorePlayer* p, int32_t x, int32_t y, ViewReleaseTargets* out) {
            EditTextPointer::Instance()->ReleaseTargets(p, x, y, out);
        };
        View::s_input.fieldKeyboardArea = EditTextPointer::FieldKeyboardArea;
        View::s_input.objectKeyboardArea = EditTextPointer::ObjectKeyboardArea;
        // The test speaks in stage points.
        const auto windowToStage = View::s_stage.windowToStage;
        View::s_stage.windowToStage = nullptr;
        const SPOINT at = OverChar(2);
        const SPOINT off{kStageWidth * kTwips - 100, kStageHeight * kTwips - 100};
        if (c.elsewhere) {
            shownView.view.OnMouseDown(at.x, at.y, 1);
            shownView.view.OnMouseUp(at.x, at.y, 1);
            ASSERT_EQ(player->GetDisplayList()->textFocusObject, field);
            player->softKeyboardBounds = SRECT{0, 0, 0, 0};
        }
        const SPOINT click = c.elsewhere ? off : at;
        shownView.view.OnMouseDown(click.x, click.y, 1);
        view.typing.clear();
        shownView.view.OnMouseUp(click.x, click.y, 1);
        std::vector<std::string> keyboard;
        for (const std::string& line : view.typing)
            if (line.starts_with("keyboard")) keyboard.push_back(line);
        EXPECT_EQ(keyboard, c.heard);
        SRECT placed{0, 0, 0, 0};
        ASSERT_TRUE(field->GetStageBounds(&placed));
        if (c.version >= 11) placed = SRECT{placed.xmin / 20, placed.xmax / 20, placed.ymin / 20, placed.ymax / 20};
        const SRECT& bounds = player->softKeyboardBounds;
        EXPECT_EQ(c.reported, bounds.xmin == placed.xmin && bounds.xmax == placed.xmax && bounds.ymin == placed.ymin &&
                                  bounds.ymax == placed.ymax);
        if (c.reported) {
            // The caret stands after the second character, inside the field's line.
            const SRECT& caret = player->softKeyboardInterest;
            EXPECT_GT(caret.xmin, at.x - 400);
            EXPECT_LT(caret.xmin, at.x + 400);
            EXPECT_GE(caret.ymin, kFieldY * kTwips);
        }
        View::s_stage.windowToStage = windowToStage;
        View::s_input = ViewInputHooks{};
        player->SetView(nullptr);
    }
}

TEST_F(EditTextPointerTest, TheTypingFocusShowsAndEndsTheViewsTextInput) {
    CheckTextInputFollowsTheFocus(0, {"input on", "shown"});
}

TEST_F(EditTextPointerTest, AFieldThatTakesNoTypingTurnsTheViewsTextInputOff) {
    CheckTextInputFollowsTheFocus(RichEdit::kReadOnly, {"input on", "input off"});
}

// From version 11 the view hears where the editable field that takes typing stands on the screen:
// once when it gets the focus and is drawn, again only when it moves; a field that loses the focus,
// or cannot be edited, or of an older movie, gives none.
TEST_F(EditTextPointerTest, TheViewHearsWhereTheTypingFieldStands) {
    struct Case {
        const char* what;
        int version;
        uint16_t flags;
        bool heard;
    } cases[] = {
        {"version 11, editable", 11, 0, true},
        {"version 11, read-only", 11, RichEdit::kReadOnly, false},
        {"version 10, editable", 10, 0, false},
    };
    const SRECT placed{kFieldX * kTwips, kFieldX * kTwips + 4000, kFieldY * kTwips, kFieldY * kTwips + 800};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ScriptedViewOf<> shownView;
        ScriptedView& view = shownView.client;
        player->SetView(&shownView.view);
        RichEdit* edit = Load(c.version, c.flags, "Hello world");
        ASSERT_NE(edit, nullptr);
        auto draw = [&] { player->renderer.UpdateScreen(&player->canvas, 0xFFFFFF); };
        draw();
        EXPECT_TRUE(view.inputRects.empty()) << "no field has the focus yet";
        player->GetDisplayList()->SetTextFocus(field, false);
        draw();
        draw();
        const std::vector<SRECT> once = c.heard ? std::vector<SRECT>{placed} : std::vector<SRECT>{};
        EXPECT_EQ(view.inputRects, once);
        EXPECT_EQ(edit->inputClientRect() == (RichEdit::Rect{placed.xmin, placed.xmax, placed.ymin, placed.ymax}),
                  c.heard);

        field->m_matrix.tx += 10 * kTwips;
        field->Modify(SObject::kChangedDrawing);
        draw();
        SRECT moved = placed;
        moved.xmin += 10 * kTwips, moved.xmax += 10 * kTwips;
        if (c.heard) EXPECT_EQ(view.inputRects, (std::vector<SRECT>{placed, moved}));

        player->GetDisplayList()->SetTextFocus(nullptr, false);
        draw();
        EXPECT_EQ(view.inputRects.size(), c.heard ? 2u : 0u) << "losing the focus tells the view nothing";
        EXPECT_EQ(edit->inputClientRect(), (RichEdit::Rect{RichEdit::kEmptyRect, RichEdit::kEmptyRect,
                                                           RichEdit::kEmptyRect, RichEdit::kEmptyRect}));
        player->SetView(nullptr);
    }
}

// A field gaining the typing focus tells the view's input method its caret (on the stage), a
// password field's notice to the helper when there is one, whether the field's movie is older than
// version 6, then the focus; losing it, the notice again and the focus, and the selection collapses
// (kept as the saved one) unless the field always shows it.
TEST_F(EditTextPointerTest, AFocusChangeTellsTheViewsInputMethod) {
    struct Case {
        const char* what;
        int version;
        uint16_t flags;
        bool helper;
        bool alwaysShow;
        std::vector<std::string> gained, lost;
    } cases[] = {
        {"version 8", 8, 0, true, false, {"caret", "6 on", "focus"}, {"no focus"}},
        {"version 5", 5, 0, false, false, {"caret", "before 6", "focus"}, {"no focus"}},
        {"password with a helper",
         8,
         RichEdit::kPassword,
         true,
         false,
         {"caret", "password 1", "6 on", "focus"},
         {"password 1", "no focus"}},
        {"password without a helper", 8, RichEdit::kPassword, false, false, {"caret", "6 on", "focus"}, {"no focus"}},
        {"always showing its selection", 8, 0, false, true, {"caret", "6 on", "focus"}, {"no focus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ScriptedViewOf<InputMethodView> shownView;
        InputMethodView& view = shownView.client;
        view.helper = c.helper;
        player->SetView(&shownView.view);
        RichEdit* edit = Load(c.version, c.flags, "Hello world");
        ASSERT_NE(edit, nullptr);
        edit->SetAlwaysShowSelection(c.alwaysShow);
        edit->SetSelection(2, 5, true);

        player->GetDisplayList()->SetTextFocus(field, false);
        EXPECT_EQ(view.notices, c.gained);
        ASSERT_EQ(view.carets.size(), 1u);
        RichEdit::Rect caret;
        ASSERT_TRUE(edit->GetCharBoundaries(5, &caret, true));
        EXPECT_EQ(view.carets[0].xmin, kFieldX * kTwips + caret.xmin);
        EXPECT_EQ(view.carets[0].ymin, kFieldY * kTwips + caret.ymin);

        view.notices.clear();
        player->GetDisplayList()->SetTextFocus(nullptr, false);
        EXPECT_EQ(view.notices, c.lost);
        EXPECT_EQ(edit->savedSelectionBegin(), 2);
        EXPECT_EQ(edit->savedSelectionEnd(), 5);
        EXPECT_EQ(edit->selectionEnd(), c.alwaysShow ? 5 : 0);
        player->SetView(nullptr);
    }
}
