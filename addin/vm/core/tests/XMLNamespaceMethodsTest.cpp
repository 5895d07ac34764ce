// The XML methods that read and change namespaces and names, and XMLList's own methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XMLValueFixture.h"
#include "vm/core/Namespace.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/xml/QNameObject.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLObject.h"

namespace {

class XMLNamespaceMethodsTest : public XMLValueFixture {
protected:
    XMLObject* at(XMLObject* root, std::initializer_list<uint32_t> path) {
        XMLTreeNode* node = root->node();
        for (uint32_t i : path) node = node->childAt(i);
        return keep(XMLObject::create(toplevel, node));
    }
    XMLListObject* list(Atom value) { return keep(XMLListObject::fromAtom(core(), value)); }
    // "prefix=uri" of each namespace of an Array, prefix "?" when undefined.
    std::string spaces(Atom array) {
        auto* a = static_cast<ArrayObject*>(atomPtr(array));
        std::string out;
        for (uint32_t i = 0; i < a->getLengthProperty(); ++i) out += (i != 0 ? " " : "") + space(a->getUintProperty(i));
        return out;
    }
    std::string space(Atom ns) {
        if (ns == kUndefinedAtom) return "undefined";
        if (atomIsNull(ns)) return "null";
        auto* n = static_cast<Namespace*>(atomPtr(ns));
        std::string prefix = n->prefix() == kUndefinedAtom ? "?" : utf8(core()->string(n->prefix()));
        return prefix + "=" + utf8(n->uri());
    }
    std::string nameOf(XMLObject* x) {
        Atom q = x->name();
        if (atomIsNull(q)) return "null";
        return utf8(QNameObject::fromAtom(core(), q)->toString());
    }
    std::string show(XMLListObject* l) {
        std::string out = "[";
        for (uint32_t i = 0; i < l->length(); ++i) out += (i != 0 ? "|" : "") + print(l->itemAt(i)->node());
        return out + "]";
    }
};

TEST_F(XMLNamespaceMethodsTest, NamespaceLookups) {
    XMLSettings all;
    all.ignoreComments = false;
    XMLObject* a =
        xml("<p:a xmlns:p='urn:p' xmlns='urn:d'><b q:x='1' xmlns:q='urn:q'>t</b><!--c--><e xmlns=''/></p:a>", all);
    XMLObject* b = at(a, {0});
    XMLObject* attr = keep(XMLObject::create(toplevel, b->node()->getAttributeAt(0)));
    struct Row {
        XMLObject* node;
        Atom prefix;
        int32_t argc;
        std::string expected;
    };
    const Row rows[] = {
        {a, kNullAtom, 0, "p=urn:p"},
        {b, kNullAtom, 0, "=urn:d"},
        {attr, kNullAtom, 0, "q=urn:q"},
        {b, str("p"), 1, "p=urn:p"},
        {b, str("q"), 1, "q=urn:q"},
        {a, str("q"), 1, "undefined"},
        {at(b, {0}), kNullAtom, 0, "null"},
        {at(a, {1}), kNullAtom, 0, "null"},
        // In no namespace: the in-scope declaration of the empty URI.
        {at(a, {2}), kNullAtom, 0, "="},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(space(row.node->getNamespace(row.prefix, row.argc)), row.expected);
    }
    // Without such a declaration, a new namespace of the empty URI.
    EXPECT_EQ(space(xml("<n/>")->getNamespace(kNullAtom, 0)), "=");
    EXPECT_EQ(spaces(b->inScopeNamespaces()), "q=urn:q p=urn:p =urn:d");
    // Declarations the parent already has in scope are left out, and so is a default of "".
    XMLObject* r = xml("<r xmlns:p='urn:p' xmlns='urn:d'><c xmlns:p='urn:p' xmlns:s='urn:s' xmlns='urn:d'/>"
                       "<d xmlns:p='urn:other' xmlns='urn:e'/><f xmlns=''/></r>");
    EXPECT_EQ(spaces(r->namespaceDeclarations()), "p=urn:p =urn:d");
    EXPECT_EQ(spaces(at(r, {0})->namespaceDeclarations()), "s=urn:s");
    EXPECT_EQ(spaces(at(r, {1})->namespaceDeclarations()), "p=urn:other =urn:e");
    EXPECT_EQ(spaces(at(r, {2})->namespaceDeclarations()), "");
    EXPECT_EQ(spaces(attr->namespaceDeclarations()), "");
}

TEST_F(XMLNamespaceMethodsTest, AddAndRemoveNamespaces) {
    XMLObject* a = xml("<a xmlns:p='urn:p'><b xmlns:p='urn:p'><p:c/></b><d p:y='1'/></a>");
    a->addNamespace(newNamespace("q", "urn:q")->atom());
    a->addNamespace(str("urn:noprefix"));
    EXPECT_EQ(spaces(a->namespaceDeclarations()), "p=urn:p q=urn:q");
    // A QName gives its URI.
    XMLObject* e = xml("<e/>");
    e->addNamespace(
        keep(QNameObject::create(toplevel, Multiname(newNamespace("z", "urn:z"), name("n"), true)))->toAtom());
    EXPECT_EQ(print(e->node()), "<e/>");
    // Removed here and below, except where a name uses that very declaration.
    a->removeNamespace(str("urn:p"));
    // The names keep their URI; the printer declares it again where it is used.
    EXPECT_EQ(print(a->node()),
              "<a xmlns:q=\"urn:q\"><b><c xmlns=\"urn:p\"/></b><d aaa:y=\"1\" xmlns:aaa=\"urn:p\"/></a>");
    XMLObject* f = xml("<p:f xmlns:p='urn:p'><g xmlns:p='urn:p'/></p:f>");
    auto* own = static_cast<Namespace*>(atomPtr(f->getNamespace(str("p"), 1)));
    f->removeNamespace(own->atom());
    EXPECT_EQ(spaces(f->inScopeNamespaces()), "p=urn:p");
    EXPECT_EQ(spaces(at(f, {0})->namespaceDeclarations()), "");
    // Other kinds answer themselves.
    XMLObject* text = at(xml("<t>x</t>"), {0});
    EXPECT_EQ(text->removeNamespace(str("urn:p")), text);
}

TEST_F(XMLNamespaceMethodsTest, SetNameAndNamespace) {
    XMLSettings all;
    all.ignoreProcessingInstructions = false;
    XMLObject* a = xml("<a x='1'><?pi v?>t</a>", all);
    XMLObject* attr = keep(XMLObject::create(toplevel, a->node()->getAttributeAt(0)));
    Atom qname = keep(QNameObject::create(toplevel, Multiname(newNamespace("n", "urn:n"), name("b"), true)))->toAtom();
    a->setName(qname);
    EXPECT_EQ(nameOf(a), "urn:n::b");
    EXPECT_EQ(print(a->node()), "<n:b x=\"1\" xmlns:n=\"urn:n\"><?pi v?>t</n:b>");
    // An attribute's namespace is declared on its element.
    attr->setNamespace(newNamespace("m", "urn:m")->atom());
    EXPECT_EQ(nameOf(attr), "urn:m::x");
    EXPECT_EQ(print(a->node()), "<n:b m:x=\"1\" xmlns:n=\"urn:n\" xmlns:m=\"urn:m\"><?pi v?>t</n:b>");
    // An instruction takes the local name alone; text and comments keep no name.
    XMLObject* pi = at(a, {0});
    pi->setName(qname);
    EXPECT_EQ(print(pi->node()), "<?b v?>");
    pi->setNamespace(str("urn:ignored"));
    EXPECT_EQ(nameOf(pi), "b");
    XMLObject* text = at(a, {1});
    text->setName(str("x"));
    text->setNamespace(str("urn:x"));
    EXPECT_EQ(nameOf(text), "null");
    // A string name takes the default namespace; a QName of any namespace gives its local name.
    a->setName(str("plain"));
    EXPECT_EQ(nameOf(a), "plain");
    a->setName(
        keep(QNameObject::create(toplevel, Multiname(static_cast<Namespace*>(nullptr), name("any"), true)))->toAtom());
    EXPECT_EQ(nameOf(a), "any");
    a->setLocalName(qname);
    EXPECT_EQ(nameOf(a), "b");
    for (const char* bad : {"1x", "a b", "", "*"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(error([&] { a->setName(str(bad)); }), "TypeError 1117");
    }
    EXPECT_EQ(nameOf(a), "b");
}

TEST_F(XMLNamespaceMethodsTest, ListQueriesCollectTheItemsResults) {
    EXPECT_EQ(error([&] {
                  XMLSettings all;
                  all.ignoreComments = false;
                  all.ignoreProcessingInstructions = false;
                  XMLObject* r = xml("<r><a i='1'>x<!--c1--><b/></a><a i='2'><?p?>y<b/><b/></a>t</r>", all);
                  XMLListObject* as = list(r->getAtomProperty(str("a")));
                  XMLListObject* all3 = list(r->children()->toAtom());
                  EXPECT_EQ(show(as->attribute(str("i"))), "[1|2]");
                  EXPECT_EQ(show(as->attributes()), "[1|2]");
                  EXPECT_EQ(show(as->child(str("b"))), "[<b/>|<b/>|<b/>]");
                  EXPECT_EQ(show(as->child(str("0"))), "[x|<?p ?>]");
                  EXPECT_EQ(show(as->comments()), "[<!--c1-->]");
                  EXPECT_EQ(show(as->text()), "[x|y]");
                  EXPECT_EQ(show(as->processingInstructions(str("*"))), "[<?p ?>]");
                  XMLListObject* bs = as->elements(str("b"));
                  EXPECT_EQ(show(bs), "[<b/>|<b/>|<b/>]");
                  EXPECT_EQ(show(as->descendants(str("b"))), "[<b/>|<b/>|<b/>]");
                  EXPECT_TRUE(as->hasOwnProperty(str("b")));
                  EXPECT_FALSE(as->hasOwnProperty(str("z")));
                  EXPECT_TRUE(as->contains(at(r, {1})->toAtom()));
                  EXPECT_TRUE(as->contains(xml("<a i='2'><?p?>y<b/><b/></a>", all)->toAtom()));
                  EXPECT_FALSE(as->contains(xml("<a i='3'/>")->toAtom()));
                  EXPECT_TRUE(as->propertyIsEnumerable(str("1")));
                  EXPECT_FALSE(as->propertyIsEnumerable(str("2")));
                  EXPECT_FALSE(as->propertyIsEnumerable(str("-1")));
                  XMLListObject* copy = keep(as->copy());
                  EXPECT_NE(copy->itemAt(0)->node(), as->itemAt(0)->node());
                  // Deep copies follow the settings: comments and instructions are left out.
                  EXPECT_EQ(show(copy), "[<a i=\"1\">x<b/></a>|<a i=\"2\">y<b/><b/></a>]");
                  // Parent: the one parent the items share.
                  EXPECT_EQ(XMLObject::fromAtom(core(), all3->parent())->node(), r->node());
                  EXPECT_EQ(as->child(str("b"))->parent(), kUndefinedAtom);
                  EXPECT_EQ(list(r->getAtomProperty(str("z")))->parent(), kUndefinedAtom);
                  XMLListObject* mixed =
                      keep(XMLListObject::concatenate(toplevel, at(r, {0})->toAtom(), xml("<o/>")->toAtom()));
                  EXPECT_EQ(mixed->parent(), kUndefinedAtom);
                  // Content tests by length and kinds.
                  struct Row {
                      XMLListObject* l;
                      bool complex;
                      bool simple;
                  };
                  const Row rows[] = {
                      {list(r->getAtomProperty(str("z"))), false, true},
                      {list(r->getAtomProperty(str("a"))), true, false},
                      {list(at(r, {0})->getAtomProperty(str("b"))), false, true},
                      {as->text(), false, true},
                      {all3, true, false},
                  };
                  for (const Row& row : rows) {
                      SCOPED_TRACE(show(row.l));
                      EXPECT_EQ(row.l->hasComplexContent(), row.complex);
                      EXPECT_EQ(row.l->hasSimpleContent(), row.simple);
                  }
              }),
              "");
}

TEST_F(XMLNamespaceMethodsTest, ListNormalizeKeepsBlankTextThatElementNormalizeDrops) {
    XMLObject* a = xml("<a><b/></a>");
    XMLTreeNode* node = a->node();
    for (const char* t : {"x", "y", " "}) node->insertAt(core(), toplevel, node->numChildren(), str(t));
    node->insertAt(core(), toplevel, node->numChildren(), xml("<c/>")->toAtom());
    node->insertAt(core(), toplevel, node->numChildren(), str(" "));
    node->insertAt(core(), toplevel, node->numChildren(), str(""));
    XMLListObject* children = list(a->children()->toAtom());
    ASSERT_EQ(children->length(), 7u);
    children->normalize();
    EXPECT_EQ(show(children), "[<b/>|xy |<c/>| ]");
    EXPECT_EQ(print(node), "<a><b/>xy <c/> </a>");
    a->normalize();
    EXPECT_EQ(print(node), "<a><b/>xy <c/></a>");
}

// Deep trees: removeNamespace walks without native recursion.
TEST_F(XMLNamespaceMethodsTest, RemoveNamespaceOnAVeryDeepTree) {
    constexpr int kDepth = 100000;
    std::string text;
    // Declared every 10,000 levels: the builder looks names up through every declaring ancestor.
    for (int i = 0; i < kDepth; ++i) text += i % 10000 == 0 ? "<e xmlns:p='urn:p'>" : "<e>";
    for (int i = 0; i < kDepth; ++i) text += "</e>";
    XMLObject* root = xml(text);
    root->removeNamespace(str("urn:p"));
    XMLTreeNode* node = root->node();
    int depth = 0;
    for (; node != nullptr; node = node->numChildren() != 0 ? node->childAt(0) : nullptr, ++depth) {
        ASSERT_EQ(node->numNamespaces(), 0u) << depth;
    }
    EXPECT_EQ(depth, kDepth);
}

}  // namespace
