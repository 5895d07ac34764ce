#include "zvmglue/system/LegacyXMLGlue.h"

#include <string>

#include "core/sdoactions/NativeXMLObject.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/xml/XMLTokenizer.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

XMLTagObject* TagOf(ScriptObject* self) { return reinterpret_cast<XMLTagObject*>(self); }
XMLParserObject* ParserOf(ScriptObject* self) { return reinterpret_cast<XMLParserObject*>(self); }
PlayerToplevel* TopOf(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }

}  // namespace

ClassClosure* XMLNodeClass::create(VTable* cvtable) { return createNative<XMLNodeClass>(cvtable); }

XMLTagClass::XMLTagClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* XMLTagClass::create(VTable* cvtable) { return createNative<XMLTagClass>(cvtable); }

ZvmObject* XMLTagClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<XMLTagObject>(cls); }

XMLParserObject::XMLParserObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

XMLParserObject::~XMLParserObject() = default;

void XMLParserObject::StartParse(String* source, bool ignoreWhite) {
    m_parser.reset();
    m_parser = std::make_unique<XMLTokenizer>(core(), source);
    m_input = m_parser->input();
    m_parser->setIgnoreWhitespace(ignoreWhite);
}

XMLParserClass::XMLParserClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* XMLParserClass::create(VTable* cvtable) { return createNative<XMLParserClass>(cvtable); }

ZvmObject* XMLParserClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<XMLParserObject>(cls); }

namespace zvmglue {

String* XMLNode_escapeXML(ZvmCore* core, ScriptObject*, String* value) {
    if (value == nullptr) return nullptr;
    const StringUtf8Buffer text(value);
    const std::string raw(text.c_str(), static_cast<size_t>(text.length()));
    const std::string escaped = XMLEscapeText(raw);
    if (escaped.size() == raw.size()) return value;
    return core->newStringUTF8(escaped.c_str(), static_cast<int32_t>(escaped.size()));
}

void XMLParser_startParse(ZvmCore* core, ScriptObject* self, String* source, bool ignoreWhite) {
    if (source == nullptr) TopOf(core)->CheckNullArgument(kNullAtom, "source");
    ParserOf(self)->StartParse(source, ignoreWhite);
}

int32_t XMLParser_getNext(ZvmCore* core, ScriptObject* self, ScriptObject* tagObject) {
    PlayerToplevel* top = TopOf(core);
    if (tagObject == nullptr) top->CheckNullArgument(kNullAtom, "tag");
    XMLTokenizer* parser = ParserOf(self)->parser();
    if (parser == nullptr) top->CheckNullArgument(kNullAtom, "parser");
    XMLTag token(core);
    const int32_t result = parser->getNext(token);
    if (result != XMLTokenizer::kToken) return result;
    XMLTagObject* tag = TagOf(tagObject);
    tag->type = static_cast<uint32_t>(token.kind);
    tag->SetValue(token.text);
    tag->empty = token.empty;
    uint32_t index = 0;
    String* name = nullptr;
    String* value = nullptr;
    if (!token.nextAttribute(index, name, value)) {
        tag->SetAttrs(nullptr);
        return result;
    }
    ZvmObject* attributes = top->objectClass()->constructNoArgs();
    do {
        top->setPublicProperty(attributes->toAtom(), name, value != nullptr ? value->toAtom() : kNullAtom);
    } while (token.nextAttribute(index, name, value));
    tag->SetAttrs(attributes);
    return result;
}

uint32_t XMLTag_getType(ZvmCore*, ScriptObject* self) { return TagOf(self)->type; }
void XMLTag_setType(ZvmCore*, ScriptObject* self, uint32_t value) { TagOf(self)->type = value; }
bool XMLTag_getEmpty(ZvmCore*, ScriptObject* self) { return TagOf(self)->empty; }
void XMLTag_setEmpty(ZvmCore*, ScriptObject* self, bool value) { TagOf(self)->empty = value; }
String* XMLTag_getValue(ZvmCore*, ScriptObject* self) { return TagOf(self)->value(); }
void XMLTag_setValue(ZvmCore*, ScriptObject* self, String* value) { TagOf(self)->SetValue(value); }

ThunkAtom XMLTag_getAttrs(ZvmCore*, ScriptObject* self) {
    const XMLTagObject* tag = TagOf(self);
    if (!tag->attrsDefined()) return kUndefinedAtom;
    return tag->attrs() != nullptr ? tag->attrs()->toAtom() : kNullAtom;
}

void XMLTag_setAttrs(ZvmCore*, ScriptObject* self, ThunkAtom value) {
    XMLTagObject* tag = TagOf(self);
    const Atom atom = static_cast<Atom>(value);
    if (atom == kUndefinedAtom) {
        tag->ClearAttrs();
    } else {
        // The record holds objects: any other value is no attribute object.
        tag->SetAttrs(atomKind(atom) == kObjectType && !atomIsNull(atom) ? static_cast<ZvmObject*>(atomPtr(atom))
                                                                         : nullptr);
    }
}

}  // namespace zvmglue
