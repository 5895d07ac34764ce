#pragma once
// The natives of the pre-E4X XML classes of zorvel.xml (XMLDocument and XMLNode are script):
// XMLNode's escape, XMLParser (a pull parser over a script string, on the VM's XML tokenizer) and
// XMLTag (the record XMLParser fills).

#include <cstdint>
#include <memory>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class String;
class XMLTokenizer;

class XMLNodeClass final : public ClassClosure {
public:
    explicit XMLNodeClass(VTable* cvtable) : ClassClosure(cvtable) { createPrototypeObject(); }
    static ClassClosure* create(VTable* cvtable);
};

class XMLTagObject final : public ZvmObject {
public:
    XMLTagObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    uint32_t type = 0;
    bool empty = false;
    String* value() const { return m_value; }
    void SetValue(String* text) { m_value = text; }
    // Undefined until the first token, then an object of the attributes or null.
    bool attrsDefined() const { return m_attrsDefined; }
    ZvmObject* attrs() const { return m_attrs; }
    void SetAttrs(ZvmObject* attributes) {
        m_attrs = attributes;
        m_attrsDefined = true;
    }
    void ClearAttrs() {
        m_attrs = nullptr;
        m_attrsDefined = false;
    }

private:
    bool m_attrsDefined = false;
#define XML_TAG_OBJECT_FIELDS(F) F(zvm::RCMember<String>, m_value) F(zvm::RCMember<ZvmObject>, m_attrs)
    ZVM_GC_FIELDS(ZvmObject, XML_TAG_OBJECT_FIELDS)
};

class XMLTagClass final : public ClassClosure {
public:
    explicit XMLTagClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class XMLParserObject final : public ZvmObject {
public:
    XMLParserObject(VTable* vtable, ZvmObject* delegate);
    ~XMLParserObject() override;

    // Replaces the parser of an earlier parse with one over source from its start.
    void StartParse(String* source, bool ignoreWhite);
    // The VM parser, null before the first StartParse.
    XMLTokenizer* parser() const { return m_parser.get(); }

private:
    std::unique_ptr<XMLTokenizer> m_parser;
    // The text the parser reads: the parser's memory is not the collector's.
#define XML_PARSER_OBJECT_FIELDS(F) F(zvm::RCMember<String>, m_input)
    ZVM_GC_FIELDS(ZvmObject, XML_PARSER_OBJECT_FIELDS)
};

class XMLParserClass final : public ClassClosure {
public:
    explicit XMLParserClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
