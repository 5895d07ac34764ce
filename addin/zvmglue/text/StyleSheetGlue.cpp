// StyleSheet's class object and natives: CSS rules into plain style objects, font lists and
// colours, and the converted table.
#include "zvmglue/text/StyleSheetGlue.h"

#include <cstring>

#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/text/CssParser.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNotAnObject = 2005;

// The UTF-8 bytes of a string in collected memory (a leaf the stack keeps alive), so that what
// follows may create script objects, which can unwind, while it reads them. The C++ copies live
// only inside the two helpers.
int32_t Utf8Length(String* s) {
    StringUtf8Buffer utf8(s);
    return utf8.length();
}

void CopyUtf8(String* s, uint8_t* out, int32_t capacity) {
    StringUtf8Buffer utf8(s);
    int32_t count = utf8.length() < capacity ? utf8.length() : capacity;
    std::memcpy(out, utf8.c_str(), static_cast<size_t>(count));
}

uint8_t* Utf8InHeap(ZvmCore* core, String* s, int32_t* length) {
    *length = Utf8Length(s);
    auto* bytes = static_cast<uint8_t*>(core->gc()->alloc(static_cast<size_t>(*length) + 1, zvm::kGCZero));
    CopyUtf8(s, bytes, *length);
    return bytes;
}

// Builds the result while the parser reads: one plain object per selector, every declaration
// set on each object of its rule. Only plain data and collected pointers live here.
class StyleBuilder final : public CssSink {
public:
    StyleBuilder(ZvmCore* core, const uint8_t* text, ZvmObject* result, ZvmObject** rule, uint8_t* scratch)
        : m_core(core), m_text(text), m_result(result), m_rule(rule), m_scratch(scratch) {}

    void BeginRule() override { m_ruleCount = 0; }
    void Selector(size_t offset, size_t length) override {
        for (size_t i = 0; i < length; ++i) {
            uint8_t c = m_text[offset + i];
            m_scratch[i] = c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
        }
        String* name = m_core->internStringUTF8(reinterpret_cast<const char*>(m_scratch), static_cast<int32_t>(length));
        ZvmObject* style = PlayerCoreOf(m_core)->toplevel()->objectClass()->constructNoArgs();
        m_rule[m_ruleCount++] = style;
        m_result->setAtomProperty(name->toAtom(), style->toAtom());
    }
    void Declaration(size_t nameOffset, size_t nameLength, size_t valueOffset, size_t valueLength) override {
        size_t count = CssParser::CamelCaseName(m_text + nameOffset, nameLength, m_scratch);
        String* name = m_core->internStringUTF8(reinterpret_cast<const char*>(m_scratch), static_cast<int32_t>(count));
        String* value = m_core->newStringUTF8(reinterpret_cast<const char*>(m_text + valueOffset),
                                              static_cast<int32_t>(valueLength));
        for (int32_t i = 0; i < m_ruleCount; ++i) m_rule[i]->setAtomProperty(name->toAtom(), value->toAtom());
    }

private:
    ZvmCore* m_core;
    const uint8_t* m_text;
    ZvmObject* m_result;
    ZvmObject** m_rule;
    uint8_t* m_scratch;
    int32_t m_ruleCount = 0;
};

// A reader that keeps nothing: the first pass only decides whether the text parses.
class CheckOnly final : public CssSink {
public:
    void BeginRule() override {}
    void Selector(size_t, size_t) override {}
    void Declaration(size_t, size_t, size_t, size_t) override {}
};

StyleSheetObject* Sheet(ScriptObject* self) { return reinterpret_cast<StyleSheetObject*>(self); }

}  // namespace

StyleSheetClass::StyleSheetClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* StyleSheetClass::create(VTable* cvtable) { return createNative<StyleSheetClass>(cvtable); }

ZvmObject* StyleSheetClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<StyleSheetObject>(cls); }

namespace zvmglue {

ThunkAtom StyleSheet_getStyles(ZvmCore*, ScriptObject* self) {
    ZvmObject* styles = Sheet(self)->styles();
    return styles != nullptr ? styles->toAtom() : kNullAtom;
}

void StyleSheet_setStyles(ZvmCore* core, ScriptObject* self, ThunkAtom value) {
    if (atomKind(value) != kObjectType || atomPtr(value) == nullptr) {
        PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNotAnObject);
    }
    Sheet(self)->setStyles(static_cast<ZvmObject*>(atomPtr(value)));
}

ThunkAtom StyleSheet_parseCSSInternal(ZvmCore* core, ScriptObject*, String* cssText) {
    if (cssText == nullptr) return kNullAtom;
    int32_t length = 0;
    uint8_t* text = Utf8InHeap(core, cssText, &length);
    CheckOnly check;
    if (!CssParser::ParseRules(text, static_cast<size_t>(length), &check)) return kNullAtom;
    ZvmObject* result = PlayerCoreOf(core)->toplevel()->objectClass()->constructNoArgs();
    auto** rule = static_cast<ZvmObject**>(core->gc()->alloc(CssParser::kMaxSelectorsPerRule * sizeof(ZvmObject*),
                                                             zvm::kGCZero | zvm::kGCContainsPointers));
    auto* scratch = static_cast<uint8_t*>(core->gc()->alloc(static_cast<size_t>(length) + 1, zvm::kGCZero));
    StyleBuilder builder(core, text, result, rule, scratch);
    CssParser::ParseRules(text, static_cast<size_t>(length), &builder);
    return result->toAtom();
}

String* StyleSheet_parseCSSFontFamily(ZvmCore* core, ScriptObject*, String* fontFamily) {
    if (fontFamily == nullptr) return nullptr;
    int32_t length = 0;
    uint8_t* text = Utf8InHeap(core, fontFamily, &length);
    size_t capacity = CssParser::FontFamilyCapacity(static_cast<size_t>(length));
    auto* out = static_cast<uint8_t*>(core->gc()->alloc(capacity, zvm::kGCZero));
    size_t count = CssParser::ParseFontFamily(text, static_cast<size_t>(length), out, capacity);
    if (count == 0) return nullptr;
    return core->newStringUTF8(reinterpret_cast<const char*>(out), static_cast<int32_t>(count));
}

uint32_t StyleSheet_parseColor(ZvmCore*, ScriptObject*, String* color) {
    if (color == nullptr) return 0;
    int32_t length = color->length();
    // A colour is short: anything longer than "#RRGGBB" and some white space is read unit by
    // unit without a copy.
    char16_t units[64];
    int32_t count = length < 64 ? length : 64;
    for (int32_t i = 0; i < count; ++i) units[i] = color->charAt(i);
    if (length > count) {
        for (int32_t i = count; i < length; ++i) {
            char16_t c = color->charAt(i);
            if (c != '\t' && c != '\n' && c != '\r' && c != ' ') return 0;
        }
    }
    return CssParser::ParseColor(units, static_cast<size_t>(count));
}

}  // namespace zvmglue
