// The XML class's methods over parsed trees, list index assignment, and change notifications:
// the order of the calls from the changed node up, and an error of a function after the change.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "XMLValueFixture.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CompatFlags.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLObject.h"

namespace {

// A callable object that records each notification as "current:type:target:value" and throws
// a TypeError when told to.
class Recorder : public ZvmObject {
public:
    Recorder(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    static std::vector<std::string>* calls;
    bool throws = false;
    Atom call(int32_t argc, Atom* argv) override {
        EXPECT_EQ(argc, 5);
        auto name = [&](Atom a) {
            XMLObject* x = XMLObject::fromAtom(core(), a);
            if (x == nullptr) return latin1Text(core()->string(a));
            String* local = x->node()->localName();
            return local != nullptr ? latin1Text(local) : "#" + latin1Text(x->node()->nodeKind(core()));
        };
        calls->push_back(name(argv[1]) + ":" + latin1Text(core()->string(argv[2])) + ":" + name(argv[3]) + ":" +
                         name(argv[4]));
        if (throws) toplevel()->throwTypeErrorId(1034);
        return kUndefinedAtom;
    }
};
std::vector<std::string>* Recorder::calls = nullptr;

class XMLMethodsTest : public XMLValueFixture {
protected:
    void SetUp() override {
        XMLValueFixture::SetUp();
        Recorder::calls = &m_calls;
    }
    XMLObject* at(XMLObject* root, std::initializer_list<uint32_t> path) {
        XMLTreeNode* node = root->node();
        for (uint32_t i : path) node = node->childAt(i);
        return keep(XMLObject::create(toplevel, node));
    }
    std::string show(XMLListObject* list) {
        std::string out = "[";
        for (uint32_t i = 0; i < list->length(); ++i) out += (i != 0 ? "|" : "") + print(list->itemAt(i)->node());
        return out + "]";
    }
    // Made as instances of a class with a native part larger than a recorder's.
    Recorder* recorder() { return keep(ClassClosure::newNativeInstance<Recorder>(builtin(Toplevel::kDateClassIndex))); }
    // The engine's default record with xmlChildValuesUnconverted set or clear, until the test ends.
    void childValuesUnconverted(bool set) {
        CompatFlags& flags = core()->defaultBugCompatibility();
        if (!m_savedWord0) m_savedWord0 = flags.word0;
        const uint16_t bit = 1u << CompatFlags::xmlChildValuesUnconverted;
        flags.word0 = set ? flags.word0 | bit : flags.word0 & ~bit;
    }
    void TearDown() override {
        if (m_savedWord0) core()->defaultBugCompatibility().word0 = *m_savedWord0;
        XMLValueFixture::TearDown();
    }
    std::vector<std::string> m_calls;
    std::optional<uint16_t> m_savedWord0;
};

}  // namespace

// Child values parsed as XML: the switch that keeps them strings is clear.
TEST_F(XMLMethodsTest, ChildMethods) {
    childValuesUnconverted(false);
    XMLObject* a = xml("<a><b/></a>");
    a->appendChild(str("<c>1</c>"));
    a->appendChild(str("plain"));
    a->prependChild(str("<p/>"));
    EXPECT_EQ(print(a->node()), "<a><p/><b/><c>1</c>plain</a>");
    EXPECT_NE(error([&] { a->appendChild(str("<open>")); }), "");
    EXPECT_EQ(print(a->node()), "<a><p/><b/><c>1</c>plain</a>");
    XMLObject* b = at(a, {1});
    EXPECT_EQ(a->insertChildAfter(b->toAtom(), str("<after/>")), a->toAtom());
    EXPECT_EQ(a->insertChildBefore(b->toAtom(), str("<before/>")), a->toAtom());
    a->insertChildAfter(kNullAtom, str("<first/>"));
    a->insertChildBefore(kNullAtom, str("<last/>"));
    EXPECT_EQ(print(a->node()), "<a><first/><p/><before/><b/><after/><c>1</c>plain<last/></a>");
    // A child of another element is no anchor.
    XMLObject* other = xml("<o><b/></o>");
    EXPECT_EQ(a->insertChildAfter(at(other, {0})->toAtom(), str("<x/>")), kUndefinedAtom);
    EXPECT_EQ(a->node()->numChildren(), 8u);
    // An ancestor never becomes a child.
    EXPECT_EQ(error([&] { b->appendChild(a->toAtom()); }), "TypeError 1118");
    EXPECT_EQ(error([&] { b->appendChild(b->toAtom()); }), "TypeError 1118");
    EXPECT_EQ(print(b->node()), "<b/>");
}

// An attribute's own QName finds it in its namespace; booleans and numbers name no attribute.
TEST_F(XMLMethodsTest, AttributeNamesFromQNamesNamespacesAndPrimitives) {
    XMLObject* a = xml("<a xmlns:n='u' n:x='1' x='2' u='3' true='4'/>");
    XMLListObject* all = keep(a->attributes());
    ASSERT_EQ(show(all), "[1|2|3|4]");
    EXPECT_EQ(show(a->attribute(all->itemAt(0)->name())), "[1]");
    EXPECT_EQ(show(a->attribute(all->itemAt(1)->name())), "[2]");
    // A namespace reads as its URI.
    Multiname qname;
    ASSERT_TRUE(all->itemAt(0)->node()->getQName(&qname, core()->findPublicNamespace()));
    EXPECT_EQ(show(a->attribute(qname.getNamespace()->atom())), "[3]");
    EXPECT_EQ(show(a->attribute(str("true"))), "[4]");
    for (Atom primitive : {kTrueAtom, kFalseAtom, ZvmCore::intToAtom(4), core()->doubleToAtom(0.5)}) {
        EXPECT_EQ(error([&] { a->attribute(primitive); }), "TypeError 1010");
    }
}

TEST_F(XMLMethodsTest, QueriesAndNodeTests) {
    XMLSettings all;
    all.ignoreComments = false;
    all.ignoreProcessingInstructions = false;
    XMLObject* a = xml("<a x='1' y='2'>t<b>1</b><!--c--><?p d?><c/><![CDATA[d]]></a>", all);
    EXPECT_EQ(show(a->attributes()), "[1|2]");
    EXPECT_EQ(show(a->attribute(str("y"))), "[2]");
    EXPECT_EQ(error([&] { a->attribute(kNullAtom); }), "TypeError 1010");
    EXPECT_EQ(show(a->child(str("1"))), "[<b>1</b>]");
    EXPECT_EQ(show(a->child(str("9"))), "[]");
    EXPECT_EQ(show(a->child(str("c"))), "[<c/>]");
    EXPECT_EQ(show(a->elements(str("*"))), "[<b>1</b>|<c/>]");
    EXPECT_EQ(show(a->text()), "[t|<![CDATA[d]]>]");
    EXPECT_EQ(show(a->comments()), "[<!--c-->]");
    EXPECT_EQ(show(a->processingInstructions(str("p"))), "[<?p d?>]");
    EXPECT_EQ(show(a->processingInstructions(str("@p"))), "[]");
    EXPECT_EQ(show(a->descendants(str("*"))), "[t|<b>1</b>|1|<!--c-->|<?p d?>|<c/>|<![CDATA[d]]>]");
    XMLObject* b = at(a, {1});
    EXPECT_EQ(b->childIndex(), 1);
    EXPECT_EQ(a->childIndex(), -1);
    EXPECT_EQ(XMLObject::fromAtom(core(), b->parent())->node(), a->node());
    EXPECT_EQ(a->parent(), kUndefinedAtom);
    EXPECT_TRUE(b->hasSimpleContent());
    EXPECT_TRUE(a->hasComplexContent());
    EXPECT_EQ(utf8(a->nodeKind()), "element");
    EXPECT_EQ(utf8(at(a, {2})->nodeKind()), "comment");
    EXPECT_EQ(at(a, {0})->localName(), kNullAtom);
    EXPECT_EQ(utf8(static_cast<String*>(atomPtr(b->localName()))), "b");
    EXPECT_TRUE(a->propertyIsEnumerable(str("0")));
    EXPECT_FALSE(a->propertyIsEnumerable(str("1")));
    EXPECT_TRUE(a->hasOwnProperty(str("@x")));
    // contains and copy compare trees, attributes in any order.
    XMLObject* copy = keep(a->copy());
    EXPECT_NE(copy->node(), a->node());
    EXPECT_TRUE(a->contains(a->toAtom()));
    EXPECT_TRUE(xml("<a x='1' y='2'/>")->contains(xml("<a y='2' x='1'/>")->toAtom()));
    EXPECT_FALSE(xml("<a x='1'/>")->contains(xml("<a x='2'/>")->toAtom()));
    EXPECT_FALSE(a->contains(str("<a/>")));
    // A parentless element without declarations is in the public namespace only.
    auto* spaces = static_cast<ArrayObject*>(atomPtr(xml("<e/>")->inScopeNamespaces()));
    ASSERT_EQ(spaces->getLengthProperty(), 1u);
    EXPECT_EQ(spaces->getUintProperty(0), core()->findPublicNamespace()->atom());
    auto* declared = static_cast<ArrayObject*>(atomPtr(xml("<e xmlns:p='u' xmlns='v'/>")->inScopeNamespaces()));
    EXPECT_EQ(declared->getLengthProperty(), 2u);
}

TEST_F(XMLMethodsTest, ReplaceSetChildrenAndNames) {
    childValuesUnconverted(false);
    XMLObject* a = xml("<a><b>1</b><c/><b>2</b></a>");
    a->replace(str("b"), str("<x/>"));
    EXPECT_EQ(print(a->node()), "<a><x/><c/></a>");
    a->replace(str("1"), str("<y/>"));
    EXPECT_EQ(print(a->node()), "<a><x/><y/></a>");
    a->replace(str("z"), str("<w/>"));
    EXPECT_EQ(print(a->node()), "<a><x/><y/></a>");
    a->setChildren(str("only"));
    EXPECT_EQ(print(a->node()), "<a>only</a>");
    a->setLocalName(str("renamed"));
    EXPECT_EQ(print(a->node()), "<renamed>only</renamed>");
    EXPECT_EQ(error([&] { a->setLocalName(str("two words")); }), "TypeError 1117");
    XMLSettings all;
    all.ignoreComments = false;
    XMLObject* withComment = xml("<a><!--c--></a>", all);
    XMLObject* comment = at(withComment, {0});
    comment->setLocalName(str("n"));
    EXPECT_EQ(print(withComment->node()), "<a><!--c--></a>");
}

TEST_F(XMLMethodsTest, NormalizeMergesTextAndDropsWhitespace) {
    XMLObject* a = xml("<a><b/></a>");
    XMLTreeNode* node = a->node();
    // Each value is made before its node, so no collection meets a node unbuilt.
    for (const char* piece : {"x", "y"}) {
        String* value = name(piece);
        node->appendChild(new (gc()) XMLTextNode(node, value));
    }
    String* z = name("z");
    node->appendChild(new (gc()) XMLCDataNode(node, z));
    XMLTreeNode* b = node->childAt(0);
    String* blank = name(" \t\n");
    b->appendChild(new (gc()) XMLTextNode(b, blank));
    String* w = name("w");
    node->setChildAt(6, new (gc()) XMLTextNode(node, w));
    a->normalize();
    EXPECT_EQ(children(node), "Eb T'xyz' null null T'w'");
}

TEST_F(XMLMethodsTest, ListIndexAssignment) {
    XMLObject* a = xml("<a><b>1</b><b>2</b><c/></a>");
    XMLListObject* bs = keep(XMLListObject::fromAtom(core(), a->getAtomProperty(name("b")->toAtom())));
    // Past the end the index becomes the length: a new b after the last one.
    bs->setUintProperty(7, str("3"));
    EXPECT_EQ(bs->length(), 3u);
    EXPECT_EQ(print(a->node()), "<a><b>1</b><b>2</b><b>3</b><c/></a>");
    bs->setUintProperty(0, str("one"));
    EXPECT_EQ(print(a->node()), "<a><b>one</b><b>2</b><b>3</b><c/></a>");
    bs->setUintProperty(1, xml("<n/>")->toAtom());
    EXPECT_EQ(print(a->node()), "<a><b>one</b><n/><b>3</b><c/></a>");
    // Index 0 of the empty list of a missing name creates that element with the text.
    XMLObject* r = xml("<r/>");
    XMLListObject* missing = keep(XMLListObject::fromAtom(core(), r->getAtomProperty(name("m")->toAtom())));
    missing->setUintProperty(0, str("v"));
    EXPECT_EQ(print(r->node()), "<r><m>v</m></r>");
    XMLListObject* attr = keep(XMLListObject::fromAtom(core(), r->getAtomProperty(name("@k")->toAtom())));
    attr->setUintProperty(0, str("w"));
    EXPECT_EQ(print(r->node()), "<r k=\"w\"><m>v</m></r>");
}

TEST_F(XMLMethodsTest, NotificationsRunFromTheChangedNodeUp) {
    XMLObject* r = xml("<r><a><b/></a></r>");
    XMLObject* a = at(r, {0});
    XMLObject* b = at(r, {0, 0});
    EXPECT_EQ(error([&] { r->setNotification(str("f")); }), "ArgumentError 1508");
    EXPECT_EQ(error([&] { r->setNotification(xml("<f/>")->toAtom()); }), "ArgumentError 1508");
    r->setNotification(kNullAtom);
    EXPECT_EQ(r->notification(), kNullAtom);
    Recorder* top = recorder();
    Recorder* middle = recorder();
    r->node()->setNotification(core(), top, core()->findPublicNamespace());
    a->node()->setNotification(core(), middle, core()->findPublicNamespace());
    EXPECT_EQ(r->notification(), top->toAtom());
    struct Row {
        std::function<void()> change;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {[&] { b->setAtomProperty(str("@x"), str("1")); }, {"a:attributeAdded:b:x", "r:attributeAdded:b:x"}},
        {[&] { b->setAtomProperty(str("@x"), str("2")); }, {"a:attributeChanged:b:x", "r:attributeChanged:b:x"}},
        {[&] { b->deleteAtomProperty(str("@x")); }, {"a:attributeRemoved:b:x", "r:attributeRemoved:b:x"}},
        {[&] {
             b->setAtomProperty(str("@x"), str("1"));
             b->setAtomProperty(str("@y"), str("2"));
             m_calls.clear();
             // The first match takes the value, each later one is removed.
             b->setAtomProperty(str("@*"), str("3"));
         },
         {"a:attributeRemoved:b:y", "r:attributeRemoved:b:y", "a:attributeChanged:b:x", "r:attributeChanged:b:x"}},
        {[&] { b->appendChild(str("<c/>")); }, {"a:nodeAdded:b:c", "r:nodeAdded:b:c"}},
        {[&] { b->deleteAtomProperty(str("c")); }, {"a:nodeRemoved:b:c", "r:nodeRemoved:b:c"}},
        {[&] { r->setAtomProperty(str("z"), str("t")); }, {"r:textSet:#text:t"}},
        {[&] { b->setLocalName(str("d")); }, {"a:nameSet:d:d", "r:nameSet:d:d"}},
    };
    for (const Row& row : rows) {
        m_calls.clear();
        EXPECT_EQ(error(row.change), "");
        EXPECT_EQ(m_calls, row.calls);
    }
    // A function's error stops the walk and reaches the caller; the change is made.
    middle->throws = true;
    m_calls.clear();
    EXPECT_EQ(error([&] { b->setAtomProperty(str("@y"), str("1")); }), "TypeError 1034");
    EXPECT_EQ(m_calls, std::vector<std::string>{"a:attributeAdded:d:y"});
    EXPECT_EQ(print(b->node()), "<d x=\"3\" y=\"1\"/>");
}

TEST_F(XMLMethodsTest, EqualityOfValuesAndLists) {
    auto eq = [&](Atom a, Atom b) { return core()->equals(a, b) == kTrueAtom; };
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    };
    const Row rows[] = {
        {"<a x='1' y='2'><b/></a>", "<a y='2' x='1'><b/></a>", true},
        {"<a><b/><c/></a>", "<a><c/><b/></a>", false},
        {"<a>1</a>", "<b>1</b>", false},
        {"<a/>", "<a/>", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " " + row.b);
        EXPECT_EQ(eq(xml(row.a)->toAtom(), xml(row.b)->toAtom()), row.equal);
    }
    XMLObject* a = xml("<a x='1'><b>1</b><b>2</b><c>two</c></a>");
    XMLListObject* bs = keep(XMLListObject::fromAtom(core(), a->getAtomProperty(str("b"))));
    XMLListObject* cs = keep(XMLListObject::fromAtom(core(), a->getAtomProperty(str("c"))));
    XMLListObject* none = keep(XMLListObject::fromAtom(core(), a->getAtomProperty(str("z"))));
    XMLObject* c = at(a, {2});
    // A one-item list equals its element, and values of simple content compare as text.
    EXPECT_TRUE(eq(cs->toAtom(), c->toAtom()));
    EXPECT_TRUE(eq(c->toAtom(), cs->toAtom()));
    EXPECT_TRUE(eq(cs->toAtom(), str("two")));
    EXPECT_TRUE(eq(str("two"), c->toAtom()));
    EXPECT_TRUE(eq(a->getAtomProperty(str("@x")), core()->intToAtom(1)));
    EXPECT_FALSE(eq(bs->toAtom(), at(a, {0})->toAtom()));
    EXPECT_TRUE(eq(none->toAtom(), kUndefinedAtom));
    EXPECT_FALSE(eq(bs->toAtom(), kUndefinedAtom));
    EXPECT_TRUE(eq(bs->toAtom(), a->getAtomProperty(str("b"))));
    EXPECT_FALSE(eq(bs->toAtom(), cs->toAtom()));
    EXPECT_EQ(utf8(core()->string(bs->toAtom())), "<b>1</b>\n<b>2</b>");
    EXPECT_EQ(utf8(core()->string(a->getAtomProperty(str("@x")))), "1");
}

