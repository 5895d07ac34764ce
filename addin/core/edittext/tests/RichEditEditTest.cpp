#include <gtest/gtest.h>

#include "FieldFixture.h"

namespace {

struct Step {
    int key;  // 0: type the text
    int modifiers;
    const char16_t* text;
    const char* expected;  // the text with [ and ] around the selection (| for a caret)
};

std::string Show(RichEdit& edit) {
    std::string text = Narrow(edit.GetTextUTF16(0, edit.textLength()));
    size_t lo = static_cast<size_t>(std::min(edit.selectionBegin(), edit.selectionEnd()));
    size_t hi = static_cast<size_t>(std::max(edit.selectionBegin(), edit.selectionEnd()));
    if (lo == hi) return text.insert(lo, "|");
    text.insert(hi, "]");
    return text.insert(lo, "[");
}

void RunSteps(RichEdit& edit, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.key == 0)
            edit.InsertText(s.text, true);
        else
            edit.KeyDown(s.key, s.modifiers);
        EXPECT_EQ(Show(edit), s.expected) << "step " << i;
    }
}

constexpr int kShift = RichEdit::kModShift;
constexpr int kOption = RichEdit::kModOption;
constexpr int kCommand = RichEdit::kModControl;

}  // namespace

TEST(RichEditEdit, TypingSelectingAndClipboard) {
    auto edit = MakeField(10, RichEdit::kMultiline, 6000);
    RunSteps(*edit, {
                        {0, 0, u"hello world", "hello world|"},
                        {RichEdit::kKeyLeft, kOption, nullptr, "hello |world"},
                        {RichEdit::kKeyLeft, kOption, nullptr, "|hello world"},
                        {RichEdit::kKeyRight, kOption, nullptr, "hello |world"},
                        {RichEdit::kKeyRight, kShift | kOption, nullptr, "hello [world]"},
                        {RichEdit::kKeyCut, 0, nullptr, "hello |"},
                        {RichEdit::kKeyHome, 0, nullptr, "|hello "},
                        {RichEdit::kKeyPaste, 0, nullptr, "world|hello "},
                        {RichEdit::kKeySpace, 0, nullptr, "world |hello "},
                        {RichEdit::kKeyRight, kShift, nullptr, "world [h]ello "},
                        {RichEdit::kKeyRight, kShift, nullptr, "world [he]llo "},
                        {RichEdit::kKeyCopy, 0, nullptr, "world [he]llo "},
                        {RichEdit::kKeyRight, 0, nullptr, "world he|llo "},
                        {RichEdit::kKeyPaste, 0, nullptr, "world hehe|llo "},
                        {RichEdit::kKeyBackspace, 0, nullptr, "world heh|llo "},
                        {RichEdit::kKeyDelete, 0, nullptr, "world heh|lo "},
                        {RichEdit::kKeyBackspace, kOption, nullptr, "world |lo "},
                        {RichEdit::kKeyEnd, 0, nullptr, "world lo |"},
                        {RichEdit::kKeyEnter, 0, nullptr, "world lo \n|"},
                        {0, 0, u"x", "world lo \nx|"},
                        {RichEdit::kKeyUp, 0, nullptr, "w|orld lo \nx"},
                        {RichEdit::kKeyDown, 0, nullptr, "world lo \nx|"},
                        {RichEdit::kKeyLeft, kCommand, nullptr, "world lo \n|x"},
                        {RichEdit::kKeySelectAll, 0, nullptr, "[world lo \nx]"},
                        {RichEdit::kKeyClear, 0, nullptr, "|"},
                    });
}

