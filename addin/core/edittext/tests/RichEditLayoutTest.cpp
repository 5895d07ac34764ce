#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "FieldFixture.h"
#include "core/edittext/EditTextRecord.h"
#include "core/edittext/LineBreakClasses.h"

TEST(RichEditLayout, BreakClassTablesHoldTheListedUnits) {
    int after = 0, before = 0, prefix = 0, suffix = 0;
    for (int c = 0; c < 65536; ++c) {
        after += LineBreakClasses::IsNoBreakAfter(static_cast<uint16_t>(c));
        before += LineBreakClasses::IsNoBreakBefore(static_cast<uint16_t>(c));
        prefix += LineBreakClasses::IsPrefix(static_cast<uint16_t>(c));
        suffix += LineBreakClasses::IsSuffix(static_cast<uint16_t>(c));
    }
    EXPECT_EQ(after, 44);
    EXPECT_EQ(before, 119);
    EXPECT_EQ(prefix, 35);
    EXPECT_EQ(suffix, 18);
}

TEST(RichEditLayout, BreakOpportunitiesByVersion) {
    struct Case {
        int version;
        std::u16string text;
        int index;
        bool expected;
    };
    const Case cases[] = {
        {5, u"a b", 1, true},       {5, u"ab", 0, false},      {8, u"a b", 0, true},      {8, u"a b", 1, true},
        {8, u"a\u00A0b", 0, false}, {9, u"\u4E00)", 0, false}, {10, u"\u4E00)", 0, true}, {9, u"\u4E00\u4E01", 0, true},
        {10, u"(\u4E00", 0, false}, {8, u"$1", 0, false},      {8, u"1%", 0, false},      {10, u"ab", 1, false},
    };
    for (const Case& c : cases) {
        auto edit = MakeField(c.version, 0);
        edit->InsertText(c.text, false);
        EXPECT_EQ(edit->CanBreakAfter(c.index), c.expected) << c.version << " " << c.index;
    }
}

TEST(RichEditLayout, WordWrapBreaksAtSpacesAndInsideLongWords) {
    struct Case {
        const char* text;
        int width;
        const char* lines;
    };
    // 120 twips a character.
    const Case cases[] = {
        {"aaa bbb ccc", 900, "aaa bbb |ccc"}, {"aaa   bbb", 480, "aaa   |bbb"},
        {"abcdefghij", 600, "abcde|fghij"},   {"abc", 60, "a|b|c"},
        {"aa bb\ncc", 3000, "aa bb~|cc"},     {"ab cd\n", 3000, "ab cd~|"},
    };
    for (const Case& c : cases) {
        auto edit = MakeField(10, RichEdit::kWordWrap | RichEdit::kMultiline, c.width);
        edit->SetText(c.text, false);
        EXPECT_EQ(Lines(*edit), c.lines) << c.text;
    }
}

namespace {

// The glyph renderer's side as a test gives it: when on, every glyph but blanks is 120 twips wider
// than its advance, and the pens it was asked at are kept.
class WideningHost : public RichEdit::GlyphRendererHost, public DeviceGlyphFit {
public:
    bool on = false;
    std::vector<double> pens;

    bool UpdateGlyphRenderer(RichEdit&, DeviceGlyphFit** fit) override {
        *fit = on ? this : nullptr;
        const bool changed = on != m_was;
        m_was = on;
        return changed;
    }
    double FitAdvance(const EmbeddedFont&, const CharFormat&, uint16_t, double advance, double x) override {
        pens.push_back(x);
        return advance + 120;
    }
    bool FindWidth(const EmbeddedFont&, const CharFormat&, int32_t, int32_t, const uint16_t*, int, double*) override {
        return false;
    }
    void KeepWidth(const EmbeddedFont&, const CharFormat&, int32_t, int32_t, const uint16_t*, int, double) override {}

private:
    bool m_was = false;
};

}  // namespace

