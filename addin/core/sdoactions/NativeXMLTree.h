#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/sdoactions/NativeXMLObject.h"

// The tree helpers the XML methods and property procedures share.
bool XMLIsHidden(const XMLNodeData* node);
// The node's script object, made now when it has none; null for no node (undefined for a node
// that gets none).
ScriptAtom XMLObjectAtom(ActionInterpreter* interp, XMLNodeData* node);
// A plain object only script and the tree reach (collectable once nothing does).
ScriptObject* XMLNewTreeObject(ActionInterpreter* interp);
// The attributes object, made empty on first use.
ScriptObject* XMLAttributes(ActionInterpreter* interp, XMLNodeData* node);
// The variables of one object copied into another by name and value, the prototype left out.
void XMLCopyVariables(const ScriptObject* from, ScriptObject* to);
// The next (step 1) or previous (step -1) sibling, hidden nodes passed over.
XMLNodeData* XMLSibling(const XMLNodeData* node, int32_t step);
// The childNodes Array, made on first use and refilled from the children.
ScriptObject* XMLChildNodes(ActionInterpreter* interp, XMLNodeData* node);
// The namespace of a prefix (byPrefix) or the prefix of a namespace, from the node up.
std::optional<std::string> XMLNamespaceLookup(ActionInterpreter* interp, XMLNodeData* node, const std::string& key,
                                              bool byPrefix);