TEST(RichEditEdit, RestrictMaxCharsAndReadOnly) {
    auto edit = MakeField(10, 0);
    std::u16string restrict = u"a-z^q";
    edit->SetRestrict(&restrict);
    edit->InsertText(u"Hello Quq1", true);
    EXPECT_EQ(Show(*edit), "hellou|");
    edit->SetRestrict(nullptr);
    edit->SetMaxChars(8);
    edit->InsertText(u"123456", true);
    EXPECT_EQ(Show(*edit), "hellou12|");
    auto ro = MakeField(10, RichEdit::kReadOnly);
    ro->InsertText(u"x", true);
    EXPECT_EQ(ro->textLength(), 0);
    EXPECT_FALSE(ro->KeyDown(RichEdit::kKeyBackspace, 0));
    std::u16string empty;
    auto none = MakeField(10, 0);
    none->SetRestrict(&empty);
    none->InsertText(u"abc", true);
    EXPECT_EQ(none->textLength(), 0);
}

// Typed characters: code points above the basic plane go in as one pair, a listener may prevent
// one, and a read-only field takes none but reports it handled.
TEST(RichEditEdit, TypedCharactersGoInAsUserInput) {
    auto edit = MakeField(10, 0);
    EXPECT_TRUE(edit->TypeChar('a'));
    EXPECT_TRUE(edit->TypeChar(0x1F600));
    std::u16string offered;
    EXPECT_TRUE(edit->TypeChar('b', [&](const std::u16string& text) {
        offered = text;
        return true;
    }));
    EXPECT_EQ(offered, u"b");
    EXPECT_FALSE(edit->TypeChar(0));
    EXPECT_FALSE(edit->TypeChar(0x110000));
    EXPECT_EQ(edit->GetTextUTF16(0, edit->textLength()), u"a\U0001F600");
    EXPECT_EQ(edit->selectionEnd(), 3);
    auto ro = MakeField(10, RichEdit::kReadOnly);
    EXPECT_TRUE(ro->TypeChar('x'));
    EXPECT_EQ(ro->textLength(), 0);
}

TEST(RichEditEdit, SurrogatePairsMoveAndDeleteAsOne) {
    auto edit = MakeField(10, 0);
    edit->InsertText(u"a\U0001F600b", true);
    edit->KeyDown(RichEdit::kKeyLeft, 0);
    edit->KeyDown(RichEdit::kKeyLeft, 0);
    EXPECT_EQ(edit->selectionEnd(), 1);
    edit->KeyDown(RichEdit::kKeyDelete, 0);
    EXPECT_EQ(edit->GetTextUTF16(0, edit->textLength()), u"ab");
}

TEST(RichEditEdit, OvertypeWhenInsertModeIsOff) {
    auto edit = MakeField(10, 0);
    edit->InsertText(u"abcd", true);
    edit->SetSelection(1, 1);
    edit->KeyDown(RichEdit::kKeyInsert, 0);
    edit->InsertText(u"XY", true);
    edit->KeyDown(RichEdit::kKeyInsert, 0);
    EXPECT_EQ(Show(*edit), "aXY|d");
}

TEST(RichEditEdit, InputMethodCompositionAndCommit) {
    auto edit = MakeField(10, 0);
    edit->InsertText(u"ab", true);
    edit->SetComposition(u"xy", 2, 2);
    EXPECT_EQ(Show(*edit), "abxy|");
    EXPECT_EQ(edit->compositionStart(), 2);
    edit->SetComposition(u"xyz", 1, 1);
    EXPECT_EQ(Show(*edit), "abx|yz");
    edit->SetSelection(5, 5);
    edit->CommitInput(u"XYZ");
    EXPECT_EQ(Show(*edit), "abXYZ|");
    EXPECT_FALSE(edit->HasComposition());
    // A listener that prevents the default action removes the composed text.
    edit->SetComposition(u"q", 1, 1);
    edit->CommitInput(u"Q", [](const std::u16string&) { return true; });
    EXPECT_EQ(Show(*edit), "abXYZ|");
    // Read-only fields and fields with a style sheet take no commit.
    auto ro = MakeField(10, RichEdit::kReadOnly);
    ro->SetComposition(u"x", 1, 1);
    ro->CommitInput(u"x");
    EXPECT_EQ(ro->textLength(), 0);
}

