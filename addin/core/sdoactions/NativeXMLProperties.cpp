// The node and document properties of XMLNode and XML objects, as native accessor properties on
// their prototypes.
#include <string>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeXMLObject.h"
#include "core/sdoactions/NativeXMLTree.h"

const char kXMLNodePropertyNames[] =
    "attributes\0childNodes\0firstChild\0lastChild\0nextSibling\0nodeName\0nodeType\0nodeValue\0parentNode\0"
    "previousSibling\0prefix\0localName\0namespaceURI\0";
const char kXMLDocumentPropertyNames[] = "contentType\0docTypeDecl\0ignoreWhite\0loaded\0status\0xmlDecl\0";

namespace {

enum XMLNodeProperty : int32_t {
    kAttributes,
    kChildNodes,
    kFirstChild,
    kLastChild,
    kNextSibling,
    kNodeName,
    kNodeType,
    kNodeValue,
    kParentNode,
    kPreviousSibling,
    kPrefix,
    kLocalName,
    kNamespaceURI,
};

enum XMLDocumentProperty : int32_t {
    kContentType,
    kDocTypeDecl,
    kIgnoreWhite,
    kLoaded,
    kStatus,
    kXMLDecl,
};

ScriptAtom StringOrNull(ActionInterpreter* in, const std::optional<std::string>& text) {
    return text ? in->NewString(*text) : ScriptAtom::Null();
}

ScriptAtom StringOrUndefined(ActionInterpreter* in, const std::optional<std::string>& text) {
    return text ? in->NewString(*text) : ScriptAtom::Undefined();
}

XMLNodeData* FirstShown(const XMLNodeData* n) {
    for (XMLNodeData* c : n->children)
        if (!XMLIsHidden(c)) return c;
    return nullptr;
}

XMLNodeData* LastShown(const XMLNodeData* n) {
    for (size_t i = n->children.size(); i-- > 0;)
        if (!XMLIsHidden(n->children[i])) return n->children[i];
    return nullptr;
}

ScriptAtom GetNodeProperty(ActionInterpreter* in, XMLNodeData* n, int32_t property) {
    switch (property) {
    case kAttributes: return ScriptAtom::FromObjectPtr(XMLAttributes(in, n));
    case kChildNodes: return ScriptAtom::FromObjectPtr(XMLChildNodes(in, n));
    case kFirstChild: return XMLObjectAtom(in, FirstShown(n));
    case kLastChild: return XMLObjectAtom(in, LastShown(n));
    case kNextSibling: return XMLObjectAtom(in, XMLSibling(n, 1));
    case kPreviousSibling: return XMLObjectAtom(in, XMLSibling(n, -1));
    case kParentNode: return XMLObjectAtom(in, n->parent);
    case kNodeType: return in->NewNumber(n->nodeType);
    case kNodeName: return StringOrNull(in, n->Name());
    case kNodeValue: return StringOrNull(in, n->Value(in));
    default: break;
    }
    // prefix, localName and namespaceURI: nodes without a name have none.
    const std::optional<std::string> name = n->Name();
    if (!name) return ScriptAtom::Null();
    if (!n->cachedPrefix) {
        const size_t colon = name->find(':');
        n->cachedPrefix = colon == std::string::npos ? "" : name->substr(0, colon);
        n->cachedLocalName = colon == std::string::npos ? *name : name->substr(colon + 1);
    }
    if (property == kPrefix) return in->NewString(*n->cachedPrefix);
    if (property == kLocalName) return in->NewString(*n->cachedLocalName);
    if (!n->cachedNamespaceURI) {
        // The lookup converts attribute values (script may run): the node is asked again after.
        std::string uri = XMLNamespaceLookup(in, n, *n->cachedPrefix, true).value_or("");
        if (!n->cachedNamespaceURI) n->cachedNamespaceURI = std::move(uri);
    }
    return in->NewString(*n->cachedNamespaceURI);
}

void SetNodeProperty(ActionInterpreter* in, XMLNodeData* n, int32_t property, ScriptAtom value) {
    switch (property) {
    case kAttributes:
        if (value.IsObject()) {
            ScriptObject* given = value.GetObject();
            n->attributes = XMLNewTreeObject(in);
            XMLCopyVariables(given, n->attributes.get());
        }
        break;
    case kNodeName: n->SetName(in->ToString(value)); break;
    case kNodeValue: n->SetValue(in->ToString(value)); break;
    default: break;  // the others are read only
    }
}

ScriptAtom GetDocumentProperty(ActionInterpreter* in, XMLDocumentData* d, int32_t property) {
    switch (property) {
    case kContentType: return d->GetContentType(in);
    case kDocTypeDecl: return StringOrUndefined(in, d->docTypeDecl);
    case kIgnoreWhite: return ScriptAtom::FromBoolean(d->GetIgnoreWhite(in));
    case kLoaded: return d->loaded ? ScriptAtom::FromBoolean(*d->loaded) : ScriptAtom::Undefined();
    case kStatus: return in->NewNumber(d->status);
    case kXMLDecl: return StringOrUndefined(in, d->xmlDecl);
    default: return ScriptAtom::Undefined();
    }
}

void SetDocumentProperty(ActionInterpreter* in, XMLDocumentData* d, int32_t property, ScriptAtom value) {
    switch (property) {
    case kContentType:
        d->contentType = in->ToString(value);
        d->contentTypeNotSet = false;
        break;
    case kDocTypeDecl: d->docTypeDecl = in->ToString(value); break;
    case kIgnoreWhite:
        d->keepWhite = in->ToBoolean(value) ? XMLDocumentData::kIgnoreWhite : XMLDocumentData::kKeepWhite;
        break;
    case kLoaded:
        if (d->loaded == nullptr) d->loaded = std::make_unique<bool>();
        *d->loaded = in->ToBoolean(value);
        break;
    case kStatus: d->status = in->ToInt32(value); break;
    case kXMLDecl: d->xmlDecl = in->ToString(value); break;
    default: break;
    }
}

// Even ids read, odd ids write; a write without a value, or with undefined, changes nothing.
template <typename Record, typename Getter, typename Setter>
void Serve(ActionInterpreter* in, NativeCallInfo* call, Record* record, Getter get, Setter set) {
    if (record == nullptr || call->methodId < 0) return;
    const auto property = static_cast<int32_t>(call->methodId / 2);
    if (call->methodId % 2 == 0) {
        call->result = get(in, record, property);
    } else if (call->argc > 0 && !call->args[0].IsUndefined()) {
        set(in, record, property, call->args[0]);
    }
}

ScriptObject* Receiver(NativeCallInfo* call) {
    return call->thisAtom.IsObject() ? call->thisAtom.GetObject() : nullptr;
}

}  // namespace

void XMLNodePropertyProc(ActionInterpreter* in, NativeCallInfo* call) {
    Serve(in, call, XMLNodeOf(Receiver(call)), &GetNodeProperty, &SetNodeProperty);
}

void XMLPropertyProc(ActionInterpreter* in, NativeCallInfo* call) {
    Serve(in, call, XMLDocumentOf(Receiver(call)), &GetDocumentProperty, &SetDocumentProperty);
}
