// The legacy conversions of every value kind to text, number, boolean and object, by the content
// version of the root movie (asked through the player from outside a run), and the number texts
// and readers they stand on, with the texts Node writes for the same numbers where the two agree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/ZorvelString.h"
#include "core/sdoactions/NumberText.h"
#include "core/sdoactions/ScriptVariable.h"
#include "standins/NumberParse.h"

namespace {

// --- Number texts ---------------------------------------------------------------------------------

struct NumberCase {
    const char* literal;  // as C and JavaScript read it
    const char* text;
    bool nodeAgrees;  // Node keeps up to 17 digits and its plain range is 1e-7 to 1e21
};

const NumberCase kNumbers[] = {
    {"0", "0", true},
    {"-0.0", "0", true},
    {"42", "42", true},
    {"-2147483648", "-2147483648", true},
    {"2147483648", "2147483648", true},
    {"4294967296", "4294967296", true},
    {"0.1", "0.1", true},
    {"-2.5", "-2.5", true},
    {"123.456", "123.456", true},
    {"0.00001", "0.00001", true},
    {"0.000012345", "0.000012345", true},
    {"1e-7", "1e-7", true},
    {"1e21", "1e+21", true},
    {"1e100", "1e+100", true},
    {"-1e-300", "-1e-300", true},
    {"123456789012", "123456789012", true},
    // Where the legacy form parts from Node: the plain range, 15 digits, rounding by the 16th.
    {"0.0000015", "1.5e-6", false},
    {"0.0000012345", "1.2345e-6", false},
    {"1e15", "1e+15", false},
    {"123456789012345678", "1.23456789012346e+17", false},
    {"999999999999999.9", "1000000000000000", false},
    {"0.000009999999999999999", "1e-5", false},
    {"100000000000000.5", "100000000000001", false},
    {"0.30000000000000004", "0.3", false},
    {"0.3333333333333333", "0.333333333333333", false},
    {"5e-324", "4.94065645841247e-324", false},
    {"1.7976931348623157e308", "1.79769313486232e+308", false},
};

TEST(NumberTextTest, LegacyTexts) {
    for (const NumberCase& c : kNumbers)
        EXPECT_EQ(NumberToString(std::strtod(c.literal, nullptr)), c.text) << c.literal;
    EXPECT_EQ(NumberToString(std::nan("")), "NaN");
    EXPECT_EQ(NumberToString(HUGE_VAL), "Infinity");
    EXPECT_EQ(NumberToString(-HUGE_VAL), "-Infinity");
    EXPECT_EQ(NumberToStringWide(0.1), u"0.1");
    EXPECT_EQ(NumberToStringWide(1.0 / 3.0, 4), u"0.3333");
}

std::vector<std::string> NodeLines(const std::string& js) {
    char path[] = "/tmp/numbertextXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << js;
    std::vector<std::string> lines;
    FILE* out = popen(("node " + std::string(path) + " 2>/dev/null").c_str(), "r");
    EXPECT_NE(out, nullptr);
    std::string line;
    for (int c; out != nullptr && (c = std::fgetc(out)) != EOF;) {
        if (c == '\n')
            lines.push_back(line), line.clear();
        else
            line += static_cast<char>(c);
    }
    if (out != nullptr) EXPECT_EQ(pclose(out), 0);
    std::remove(path);
    return lines;
}

TEST(NumberTextTest, AgreesWithNodeWhereTheLanguagesAgree) {
    std::string js;
    std::vector<std::string> ours;
    for (const NumberCase& c : kNumbers) {
        if (!c.nodeAgrees) continue;
        js += "console.log(String(" + std::string(c.literal) + "));\n";
        ours.push_back(NumberToString(std::strtod(c.literal, nullptr)));
    }
    js += "console.log(String(NaN)); console.log(String(1/0)); console.log(String(-1/0));\n";
    for (double d : {std::nan(""), HUGE_VAL, -HUGE_VAL}) ours.push_back(NumberToString(d));
    EXPECT_EQ(NodeLines(js), ours);
}

TEST(NumberTextTest, IntegersInARadix) {
    struct Case {
        int64_t value;
        int32_t radix;
        const char* text;
    };
    const Case cases[] = {
        {-255, 16, "-ff"}, {0, 2, "0"}, {35, 36, "z"}, {5, 2, "101"}, {INT64_MIN, 16, "-8000000000000000"}};
    for (const Case& c : cases) {
        std::string text;
        EXPECT_TRUE(IntToStringRadix(c.value, c.radix, &text)) << c.text;
        EXPECT_EQ(text, c.text);
    }
    std::string untouched = "x";
    EXPECT_FALSE(IntToStringRadix(10, 1, &untouched));
    EXPECT_FALSE(IntToStringRadix(10, 37, &untouched));
    EXPECT_EQ(untouched, "x");
}

TEST(NumberTextTest, DecimalReader) {
    struct Case {
        const char* text;
        bool strict;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {" -12.5e1", true, true, -125},  {".", false, false, 0},    {"12abc", false, true, 12},
        {"12abc", true, false, 0},       {"+.5", true, true, 0.5},  {"5.", true, true, 5},
        {"1e", false, true, 1},          {"1e", true, false, 0},    {"\t\r\n7", true, true, 7},
        {"2E-2", true, true, 0.02},      {"", false, false, 0},     {"-", false, false, 0},
        {"1e999", true, true, HUGE_VAL}, {"1e-999", true, true, 0}, {"0.1", true, true, 0.1},
    };
    for (const Case& c : cases) {
        double value = 0;
        EXPECT_EQ(StringToNumber(c.text, &value, c.strict), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(value, c.value) << c.text;
    }
    // The digits are summed one by one: not always the nearest double.
    double summed = 0;
    ASSERT_TRUE(StringToNumber("123.456", &summed, true));
    EXPECT_EQ(summed, 100.0 + 20.0 + 3.0 + 4.0 / 10 + 5.0 / 100 + 6.0 / 1000);
    // A long run of digits ends without overflowing anything.
    EXPECT_TRUE(StringToNumber(std::string(5000, '9').c_str(), &summed, true));
    EXPECT_EQ(summed, HUGE_VAL);
}

TEST(NumberTextTest, IntegersOfARadix) {
    struct Case {
        const char* text;
        int radix;
        bool strict;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"  -ff", 16, false, true, -255}, {"12z", 10, false, true, 12},      {"12z", 10, true, false, 0},
        {"", 10, false, false, 0},        {"7", 37, false, false, 0},        {"7", 1, false, false, 0},
        {"+Zz", 36, true, true, 1295},    {"4294967297", 10, true, true, 1},
    };
    for (const Case& c : cases) {
        int value = 0;
        EXPECT_EQ(ParseIntRadix(c.text, &value, c.radix, c.strict), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(value, c.value) << c.text;
        const std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
        int wideValue = 0;
        EXPECT_EQ(ParseIntRadix16(wide.c_str(), &wideValue, c.radix, c.strict), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(wideValue, c.value) << c.text;
    }
}

// --- Values by content version ------------------------------------------------------------------

constexpr int32_t kVersions[] = {4, 5, 6, 7, 8};
constexpr int32_t kVersionCount = 5;

std::vector<uint8_t> EmptyMovie(int32_t version) {
    DwzWriter writer(static_cast<uint8_t>(version), SRECT{0, 2000, 0, 2000}, 12 << 8);
    writer.ShowFrame();
    return writer.Finish(false);
}

void ReturnFive(ActionInterpreter*, NativeCallInfo* call) { call->result = ScriptAtom::FromInlineInt(5); }

struct ValueCase {
    const char* kind;
    std::function<ScriptAtom(MoviePlay&)> make;
    const char* text[kVersionCount];  // versions 4, 5, 6, 7, 8
    double number[kVersionCount];     // NaN where NaN; text that is no number reads as 0 before 5
    bool boolean[kVersionCount];
    bool object;  // the object conversion gives an object (numbers and booleans their wrappers)
};

const double kNaN = std::nan("");

ScriptAtom Text(MoviePlay& p, const char* s) { return p.in().NewString(s); }

const ValueCase kValues[] = {
    {"integer",
     [](MoviePlay&) { return ScriptAtom::FromInlineInt(42); },
     {"42", "42", "42", "42", "42"},
     {42, 42, 42, 42, 42},
     {true, true, true, true, true},
     true},
    {"zero",
     [](MoviePlay&) { return ScriptAtom::FromInlineInt(0); },
     {"0", "0", "0", "0", "0"},
     {0, 0, 0, 0, 0},
     {false, false, false, false, false},
     true},
    {"number",
     [](MoviePlay& p) { return p.in().NewNumber(2.5); },
     {"2.5", "2.5", "2.5", "2.5", "2.5"},
     {2.5, 2.5, 2.5, 2.5, 2.5},
     {true, true, true, true, true},
     true},
    {"NaN",
     [](MoviePlay& p) { return p.in().NewNumber(kNaN); },
     {"NaN", "NaN", "NaN", "NaN", "NaN"},
     {kNaN, kNaN, kNaN, kNaN, kNaN},
     {false, false, false, false, false},
     true},
    {"undefined",
     [](MoviePlay&) { return ScriptAtom::Undefined(); },
     {"", "", "", "undefined", "undefined"},
     {0, 0, 0, kNaN, kNaN},
     {false, false, false, false, false},
     false},
    {"null",
     [](MoviePlay&) { return ScriptAtom::Null(); },
     {"null", "null", "null", "null", "null"},
     {0, 0, 0, kNaN, kNaN},
     {false, false, false, false, false},
     false},
    {"true",
     [](MoviePlay&) { return ScriptAtom::FromBoolean(true); },
     {"1", "true", "true", "true", "true"},
     {1, 1, 1, 1, 1},
     {true, true, true, true, true},
     true},
    {"false",
     [](MoviePlay&) { return ScriptAtom::FromBoolean(false); },
     {"0", "false", "false", "false", "false"},
     {0, 0, 0, 0, 0},
     {false, false, false, false, false},
     true},
    {"digit text",
     [](MoviePlay& p) { return Text(p, "12"); },
     {"12", "12", "12", "12", "12"},
     {12, 12, 12, 12, 12},
     {true, true, true, true, true},
     true},
    {"zero text",
     [](MoviePlay& p) { return Text(p, "0"); },
     {"0", "0", "0", "0", "0"},
     {0, 0, 0, 0, 0},
     {false, false, false, true, true},
     true},
    {"empty text",
     [](MoviePlay& p) { return Text(p, ""); },
     {"", "", "", "", ""},
     {0, kNaN, kNaN, kNaN, kNaN},
     {false, false, false, false, false},
     true},
    {"letters",
     [](MoviePlay& p) { return Text(p, "abc"); },
     {"abc", "abc", "abc", "abc", "abc"},
     {0, kNaN, kNaN, kNaN, kNaN},
     {false, false, false, true, true},
     true},
    {"clip",
     [](MoviePlay& p) { return p.in().ClipAtom(&p.movie()); },
     {"_level0", "_level0", "_level0", "_level0", "_level0"},
     {kNaN, kNaN, kNaN, kNaN, kNaN},
     {true, true, true, true, true},
     true},
    {"object",
     [](MoviePlay& p) { return ScriptAtom::FromObjectPtr(p.in().NewObject()); },
     {"[object Object]", "[object Object]", "[object Object]", "[object Object]", "[object Object]"},
     {0, kNaN, kNaN, kNaN, kNaN},
     {true, true, true, true, true},
     true},
    {"object whose toString gives a number",
     [](MoviePlay& p) {
         ScriptObject* o = p.in().NewObject();
         o->Add(p.in().Heap().Intern("toString"), ScriptAtom::FromObjectPtr(p.in().NewFunction(&ReturnFive, 0)), 0);
         return ScriptAtom::FromObjectPtr(o);
     },
     {"[type Object]", "[type Object]", "[type Object]", "[type Object]", "[type Object]"},
     {5, 5, 5, 5, 5},
     {true, true, true, true, true},
     true},
    {"function",
     [](MoviePlay& p) { return ScriptAtom::FromObjectPtr(p.in().NewFunction(&ReturnFive, 0)); },
     {"[type Function]", "[type Function]", "[type Function]", "[type Function]", "[type Function]"},
     {0, kNaN, kNaN, kNaN, kNaN},
     {true, true, true, true, true},
     true},
    {"String object",
     [](MoviePlay& p) { return ScriptAtom::FromObjectPtr(p.in().ToObject(p.in().NewString("0"))); },
     {"0", "0", "0", "0", "0"},
     {0, 0, 0, 0, 0},
     {true, true, true, true, true},
     true},
};

TEST(ValueConversionTest, EveryKindByContentVersion) {
    for (int32_t v = 0; v < kVersionCount; ++v) {
        MoviePlay play(EmptyMovie(kVersions[v]));
        CorePlayer& player = play.player;
        for (const ValueCase& c : kValues) {
            SCOPED_TRACE(std::string(c.kind) + " in version " + std::to_string(kVersions[v]));
            const ScriptAtom atom = c.make(play);
            EXPECT_EQ(player.AtomToString(atom), c.text[v]);
            const double number = player.AtomToNumber(atom);
            if (std::isnan(c.number[v]))
                EXPECT_TRUE(std::isnan(number)) << number;
            else
                EXPECT_EQ(number, c.number[v]);
            EXPECT_EQ(player.AtomToBoolean(atom), c.boolean[v]);
            ScriptObject* object = player.AtomToObject(atom);
            EXPECT_EQ(object != nullptr, c.object);
            if (atom.IsObject()) EXPECT_EQ(object, atom.GetObject());
        }
        EXPECT_EQ(play.in().StackCount(), 0u);
    }
}

TEST(ValueConversionTest, ObjectsAndClipsKeepWhatTheyDenote) {
    MoviePlay play(EmptyMovie(7));
    CorePlayer& player = play.player;
    ActionInterpreter& in = play.in();
    EXPECT_EQ(player.AtomToObject(in.ClipAtom(&play.movie())), in.ClipObject(&play.movie()));
    ScriptObject* wrapped = player.AtomToObject(in.NewString("hi"));
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->m_type, kObjectStringObject);
    EXPECT_EQ(player.AtomToString(in.GetMember(ScriptAtom::FromObjectPtr(wrapped), "length")), "2");
}

TEST(ValueConversionTest, StrictConversionsRefuseWithTheirLines) {
    MoviePlay play(EmptyMovie(8));
    CorePlayer& player = play.player;
    ActionInterpreter& in = play.in();
    const std::string refusedPrimitive =
        "Parameters of primitive types are no longer coerced into the required type - Object.";
    for (ScriptAtom primitive :
         {ScriptAtom::FromInlineInt(1), in.NewNumber(0.5), in.NewString("s"), ScriptAtom::FromBoolean(true)}) {
        play.trace.lines.clear();
        EXPECT_EQ(player.AtomToObjectStrict(primitive), nullptr);
        EXPECT_EQ(play.trace.lines, std::vector<std::string>{refusedPrimitive});
    }
    play.trace.lines.clear();
    ScriptObject* plain = in.NewObject();
    EXPECT_EQ(player.AtomToObjectStrict(ScriptAtom::FromObjectPtr(plain)), plain);
    EXPECT_EQ(player.AtomToObjectStrict(ScriptAtom::Null()), nullptr);
    EXPECT_TRUE(play.trace.lines.empty());

    EXPECT_EQ(player.AtomToStringChecked(ScriptAtom::FromObjectPtr(plain)), "");
    EXPECT_EQ(play.trace.lines, std::vector<std::string>{"Parameters of type Object are no longer coerced into "
                                                         "the required primitive type - String."});
    play.trace.lines.clear();
    EXPECT_EQ(player.AtomToStringChecked(ScriptAtom::FromObjectPtr(in.ToObject(in.NewString("x")))), "x");
    EXPECT_EQ(player.AtomToStringChecked(ScriptAtom::FromBoolean(false)), "false");
    EXPECT_TRUE(play.trace.lines.empty());
}

// Inside a run the running block's version decides, whatever the root movie's.
TEST(ValueConversionTest, RunningCodeDecidesInsideARun) {
    MoviePlay play(EmptyMovie(8));
    const char* source = "push \"[\" true\nstringAdd\ntrace\npush \"[\" undefined\nstringAdd\ntrace\n"
                         "push \"0\"\nnot\ntrace";
    EXPECT_EQ(ActionRun::Lines(4, source, &play.in()), (std::vector<std::string>{"[1", "[", "1"}));
    EXPECT_EQ(ActionRun::Lines(6, source, &play.in()), (std::vector<std::string>{"[true", "[", "true"}));
    EXPECT_EQ(ActionRun::Lines(7, source, &play.in()), (std::vector<std::string>{"[true", "[undefined", "false"}));
}

}  // namespace

namespace {

// --- Variables as a query ------------------------------------------------------------------------

TEST(VariablesAsQueryTest, PairsFollowTheTextAndSkipHiddenAndDollarNames) {
    MoviePlay play(EmptyMovie(8));
    ActionInterpreter& in = play.in();
    ScriptObject* vars = in.NewObject();
    const ScriptAtom object = ScriptAtom::FromObjectPtr(vars);
    in.SetMember(object, "x", ScriptAtom::FromInlineInt(1));
    in.SetMember(object, "$version", in.NewString("never"));
    in.SetMember(object, "y", in.NewString("a b"));
    in.SetMember(object, "hidden", in.NewString("no"));
    vars->FindVariable(&in, "hidden")->AddFlags(kVarDontEnum);

    struct Case {
        const char* start;
        bool post;
        const char* query;
    };
    const Case cases[] = {
        {"page.cgi", false, "page.cgi?x=1&y=a+b"},
        {"page.cgi?k=v", false, "page.cgi?k=v&x=1&y=a+b"},
        {"", true, "x=1&y=a+b"},
        {"k=v", true, "k=v&x=1&y=a+b"},
    };
    for (const Case& c : cases) {
        ZorvelString text(c.start);
        text.AppendVariablesAsQuery(&play.player, vars, 8, c.post);
        EXPECT_STREQ(text.c_str(), c.query) << c.start << (c.post ? " (post)" : "");
    }
    // Names and values are escaped alike.
    ScriptObject* odd = in.NewObject();
    in.SetMember(ScriptAtom::FromObjectPtr(odd), "a&b", in.NewString("1=2"));
    ZorvelString text("u");
    text.AppendVariablesAsQuery(&play.player, odd, 8, false);
    EXPECT_STREQ(text.c_str(), "u?a%26b=1%3D2");
}

}  // namespace
