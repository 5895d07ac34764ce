#pragma once
// XML nodes as text: E4X ToXMLString with namespace declarations, generated prefixes, escaping
// and pretty printing, and the toString of a node. The element walk keeps its own stack, so a
// tree of any depth prints.

#include "vm/core/Lists.h"
#include "vm/core/builtins/xml/XMLSettings.h"

class Namespace;
class String;
class XMLTreeNode;
class ZvmCore;

class XMLPrinter {
public:
    static String* toXMLString(ZvmCore* core, const XMLTreeNode* node, const XMLSettings& settings);
    // The value of attributes, text and CDATA; the text children of simple content; otherwise
    // toXMLString.
    static String* toString(ZvmCore* core, const XMLTreeNode* node, const XMLSettings& settings);
    // A namespace to declare for ns's URI, its prefix unused in list[from..]: the empty prefix
    // while no entry has it (unless allowDefault is false), else "aaa", "aab", ...; null when all
    // 17,576 are taken.
    static Namespace* generatePrefix(ZvmCore* core, const Namespace* ns, const RCList<Namespace>* list, uint32_t from,
                                     bool allowDefault = true);
};
