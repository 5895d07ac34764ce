#include "core/sdisplay/EditTextObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/edittext/EditTextRecord.h"
#include "core/player/TextFieldPointer.h"
#include "core/sdisplay/EditTextGlyphFit.h"
#include "core/sdisplay/EditTextImages.h"
#include "core/sdisplay/EditTextPointer.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr double kTwipsPerPixel = 20.0;
// Movies up to this version name their fonts in the legacy multibyte form.
constexpr int kLastLegacyVersion = 5;

EditTextHost* g_host = nullptr;
constexpr int32_t kFixedOne = 0x10000;

// The font a field's record names, among the characters of the field's movie.
std::optional<RichEdit::RecordFont> FindRecordFont(const ScriptPlayer* movie, const EditTextRecord& record) {
    if (movie == nullptr) return std::nullopt;
    const SCharacter* font = nullptr;
    if (record.fontId) font = movie->FindCharacter(*record.fontId);
    if (font == nullptr && record.fontClass) font = movie->FindCharacterByName(record.fontClass->c_str());
    if (font == nullptr) return std::nullopt;
    if (font->type == SCharacter::kTextEngineFont)
        return RichEdit::RecordFont{RichEdit::RecordFont::kTextLibrary, font->fontName, font->fontFlags};
    if (font->type != SCharacter::kFont) return std::nullopt;
    const auto kind =
        font->tagCode == kTagDefineFont ? RichEdit::RecordFont::kOldest : RichEdit::RecordFont::kWithLayout;
    return RichEdit::RecordFont{kind, font->fontName, font->fontFlags};
}

// The movie's fonts with layout as the device measures them, made once per font character.
class MovieFonts {
public:
    explicit MovieFonts(const ScriptPlayer* movie) : m_movie(movie) {}
    const EmbeddedFont* Find(const CharFormat& format) {
        if (m_movie == nullptr || format.font == nullptr) return nullptr;
        const SCharacter* ch = FindCharacter(format);
        if (ch == nullptr || ch->data == nullptr || ch->dataLength < kGlyphCountBytes) return nullptr;
        if (ch->tagCode != kTagDefineFont2 && ch->tagCode != kTagDefineFont3) return nullptr;
        auto found = m_fonts.find(ch);
        if (found != m_fonts.end()) return &found->second;
        // The record after the name: the glyph count, then the offset table the font's reads start at.
        EmbeddedFont& font = m_fonts[ch];
        font.glyphCount = ch->data[0] | (ch->data[1] << 8);
        font.wideOffsets = (ch->fontFlags & kFontWideOffsets) != 0;
        font.wideCodes = (ch->fontFlags & kFontWideCodes) != 0;
        font.smallText = (ch->fontFlags & kFontSmallText) != 0;
        font.hasLayout = (ch->fontFlags & kFontHasLayout) != 0;
        font.tag = ch->tagCode;
        font.data = ch->data + kGlyphCountBytes;
        font.length = static_cast<size_t>(ch->dataLength - kGlyphCountBytes);
        font.zones = ch->alignZones;
        return &font;
    }

private:
    static constexpr int32_t kGlyphCountBytes = 2;
    static bool Usable(const SCharacter* ch) {
        return ch != nullptr && ch->type == SCharacter::kFont && ch->tagCode != kTagDefineFont4 &&
               (ch->fontFlags & kFontHasLayout) != 0;
    }
    // The font a format names: what the movie exports under the name, else the movie's fonts by
    // name and style (then by name), else those of the player's other movies by name and style.
    const SCharacter* FindCharacter(const CharFormat& format) const {
        const bool legacy = m_movie->GetDwzVersion() <= kLastLegacyVersion;
        const std::string name = (legacy ? format.font->legacyName() : format.font->utf8Name()).c_str();
        if (name.empty()) return nullptr;
        const int32_t style = static_cast<int32_t>(format.styleFlags & (kFontBold | kFontItalic));
        const SCharacter* exported = m_movie->FindCharacterByName(name.c_str());
        if (Usable(exported)) return exported;
        const SCharacter* ch = m_movie->FindFont(name.c_str(), style);
        if (ch == nullptr) ch = m_movie->FindFontByName(name.c_str());
        if (ch != nullptr) return ch;
        const CorePlayer* player = m_movie->GetCorePlayer();
        if (player == nullptr) return nullptr;
        std::vector<const ScriptPlayer*> movies{player->RootMovie()};
        movies.insert(movies.end(), player->levelMovies.begin(), player->levelMovies.end());
        for (const ScriptPlayer* other : movies) {
            if (other == nullptr || other == m_movie || other->IsHiddenLevel()) continue;
            const SCharacter* found = other->FindFont(name.c_str(), style);
            if (Usable(found)) return found;
        }
        return nullptr;
    }
    const ScriptPlayer* m_movie;
    std::map<const SCharacter*, EmbeddedFont> m_fonts;
};

}  // namespace

