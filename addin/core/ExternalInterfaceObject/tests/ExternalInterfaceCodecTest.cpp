#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/ExternalInterfaceObject/ExternalCallbackTable.h"
#include "core/ExternalInterfaceObject/ExternalInterfaceCodec.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace std::chrono_literals;
namespace codec = ExternalInterfaceCodec;
using V = ExternalValue;

std::shared_ptr<V> ArrayOf(std::vector<std::shared_ptr<V>> elements) {
    auto array = V::Make(V::kArray);
    array->elements = std::move(elements);
    return array;
}

TEST(ExternalInterfaceCodecTest, ValuesAsXml) {
    EXPECT_EQ(codec::ToXml(*ArrayOf({V::Number(1), V::String("a<b")}), false),
              "<array><property id=\"0\"><number>1</number></property>"
              "<property id=\"1\"><string>a&lt;b</string></property></array>");
    auto object = V::Make(V::kObject);
    object->members.emplace_back("a\"b", V::Boolean(true));
    object->members.emplace_back("n", V::Make(V::kNull));
    EXPECT_EQ(codec::ToXml(*object, false),
              "<object><property id=\"a&quot;b\"><true/></property><property id=\"n\"><null/></property></object>");
    EXPECT_EQ(codec::ToXml(*V::String("&<>\"'"), false), "<string>&amp;&lt;&gt;&quot;&apos;</string>");
    auto date = V::Make(V::kDate);
    date->number = 1234.0;
    EXPECT_EQ(codec::ToXml(*date, false), "<date>1234</date>");
    auto error = V::Make(V::kException);
    error->text = "Error: <x>";
    EXPECT_EQ(codec::ToXml(*error, true), "<exception>Error: &lt;x&gt;</exception>");
    EXPECT_EQ(codec::ToXml(*V::Make(V::kUndefined), false), "<undefined/>");
    EXPECT_EQ(codec::ToXml(*V::Number(-0.5), false), "<number>-0.5</number>");
    EXPECT_EQ(
        codec::InvokeRequest("f\"><x", {V::Number(2)}),
        "<invoke name=\"f&quot;&gt;&lt;x\" returntype=\"xml\"><arguments><number>2</number></arguments></invoke>");
}

TEST(ExternalInterfaceCodecTest, RepliesAsValues) {
    std::shared_ptr<V> value;
    ASSERT_TRUE(codec::ParseValue("<object><property id=\"x\"><true/></property></object>", false, &value));
    ASSERT_EQ(value->kind, V::kObject);
    ASSERT_EQ(value->members.size(), 1u);
    EXPECT_EQ(value->members[0].first, "x");
    EXPECT_TRUE(value->members[0].second->boolean);
    ASSERT_TRUE(
        codec::ParseValue("<array><property id=\"2\"><string> a &amp; b </string></property></array>", false, &value));
    ASSERT_EQ(value->elements.size(), 3u);
    EXPECT_EQ(value->elements[0]->kind, V::kUndefined);
    EXPECT_EQ(value->elements[2]->text, " a & b ");
    ASSERT_TRUE(codec::ParseValue("<number>1e3</number>", false, &value));
    EXPECT_EQ(value->number, 1000);
    ASSERT_TRUE(codec::ParseValue("<number>x</number>", false, &value));
    EXPECT_TRUE(std::isnan(value->number));
    ASSERT_TRUE(codec::ParseValue("<mystery/>", false, &value));
    EXPECT_EQ(value->kind, V::kUndefined);
    ASSERT_TRUE(codec::ParseValue("<exception>boom</exception>", false, &value));
    EXPECT_EQ(value->kind, V::kUndefined);
    ASSERT_TRUE(codec::ParseValue("<exception>boom</exception>", true, &value));
    EXPECT_EQ(value->kind, V::kException);
    // A huge array id is dropped rather than allocated.
    ASSERT_TRUE(codec::ParseValue("<array><property id=\"4000000000\"><null/></property></array>", false, &value));
    EXPECT_TRUE(value->elements.empty());
}

