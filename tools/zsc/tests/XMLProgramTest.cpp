// Script snippets over the XML classes of the real builtin library, compiled by zsc and run by
// the VM: the prototype functions reach the natives, property reads still find child elements
// named like methods, and errors reach the script as the classes' TypeErrors.
#include <gtest/gtest.h>

#include <string>

#include "vm/builtin/testing/VmProgramWorld.h"
#include "zsc/codegen/ScriptCompiler.h"

namespace {

struct Snippet {
    const char* name;
    const char* source;
    const char* output;
};

std::string runSnippet(const std::string& source) {
    CompileResult compiled =
        compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude}, {"snippet.zs", source}});
    if (!compiled.ok()) return "compile: " + compiled.errorText();
    VmRun run = VmProgramWorld::run(compiled.abc);
    if (!run.fault.empty()) return run.output + "fault: " + run.fault;
    return run.output;
}

class XMLProgramTest : public ::testing::TestWithParam<Snippet> {};

TEST_P(XMLProgramTest, PrintsWhatTheMethodsAnswer) {
    EXPECT_EQ(runSnippet(GetParam().source), GetParam().output) << GetParam().source;
}

const Snippet kSnippets[] = {
    {"ChildMethods",
     "var x = new XML('<a><b>1</b></a>');\n"
     "x.appendChild(new XML('<c/>'));\n"
     "x.prependChild(new XML('<p/>'));\n"
     "x.insertChildAfter(x.child(0)[0], new XML('<q/>'));\n"
     "print(x.toXMLString(), x.children().length(), x.child('b').toString(), x.childIndex());\n"
     // Current content keeps a child value that is not XML as its text.
     "x.prependChild('<t/>');\n"
     "print(x.child(0).nodeKind(), x.child(0).toXMLString());\n",
     "<a>\n  <p/>\n  <q/>\n  <b>1</b>\n  <c/>\n</a> 4 1 -1\ntext &lt;t/&gt;\n"},
    // A child element named like a method is read as a property, and the method is still called.
    {"PropertyReadsFindChildrenNamedLikeMethods",
     "var x = new XML('<a><name>n</name><text>t</text></a>');\n"
     "print(x.name, x.text, x.name().localName, x.nodeKind(), x.length());\n",
     "n t a element 1\n"},
    {"Namespaces",
     "var x = new XML('<p:a xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><q:b/></p:a>');\n"
     "var d = x.namespaceDeclarations();\n"
     "print(x.namespace().uri, x.namespace('q').uri, x.namespace('z'), d[0].prefix, d[1].prefix, d[2]);\n"
     "x.setNamespace('urn:other');\n"
     "x.removeNamespace(x.namespace('q'));\n"
     "x.setLocalName('root');\n"
     "var s = x.inScopeNamespaces();\n"
     "print(x.name().uri, x.localName(), s[0].uri, s[1]);\n"
     "print(x.toXMLString());\n",
     // setNamespace declares nothing for a namespace without a prefix, and once q's declaration
     // is gone the printer makes a prefix for b's namespace.
     "urn:p urn:q undefined p q undefined\nurn:other root urn:p undefined\n"
     "<root xmlns:p=\"urn:p\" xmlns=\"urn:other\">\n  <aaa:b xmlns:aaa=\"urn:q\"/>\n</root>\n"},
    {"ListMethods",
     "var x = new XML('<a><b>1</b><b>2</b><c>3</c></a>');\n"
     "var bs = x.b;\n"
     "print(bs.length(), bs.text(), bs.parent().localName(), bs.contains(x.b[1]), bs.hasComplexContent());\n"
     "print(x.elements().length(), x.children().copy().toXMLString());\n"
     "print((x.b + x.c).parent().localName(), (x.b + new XML('<d/>')).parent());\n",
     "2 12 a true true\n3 <b>1</b>\n<b>2</b>\n<c>3</c>\na undefined\n"},
    {"SingleItemMethodsOnAListOfOne",
     "var x = new XML('<a><b/></a>');\n"
     "x.b.appendChild('<c/>');\n"
     "print(x.toXMLString(), x.b.nodeKind());\n"
     "try { x.missing.appendChild('<d/>'); } catch (e) { print(e.errorID); }\n"
     "x.appendChild('<b/>');\n"
     "try { x.b.appendChild('<d/>'); } catch (e) { print(e.errorID); }\n",
     "<a>\n  <b>\n    <c/>\n  </b>\n</a> element\n1086\n1086\n"},
    {"Concatenation",
     "var x = new XML('<a><b/><c/></a>');\n"
     "var both = x.b + x.c;\n"
     "print(both.length(), (x.b + x.c + x.b).length(), both.toXMLString());\n",
     "2 3 <b/>\n<c/>\n"},
    {"Settings",
     "var s = XML.settings();\n"
     "print(s.ignoreComments, s.prettyIndent, XML.prettyPrinting);\n"
     "XML.prettyIndent = 4; XML.ignoreWhitespace = false;\n"
     "print(XML.prettyIndent, XML.ignoreWhitespace, new XML('<a><b/></a>').toXMLString());\n"
     "XML.setSettings({prettyIndent: 'x', prettyPrinting: 0});\n"
     "print(XML.prettyIndent, XML.prettyPrinting);\n"
     "XML.setSettings(null);\n"
     "print(XML.prettyIndent, XML.ignoreWhitespace, XML.defaultSettings().prettyIndent);\n",
     "true 2 true\n4 false <a>\n    <b/>\n</a>\n4 true\n2 true 2\n"},
    {"QNames",
     "var q = new QName('urn:u', 'x');\n"
     "var a = new XML('<a xmlns:u=\"urn:u\"><u:x>1</u:x><x>2</x></a>');\n"
     "print(q.toString(), q.uri, q.localName, a[q], new QName(null, 'y').toString(), new QName('*').uri);\n",
     "urn:u::x urn:u x 1 *::y null\n"},
    // toJSON of the prototypes; a QName's string through its prototype's toString.
    {"PrototypeFunctions",
     "var x = new XML('<a/>');\n"
     "print(x.toJSON('k'), x.children().toJSON('k'), new QName('urn:v', 'n').toString());\n",
     "XML XMLList urn:v::n\n"},
    {"Errors",
     "var x = new XML('<a/>');\n"
     "try { x.setLocalName('has blank'); } catch (e) { print(e.errorID); }\n"
     "try { x.setName('1x'); } catch (e) { print(e.errorID); }\n"
     "try { x.setNotification({}); } catch (e) { print(e.errorID); }\n"
     "try { x.appendChild('<open>'); } catch (e) { print(e is TypeError); }\n",
     "1117\n1117\n1508\ntrue\n"},
};

INSTANTIATE_TEST_SUITE_P(Snippets, XMLProgramTest, ::testing::ValuesIn(kSnippets),
                         [](const ::testing::TestParamInfo<Snippet>& info) { return std::string(info.param.name); });

}  // namespace
