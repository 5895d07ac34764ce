// Node operations over parsed trees: names, child slots, copies, equality, namespace scopes and
// disposal, and the same operations on a tree nested 100,000 deep.
#include <gtest/gtest.h>

#include <string>

#include "XMLTextFixture.h"

namespace {

using XMLTreeOperationsTest = XMLTextFixture;

}  // namespace

TEST_F(XMLTreeOperationsTest, ChildSlotsGrowWithNullsAndEveryWalkSkipsThem) {
    XMLElementNode* wrapper = parse("<a><b/><c/></a>");
    XMLTreeNode* a = wrapper->childAt(0);
    XMLTreeNode* d = a->childAt(0)->deepCopy(core(), true, true);
    d->setQName(core(), name("d"), nullptr);
    d->setParent(a);
    a->setChildAt(5, d);
    EXPECT_EQ(children(a), "Eb Ec null null null Ed");
    EXPECT_EQ(d->childIndex(), 5);
    XMLSettings flat;
    flat.prettyPrinting = false;
    EXPECT_EQ(utf8(XMLPrinter::toXMLString(core(), a, flat)), "<a><b/><c/><d/></a>");
    XMLTreeNode* copy = a->deepCopy(core(), true, true);
    EXPECT_EQ(dump(copy), "Ea(Eb Ec Ed)");
    EXPECT_FALSE(a->equals(core(), copy));
    EXPECT_TRUE(a->hasComplexContent());
    a->deleteByIndex(2);
    EXPECT_EQ(children(a), "Eb Ec null null Ed");
    a->dispose();
    EXPECT_EQ(d->parent(), nullptr);
}

TEST_F(XMLTreeOperationsTest, EqualityAndCopies) {
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    };
    const Row rows[] = {
        {"<a x='1' y='2'/>", "<a y='2' x='1'/>", true},
        {"<a><b/><c/></a>", "<a><c/><b/></a>", false},
        {"<a x='1'/>", "<a x='2'/>", false},
        {"<p:a xmlns:p='u'/>", "<q:a xmlns:q='u'/>", true},
        {"<p:a xmlns:p='u'/>", "<p:a xmlns:p='v'/>", false},
        {"<a>t</a>", "<a><![CDATA[t]]></a>", false},
        {"<a>t</a>", "<a>t</a>", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.a);
        XMLTreeNode* a = parse(row.a)->childAt(0);
        XMLTreeNode* b = parse(row.b)->childAt(0);
        EXPECT_EQ(a->equals(core(), b), row.equal);
        EXPECT_TRUE(a->equals(core(), a->deepCopy(core(), true, true)));
    }
    XMLElementNode* withComment = parse("<a><!--c--><?p d?><b/></a>", [] {
        XMLSettings s;
        s.ignoreComments = false;
        s.ignoreProcessingInstructions = false;
        return s;
    }());
    XMLTreeNode* a = withComment->childAt(0);
    EXPECT_EQ(dump(a->deepCopy(core(), true, true)), "Ea(Eb)");
    EXPECT_EQ(dump(a->deepCopy(core(), false, true)), "Ea(M'c' Eb)");
    XMLTreeNode* copy = a->deepCopy(core(), false, false);
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->childAt(0)->parent(), copy);
    EXPECT_TRUE(a->equals(core(), copy));
}

TEST_F(XMLTreeOperationsTest, NamesKindsAndContent) {
    XMLSettings all;
    all.ignoreComments = false;
    XMLTreeNode* a = parse("<a x='1'>t<!--c--></a>", all)->childAt(0);
    EXPECT_EQ(a->getAttributeAt(0)->childIndex(), -1);
    EXPECT_EQ(a->childAt(1)->childIndex(), 1);
    EXPECT_EQ(utf8(a->nodeKind(core())), "element");
    EXPECT_EQ(utf8(a->getAttributeAt(0)->nodeKind(core())), "attribute");
    EXPECT_EQ(utf8(a->childAt(0)->nodeKind(core())), "text");
    EXPECT_EQ(utf8(a->childAt(1)->nodeKind(core())), "comment");
    EXPECT_TRUE(a->hasSimpleContent());
    EXPECT_FALSE(a->hasComplexContent());
    EXPECT_FALSE(a->childAt(1)->hasSimpleContent());

    Multiname qname;
    EXPECT_FALSE(a->childAt(0)->getQName(&qname, core()->publicNamespace()));
    ASSERT_TRUE(a->getAttributeAt(0)->getQName(&qname, core()->publicNamespace()));
    EXPECT_TRUE(qname.isAttribute());
    // A public name is stored bare; another namespace goes into the record.
    a->setQName(core(), keep(latin1("renamed")), core()->publicNamespace());
    EXPECT_EQ(a->nameExtra(), nullptr);
    EXPECT_EQ(utf8(a->localName()), "renamed");
    EXPECT_TRUE(a->localName()->isInterned());
    Namespace* u = newNamespace("p", "u");
    a->setQName(core(), name("n"), u);
    ASSERT_NE(a->nameExtra(), nullptr);
    EXPECT_EQ(a->nameNamespace(), u);
    a->setQName(core(), nullptr);
    EXPECT_EQ(a->localName(), nullptr);
}

