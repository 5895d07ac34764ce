#pragma once
// Turns XML text into a node tree under a synthetic wrapper element named "parent", whose
// children are the parsed top-level nodes. One loop over the tokens with the innermost open
// element as its only state, so text of any depth becomes a tree. Malformed text throws the
// TypeError of its fault and leaves the partly built tree to the collector.

#include "vm/core/Lists.h"
#include "vm/core/builtins/xml/XMLSettings.h"

class Namespace;
class String;
class Toplevel;
class XMLElementNode;
class XMLTreeNode;
struct XMLTag;
class ZvmCore;

class XMLTreeBuilder {
public:
    // The wrapper, declaring and named in the default namespace's URI with the empty prefix.
    static XMLElementNode* parse(ZvmCore* core, Toplevel* toplevel, String* text, Namespace* defaultNamespace,
                                 const XMLSettings& settings);
    // Declarations and attributes of a new element from its start tag.
    static void copyAttributesAndNamespaces(XMLElementNode* element, ZvmCore* core, Toplevel* toplevel,
                                            const XMLTag& tag, Namespace* publicNs);

private:
    // scopes: the open elements that declare namespaces, innermost last; the element joins them
    // when it declares any. Null: names resolve through the element's parents.
    static void copyAttributesAndNamespaces(XMLElementNode* element, ZvmCore* core, Toplevel* toplevel,
                                            const XMLTag& tag, Namespace* publicNs, GCList<XMLTreeNode>* scopes);
};