// A space and an 'a' of an em of 1024, with layout: 0 and 1024 units of advance.
EmbeddedFont SpaceAndAFont() {
    static const uint8_t kFont[] = {6, 0, 7, 0, 8, 0, 0, 0, 0x20, 0, 0x61, 0, 0x20, 3, 200, 0, 0, 0, 0, 0, 0, 4};
    EmbeddedFont font;
    font.glyphCount = 2;
    font.wideCodes = true;
    font.hasLayout = true;
    font.data = kFont;
    font.length = sizeof kFont;
    return font;
}

// A field whose glyphs the glyph renderer draws measures them as it fits them: the characters
// stand at the fitted pens and the lines break where the fitted words no longer fit. A space and
// an 'a' of an em of 1024: 0 and 1024 units, 240 twips at the field's size.
TEST(RichEditLayout, FittedAdvancesPlaceTheCharactersAndBreakTheLines) {
    EmbeddedFont font = SpaceAndAFont();
    auto edit = MakeField(10, RichEdit::kWordWrap | RichEdit::kMultiline | RichEdit::kEmbeddedFonts, 1000);
    edit->SetFontSource([&font](const CharFormat&) { return &font; });
    auto owned = std::make_unique<WideningHost>();
    WideningHost* host = owned.get();
    edit->SetGlyphRendererHost(std::move(owned));
    edit->SetText("aa aa aa", false);
    EXPECT_EQ(Lines(*edit), "aa aa |aa");
    EXPECT_EQ(edit->GetCharX(0, 4, nullptr, true), 3 * 240);

    host->on = true;
    EXPECT_TRUE(edit->UpdateGlyphRenderer()) << "measuring changed: laid out again";
    EXPECT_EQ(Lines(*edit), "aa |aa |aa");
    EXPECT_EQ(edit->GetCharX(0, 1, nullptr, true), 360);
    EXPECT_EQ(edit->GetCharX(1, 3, nullptr, true), 720);
    // The second 'a' of a line was fitted with its pen behind the first.
    EXPECT_NE(std::find(host->pens.begin(), host->pens.end(), 360.0), host->pens.end());
    EXPECT_FALSE(edit->UpdateGlyphRenderer());

    host->on = false;
    EXPECT_TRUE(edit->UpdateGlyphRenderer());
    EXPECT_EQ(Lines(*edit), "aa aa |aa");
}

// Layout measures a character at a time, so a kerning pair is found across the measured ranges:
// 'a' then 'a' of an em of 1024 kern by -512 units, -120 twips at the field's size.
TEST(RichEditLayout, KerningPairsApplyBetweenTheCharactersOfALine) {
    EmbeddedFont font = SpaceAndAFont();
    font.kerning[(uint32_t{'a'} << 16) | 'a'] = -512;
    auto edit = MakeField(10, RichEdit::kMultiline | RichEdit::kHtml | RichEdit::kEmbeddedFonts, 2400);
    edit->SetFontSource([&font](const CharFormat&) { return &font; });
    edit->SetText("<textformat><font kerning=\"1\">aaa a</font></textformat>", true);
    EXPECT_EQ(edit->GetCharX(0, 1, nullptr, true), 120);
    EXPECT_EQ(edit->GetCharX(0, 3, nullptr, true), 120 + 120 + 240);
    EXPECT_EQ(edit->GetCharX(0, 5, nullptr, true), 120 + 120 + 240 + 240);
    // Without the kerning flag the pairs are not applied.
    edit->SetText("aaa", false);
    EXPECT_EQ(edit->GetCharX(0, 3, nullptr, true), 3 * 240);
}

