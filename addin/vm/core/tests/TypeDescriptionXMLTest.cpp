// The XML form of type descriptions: a hand-made description with every kind of part, read back
// by libxml2 and by our XML classes; described builtin values; the bases rule.
#include "vm/core/builtins/TypeDescriptionXML.h"
#include "XMLValueFixture.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/TypeDescriber.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

std::string attr(xmlNode* node, const char* name) {
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (v == nullptr) return "<none>";
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

std::vector<xmlNode*> elements(xmlNode* node, const char* name) {
    std::vector<xmlNode*> out;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, reinterpret_cast<const xmlChar*>(name)) == 0) {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string> elementNames(xmlNode* node) {
    std::vector<std::string> out;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) out.emplace_back(reinterpret_cast<const char*>(c->name));
    }
    return out;
}

class TypeDescriptionXMLTest : public XMLValueFixture {
protected:
    // A plain object of key/value pairs (values already atoms).
    Atom object(std::initializer_list<std::pair<const char*, Atom>> fields) {
        ZvmObject* o = keep(objectClass()->constructNoArgs());
        for (const auto& [k, v] : fields) o->setAtomProperty(name(k)->toAtom(), v);
        return o->toAtom();
    }
    Atom array(std::initializer_list<Atom> items) {
        ArrayObject* a = keep(ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), nullptr, 0));
        for (Atom item : items) a->push(item);
        return a->toAtom();
    }
    Atom s(const char* text) { return str(text); }

    XmlDoc read(String* text) {
        const std::string utf = utf8(text);
        return XmlDoc(xmlReadMemory(utf.data(), static_cast<int>(utf.size()), "t.xml", nullptr, XML_PARSE_NONET),
                      xmlFreeDoc);
    }
};

TEST_F(TypeDescriptionXMLTest, EveryPartBecomesItsElementInOrder) {
    Atom meta =
        array({object({{"name", s("Meta")}, {"value", array({object({{"key", s("k")}, {"value", s("a\"b<&>")}})})}})});
    Atom param = [&](const char* type, bool optional) {
        return object({{"type", s(type)}, {"optional", optional ? kTrueAtom : kFalseAtom}});
    }("*", false);
    Atom traits = object({
        {"bases", array({s("B"), s("Object")})},
        {"interfaces", array({s("I")})},
        {"metadata", meta},
        {"accessors", array({object({{"declaredBy", s("C")},
                                     {"access", s("readonly")},
                                     {"type", s("int")},
                                     {"name", s("g")},
                                     {"uri", kNullAtom},
                                     {"metadata", kNullAtom}})})},
        {"methods",
         array({object({{"declaredBy", s("B")},
                        {"returnType", s("void")},
                        {"parameters", array({param, object({{"type", s("int")}, {"optional", kTrueAtom}})})},
                        {"name", s("m")},
                        {"uri", s("urn:x")},
                        {"metadata", meta}})})},
        {"variables", array({object({{"access", s("readonly")},
                                     {"type", s("String")},
                                     {"name", s("K")},
                                     {"uri", kNullAtom},
                                     {"metadata", kNullAtom}}),
                             object({{"access", s("readwrite")},
                                     {"type", s("*")},
                                     {"name", s("v")},
                                     {"uri", kNullAtom},
                                     {"metadata", kNullAtom}})})},
        {"constructor", array({param})},
    });
    Atom t = object({{"name", s("p::C")},
                     {"isDynamic", kFalseAtom},
                     {"isFinal", kTrueAtom},
                     {"isStatic", kFalseAtom},
                     {"traits", traits}});
    TypeDescriptionXML xml(toplevel);
    String* text = keep(xml.text(t, kNullAtom));
    XmlDoc doc = read(text);
    ASSERT_NE(doc, nullptr) << utf8(text);
    xmlNode* type = xmlDocGetRootElement(doc.get());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(type->name)), "type");
    EXPECT_EQ(attr(type, "name"), "p::C");
    EXPECT_EQ(attr(type, "base"), "B");
    EXPECT_EQ(attr(type, "isFinal"), "true");
    EXPECT_EQ(attr(type, "isStatic"), "false");
    EXPECT_EQ(elementNames(type),
              (std::vector<std::string>{"extendsClass", "extendsClass", "implementsInterface", "constructor",
                                        "constant", "variable", "accessor", "method", "metadata"}));
    xmlNode* method = elements(type, "method")[0];
    EXPECT_EQ(attr(method, "uri"), "urn:x");
    EXPECT_EQ(attr(method, "declaredBy"), "B");
    EXPECT_EQ(attr(method, "returnType"), "void");
    EXPECT_EQ(elementNames(method), (std::vector<std::string>{"parameter", "parameter", "metadata"}));
    EXPECT_EQ(attr(elements(method, "parameter")[1], "index"), "2");
    EXPECT_EQ(attr(elements(method, "parameter")[1], "optional"), "true");
    EXPECT_EQ(attr(elements(type, "variable")[0], "uri"), "<none>");
    EXPECT_EQ(attr(elements(type, "accessor")[0], "access"), "readonly");
    // Attribute values with markup characters come back whole.
    xmlNode* arg = elements(elements(type, "metadata")[0], "arg")[0];
    EXPECT_EQ(attr(arg, "key"), "k");
    EXPECT_EQ(attr(arg, "value"), "a\"b<&>");
    EXPECT_EQ(attr(elements(elements(type, "constructor")[0], "parameter")[0], "type"), "*");

    // Our own XML reader takes the same text.
    EXPECT_EQ(error([&] { XMLObject::toXML(toplevel, text->toAtom()); }), "");
}