TEST(RichEditEdit, LosingFocusSavesAndCollapsesTheSelection) {
    for (bool always : {false, true}) {
        auto edit = MakeField(10, 0);
        edit->InsertText(u"hello", true);
        edit->SetSelection(1, 4);
        edit->SetAlwaysShowSelection(always);
        edit->SetFocus(false);
        EXPECT_EQ(edit->savedSelectionBegin(), 1);
        EXPECT_EQ(edit->savedSelectionEnd(), 4);
        EXPECT_EQ(Show(*edit), always ? "h[ell]o" : "|hello");
        edit->RestoreSelection();
        EXPECT_EQ(Show(*edit), "h[ell]o");
    }
    auto password = MakeField(10, RichEdit::kPassword);
    EXPECT_FALSE(password->CanCopy());
    EXPECT_TRUE(password->IsEditable());
}

TEST(RichEditEdit, MouseSelectionByCharactersWordsAndParagraphs) {
    // 120 twips a character, lines 240 twips high.
    auto edit = MakeField(10, RichEdit::kMultiline, 6000, 2000);
    edit->InsertText(u"hello world\nsecond line", true);
    struct Step {
        const char* action;  // d: down, m: move, u: up
        int x, y, clicks;
        bool shift;
        const char* expected;
    };
    // A word runs to its break opportunity, so a double click takes the space after it.
    // clang-format off
    const Step steps[] = {
        {"d", 130, 10, 1, false, "h|ello world\nsecond line"},
        {"m", 610, 10, 0, false, "h[ello] world\nsecond line"},
        {"m", 10, 250, 0, false, "h[ello world\n]second line"},
        {"u", 0, 0, 0, false, "h[ello world\n]second line"},
        {"d", 250, 10, 2, false, "[hello ]world\nsecond line"},
        {"m", 850, 10, 0, false, "[hello world]\nsecond line"},
        {"u", 0, 0, 0, false, "[hello world]\nsecond line"},
        {"d", 130, 250, 3, false, "hello world\n[second line]"},
        {"u", 0, 0, 0, false, "hello world\n[second line]"},
        {"d", 10, 10, 1, false, "|hello world\nsecond line"},
        {"d", 490, 10, 1, true, "[hell]o world\nsecond line"},
    };
    // clang-format on
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        if (s.action[0] == 'd')
            edit->MouseDown(s.x, s.y, s.clicks, s.shift);
        else if (s.action[0] == 'm')
            edit->MouseMove(s.x, s.y);
        else
            edit->MouseUp();
        std::string shown = Show(*edit);
        EXPECT_EQ(shown, s.expected) << "step " << i;
    }
    auto noSelect = MakeField(10, RichEdit::kNoSelect);
    noSelect->InsertText(u"abc", false);
    noSelect->MouseDown(10, 10, 2, false);
    EXPECT_FALSE(noSelect->dragging());
}

