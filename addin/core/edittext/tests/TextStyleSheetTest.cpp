#include <gtest/gtest.h>

#include "core/edittext/TextStyleSheet.h"

TEST(TextStyleSheet, CssParsing) {
    auto r = TextStyleSheet::ParseCss("h1, h2 { font-size: 12px; -webkit-x: 1; x-: 2 }", 10);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ(r->at("h1"), (TextStyleSheet::Declarations{{"fontSize", "12px"}, {"WebkitX", "1"}, {"x-", "2 "}}));
    EXPECT_EQ(r->at("h2").size(), 3u);
    struct Case {
        const char* css;
        int version;
        bool ok;
    };
    const Case cases[] = {
        {"", 10, true},
        {"a b { x: y }", 10, false},
        {"a { x: y", 10, false},
        {"a { x: y; ", 10, true},
        {"a {", 10, true},
        {"a { /* c */ x: y; }", 10, true},
        {"a { x y }", 10, false},
        {"a,", 10, true},
        {"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p { x: y; }", 10, true},
        {"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q { x: y; }", 10, false},
        {"/* only */", 10, true},
    };
    for (const Case& c : cases) EXPECT_EQ(TextStyleSheet::ParseCss(c.css, c.version).has_value(), c.ok) << c.css;
    // A later rule with the same selector starts a fresh object.
    auto later = TextStyleSheet::ParseCss("a { x: 1; } a { y: 2; }", 10);
    EXPECT_EQ(later->at("a"), (TextStyleSheet::Declarations{{"y", "2"}}));
}

TEST(TextStyleSheet, FontFamiliesAndColours) {
    EXPECT_EQ(TextStyleSheet::ParseFontFamily("Arial, sans-serif, \"Times New\" , mono"),
              "Arial,_sans,Times New,_typewriter");
    EXPECT_FALSE(TextStyleSheet::ParseFontFamily(" "));
    EXPECT_EQ(TextStyleSheet::ParseColor("#00FFaa"), 0x00FFAAu);
    EXPECT_FALSE(TextStyleSheet::ParseColor("00FFaa"));
    EXPECT_FALSE(TextStyleSheet::ParseColor("#00FFa"));
}

TEST(TextStyleSheet, CssPropertiesBecomeTextFormats) {
    TextStyleSheet sheet;
    ASSERT_TRUE(
        sheet.Parse(".A { font-size: 14px; text-decoration: underline; margin-left: 5; color: #102030; "
                    "font-family: serif, Arial; kerning: true; text-align: center; font-weight: normal; "
                    "display: inline; }\n"
                    "b { font-size: 0; text-decoration: blink; color: red; kerning: 2x; letter-spacing: -3px; }",
                    10));
    const TextFormatRecord* a = sheet.Lookup(".a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size, 14);
    EXPECT_TRUE(a->Has(TextFormatRecord::kUnderline) && a->underline);
    EXPECT_EQ(a->leftMargin, 5);
    EXPECT_EQ(a->color, 0x102030u);
    EXPECT_EQ(a->font, "_serif,Arial");
    EXPECT_TRUE(a->kerning);
    EXPECT_EQ(a->align, 2);
    EXPECT_TRUE(a->Has(TextFormatRecord::kBold) && !a->bold);
    EXPECT_EQ(a->display, TextStyleSheet::kInline);
    const TextFormatRecord* b = sheet.Lookup("B");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->Has(TextFormatRecord::kSize));
    EXPECT_FALSE(b->Has(TextFormatRecord::kUnderline));
    EXPECT_FALSE(b->Has(TextFormatRecord::kColor));
    EXPECT_TRUE(b->Has(TextFormatRecord::kKerning) && b->kerning);
    EXPECT_EQ(b->letterSpacing, -3);
    EXPECT_EQ(sheet.Lookup("i"), nullptr);
}