TEST_F(XMLMethodsTest, ListsOfOtherLengthsRefuseSingleItemMethods) {
    XMLObject* a = xml("<a><b>1</b><b>2</b><c>t</c><d><e/></d></a>");
    XMLListObject* bs = keep(XMLListObject::fromAtom(core(), a->getAtomProperty(str("b"))));
    XMLListObject* none = keep(XMLListObject::fromAtom(core(), a->getAtomProperty(str("z"))));
    EXPECT_EQ(error([&] { bs->singleItem("appendChild"); }), "TypeError 1086");
    EXPECT_EQ(error([&] { none->singleItem("name"); }), "TypeError 1086");
    XMLListObject* cs = keep(XMLListObject::fromAtom(core(), a->getAtomProperty(str("c"))));
    EXPECT_EQ(cs->singleItem("nodeKind")->node(), a->node()->childAt(2));
    // A call on a list of one goes to its item; on content that is not simple it finds nothing.
    Multiname missing = publicName("missing");
    Atom args[1] = {kUndefinedAtom};
    XMLListObject* ds = keep(XMLListObject::fromAtom(core(), a->getAtomProperty(str("d"))));
    EXPECT_EQ(error([&] { ds->callProperty(&missing, 0, args); }), "TypeError 1006");
    EXPECT_EQ(error([&] { bs->callProperty(&missing, 0, args); }), "TypeError 1006");
    // Deleting an item takes it from its parent too.
    EXPECT_TRUE(bs->delUintProperty(0));
    EXPECT_EQ(bs->length(), 1u);
    EXPECT_EQ(print(a->node()), "<a><b>2</b><c>t</c><d><e/></d></a>");
    EXPECT_TRUE(ds->deleteAtomProperty(str("e")));
    EXPECT_EQ(print(a->node()), "<a><b>2</b><c>t</c><d/></a>");
}