void EditTextObject::Install(EditTextHost* host) {
    g_host = host;
    DisplayList::s_hooks.objectPlaced = host != nullptr ? &EditTextObject::ObjectPlaced : nullptr;
    DisplayList::s_hooks.textFocusLeaving = host != nullptr ? &EditTextObject::RememberTextFocus : nullptr;
    TextFieldPointer::s_installed = host != nullptr ? EditTextPointer::Instance() : nullptr;
    CorePlayer::s_hooks.setFieldSize = host != nullptr ? &EditTextObject::SetFieldSize : nullptr;
    SObject::s_hooks.fieldBounds = host != nullptr ? &EditTextObject::GetBounds : nullptr;
}

bool EditTextObject::SetFieldSize(SObject* object, bool width, double pixels) {
    RichEdit* field = Get(object);
    if (field == nullptr) return false;
    RichEdit::Rect box = field->fieldBounds();
    const int32_t start = width ? box.xmin : box.ymin;
    // Truncated to twips, the far edge kept inside the coordinates a field can hold.
    const double far = std::clamp(std::trunc(pixels * kTwipsPerPixel) + start, double{INT32_MIN}, double{INT32_MAX});
    int32_t& edge = width ? box.xmax : box.ymax;
    if (edge == static_cast<int32_t>(far)) return true;
    edge = static_cast<int32_t>(far);
    field->Resize(box);
    object->Modify(SObject::kChangedDrawing);
    return true;
}

EditTextHost* EditTextObject::Host() { return g_host; }

void EditTextObject::RememberTextFocus(SObject* object) {
    DisplayList* list = object->GetDisplayList();
    const RichEdit* field = Get(object);
    if (list == nullptr || field == nullptr || field->boundPath().empty()) return;
    DisplayList::RememberedTextFocus& kept = list->rememberedTextFocus;
    kept.valid = true;
    kept.path = field->boundPath();
    kept.depth = object->m_depth;
    kept.selectionBegin = field->selectionBegin();
    kept.selectionEnd = field->selectionEnd();
    kept.dragging = field->dragging();
    kept.hscroll = field->hscroll();
    kept.scroll = field->scroll();
}

void EditTextObject::ObjectPlaced(SObject* object) {
    if (object->m_character == nullptr || object->m_character->type != SCharacter::kEditText) {
        // A move that put another character in a field's place leaves no field behind.
        if (Get(object) != nullptr) SObjectAuxiliaryData::MakePrivate(object)->richEdit.reset();
        return;
    }
    CreateRichEdit(object);
}

