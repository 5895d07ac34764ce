// The tree builder: the trees it makes with their namespaces, the settings it applies, every
// error id beside a twin that parses, and the two end-tag tests.
#include <gtest/gtest.h>

#include "XMLTextFixture.h"

namespace {

using XMLTreeBuilderTest = XMLTextFixture;

XMLSettings keepingEverything() {
    XMLSettings s;
    s.ignoreComments = false;
    s.ignoreProcessingInstructions = false;
    return s;
}

}  // namespace

TEST_F(XMLTreeBuilderTest, TreesWithTheirNamespaces) {
    struct Row {
        const char* text;
        const char* tree;
    };
    const Row rows[] = {
        {"<a/><b/>", "Ea Eb"},
        {"<a x='1' y=\"2\">t<b/>u</a>", "Ea[x=1 y=2](T't' Eb T'u')"},
        {"<p:a xmlns:p='u'/>", "E{u}a"},
        {"<a xmlns='u' x='1'><b/><c xmlns=''/></a>", "E{u}a[x=1](E{u}b Ec)"},
        {"<a xmlns:p='u' xmlns:q='v'><p:b p:x='1' q:x='2' x='3'/></a>", "Ea(E{u}b[{u}x=1 {v}x=2 x=3])"},
        {"<a xml:lang='en'/>", "Ea[{http://www.w3.org/XML/1998/namespace}lang=en]"},
        {"<a xmlnsx='1'/>", "Ea[xmlnsx=1]"},
        {"<a>&lt;&#x41;&amp;&nbsp;</a>", "Ea(T'<A&\xC2\xA0')"},
        {"<!-- c --><?pi   data here?><?target?><a><![CDATA[ x ]]></a>",
         "M' c ' P'pi' 'data here' P'target' '' Ea(C' x ')"},
        {"<?xml version='1.0'?><!DOCTYPE a><a/>", "Ea"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ASSERT_EQ(parseError(row.text, keepingEverything()), "");
        EXPECT_EQ(children(parse(row.text, keepingEverything())), row.tree);
    }
    XMLElementNode* wrapper = parse("<a/>");
    EXPECT_EQ(utf8(wrapper->localName()), "parent");
    EXPECT_EQ(wrapper->numNamespaces(), 1u);
    EXPECT_EQ(wrapper->childAt(0)->parent(), wrapper);
}

TEST_F(XMLTreeBuilderTest, SettingsDropCommentsInstructionsAndWhitespace) {
    const char* text = "<!--c--><a> <?p d?> x <b/>  </a>";
    struct Row {
        bool comments;
        bool instructions;
        bool whitespace;
        const char* tree;
    };
    const Row rows[] = {
        {true, true, true, "Ea(T'x' Eb)"},
        {false, true, true, "M'c' Ea(T'x' Eb)"},
        {true, false, true, "Ea(P'p' 'd' T'x' Eb)"},
        {true, true, false, "Ea(T' ' T' x ' Eb T'  ')"},
    };
    for (const Row& row : rows) {
        XMLSettings s;
        s.ignoreComments = row.comments;
        s.ignoreProcessingInstructions = row.instructions;
        s.ignoreWhitespace = row.whitespace;
        EXPECT_EQ(children(parse(text, s)), row.tree);
    }
}

TEST_F(XMLTreeBuilderTest, EveryErrorBesideATwinThatParses) {
    struct Row {
        const char* error;
        const char* bad;
        const char* good;
    };
    const Row rows[] = {
        {"TypeError 1083", "<p:a/>", "<p:a xmlns:p='u'/>"},
        {"TypeError 1083", "<a><p:b/><c xmlns:p='u'/></a>", "<a xmlns:p='u'><p:b/><c/></a>"},
        {"TypeError 1083", "<a p:x='1'/>", "<a p:x='1' xmlns:p='u'/>"},
        {"TypeError 1084", "<:a/>", "<a/>"},
        {"TypeError 1084", "<a xmlns:='u'/>", "<a xmlns:p='u'/>"},
        {"TypeError 1085", "<a><b></a>", "<a><b/></a>"},
        {"TypeError 1085", "<a>", "<a></a>"},
        {"TypeError 1088", "<a/></a>", "<a/>"},
        {"TypeError 1088", "</a>", "<a/>"},
        {"TypeError 1090", "<a", "<a/>"},
        {"TypeError 1090", "<a b>", "<a b=''/>"},
        {"TypeError 1091", "<a><![CDATA[x</a>", "<a><![CDATA[x]]></a>"},
        {"TypeError 1092", "<?xml version='1.0'", "<?xml version='1.0'?>"},
        {"TypeError 1093", "<!DOCTYPE a [<!ELEMENT a ANY>]", "<!DOCTYPE a [<!ELEMENT a ANY>]>"},
        {"TypeError 1094", "<!-- x", "<!-- x -->"},
        {"TypeError 1095", "<a b='<'/>", "<a b='&lt;'/>"},
        {"TypeError 1097", "<?pi x", "<?pi x?>"},
        {"TypeError 1104", "<a x='1' x='2'/>", "<a p:x='1' x='2' xmlns:p='u'/>"},
        {"TypeError 1104", "<a p:x='1' q:x='2' xmlns:p='u' xmlns:q='u'/>",
         "<a p:x='1' q:x='2' xmlns:p='u' xmlns:q='v'/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bad);
        EXPECT_EQ(parseError(row.bad), row.error);
        EXPECT_EQ(parseError(row.good), "") << row.good;
    }
}

// Before content version 2 a mismatched end tag passes when the open element lies outside the
// default namespace; from then on only the same local name in the default namespace passes.
TEST_F(XMLTreeBuilderTest, LenientAndStrictEndTags) {
    struct Row {
        const char* text;
        const char* lenient;
        const char* strict;
    };
    const Row rows[] = {
        {"<p:a xmlns:p='u'></p:a>", "", ""},
        {"<p:a xmlns:p='u'></b>", "", "TypeError 1085"},
        {"<p:a xmlns:p='u'></a>", "", "TypeError 1085"},
        {"<a xmlns:p='u'></p:a>", "TypeError 1085", "TypeError 1085"},
        {"<a></b>", "TypeError 1085", "TypeError 1085"},
        {"<a xmlns='u'></b>", "", "TypeError 1085"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        asVersion(1, [&] { EXPECT_EQ(parseError(row.text), row.lenient); });
        asVersion(2, [&] { EXPECT_EQ(parseError(row.text), row.strict); });
    }
}
