// The pre-E4X XML classes: the pull parser's tokens and its argument errors, the escape, and a
// document parsed, edited and written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"

namespace {

using Lines = std::vector<std::string>;

TEST(LegacyXML, TheParserFillsTagsAndRefusesNullsAndAnUnstartedParse) {
    const ScriptRun run = RunPrograms({
        "import zorvel.xml.XMLParser;\n"
        "import zorvel.xml.XMLTag;\n"
        "function show(what: String, f: Function): void {\n"
        "    try { trace(what, f()); } catch (e: Error) { trace(what, 'threw', e.errorID); }\n"
        "}\n"
        "var parser: XMLParser = new XMLParser();\n"
        "var tag: XMLTag = new XMLTag();\n"
        "trace('fresh', tag.attrs === undefined, tag.type, tag.empty, tag.value);\n"
        "show('unstarted', function(): * { return parser.getNext(tag); });\n"
        "show('null source', function(): * { parser.startParse(null, false); return 'no'; });\n"
        "parser.startParse('<skipped/>', false);\n"
        "parser.startParse('<a x=\"1\" y=\"&lt;\">t</a><b/>', false);\n"
        "show('null tag', function(): * { return parser.getNext(null); });\n"
        "function next(): void {\n"
        "    var r: int = parser.getNext(tag);\n"
        "    var names: Array = [];\n"
        "    if (tag.attrs != null) for (var n: String in tag.attrs) names.push(n + '=' + tag.attrs[n]);\n"
        "    trace(r, tag.type, tag.value, tag.empty, tag.attrs === null ? 'null' : names.join(','));\n"
        "}\n"
        "for (var i: int = 0; i < 5; ++i) next();\n"
        "parser.startParse('<a', false);\n"
        "trace('malformed', parser.getNext(tag) < -1, tag.value);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"fresh true 0 false null", "unstarted threw 2007", "null source threw 2007", "null tag threw 2007",
                     // The second parse from its start; a text after an element has no attributes.
                     "0 1 a false x=1,y=<", "0 3 t false null", "0 1 /a false null", "0 1 b true null",
                     // The end leaves the tag as the last token made it.
                     "-1 1 b true null", "malformed true b"}));
}

TEST(LegacyXML, EscapeAndADocumentParsedEditedAndWrittenBack) {
    const ScriptRun run = RunPrograms({
        "import zorvel.xml.XMLDocument;\n"
        "import zorvel.xml.XMLNode;\n"
        "trace(XMLNode.escapeXML('a\"b&c\\'d<e>f'));\n"
        "trace(XMLNode.escapeXML('plain'));\n"
        "var doc: XMLDocument = new XMLDocument();\n"
        "doc.ignoreWhite = true;\n"
        "doc.parseXML('<?xml version=\"1.0\"?><!DOCTYPE list><list n=\"2\">\\n  <item id=\"one\">A &amp; B</item>\\n  "
        "<item id=\"two\"/></list>');\n"
        "var list: XMLNode = doc.firstChild;\n"
        "trace(list.nodeName, list.attributes.n, list.childNodes.length, list.firstChild.firstChild.nodeValue);\n"
        "trace(doc.idMap.two == list.lastChild, list.firstChild.nextSibling == list.lastChild);\n"
        "var extra: XMLNode = doc.createElement('extra');\n"
        "extra.appendChild(doc.createTextNode('<x>'));\n"
        "list.insertBefore(extra, list.firstChild);\n"
        "list.lastChild.removeNode();\n"
        "list.appendChild(list);\n"
        "trace(doc.toString());\n"
        "trace(list.cloneNode(true).toString() == list.toString(), list.cloneNode(false).toString());\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"a&quot;b&amp;c&apos;d&lt;e&gt;f", "plain", "list 2 2 A & B", "true true",
                                // A node put into itself goes nowhere.
                                "<?xml version=\"1.0\"?><!DOCTYPE list><list n=\"2\"><extra>&lt;x&gt;</extra><item "
                                "id=\"one\">A &amp; B</item>"
                                "</list>",
                                "true <list n=\"2\" />"}));
}

}  // namespace