TEST(RichEditLayout, TabsAndAlignment) {
    auto edit = MakeField(10, RichEdit::kMultiline | RichEdit::kHtml, 2400);
    edit->SetText("<p align=\"right\">ab</p><p align=\"center\">ab</p><textformat tabstops=\"30\">a\tb</textformat>",
                  true);
    EXPECT_EQ(edit->GetCharX(0, 0, nullptr, false), 2400 - 240 - 1);
    EXPECT_EQ(edit->GetCharX(1, 0, nullptr, false), (2400 - 240) / 2);
    EXPECT_EQ(edit->GetCharX(2, 2, nullptr, false), 600);
    // Without stops a tab goes to the next multiple of four middles (4 x 120).
    auto plain = MakeField(10, 0);
    plain->SetText("a\tb", false);
    EXPECT_EQ(plain->GetCharX(0, 2, nullptr, false), 480);
}

TEST(RichEditLayout, JustifyStretchesLinesButNotTheFieldsLastOrOneEndingInALineFeed) {
    auto edit = MakeField(10, RichEdit::kWordWrap | RichEdit::kMultiline | RichEdit::kHtml, 1200);
    edit->SetText("<p align=\"justify\">aa bb cc dd</p>", true);
    ASSERT_GE(edit->lineCount(), 2);
    // "aa bb cc " fits 1080 of 1200 less trailing space: 960 stretched by 240 over 2 spaces.
    EXPECT_EQ(Lines(*edit).substr(0, 9), "aa bb cc ");
    EXPECT_EQ(edit->GetCharX(0, 3, nullptr, false), 360 + 120);
    EXPECT_EQ(edit->GetCharX(0, 6, nullptr, false), 720 + 240);
    EXPECT_EQ(edit->GetCharX(1, 0, nullptr, false), 0);
    // A line ending in a carriage return (a soft break) stretches, 600 over its one space; one
    // ending in a line feed (a paragraph's end or a break) does not.
    struct Case {
        const char* html;
        int x;
    };
    const Case cases[] = {
        {"<p align=\"justify\">aa bb<sbr>x</p>", 360 + 600},
        {"<p align=\"justify\">aa bb</p><p>x</p>", 360},
        {"<p align=\"justify\">aa bb<br>x</p>", 360},
    };
    for (const Case& c : cases) {
        auto field = MakeField(10, RichEdit::kWordWrap | RichEdit::kMultiline | RichEdit::kHtml, 1200);
        field->SetText(c.html, true);
        ASSERT_GE(field->lineCount(), 2) << c.html;
        EXPECT_EQ(field->GetCharX(0, 3, nullptr, false), c.x) << c.html;
    }
}

namespace {

// The fixed device with the selected format's letter spacing after every character, as the
// platform's device measures it.
class SpacedDevice : public FixedDevice {
public:
    using FixedDevice::FixedDevice;
    static std::unique_ptr<Device> Make(DeviceOwner* owner) { return std::make_unique<SpacedDevice>(owner); }

protected:
    double PlatformMeasureText(const uint16_t* chars, int count) override {
        return FixedDevice::PlatformMeasureText(chars, count) + static_cast<double>(count) * m_spacing;
    }
    void PlatformSelectFont(CharFormat& format, int version) override {
        FixedDevice::PlatformSelectFont(format, version);
        m_spacing = format.letterSpacing;
    }

private:
    int m_spacing = 0;
};

}  // namespace

// A justified line ends with its last glyph at the right limit: the letter spacing after that
// glyph does not count. Characters of 120 + 60 twips: "aa bb" spans 900, 840 without the last
// spacing, so its one space takes 1200 - 840.
TEST(RichEditLayout, JustifyLeavesOutTheLastCharactersLetterSpacing) {
    RichEdit edit(&SpacedDevice::Make, nullptr, 10);
    edit.SetFlags(RichEdit::kWordWrap | RichEdit::kMultiline | RichEdit::kHtml);
    edit.SetEditRect({0, 1200, 0, 2000});
    edit.SetText("<p align=\"justify\"><font letterspacing=\"3\">aa bb</font><sbr>x</p>", true);
    ASSERT_GE(edit.lineCount(), 2);
    EXPECT_EQ(edit.GetCharX(0, 3, nullptr, false), 540 + 360);
}

