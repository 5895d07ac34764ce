// The XML and XMLList class objects: the toplevel's five settings, construction and calls from
// text and values, and ToXML's rule of one element among blank and content-free nodes.
#include <gtest/gtest.h>

#include <string>

#include "XMLValueFixture.h"
#include "vm/core/builtins/ObjectClass.h"
#include "vm/core/builtins/xml/QNameObject.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLObject.h"

namespace {

class XMLClassTest : public XMLValueFixture {
protected:
    XMLClass* xmlClass() { return static_cast<XMLClass*>(builtin(Toplevel::kXMLClassIndex)); }
    XMLListClass* listClass() { return static_cast<XMLListClass*>(builtin(Toplevel::kXMLListClassIndex)); }
    Atom with(ClassClosure* cls, Atom value, bool construct) {
        Atom args[2] = {cls->toAtom(), value};
        return keepAtom(construct ? cls->construct(1, args) : cls->call(1, args));
    }
    std::string printed(Atom value) { return utf8(core()->string(value)); }
    // The five settings of an object as "c p w pretty indent", 1 and 0 for the Booleans.
    std::string settingsText(Atom object) {
        std::string out;
        for (const char* name :
             {"ignoreComments", "ignoreProcessingInstructions", "ignoreWhitespace", "prettyPrinting"}) {
            out += toplevel->getPublicProperty(object, this->name(name)) == kTrueAtom ? "1 " : "0 ";
        }
        return out + printed(toplevel->getPublicProperty(object, name("prettyIndent")));
    }
    Atom plainObject() { return keepAtom(objectClass()->createInstance()->toAtom()); }
};

}  // namespace

TEST_F(XMLClassTest, SettingsDefaultsAndSetSettings) {
    XMLClass* cls = xmlClass();
    EXPECT_EQ(settingsText(cls->settingsObject()), "1 1 1 1 2");
    EXPECT_EQ(settingsText(cls->defaultSettings()), "1 1 1 1 2");
    Atom change = plainObject();
    toplevel->setPublicProperty(change, name("ignoreComments"), kFalseAtom);
    toplevel->setPublicProperty(change, name("prettyIndent"), core()->intToAtom(-1));
    toplevel->setPublicProperty(change, name("other"), kTrueAtom);
    cls->setSettings(change);
    EXPECT_EQ(settingsText(cls->settingsObject()), "0 1 1 1 -1");
    // Values of the wrong type leave their settings as they are.
    Atom wrong = plainObject();
    toplevel->setPublicProperty(wrong, name("prettyIndent"), str("4"));
    toplevel->setPublicProperty(wrong, name("ignoreComments"), core()->intToAtom(0));
    toplevel->setPublicProperty(wrong, name("prettyPrinting"), kFalseAtom);
    cls->setSettings(wrong);
    EXPECT_EQ(settingsText(cls->settingsObject()), "0 1 1 0 -1");
    // The settings reach parsing and printing.
    Atom parsed = with(cls, str("<a><!--c--><b>t</b></a>"), true);
    EXPECT_EQ(printed(XMLObject::fromAtom(core(), parsed)->toXMLString()->toAtom()), "<a><!--c--><b>t</b></a>");
    cls->setSettings(kNullAtom);
    EXPECT_EQ(settingsText(cls->settingsObject()), "1 1 1 1 2");
    cls->setPrettyIndent(4);
    cls->setSettings(kUndefinedAtom);
    EXPECT_EQ(cls->prettyIndent(), 2);
}

TEST_F(XMLClassTest, ConstructionFromTextAndValues) {
    XMLClass* cls = xmlClass();
    struct Row {
        const char* text;
        const char* expected;  // the value's XML text, or the error
    };
    const Row rows[] = {
        {"", ""},
        {"plain", "plain"},
        {"<a/><!--c-->", "<a/>"},
        {"  <a>1</a>  ", "<a>1</a>"},
        {"<a/><b/>", "TypeError 1088"},
        {"text<a/>", "TypeError 1088"},
        {"<a>", "TypeError 1085"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        static Atom made;
        Atom text = str(row.text);
        std::string e = error([&] { made = with(cls, text, true); });
        EXPECT_EQ(e.empty() ? utf8(XMLObject::fromAtom(core(), made)->toXMLString()) : e, row.expected);
    }
    EXPECT_EQ(printed(with(cls, kUndefinedAtom, true)), "");
    EXPECT_EQ(error([&] { XMLObject::toXML(toplevel, kNullAtom); }), "TypeError 1009");
    EXPECT_EQ(error([&] { XMLObject::toXML(toplevel, kUndefinedAtom); }), "TypeError 1010");
    // new copies an XML value; the call answers it.
    Atom a = with(cls, str("<a><b/></a>"), true);
    EXPECT_NE(with(cls, a, true), a);
    EXPECT_EQ(core()->equals(with(cls, a, true), a), kTrueAtom);
    EXPECT_EQ(with(cls, a, false), a);
}

TEST_F(XMLClassTest, ListConstruction) {
    XMLListClass* cls = listClass();
    for (const char* text : {"<><a/><b/></>", "<a/><b/>"}) {
        SCOPED_TRACE(text);
        XMLListObject* list = XMLListObject::fromAtom(core(), with(cls, str(text), true));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->length(), 2u);
        EXPECT_EQ(printed(list->toAtom()), "<a/>\n<b/>");
        EXPECT_EQ(list->itemAt(0)->node()->parent(), nullptr);
    }
    EXPECT_EQ(XMLListObject::fromAtom(core(), with(cls, kNullAtom, true))->length(), 0u);
    EXPECT_EQ(XMLListObject::fromAtom(core(), with(cls, kUndefinedAtom, false))->length(), 0u);
    // A list argument: new shares its items in a new list, the call answers it.
    Atom list = with(cls, str("<a/><b/>"), true);
    Atom shared = with(cls, list, true);
    EXPECT_NE(shared, list);
    EXPECT_EQ(XMLListObject::fromAtom(core(), shared)->itemAt(1), XMLListObject::fromAtom(core(), list)->itemAt(1));
    EXPECT_EQ(with(cls, list, false), list);
    // An XML value becomes a list that targets its parent under its name.
    XMLObject* r = XMLObject::fromAtom(core(), with(xmlClass(), str("<r><c/></r>"), true));
    Atom c = r->getUintProperty(0);
    XMLListObject* of = XMLListObject::toXMLList(
        toplevel, XMLListObject::fromAtom(core(), r->getAtomProperty(str("c")))->itemAt(0)->toAtom());
    EXPECT_EQ(XMLObject::fromAtom(core(), of->targetObject()->toAtom())->node(), r->node());
    EXPECT_EQ(text(of->targetProperty().name()), "c");
    EXPECT_EQ(c, r->toAtom());
    EXPECT_EQ(error([&] { XMLListObject::toXMLList(toplevel, kNullAtom); }), "TypeError 1009");
}

