#include "core/sdoactions/NativeXMLObject.h"

#include <algorithm>

#include "core/XMLParser2.h"
#include "core/XMLScan.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeGlobalFunctions.h"
#include "core/sdoactions/NativeLoadObject.h"
#include "core/sdoactions/NativeStringObject.h"
#include "core/sdoactions/NativeXMLTree.h"
#include "platform/PlayerTrace.h"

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

// Deeper trees are cloned and written only this far (a hostile tree must not exhaust the stack).
constexpr int32_t kMaxCloneDepth = 256;
constexpr int32_t kMaxWriteDepth = 4096;
constexpr int32_t kMaxProtoWalk = 256;
constexpr int32_t kInheritedContentTypeVersion = 6;
constexpr char kDefaultContentType[] = "application/x-www-form-urlencoded";

ScriptObject* NodePrototype(ActionInterpreter* in) {
    ScriptAtom ctor = in->GetMember(ScriptAtom::FromObjectPtr(in->Global()), "XMLNode");
    ScriptAtom proto = in->GetMember(ctor, "prototype");
    return proto.IsObject() ? proto.GetObject() : nullptr;
}

bool IsLinked(const XMLNodeData* n) {
    return n->previousSibling != nullptr || (n->parent != nullptr && n->parent->firstChild == n);
}

// Takes the node out of its siblings' links (the parent's first child mended too).
void Unlink(XMLNodeData* n) {
    if (n->parent != nullptr && IsLinked(n)) {
        XMLNodeData* previous = n->previousSibling;
        XMLNodeData* next = n->nextSibling;
        if (previous != nullptr)
            previous->nextSibling = next;
        else
            n->parent->firstChild = next;
        if (next != nullptr) next->previousSibling = previous;
    }
    n->previousSibling = nullptr;
    n->nextSibling = nullptr;
}

// Version 5 content passes over its hidden nodes when it links siblings.
bool Unlinked(ActionInterpreter* in, const XMLNodeData* n) { return in->Version() == 5 && XMLIsHidden(n); }

// Links the child at the index to its list neighbours.
void LinkAt(ActionInterpreter* in, XMLNodeData* parent, size_t index) {
    const std::vector<XMLNodeData*>& list = parent->children;
    XMLNodeData* n = list[index];
    n->previousSibling = nullptr;
    n->nextSibling = nullptr;
    if (Unlinked(in, n)) return;
    XMLNodeData* previous = nullptr;
    for (size_t i = index; i-- > 0;)
        if (!Unlinked(in, list[i])) {
            previous = list[i];
            break;
        }
    XMLNodeData* next = nullptr;
    for (size_t i = index + 1; i < list.size(); ++i)
        if (!Unlinked(in, list[i])) {
            next = list[i];
            break;
        }
    n->previousSibling = previous;
    if (previous != nullptr)
        previous->nextSibling = n;
    else
        parent->firstChild = n;
    n->nextSibling = next;
    if (next != nullptr) next->previousSibling = n;
}

void Detach(XMLNodeData* child) {
    if (child->parent == nullptr) return;
    Unlink(child);
    std::vector<XMLNodeData*>& list = child->parent->children;
    list.erase(std::remove(list.begin(), list.end(), child), list.end());
    child->parent = nullptr;
}

// The children leave the node: each is a tree of its own.
void DropChildren(XMLNodeData* n) {
    for (XMLNodeData* c : n->children) {
        c->parent = nullptr;
        c->previousSibling = nullptr;
        c->nextSibling = nullptr;
    }
    n->children.clear();
    n->firstChild = nullptr;
}

// Binds the node to the object. A node the object had leaves its tree and the object, as if it
// were gone: nothing reaches it through them any more.
XMLNodeData* Attach(ScriptObject* o, uint8_t objectType, XMLNodeData* n) {
    if (ScriptNativeRecord* record = o->NativeRecord())
        if (auto* old = dynamic_cast<XMLNodeData*>(record); old != nullptr && old != n) {
            DropChildren(old);
            Detach(old);
            old->object = nullptr;
        }
    // A record the object owned goes as it did before the node took its place.
    ScriptNativeData* owned = o->NativeRecord() == nullptr ? o->NativeData() : nullptr;
    o->SetNativeObject(n);
    if (o->NativeData() != n) return n;
    delete owned;
    o->m_type = objectType;
    n->object = o;
    return n;
}

void SetText(XMLNodeData* n, const std::string& text) {
    if (n->nodeType == kXMLElement)
        n->SetName(text);
    else
        n->SetValue(text);
}

