// Text fields defined in movies: the record read field by field as the movie writer lays it out,
// records cut short refused, and a field made from a movie's character with its font.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/edittext/EditTextRecord.h"
#include "core/edittext/RichEdit.h"
#include "core/edittext/testing/FixedDevice.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"

namespace {

using Font = RichEdit::RecordFont;

std::string Face(const CharFormat& f) { return f.font->utf8Name().c_str(); }

EditTextRecord ReadBack(const DwzEditText& field) {
    const std::vector<uint8_t> bytes = DwzWriter::EditTextRecordBytes(field);
    EditTextRecord record;
    EXPECT_TRUE(EditTextRecord::Read(bytes.data(), bytes.size(), &record));
    return record;
}

std::unique_ptr<RichEdit> Field(const EditTextRecord& record, const RichEdit::RecordFontLookup& fonts = {}) {
    return std::make_unique<RichEdit>(&FixedDevice::Make, record, RichEdit::Rect{0, 4000, 0, 600}, fonts, 8);
}

// Each optional field of the record lands where the field keeps it.
TEST(RichEditRecordTest, RecordFieldsBecomeTheFieldsStateAndFormat) {
    DwzEditText full;
    full.flags = RichEdit::kMultiline | RichEdit::kWordWrap | RichEdit::kBorder | RichEdit::kAutoSizeFlag;
    full.fontId = 3;
    full.height = 360;
    full.rgba = 0x11223380u;
    full.maxLength = 12;
    full.layout = DwzEditText::Layout{2, 40, 60, 20, -10};
    full.variableName = "/game:score";
    full.initialText = "hello";
    EditTextRecord record = ReadBack(full);
    ASSERT_TRUE(record.fontId.has_value());
    EXPECT_EQ(*record.fontId, 3);
    auto edit = Field(record, [](const EditTextRecord& r) -> std::optional<Font> {
        if (r.fontId != 3) return std::nullopt;
        return Font{Font::kWithLayout, "Serif", 0x01 | 0x02 | 0x40 | 0x80};
    });
    EXPECT_EQ(edit->flags() & 0xFFFF, record.flags);
    EXPECT_NE(edit->flags() & RichEdit::kBackground, 0u) << "the border brings the background";
    EXPECT_EQ(edit->autoSize(), 1);
    EXPECT_EQ(edit->currentParaFormat().align, ParaFormat::kCenter);
    EXPECT_EQ(edit->currentParaFormat().leftMargin, 40);
    EXPECT_EQ(edit->currentParaFormat().rightMargin, 60);
    EXPECT_EQ(edit->currentParaFormat().indent, 20);
    EXPECT_EQ(edit->currentParaFormat().leading, -10);
    const CharFormat& f = edit->currentFormat();
    EXPECT_EQ(Face(f), "Serif");
    EXPECT_EQ(f.height, -360);
    EXPECT_EQ(f.colour, 0x80112233u) << "RGBA becomes ARGB";
    EXPECT_EQ(f.styleFlags, 0x01u | 0x02u | 0x40u) << "bold, italic and double-byte only";
    EXPECT_EQ(edit->lineCount(), 1);
    EXPECT_EQ(edit->textLength(), 0);
    EXPECT_EQ(edit->fieldBounds(), (RichEdit::Rect{0, 4000, 0, 600}));
}

TEST(RichEditRecordTest, FontKindsAndHtmlDecideFaceAndStyle) {
    struct Case {
        const char* what;
        std::optional<Font> font;
        bool html;
        std::string face;
        uint32_t style;
    } cases[] = {
        {"font with layout", Font{Font::kWithLayout, "Sans", 0x03}, false, "Sans", 0x03},
        {"font with layout in html keeps only double-byte", Font{Font::kWithLayout, "Sans", 0x43}, true, "Sans", 0x40},
        {"oldest font: style from the information byte", Font{Font::kOldest, "Old", 0x06}, false, "Old", 0x03},
        {"oldest font in 32..47 is double-byte", Font{Font::kOldest, "Old", 0x22}, false, "Old", 0x41},
        {"oldest font in html: no style", Font{Font::kOldest, "Old", 0x06}, true, "Old", 0x00},
        {"text-library font: no name or style", Font{Font::kTextLibrary, "Lib", 0x03}, false, "", 0x00},
        {"a font id that resolves to nothing", std::nullopt, false, "", 0x00},
    };
    for (const Case& c : cases) {
        DwzEditText field;
        field.flags = c.html ? uint16_t(RichEdit::kHtml) : uint16_t(0);
        field.fontId = 7;
        field.height = 200;
        field.layout = DwzEditText::Layout{1, 0, 0, 0, 0};
        auto edit = Field(ReadBack(field), [&](const EditTextRecord&) { return c.font; });
        EXPECT_EQ(Face(edit->currentFormat()), c.face) << c.what;
        EXPECT_EQ(edit->currentFormat().styleFlags, c.style) << c.what;
        EXPECT_EQ(edit->currentFormat().height, -200) << c.what;
        EXPECT_EQ(edit->currentParaFormat().align, c.html ? 0 : 1) << c.what << ": html fields ignore the align";
    }
    // No font named at all: 12-pixel Times Roman in the record's colour.
    DwzEditText bare;
    bare.rgba = 0xFF0000FFu;
    auto edit = Field(ReadBack(bare));
    EXPECT_EQ(Face(edit->currentFormat()), "Times Roman");
    EXPECT_EQ(edit->currentFormat().height, -240);
    EXPECT_EQ(edit->currentFormat().colour, 0xFFFF0000u);
    EXPECT_EQ(edit->autoSize(), 0);
}

// Every prefix of a record that announces all its fields is refused; the whole one is read.
TEST(RichEditRecordTest, RecordsCutShortAreRefused) {
    DwzEditText full;
    full.fontId = 1;
    full.fontClass = "Fonts.Body";
    full.rgba = 0x000000FFu;
    full.maxLength = 5;
    full.layout = DwzEditText::Layout{};
    full.variableName = "v";
    full.initialText = "text";
    const std::vector<uint8_t> bytes = DwzWriter::EditTextRecordBytes(full);
    EditTextRecord record;
    for (size_t n = 0; n < bytes.size(); ++n) {
        record.variableName = "untouched";
        EXPECT_FALSE(EditTextRecord::Read(bytes.data(), n, &record)) << n << " bytes";
        EXPECT_EQ(record.variableName, "untouched") << "a refused record leaves the output alone";
    }
    ASSERT_TRUE(EditTextRecord::Read(bytes.data(), bytes.size(), &record));
    EXPECT_EQ(record.fontClass, "Fonts.Body");
    EXPECT_EQ(record.initialText, "text");
    EXPECT_FALSE(EditTextRecord::Read(nullptr, 0, &record));
}

// A movie defines a font and a field using it: the loader keeps the field's character with its
// bounds, and the field made from it finds the font among the movie's characters.
TEST(RichEditRecordTest, MovieFieldsAreCharactersWithTheirRecord) {
    constexpr uint16_t kFontId = 1, kFieldId = 2;
    DwzWriter writer(8, SRECT{0, 4000, 0, 3000}, 12 << 8);
    std::string error;
    std::vector<uint8_t> font = DwzFontBody(kFontId, kDejaVuSansPath, "DejaVu Sans", 0x01, u"Hi", &error);
    ASSERT_FALSE(font.empty()) << error;
    writer.Tag(kTagDefineFont3, font);
    DwzEditText field;
    field.flags = RichEdit::kEmbeddedFonts | RichEdit::kReadOnly;
    field.fontId = kFontId;
    field.height = 400;
    field.variableName = "greeting";
    field.initialText = "Hi";
    const SRECT bounds{-40, 2040, -40, 640};
    writer.DefineEditText(kFieldId, bounds, field);
    writer.ShowFrame();
    const std::vector<uint8_t> bytes = writer.Finish(false);

    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    movie.SetDisplayList(&display, true);
    movie.SetExpectedLength(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie.FinishData();
    movie.SetDataComplete(true, 8);

    SCharacter* ch = movie.FindCharacter(kFieldId);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->type, SCharacter::kEditText);
    EXPECT_EQ(ch->tagCode, kTagDefineEditText);
    EXPECT_EQ(ch->bounds.xmin, bounds.xmin);
    EXPECT_EQ(ch->bounds.ymax, bounds.ymax);
    EditTextRecord record;
    ASSERT_TRUE(EditTextRecord::Read(ch->data, static_cast<size_t>(ch->dataLength), &record));
    auto lookup = [&](const EditTextRecord& r) -> std::optional<Font> {
        SCharacter* f = r.fontId ? movie.FindCharacter(*r.fontId) : nullptr;
        if (f == nullptr || f->type != SCharacter::kFont) return std::nullopt;
        return Font{f->tagCode == kTagDefineFont ? Font::kOldest : Font::kWithLayout, f->fontName, f->fontFlags};
    };
    RichEdit edit(&FixedDevice::Make, record,
                  RichEdit::Rect{ch->bounds.xmin, ch->bounds.xmax, ch->bounds.ymin, ch->bounds.ymax}, lookup, 8);
    EXPECT_EQ(Face(edit.currentFormat()), "DejaVu Sans");
    EXPECT_EQ(edit.currentFormat().styleFlags & CharFormat::kBold, CharFormat::kBold);
    EXPECT_EQ(edit.currentFormat().height, -400);
    EXPECT_TRUE(edit.UsesEmbeddedFonts());
    EXPECT_TRUE(edit.IsReadOnly());
}

}  // namespace

