// StaticText and TextSnapshot in compiled programs: a Sprite made by script holds two static text
// nodes of a movie made with the writer (attached as the Sprite is made, as a timeline would have
// placed them), and its textSnapshot reads, searches and selects them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "ScriptRunner.h"
#include "core/sdisplay/StaticTextNode.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr uint16_t kFontId = 1, kShortText = 2, kLongText = 3;
constexpr int32_t kHeight = 360;  // twips
const std::u16string kFontCharacters = u"Helowrd";

GeomMatrix At(int32_t x, int32_t y) {
    GeomMatrix m;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &m);
    m.tx = x, m.ty = y;
    return m;
}

// A movie of the given version defining "Hello" and "Helloworld" (two records) as static texts.
std::unique_ptr<ScriptPlayer> TextMovie(uint8_t version) {
    DwzWriter writer(version, SRECT{0, 4000, 0, 4000}, 12 << 8);
    std::string error;
    writer.Tag(kTagDefineFont3, DwzFontBody(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, kFontCharacters, &error));
    DwzTextRecord hello;
    hello.fontId = kFontId;
    hello.height = kHeight;
    hello.argb = 0xFF000000u;
    hello.x = 0;
    hello.y = 280;
    hello.glyphs = DwzTextGlyphs(kDejaVuSansPath, kFontCharacters, u"Hello", kHeight, &error);
    DwzTextRecord world;
    world.y = 680;
    world.x = 0;
    world.glyphs = DwzTextGlyphs(kDejaVuSansPath, kFontCharacters, u"world", kHeight, &error);
    EXPECT_EQ(error, "");
    writer.DefineText(kShortText, SRECT{0, 1200, 0, 400}, At(0, 0), {hello});
    writer.DefineText(kLongText, SRECT{0, 2400, 0, 800}, At(0, 0), {hello, world});
    writer.ShowFrame();
    const std::vector<uint8_t> bytes = writer.Finish(false);
    auto movie = std::make_unique<ScriptPlayer>(nullptr);
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie->FinishData();
    movie->SetDataComplete(true, version);
    return movie;
}

// The first Sprite the program makes gets the movie's two texts at depths 1 and 2 (the second 40
// pixels lower), bottom first.
struct TextHolder {
    ScriptPlayer* movie = nullptr;
    std::vector<SObject*> texts;
    static void Made(DisplayObject* object, void* context) {
        auto* self = static_cast<TextHolder*>(context);
        SObject* node = object->node();
        if (!self->texts.empty() || node == nullptr) return;
        SObject** link = &node->m_bottomChild;
        for (uint16_t id : {kShortText, kLongText}) {
            auto* text = new SObject(node->GetCorePlayer(), nullptr);
            text->m_character = self->movie->FindCharacter(id);
            text->m_type = SCharacter::kStaticText;
            text->m_depth = id == kShortText ? 1 : 2;
            text->m_matrix = At(0, id == kShortText ? 0 : 800);
            text->m_parent = node;
            *link = text;
            link = &text->m_above;
            self->texts.push_back(text);
        }
    }
    // Takes the texts off the Sprite's node and frees them.
    void Release() {
        for (SObject* text : texts) {
            if (SObject* parent = text->m_parent) {
                SObject** link = &parent->m_bottomChild;
                while (*link != nullptr && *link != text) link = &(*link)->m_above;
                if (*link == text) *link = text->m_above;
            }
            text->m_parent = nullptr;
            text->m_above = nullptr;
            delete text;
        }
        texts.clear();
    }
};

const char* const kPrelude = "import zorvel.display.Sprite;\n"
                             "import zorvel.display.Shape;\n"
                             "import zorvel.text.StaticText;\n"
                             "import zorvel.text.TextSnapshot;\n"
                             "function id(f: Function): String {\n"
                             "    try { f(); return 'none'; } catch (e: Error) { return e.name + ' ' + e.errorID; }\n"
                             "    return '';\n"
                             "}\n"
                             "var holder: Sprite = new Sprite();\n"
                             "var snap: TextSnapshot = holder.textSnapshot;\n";

