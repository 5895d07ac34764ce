#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;

// Node types.
constexpr uint8_t kXMLElement = 1;
constexpr uint8_t kXMLText = 3;
constexpr uint8_t kXMLDeclaration = 4;  // hidden, DWZ 5 only
constexpr uint8_t kXMLDoctype = 5;      // hidden, DWZ 5 only

// Parse status codes the parser itself sets (the tokenizer gives -2 to -8).
constexpr int32_t kXMLStatusOk = 0;
constexpr int32_t kXMLStatusUnclosedElement = -9;
constexpr int32_t kXMLStatusUnmatchedEndTag = -10;

// The node of an XMLNode or XML object (its native data). A document carries its declarations
// and parse state too.
struct XMLNodeData : ScriptNativeData {
    ScriptObject* object = nullptr;  // the script object the node belongs to
    uint8_t nodeType = kXMLElement;
    std::optional<std::string> name;   // elements
    std::optional<std::string> value;  // other nodes
    XMLNodeData* parent = nullptr;
    std::vector<XMLNodeData*> children;
    ScriptObject* attributes = nullptr;
    ScriptObject* childNodes = nullptr;
    // Documents.
    bool document = false;
    std::string xmlDecl;
    std::optional<std::string> docTypeDecl;
    int32_t status = 0;
    int32_t keepWhite = 2;  // 0 ignoreWhite true, 1 false, 2 not set
    std::optional<bool> loaded;
    std::optional<std::string> contentType;

    // The tree's links are raw: every node marks the objects of its neighbours, so a node kept by
    // script keeps its whole tree and a tree nothing reaches goes at once.
    void MarkValues(ScriptHeap& heap) const override;
};

void XMLDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
void InstallXMLClasses(ActionInterpreter* interp);
XMLNodeData* XMLNodeOf(ScriptObject* object);
// The node and document properties; false when the name is not one of them.
bool XMLGetProperty(ActionInterpreter* interp, ScriptObject* object, const ScriptString* name, ScriptAtom* out);
bool XMLSetProperty(ActionInterpreter* interp, ScriptObject* object, const ScriptString* name, ScriptAtom value);
// A new XML document object parsed from the text (the XML constructor's work).
XMLNodeData* XMLNewDocument(ActionInterpreter* interp, const std::string& text);
// Rebuilds the document's tree from the text; the status is left in the document.
void XMLParseDocument(ActionInterpreter* interp, XMLNodeData* document, const std::string& text);
std::string XMLToString(ActionInterpreter* interp, XMLNodeData* node);
std::string XMLEscapeText(const std::string& text);