TEST(ExternalInterfaceCodecTest, BrokenRepliesAreRefused) {
    std::string deep;
    for (int i = 0; i < codec::kMaxNesting + 1; ++i) deep += "<object><property id=\"a\">";
    const std::vector<std::string> bad = {
        "",
        "text",
        "<string>a</number>",
        "<string>a",
        "<null/><null/>",
        "<array><property id=\"0\">",
        deep,
        "<string>a</string>tail",
        "<![CDATA[x]]>",
    };
    for (const std::string& text : bad) {
        std::shared_ptr<V> value;
        EXPECT_FALSE(codec::ParseValue(text, false, &value)) << text;
    }
}

TEST(ExternalInterfaceCodecTest, CallsFromTheHost) {
    codec::Invocation call;
    ASSERT_TRUE(codec::ParseInvocation("<invoke name=\"say\" returntype=\"javascript\"><arguments><string>hi</string>"
                                       "<number>2</number></arguments></invoke>",
                                       false, &call));
    EXPECT_EQ(call.name, "say");
    EXPECT_EQ(call.returnType, "javascript");
    ASSERT_EQ(call.arguments.size(), 2u);
    EXPECT_EQ(call.arguments[0]->text, "hi");
    EXPECT_FALSE(codec::ParseInvocation("<other/>", false, &call));
}

TEST(ExternalInterfaceCodecTest, StringLiteralsByContentVersion) {
    const std::string text = "a\"b\nc/d\x01";
    EXPECT_EQ(codec::QuotedString(text, 25), "\"a\\\"b\\nc\\/d\\u0001\"");
    EXPECT_EQ(codec::QuotedString(text, 24), "\"a\\\"b\\nc/d\x01\"");
    // A backslash would end the legacy literal early: it is escaped in both forms.
    EXPECT_EQ(codec::QuotedString("a\\", 24), "\"a\\\\\"");
    EXPECT_EQ(codec::JsQuoteString("x\r\"y"), "x\\r\\\"y");
    EXPECT_EQ(codec::UnescapeXml("&lt;&amp;amp;&bogus;&quot;"), "<&amp;&bogus;\"");
}

TEST(ExternalInterfaceCodecTest, JavaScriptTextsQuoteEveryName) {
    auto object = V::Make(V::kObject);
    object->members.emplace_back("a b\"}", V::Number(1));
    auto date = V::Make(V::kDate);
    date->number = 5;
    EXPECT_EQ(codec::ToJs(*ArrayOf({object, date, V::Make(V::kNull), V::Make(V::kUndefined)}), false, 25),
              "[({\"a b\\\"}\":1}),new Date (5),null,undefined]");
    EXPECT_EQ(codec::CallScript("app.show", {V::String("x")}, nullptr, false, false, 25),
              "try { __zorvel__toXML(app.show(\"x\")) ; } catch (e) { \"<undefined/>\"; }");
    EXPECT_EQ(codec::CallScript("f", {}, "player\"1", true, true, 25),
              "try { document.getElementById(\"player\\\"1\").SetReturnValue(__zorvel__toXML(f()) ); } catch (e) { "
              "document.getElementById(\"player\\\"1\").SetReturnValue(\"<exception>\" + e + \"</exception>\"); }");
    for (const char* name : {"", "a b", "alert(1)//", "1a", "a..b", "a.", ".a", "a;b"})
        EXPECT_EQ(codec::CallScript(name, {}, nullptr, false, false, 25), "") << name;
}

TEST(ExternalInterfaceCodecTest, CallTextsAreValidJavaScriptToAnIndependentParser) {
    quenth::testpeers::TempDirectory folder("externalinterface");
    auto nasty = V::String("</script>\"'\\\n\u2028x");
    auto object = V::Make(V::kObject);
    object->members.emplace_back("k\"", nasty);
    const std::string script =
        codec::CallScript("f", {nasty, object, ArrayOf({V::Number(1.5)})}, "id", true, false, 25);
    // Node checks the syntax and, run with stand-ins for the page, that the arguments arrive whole.
    const std::string program = "let seen = null; const document = { getElementById() { return { SetReturnValue() {} "
                                "}; } };\nfunction __zorvel__toXML(v) { return v; }\nfunction f(a, o, r) { seen = "
                                "[a, o['k\"'], r[0]]; }\n" +
                                script + "\nprocess.stdout.write(JSON.stringify(seen));\n";
    std::ofstream(folder.Path() / "call.js") << program;
    const auto result = quenth::testpeers::RunProgram({"/usr/bin/node", (folder.Path() / "call.js").string()}, 60s);
    if (!result.started) GTEST_SKIP() << result.Describe();
    ASSERT_EQ(result.exit_code, 0) << result.Describe();
    EXPECT_EQ(result.output, "[\"</script>\\\"'\\\\\\n\u2028x\",\"</script>\\\"'\\\\\\n\u2028x\",1.5]");
}