// A node without a script object: one is made when script reaches it.
XMLNodeData* NewNode(ActionInterpreter* in, uint8_t type, const std::string& text) {
    auto* n = new XMLNodeData(in->Heap());
    n->nodeType = type;
    SetText(n, text);
    return n;
}

// A node whose text is a range of the parse's (none, for a range outside it).
XMLNodeData* NewParsedNode(ActionInterpreter* in, uint8_t type, const XMLSourceText* source, int32_t start,
                           int32_t length) {
    XMLNodeData* n = NewNode(in, type, "");
    if (start >= 0 && length > 0 && static_cast<size_t>(start) + static_cast<size_t>(length) <= source->text.size())
        n->SetRange(source, static_cast<uint32_t>(start), length);
    return n;
}

bool IsAncestorOrSelf(const XMLNodeData* node, const XMLNodeData* of) {
    for (const XMLNodeData* p = of; p != nullptr; p = p->parent)
        if (p == node) return true;
    return false;
}

// A childNodes Array script holds follows every change of the children.
void RefreshChildNodes(ActionInterpreter* in, XMLNodeData* node) {
    if (node->childNodes != nullptr) XMLChildNodes(in, node);
}

void AppendTo(ActionInterpreter* in, XMLNodeData* parent, XMLNodeData* child) {
    child->parent = parent;
    parent->children.push_back(child);
    LinkAt(in, parent, parent->children.size() - 1);
}

XMLNodeData* Clone(ActionInterpreter* in, const XMLNodeData* n, bool deep, int32_t depth) {
    XMLNodeData* c = NewNode(in, n->nodeType, "");
    // A range is shared, a text of the node's own copied.
    c->source = n->source;
    c->text = n->text;
    c->offset = n->offset;
    c->length = n->length;
    c->textKind = n->textKind;
    if (n->attributes != nullptr) XMLCopyVariables(n->attributes, XMLAttributes(in, c));
    if (deep && depth < kMaxCloneDepth)
        for (XMLNodeData* child : n->children) AppendTo(in, c, Clone(in, child, true, depth + 1));
    return c;
}

void Serialize(ActionInterpreter* in, XMLNodeData* n, std::string* out, int32_t depth) {
    if (depth > kMaxWriteDepth) return;
    if (n->nodeType == kXMLElement) {
        std::optional<std::string> name = n->Name();
        const bool named = name && !name->empty();
        if (named) *out += "<" + *name;
        if (n->attributes != nullptr)
            for (ScriptObjectIterator it(n->attributes, true); const ScriptVariable* v = it.Next();) {
                if (v->IsProto()) continue;
                const ScriptString* attribute = v->Name();
                const std::string value = in->ToString(v->Value());  // may run script
                *out += " " + attribute->text + "=\"" + XMLEscapeText(value) + "\"";
            }
        // The children are copied: a conversion above may have changed the tree.
        const std::vector<XMLNodeData*> children = n->children;
        if (!children.empty()) {
            if (named) *out += ">";
            for (XMLNodeData* c : children) Serialize(in, c, out, depth + 1);
            // The end tag is the name the node has now.
            name = n->Name();
            if (named && name) *out += "</" + *name + ">";
        } else if (named) {
            *out += " />";
        }
    } else if (const std::optional<std::string> value = n->Value(in)) {
        *out += XMLEscapeText(*value);
    }
}

std::string Range(const std::u16string& text, int32_t start, int32_t length) {
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > text.size()) return "";
    return FromUtf16(text.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
}

// The variable of the name along the object's prototype chain, as stored (an accessor's getter is
// not asked: the document's own properties sit on the prototype as accessors).
ScriptAtom InheritedVariable(ActionInterpreter* in, ScriptObject* object, const char* name) {
    const ScriptString* interned = in->Intern(name);
    ScriptObject* p = object->GetProto(in->Version());
    for (int32_t level = 0; p != nullptr && level < kMaxProtoWalk; ++level, p = p->GetProto(in->Version()))
        if (const ScriptVariable* v = p->FindOwn(interned, in->CaseSensitive())) return v->Value();
    return ScriptAtom::Undefined();
}

// The parent a parse's end tag closes to, or null when the name does not close the current one.
bool SameName(const XMLNodeData* n, const std::string& name) {
    const std::optional<std::string> own = n != nullptr ? n->Name() : std::nullopt;
    return own && *own == name;
}

}  // namespace

