#pragma once
// StyleSheet: the table of converted styles that HTML text fields apply, and the natives that
// read CSS text, font-family lists and colours for the class's script part.

#include <memory>

#include "core/edittext/TextStyleSheet.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class StyleSheetObject final : public EventDispatcherObject {
public:
    StyleSheetObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ZvmObject* styles() const { return m_styles; }
    void setStyles(ZvmObject* styles) { m_styles = styles; }
    // The styles as text fields apply them, kept in step with styles by _update; fields hold a
    // pointer to it for as long as they hold this sheet.
    TextStyleSheet& converted() { return m_converted; }

private:
    TextStyleSheet m_converted;
#define STYLE_SHEET_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_styles)
    ZVM_GC_FIELDS(EventDispatcherObject, STYLE_SHEET_OBJECT_FIELDS)
};

class StyleSheetClass final : public ClassClosure {
public:
    explicit StyleSheetClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