// A child value that is not XML is parsed as XML only while both switches are clear: the running
// code's and the engine's. Otherwise it stays its text, a text node where it is inserted (a list
// append beside an element gives an element of that name holding it).
TEST_F(XMLMethodsTest, ChildValuesStayTextsUnderEitherSwitch) {
    struct Case {
        const char* what;
        std::function<void(XMLObject*)> call;
        const char* parsed;
        const char* unconverted;
    };
    const Case cases[] = {
        {"appendChild", [&](XMLObject* a) { a->appendChild(str("<c>1</c>")); }, "<a><b/><d/><c>1</c></a>",
         "<a><b/><d/><d>&lt;c&gt;1&lt;/c&gt;</d></a>"},
        {"prependChild", [&](XMLObject* a) { a->prependChild(str("<p/>")); }, "<a><p/><b/><d/></a>",
         "<a>&lt;p/&gt;<b/><d/></a>"},
        {"insertChildAfter", [&](XMLObject* a) { a->insertChildAfter(at(a, {0})->toAtom(), str("<i/>")); },
         "<a><b/><i/><d/></a>", "<a><b/>&lt;i/&gt;<d/></a>"},
        {"insertChildBefore null", [&](XMLObject* a) { a->insertChildBefore(kNullAtom, str("<l/>")); },
         "<a><b/><d/><l/></a>", "<a><b/><d/>&lt;l/&gt;</a>"},
        {"replace by name", [&](XMLObject* a) { a->replace(str("d"), str("<x/>")); }, "<a><b/><x/></a>",
         "<a><b/>&lt;x/&gt;</a>"},
        {"replace by index", [&](XMLObject* a) { a->replace(str("0"), str("<y/>")); }, "<a><y/><d/></a>",
         "<a>&lt;y/&gt;<d/></a>"},
        // Text that is no XML cannot be parsed, but is a fine text node.
        {"unclosed text", [&](XMLObject* a) { a->prependChild(str("<open>")); }, "TypeError",
         "<a>&lt;open&gt;<b/><d/></a>"},
    };
    struct Setting {
        bool codeSwitch, engineSwitch;
    };
    for (const Setting setting : {Setting{false, false}, Setting{true, false}, Setting{false, true}}) {
        childValuesUnconverted(setting.codeSwitch);
        core()->vmConfig().xmlChildValuesUnconverted = setting.engineSwitch;
        const bool unconverted = setting.codeSwitch || setting.engineSwitch;
        for (const Case& c : cases) {
            XMLObject* a = xml("<a><b/><d/></a>");
            const std::string failure = error([&] { c.call(a); });
            const std::string got = failure.empty() ? print(a->node()) : failure.substr(0, failure.find(' '));
            EXPECT_EQ(got, unconverted ? c.unconverted : c.parsed)
                << c.what << ", code switch " << setting.codeSwitch << ", engine switch " << setting.engineSwitch;
        }
    }
    core()->vmConfig().xmlChildValuesUnconverted = false;
}