// HTML text of an authored field starts from the record's formats, whatever script set since;
// a field of the player's script character keeps them from version 8 on, and before version 8
// every field starts from its own first formats, aligned left.
TEST(RichEditRecordTest, HtmlTextStartsFromTheRecordsFormatsOnAuthoredFields) {
    DwzEditText authored;
    authored.flags = RichEdit::kHtml;
    authored.fontId = 3;
    authored.height = 360;
    authored.layout = DwzEditText::Layout{1, 40, 0, 0, 0};
    const EditTextRecord record = ReadBack(authored);
    auto serif = [](const EditTextRecord&) -> std::optional<Font> { return Font{Font::kWithLayout, "Serif", 0}; };
    CorePlayer player;
    DisplayList display(&player);
    auto* shown = new SObject(&player, &display);
    shown->m_parent = display.Root();
    display.Root()->m_bottomChild = shown;
    struct Case {
        const char* what;
        int version;
        bool scriptCharacter;
        int32_t height;
        int32_t leftMargin;
        int32_t align;
    } cases[] = {
        {"authored, version 8", 8, false, -360, 40, ParaFormat::kLeft},
        {"script character, version 8", 8, true, -480, 100, ParaFormat::kCenter},
        {"script character, version 7", 7, true, -360, 40, ParaFormat::kLeft},
    };
    for (const Case& c : cases) {
        RichEdit edit(&FixedDevice::Make, record, RichEdit::Rect{0, 4000, 0, 600}, serif, c.version);
        edit.SetShownBy(shown);
        edit.SetScriptCharacter(c.scriptCharacter);
        edit.currentFormat().height = -480;
        edit.currentParaFormat().leftMargin = 100;
        edit.currentParaFormat().align = ParaFormat::kCenter;
        ASSERT_TRUE(edit.SetText("abc", true)) << c.what;
        const CharRecord& first = edit.line(0).chars[0];
        EXPECT_EQ(edit.GetCharFormat(first.format)->height, c.height) << c.what;
        EXPECT_EQ(edit.GetParaFormat(first.paraFormat)->leftMargin, c.leftMargin) << c.what;
        EXPECT_EQ(edit.GetParaFormat(first.paraFormat)->align, c.align) << c.what;
    }
}
