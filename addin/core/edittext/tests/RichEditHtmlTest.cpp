#include <gtest/gtest.h>

#include <string>

#include "FieldFixture.h"
#include "core/edittext/TextStyleSheet.h"

namespace {

std::string Text(RichEdit& edit) { return edit.GetText(0, edit.textLength(), "~"); }

}  // namespace

TEST(RichEditHtml, ReadingByVersionAndFlags) {
    struct Case {
        int version;
        uint32_t flags;
        const char* html;
        const char* text;
    };
    const uint32_t kHtml = RichEdit::kHtml;
    const uint32_t kMulti = RichEdit::kHtml | RichEdit::kMultiline;
    const Case cases[] = {
        {8, 0, "<b>x</b>", "<b>x</b>"},
        {8, kMulti, "<p>a</p><p>b</p>", "a~b~"},
        {8, kHtml, "<p>a</p><p>b</p>", "ab"},
        {6, kHtml, "<p>a</p><p>b</p>", "a~b~"},
        {8, kHtml, "a<x>b</x>c", "abc"},
        {8, kHtml, "a&lt;b&amp;c&unknown;", "a<b&c&unknown;"},
        {8, kMulti, "a<br>b<br/>c", "a~b~c"},
        {8, kHtml, "a<tab>b<sbr>", "a\tb"},
        {8, kMulti, "<li>one</li><li>two</li>", "one~two~"},
        {6, kHtml, "<img src=\"a.png\">x", "x"},
        {7, kHtml, "<img src=\"a.png\">x", " x"},
        {8, kHtml, "ab<b unclosed", "ab"},
        {8, kHtml, "a</b></i>b", "ab"},
    };
    for (const Case& c : cases) {
        auto edit = MakeField(c.version, c.flags);
        EXPECT_TRUE(edit->SetText(c.html, true));
        EXPECT_EQ(Text(*edit), c.text) << c.version << " " << c.html;
    }
}

TEST(RichEditHtml, FontAttributes) {
    struct Case {
        int version;
        const char* html;
        int32_t height;
        uint32_t colour;
    };
    const Case cases[] = {
        {10, "<font size=\"+2\">x</font>", -280, 0xFF000000},
        {10, "<font size=\"-2\">x</font>", -200, 0xFF000000},
        {10, "<font size=\"200\">x</font>", -2540, 0xFF000000},
        {12, "<font size=\"200\">x</font>", -4000, 0xFF000000},
        {10, "<font size=\"0\">x</font>", -20, 0xFF000000},
        {10, "<font color=\"#ff0000\">x</font>", -240, 0xFFFF0000},
        {10, "<font color=\"red\">x</font>", -240, 0xFF000000},
        {10, "<font color=\"FF0000\">x</font>", -240, 0xFF000000},
    };
    for (const Case& c : cases) {
        auto edit = MakeField(c.version, RichEdit::kHtml);
        edit->SetText(c.html, true);
        const CharFormat* f = edit->GetCharFormat(edit->line(0).chars[0].format);
        EXPECT_EQ(f->height, c.height) << c.html;
        EXPECT_EQ(f->colour, c.colour) << c.html;
    }
}

TEST(RichEditHtml, WriterForm) {
    auto edit = MakeField(10, RichEdit::kHtml);
    edit->SetText("a<b", false);
    EXPECT_EQ(edit->GetHtmlText(),
              "<P ALIGN=\"LEFT\"><FONT FACE=\"Times Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
              "KERNING=\"0\">a&lt;b</FONT></P>");
    // Runs that differ only in bold share the FONT element; a return to an outer format closes the inner one.
    edit->SetText("<font size=\"10\">a<b>b</b><font size=\"20\">c</font>d</font>", true);
    std::string html = edit->GetHtmlText();
    EXPECT_NE(html.find("a<B>b</B><FONT SIZE=\"20\">c</FONT>d</FONT></P>"), std::string::npos) << html;
    EXPECT_EQ(html.find("TEXTFORMAT"), std::string::npos);
    edit->SetText("<textformat leftmargin=\"5\" tabstops=\"10,20\">x</textformat>", true);
    EXPECT_EQ(edit->GetHtmlText().rfind("<TEXTFORMAT LEFTMARGIN=\"5\" TABSTOPS=\"10,20\"><P", 0), 0u);
    edit->SetText("<img src=\"a.png\" width=\"5\" align=\"right\">", true);
    EXPECT_NE(edit->GetHtmlText().find("<IMG SRC=\"a.png\" WIDTH=\"5\" ALIGN=\"right\">"), std::string::npos);
}