// Content of version 12 and later moves an inserted node out of its old parent; older content
// leaves it in both.
TEST_F(XMLMethodsTest, AnInsertedNodeLeavesItsOldParentFromVersion12) {
    struct Case {
        const char* what;
        int32_t version;
        std::function<void(XMLObject* to, XMLObject* moved, XMLObject* anchor)> insert;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"appendChild", 12, [](XMLObject* to, XMLObject* m, XMLObject*) { to->appendChild(m->toAtom()); },
         "<f><y/></f>", "<t><a/><x/></t>"},
        {"prependChild", 30, [](XMLObject* to, XMLObject* m, XMLObject*) { to->prependChild(m->toAtom()); },
         "<f><y/></f>", "<t><x/><a/></t>"},
        {"insertChildAfter", 12,
         [](XMLObject* to, XMLObject* m, XMLObject* a) { to->insertChildAfter(a->toAtom(), m->toAtom()); },
         "<f><y/></f>", "<t><a/><x/></t>"},
        {"insertChildBefore null", 12,
         [](XMLObject* to, XMLObject* m, XMLObject*) { to->insertChildBefore(kNullAtom, m->toAtom()); }, "<f><y/></f>",
         "<t><a/><x/></t>"},
        {"appendChild, version 11", 11, [](XMLObject* to, XMLObject* m, XMLObject*) { to->appendChild(m->toAtom()); },
         "<f><x/><y/></f>", "<t><a/><x/></t>"},
    };
    for (const Case& c : cases) {
        CompatFlags flags(c.version);
        ExecContext context{&flags, 0, nullptr};
        MethodFrame frame;
        // Code of that version, called from a frame whose default XML namespace is the public one
        // (a code-context frame has none; the namespace is read from the frame before its binding).
        MethodFrame caller;
        caller.envOrContext = MethodFrame::kHasDxns | alignof(MethodBinding);
        caller.dxns = core()->findPublicNamespace();
        caller.next = core()->currentMethodFrame();
        frame.envOrContext = reinterpret_cast<uintptr_t>(&context) | MethodFrame::kExplicitContext;
        frame.next = &caller;
        core()->setCurrentMethodFrame(&frame);
        XMLObject* from = xml("<f><x/><y/></f>");
        XMLObject* to = xml("<t><a/></t>");
        XMLObject* moved = at(from, {0});
        XMLObject* anchor = at(to, {0});
        const std::string failure = error([&] { c.insert(to, moved, anchor); });
        core()->setCurrentMethodFrame(caller.next);
        EXPECT_EQ(failure, "") << c.what;
        EXPECT_EQ(print(from->node()), c.from) << c.what;
        EXPECT_EQ(print(to->node()), c.to) << c.what;
    }
}

// Moving a node within its own parent keeps it once, and a refused insertion takes nothing away.
TEST_F(XMLMethodsTest, MovesWithinOneParentAndRefusedMovesLoseNothing) {
    XMLObject* a = xml("<a><b/><c/><d/></a>");
    a->appendChild(at(a, {0})->toAtom());
    EXPECT_EQ(print(a->node()), "<a><c/><d/><b/></a>");
    a->insertChildAfter(at(a, {2})->toAtom(), at(a, {0})->toAtom());
    EXPECT_EQ(print(a->node()), "<a><d/><b/><c/></a>");
    a->insertChildBefore(at(a, {2})->toAtom(), at(a, {0})->toAtom());
    EXPECT_EQ(print(a->node()), "<a><b/><d/><c/></a>");
    XMLObject* b = at(a, {0});
    EXPECT_EQ(a->insertChildAfter(b->toAtom(), b->toAtom()), kUndefinedAtom);
    EXPECT_EQ(error([&] { b->appendChild(b->toAtom()); }), "TypeError 1118");
    EXPECT_EQ(print(a->node()), "<a><b/><d/><c/></a>");
}