// The caret stays in view: typing and moving past the visible lines or the field's width scroll
// it, moving back scrolls back.
TEST(RichEditEdit, TheCaretScrollsIntoView) {
    struct ScrollStep {
        int key;  // 0: type the text
        const char16_t* text;
        const char* expected;
        int scroll;   // first visible line
        int hscroll;  // twips
    };
    auto run = [](RichEdit& edit, const std::vector<ScrollStep>& steps) {
        for (size_t i = 0; i < steps.size(); ++i) {
            const ScrollStep& s = steps[i];
            if (s.key == 0)
                edit.InsertText(s.text, true);
            else
                edit.KeyDown(s.key, 0);
            EXPECT_EQ(Show(edit), s.expected) << "step " << i;
            EXPECT_EQ(edit.scroll(), s.scroll) << "step " << i;
            EXPECT_EQ(edit.hscroll(), s.hscroll) << "step " << i;
        }
    };
    // Two lines show.
    auto lines = MakeField(10, RichEdit::kMultiline, 2400, 600);
    run(*lines, {
                    {0, u"a", "a|", 0, 0},
                    {RichEdit::kKeyEnter, nullptr, "a\n|", 0, 0},
                    {0, u"b", "a\nb|", 0, 0},
                    {RichEdit::kKeyEnter, nullptr, "a\nb\n|", 1, 0},
                    {0, u"c", "a\nb\nc|", 1, 0},
                    {RichEdit::kKeyEnter, nullptr, "a\nb\nc\n|", 2, 0},
                    {RichEdit::kKeyUp, nullptr, "a\nb\n|c\n", 2, 0},
                    {RichEdit::kKeyUp, nullptr, "a\n|b\nc\n", 1, 0},
                    {RichEdit::kKeyUp, nullptr, "|a\nb\nc\n", 0, 0},
                    {RichEdit::kKeyEnd, nullptr, "a\nb\nc\n|", 2, 0},
                    {RichEdit::kKeyHome, nullptr, "|a\nb\nc\n", 0, 0},
                    {RichEdit::kKeyDown, nullptr, "a\n|b\nc\n", 0, 0},
                    {RichEdit::kKeyDown, nullptr, "a\nb\n|c\n", 1, 0},
                });
    // A single line five characters wide.
    auto wide = MakeField(10, 0, 600, 600);
    run(*wide, {
                   {0, u"abcd", "abcd|", 0, 0},
                   // The caret at 960 twips shows at 510.
                   {0, u"efgh", "abcdefgh|", 0, 450},
                   {RichEdit::kKeyLeft, nullptr, "abcdefg|h", 0, 450},
                   {RichEdit::kKeyHome, nullptr, "|abcdefgh", 0, 0},
                   {RichEdit::kKeyEnd, nullptr, "abcdefgh|", 0, 450},
               });
}

// With the platform's clipboard installed, what one field copies another pastes, prepared for the
// field that takes it.
TEST(RichEditEdit, FieldsShareThePlatformClipboard) {
    static std::u16string platform;
    static int writtenVersion = 0;
    RichEdit::s_clipboard = {[](int) { return platform; },
                             [](const std::u16string& text, int version) {
                                 platform = text;
                                 writtenVersion = version;
                             }};
    auto from = MakeField(13, RichEdit::kMultiline, 6000);
    auto multi = MakeField(13, RichEdit::kMultiline, 6000);
    auto single = MakeField(13, 0, 6000);
    from->InsertText(u"one\rtwo", true);
    from->KeyDown(RichEdit::kKeySelectAll, 0);
    from->KeyDown(RichEdit::kKeyCopy, 0);
    EXPECT_EQ(writtenVersion, 13);
    platform = u"a\rb\r\nc";
    multi->KeyDown(RichEdit::kKeyPaste, 0);
    single->KeyDown(RichEdit::kKeyPaste, 0);
    EXPECT_EQ(Narrow(multi->GetTextUTF16(0, 3)), "a\nb");
    EXPECT_EQ(Narrow(single->GetTextUTF16(0, single->textLength())), "abc");
    // An empty clipboard pastes nothing.
    platform.clear();
    EXPECT_FALSE(single->KeyDown(RichEdit::kKeyPaste, 0));
    EXPECT_EQ(single->textLength(), 3);
    RichEdit::s_clipboard = {};
}

TEST(RichEditEdit, PastedTextIsPreparedForTheField) {
    const struct {
        std::u16string text;
        bool multiline;
        int version;
        std::u16string prepared;
    } cases[] = {
        {u"a\rb\r\nc\nd", true, 13, u"a\nb\r\nc\nd"},
        {u"a\rb\r\nc\nd", true, 12, u"a\rb\r\nc\nd"},
        {u"a\rb\r\nc\nd", false, 13, u"abcd"},
        {u"\r", true, 13, u"\n"},
        {u"", false, 13, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RichEdit::PreparePaste(c.text, c.multiline, c.version), c.prepared) << c.version << c.multiline;
}
