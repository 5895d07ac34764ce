#include "core/sdoactions/NativeXMLObject.h"

#include <algorithm>

#include "core/XMLParser2.h"
#include "core/XMLScan.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeGlobalFunctions.h"
#include "core/sdoactions/NativeLoadObject.h"
#include "core/sdoactions/NativeStringObject.h"

namespace {

enum XMLMethod : int32_t {
    kXMLNodeConstructor = 0,
    kCloneNode,
    kRemoveNode,
    kInsertBefore,
    kAppendChild,
    kHasChildNodes,
    kToString,
    kGetNamespaceForPrefix,
    kGetPrefixForNamespace,
    kXMLConstructor,
    kCreateElement,
    kCreateTextNode,
    kParseXML,
    kLoadVarsConstructor,
};

constexpr uint8_t kObjectLoadVars = 25;

bool IsHidden(const XMLNodeData* n) { return n->nodeType == kXMLDeclaration || n->nodeType == kXMLDoctype; }

ScriptAtom ObjectAtom(XMLNodeData* n) {
    return n == nullptr ? ScriptAtom::Null() : ScriptAtom::FromObjectPtr(n->object);
}

ScriptObject* NodePrototype(ActionInterpreter* in) {
    ScriptAtom ctor = in->GetMember(ScriptAtom::FromObjectPtr(in->Global()), "XMLNode");
    ScriptAtom proto = in->GetMember(ctor, "prototype");
    return proto.IsObject() ? proto.GetObject() : nullptr;
}

XMLNodeData* Attach(ScriptObject* o, uint8_t objectType) {
    XMLNodeData* n = new XMLNodeData;
    delete o->NativeData();
    o->SetNativeData(n);
    o->m_type = objectType;
    n->object = o;
    return n;
}

// Nodes, attribute objects and child lists are reached only through script and the tree's links,
// which their nodes mark: collectable once nothing reaches them.
ScriptObject* NewTreeObject(ActionInterpreter* in) {
    ScriptObject* o = in->NewObject();
    in->Heap().MakeScriptOnly(o);
    return o;
}

XMLNodeData* NewNode(ActionInterpreter* in, uint8_t type, const std::string& text) {
    ScriptObject* o = NewTreeObject(in);
    if (ScriptObject* proto = NodePrototype(in)) o->SetProto(proto);
    XMLNodeData* n = Attach(o, kObjectXMLNode);
    n->nodeType = type;
    if (type == kXMLElement)
        n->name = text;
    else
        n->value = text;
    return n;
}

bool IsAncestorOrSelf(const XMLNodeData* node, const XMLNodeData* of) {
    for (const XMLNodeData* p = of; p != nullptr; p = p->parent)
        if (p == node) return true;
    return false;
}

void Detach(XMLNodeData* child) {
    if (child->parent == nullptr) return;
    std::vector<XMLNodeData*>& list = child->parent->children;
    list.erase(std::remove(list.begin(), list.end(), child), list.end());
    child->parent = nullptr;
}

XMLNodeData* Sibling(const XMLNodeData* n, int32_t step) {
    if (n->parent == nullptr || IsHidden(n)) return nullptr;
    const std::vector<XMLNodeData*>& list = n->parent->children;
    auto at = std::find(list.begin(), list.end(), n);
    if (at == list.end()) return nullptr;
    for (ptrdiff_t i = (at - list.begin()) + step; i >= 0 && i < static_cast<ptrdiff_t>(list.size()); i += step)
        if (!IsHidden(list[static_cast<size_t>(i)])) return list[static_cast<size_t>(i)];
    return nullptr;
}

ScriptObject* Attributes(ActionInterpreter* in, XMLNodeData* n) {
    if (n->attributes == nullptr) n->attributes = NewTreeObject(in);
    return n->attributes;
}

void CopyVariables(const ScriptObject* from, ScriptObject* to) {
    for (ScriptObjectIterator it(from); const ScriptVariable* v = it.Next();)
        if (!v->IsProto()) to->Add(v->Name(), v->Value(), v->GetFlags());
}

XMLNodeData* Clone(ActionInterpreter* in, const XMLNodeData* n, bool deep, int32_t depth) {
    XMLNodeData* c = NewNode(in, n->nodeType, "");
    c->name = n->name;
    c->value = n->value;
    if (n->attributes != nullptr) CopyVariables(n->attributes, Attributes(in, c));
    if (deep && depth < 256)
        for (XMLNodeData* child : n->children) {
            XMLNodeData* cc = Clone(in, child, true, depth + 1);
            cc->parent = c;
            c->children.push_back(cc);
        }
    return c;
}

void Serialize(ActionInterpreter* in, const XMLNodeData* n, std::string* out, int32_t depth) {
    if (depth > 4096) return;
    if (n->nodeType == kXMLElement) {
        bool named = n->name.has_value() && !n->name->empty();
        if (named) *out += "<" + *n->name;
        if (n->attributes != nullptr)
            for (ScriptObjectIterator it(n->attributes, true); const ScriptVariable* v = it.Next();) {
                if (v->IsProto()) continue;
                const ScriptString* name = v->Name();
                const std::string value = in->ToString(v->Value());  // may run script
                *out += " " + name->text + "=\"" + XMLEscapeText(value) + "\"";
            }
        if (!n->children.empty()) {
            if (named) *out += ">";
            for (const XMLNodeData* c : n->children) Serialize(in, c, out, depth + 1);
            if (named) *out += "</" + *n->name + ">";
        } else if (named) {
            *out += " />";
        }
    } else if (n->value.has_value()) {
        *out += XMLEscapeText(*n->value);
    }
}

std::string Range(const std::u16string& text, int32_t start, int32_t length) {
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > text.size()) return "";
    return FromUtf16(text.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
}

bool IgnoreWhite(ActionInterpreter* in, XMLNodeData* doc) {
    if (doc->keepWhite != 2) return doc->keepWhite == 0;
    ScriptObject* proto = doc->object->GetProto();
    if (proto == nullptr) return false;
    ScriptAtom v = in->GetMember(ScriptAtom::FromObjectPtr(proto), "ignoreWhite");
    return !v.IsUndefined() && in->ToBoolean(v);
}

std::optional<std::string> NamespaceLookup(ActionInterpreter* in, XMLNodeData* n, const std::string& key,
                                           bool byPrefix) {
    for (XMLNodeData* p = n; p != nullptr; p = p->parent) {
        if (p->attributes == nullptr) continue;
        for (ScriptObjectIterator it(p->attributes, true); const ScriptVariable* v = it.Next();) {
            if (v->IsProto()) continue;
            const std::string& name = v->Name()->text;
            if (name.rfind("xmlns", 0) != 0) continue;
            std::string prefix = name.size() < 7 || name[5] != ':' ? "" : name.substr(6);
            const ScriptAtom value = v->Value();  // converting it may run script
            if (byPrefix && prefix == key) return in->ToString(value);
            if (!byPrefix && in->ToString(value) == key) return prefix;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string XMLEscapeText(const std::string& text) {
    if (text.find_first_of("\"&'<>") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

void XMLNodeData::MarkValues(ScriptHeap& heap) const {
    heap.Mark(object);
    if (parent != nullptr) heap.Mark(parent->object);
    for (const XMLNodeData* c : children) heap.Mark(c->object);
    heap.Mark(attributes);
    heap.Mark(childNodes);
}

XMLNodeData* XMLNodeOf(ScriptObject* object) {
    if (object == nullptr || (object->m_type != kObjectXML && object->m_type != kObjectXMLNode)) return nullptr;
    return dynamic_cast<XMLNodeData*>(object->NativeData());
}

std::string XMLToString(ActionInterpreter* in, XMLNodeData* node) {
    std::string out;
    if (node->document) {
        out += node->xmlDecl;
        if (node->docTypeDecl.has_value()) out += *node->docTypeDecl;
    }
    Serialize(in, node, &out, 0);
    return out;
}

void XMLParseDocument(ActionInterpreter* in, XMLNodeData* doc, const std::string& text) {
    // Read before the document changes: a getter may run script.
    const bool useCodepage = LegacyUsesCodepage(in);
    const bool ignoreWhite = IgnoreWhite(in, doc);
    doc->nodeType = kXMLElement;
    doc->xmlDecl.clear();
    doc->docTypeDecl.reset();
    for (XMLNodeData* c : doc->children) c->parent = nullptr;
    doc->children.clear();
    doc->attributes = nullptr;
    int32_t version = in->Version();
    std::u16string source = ToUtf16(text);
    XMLParser2 parser;
    parser.SetInput(source.c_str(), static_cast<int>(source.size()), version, useCodepage, ignoreWhite);
    XMLNodeData* current = doc;
    XMLToken2 token;
    XMLParser2::ResetToken(&token);
    int code = 0;
    while (true) {
        code = parser.GetNext(&token);
        doc->status = code;
        if (code != XMLScan::kToken) break;
        if (token.type == XMLScan::kElement && token.endTag) {
            std::string name = Range(source, token.start + 1, token.length - 1);
            if (current != doc && current->name == name) {
                current = current->parent != nullptr ? current->parent : doc;
            } else {
                doc->status = current->parent != nullptr && current->parent->name == name ? kXMLStatusUnclosedElement
                                                                                          : kXMLStatusUnmatchedEndTag;
                break;
            }
        } else if (token.type == XMLScan::kElement) {
            XMLNodeData* e = NewNode(in, kXMLElement, Range(source, token.start, token.length));
            for (XMLAttr2* a = token.attributes; a != nullptr; a = a->next) {
                std::u16string name(a->name), value(a->value);
                ScriptObject* attrs = Attributes(in, e);
                const ScriptString* n = in->Heap().Intern(FromUtf16(name));
                if (ScriptVariable* v = attrs->FindOwn(n, true))
                    v->SetValue(in->NewString(FromUtf16(value)));
                else
                    attrs->Add(n, in->NewString(FromUtf16(value)), 0);
            }
            e->parent = current;
            current->children.push_back(e);
            if (!token.empty) current = e;
            ScriptAtom id = e->attributes != nullptr ? in->GetMember(ScriptAtom::FromObjectPtr(e->attributes), "id")
                                                     : ScriptAtom::Undefined();
            std::string idText = id.IsString() ? id.GetString16()->text : "";
            if (!idText.empty()) {
                ScriptAtom holder = ScriptAtom::FromObjectPtr(doc->object);
                if (version >= 8) {
                    ScriptAtom map = in->GetMember(holder, "idMap");
                    if (!map.IsObject()) {
                        map = ScriptAtom::FromObjectPtr(NewTreeObject(in));
                        in->SetMember(holder, in->Heap().Intern("idMap"), map);
                    }
                    holder = map;
                }
                in->SetMember(holder, in->Heap().Intern(idText), ScriptAtom::FromObjectPtr(e->object));
            }
        } else if (token.type == XMLScan::kText || token.type == XMLScan::kCDATA) {
            std::string value;
            if (token.type == XMLScan::kText && token.hasEntities) {
                std::u16string raw = source.substr(static_cast<size_t>(token.start), static_cast<size_t>(token.length));
                raw.push_back(0);
                DecodeXMLEntities16(raw.data(), version, useCodepage);
                value = FromUtf16(std::u16string(raw.c_str()));
            } else {
                value = Range(source, token.start, token.length);
            }
            XMLNodeData* t = NewNode(in, kXMLText, value);
            t->parent = current;
            current->children.push_back(t);
        } else if (token.type == XMLScan::kDeclaration || token.type == XMLScan::kDoctype) {
            std::string decl = Range(source, token.start, token.length);
            if (token.type == XMLScan::kDeclaration)
                doc->xmlDecl += decl;
            else
                doc->docTypeDecl = decl;
            if (version == 5) {
                XMLNodeData* hidden =
                    NewNode(in, token.type == XMLScan::kDeclaration ? kXMLDeclaration : kXMLDoctype, "");
                hidden->parent = current;
                current->children.push_back(hidden);
            }
        }
        XMLParser2::ClearToken(&token);
    }
    XMLParser2::ClearToken(&token);
    if (code == XMLScan::kEnd) doc->status = kXMLStatusOk;
    if (doc->status == kXMLStatusOk && current != doc) doc->status = kXMLStatusUnclosedElement;
}

XMLNodeData* XMLNewDocument(ActionInterpreter* in, const std::string& text) {
    ScriptAtom ctor = in->GetMember(ScriptAtom::FromObjectPtr(in->Global()), "XML");
    ScriptAtom proto = in->GetMember(ctor, "prototype");
    ScriptObject* o = in->NewObject();
    if (proto.IsObject()) o->SetProto(proto.GetObject());
    XMLNodeData* d = Attach(o, kObjectXML);
    d->document = true;
    if (!text.empty()) XMLParseDocument(in, d, text);
    return d;
}

bool XMLGetProperty(ActionInterpreter* in, ScriptObject* object, const ScriptString* name, ScriptAtom* out) {
    XMLNodeData* n = XMLNodeOf(object);
    if (n == nullptr) return false;
    const std::string& p = name->text;
    if (n->document) {
        if (p == "status")
            *out = in->NewNumber(n->status);
        else if (p == "xmlDecl")
            *out = n->xmlDecl.empty() ? ScriptAtom::Undefined() : in->NewString(n->xmlDecl);
        else if (p == "docTypeDecl")
            *out = n->docTypeDecl ? in->NewString(*n->docTypeDecl) : ScriptAtom::Undefined();
        else if (p == "ignoreWhite")
            *out = ScriptAtom::FromBoolean(IgnoreWhite(in, n));
        else if (p == "loaded")
            *out = n->loaded ? ScriptAtom::FromBoolean(*n->loaded) : ScriptAtom::Undefined();
        else if (p == "contentType") {
            ScriptAtom inherited = n->object->GetProto() != nullptr && in->Version() > 5
                                       ? in->GetMember(ScriptAtom::FromObjectPtr(n->object->GetProto()), "contentType")
                                       : ScriptAtom::Undefined();
            *out = n->contentType             ? in->NewString(*n->contentType)
                   : !inherited.IsUndefined() ? inherited
                                              : in->NewString("application/x-www-form-urlencoded");
        } else {
            goto node;
        }
        return true;
    }
node:
    if (p == "attributes")
        *out = ScriptAtom::FromObjectPtr(Attributes(in, n));
    else if (p == "childNodes") {
        if (n->childNodes == nullptr) {
            n->childNodes = in->NewArray();
            in->Heap().MakeScriptOnly(n->childNodes);
        }
        n->childNodes->SetLength(in, 0, true);
        for (XMLNodeData* c : n->children)
            n->childNodes->AppendElement(in, IsHidden(c) ? ScriptAtom::Undefined() : ObjectAtom(c));
        *out = ScriptAtom::FromObjectPtr(n->childNodes);
    } else if (p == "firstChild" || p == "lastChild") {
        XMLNodeData* found = nullptr;
        if (p == "firstChild") {
            for (XMLNodeData* c : n->children)
                if (!IsHidden(c)) {
                    found = c;
                    break;
                }
        } else {
            for (size_t i = n->children.size(); i-- > 0 && found == nullptr;)
                if (!IsHidden(n->children[i])) found = n->children[i];
        }
        *out = ObjectAtom(found);
    } else if (p == "nextSibling")
        *out = ObjectAtom(Sibling(n, 1));
    else if (p == "previousSibling")
        *out = ObjectAtom(Sibling(n, -1));
    else if (p == "parentNode")
        *out = ObjectAtom(n->parent);
    else if (p == "nodeType")
        *out = in->NewNumber(n->nodeType);
    else if (p == "nodeName")
        *out = n->name ? in->NewString(*n->name) : ScriptAtom::Null();
    else if (p == "nodeValue")
        *out = n->value ? in->NewString(*n->value) : ScriptAtom::Null();
    else if (p == "prefix" || p == "localName" || p == "namespaceURI") {
        if (!n->name) {
            *out = ScriptAtom::Null();
            return true;
        }
        size_t colon = n->name->find(':');
        std::string prefix = colon == std::string::npos ? "" : n->name->substr(0, colon);
        if (p == "prefix")
            *out = in->NewString(prefix);
        else if (p == "localName")
            *out = in->NewString(colon == std::string::npos ? *n->name : n->name->substr(colon + 1));
        else
            *out = in->NewString(NamespaceLookup(in, n, prefix, true).value_or(""));
    } else {
        return false;
    }
    return true;
}

bool XMLSetProperty(ActionInterpreter* in, ScriptObject* object, const ScriptString* name, ScriptAtom value) {
    XMLNodeData* n = XMLNodeOf(object);
    if (n == nullptr) return false;
    const std::string& p = name->text;
    static const char* const kReadOnly[] = {"childNodes", "firstChild",  "lastChild",       "nextSibling",
                                            "nodeType",   "parentNode",  "previousSibling", "prefix",
                                            "localName",  "namespaceURI"};
    bool docProperty = p == "status" || p == "xmlDecl" || p == "docTypeDecl" || p == "ignoreWhite" || p == "loaded" ||
                       p == "contentType";
    if (docProperty && !n->document) return false;
    if (value.IsUndefined())
        return docProperty || p == "attributes" || p == "nodeName" || p == "nodeValue" ||
               std::find(std::begin(kReadOnly), std::end(kReadOnly), p) != std::end(kReadOnly);
    if (p == "status")
        n->status = in->ToInt32(value);
    else if (p == "xmlDecl")
        n->xmlDecl = in->ToString(value);
    else if (p == "docTypeDecl")
        n->docTypeDecl = in->ToString(value);
    else if (p == "ignoreWhite")
        n->keepWhite = in->ToBoolean(value) ? 0 : 1;
    else if (p == "loaded")
        n->loaded = in->ToBoolean(value);
    else if (p == "contentType")
        n->contentType = in->ToString(value);
    else if (p == "attributes") {
        if (value.IsObject()) {
            n->attributes = NewTreeObject(in);
            CopyVariables(value.GetObject(), n->attributes);
        }
    } else if (p == "nodeName") {
        n->name = in->ToString(value);
        n->value.reset();
    } else if (p == "nodeValue") {
        n->value = in->ToString(value);
        n->name.reset();
    } else {
        return std::find(std::begin(kReadOnly), std::end(kReadOnly), p) != std::end(kReadOnly);
    }
    return true;
}

void InstallXMLClasses(ActionInterpreter* in) {
    ScriptHeap& heap = in->Heap();
    uint16_t hidden = kVarDontEnum | kVarDontDelete;
    auto klass = [&](const char* name, int32_t id, ScriptObject* proto) {
        ScriptObject* ctor = in->NewFunction(&XMLDispatchProc, id);
        ctor->Add(heap.Intern("prototype"), ScriptAtom::FromObjectPtr(proto), hidden);
        proto->Add(heap.Intern("constructor"), ScriptAtom::FromObjectPtr(ctor), hidden);
        in->Global()->Add(heap.Intern(name), ScriptAtom::FromObjectPtr(ctor), kVarDontEnum);
        return ctor;
    };
    ScriptObject* nodeProto = in->NewObject();
    klass("XMLNode", kXMLNodeConstructor, nodeProto);
    in->SetMethods(nodeProto,
                   "cloneNode,removeNode,insertBefore,appendChild,hasChildNodes,toString,getNamespaceForPrefix,"
                   "getPrefixForNamespace",
                   &XMLDispatchProc, kCloneNode);
    XMLNodeData* protoNode = NewNode(in, kXMLElement, "");
    // The prototype lives as long as the interpreter, as every class's does.
    ScriptHeap::Keep(ScriptAtom::FromObjectPtr(protoNode->object));
    klass("XML", kXMLConstructor, protoNode->object);
    in->SetMethods(protoNode->object, "createElement,createTextNode,parseXML", &XMLDispatchProc, kCreateElement);
    ScriptObject* loadVarsProto = in->NewObject();
    klass("LoadVars", kLoadVarsConstructor, loadVarsProto);
    InstallLoadMethods(in, protoNode->object, loadVarsProto);
}

void XMLDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    auto arg = [&](int32_t i) { return i < call->argc ? call->args[i] : ScriptAtom::Undefined(); };
    ScriptObject* self = call->thisAtom.IsObject() ? call->thisAtom.GetObject() : nullptr;
    auto fresh = [&]() {
        return self != nullptr &&
               ((self->m_type == kObjectPlain && self->NativeData() == nullptr && !self->m_isFunction) ||
                self->m_type == kObjectXML || self->m_type == kObjectXMLNode);
    };
    switch (call->methodId) {
    case kXMLNodeConstructor:
        if (call->construct && fresh() && call->argc >= 2 && !arg(0).IsUndefined() && !arg(1).IsUndefined()) {
            uint8_t type = static_cast<uint8_t>(in->ToInt32(arg(0)));
            std::string text = in->ToString(arg(1));
            XMLNodeData* n = Attach(self, kObjectXMLNode);
            n->nodeType = type;
            if (type == kXMLElement)
                n->name = text;
            else
                n->value = text;
        }
        return;
    case kXMLConstructor:
        if (call->construct && fresh()) {
            std::string text = arg(0).IsUndefined() ? "" : in->ToString(arg(0));
            XMLNodeData* d = Attach(self, kObjectXML);
            d->document = true;
            if (!text.empty()) XMLParseDocument(in, d, text);
        }
        return;
    case kLoadVarsConstructor:
        if (call->construct && self != nullptr && self->m_type == kObjectPlain) self->m_type = kObjectLoadVars;
        return;
    default: break;
    }
    XMLNodeData* n = XMLNodeOf(self);
    if (n == nullptr) return;
    switch (call->methodId) {
    case kCloneNode: call->result = ObjectAtom(Clone(in, n, in->ToBoolean(arg(0)), 0)); break;
    case kRemoveNode: Detach(n); break;
    case kInsertBefore:
    case kAppendChild: {
        XMLNodeData* child = arg(0).IsObject() ? XMLNodeOf(arg(0).GetObject()) : nullptr;
        if (child == nullptr || IsAncestorOrSelf(child, n) || child->parent == n) break;
        XMLNodeData* ref =
            call->methodId == kInsertBefore && arg(1).IsObject() ? XMLNodeOf(arg(1).GetObject()) : nullptr;
        if (call->methodId == kInsertBefore && (call->argc < 2 || arg(1).IsNull())) break;
        if (ref != nullptr && ref->parent != n) break;
        Detach(child);
        auto at = ref != nullptr ? std::find(n->children.begin(), n->children.end(), ref) : n->children.end();
        n->children.insert(at, child);
        child->parent = n;
        break;
    }
    case kHasChildNodes: call->result = ScriptAtom::FromBoolean(!n->children.empty()); break;
    case kToString: call->result = in->NewString(XMLToString(in, n)); break;
    case kGetNamespaceForPrefix:
    case kGetPrefixForNamespace: {
        if (call->argc == 0) break;
        std::optional<std::string> r =
            NamespaceLookup(in, n, in->ToString(arg(0)), call->methodId == kGetNamespaceForPrefix);
        call->result =
            r && !(call->methodId == kGetNamespaceForPrefix && r->empty()) ? in->NewString(*r) : ScriptAtom::Null();
        break;
    }
    case kCreateElement:
    case kCreateTextNode:
        if (n->document && !arg(0).IsUndefined())
            call->result = ObjectAtom(
                NewNode(in, call->methodId == kCreateElement ? kXMLElement : kXMLText, in->ToString(arg(0))));
        break;
    case kParseXML:
        if (n->document && !arg(0).IsUndefined()) XMLParseDocument(in, n, in->ToString(arg(0)));
        break;
    default: break;
    }
}