TEST_F(TypeDescriptionXMLTest, BuiltinValuesAndClassObjects) {
    TypeDescriptionXML xml(toplevel);
    TypeDescriber describer(toplevel);
    struct Case {
        Atom value;
        const char* name;
        const char* isStatic;
        bool factory;
    };
    Atom arrayValue = array({});
    for (const Case& c : {Case{arrayValue, "Array", "false", false},
                          Case{builtin(Toplevel::kArrayClassIndex)->toAtom(), "Array", "true", true},
                          Case{kUndefinedAtom, "void", "false", false}, Case{kNullAtom, "null", "false", false}}) {
        Atom t = describer.describeType(c.value, TypeDescriber::ZORVEL10_FLAGS);
        Atom u = describer.describeType(c.value, TypeDescriber::ZORVEL10_FLAGS | TypeDescriber::USE_ITRAITS);
        String* text = keep(xml.text(t, u));
        XmlDoc doc = read(text);
        ASSERT_NE(doc, nullptr) << utf8(text);
        xmlNode* type = xmlDocGetRootElement(doc.get());
        EXPECT_EQ(attr(type, "name"), c.name) << utf8(text);
        EXPECT_EQ(attr(type, "isStatic"), c.isStatic) << utf8(text);
        ASSERT_EQ(elements(type, "factory").size(), c.factory ? 1u : 0u) << utf8(text);
        if (c.factory) EXPECT_EQ(attr(elements(type, "factory")[0], "type"), c.name);
        for (xmlNode* m : elements(type, "metadata")) {
            EXPECT_NE(attr(m, "name"), "native");
            EXPECT_NE(attr(m, "name"), "Version");
            EXPECT_NE(attr(m, "name"), "API");
        }
    }
    // The XML value itself, with the bases the flags must ask for.
    Atom described = kNullAtom;
    EXPECT_EQ(error([&] { described = xml.describe(arrayValue, TypeDescriber::ZORVEL10_FLAGS); }), "");
    EXPECT_NE(XMLObject::fromAtom(core(), described), nullptr);
    for (uint32_t flags : {0u, 0x0100u, 0x05FDu}) {
        EXPECT_EQ(error([&] { xml.describe(arrayValue, flags); }), "TypeError 1009") << flags;
    }
}

}  // namespace
