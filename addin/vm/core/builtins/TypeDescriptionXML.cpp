#include "vm/core/builtins/TypeDescriptionXML.h"

#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/TypeDescriber.h"
#include "vm/core/builtins/xml/XMLObject.h"

namespace {
constexpr int32_t kNullPointer = 1009;
bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }
ZvmObject* objectOf(Atom a) { return static_cast<ZvmObject*>(atomPtr(a)); }
}  // namespace

Atom TypeDescriptionXML::get(Atom object, const char* key) {
    if (!isObject(object)) return kNullAtom;
    return objectOf(object)->getAtomProperty(m_toplevel->core()->internConstantString(key)->toAtom());
}

uint32_t TypeDescriptionXML::length(Atom array) { return isObject(array) ? objectOf(array)->getLengthProperty() : 0; }

void TypeDescriptionXML::text(Atom value) {
    String* s = m_toplevel->core()->string(value);
    for (int32_t i = 0; i < s->length(); ++i) {
        const char16_t c = s->charAt(i);
        switch (c) {
        case u'&': m_out += u"&amp;"; break;
        case u'<': m_out += u"&lt;"; break;
        case u'>': m_out += u"&gt;"; break;
        case u'"': m_out += u"&quot;"; break;
        case u'\t': m_out += u"&#x9;"; break;
        case u'\n': m_out += u"&#xA;"; break;
        case u'\r': m_out += u"&#xD;"; break;
        default: m_out += c; break;
        }
    }
}

void TypeDescriptionXML::attribute(const char* name, Atom value) {
    m_out += u' ';
    for (const char* p = name; *p != 0; ++p) m_out += static_cast<char16_t>(*p);
    m_out += u"=\"";
    text(value);
    m_out += u'"';
}

void TypeDescriptionXML::open(const char* name) {
    m_out += u'<';
    for (const char* p = name; *p != 0; ++p) m_out += static_cast<char16_t>(*p);
}

void TypeDescriptionXML::parameters(Atom list) {
    const uint32_t n = length(list);
    for (uint32_t i = 0; i < n; ++i) {
        Atom p = objectOf(list)->getUintProperty(i);
        open("parameter");
        attribute("index", m_toplevel->core()->internDouble(static_cast<double>(i + 1))->toAtom());
        attribute("type", get(p, "type"));
        attribute("optional", get(p, "optional"));
        m_out += u"/>";
    }
}

void TypeDescriptionXML::metadata(Atom list) {
    const uint32_t n = length(list);
    for (uint32_t i = 0; i < n; ++i) {
        Atom m = objectOf(list)->getUintProperty(i);
        open("metadata");
        attribute("name", get(m, "name"));
        m_out += u'>';
        Atom pairs = get(m, "value");
        const uint32_t count = length(pairs);
        for (uint32_t j = 0; j < count; ++j) {
            Atom pair = objectOf(pairs)->getUintProperty(j);
            open("arg");
            attribute("key", get(pair, "key"));
            attribute("value", get(pair, "value"));
            m_out += u"/>";
        }
        m_out += u"</metadata>";
    }
}

void TypeDescriptionXML::traitsChildren(Atom traits) {
    Atom bases = get(traits, "bases");
    for (uint32_t i = 0, n = length(bases); i < n; ++i) {
        open("extendsClass");
        attribute("type", objectOf(bases)->getUintProperty(i));
        m_out += u"/>";
    }
    Atom interfaces = get(traits, "interfaces");
    for (uint32_t i = 0, n = length(interfaces); i < n; ++i) {
        open("implementsInterface");
        attribute("type", objectOf(interfaces)->getUintProperty(i));
        m_out += u"/>";
    }
    Atom constructor = get(traits, "constructor");
    if (!atomIsNull(constructor) && constructor != kUndefinedAtom) {
        m_out += u"<constructor>";
        parameters(constructor);
        m_out += u"</constructor>";
    }
    // The uri attribute and the member's metadata children, then the end tag.
    auto finish = [&](Atom member, const char* element) {
        Atom uri = get(member, "uri");
        if (!atomIsNull(uri) && uri != kUndefinedAtom) attribute("uri", uri);
        m_out += u'>';
        if (element[0] == 'm') parameters(get(member, "parameters"));
        metadata(get(member, "metadata"));
        m_out += u"</";
        for (const char* p = element; *p != 0; ++p) m_out += static_cast<char16_t>(*p);
        m_out += u'>';
    };
    // Each member of a list as its element, with the attributes named by the keys given.
    auto members = [&](const char* list, const char* fixedElement, std::initializer_list<const char*> keys) {
        Atom entries = get(traits, list);
        for (uint32_t i = 0, n = length(entries); i < n; ++i) {
            Atom m = objectOf(entries)->getUintProperty(i);
            const char* element = fixedElement;
            if (element == nullptr) {
                element =
                    m_toplevel->core()->string(get(m, "access"))->equalsLatin1("readonly") ? "constant" : "variable";
            }
            open(element);
            for (const char* k : keys) attribute(k, get(m, k));
            finish(m, element);
        }
    };
    members("variables", nullptr, {"name", "type"});
    members("accessors", "accessor", {"name", "access", "type", "declaredBy"});
    members("methods", "method", {"name", "declaredBy", "returnType"});
    metadata(get(traits, "metadata"));
}

Atom TypeDescriptionXML::describe(Atom value, uint32_t flags) {
    TypeDescriber describer(m_toplevel);
    Atom t = describer.describeType(value, flags);
    if (atomIsNull(t)) return kNullAtom;
    Atom bases = get(get(t, "traits"), "bases");
    if (atomIsNull(bases) || bases == kUndefinedAtom) m_toplevel->throwTypeErrorId(kNullPointer);
    Atom u = describer.describeType(value, flags | TypeDescriber::USE_ITRAITS);
    return XMLObject::toXML(m_toplevel, text(t, u)->toAtom())->toAtom();
}

String* TypeDescriptionXML::text(Atom t, Atom u) {
    Atom traits = get(t, "traits");
    Atom bases = get(traits, "bases");
    m_out.clear();
    open("type");
    attribute("name", get(t, "name"));
    if (length(bases) > 0) attribute("base", objectOf(bases)->getUintProperty(0));
    attribute("isDynamic", get(t, "isDynamic"));
    attribute("isFinal", get(t, "isFinal"));
    attribute("isStatic", get(t, "isStatic"));
    m_out += u'>';
    traitsChildren(traits);
    if (isObject(u)) {
        open("factory");
        attribute("type", get(u, "name"));
        m_out += u'>';
        traitsChildren(get(u, "traits"));
        m_out += u"</factory>";
    }
    m_out += u"</type>";
    return m_toplevel->core()->newStringUTF16(m_out.data(), static_cast<int32_t>(m_out.size()));
}
