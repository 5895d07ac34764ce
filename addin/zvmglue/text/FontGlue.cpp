// Font's natives: the platform's device-font names (unless the player's settings forbid listing
// them), the fonts the calling movie and the movies loaded below it define, the font character bound to a class, and
// whether a font character has glyphs for a text.
#include "zvmglue/text/FontGlue.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Skelv_Support/SkelvSupport.h"
#include "core/Skelv_Support/TextSupport.h"
#include "core/device/Device.h"
#include "core/device/DeviceFontList.h"
#include "core/device/EmbeddedFont.h"
#include "core/sdisplay/DeviceFontCharacter.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "modules/text/SkelvFont.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

FontClass::FontClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* FontClass::create(VTable* cvtable) { return createNative<FontClass>(cvtable); }
ZvmObject* FontClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<FontObject>(cls); }

namespace {

constexpr size_t kGlyphCountBytes = 2;
constexpr uint32_t kHighSurrogate = 0xD800, kLowSurrogate = 0xDC00, kLastSurrogate = 0xDFFF, kSupplementary = 0x10000;
const char* const kStyleNames[] = {"regular", "bold", "italic", "boldItalic"};

const char* StyleName(const SCharacter* font) { return kStyleNames[font->fontFlags & (kFontBold | kFontItalic)]; }
const char* TypeName(const SCharacter* font) {
    return font->type == SCharacter::kTextEngineFont ? "embeddedCFF" : "embedded";
}
int32_t StyleBits(const std::string& style) {
    for (int32_t bits = 0; bits < 4; ++bits)
        if (style == kStyleNames[bits]) return bits;
    return 0;
}

ArrayObject* NewArray(PlayerZvmCore* host) {
    return ArrayClass::newArrayFromAtoms(host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), nullptr, 0);
}

// Appends the font's name, style and type to the array.
void PushFont(ZvmCore* core, ArrayObject* array, const SCharacter* font) {
    for (const char* text : {static_cast<const char*>(font->fontName), StyleName(font), TypeName(font)}) {
        const std::string value = text;
        array->setUintProperty(array->getLength(),
                               core->newStringUTF8(value.data(), static_cast<int32_t>(value.size()))->toAtom());
    }
}

// Every character of the text (code points, surrogate pairs joined) maps to a glyph other than
// the missing glyph in the text library's font of the movie's font file.
bool TextEngineFontHasGlyphs(const SCharacter* font, const std::u16string& text) {
    if (text.empty()) return true;
    if (font->data == nullptr || font->dataLength <= 0) return false;
    SkelvSupport& support = GetTextSupport();
    bool held = support.Acquire(false);
    DeviceFontCharacter* face = DeviceFontCharacter::Of(font, support.hostOps());
    bool all = face != nullptr && face->GetFont() != nullptr;
    for (size_t i = 0; all && i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= kHighSurrogate && code < kLowSurrogate && i + 1 < text.size() && text[i + 1] >= kLowSurrogate &&
            text[i + 1] <= kLastSurrogate)
            code = kSupplementary + ((code - kHighSurrogate) << 10) + (text[++i] - kLowSurrogate);
        all = face->GetGlyphIndex(code) != DeviceFontCharacter::kNoGlyph;
    }
    support.Release(&held);
    return all;
}

// Every character of the text has a glyph in the font's code table (a font of the outline format
// through the text library's character map).
bool FontHasGlyphs(const SCharacter* font, const std::u16string& text) {
    if (font->type == SCharacter::kTextEngineFont) return TextEngineFontHasGlyphs(font, text);
    if (font->data == nullptr || font->dataLength < static_cast<int32_t>(kGlyphCountBytes)) return false;
    EmbeddedFont record;
    record.glyphCount = font->data[0] | (font->data[1] << 8);
    record.wideOffsets = (font->fontFlags & kFontWideOffsets) != 0;
    record.wideCodes = (font->fontFlags & kFontWideCodes) != 0;
    record.data = font->data + kGlyphCountBytes;
    record.length = static_cast<size_t>(font->dataLength) - kGlyphCountBytes;
    if (record.glyphCount <= 0) return false;
    const size_t entry = record.wideOffsets ? 4 : 2;
    const size_t at = static_cast<size_t>(record.glyphCount) * entry;
    if (at + entry > record.length) return false;
    uint64_t offset = 0;
    for (size_t i = 0; i < entry; ++i) offset |= uint64_t{record.data[at + i]} << (8 * i);
    if ((record.wideOffsets && (offset & 0x80000000u) != 0) || offset > record.length) return false;
    for (char16_t c : text)
        if (Device::FindGlyph(&record, static_cast<size_t>(offset), static_cast<uint16_t>(c)) == Device::kNoGlyph)
            return false;
    return true;
}

