#include <gtest/gtest.h>

#include "FieldFixture.h"
#include "core/edittext/TextFormatRecord.h"

TEST(TextFormatRecord, ReadingARangeLeavesMixedPropertiesUndefined) {
    auto edit = MakeField(10, RichEdit::kHtml | RichEdit::kMultiline);
    edit->SetText("<p align=\"center\"><font size=\"20\" color=\"#123456\">a<b>b</b></font></p><p>c</p>", true);
    TextFormatRecord all;
    all.ReadRange(*edit, 0, 2);
    EXPECT_TRUE(all.Has(TextFormatRecord::kSize));
    EXPECT_EQ(all.size, 20);
    EXPECT_EQ(all.color, 0x123456u);
    EXPECT_FALSE(all.Has(TextFormatRecord::kBold));
    EXPECT_EQ(all.align, 2);
    TextFormatRecord bold;
    bold.ReadRange(*edit, 1, 2);
    EXPECT_TRUE(bold.Has(TextFormatRecord::kBold));
    EXPECT_TRUE(bold.bold);
    TextFormatRecord across;
    across.ReadRange(*edit, 0, edit->textLength());
    EXPECT_FALSE(across.Has(TextFormatRecord::kAlign));
    EXPECT_FALSE(across.Has(TextFormatRecord::kSize));
    TextFormatRecord none;
    none.ReadRange(*edit, 3, 3);
    EXPECT_EQ(none.defined, 0u);
}

TEST(TextFormatRecord, ApplyingToARangeAndToNewText) {
    auto edit = MakeField(10, RichEdit::kHtml | RichEdit::kMultiline | RichEdit::kWordWrap, 1200);
    edit->SetText("aaaa bbbb", false);
    TextFormatRecord big;
    big.size = 24;
    big.underline = true;
    big.leftMargin = 3;
    big.defined = TextFormatRecord::kSize | TextFormatRecord::kUnderline | TextFormatRecord::kLeftMargin;
    big.ApplyToRange(*edit, 5, 9);
    const CharFormat* f = edit->GetCharFormat(edit->line(edit->lineCount() - 1).chars[0].format);
    EXPECT_EQ(f->height, -480);
    EXPECT_NE(f->styleFlags & CharFormat::kUnderline, 0u);
    EXPECT_EQ(edit->GetCharFormat(edit->line(0).chars[0].format)->height, -240);
    // Twice as wide now: the second word moves to its own line.
    EXPECT_EQ(Lines(*edit), "aaaa |bbbb");
    TextFormatRecord huge;
    huge.size = 300;
    huge.defined = TextFormatRecord::kSize;
    CharFormat format;
    huge.ApplyToCharFormat(format, 10, 10);
    EXPECT_EQ(format.height, -2540);
    huge.ApplyToCharFormat(format, 12, 12);
    EXPECT_EQ(format.height, -6000);
    big.ApplyAsNewTextFormat(*edit);
    TextFormatRecord back;
    back.ReadNewTextFormat(*edit);
    EXPECT_EQ(back.size, 24);
    EXPECT_EQ(back.leftMargin, 3);
    EXPECT_EQ(back.defined & TextFormatRecord::kCharacterProperties, TextFormatRecord::kCharacterProperties);
}