bool XMLIsHidden(const XMLNodeData* n) { return n->nodeType == kXMLDeclaration || n->nodeType == kXMLDoctype; }

ScriptAtom XMLObjectAtom(ActionInterpreter* in, XMLNodeData* n) {
    return n == nullptr ? ScriptAtom::Null() : ScriptAtom::FromObjectPtr(n->GetScriptObject(in, true));
}

// Nodes, attribute objects and child lists are reached only through script and the tree's links,
// which their nodes mark: collectable once nothing reaches them.
ScriptObject* XMLNewTreeObject(ActionInterpreter* in) {
    ScriptObject* o = in->NewObject();
    in->Heap().MakeScriptOnly(o);
    return o;
}

ScriptObject* XMLAttributes(ActionInterpreter* in, XMLNodeData* n) {
    if (n->attributes == nullptr) n->attributes = XMLNewTreeObject(in);
    return n->attributes.get();
}

void XMLCopyVariables(const ScriptObject* from, ScriptObject* to) {
    for (ScriptObjectIterator it(from); const ScriptVariable* v = it.Next();)
        if (!v->IsProto()) to->Add(v->Name(), v->Value(), v->GetFlags());
}

XMLNodeData* XMLSibling(const XMLNodeData* n, int32_t step) {
    if (n->parent == nullptr || XMLIsHidden(n)) return nullptr;
    const std::vector<XMLNodeData*>& list = n->parent->children;
    auto at = std::find(list.begin(), list.end(), n);
    if (at == list.end()) return nullptr;
    for (ptrdiff_t i = (at - list.begin()) + step; i >= 0 && i < static_cast<ptrdiff_t>(list.size()); i += step)
        if (!XMLIsHidden(list[static_cast<size_t>(i)])) return list[static_cast<size_t>(i)];
    return nullptr;
}

ScriptObject* XMLChildNodes(ActionInterpreter* in, XMLNodeData* n) {
    if (n->childNodes == nullptr) {
        n->childNodes = in->NewArray();
        in->Heap().MakeScriptOnly(n->childNodes.get());
    }
    n->childNodes->SetLength(in, 0, true);
    // Script reads the children there; it cannot put others in their place.
    for (XMLNodeData* c : n->children)
        n->childNodes->AppendElement(in, XMLIsHidden(c) ? ScriptAtom::Undefined() : XMLObjectAtom(in, c), kVarReadOnly);
    return n->childNodes.get();
}

