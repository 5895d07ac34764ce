// CJSON against Python's json module: each text of a table read and written again, compact and
// indented by two blanks, gives what Python writes; texts Python refuses CJSON refuses too.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "testpeers/runprogram.h"

namespace {

using Lines = std::vector<std::string>;

// Objects keep to one member at each level, so that no order of members is compared.
const char* const kTexts[] = {
    R"({"a":[1,2]})",
    R"({"a":1})",
    "[]",
    "{}",
    "[true,false,null]",
    R"( [ 1 , { "k" : "v" } ] )",
    R"({"nested":{"list":[{"x":-0.25},[[]],{},[0.5,1000,-7,0]]}})",
    R"("quote \" backslash \\ slash \/ tab \t line \n")",
    R"("\u0001\u001f\u00e9\u65e5")",
    "\"\xe6\x97\xa5\xe6\x9c\xac\"",
    "123456789",
    R"([{"a":{"b":{"c":[null]}}}])",
    // Refused.
    "{a:1}",
    "[1,]",
    "[1 2]",
    "",
    R"({"a":1}x)",
    "'single'",
    R"({"a" 1})",
};

// Python's answer per text: its compact and indented writing as a JSON pair, or "error".
const char* const kPython = R"(
import json, sys
for line in sys.stdin.buffer.read().decode('utf-8').split('\x1e'):
    try:
        value = json.loads(line)
    except ValueError:
        out = 'error'
    else:
        pair = [json.dumps(value, separators=(',', ':'), ensure_ascii=False),
                json.dumps(value, indent=2, ensure_ascii=False)]
        out = json.dumps(pair, separators=(',', ':'), ensure_ascii=False)
    sys.stdout.buffer.write((out + '\n').encode('utf-8'))
)";

std::string ScriptString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

Lines SplitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(CJSON, ReadsAndWritesAsPythonsJsonModuleDoes) {
    std::string input;
    std::string cases = "var texts: Array = [";
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        if (i > 0) {
            input += '\x1e';
            cases += ", ";
        }
        input += kTexts[i];
        cases += ScriptString(kTexts[i]);
    }
    cases += "];\n";
    const auto python =
        quenth::testpeers::RunProgram({"/usr/bin/python3", "-c", kPython}, std::chrono::seconds(60), input);
    ASSERT_EQ(python.exit_code, 0) << python.Describe();
    const Lines expected = SplitLines(python.output);
    ASSERT_EQ(expected.size(), std::size(kTexts));

    ScriptRun run = RunPrograms({"import zorvel.QuenthAddin.CJSON;\n" + cases + R"(
for (var i: int = 0; i < texts.length; i++) {
    var text: String = texts[i];
    try {
        var value: Object = CJSON.parse(text);
        trace(CJSON.stringify([CJSON.stringify(value), CJSON.stringify(value, "  ")]));
    } catch (e: SyntaxError) {
        trace("error");
    }
}
)"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, expected);
}

TEST(CJSON, ParseGivesTheObjectAndStringifyIndentsByTheGivenText) {
    ScriptRun run = RunPrograms({R"(
import zorvel.QuenthAddin.CJSON;
var o: Object = CJSON.parse('{"a":[1,2]}');
trace(o.a is Array, o.a.length, o.a[0], o.a[1]);
trace(CJSON.stringify({a: 1}));
trace(CJSON.stringify({a: [1]}, "\t") == '{\n\t"a": [\n\t\t1\n\t]\n}');
try { CJSON.parse(null); } catch (e: SyntaxError) { trace("null", e.errorID); }
)"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true 2 1 2", R"({"a":1})", "true", "null 1132"}));
}
