#pragma once
// Script XML values over parsed text for the tests of XML values, their methods and classes.

#include <string>

#include "XMLTextFixture.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLObject.h"

class XMLValueFixture : public XMLTextFixture {
protected:
    // A kept parentless XML value over the first node of the text.
    XMLObject* xml(const std::string& text, const XMLSettings& settings = XMLSettings()) {
        XMLTreeNode* node = parse(text, settings)->childAt(0);
        node->setParent(nullptr);
        return keep(XMLObject::create(toplevel, node));
    }
    Atom str(const char* text) { return u8(text)->toAtom(); }
    // A node's XML text without line breaks.
    std::string print(const XMLTreeNode* node) {
        XMLSettings flat;
        flat.prettyPrinting = false;
        return utf8(XMLPrinter::toXMLString(core(), node, flat));
    }
};