TEST_F(XMLClassTest, QNames) {
    auto* cls = static_cast<QNameClass*>(builtin(Toplevel::kQNameClassIndex));
    auto make = [&](std::initializer_list<Atom> args) {
        Atom argv[3] = {cls->toAtom(), kUndefinedAtom, kUndefinedAtom};
        int32_t argc = 0;
        for (Atom a : args) argv[++argc] = a;
        return keep(QNameObject::fromAtom(core(), cls->construct(argc, argv)));
    };
    auto uri = [&](QNameObject* q) {
        return atomIsNull(q->uri()) ? std::string("null") : "'" + printed(q->uri()) + "'";
    };
    Namespace* u = newNamespace("p", "u");
    struct Row {
        QNameObject* q;
        const char* localName;
        const char* uri;
        const char* text;
    };
    const Row rows[] = {
        {make({str("*")}), "*", "null", "*::*"},
        {make({str("x")}), "x", "''", "x"},
        {make({}), "", "''", ""},
        {make({kNullAtom, str("x")}), "x", "null", "*::x"},
        {make({str(""), str("x")}), "x", "''", "x"},
        {make({u->atom(), str("x")}), "x", "'u'", "u::x"},
        {make({str("v"), str("*")}), "*", "'v'", "v::*"},
        {make({kUndefinedAtom, str("y")}), "y", "''", "y"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(utf8(row.q->localName()), row.localName);
        EXPECT_EQ(uri(row.q), row.uri);
        EXPECT_EQ(utf8(row.q->toString()), row.text);
    }
    // One QName argument is answered as it is; the two-argument form takes its local name.
    QNameObject* x = make({u->atom(), str("x")});
    Atom one[2] = {cls->toAtom(), x->toAtom()};
    EXPECT_EQ(cls->construct(1, one), x->toAtom());
    EXPECT_EQ(cls->call(1, one), x->toAtom());
    EXPECT_EQ(core()->equals(make({u->atom(), str("x")})->toAtom(), x->toAtom()), kTrueAtom);
    EXPECT_EQ(core()->equals(make({str("x")})->toAtom(), x->toAtom()), kFalseAtom);
    EXPECT_EQ(utf8(make({str("w"), x->toAtom()})->toString()), "w::x");
    // for-in names "uri" then "localName".
    EXPECT_EQ(x->nextNameIndex(0), 1);
    EXPECT_EQ(x->nextNameIndex(2), 0);
    EXPECT_EQ(printed(x->nextName(1)) + " " + printed(x->nextName(2)), "uri localName");
    EXPECT_EQ(printed(x->nextValue(1)) + " " + printed(x->nextValue(2)), "x u");
    // A QName names XML properties, and the name of a node is a QName.
    XMLObject* a = XMLObject::fromAtom(
        core(), with(builtin(Toplevel::kXMLClassIndex), str("<a xmlns:p='u'><p:x>1</p:x><x>2</x></a>"), true));
    EXPECT_EQ(printed(a->getAtomProperty(x->toAtom())), "1");
    XMLListObject* bare = XMLListObject::fromAtom(core(), a->getAtomProperty(str("x")));
    ASSERT_EQ(bare->length(), 1u);
    EXPECT_EQ(utf8(QNameObject::fromAtom(core(), bare->itemAt(0)->name())->toString()), "x");
    EXPECT_EQ(utf8(QNameObject::fromAtom(core(), a->node()->childAt(0) != nullptr
                                                     ? keep(XMLObject::create(toplevel, a->node()->childAt(0)))->name()
                                                     : kNullAtom)
                       ->toString()),
              "u::x");
}