ScriptRun RunWithTexts(const std::string& program, TextHolder* holder,
                       const std::function<void(PlayerZvmCore*)>& after = {}) {
    DisplayObject::SetCreationObserver(&TextHolder::Made, holder);
    ScriptRunOptions options;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        DisplayObject::SetCreationObserver(nullptr, nullptr);
        if (after) after(core);
    };
    ScriptRun run = RunPrograms({std::string(kPrelude) + program}, options);
    DisplayObject::SetCreationObserver(nullptr, nullptr);
    return run;
}

TEST(StaticTextScriptTest, SnapshotMembers) {
    std::unique_ptr<ScriptPlayer> movie = TextMovie(10);
    TextHolder holder{movie.get(), {}};
    std::vector<uint32_t> colours;
    ScriptRun run = RunWithTexts(
        "trace(snap.charCount, snap.getText(0, 5), snap.getText(3, 8, true) == 'lo\\nHel', snap.getText(3, 8));\n"
        "snap.setSelected(3, 8, true);\n"
        "trace(snap.getSelectedText(), snap.getSelected(3, 3), snap.getSelected(0, 3), snap.getSelected(8, 15));\n"
        "trace(snap.findText(1, 'hELLO', false), snap.findText(1, 'hELLO', true), snap.findText(0, '', true));\n"
        "trace(id(function(): void { snap.findText(0, null, true); }));\n"
        "trace(snap.hitTestTextNearPos(2, 8), snap.hitTestTextNearPos(-30, 8), snap.hitTestTextNearPos(-30, 8, 40));\n"
        "var runs: Array = snap.getTextRunInfo(4, 5);\n"
        "trace(runs.length, runs[0].indexInRun, runs[0].selected, runs[0].font, runs[0].height);\n"
        "snap.setSelectColor(0x00FF00);\n"
        "trace(new Sprite().textSnapshot.charCount, id(function(): void { new TextSnapshot(); }),\n"
        "      id(function(): void { new StaticText(); }));\n",
        &holder, [&](PlayerZvmCore*) {
            for (SObject* text : holder.texts) {
                const StaticTextSelection* record = StaticTextNode::Selection(text);
                colours.push_back(record != nullptr ? record->color : 0);
            }
        });
    holder.Release();
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "15 Hello true loHel",
                             "loHel true false false",
                             "5 -1 -1",
                             "TypeError 2007",
                             "0 -1 0",
                             "2 4 true DejaVu Sans 18",
                             "0 ArgumentError 2012 ArgumentError 2012",
                         }));
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xFF00FF00u, 0xFF00FF00u}));
}

// StaticText's text: the records joined by a line feed from version 10, by nothing before.
TEST(StaticTextScriptTest, TextOfAStaticTextNode) {
    for (uint8_t version : {9, 10}) {
        SCOPED_TRACE(static_cast<int>(version));
        std::unique_ptr<ScriptPlayer> movie = TextMovie(version);
        TextHolder holder{movie.get(), {}};
        std::string text;
        bool isNull = false;
        ScriptRun run = RunWithTexts("", &holder, [&](PlayerZvmCore* core) {
            ASSERT_EQ(holder.texts.size(), 2u);
            SObject* sprite = holder.texts[1]->m_parent;
            auto* self = reinterpret_cast<ScriptObject*>(static_cast<DisplayObject*>(sprite->GetScriptObject()));
            // A node without static text has none; the same object over the long text's node
            // (its character lent for the call) reads the text.
            isNull = zvmglue::StaticText_getText(core, self) == nullptr;
            SCharacter* own = sprite->m_character;
            sprite->m_character = holder.texts[1]->m_character;
            String* got = zvmglue::StaticText_getText(core, self);
            sprite->m_character = own;
            ASSERT_NE(got, nullptr);
            for (int32_t i = 0; i < got->length(); ++i) text.push_back(static_cast<char>(got->charAt(i)));
        });
        holder.Release();
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_TRUE(isNull);
        EXPECT_EQ(text, version >= 10 ? "Hello\nworld" : "Helloworld");
    }
}

}  // namespace