// The page's support script writes the same value forms as the player does, run by Node.
TEST(ExternalInterfaceCodecTest, TheSupportScriptWritesThePlayersValueForms) {
    quenth::testpeers::TempDirectory folder("externalinterface");
    const std::string program = std::string(codec::SupportScript()) +
                                "\nprocess.stdout.write(__zorvel__toXML([1.5, \"a<b&'\\\"\", {x: true}, null, "
                                "undefined, new Date(5), false]) + \"\\n\" + __zorvel__argumentsToXML(['f', 2], 1));\n";
    std::ofstream(folder.Path() / "support.js") << program;
    const auto result = quenth::testpeers::RunProgram({"/usr/bin/node", (folder.Path() / "support.js").string()}, 60s);
    if (!result.started) GTEST_SKIP() << result.Describe();
    ASSERT_EQ(result.exit_code, 0) << result.Describe();
    auto object = V::Make(V::kObject);
    object->members.emplace_back("x", V::Boolean(true));
    auto date = V::Make(V::kDate);
    date->number = 5;
    const std::string expected = codec::ToXml(*ArrayOf({V::Number(1.5), V::String("a<b&'\""), object, V::Make(V::kNull),
                                                        V::Make(V::kUndefined), date, V::Boolean(false)}),
                                              false) +
                                 "\n<arguments><number>2</number></arguments>";
    EXPECT_EQ(result.output, expected);
}

TEST(ExternalInterfaceCodecTest, CallbacksAreReplacedOnlyByContentThatMayAccessThem) {
    ExternalCallbackTable table;
    const int domainA = 0;
    const int domainB = 0;
    auto sameOnly = [](const void* from, const void* to) { return from == to; };
    auto callback = [](const char* name, const void* context, std::string reply) {
        ExternalCallbackTable::Callback c;
        c.name = name;
        c.context = context;
        c.invoke = [reply](const std::string&) { return reply; };
        return c;
    };
    EXPECT_EQ(table.Add(callback("go", &domainA, "first"), sameOnly), ExternalCallbackTable::kOk);
    EXPECT_EQ(table.Add(callback("go", &domainB, "second"), sameOnly), ExternalCallbackTable::kErrorReplaceDenied);
    std::string reply;
    ASSERT_TRUE(table.Invoke("go", "<invoke/>", &reply));
    EXPECT_EQ(reply, "first");
    EXPECT_EQ(table.Add(callback("go", &domainA, "third"), sameOnly), ExternalCallbackTable::kOk);
    ASSERT_TRUE(table.Invoke("go", "", &reply));
    EXPECT_EQ(reply, "third");
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.replacedCount(), 1u);
    EXPECT_EQ(table.Add(callback("x(1)", &domainA, ""), sameOnly), ExternalCallbackTable::kErrorNullArgument);
    EXPECT_FALSE(table.Invoke("missing", "", &reply));
    // A movie that unloads takes its own callbacks along and leaves the others.
    const int movieA = 0, movieB = 0;
    ExternalCallbackTable::Callback other = callback("other", &domainA, "kept");
    other.movie = &movieB;
    ASSERT_EQ(table.Add(std::move(other), sameOnly), ExternalCallbackTable::kOk);
    ExternalCallbackTable::Callback mine = callback("go", &domainA, "fourth");
    mine.movie = &movieA;
    ASSERT_EQ(table.Add(std::move(mine), sameOnly), ExternalCallbackTable::kOk);
    table.RemoveMovie(&movieA);
    EXPECT_FALSE(table.Invoke("go", "", &reply));
    ASSERT_TRUE(table.Invoke("other", "", &reply));
    EXPECT_EQ(reply, "kept");
    EXPECT_EQ(table.replacedCount(), 2u);  // the replaced ones came from the script VM
    table.Clear();
    EXPECT_EQ(table.size() + table.replacedCount(), 0u);
}

}  // namespace
