#pragma once
// What the operators need of the XML classes before those classes exist: `+` of two XML or
// XMLList values (a new XMLList of the first operand's nodes, then the second's) and the name
// parts of a QName object used as a run-time property name. The XML library installs both; until
// it does, no XML, XMLList or QName object can be made, so neither is ever called.

#include <cstdint>

#include "vm/core/Atom.h"

class Multiname;
class ZvmCore;
class ZvmObject;

class XmlOperatorHooks {
public:
    using ConcatXml = Atom (*)(ZvmCore* core, Atom left, Atom right);
    // Fills name with the QName's local name, namespace (null: any) and flags.
    using ReadQName = void (*)(ZvmObject* qname, Multiname* name);

    static void install(ConcatXml concat, ReadQName readQName);
    static ConcatXml concatXml();
    static ReadQName readQName();
};