TEST(RichEditLayout, VerticalScrollLimits) {
    auto edit = MakeField(10, RichEdit::kMultiline, 2400, 500);
    edit->SetText("1\n2\n3\n4\n5", false);
    EXPECT_EQ(edit->lineCount(), 5);
    EXPECT_EQ(edit->GetMaxScroll(), 3);
    edit->SetScroll(99);
    EXPECT_EQ(edit->scroll(), 3);
    edit->SetScroll(0);
    EXPECT_EQ(edit->scroll(), 0);
    EXPECT_EQ(edit->GetBottomScroll(), 2);
    // Read-only text ending in a paragraph character: the empty last line does not count.
    auto ro = MakeField(10, RichEdit::kMultiline | RichEdit::kReadOnly, 2400, 500);
    ro->SetText("1\n2\n3\n", false);
    EXPECT_EQ(ro->lineCount(), 4);
    EXPECT_EQ(ro->GetMaxScroll(), 1);
    EXPECT_EQ(ro->GetTextHeight(), 3 * 240);
    auto zero = MakeField(10, 0);
    zero->SetScroll(0);
    EXPECT_EQ(zero->scroll(), 0);
}

TEST(RichEditLayout, HorizontalScrollFollowsTheCaretInQuarterSteps) {
    auto edit = MakeField(10, 0, 1200, 400);
    edit->SetText("0123456789abcdefghij", false);
    edit->SetSelection(20, 20);
    // The caret at 2400 passes 1196: 1204 rounded up to the next multiple of 300.
    EXPECT_EQ(edit->hscroll(), 1500);
    edit->SetSelection(0, 0);
    EXPECT_EQ(edit->hscroll(), 0);
    edit->SetHScroll(100000);
    EXPECT_EQ(edit->hscroll(), edit->GetMaxHScroll());
    EXPECT_EQ(edit->GetMaxHScroll(), 2400 + 300 - 1200);
}

TEST(RichEditLayout, PointsMapToCharacters) {
    auto edit = MakeField(10, RichEdit::kMultiline, 2400, 2000);
    edit->SetText("abcd\nef", false);
    int line = 0, offset = 0;
    edit->FindCharAtPoint(130, 10, &line, &offset, false, false);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(offset, 1);
    edit->FindCharAtPoint(230, 10, &line, &offset, true, false);
    EXPECT_EQ(offset, 2);
    edit->FindCharAtPoint(10, 250, &line, &offset, true, false);
    EXPECT_EQ(line, 1);
    edit->FindCharAtPoint(10, 1999, &line, &offset, true, true);
    EXPECT_EQ(line, -1);
}

TEST(RichEditLayout, ScrollChangesQueueOneNotificationAtATime) {
    auto edit = MakeField(10, RichEdit::kMultiline, 2400, 500);
    int queued = 0;
    edit->SetScrollQueue([&queued] { ++queued; });
    edit->SetText("1\n2\n3\n4\n5", false);
    EXPECT_EQ(queued, 1);  // the maximum scroll changed
    edit->SetScroll(2);
    EXPECT_EQ(queued, 1);  // still pending
    edit->ScrollNotificationRan();
    edit->SetScroll(2);
    EXPECT_EQ(queued, 1);  // nothing changed since the last report
    edit->SetScroll(1);
    EXPECT_EQ(queued, 2);
    auto old = MakeField(5, RichEdit::kMultiline, 2400, 500);
    old->SetScrollQueue([&queued] { ++queued; });
    old->SetText("1\r2\r3\r4", false);
    EXPECT_EQ(queued, 2);
}

