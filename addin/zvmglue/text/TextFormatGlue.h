#pragma once
// TextFormat and TabStop: the script faces of a text field's format record and of a text-engine
// tab stop. A TextFormat holds the native record that fields apply and fill; each property is
// present or absent (absent reads null).

#include <cstdint>

#include "core/edittext/TextFormatRecord.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class TextFormatObject final : public ZvmObject {
public:
    // The display value that no name gives (any string but the three names stores it).
    static constexpr int32_t kDisplayOther = 3;
    // At most this many UTF-16 units of a font name are kept.
    static constexpr int32_t kMaxFontName = 64;

    TextFormatObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    TextFormatRecord& record() { return m_record; }

    // The record of a TextFormat, or null when the object is none.
    static TextFormatObject* FromObject(ZvmObject* object);
    // A new TextFormat holding a copy of the record.
    static TextFormatObject* Create(ZvmCore* core, const TextFormatRecord& record);

private:
    TextFormatRecord m_record;
};

class TextFormatClass final : public ClassClosure {
public:
    explicit TextFormatClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class TabStopObject final : public ZvmObject {
public:
    enum Alignment : int32_t { kStart = 0, kCenter = 1, kEnd = 2, kDecimal = 3 };
    TabStopObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    int32_t alignment = kStart;
    double position = 0;
    String* decimalAlignmentToken() const { return m_token; }
    void SetDecimalAlignmentToken(String* token) { m_token = token; }

private:
#define TAB_STOP_OBJECT_FIELDS(F) F(zvm::RCMember<String>, m_token)
    ZVM_GC_FIELDS(ZvmObject, TAB_STOP_OBJECT_FIELDS)
};

class TabStopClass final : public ClassClosure {
public:
    explicit TabStopClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
