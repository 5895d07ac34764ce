#include <gtest/gtest.h>

#include "FieldFixture.h"

TEST(RichEditModel, NewFieldHasOneEmptyLineWithTheCurrentFormatsMetrics) {
    auto edit = MakeField(10, 0);
    EXPECT_EQ(edit->lineCount(), 1);
    EXPECT_EQ(edit->textLength(), 0);
    RichEdit::LineMetrics m = edit->GetLineMetrics(0);
    EXPECT_EQ(m.ascent, 192);
    EXPECT_EQ(m.descent, 48);
    EXPECT_EQ(m.height, 240);
}

TEST(RichEditModel, PositionsAroundAFinalParagraphCharacter) {
    auto edit = MakeField(10, RichEdit::kMultiline);
    edit->SetText("ab\ncd\n", false);
    EXPECT_EQ(edit->textLength(), 6);
    int line = 0, offset = 0;
    edit->FindLine(6, &line, &offset);
    // The position after the final line feed is the start of the empty last line.
    EXPECT_EQ(line, edit->lineCount() - 1);
    EXPECT_EQ(edit->GetLineLength(line), 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(edit->GetLineIndexOfChar(5), 1);
    EXPECT_EQ(edit->GetLineIndexOfChar(6), -1);
    EXPECT_EQ(edit->GetLineOffset(1), 3);
    EXPECT_EQ(edit->GetParagraphStart(4), 3);
    EXPECT_EQ(edit->GetParagraphEnd(3), 5);
    EXPECT_EQ(edit->GetParagraphLength(4), 3);
    EXPECT_EQ(edit->GetTextIndex(1, 99), 5);
}

TEST(RichEditModel, LineTextEndsWithOneCarriageReturn) {
    RichEdit edit(&FixedDevice::Make, nullptr, 10);
    EditLine line(&edit);
    const CharRecord records[] = {{'a', 0, 0}, {13, 0, 0}, {10, 0, 0}};
    edit.InsertLine(0);
    const_cast<EditLine&>(edit.line(0)).InsertChars(0, records, 3, false);
    EXPECT_EQ(edit.GetLineText(0), u"a\r");
}

TEST(RichEditModel, OvertypeReplacesASurrogatePairAsOneCharacter) {
    RichEdit edit(&FixedDevice::Make, nullptr, 10);
    EditLine line(&edit);
    const CharRecord text[] = {{0xD83D, 0, 0}, {0xDE00, 0, 0}, {'x', 0, 0}, {'y', 0, 0}};
    line.InsertChars(0, text, 4, false);
    const CharRecord typed[] = {{'a', 0, 0}, {'b', 0, 0}};
    line.InsertChars(0, typed, 2, true);
    ASSERT_EQ(line.count(), 3);
    EXPECT_EQ(line.chars[0].code, 'a');
    EXPECT_EQ(line.chars[1].code, 'b');
    EXPECT_EQ(line.chars[2].code, 'y');
    // A paragraph character is never overwritten.
    const CharRecord para[] = {{'c', 0, 0}, {13, 0, 0}};
    EditLine second(&edit);
    second.InsertChars(0, para, 2, false);
    const CharRecord three[] = {{'1', 0, 0}, {'2', 0, 0}};
    second.InsertChars(0, three, 2, true);
    EXPECT_EQ(second.count(), 3);
    EXPECT_EQ(second.chars.back().code, 13);
}

TEST(RichEditModel, FormatsInternOnceAndNeverShrink) {
    RichEdit edit(&FixedDevice::Make, nullptr, 10);
    CharFormat bold = edit.currentFormat();
    bold.styleFlags |= CharFormat::kBold;
    int a = edit.InternCharFormat(bold);
    EXPECT_EQ(edit.InternCharFormat(bold), a);
    EXPECT_NE(a, edit.InternCharFormat(edit.currentFormat()));
    int count = edit.charFormatCount();
    edit.InsertText(u"plain", false);
    edit.DeleteRange(0, edit.textLength());
    EXPECT_EQ(edit.charFormatCount(), count);
    // Replacing the whole text takes the table back to its first entry.
    edit.SetText("plain", false);
    EXPECT_EQ(edit.charFormatCount(), 1);
    ParaFormat p;
    p.SetTabStops("10, x20,,30");
    EXPECT_EQ(p.tabStops, (std::vector<uint32_t>{10, 20, 0, 30}));
    EXPECT_EQ(edit.InternParaFormat(p), edit.InternParaFormat(p));
}

TEST(RichEditModel, TextColourChangesEveryFormat) {
    auto edit = MakeField(10, RichEdit::kHtml);
    edit->SetText("<b>x</b>y", true);
    edit->SetTextColor(0xFF00FF00);
    for (int i = 0; i < edit->charFormatCount(); ++i) EXPECT_EQ(edit->GetCharFormat(i)->colour, 0xFF00FF00u);
}

TEST(RichEditModel, NegativeLeadingGivesHeightZeroFromVersion8) {
    for (int version : {7, 8}) {
        auto edit = MakeField(version, RichEdit::kHtml);
        edit->SetText("<textformat leading=\"-40\">x</textformat>", true);
        RichEdit::LineMetrics m = edit->GetLineMetrics(0);
        EXPECT_EQ(m.leading, -800);
        EXPECT_EQ(m.height, version >= 8 ? 0 : 240 - 800) << version;
    }
}