TEST(RichEditHtml, WrittenHtmlReadsBackToTheSameText) {
    const char* sources[] = {
        "<p align=\"center\"><font face=\"Arial\" size=\"14\" color=\"#112233\">x<b>y</b><i>z</i><u>w</u></font></p>",
        "<p><a href=\"http://a/\" target=\"_blank\">link</a> &amp; more</p><li>item</li>",
        "<textformat indent=\"3\" leading=\"2\" blockindent=\"4\">t\u00e9xt \xf0\x9f\x98\x80</textformat>",
    };
    for (const char* source : sources) {
        auto edit = MakeField(10, RichEdit::kHtml | RichEdit::kMultiline);
        edit->SetText(source, true);
        std::string once = edit->GetHtmlText();
        auto again = MakeField(10, RichEdit::kHtml | RichEdit::kMultiline);
        again->SetText(once.c_str(), true);
        EXPECT_EQ(again->GetHtmlText(), once) << source;
        auto third = MakeField(10, RichEdit::kHtml | RichEdit::kMultiline);
        third->SetText(again->GetHtmlText().c_str(), true);
        EXPECT_EQ(Text(*third), Text(*again));
    }
}

TEST(RichEditHtml, DeepNestingIsReadFlat) {
    std::string html;
    for (int i = 0; i < 100000; ++i) html += "<b>";
    html += "deep";
    for (int i = 0; i < 100000; ++i) html += "</b>";
    html += "after";
    auto edit = MakeField(10, RichEdit::kHtml);
    edit->SetText(html.c_str(), true);
    EXPECT_EQ(Text(*edit), "deepafter");
    EXPECT_NE(edit->GetCharFormat(edit->line(0).chars[0].format)->styleFlags & CharFormat::kBold, 0u);
}

TEST(RichEditHtml, StyleSheetStylesTagsAndClasses) {
    TextStyleSheet sheet;
    ASSERT_TRUE(
        sheet.Parse("p { color: #00ff00; } .big { font-size: 30px; } h1 { font-weight: bold; display: block }", 10));
    auto edit = MakeField(10, RichEdit::kHtml | RichEdit::kMultiline);
    edit->SetStyleSheet(&sheet);
    edit->SetText("<p>g</p><span class=\"big\">B</span><h1>H</h1>x", true);
    EXPECT_EQ(Text(*edit), "g~BH~x");
    EXPECT_EQ(edit->GetCharFormat(edit->line(0).chars[0].format)->colour, 0xFF00FF00u);
    int64_t b = 2;
    int line = 0, offset = 0;
    edit->FindLine(b, &line, &offset);
    EXPECT_EQ(edit->GetCharFormat(edit->line(line).chars[offset].format)->height, -600);
    EXPECT_TRUE(edit->IsReadOnly());
    // The source is kept as it was given, and read again when the sheet changes.
    EXPECT_EQ(edit->GetHtmlText(), "<p>g</p><span class=\"big\">B</span><h1>H</h1>x");
    TextStyleSheet red;
    ASSERT_TRUE(red.Parse("p { color: #ff0000; }", 10));
    edit->SetStyleSheet(&red);
    EXPECT_EQ(edit->GetCharFormat(edit->line(0).chars[0].format)->colour, 0xFFFF0000u);
}

TEST(RichEditHtml, ImageTagsMakeImageRecords) {
    auto edit = MakeField(10, RichEdit::kHtml | RichEdit::kMultiline);
    edit->SetText(
        "<img src=\"lib_symbol\">ab<a href=\"http://x/\" target=\"t\"><img src=\"pic.PNG\" width=\"30\" "
        "height=\"20\" align=\"right\" hspace=\"2\" vspace=\"3\" alt=\"A\" id=\"i1\" checkPolicyFile=\"TRUE\"></a>c",
        true);
    const auto& images = edit->GetImageList();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].position, 0);
    EXPECT_TRUE(images[0].firstInText);
    EXPECT_FALSE(images[0].loadable);
    EXPECT_EQ(images[0].hspace, 8);
    EXPECT_FALSE(images[0].url.has_value());
    const InlineImage& pic = images[1];
    EXPECT_EQ(pic.position, 3);
    EXPECT_FALSE(pic.firstInText);
    EXPECT_TRUE(pic.loadable);
    EXPECT_EQ(pic.width, 30);
    EXPECT_EQ(pic.height, 20);
    EXPECT_EQ(pic.align, InlineImage::kRight);
    EXPECT_EQ(pic.hspace, 2);
    EXPECT_EQ(pic.vspace, 3);
    EXPECT_EQ(pic.alt, "A");
    EXPECT_EQ(pic.instanceName, "i1");
    EXPECT_TRUE(pic.checkPolicyFile);
    EXPECT_EQ(pic.url, "http://x/");
    EXPECT_EQ(pic.target, "t");
    // Deleting a placeholder drops its image; later images move back.
    edit->DeleteRange(0, 2);
    ASSERT_EQ(edit->GetImageList().size(), 1u);
    EXPECT_EQ(edit->GetImageList()[0].position, 1);
    edit->SetText("x", true);
    EXPECT_TRUE(edit->GetImageList().empty());
}

