#pragma once
// ElementFormat and FontDescription: the value objects that say how text-engine content is set.
// Enumerated properties are kept as small numbers; a format or description in use is locked and
// refuses every change.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

struct SkelvFont;
struct SkelvLocale;
class Toplevel;

// Nothing for 0; a library error raises Error 1000 when out of memory, else Error 2161.
void ThrowTextEngineError(int32_t code, Toplevel* toplevel);

class FontDescriptionObject final : public ZvmObject {
public:
    // The enumerated properties, in the order of their natives' index.
    enum Enum : int32_t { kFontWeight, kFontPosture, kFontLookup, kRenderingMode, kCffHinting, kEnumCount };

    FontDescriptionObject(VTable* vtable, ZvmObject* delegate);
    int32_t values[kEnumCount] = {};
    bool locked = false;
    String* fontName() const { return m_fontName; }
    void SetFontName(String* name) { m_fontName = name; }

    // The description of an object, or null when it is none.
    static FontDescriptionObject* FromObject(ZvmObject* object);
    // The run attributes of text set in this description (the render record's settings words):
    // embedded CFF fonts in "cff" rendering take the glyph renderer's advanced anti-aliasing,
    // "normal" rendering draws outlines.
    void RenderSettings(int32_t settings[4]) const;

private:
#define FONT_DESCRIPTION_FIELDS(F) F(zvm::RCMember<String>, m_fontName)
    ZVM_GC_FIELDS(ZvmObject, FONT_DESCRIPTION_FIELDS)
};

class ElementFormatObject final : public ZvmObject {
public:
    enum Enum : int32_t {
        kTextRotation,
        kDominantBaseline,
        kAlignmentBaseline,
        kKerning,
        kBreakOpportunity,
        kDigitCase,
        kDigitWidth,
        kLigatureLevel,
        kTypographicCase,
        kEnumCount
    };
    // Stored rotations: quarter turns, and "auto".
    static constexpr int32_t kRotationAuto = 4;

    ElementFormatObject(VTable* vtable, ZvmObject* delegate);
    int32_t values[kEnumCount] = {};
    double fontSize = 12.0;
    uint32_t color = 0;
    double alpha = 1.0;
    double baselineShift = 0;
    double trackingRight = 0;
    double trackingLeft = 0;
    bool locked = false;

    FontDescriptionObject* fontDescription() const { return m_fontDescription; }
    void SetFontDescription(FontDescriptionObject* description) { m_fontDescription = description; }
    String* locale() const { return m_locale; }
    void SetLocale(String* locale) {
        m_locale = locale;
        m_parsedLocale = nullptr;
    }
    // The library's locale for the stored text, parsed on first use; "en" when the text is empty
    // or is no locale.
    const SkelvLocale* ParsedLocale();

    static ElementFormatObject* FromObject(ZvmObject* object);

private:
    const SkelvLocale* m_parsedLocale = nullptr;
#define ELEMENT_FORMAT_FIELDS(F)                                                                                       \
    F(zvm::RCMember<FontDescriptionObject>, m_fontDescription)                                                         \
    F(zvm::RCMember<String>, m_locale)
    ZVM_GC_FIELDS(ZvmObject, ELEMENT_FORMAT_FIELDS)
};

class ElementFormatClass final : public ClassClosure {
public:
    explicit ElementFormatClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class FontDescriptionClass final : public ClassClosure {
public:
    explicit FontDescriptionClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The text library's font for a font description: its comma-separated names in order (blanks
// around a name removed, empty names skipped), device names through the platform's aliases, or
// with the "embeddedCFF" lookup the movie's own outline fonts of the name and style; the built-in
// font when none is found, null only when even that fails (with the error set).
// Called under the text library's busy token.
SkelvFont* ResolveTextEngineFont(FontDescriptionObject* description, int32_t* error);
