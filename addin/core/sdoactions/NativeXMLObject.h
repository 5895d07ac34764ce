#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sdoactions/ScriptNativeRecord.h"
#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;
struct XMLDocumentData;

// Node types.
constexpr uint8_t kXMLElement = 1;
constexpr uint8_t kXMLText = 3;
constexpr uint8_t kXMLDeclaration = 4;  // hidden, DWZ 5 only
constexpr uint8_t kXMLDoctype = 5;      // hidden, DWZ 5 only

// What a node's text holds.
constexpr uint8_t kXMLTextNone = 0;
constexpr uint8_t kXMLTextName = 1;
constexpr uint8_t kXMLTextValue = 2;
constexpr uint8_t kXMLTextUndecodedValue = 3;  // entities decoded on first read

// Parse status codes the parser itself sets (the tokenizer gives -2 to -8).
constexpr int32_t kXMLStatusOk = 0;
constexpr int32_t kXMLStatusUnclosedElement = -9;
constexpr int32_t kXMLStatusUnmatchedEndTag = -10;

// The text a parse read, which the nodes it made address their names and values in.
struct XMLSourceText final : ScriptNativeRecord {
    const std::u16string text;

    XMLSourceText(ScriptHeap& heap, std::u16string source);
    void Trace(ScriptHeap& /*heap*/) const override {}
};

// A node of an XML tree: a record of the heap, the native data of its script object once it has
// one (made when script first reaches the node). A node reached keeps its whole tree (parent,
// first child, siblings, children), and a tree nothing reaches goes with its objects.
struct XMLNodeData : ScriptNativeRecord {
    // The tree's links, traced; kept by the tree operations alone. The sibling links follow the
    // children's order, passing over hidden nodes in version 5 content (which get none), and
    // the first child is the first linked child.
    XMLNodeData* nextSibling = nullptr;
    XMLNodeData* previousSibling = nullptr;
    XMLNodeData* parent = nullptr;
    XMLNodeData* firstChild = nullptr;
    ScriptCountedPtr<ScriptObject> attributes;
    // The name or the value, as textKind says: a range of a parse's text, or with no source the
    // node's own string. Length 0 means the whole text, unless offset is set (then nothing).
    const XMLSourceText* source = nullptr;
    std::string text;
    uint32_t offset = 0;
    int32_t length = 0;
    uint8_t textKind = kXMLTextNone;
    uint8_t nodeType = kXMLElement;
    // The name's parts and namespace, filled on first read: a new name clears them, declarations
    // changed above the node do not.
    std::optional<std::string> cachedPrefix;
    std::optional<std::string> cachedLocalName;
    std::optional<std::string> cachedNamespaceURI;
    ScriptCountedPtr<ScriptObject> childNodes;
    // The XMLNode or XML object bound to the node, made on demand (GetScriptObject).
    ScriptCountedPtr<ScriptObject> object;
    std::vector<XMLNodeData*> children;

    explicit XMLNodeData(ScriptHeap& heap, size_t bytes = sizeof(XMLNodeData)) : ScriptNativeRecord(heap, bytes) {}

    virtual XMLDocumentData* AsDocument() { return nullptr; }
    const XMLDocumentData* AsDocument() const { return const_cast<XMLNodeData*>(this)->AsDocument(); }
    // The bound object; with create, one made now when there is none (an XMLNode of the running
    // global object's class), except for a hidden node outside version 5 content, which gets none.
    ScriptObject* GetScriptObject(ActionInterpreter* interp, bool create);
    // The text meant, whatever its kind.
    std::string Text() const;
    // The name of a named node, else none.
    std::optional<std::string> Name() const {
        return textKind == kXMLTextName ? std::optional<std::string>(Text()) : std::nullopt;
    }
    // The value of a valued node (decoded now when it was not yet), else none.
    std::optional<std::string> Value(ActionInterpreter* interp);
    // The node's own text from now on, of that kind.
    void SetName(std::string name);
    void SetValue(std::string value);
    // A range of a parse's text, the kind left as it is.
    void SetRange(const XMLSourceText* text, uint32_t start, int32_t count);

    void Trace(ScriptHeap& heap) const override;
    void ReleaseCounted() override;
};

// The node on top of an XML object's tree, with its declarations and parse state.
struct XMLDocumentData final : XMLNodeData {
    static constexpr int32_t kIgnoreWhite = 0;
    static constexpr int32_t kKeepWhite = 1;
    static constexpr int32_t kWhiteNotSet = 2;

    int32_t keepWhite = kWhiteNotSet;
    bool contentTypeNotSet = true;
    std::string contentType;
    std::optional<std::string> xmlDecl;
    std::optional<std::string> docTypeDecl;
    std::unique_ptr<bool> loaded;  // made on the first assignment
    int32_t status = kXMLStatusOk;

    // A document of the object (made its native data, XMLAttachDocument) parsed from the text
    // when that is not empty. The heap owns it.
    XMLDocumentData(ActionInterpreter* interp, ScriptObject* object, const std::string& source);
    XMLDocumentData* AsDocument() override { return this; }
    // Rebuilds the tree from the text; the status is left in the document.
    void Parse(ActionInterpreter* interp, const std::string& source);
    // The values in effect: the document's own, else what its prototype gives, else the default.
    bool GetIgnoreWhite(ActionInterpreter* interp) const;
    ScriptAtom GetContentType(ActionInterpreter* interp) const;
};

void XMLDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
// The node and document properties: getter of property k is method 2k, its setter 2k + 1.
void XMLNodePropertyProc(ActionInterpreter* interp, NativeCallInfo* call);
void XMLPropertyProc(ActionInterpreter* interp, NativeCallInfo* call);
extern const char kXMLNodePropertyNames[];
extern const char kXMLDocumentPropertyNames[];
// Converts object arguments in place before a method runs, so no script runs inside it.
void XMLPrepareArguments(ActionInterpreter* interp, NativeCallInfo* call);
void InstallXMLClasses(ActionInterpreter* interp);
XMLNodeData* XMLNodeOf(ScriptObject* object);
XMLDocumentData* XMLDocumentOf(ScriptObject* object);
// Makes the document the object's native data and the object an XML one; a node the object had
// leaves its tree.
void XMLAttachDocument(ScriptObject* object, XMLDocumentData* document);
// Gives an XMLNode or XML object its properties (on its prototype, once).
void XMLInstallNodeProperties(ActionInterpreter* interp, ScriptObject* object);
void XMLInstallDocumentProperties(ActionInterpreter* interp, ScriptObject* object);
// A new XML document object parsed from the text (the XML constructor's work).
XMLDocumentData* XMLNewDocument(ActionInterpreter* interp, const std::string& text);
// The value of a text with entities, decoded for the running content.
std::string XMLDecodeEntities(ActionInterpreter* interp, const std::string& text);
std::string XMLToString(ActionInterpreter* interp, XMLNodeData* node);
std::string XMLEscapeText(const std::string& text);
