#include <gtest/gtest.h>

#include "FieldFixture.h"

namespace {

GeomMatrix Matrix(float scale, int tx, int ty) {
    GeomMatrix m;
    GeomMatrix::SetScaleFloat(&m, scale, scale);
    m.tx = tx;
    m.ty = ty;
    return m;
}

}  // namespace

TEST(RichEditTransform, MovesKeepMetricsAndScalesRemeasure) {
    auto edit = MakeField(10, RichEdit::kMultiline);
    edit->SetFieldBounds({0, 2000, 0, 1000});
    EXPECT_TRUE(edit->CheckTransform(Matrix(1, 0, 0)));
    EXPECT_EQ(edit->bounds(), (RichEdit::Rect{40, 1960, 40, 960}));
    edit->SetText("abc", false);
    edit->GetLineMetrics(0);
    ASSERT_TRUE(edit->line(0).metricsValid);
    EXPECT_FALSE(edit->CheckTransform(Matrix(1, 0, 0)));
    EXPECT_TRUE(edit->CheckTransform(Matrix(1, 20, 40)));
    EXPECT_TRUE(edit->line(0).metricsValid);
    EXPECT_TRUE(edit->CheckTransform(Matrix(2, 20, 40)));
    EXPECT_FALSE(edit->line(0).metricsValid);
    // Narrower than 80 twips: no room for text.
    auto narrow = MakeField(10, 0);
    narrow->SetFieldBounds({0, 60, 0, 400});
    narrow->CheckTransform(Matrix(1, 5, 0));
    EXPECT_EQ(narrow->bounds().xmax - narrow->bounds().xmin, 0);
}

TEST(RichEditTransform, AutoSizeFollowsTheText) {
    struct Case {
        int mode;
        int xmin, xmax;
    };
    // Read-only 3 characters: 360 twips of text plus 40 on each side.
    const Case cases[] = {{1, 1000, 1440}, {2, 1000 + 500 - 220, 1000 + 500 + 220}, {3, 2000 - 440, 2000}};
    for (const Case& c : cases) {
        auto edit = MakeField(10, RichEdit::kReadOnly);
        edit->SetFieldBounds({1000, 2000, 500, 600});
        edit->CheckTransform(Matrix(1, 0, 0));
        edit->SetText("abc", false);
        edit->SetAutoSize(c.mode);
        RichEdit::Rect r = edit->UpdateAutoSize();
        EXPECT_EQ(r.xmin, c.xmin) << c.mode;
        EXPECT_EQ(r.xmax, c.xmax) << c.mode;
        EXPECT_EQ(r.ymax - r.ymin, 240 + 80);
    }
    // Centred text that grows by 240 twips grows by 120 on each side.
    auto edit = MakeField(10, RichEdit::kReadOnly);
    edit->SetFieldBounds({1000, 2000, 500, 600});
    edit->CheckTransform(Matrix(1, 0, 0));
    edit->SetAutoSize(2);
    edit->SetText("abc", false);
    RichEdit::Rect before = edit->UpdateAutoSize();
    edit->SetText("abcde", false);
    RichEdit::Rect after = edit->UpdateAutoSize();
    EXPECT_EQ(before.xmin - after.xmin, 120);
    EXPECT_EQ(after.xmax - before.xmax, 120);
    // An image taller than the text: its box and both vertical spaces, (100 + 2 * 8) pixels.
    struct ImageCase {
        const char* html;
        int height;
    } images[] = {
        {"<img src=\"a.png\" width=\"50\" height=\"100\">a", 116 * 20},
        {"<img src=\"a.png\" width=\"50\" height=\"100\" vspace=\"0\">a", 100 * 20},
        {"<img src=\"a.png\" width=\"50\" height=\"2\">a", 360},  // the lines' own height
    };
    for (const ImageCase& c : images) {
        auto field = MakeField(10, RichEdit::kReadOnly | RichEdit::kHtml | RichEdit::kMultiline);
        field->SetFieldBounds({1000, 2000, 500, 600});
        field->CheckTransform(Matrix(1, 0, 0));
        field->SetText(c.html, true);
        field->SetAutoSize(1);
        RichEdit::Rect r = field->UpdateAutoSize();
        EXPECT_EQ(r.ymax - r.ymin, c.height) << c.html;
    }
}
