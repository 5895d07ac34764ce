// The node and document properties as accessors on the XMLNode and XML prototypes: read and
// written on nodes and documents, by the case rule of each version, the document's effective
// ignoreWhite and contentType, and the arguments of the XML and String methods converted once
// before the method runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "LegacyCode.h"
#include "core/sdoactions/NativeXMLObject.h"
#include "platform/testing/TraceRecorder.h"

namespace {

using Lines = std::vector<std::string>;

using legacycode::Members;
using legacycode::TraceMembers;
using legacycode::Var;

// d = new XML(text)
std::string NewDocument(const std::string& variable, const std::string& text) {
    return "push \"" + variable + "\" \"" + text + "\" 1 \"XML\"\nnewObject\nsetVariable\n";
}

// object.member = value (value: assembler operands)
std::string Assign(const std::string& object, const std::vector<std::string>& path, const std::string& member,
                   const std::string& value) {
    return Members(object, path) + "push \"" + member + "\" " + value + "\nsetMember\n";
}

// Traces object.hasOwnProperty(name).
std::string TraceOwn(const std::string& object, const std::vector<std::string>& path, const std::string& name) {
    return "push \"" + name + "\" 1\n" + Members(object, path) + "push \"hasOwnProperty\"\ncallMethod\ntrace\n";
}

const std::vector<std::string> kXMLPrototype = {"prototype"};

TEST(XMLPropertiesTest, NodesAndDocumentsReadAndWriteThroughTheirPrototypesAccessors) {
    const std::string parsed = NewDocument("d", "<a x='1'>t&amp;u</a>");
    const ActionTraceCase cases[] = {
        {"ParsedTreeReadsItsNamesAndDecodedValues",
         7,
         parsed + TraceMembers("d", {"firstChild", "nodeName"}) +
             TraceMembers("d", {"firstChild", "firstChild", "nodeValue"}) +
             TraceMembers("d", {"firstChild", "firstChild", "nodeName"}) +
             TraceMembers("d", {"firstChild", "nodeValue"}) + TraceMembers("d", {"firstChild", "nodeType"}) +
             TraceMembers("d", {"firstChild", "parentNode", "status"}) +
             TraceMembers("d", {"firstChild", "firstChild", "parentNode", "attributes", "x"}),
         {"a", "t&u", "null", "null", "1", "0", "1"}},
        // The properties are the prototypes' own: a node and a document have none of them.
        {"ThePropertiesLiveOnThePrototypes",
         7,
         parsed + TraceOwn("d", {"firstChild"}, "nodeName") + TraceOwn("d", {}, "status") +
             TraceOwn("XMLNode", kXMLPrototype, "nodeName") + TraceOwn("XML", kXMLPrototype, "status") +
             TraceOwn("XML", kXMLPrototype, "ignoreWhite"),
         {"false", "false", "true", "true", "true"}},
        // Writing nodeName or nodeValue changes what the node is; a written value is escaped again.
        {"NameAndValueSetters",
         7,
         parsed + Assign("d", {"firstChild"}, "nodeName", "\"b\"") +
             Assign("d", {"firstChild", "firstChild"}, "nodeValue", "\"<&>\"") + "push 0\n" + Members("d", {}) +
             "push \"toString\"\ncallMethod\ntrace\n" + Assign("d", {"firstChild"}, "nodeValue", "\"v\"") +
             TraceMembers("d", {"firstChild", "nodeName"}) + "push 0\n" + Members("d", {}) +
             "push \"toString\"\ncallMethod\ntrace\n",
         {"<b x=\"1\">&lt;&amp;&gt;</b>", "null", " x=\"1\"&lt;&amp;&gt;"}},
        // A childNodes Array script holds follows appends, moves, removals and parses; its
        // elements are read only.
        {"HeldChildNodesFollowTheChildren",
         7,
         NewDocument("d", "<a><b/></a>") + Var("c", Members("d", {"firstChild", "childNodes"})) +
             Var("dc", Members("d", {"childNodes"})) +
             Var("e", "push \"e\" 1\n" + Members("d", {}) + "push \"createElement\"\ncallMethod\n") +
             "push \"e\"\ngetVariable\npush 1\n" + Members("d", {"firstChild"}) +
             "push \"appendChild\"\ncallMethod\npop\n" + TraceMembers("c", {"length"}) + "push 0\n" +
             Members("d", {"firstChild", "firstChild"}) + "push \"removeNode\"\ncallMethod\npop\n" +
             TraceMembers("c", {"length"}) + TraceMembers("c", {"0", "nodeName"}) +
             "push \"e\"\ngetVariable\npush 1\n" + Members("d", {}) + "push \"appendChild\"\ncallMethod\npop\n" +
             TraceMembers("c", {"length"}) + TraceMembers("dc", {"length"}) + "push \"<x/>\" 1\n" + Members("d", {}) +
             "push \"parseXML\"\ncallMethod\npop\n" + TraceMembers("dc", {"length"}) +
             TraceMembers("dc", {"0", "nodeName"}) + Assign("dc", {}, "0", "5") + TraceMembers("dc", {"0", "nodeName"}),
         {"2", "1", "e", "0", "2", "1", "x", "x"}},
        // The name's parts and namespace are kept from the first read until the name changes.
        {"NamespacesAreReadOnce",
         7,
         NewDocument("d", "<r xmlns:p='u1' xmlns='d'><p:a/><b/></r>") +
             TraceMembers("d", {"firstChild", "firstChild", "namespaceURI"}) +
             TraceMembers("d", {"firstChild", "lastChild", "namespaceURI"}) +
             Assign("d", {"firstChild", "attributes"}, "xmlns:p", "\"u2\"") +
             TraceMembers("d", {"firstChild", "firstChild", "namespaceURI"}) +
             Assign("d", {"firstChild", "firstChild"}, "nodeName", "\"p:c\"") +
             TraceMembers("d", {"firstChild", "firstChild", "namespaceURI"}) +
             TraceMembers("d", {"firstChild", "firstChild", "prefix"}) +
             TraceMembers("d", {"firstChild", "firstChild", "localName"}) +
             TraceMembers("d", {"firstChild", "lastChild", "prefix"}) +
             TraceMembers("d", {"firstChild", "firstChild", "nextSibling", "localName"}),
         {"u1", "d", "u1", "u2", "p", "c", "", "b"}},
        // Read-only properties ignore writes and make no variable of the node's own; undefined is
        // ignored by every setter.
        {"ReadOnlyAndUndefinedWrites",
         7,
         parsed + Assign("d", {"firstChild"}, "firstChild", "null") + Assign("d", {"firstChild"}, "nodeType", "9") +
             Assign("d", {"firstChild"}, "nodeName", "undefined") +
             TraceMembers("d", {"firstChild", "firstChild", "nodeValue"}) +
             TraceMembers("d", {"firstChild", "nodeType"}) + TraceMembers("d", {"firstChild", "nodeName"}) +
             TraceOwn("d", {"firstChild"}, "firstChild"),
         {"t&u", "1", "a", "false"}},
        {"DocumentSetters",
         7,
         parsed + TraceMembers("d", {"loaded"}) + Assign("d", {}, "loaded", "1") + TraceMembers("d", {"loaded"}) +
             Assign("d", {}, "status", "29 10\ndivide") + TraceMembers("d", {"status"}) +
             Assign("d", {}, "status", "-79 10\ndivide") + TraceMembers("d", {"status"}) +
             TraceMembers("d", {"xmlDecl"}) + Assign("d", {}, "xmlDecl", "\"<?x?>\"") +
             Assign("d", {}, "docTypeDecl", "\"<!D>\"") + "push 0\n" + Members("d", {}) +
             "push \"toString\"\ncallMethod\ntrace\n",
         {"undefined", "true", "2", "-7", "undefined", "<?x?><!D><a x=\"1\">t&amp;u</a>"}},
        // Names ignore case before version 7, as every member's does.
        {"CaseOfNamesVersion6",
         6,
         parsed + TraceMembers("d", {"FIRSTCHILD", "NodeName"}) + TraceMembers("d", {"STATUS"}),
         {"a", "0"}},
        {"CaseOfNamesVersion7",
         7,
         parsed + TraceMembers("d", {"FIRSTCHILD"}) + TraceMembers("d", {"STATUS"}),
         {"undefined", "undefined"}},
        // The library hides XMLNode's prototype members after XML's prototype (a node) gave it the
        // node list; the document list comes with the first document, on XML's prototype, and is
        // enumerated.
        {"ForIn",
         7,
         "push \"n\" \"v\" 3 2 \"XMLNode\"\nnewObject\nsetVariable\npush \"n\"\ngetVariable\nenumerate2\nloop:\n"
         "storeRegister 0\npush null\nequals2\nif done\npush reg:0\ntrace\njump loop\ndone:\n" +
             NewDocument("d", "<a/>") +
             "push \"---\"\ntrace\npush \"d\"\ngetVariable\nenumerate2\nloop2:\n"
             "storeRegister 0\npush null\nequals2\nif done2\npush reg:0\ntrace\njump loop2\ndone2:\n",
         {"---", "xmlDecl", "status", "loaded", "ignoreWhite", "docTypeDecl", "contentType"}},
        // A node made by script has the node properties, not the document's.
        {"ScriptMadeNode",
         7,
         "push \"n\" \"v\" 3 2 \"XMLNode\"\nnewObject\nsetVariable\n" + TraceMembers("n", {"nodeValue"}) +
             TraceMembers("n", {"nodeType"}) + TraceMembers("n", {"status"}) +
             TraceMembers("n", {"childNodes", "length"}),
         {"v", "3", "undefined", "0"}},
        // Content of version 5 has the same properties; the declaration's hidden node is a child
        // that no link shows.
        {"Version5",
         5,
         NewDocument("d", "<?xml v?><a/>") + TraceMembers("d", {"childNodes", "length"}) +
             TraceMembers("d", {"firstChild"}) + TraceMembers("d", {"lastChild", "nodeName"}) +
             TraceMembers("d", {"xmlDecl"}),
         {"2", "<a />", "a", "<?xml v?>"}},
        {"Version5DeclarationOnly",
         5,
         NewDocument("d", "<?xml v?>") + "push 0\n" + Members("d", {}) + "push \"hasChildNodes\"\ncallMethod\ntrace\n" +
             TraceMembers("d", {"firstChild"}) + TraceMembers("d", {"childNodes", "length"}) +
             TraceMembers("d", {"childNodes", "0"}),
         {"true", "null", "1", "undefined"}},
        {"Version6DeclarationOnly",
         6,
         NewDocument("d", "<?xml v?>") + "push 0\n" + Members("d", {}) + "push \"hasChildNodes\"\ncallMethod\ntrace\n" +
             TraceMembers("d", {"firstChild"}) + TraceMembers("d", {"childNodes", "length"}),
         {"false", "null", "0"}},
    };
    for (const ActionTraceCase& c : cases) ExpectTraces(c);
}

// ignoreWhite and contentType: the document's own value, else the prototype's variable (for
// contentType from version 6 only), else the default.
// A node's method on an object that is no node does nothing and logs its assertion; a
// document's method on a plain node does nothing, silently.
TEST(XMLPropertiesTest, NodeMethodsOnAnotherReceiverDoNothing) {
    const auto run = [](const std::string& method, const std::string& receiver) {
        ActionInterpreter in;
        TraceRecorder recorder;
        const std::string code = receiver +
                                 "push \"f\"\npush \"XML\"\ngetVariable\npush \"prototype\"\ngetMember\n"
                                 "push \"" +
                                 method + "\"\ngetMember\nsetMember\n" +
                                 "push \"a\" 1\npush \"o\"\ngetVariable\npush \"f\"\ncallMethod\ntypeOf\ntrace\n";
        const Lines traced = ActionRun::Lines(8, code, &in);
        bool asserted = false;
        for (const std::string& line : recorder.lines())
            asserted |= line.rfind("Assert failed: ", 0) == 0 && line.find("NativeXMLObject") != std::string::npos;
        return std::make_pair(traced, asserted);
    };
    const std::string plain = "push \"o\" 0\ninitObject\nsetVariable\npush \"o\"\ngetVariable\n";
    const std::string node = "push \"o\" \"n\" 1 2 \"XMLNode\"\nnewObject\nsetVariable\npush \"o\"\ngetVariable\n";
    for (const char* method : {"hasChildNodes", "toString", "createElement", "getNamespaceForPrefix"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(run(method, plain), std::make_pair(Lines{"undefined"}, true));
    }
    EXPECT_EQ(run("createElement", node), std::make_pair(Lines{"undefined"}, false));
}

TEST(XMLPropertiesTest, TheDocumentsIgnoreWhiteAndContentTypeInEffect) {
    const std::string spaced = "<a> <b/> </a>";
    const std::string onPrototype = Assign("XML", kXMLPrototype, "ignoreWhite", "true") +
                                    Assign("XML", kXMLPrototype, "contentType", "\"text/xml\"");
    const ActionTraceCase cases[] = {
        {"Defaults",
         7,
         NewDocument("d", spaced) + TraceMembers("d", {"ignoreWhite"}) +
             TraceMembers("d", {"firstChild", "childNodes", "length"}) + TraceMembers("d", {"contentType"}),
         {"false", "3", "application/x-www-form-urlencoded"}},
        {"ThePrototypesValues",
         7,
         onPrototype + NewDocument("d", spaced) + TraceMembers("d", {"ignoreWhite"}) +
             TraceMembers("d", {"firstChild", "childNodes", "length"}) + TraceMembers("d", {"contentType"}),
         {"true", "1", "text/xml"}},
        {"TheDocumentsOwnValuesWin",
         7,
         onPrototype + NewDocument("d", "") + Assign("d", {}, "ignoreWhite", "false") +
             Assign("d", {}, "contentType", "\"a/b\"") + "push \"" + spaced + "\" 1\n" + Members("d", {}) +
             "push \"parseXML\"\ncallMethod\npop\n" + TraceMembers("d", {"ignoreWhite"}) +
             TraceMembers("d", {"firstChild", "childNodes", "length"}) + TraceMembers("d", {"contentType"}),
         {"false", "3", "a/b"}},
        {"Version5KeepsTheDefaultContentType",
         5,
         onPrototype + NewDocument("d", spaced) + TraceMembers("d", {"ignoreWhite"}) +
             TraceMembers("d", {"contentType"}),
         {"true", "application/x-www-form-urlencoded"}},
    };
    for (const ActionTraceCase& c : cases) ExpectTraces(c);
}

// A record put in place of a node's record (what the AMF reader does to rebuild a document) takes
// the old one out of its tree: the parent no longer lists freed memory.
TEST(XMLPropertiesTest, ARecordReplacedOnANodeLeavesItsTree) {
    ActionInterpreter in;
    XMLDocumentData* doc = XMLNewDocument(&in, "<r><a><b/></a><c/></r>");
    XMLNodeData* r = doc->children.at(0);
    XMLNodeData* a = r->children.at(0);
    XMLNodeData* b = a->children.at(0);
    ScriptObject* aObject = a->GetScriptObject(&in, true);
    new XMLDocumentData(&in, aObject, "<n/>");
    EXPECT_EQ(XMLToString(&in, doc), "<r><c /></r>");
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(XMLToString(&in, XMLNodeOf(aObject)), "<n />");
}

// An attribute value whose string conversion grows the tree being written: the writer walks the
// children it started with.
TEST(XMLPropertiesTest, AConversionThatAddsChildrenWhileATreeIsWrittenLeavesTheWalkWhole) {
    std::string grow;
    for (int i = 0; i < 8; ++i)
        grow += "push \"n\" 1\n" + Members("d", {}) + "push \"createElement\"\ncallMethod\npush 1\n" +
                Members("d", {"firstChild"}) + "push \"appendChild\"\ncallMethod\npop\n";
    const std::string source = NewDocument("d", "<r><a/><b/><c/></r>") + Members("d", {"firstChild", "firstChild"}) +
                               "push \"attributes\"\ngetMember\npush \"k\" \"toString\"\ndefineFunction \"\" end\n" +
                               grow + "push \"x\"\nreturn\nend:\npush 1\ninitObject\nsetMember\npush 0\n" +
                               Members("d", {}) + "push \"toString\"\ncallMethod\ntrace\n" +
                               TraceMembers("d", {"firstChild", "childNodes", "length"});
    EXPECT_EQ(ActionRun::Lines(7, source), (Lines{"<r><a k=\"x\" /><b /><c /></r>", "11"}));
}

// An object whose method traces the tag and answers the value.
std::string Traced(const std::string& method, const std::string& tag, const std::string& answer) {
    return "push \"" + method + "\"\ndefineFunction \"\" end_" + tag + "\npush \"" + tag + "\"\ntrace\npush " + answer +
           "\nreturn\nend_" + tag + ":\npush 1\ninitObject\n";
}

// Calls receiver.method(args...) with the arguments given as variables and traces the result.
std::string CallTraced(const std::string& receiver, const std::string& method, const std::vector<std::string>& args) {
    std::string out;
    for (auto it = args.rbegin(); it != args.rend(); ++it) out += "push \"" + *it + "\"\ngetVariable\n";
    return out + "push " + std::to_string(args.size()) + " \"" + receiver + "\"\ngetVariable\npush \"" + method +
           "\"\ncallMethod\ntrace\n";
}

// The receiver r converts when the method reads it: after its arguments, which each convert once.
TEST(PrepareArgumentsTest, ObjectArgumentsConvertOnceBeforeTheMethodReadsItsReceiver) {
    auto receiver = [](const std::string& method) {
        return Var("r", Traced("toString", "receiver", "\"abcabc\"")) + "push \"r\"\ngetVariable\npush \"" + method +
               "\" \"String\"\ngetVariable\npush \"prototype\"\ngetMember\npush \"" + method +
               "\"\ngetMember\nsetMember\n";
    };
    const std::string search = Var("s", Traced("toString", "search", "\"c\""));
    const std::string start = Var("i", Traced("valueOf", "start", "1"));
    const std::string end = Var("j", Traced("valueOf", "end", "5"));
    const ActionTraceCase cases[] = {
        {"indexOf",
         7,
         receiver("indexOf") + search + start + CallTraced("r", "indexOf", {"s", "i"}),
         {"search", "start", "receiver", "2"}},
        {"lastIndexOf",
         7,
         receiver("lastIndexOf") + search + end + CallTraced("r", "lastIndexOf", {"s", "j"}),
         {"search", "end", "receiver", "5"}},
        {"slice",
         7,
         receiver("slice") + start + end + CallTraced("r", "slice", {"i", "j"}),
         {"start", "end", "receiver", "bcab"}},
        {"substr",
         7,
         receiver("substr") + start + end + CallTraced("r", "substr", {"i", "j"}),
         {"start", "end", "receiver", "bcabc"}},
        {"charAt", 7, receiver("charAt") + start + CallTraced("r", "charAt", {"i"}), {"start", "receiver", "b"}},
        // A string is asked of every argument (j's own valueOf is not asked).
        {"concat",
         7,
         receiver("concat") + search + end + CallTraced("r", "concat", {"s", "j", "s"}),
         {"search", "search", "receiver", "abcabcc[object Object]c"}},
        {"split",
         7,
         receiver("split") + search + start + CallTraced("r", "split", {"s", "i"}),
         {"search", "start", "receiver", "ab"}},
        {"fromCharCode",
         7,
         Var("k", Traced("valueOf", "code", "65")) + CallTraced("String", "fromCharCode", {"k", "k"}),
         {"code", "code", "AA"}},
        {"StringConstructor",
         7,
         search + "push \"s\"\ngetVariable\npush 1 \"String\"\nnewObject\nstoreRegister 1\npop\n"
                  "push reg:1 \"length\"\ngetMember\ntrace\npush 0 reg:1\npush \"toString\"\ncallMethod\ntrace\n",
         {"search", "1", "c"}},
        // The XML methods convert theirs once too, before the tree is touched.
        {"XMLNodeConstructor",
         7,
         Var("t", Traced("valueOf", "type", "3")) + Var("v", Traced("toString", "value", "\"x<\"")) +
             "push \"v\"\ngetVariable\npush \"t\"\ngetVariable\npush 2 \"XMLNode\"\nnewObject\nstoreRegister 1\npop\n"
             "push reg:1 \"nodeType\"\ngetMember\ntrace\npush 0 reg:1\npush \"toString\"\ncallMethod\ntrace\n",
         {"type", "value", "3", "x&lt;"}},
        {"parseXMLAndCreateElement",
         7,
         NewDocument("d", "<a/>") + Var("x", Traced("toString", "text", "\"<b/>\"")) +
             Var("e", Traced("toString", "name", "\"q\"")) + CallTraced("d", "parseXML", {"x"}) +
             CallTraced("d", "createElement", {"e"}) + TraceMembers("d", {"firstChild", "nodeName"}),
         {"text", "undefined", "name", "<q />", "b"}},
    };
    for (const ActionTraceCase& c : cases) ExpectTraces(c);
}

}  // namespace