TEST(RichEditLayout, ScriptQueriesInPixels) {
    // Text at 6 pixels a character, lines 12 pixels high; script points are taken 1 left, 2 up.
    auto edit = MakeField(10, RichEdit::kMultiline, 2400, 2000);
    edit->SetText("abcd\nef", false);
    EXPECT_EQ(edit->GetLineIndexAtPoint(5, 5), 0);
    EXPECT_EQ(edit->GetLineIndexAtPoint(5, 16), 1);
    EXPECT_EQ(edit->GetLineIndexAtPoint(5, 90), 1);  // below every line: the last
    EXPECT_EQ(edit->GetLineIndexAtPoint(-5, 5), -1);
    EXPECT_EQ(edit->GetCharIndexAtPoint(8, 5), 1);
    EXPECT_EQ(edit->GetCharIndexAtPoint(60, 5), -1);  // right of the line's end
    EXPECT_EQ(edit->GetCharIndexAtPoint(8, 16), 6);
    EXPECT_EQ(edit->GetInsertionIndexAtPoint(8, 16), 6);
    EXPECT_EQ(edit->GetInsertionIndexAtPoint(8, 90), edit->textLength());
    RichEdit::Rect box;
    ASSERT_TRUE(edit->GetCharBoundaries(1, &box, false));
    EXPECT_EQ(box, (RichEdit::Rect{120, 240, 0, 240}));
    EXPECT_FALSE(edit->GetCharBoundaries(7, &box, false));
    EXPECT_TRUE(edit->GetCharBoundaries(7, &box, true));
    EXPECT_FALSE(edit->GetCharBoundaries(8, &box, true));
    RichEdit::PixelMetrics m = edit->GetLineMetricsInPixels(0);
    EXPECT_DOUBLE_EQ(m.width, 24);
    EXPECT_DOUBLE_EQ(m.height, 12);
    EXPECT_DOUBLE_EQ(m.ascent, 9.6);
    auto empty = MakeField(10, 0);
    EXPECT_EQ(empty->GetInsertionIndexAtPoint(5, 5), 0);
}