RichEdit* EditTextObject::CreateRichEdit(SObject* object) {
    const SCharacter* ch = object->m_character;
    if (g_host == nullptr || ch == nullptr || ch->type != SCharacter::kEditText) return nullptr;
    EditTextRecord record;
    if (!EditTextRecord::Read(ch->data, ch->dataLength > 0 ? static_cast<size_t>(ch->dataLength) : 0, &record)) {
        PlayerTrace("Malformed text field definition %d: the field is not shown\n", ch->id);
        return nullptr;
    }
    const ScriptPlayer* movie = ch->player;
    const int version = movie != nullptr ? movie->GetDwzVersion() : 0;
    const RichEdit::Rect bounds{ch->bounds.xmin, ch->bounds.xmax, ch->bounds.ymin, ch->bounds.ymax};
    auto fonts = [movie](const EditTextRecord& r) { return FindRecordFont(movie, r); };
    auto field = std::make_unique<RichEdit>(g_host->GetDeviceFactory(), record, bounds, fonts, version);
    RichEdit* edit = field.get();
    edit->SetShownBy(object);
    edit->SetScriptCharacter(ch->id == kScriptFieldCharacter);
    edit->SetInstanceNamed(object->m_name != nullptr && object->m_name[0] != '\0');
    UseMovieFonts(edit, movie);
    edit->SetImageHost(EditTextImages::Make(object));
    edit->SetGlyphRendererHost(EditTextGlyphFit::Make(object));
    SObjectAuxiliaryData::MakePrivate(object)->richEdit = std::move(field);
    // The text area from the field's bounds, whatever the matrix: older movies' fields measure
    // again only when the matrix changes.
    edit->Resize(bounds);
    // Lengths stay in the field's twips; the matrix only tells the field when to measure again.
    GeomMatrix identity;
    GeomMatrix::SetScaleFixed(kFixedOne, kFixedOne, &identity);
    edit->CheckTransform(identity);
    RichEdit::VariableHost* variables = g_host->GetVariableHost(object);
    if (variables != nullptr) {
        edit->SetVariableHost(variables);
        edit->BindVariable();
        edit->InitialBinding();
    } else if (record.initialText) {
        edit->SetText(record.initialText->c_str(), true);
    } else {
        edit->Relayout(0, 0);
    }
    object->Modify(SObject::kChangedDrawing);
    return edit;
}

void EditTextObject::UseMovieFonts(RichEdit* edit, const ScriptPlayer* movie) {
    // The fonts belong to the movie, which outlives the objects it placed.
    auto movieFonts = std::make_shared<MovieFonts>(movie);
    edit->SetFontSource([movieFonts](const CharFormat& format) { return movieFonts->Find(format); });
}

RichEdit* EditTextObject::Get(const SObject* object) { return SObjectAuxiliaryData::Read(object).richEdit.get(); }

bool EditTextObject::GetBounds(const SObject* object, SRECT* out) {
    const RichEdit* edit = Get(object);
    if (edit == nullptr) return false;
    const RichEdit::Rect& b = edit->fieldBounds();
    *out = SRECT{b.xmin, b.xmax, b.ymin, b.ymax};
    if (b.xmin > b.xmax || b.ymin > b.ymax) SRECT::SetEmpty(out);
    return true;
}

bool EditTextObject::CharacterHit(SObject* object, const SPOINT& local) {
    RichEdit* edit = Get(object);
    if (edit == nullptr) return false;
    const RichEdit::Rect& area = edit->bounds();
    if (local.x < area.xmin || local.x > area.xmax || local.y < area.ymin || local.y > area.ymax) return false;
    // An image link takes the pointer over its box as text links do over their characters.
    bool image = false;
    if (edit->GetLinkAtPoint(local.x, local.y, nullptr, &image) != nullptr && image) return true;
    int line = -1, offset = -1;
    edit->FindCharAtPoint(local.x, local.y, &line, &offset, false, true);
    if (line < 0 || line >= edit->lineCount()) return false;
    int count = edit->GetLineLength(line);
    const EditLine& text = edit->line(line);
    if (count > 0 && IsParagraphChar(text.chars[static_cast<size_t>(count - 1)].code)) --count;
    if (count <= 0) return false;
    const int left = edit->GetCharX(line, 0, nullptr, false) - edit->hscroll();
    const int right = edit->GetCharX(line, count, nullptr, false) - edit->hscroll();
    return local.x >= left && local.x < right;
}