namespace {

struct RecordingLinkHost : RichEdit::LinkHost {
    bool scriptObject = true;
    std::vector<std::string> calls;
    bool HasScriptObject() const override { return scriptObject; }
    void DispatchLinkEvent(const std::string& text) override { calls.push_back("link " + text); }
    void QueueURLRequest(const std::string& url, const std::string& target) override {
        calls.push_back("request " + url + " " + target);
    }
};

}  // namespace

TEST(RichEditHtml, ALinkTakesTheSheetsHoverAndActiveStylesWhileThePointerIsOnIt) {
    TextStyleSheet sheet;
    ASSERT_TRUE(sheet.Parse("a:hover { color: #FF0000; } a:active { color: #00FF00; }", 10));
    auto edit = MakeField(10, RichEdit::kHtml, 2400, 400);
    edit->SetStyleSheet(&sheet);
    edit->SetText("ab<a href=\"http://x/\">cd</a>e<a href=\"http://y/\">f</a>", true);
    const auto colour = [&](int64_t i) {
        int line = 0, offset = 0;
        edit->FindLine(i, &line, &offset);
        return edit->GetCharFormat(edit->line(line).chars[static_cast<size_t>(offset)].format)->colour;
    };
    const uint32_t plain = colour(2);
    constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
    // Pointer steps: the point, the button, whether the field changed, then the colours of
    // "b", "c", "d", "e" and "f".
    struct Step {
        int x, y;
        bool pressed;
        bool changed;
        uint32_t colours[5];
    } steps[] = {
        {130, 100, false, false, {plain, plain, plain, plain, plain}},  // over "b", no link
        {250, 100, false, true, {plain, kRed, kRed, plain, plain}},     // "c": the whole link hovers
        {350, 100, false, false, {plain, kRed, kRed, plain, plain}},    // "d": the same link
        {350, 100, true, true, {plain, kGreen, kGreen, plain, plain}},  // pressed
        {550, 100, false, true, {plain, plain, plain, plain, plain}},   // "e"
        {650, 100, false, true, {plain, plain, plain, plain, kRed}},    // "f": another link
        {650, 1000, false, true, {plain, plain, plain, plain, plain}},  // below the field
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.x) + "," + std::to_string(step.y) + (step.pressed ? " pressed" : ""));
        EXPECT_EQ(edit->UpdateLinkHover(step.x, step.y, step.pressed), step.changed);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(colour(i + 1), step.colours[i]) << "character " << i + 1;
    }
    // New text drops the styled range; the next move styles the new text's link.
    ASSERT_TRUE(edit->UpdateLinkHover(250, 100, false));
    edit->SetText("ab<a href=\"http://z/\">cd</a>", true);
    EXPECT_EQ(colour(2), plain);
    EXPECT_TRUE(edit->UpdateLinkHover(250, 100, false));
    EXPECT_EQ(colour(3), kRed);
    // Letting the sheet go gives the link its own formats back; without a sheet nothing hovers.
    edit->SetStyleSheet(nullptr);
    EXPECT_EQ(colour(3), plain);
    EXPECT_FALSE(edit->UpdateLinkHover(250, 100, false));
    EXPECT_EQ(colour(3), plain);
    // A link that wraps onto the next lines hovers whole, from either line, and stops at the plain
    // text after it.
    auto wrapped = MakeField(10, RichEdit::kHtml | RichEdit::kMultiline | RichEdit::kWordWrap, 1000, 2000);
    wrapped->SetStyleSheet(&sheet);
    wrapped->SetText("<a href=\"http://w/\">aaa bbb ccc ddd</a> eee", true);
    ASSERT_GE(wrapped->lineCount(), 2);
    const auto wrappedColour = [&](int64_t i) {
        int line = 0, offset = 0;
        wrapped->FindLine(i, &line, &offset);
        return wrapped->GetCharFormat(wrapped->line(line).chars[static_cast<size_t>(offset)].format)->colour;
    };
    for (const int y : {100, 100 + wrapped->GetLineMetrics(0).height}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(wrapped->UpdateLinkHover(130, y, false) || wrappedColour(0) == kRed);
        for (int64_t i = 0; i < 15; ++i) EXPECT_EQ(wrappedColour(i), kRed) << "character " << i;
        EXPECT_EQ(wrappedColour(16), plain);
    }
    wrapped->SetStyleSheet(nullptr);
}

