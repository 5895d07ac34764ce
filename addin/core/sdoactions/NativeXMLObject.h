#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The node of an XMLNode object (its native data).
struct XMLNodeData : ScriptNativeData {
    ScriptObject* object = nullptr;  // the script object the node belongs to
    uint8_t nodeType = kXMLElement;
    std::string text;  // the name or the value, as textKind says
    uint8_t textKind = kXMLTextNone;
    XMLNodeData* parent = nullptr;
    std::vector<XMLNodeData*> children;
    ScriptObject* attributes = nullptr;
    ScriptObject* childNodes = nullptr;
    // The name's parts and namespace, filled on first read: a new name clears them, declarations
    // changed above the node do not.
    std::optional<std::string> cachedPrefix;
    std::optional<std::string> cachedLocalName;
    std::optional<std::string> cachedNamespaceURI;

    XMLNodeData() = default;
    XMLNodeData(const XMLNodeData&) = delete;
    XMLNodeData& operator=(const XMLNodeData&) = delete;
    // A record replaced on a living object leaves its tree: nothing keeps its address.
    ~XMLNodeData() override;

    virtual XMLDocumentData* AsDocument() { return nullptr; }
    const XMLDocumentData* AsDocument() const { return const_cast<XMLNodeData*>(this)->AsDocument(); }
    // The name of a named node, else null.
    const std::string* Name() const { return textKind == kXMLTextName ? &text : nullptr; }
    // The value of a valued node (decoded now when it was not yet), else null.
    const std::string* Value(ActionInterpreter* interp);
    void SetName(std::string name);
    void SetValue(std::string value);

    // The tree's links are raw: every node marks the objects of its neighbours, so a node kept by
    // script keeps its whole tree and a tree nothing reaches goes at once.
    void MarkValues(ScriptHeap& heap) const override;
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
    // when that is not empty.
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
// Makes the document the object's native data (the record it had goes) and the object an XML one.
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