// 12-pixel lines are 240 twips high; an image 50 pixels high with the default vertical space
// of 8 is a box of 1320 twips, so it stands beside the lines whose tops lie above 1320.
TEST(RichEditLayout, LinesBesideAnImageStartPastItsBox) {
    struct Case {
        int version;
        const char* images;
        const char* paragraph;    // opening tag around the text
        std::vector<int> starts;  // x of each line's first character, twips
    };
    const char* left100 = "<img src=\"a.png\" width=\"100\" height=\"50\">";
    const char* left50 = "<img src=\"b.png\" width=\"50\" height=\"50\">";
    const std::string two = std::string(left100) + left50;
    const Case cases[] = {
        // (100 + 2 * 8) pixels beside the box, then the text's own margin.
        {10, left100, "<p>", {2320, 2320, 2320, 2320, 2320, 2320, 0, 0, 0, 0, 0, 0}},
        // A margin larger than nothing but smaller than the box is part of the indent.
        {10,
         left100,
         "<textformat leftmargin=\"10\">",
         {2520, 2520, 2520, 2520, 2520, 2520, 200, 200, 200, 200, 200, 200}},
        // From version 9 a second image on the same side stacks below the first.
        {9, two.c_str(), "<p>", {2320, 2320, 2320, 2320, 2320, 2320, 1320, 1320, 1320, 1320, 1320, 0}},
        // Before, both start below the first line and the later one's indent wins.
        {8, two.c_str(), "<p>", {2320, 1320, 1320, 1320, 1320, 1320, 1320, 0, 0, 0, 0, 0}},
        // A right image leaves the left side alone.
        {10,
         "<img src=\"a.png\" width=\"100\" height=\"50\" align=\"right\">",
         "<p>",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto edit = MakeField(c.version, RichEdit::kMultiline | RichEdit::kHtml, 4800, 4000);
        std::string html = std::string(c.paragraph) + c.images;
        for (char l = 'a'; l < 'a' + 12; ++l) html += std::string(1, l) + (l < 'a' + 11 ? "<br>" : "");
        edit->SetText(html.c_str(), true);
        ASSERT_EQ(edit->lineCount(), 12) << html << " " << Lines(*edit);
        for (int l = 0; l < 12; ++l)
            EXPECT_EQ(edit->GetCharX(l, 0, nullptr, true), c.starts[static_cast<size_t>(l)])
                << c.version << " " << html << " line " << l;
    }
}

TEST(RichEditLayout, WrappedTextFlowsAroundAnImageAndKeepsDoingSoAfterEdits) {
    // 40 characters fit the 4800-twip field; beside a right image of 100 pixels, 20.
    auto edit = MakeField(10, RichEdit::kMultiline | RichEdit::kWordWrap | RichEdit::kHtml, 4800, 8000);
    std::string words;
    for (int i = 0; i < 40; ++i) words += "abcd ";
    edit->SetText(("<img src=\"a.png\" width=\"100\" height=\"50\" align=\"right\">" + words).c_str(), true);
    auto widths = [&edit] {
        std::vector<int> out;
        for (int l = 0; l < edit->lineCount(); ++l) {
            int count = edit->line(l).count();
            while (count > 0 && edit->line(l).chars[static_cast<size_t>(count - 1)].code == ' ') --count;
            out.push_back(edit->GetCharX(l, count, nullptr, true) - edit->GetCharX(l, 0, nullptr, true));
        }
        return out;
    };
    std::vector<int> before = widths();
    ASSERT_GE(before.size(), 8u) << Lines(*edit);
    for (size_t l = 0; l < 6; ++l) EXPECT_LE(before[l], 4800 - 2320) << "line " << l << " " << Lines(*edit);
    EXPECT_GT(before[6], 4800 - 2320) << Lines(*edit);
    // Typing at the end lays the field out again; the lines beside the image stay narrow.
    edit->SetSelection(edit->textLength(), edit->textLength());
    edit->InsertText(u"zz", false);
    std::vector<int> after = widths();
    for (size_t l = 0; l < 6; ++l) EXPECT_EQ(after[l], before[l]) << "line " << l;
    // Deleting the placeholder takes the image and its indents away.
    edit->SetSelection(0, 1);
    edit->InsertText(u"", false);
    EXPECT_TRUE(edit->GetImageList().empty());
    EXPECT_GT(widths()[0], 4800 - 2320) << Lines(*edit);
}

// Past the first 256 images a field keeps the placeholders but flows no text around them (and
// shows them not), so a text of many images still lays out in time linear in its length.
TEST(RichEditLayout, OnlyTheFirstImagesOfAFieldIndentItsLines) {
    auto edit = MakeField(10, RichEdit::kMultiline | RichEdit::kHtml, 4800, 4000);
    std::string html;
    const int count = static_cast<int>(InlineImage::kMaxShown) + 44;
    for (int i = 0; i < count; ++i)
        html += "<img src=\"a.png\" width=\"10\" height=\"1\" hspace=\"0\" vspace=\"0\">a<br>";
    edit->SetText(html.c_str(), true);
    ASSERT_EQ(edit->GetImageList().size(), static_cast<size_t>(count));
    ASSERT_GE(edit->lineCount(), count);
    for (int l = 0; l < count; ++l) {
        const bool shown = l < static_cast<int>(InlineImage::kMaxShown);
        EXPECT_EQ(edit->GetCharX(l, 0, nullptr, true), shown ? 200 : 0) << "line " << l;
    }
    EXPECT_EQ(edit->GetImageAtPoint(10, 10), &edit->GetImageList()[0]);
}

// A field from a record of version 9 or later takes script points one pixel right and one up
// instead of one left and two up: the second line starts one pixel higher, and a character one
// pixel further left is the same character two pixels further right.
TEST(RichEditLayout, RecordFieldsOfVersion9TakeScriptPointsElsewhere) {
    auto firstPixelOfLine1 = [](int version) {
        EditTextRecord record;
        record.flags = RichEdit::kMultiline;
        record.height = 240;
        auto edit = std::make_unique<RichEdit>(
            &FixedDevice::Make, record, RichEdit::Rect{0, 2400, 0, 2000},
            [](const EditTextRecord&) { return std::optional<RichEdit::RecordFont>(); }, version);
        edit->SetText("abcd\nef", false);
        edit->SetEditRect({0, 2400, 0, 2000});
        for (int py = 0; py < 100; ++py)
            if (edit->GetLineIndexAtPoint(5, py) == 1) return py;
        return -1;
    };
    const int older = firstPixelOfLine1(8), newer = firstPixelOfLine1(9);
    ASSERT_GT(older, 0);
    EXPECT_EQ(newer, older - 1);
}

namespace {

// The fixed device that writes down what the field draws: each text run with its x and colour,
// and the colour of each line.
class RecordingDevice : public FixedDevice {
public:
    using FixedDevice::FixedDevice;
    static std::unique_ptr<Device> Make(DeviceOwner* owner) { return std::make_unique<RecordingDevice>(owner); }
    void DrawLine(int, int, int, int, uint32_t color) override { lines.push_back(color); }
    struct Run {
        std::string text;
        int x;
        uint32_t color;
    };
    static inline std::vector<Run> runs;
    static inline std::vector<uint32_t> lines;

protected:
    void PlatformDrawText(const uint16_t* chars, int count, uint32_t color, int x, int) override {
        std::string text;
        for (int i = 0; i < count; ++i) text.push_back(static_cast<char>(chars[i]));
        runs.push_back({text, x, color});
    }
};

}  // namespace

// A justified line of version 8 and later draws each word where the stretched layout put it; an
// older one draws the run whole.
TEST(RichEditLayout, JustifiedLinesDrawEachWordAtItsPlace) {
    for (const int version : {7, 8}) {
        RecordingDevice::runs.clear();
        auto edit = std::make_unique<RichEdit>(&RecordingDevice::Make, nullptr, version);
        edit->SetFlags(RichEdit::kMultiline | RichEdit::kWordWrap | RichEdit::kHtml);
        edit->SetEditRect({0, 1500, 0, 2000});
        edit->SetText("<p align=\"justify\">aa bb cc dd ee ff gg</p>", true);
        edit->Draw(nullptr);
        ASSERT_FALSE(RecordingDevice::runs.empty());
        const RecordingDevice::Run& first = RecordingDevice::runs[0];
        if (version == 7) {
            EXPECT_GT(first.text.size(), 3u) << first.text;
            continue;
        }
        EXPECT_EQ(first.text, "aa ");
        ASSERT_GT(RecordingDevice::runs.size(), 1u);
        // The second word starts where the field puts its first character.
        EXPECT_EQ(RecordingDevice::runs[1].x, edit->GetCharX(0, 3, nullptr, false)) << version;
    }
}

// Until version 8 the caret takes the colour of the line's last run, later the current format's.
TEST(RichEditLayout, TheCaretsColourByVersion) {
    for (const int version : {8, 9}) {
        RecordingDevice::lines.clear();
        auto edit = std::make_unique<RichEdit>(&RecordingDevice::Make, nullptr, version);
        edit->SetFlags(RichEdit::kMultiline | RichEdit::kHtml);
        edit->SetEditRect({0, 2400, 0, 2000});
        edit->SetText("<font color=\"#FF0000\">red</font>", true);
        edit->SetSelection(0, 0);
        edit->SetCaretShown(true);
        edit->Draw(nullptr);
        ASSERT_FALSE(RecordingDevice::lines.empty()) << version;
        const uint32_t caret = RecordingDevice::lines.back();
        if (version == 8)
            EXPECT_EQ(caret & 0xFFFFFFu, 0xFF0000u);
        else
            EXPECT_NE(caret & 0xFFFFFFu, 0xFF0000u);
    }
}