TEST(RichEditHtml, LinksUnderThePointAndTheirActivation) {
    auto edit = MakeField(10, RichEdit::kHtml, 2400, 400);
    edit->SetText("ab<a href=\"http://x/\" target=\"w\">cd</a>e", true);
    std::string target;
    EXPECT_EQ(edit->GetLinkAtPoint(130, 100, &target), nullptr);
    const char* url = edit->GetLinkAtPoint(250, 100, &target);
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "http://x/");
    EXPECT_EQ(target, "w");
    EXPECT_EQ(edit->GetLinkAtPoint(2000, 100, &target), nullptr);
    auto plain = MakeField(10, 0);
    plain->SetText("<a href=\"x\">cd</a>", true);
    EXPECT_EQ(plain->GetLinkAtPoint(10, 100, &target), nullptr);
    RecordingLinkHost host;
    RichEdit::ActivateLink(host, "  EVENT:hello", "");
    RichEdit::ActivateLink(host, "http://x/", "");
    RichEdit::ActivateLink(host, "http://x/", "w");
    host.scriptObject = false;
    RichEdit::ActivateLink(host, "event:hello", "");
    RichEdit::ActivateLink(host, "", "w");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"link hello", "request http://x/ _self", "request http://x/ w",
                                                    "request event:hello _self"}));
}

TEST(RichEditHtml, SettingTheSameTextAgainChangesNothing) {
    auto edit = MakeField(10, RichEdit::kHtml | RichEdit::kMultiline);
    EXPECT_TRUE(edit->SetText("", true));  // the first setting always counts
    EXPECT_TRUE(edit->SetText("<b>x</b>", true));
    EXPECT_FALSE(edit->SetText(edit->GetHtmlText().c_str(), true));
    EXPECT_TRUE(edit->SetText("<b>y</b>", true));
    auto plain = MakeField(10, RichEdit::kMultiline);
    EXPECT_TRUE(plain->SetText("a\rb", false));
    EXPECT_FALSE(plain->SetText("a\nb", true));  // line ends match each other
    EXPECT_FALSE(plain->SetText("a\rb", false));
    plain->SetSelection(1, 1);
    EXPECT_TRUE(plain->SetText("a\rb", false));  // compared only with the caret at the start
}

// Format runs: a change of character format or of paragraph format ends a run; ranges are held to
// the text, and an empty or inverted one has none.
TEST(RichEditHtml, FormatRunsEndWhereEitherFormatChanges) {
    auto edit = MakeField(10, RichEdit::kHtml | RichEdit::kMultiline, 6000);
    edit->SetText("<p>a<b>bc</b>d</p><p align=\"right\">de</p>", true);
    ASSERT_EQ(edit->GetText(0, edit->textLength()), "abcd\rde\r");
    using Runs = std::vector<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(edit->GetFormatRuns(0, edit->textLength()), (Runs{{0, 1}, {1, 3}, {3, 5}, {5, 8}}));
    EXPECT_EQ(edit->GetFormatRuns(2, 6), (Runs{{2, 3}, {3, 5}, {5, 6}}));
    EXPECT_EQ(edit->GetFormatRuns(-4, 2), (Runs{{0, 1}, {1, 2}}));
    EXPECT_EQ(edit->GetFormatRuns(6, 100), (Runs{{6, 8}}));
    EXPECT_TRUE(edit->GetFormatRuns(3, 3).empty());
    EXPECT_TRUE(edit->GetFormatRuns(5, 2).empty());
    EXPECT_TRUE(edit->GetFormatRuns(20, 30).empty());
}
