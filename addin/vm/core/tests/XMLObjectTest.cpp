// E4X property access on XML values and the lists it answers: reads by name, attribute,
// wildcard and index, assignment, deletion, descendants, the missing child created through an
// empty list, cycles, and elements with empty child slots.
#include <gtest/gtest.h>

#include <string>

#include "XMLValueFixture.h"

namespace {

class XMLObjectTest : public XMLValueFixture {
protected:
    Atom key(const char* text) { return name(text)->toAtom(); }
    // A value as one line: an XML value printed, a list's items printed and joined with "|",
    // "undefined" for undefined.
    std::string show(Atom value) {
        if (value == kUndefinedAtom) return "undefined";
        if (XMLObject* x = XMLObject::fromAtom(core(), value)) return print(x->node());
        XMLListObject* list = XMLListObject::fromAtom(core(), value);
        if (list == nullptr) return "?";
        std::string out = "[";
        for (uint32_t i = 0; i < list->length(); ++i) out += (i != 0 ? "|" : "") + print(list->itemAt(i)->node());
        return out + "]";
    }
    XMLListObject* list(Atom value) { return keep(XMLListObject::fromAtom(core(), value)); }
};

}  // namespace

TEST_F(XMLObjectTest, ReadsByNameAttributeWildcardAndIndex) {
    struct Row {
        const char* xml;
        const char* name;
        const char* expected;
    };
    const Row rows[] = {
        {"<a><b>1</b><c/><b>2</b></a>", "b", "[<b>1</b>|<b>2</b>]"},
        {"<a x='1' y='2'/>", "@x", "[1]"},
        {"<a x='1' y='2'/>", "@*", "[1|2]"},
        {"<a>t<b/><!--c--></a>", "*", "[t|<b/>]"},
        {"<a xmlns:p='u'><p:b/><b/></a>", "b", "[<b xmlns:p=\"u\"/>]"},
        {"<a><b/></a>", "0", "<a><b/></a>"},
        {"<a><b/></a>", "1", "undefined"},
        {"<a><b/></a>", "z", "[]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.xml) + " " + row.name);
        XMLObject* x = xml(row.xml);
        EXPECT_EQ(show(x->getAtomProperty(key(row.name))), row.expected);
    }
    XMLObject* a = xml("<a x='1'><b/></a>");
    EXPECT_EQ(list(a->getAtomProperty(key("z")))->targetObject(), a);
    EXPECT_EQ(a->getUintProperty(0), a->toAtom());
    EXPECT_EQ(a->getUintProperty(1), kUndefinedAtom);
    EXPECT_TRUE(a->hasAtomProperty(key("b")));
    EXPECT_TRUE(a->hasAtomProperty(key("@x")));
    EXPECT_TRUE(a->hasAtomProperty(key("0")));
    EXPECT_FALSE(a->hasAtomProperty(key("1")));
    EXPECT_FALSE(a->hasAtomProperty(key("@b")));
    // for-in yields the one name "0", for-each the value itself.
    EXPECT_EQ(a->nextNameIndex(0), 1);
    EXPECT_EQ(a->nextNameIndex(1), 0);
    EXPECT_EQ(text(static_cast<String*>(atomPtr(a->nextName(1)))), "0");
    EXPECT_EQ(a->nextValue(1), a->toAtom());
}

TEST_F(XMLObjectTest, AssignmentByName) {
    struct Row {
        const char* xml;
        const char* name;
        const char* value;
        const char* expected;
    };
    const Row rows[] = {
        {"<a><b>1</b><c/><b>2</b><b>3</b></a>", "b", "x", "<a><b>x</b><c/></a>"},
        {"<a><b>1<d/></b></a>", "b", "", "<a><b/></a>"},
        {"<a/>", "c", "v", "<a><c>v</c></a>"},
        {"<a x='1'/>", "@x", "2", "<a x=\"2\"/>"},
        {"<a/>", "@y", "v", "<a y=\"v\"/>"},
        {"<a x='1' y='2'/>", "@*", "3", "<a x=\"3\"/>"},
        {"<a>t<b/></a>", "*", "u", "<a>u</a>"},
        {"<a/>", "b c", "v", "<a/>"},
        {"<a/>", "@*", "v", "<a/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.xml) + " " + row.name);
        XMLObject* x = xml(row.xml);
        EXPECT_EQ(error([&] { x->setAtomProperty(key(row.name), u8(row.value)->toAtom()); }), "");
        EXPECT_EQ(print(x->node()), row.expected);
    }
    // A list of two stores its values joined with one blank.
    XMLObject* a = xml("<a/>");
    XMLObject* source = xml("<s><b>1</b><b>2</b></s>");
    a->setAtomProperty(key("@x"), source->getAtomProperty(key("b")));
    EXPECT_EQ(print(a->node()), "<a x=\"1 2\"/>");
    // An element is stored as a deep copy.
    XMLObject* e = xml("<e><f/></e>");
    a->setAtomProperty(key("e"), e->toAtom());
    e->setAtomProperty(key("f"), u8("changed")->toAtom());
    EXPECT_EQ(print(a->node()), "<a x=\"1 2\"><e><f/></e></a>");
    // Assigning an attribute value stores its text.
    a->setAtomProperty(key("g"), source->getAtomProperty(key("b")));
    EXPECT_EQ(print(a->node()), "<a x=\"1 2\"><e><f/></e><b>1</b><b>2</b></a>");
}

TEST_F(XMLObjectTest, ErrorsOfNamesAndIndexes) {
    XMLObject* a = xml("<a><b/></a>");
    EXPECT_EQ(error([&] { a->setUintProperty(0, kNullAtom); }), "TypeError 1087");
    EXPECT_EQ(error([&] { a->setAtomProperty(key("0"), kNullAtom); }), "TypeError 1087");
    EXPECT_EQ(error([&] { a->getAtomProperty(kNullAtom); }), "TypeError 1010");
    EXPECT_EQ(error([&] { a->setAtomProperty(kUndefinedAtom, kNullAtom); }), "TypeError 1010");
    Multiname b = publicName("b");
    Atom args[1] = {kUndefinedAtom};
    EXPECT_EQ(error([&] { a->callProperty(&b, 0, args); }), "TypeError 1006");
    // Storing an element into itself or below itself would make a cycle.
    XMLTreeNode* inner = a->node()->childAt(0);
    EXPECT_EQ(error([&] { inner->replaceAt(core(), toplevel, 0, a->toAtom()); }), "TypeError 1118");
    EXPECT_EQ(error([&] { inner->insertAt(core(), toplevel, 0, a->toAtom()); }), "TypeError 1118");
    EXPECT_EQ(print(a->node()), "<a><b/></a>");
    EXPECT_TRUE(a->delUintProperty(0));
    EXPECT_EQ(print(a->node()), "<a><b/></a>");
}

TEST_F(XMLObjectTest, DeletesRemoveEveryMatch) {
    XMLObject* a = xml("<a x='1' y='2'><b><c/></b>t<b/></a>");
    XMLTreeNode* first = a->node()->childAt(0);
    EXPECT_TRUE(a->deleteAtomProperty(key("b")));
    EXPECT_EQ(print(a->node()), "<a x=\"1\" y=\"2\">t</a>");
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(print(first), "<b><c/></b>");
    EXPECT_TRUE(a->deleteAtomProperty(key("@x")));
    EXPECT_EQ(print(a->node()), "<a y=\"2\">t</a>");
    EXPECT_TRUE(a->deleteAtomProperty(key("0")));
    EXPECT_TRUE(a->deleteAtomProperty(key("*")));
    EXPECT_EQ(print(a->node()), "<a y=\"2\"/>");
}

TEST_F(XMLObjectTest, DescendantsInDocumentOrder) {
    XMLObject* a = xml("<a b='0'><b><b>2</b></b><c b='3'><b/></c></a>");
    Multiname b = toplevel->toXMLName(key("b"));
    Multiname attributes = toplevel->toXMLName(key("@b"));
    EXPECT_EQ(show(a->getDescendants(&b)), "[<b><b>2</b></b>|<b>2</b>|<b/>]");
    EXPECT_EQ(show(a->getDescendants(&attributes)), "[0|3]");
    XMLListObject* found = list(a->getDescendants(&b));
    EXPECT_EQ(found->targetObject(), nullptr);
    EXPECT_EQ(show(found->getDescendants(&b)), "[<b>2</b>]");
}

TEST_F(XMLObjectTest, AssigningThroughTheEmptyListOfAMissingChildCreatesIt) {
    XMLObject* r = xml("<r/>");
    XMLListObject* missing = list(r->getAtomProperty(key("a")));
    EXPECT_EQ(missing->length(), 0u);
    missing->setAtomProperty(key("b"), u8("v")->toAtom());
    EXPECT_EQ(print(r->node()), "<r><a><b>v</b></a></r>");
    EXPECT_EQ(missing->length(), 1u);
    // A chain of two missing names.
    XMLObject* s = xml("<s/>");
    XMLListObject* deeper = list(list(s->getAtomProperty(key("a")))->getAtomProperty(key("b")));
    deeper->setAtomProperty(key("@c"), u8("1")->toAtom());
    EXPECT_EQ(print(s->node()), "<s><a><b c=\"1\"/></a></s>");
    // Through a list of several items.
    XMLObject* t = xml("<t><a/><a/></t>");
    XMLListObject* two = list(t->getAtomProperty(key("a")));
    EXPECT_EQ(error([&] { two->setAtomProperty(key("b"), u8("v")->toAtom()); }), "TypeError 1089");
    XMLListObject* underTwo = list(two->getAtomProperty(key("b")));
    EXPECT_EQ(error([&] { underTwo->setAtomProperty(key("c"), u8("v")->toAtom()); }), "TypeError 1089");
    EXPECT_EQ(print(t->node()), "<t><a/><a/></t>");
}

TEST_F(XMLObjectTest, AListAssignedByIndexNameAndAppendedTakesTheOthersTarget) {
    // An index name on a list of several items stores at that index instead of refusing.
    XMLObject* a = xml("<a><b>1</b><b>2</b><c/></a>");
    XMLListObject* bs = list(a->getAtomProperty(key("b")));
    EXPECT_EQ(error([&] { bs->setAtomProperty(key("1"), u8("x")->toAtom()); }), "");
    EXPECT_EQ(print(a->node()), "<a><b>1</b><b>x</b><c/></a>");
    // Appending a list with the same target takes that list's target property too.
    XMLListObject* cs = list(a->getAtomProperty(key("c")));
    ASSERT_EQ(bs->targetObject(), cs->targetObject());
    bs->appendValue(cs->toAtom());
    EXPECT_EQ(utf8(bs->targetProperty().name()), "c");
    EXPECT_EQ(bs->length(), 3u);
    // A list appended to itself keeps its own target property.
    XMLListObject* again = list(a->getAtomProperty(key("b")));
    again->appendValue(again->toAtom());
    EXPECT_EQ(utf8(again->targetProperty().name()), "b");
}

TEST_F(XMLObjectTest, AnElementWithEmptyChildSlotsSurvivesEveryOperation) {
    XMLObject* a = xml("<a><b/><c/></a>");
    XMLTreeNode* node = a->node();
    XMLTreeNode* d = xml("<d/>")->node();
    d->setParent(node);
    node->setChildAt(5, d);
    Multiname any = toplevel->toXMLName(key("*"));
    EXPECT_EQ(show(a->getAtomProperty(key("*"))), "[<b/>|<c/>|<d/>]");
    EXPECT_EQ(show(a->getDescendants(&any)), "[<b/>|<c/>|<d/>]");
    EXPECT_TRUE(a->hasAtomProperty(key("d")));
    a->setAtomProperty(key("e"), u8("v")->toAtom());
    EXPECT_EQ(children(node), "Eb Ec null null null Ed Ee(T'v')");
    a->setAtomProperty(key("d"), u8("w")->toAtom());
    EXPECT_EQ(children(node), "Eb Ec null null null Ed(T'w') Ee(T'v')");
    EXPECT_TRUE(a->deleteAtomProperty(key("*")));
    EXPECT_EQ(children(node), "null null null");
    a->setAtomProperty(key("f"), u8("x")->toAtom());
    EXPECT_EQ(print(node), "<a><f>x</f></a>");
}

TEST_F(XMLObjectTest, PlusListsAndXMLTextOfValues) {
    XMLObject* a = xml("<a><b>1</b><b>2</b></a>");
    XMLObject* c = xml("<c/>");
    XMLListObject* bs = list(a->getAtomProperty(key("b")));
    XMLListObject* sum = list(XMLListObject::concatenate(toplevel, bs->toAtom(), c->toAtom())->toAtom());
    EXPECT_EQ(show(sum->toAtom()), "[<b>1</b>|<b>2</b>|<c/>]");
    EXPECT_EQ(sum->itemAt(0), bs->itemAt(0));
    EXPECT_EQ(bs->length(), 2u);
    EXPECT_EQ(utf8(core()->toXMLString(sum->toAtom())), "<b>1</b>\n<b>2</b>\n<c/>");
    EXPECT_EQ(utf8(core()->toXMLString(a->getAtomProperty(key("@none")))), "");
    EXPECT_EQ(utf8(core()->toXMLString(bs->itemAt(0)->toAtom())), "<b>1</b>");
    EXPECT_EQ(utf8(core()->string(bs->itemAt(0)->toAtom())), "1");
}

TEST_F(XMLObjectTest, ATreeNested100000DeepSurvivesEveryWalk) {
    constexpr int kDepth = 100000;
    std::string text;
    for (int i = 0; i < kDepth; ++i) text += "<e>";
    text += "t";
    for (int i = 0; i < kDepth; ++i) text += "</e>";
    XMLObject* deep = xml(text);
    XMLObject* other = xml(text);
    Multiname e = toplevel->toXMLName(key("e"));
    EXPECT_EQ(list(deep->getDescendants(&e))->length(), static_cast<uint32_t>(kDepth - 1));
    EXPECT_EQ(core()->equals(deep->toAtom(), other->toAtom()), kTrueAtom);
    deep->normalize();
    EXPECT_EQ(deep->copy()->node()->numChildren(), 1u);
}