// The movie of the code that called, else the root movie.
ScriptPlayer* CallingMovie(PlayerZvmCore* host) {
    ScriptPlayer* movie = host->RunningMovie();
    if (movie == nullptr && host->player() != nullptr) movie = host->player()->RootMovie();
    return movie;
}

// The movie, then every movie whose root object stands anywhere below its root object (the
// movies its loaders loaded, and theirs).
std::vector<const ScriptPlayer*> MovieAndItsChildren(const ScriptPlayer* movie) {
    std::vector<const ScriptPlayer*> movies{movie};
    std::vector<const SObject*> pending;
    if (movie->RootObject() != nullptr) pending.push_back(movie->RootObject()->m_bottomChild);
    while (!pending.empty()) {
        const SObject* o = pending.back();
        pending.pop_back();
        if (o == nullptr) continue;
        pending.push_back(o->m_above);
        pending.push_back(o->m_bottomChild);
        const ScriptThread* timeline = o->m_thread;
        const ScriptPlayer* owner = timeline != nullptr ? timeline->GetScriptPlayer() : nullptr;
        if (owner != nullptr && static_cast<const ScriptThread*>(owner) == timeline && owner->RootObject() == o &&
            std::find(movies.begin(), movies.end(), owner) == movies.end())
            movies.push_back(owner);
    }
    return movies;
}

std::string Utf8(String* text) {
    if (text == nullptr) return {};
    StringUtf8Buffer buffer(text);
    return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
}

}  // namespace

namespace zvmglue {

ScriptObject* Font__movieFonts(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    ArrayObject* array = NewArray(host);
    ScriptPlayer* movie = CallingMovie(host);
    if (movie != nullptr)
        for (const ScriptPlayer* each : MovieAndItsChildren(movie))
            each->ForEachFont([&](const SCharacter* font) {
                if (font->fontName[0] != 0) PushFont(core, array, font);
            });
    return reinterpret_cast<ScriptObject*>(array);
}

ScriptObject* Font__classFont(ZvmCore* core, ScriptObject*, ScriptObject* cls) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (cls == nullptr) return nullptr;
    const SCharacter* font = host->FindSymbolDefinition(reinterpret_cast<ClassClosure*>(cls)->itraits());
    if (font == nullptr || (font->type != SCharacter::kFont && font->type != SCharacter::kTextEngineFont))
        return nullptr;
    ArrayObject* array = NewArray(host);
    PushFont(core, array, font);
    return reinterpret_cast<ScriptObject*>(array);
}

bool Font__fontHasGlyphs(ZvmCore* core, ScriptObject*, ScriptObject* cls, String* name, String* style, String* type,
                         String* text) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (text == nullptr) return false;
    // A font class's own character, wherever it was defined; else the calling movie's font by
    // its name, style and kind.
    const SCharacter* found =
        cls != nullptr ? host->FindSymbolDefinition(reinterpret_cast<ClassClosure*>(cls)->itraits()) : nullptr;
    if (found != nullptr && found->type != SCharacter::kFont && found->type != SCharacter::kTextEngineFont)
        found = nullptr;
    ScriptPlayer* movie = CallingMovie(host);
    if (found == nullptr && movie != nullptr && name != nullptr) {
        const std::string fontName = Utf8(name), fontType = Utf8(type);
        const int32_t bits = StyleBits(Utf8(style));
        movie->ForEachFont([&](const SCharacter* font) {
            if (found == nullptr && fontName == font->fontName &&
                (font->fontFlags & (kFontBold | kFontItalic)) == bits && fontType == TypeName(font))
                found = font;
        });
    }
    if (found == nullptr) return false;
    std::u16string chars(static_cast<size_t>(text->length()), u'\0');
    for (int32_t i = 0; i < text->length(); ++i) chars[static_cast<size_t>(i)] = static_cast<char16_t>(text->charAt(i));
    return FontHasGlyphs(found, chars);
}

ScriptObject* Font__deviceFontNames(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    ClassClosure* arrays = host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    ArrayObject* array = ArrayClass::newArrayFromAtoms(arrays, nullptr, 0);
    CorePlayer* player = host->player();
    const bool forbidden =
        player != nullptr && player->globals() != nullptr && player->globals()->IsDeviceFontEnumerationDisabled();
    if (!forbidden) {
        const std::vector<std::string> names = ListDeviceFonts();
        for (size_t i = 0; i < names.size(); ++i)
            array->setUintProperty(uint32_t(i),
                                   core->newStringUTF8(names[i].data(), int32_t(names[i].size()))->toAtom());
    }
    return reinterpret_cast<ScriptObject*>(array);
}

}  // namespace zvmglue