TEST_F(XMLTreeOperationsTest, NamespaceScopes) {
    XMLTreeNode* a = parse("<a xmlns:p='u' xmlns='d'><b xmlns:p='v' xmlns:q='w'/></a>")->childAt(0);
    XMLTreeNode* b = a->childAt(0);
    RCList<Namespace> scope(gc(), 4);
    XMLTreeNode::buildInScopeNamespaces(core(), b, &scope);
    std::string got;
    for (uint32_t i = 0; i < scope.length(); ++i) {
        got += utf8(core()->string(scope.get(i)->prefix())) + "=" + utf8(scope.get(i)->uri()) + " ";
    }
    // b's p shadows a's; a's default declaration shadows the wrapper's.
    EXPECT_EQ(got, "p=v q=w =d ");
    scope.destroy();

    String* local = name("p:x");
    EXPECT_EQ(utf8(b->resolvePrefixedName(core(), toplevel, &local, false)->uri()), "v");
    EXPECT_EQ(utf8(local), "x");
    local = name("xml:lang");
    EXPECT_EQ(utf8(b->resolvePrefixedName(core(), toplevel, &local, true)->uri()),
              "http://www.w3.org/XML/1998/namespace");
    local = name("x");
    EXPECT_EQ(b->resolvePrefixedName(core(), toplevel, &local, true), nullptr);
    EXPECT_EQ(utf8(b->resolvePrefixedName(core(), toplevel, &local, false)->uri()), "d");

    Namespace* v = newNamespace(nullptr, "v");
    Namespace* w = newNamespace("z", "w");
    EXPECT_EQ(b->findNamespaceIndex(v), 0);
    EXPECT_EQ(b->findNamespaceIndex(w), -1);

    EXPECT_EQ(parse("<d xmlns:p='u' xmlns:p='u'/>")->childAt(0)->numNamespaces(), 2u);

    // Redeclaring a prefix drops the old declaration and unprefixes names that used it.
    XMLTreeNode* c = parse("<p:c xmlns:p='u'/>")->childAt(0);
    Namespace* other = newNamespace("p", "x");
    c->addInScopeNamespace(core(), other, core()->publicNamespace());
    ASSERT_EQ(c->numNamespaces(), 1u);
    EXPECT_EQ(c->getNamespaces()->get(0), other);
    EXPECT_EQ(c->nameNamespace()->prefix(), kUndefinedAtom);
    EXPECT_EQ(utf8(c->nameNamespace()->uri()), "u");
}

// Parsing, printing, copying, comparing and disposing a tree nested 100,000 deep use no native
// stack per level.
TEST_F(XMLTreeOperationsTest, ATreeNested100000Deep) {
    constexpr int kDepth = 100000;
    std::string text;
    for (int i = 0; i < kDepth; ++i) text += "<e>";
    text += "x";
    for (int i = 0; i < kDepth; ++i) text += "</e>";
    XMLTreeNode* root = parse(text)->childAt(0);
    XMLSettings flat;
    flat.prettyPrinting = false;
    EXPECT_EQ(utf8(XMLPrinter::toXMLString(core(), root, flat)), text);
    XMLSettings lines;
    lines.prettyIndent = 0;
    String* pretty = keep(XMLPrinter::toXMLString(core(), root, lines));
    EXPECT_EQ(pretty->length(), static_cast<int32_t>(text.size()) + 2 * (kDepth - 1));
    XMLTreeNode* copy = keep(root->deepCopy(core(), true, true));
    EXPECT_TRUE(root->equals(core(), copy));
    XMLTreeNode* leaf = copy;
    while (leaf->numChildren() != 0) leaf = leaf->childAt(0);
    leaf->setValue(keep(latin1("y")));
    EXPECT_FALSE(root->equals(core(), copy));
    EXPECT_EQ(utf8(XMLPrinter::toString(core(), leaf->parent(), flat)), "y");
    copy->dispose();
    EXPECT_EQ(copy->childAt(0)->numChildren(), 0u);
    EXPECT_EQ(leaf->parent(), nullptr);
}