std::optional<std::string> XMLNamespaceLookup(ActionInterpreter* in, XMLNodeData* n, const std::string& key,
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

std::string XMLDecodeEntities(ActionInterpreter* in, const std::string& text) {
    std::u16string raw = ToUtf16(text);
    raw.push_back(0);
    DecodeXMLEntities16(raw.data(), in->Version(), LegacyUsesCodepage(in));
    return FromUtf16(std::u16string(raw.c_str()));
}

ScriptObject* XMLNodeData::GetScriptObject(ActionInterpreter* in, bool create) {
    if (object != nullptr || !create) return object.get();
    if (XMLIsHidden(this) && in->Version() != 5) return nullptr;
    ScriptObject* o = XMLNewTreeObject(in);
    if (ScriptObject* proto = NodePrototype(in)) o->SetProto(proto);
    Attach(o, kObjectXMLNode, this);
    XMLInstallNodeProperties(in, o);
    return o;
}

XMLSourceText::XMLSourceText(ScriptHeap& heap, std::u16string source)
    : ScriptNativeRecord(heap, sizeof(XMLSourceText) + source.size() * sizeof(char16_t)), text(std::move(source)) {}

std::string XMLNodeData::Text() const {
    if (source == nullptr) return text;
    if (length == 0) return offset == 0 ? FromUtf16(source->text) : std::string();
    return FromUtf16(source->text.substr(offset, static_cast<size_t>(length)));
}

std::optional<std::string> XMLNodeData::Value(ActionInterpreter* in) {
    // The decoded value replaces the range.
    if (textKind == kXMLTextUndecodedValue) SetValue(XMLDecodeEntities(in, Text()));
    return textKind == kXMLTextValue ? std::optional<std::string>(Text()) : std::nullopt;
}

void XMLNodeData::SetRange(const XMLSourceText* from, uint32_t start, int32_t count) {
    source = from;
    text.clear();
    offset = start;
    length = count;
}

void XMLNodeData::SetName(std::string name) {
    SetRange(nullptr, 0, 0);
    text = std::move(name);
    textKind = kXMLTextName;
    cachedPrefix.reset();
    cachedLocalName.reset();
    cachedNamespaceURI.reset();
}

void XMLNodeData::SetValue(std::string value) {
    SetRange(nullptr, 0, 0);
    text = std::move(value);
    textKind = kXMLTextValue;
}

void XMLNodeData::Trace(ScriptHeap& heap) const {
    heap.MarkRecord(nextSibling);
    heap.MarkRecord(previousSibling);
    heap.MarkRecord(parent);
    heap.MarkRecord(firstChild);
    heap.Mark(attributes.get());
    heap.MarkRecord(source);
    heap.Mark(childNodes.get());
    heap.Mark(object.get());
    for (const XMLNodeData* c : children) heap.MarkRecord(c);
}

void XMLNodeData::ReleaseCounted() {
    attributes = nullptr;
    childNodes = nullptr;
    object = nullptr;
}

XMLNodeData* XMLNodeOf(ScriptObject* object) {
    if (object == nullptr || (object->m_type != kObjectXML && object->m_type != kObjectXMLNode)) return nullptr;
    return dynamic_cast<XMLNodeData*>(object->NativeData());
}

XMLDocumentData* XMLDocumentOf(ScriptObject* object) {
    if (object == nullptr || object->m_type != kObjectXML) return nullptr;
    return dynamic_cast<XMLDocumentData*>(object->NativeData());
}

void XMLAttachDocument(ScriptObject* object, XMLDocumentData* document) { Attach(object, kObjectXML, document); }

void XMLInstallNodeProperties(ActionInterpreter* in, ScriptObject* object) {
    object->AddNativeProperties(in, kXMLNodePropertyNames, &XMLNodePropertyProc, 0);
}

void XMLInstallDocumentProperties(ActionInterpreter* in, ScriptObject* object) {
    object->AddNativeProperties(in, kXMLDocumentPropertyNames, &XMLPropertyProc, 0);
    XMLInstallNodeProperties(in, object);
}

std::string XMLToString(ActionInterpreter* in, XMLNodeData* node) {
    std::string out;
    if (const XMLDocumentData* doc = node->AsDocument()) {
        if (doc->xmlDecl) out += *doc->xmlDecl;
        if (doc->docTypeDecl) out += *doc->docTypeDecl;
    }
    Serialize(in, node, &out, 0);
    return out;
}

XMLDocumentData::XMLDocumentData(ActionInterpreter* in, ScriptObject* object, const std::string& source)
    : XMLNodeData(in->Heap(), sizeof(XMLDocumentData)) {
    XMLAttachDocument(object, this);
    if (!source.empty()) Parse(in, source);
}

bool XMLDocumentData::GetIgnoreWhite(ActionInterpreter* in) const {
    if (keepWhite != kWhiteNotSet) return keepWhite == kIgnoreWhite;
    const ScriptAtom inherited = InheritedVariable(in, object, "ignoreWhite");
    return !inherited.IsUndefined() && in->ToBoolean(inherited);
}

ScriptAtom XMLDocumentData::GetContentType(ActionInterpreter* in) const {
    if (!contentTypeNotSet) return in->NewString(contentType);
    if (in->Version() >= kInheritedContentTypeVersion) {
        const ScriptAtom inherited = InheritedVariable(in, object, "contentType");
        if (!inherited.IsUndefined()) return inherited;
    }
    return in->NewString(kDefaultContentType);
}

void XMLDocumentData::Parse(ActionInterpreter* in, const std::string& text) {
    // Read before the document changes: a conversion may run script.
    const bool useCodepage = LegacyUsesCodepage(in);
    const bool ignoreWhite = GetIgnoreWhite(in);
    nodeType = kXMLElement;
    xmlDecl.reset();
    docTypeDecl.reset();
    if (XMLNodeData* oldParent = parent) {
        Detach(this);
        RefreshChildNodes(in, oldParent);
    }
    DropChildren(this);
    RefreshChildNodes(in, this);
    attributes = nullptr;
    // The document's own text is the source: the nodes address theirs in it.
    const XMLSourceText* parsed = new XMLSourceText(in->Heap(), ToUtf16(text));
    SetRange(parsed, 0, 0);
    textKind = kXMLTextNone;
    const int32_t version = in->Version();
    const std::u16string& source = parsed->text;
    XMLParser2 parser;
    parser.SetInput(source.c_str(), static_cast<int>(source.size()), version, useCodepage, ignoreWhite);
    XMLNodeData* current = this;
    XMLToken2 token;
    XMLParser2::ResetToken(&token);
    int code = 0;
    while (true) {
        code = parser.GetNext(&token);
        status = code;
        if (code != XMLScan::kToken) break;
        if (token.type == XMLScan::kElement && token.endTag) {
            std::string name = Range(source, token.start + 1, token.length - 1);
            if (current != this && SameName(current, name)) {
                current = current->parent != nullptr ? current->parent : this;
            } else {
                status = SameName(current->parent, name) ? kXMLStatusUnclosedElement : kXMLStatusUnmatchedEndTag;
                break;
            }
        } else if (token.type == XMLScan::kElement) {
            XMLNodeData* e = NewParsedNode(in, kXMLElement, parsed, token.start, token.length);
            for (XMLAttr2* a = token.attributes; a != nullptr; a = a->next) {
                std::u16string name(a->name), value(a->value);
                ScriptObject* attrs = XMLAttributes(in, e);
                const ScriptString* n = in->Heap().Intern(FromUtf16(name));
                if (ScriptVariable* v = attrs->FindOwn(n, true))
                    v->SetValue(in->NewString(FromUtf16(value)));
                else
                    attrs->Add(n, in->NewString(FromUtf16(value)), 0);
            }
            AppendTo(in, current, e);
            if (!token.empty) current = e;
            ScriptAtom id = e->attributes != nullptr ? in->GetMember(ScriptAtom::FromObjectPtr(e->attributes), "id")
                                                     : ScriptAtom::Undefined();
            std::string idText = id.IsString() ? id.GetString16()->text : "";
            if (!idText.empty()) {
                ScriptAtom holder = ScriptAtom::FromObjectPtr(object);
                if (version >= 8) {
                    ScriptAtom map = in->GetMember(holder, "idMap");
                    if (!map.IsObject()) {
                        map = ScriptAtom::FromObjectPtr(XMLNewTreeObject(in));
                        in->SetMember(holder, in->Heap().Intern("idMap"), map);
                    }
                    holder = map;
                }
                in->SetMember(holder, in->Heap().Intern(idText), XMLObjectAtom(in, e));
            }
        } else if (token.type == XMLScan::kText || token.type == XMLScan::kCDATA) {
            XMLNodeData* t = NewParsedNode(in, kXMLText, parsed, token.start, token.length);
            // Text with entities is decoded when it is first read; a CDATA section never is.
            if (token.type == XMLScan::kText && token.hasEntities) t->textKind = kXMLTextUndecodedValue;
            AppendTo(in, current, t);
        } else if (token.type == XMLScan::kDeclaration || token.type == XMLScan::kDoctype) {
            std::string decl = Range(source, token.start, token.length);
            if (token.type == XMLScan::kDeclaration)
                xmlDecl = xmlDecl.value_or("") + decl;
            else
                docTypeDecl = decl;
            if (version == 5)
                AppendTo(in, current,
                         NewNode(in, token.type == XMLScan::kDeclaration ? kXMLDeclaration : kXMLDoctype, ""));
        }
        XMLParser2::ClearToken(&token);
    }
    XMLParser2::ClearToken(&token);
    if (code == XMLScan::kEnd) status = kXMLStatusOk;
    if (status == kXMLStatusOk && current != this) status = kXMLStatusUnclosedElement;
    RefreshChildNodes(in, this);
}

XMLDocumentData* XMLNewDocument(ActionInterpreter* in, const std::string& text) {
    ScriptAtom ctor = in->GetMember(ScriptAtom::FromObjectPtr(in->Global()), "XML");
    ScriptAtom proto = in->GetMember(ctor, "prototype");
    ScriptObject* o = in->NewObject();
    if (proto.IsObject()) o->SetProto(proto.GetObject());
    XMLInstallDocumentProperties(in, o);
    return new XMLDocumentData(in, o, text);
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
    ScriptObject* xmlProto = NewNode(in, kXMLElement, "")->GetScriptObject(in, true);
    // The prototype lives as long as the interpreter, as every class's does.
    ScriptHeap::Keep(ScriptAtom::FromObjectPtr(xmlProto));
    klass("XML", kXMLConstructor, xmlProto);
    in->SetMethods(xmlProto, "createElement,createTextNode,parseXML", &XMLDispatchProc, kCreateElement);
    ScriptObject* loadVarsProto = in->NewObject();
    klass("LoadVars", kLoadVarsConstructor, loadVarsProto);
    InstallLoadMethods(in, xmlProto, loadVarsProto);
}

void XMLPrepareArguments(ActionInterpreter* in, NativeCallInfo* call) {
    auto toString = [&](int32_t i) {
        if (i < call->argc && call->args[i].IsObject()) call->args[i] = in->NewString(in->ToString(call->args[i]));
    };
    if (call->methodId == kXMLNodeConstructor && call->argc >= 2) {
        CoerceObjectToNumber(in, &call->args[0]);
        toString(1);
    } else if (call->methodId >= kGetNamespaceForPrefix && call->methodId <= kParseXML) {
        toString(0);
    }
}

void XMLDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    XMLPrepareArguments(in, call);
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
            const auto type = static_cast<uint8_t>(AtomToUInt32(in, arg(0)));
            const std::string text = in->ToString(arg(1));
            XMLNodeData* n = Attach(self, kObjectXMLNode, new XMLNodeData(in->Heap()));
            n->nodeType = type;
            SetText(n, text);
            XMLInstallNodeProperties(in, self);
        }
        return;
    case kXMLConstructor:
        if (call->construct && fresh()) {
            const std::string text = arg(0).IsUndefined() ? "" : in->ToString(arg(0));
            new XMLDocumentData(in, self, text);
            XMLInstallDocumentProperties(in, self);
        }
        return;
    case kLoadVarsConstructor:
        if (call->construct && self != nullptr && self->m_type == kObjectPlain) self->m_type = kObjectLoadVars;
        return;
    default: break;
    }
    XMLNodeData* n = XMLNodeOf(self);
    if (n == nullptr) {
        // A node's method taken to another object: it does nothing, and says so.
        if (call->methodId >= kCloneNode && call->methodId <= kParseXML) ZORVEL_ASSERT_FAILED();
        return;
    }
    XMLDocumentData* doc = n->AsDocument();
    switch (call->methodId) {
    case kCloneNode: call->result = XMLObjectAtom(in, Clone(in, n, in->ToBoolean(arg(0)), 0)); break;
    case kRemoveNode: {
        XMLNodeData* parent = n->parent;
        Detach(n);
        if (parent != nullptr) RefreshChildNodes(in, parent);
        break;
    }
    case kInsertBefore:
    case kAppendChild: {
        XMLNodeData* child = arg(0).IsObject() ? XMLNodeOf(arg(0).GetObject()) : nullptr;
        if (child == nullptr || IsAncestorOrSelf(child, n) || child->parent == n) break;
        XMLNodeData* ref =
            call->methodId == kInsertBefore && arg(1).IsObject() ? XMLNodeOf(arg(1).GetObject()) : nullptr;
        if (call->methodId == kInsertBefore && (call->argc < 2 || arg(1).IsNull())) break;
        if (ref != nullptr && ref->parent != n) break;
        XMLNodeData* oldParent = child->parent;
        Detach(child);
        if (oldParent != nullptr) RefreshChildNodes(in, oldParent);
        auto at = ref != nullptr ? std::find(n->children.begin(), n->children.end(), ref) : n->children.end();
        const auto index = static_cast<size_t>(at - n->children.begin());
        n->children.insert(at, child);
        child->parent = n;
        LinkAt(in, n, index);
        RefreshChildNodes(in, n);
        break;
    }
    case kHasChildNodes: call->result = ScriptAtom::FromBoolean(!n->children.empty()); break;
    case kToString: call->result = in->NewString(XMLToString(in, n)); break;
    case kGetNamespaceForPrefix:
    case kGetPrefixForNamespace: {
        if (call->argc == 0) break;
        std::optional<std::string> r =
            XMLNamespaceLookup(in, n, in->ToString(arg(0)), call->methodId == kGetNamespaceForPrefix);
        call->result =
            r && !(call->methodId == kGetNamespaceForPrefix && r->empty()) ? in->NewString(*r) : ScriptAtom::Null();
        break;
    }
    case kCreateElement:
    case kCreateTextNode:
        if (doc != nullptr && !arg(0).IsUndefined())
            call->result = XMLObjectAtom(
                in, NewNode(in, call->methodId == kCreateElement ? kXMLElement : kXMLText, in->ToString(arg(0))));
        break;
    case kParseXML:
        if (doc != nullptr && !arg(0).IsUndefined()) doc->Parse(in, in->ToString(arg(0)));
        break;
    default: break;
    }
}
