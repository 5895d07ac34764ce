// The style-sheet readers on a table of texts, and StyleSheet's natives through script.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/text/CssParser.h"
#include "zvmglueNatives.h"

namespace {

using Styles = std::map<std::string, std::map<std::string, std::string>>;

// What a parse gives, as the native builds it: a later selector of the same name replaces the
// earlier style, declarations go to every selector of their rule.
class Collect final : public CssSink {
public:
    explicit Collect(const std::string& text) : m_text(text) {}
    void BeginRule() override { m_rule.clear(); }
    void Selector(size_t offset, size_t length) override {
        std::string name = m_text.substr(offset, length);
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        styles[name].clear();
        m_rule.push_back(name);
    }
    void Declaration(size_t nameOffset, size_t nameLength, size_t valueOffset, size_t valueLength) override {
        std::string name(nameLength, '\0');
        size_t count = CssParser::CamelCaseName(reinterpret_cast<const uint8_t*>(m_text.data()) + nameOffset,
                                                nameLength, reinterpret_cast<uint8_t*>(name.data()));
        name.resize(count);
        for (const std::string& selector : m_rule) styles[selector][name] = m_text.substr(valueOffset, valueLength);
    }
    Styles styles;

private:
    const std::string& m_text;
    std::vector<std::string> m_rule;
};

std::string Selectors(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? ",s" : "s") + std::to_string(i);
    return text + "{a:b}";
}

TEST(StyleSheet, RulesParseToTheirStylesOrFailAsAWhole) {
    struct Case {
        std::string text;
        bool ok;
        Styles styles;
    };
    const Case cases[] = {
        {"p { color: #FF0000; }", true, {{"p", {{"color", "#FF0000"}}}}},
        {"H1, .Note { font-size: 12px; }", true, {{"h1", {{"fontSize", "12px"}}}, {".note", {{"fontSize", "12px"}}}}},
        {"/* head */ p{color:red}", true, {{"p", {{"color", "red"}}}}},
        {"p{a:1} p{b:2}", true, {{"p", {{"b", "2"}}}}},
        // The value keeps its trailing spaces and ends at a line end; a trailing "-" and one before
        // a capital stay.
        {"p{margin-left: 3 \nx-: y;z-Y:w}", true, {{"p", {{"marginLeft", "3 "}, {"x-", "y"}, {"z-Y", "w"}}}}},
        {"", true, {}},
        {"  \n", true, {}},
        {"p{a:b}   ", true, {{"p", {{"a", "b"}}}}},
        {"p,", true, {{"p", {}}}},
        {"p{", true, {{"p", {}}}},
        {"p{}", true, {{"p", {}}}},
        {"p{color red}", false, {}},
        {"p{color:red", false, {}},
        {"p{color:red;", false, {}},
        {"p{color:", false, {}},
        {"p", false, {}},
        {"p ", false, {}},
        {"p x{a:b}", false, {}},
        {"/* open comment p{a:b}", true, {}},
        {Selectors(16), true, {}},
        {Selectors(17), false, {}},
    };
    for (const Case& c : cases) {
        Collect collect(c.text);
        bool ok = CssParser::ParseRules(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), &collect);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok && c.text.find("{a:b}") == std::string::npos) {
            EXPECT_EQ(collect.styles, c.styles) << c.text;
        }
        if (ok && c.text == Selectors(16)) {
            EXPECT_EQ(collect.styles.size(), 16u);
        }
    }
}

TEST(StyleSheet, FontListsAndColours) {
    struct Font {
        const char* text;
        const char* list;
    };
    const Font fonts[] = {
        {"\"Times New Roman\", sans-serif", "Times New Roman,_sans"},
        {"\"Times New Roman\" x", ""},
        {"Arial, SERIF,Mono", "Arial,_serif,_typewriter"},
        {"Arial ,x", "Arial ,x"},
        {"\"open", "open"},
        {" , ,", ""},
        {"a, \"b\" c", "a"},
    };
    for (const Font& f : fonts) {
        size_t length = std::strlen(f.text);
        std::vector<uint8_t> out(CssParser::FontFamilyCapacity(length));
        size_t count =
            CssParser::ParseFontFamily(reinterpret_cast<const uint8_t*>(f.text), length, out.data(), out.size());
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(count)), f.list) << f.text;
    }
    struct Colour {
        const char16_t* text;
        uint32_t value;
    };
    const Colour colours[] = {
        {u"#abc", 0xABC}, {u"#FF00", 0xFF00}, {u"#ff0000  ", 0xFF0000}, {u"#1234567", 0}, {u"#12 x", 0}, {u"FF0000", 0},
        {u"#", 0},        {u"#zz", 0},
    };
    for (const Colour& c : colours) {
        EXPECT_EQ(CssParser::ParseColor(c.text, std::char_traits<char16_t>::length(c.text)), c.value);
    }
}

TEST(StyleSheet, ScriptParsesCssThroughItsNatives) {
    std::vector<std::string> answers;
    ScriptRun run = RunScripts(
        {
            "import zorvel.text.StyleSheet;\n"
            "var s: StyleSheet = new StyleSheet();\n"
            "s.parseCSS('p { color: #FF0000; }\\nH1, .Note { font-size: 12px; }');\n"
            "trace(s.getStyle('p').color, s.getStyle('H1').fontSize, s.getStyle('.note').fontSize);\n"
            "trace(s.styleNames.sort());\n"
            "s.parseCSS('p { color }');\n"
            "trace(s.getStyle('p').color);\n"
            "s.setStyle('p', null);\n"
            "trace(s.getStyle('p'), s.styleNames.length);\n",
        },
        [&answers](PlayerZvmCore* core) {
            auto text = [&](const char* s) { return core->newStringUTF8(s); };
            auto utf8 = [](String* s) { return s == nullptr ? std::string("null") : StringUtf8Buffer(s).c_str(); };
            answers.push_back(utf8(zvmglue::StyleSheet_parseCSSFontFamily(core, nullptr, text("serif, \"A b\""))));
            answers.push_back(utf8(zvmglue::StyleSheet_parseCSSFontFamily(core, nullptr, nullptr)));
            answers.push_back(std::to_string(zvmglue::StyleSheet_parseColor(core, nullptr, text("#00FF00"))));
            answers.push_back(std::to_string(zvmglue::StyleSheet_parseColor(core, nullptr, nullptr)));
            EXPECT_EQ(zvmglue::StyleSheet_parseCSSInternal(core, nullptr, text("p")), kNullAtom);
            EXPECT_EQ(zvmglue::StyleSheet_parseCSSInternal(core, nullptr, nullptr), kNullAtom);
        });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"#FF0000 12px 12px", ".note,h1,p", "#FF0000", "null 2"}));
    EXPECT_EQ(answers, (std::vector<std::string>{"_serif,A b", "null", "65280", "0"}));
}

}  // namespace
