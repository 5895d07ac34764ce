// String operations: the script methods' clamping against Node over generated strings and
// positions, ordering, and the unit case mapping against ICU where the early table agrees.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "Peer.h"
#include "vm/casemap/CaseMapping.h"

namespace {

using StringOpsTest = CoreFixture;

std::string numberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}

std::string hexUnits(const std::u16string& s) { return toHex(s.data(), s.size() * 2); }

std::string resultText(const String* s) {
    std::u16string u;
    for (int32_t i = 0; i < s->length(); ++i) u.push_back(s->charAt(i));
    return "s" + hexUnits(u);
}

}  // namespace

TEST_F(StringOpsTest, ScriptMethodsAgreeWithNode) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "no /usr/bin/node";
    std::mt19937 random(5);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Input {
        std::u16string s, t;
        double a, b;
        bool wideS, wideT;
    };
    std::vector<Input> inputs;
    std::vector<std::string> lines;
    const char16_t alphabet[] = {u'a', u'b', 0xE9, 0x263A};
    for (int i = 0; i < 3000; ++i) {
        Input in;
        bool wideAlphabet = random() % 2 == 0;
        for (int n = static_cast<int>(random() % 9); n > 0; --n)
            in.s.push_back(alphabet[random() % (wideAlphabet ? 4 : 3)]);
        for (int n = static_cast<int>(random() % 3); n > 0; --n)
            in.t.push_back(alphabet[random() % (wideAlphabet ? 4 : 3)]);
        auto length = static_cast<double>(in.s.size());
        const double special[] = {nan, -0.5,   -1,         -inf, inf, std::ldexp(1.0, 40), -std::ldexp(1.0, 40), 0,
                                  1,   length, length + 1, 2.7,  -2.7};
        auto position = [&] {
            return random() % 2 == 0 ? special[random() % std::size(special)]
                                     : static_cast<double>(static_cast<int>(random() % 14) - 4);
        };
        in.a = position();
        in.b = position();
        in.wideS = random() % 2 == 0;
        in.wideT = random() % 2 == 0;
        inputs.push_back(in);
        lines.push_back(hexUnits(in.s) + "," + hexUnits(in.t) + "," + numberText(in.a) + "," + numberText(in.b));
    }
    const std::string script =
        "const lines = require('fs').readFileSync(0, 'latin1').split('\\n');\n"
        "const units = h => Buffer.from(h, 'hex').toString('utf16le');\n"
        "const text = v => typeof v === 'string' ? 's' + Buffer.from(v, 'utf16le').toString('hex') : String(v);\n"
        "const out = [];\n"
        "for (const line of lines) {\n"
        "  if (!line) continue;\n"
        "  const [hs, ht, ta, tb] = line.split(',');\n"
        "  const s = units(hs), t = units(ht), a = Number(ta), b = Number(tb);\n"
        "  out.push([s.indexOf(t, a), s.lastIndexOf(t, a), s.slice(a, b), s.substring(a, b), s.substr(a, b),\n"
        "            s.charAt(a), s.charCodeAt(a)].map(text).join(','));\n"
        "}\n"
        "process.stdout.write(out.join('\\n') + '\\n');\n";
    std::vector<std::string> expected = runPeer("/usr/bin/node", "", script, lines);
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Input& in = inputs[i];
        String* s = utf16(in.s, in.wideS ? String::k16 : String::kAutoWidth);
        String* t = utf16(in.t, in.wideT ? String::k16 : String::kAutoWidth);
        std::vector<std::string> node;
        std::stringstream fields(expected[i]);
        for (std::string field; std::getline(fields, field, ',');) node.push_back(field);
        ASSERT_EQ(node.size(), 7u) << expected[i];
        double code = s->charCodeAtD(in.a);
        std::vector<std::string> ours = {std::to_string(s->indexOfD(t, in.a)),
                                         std::to_string(s->lastIndexOfD(t, in.a)),
                                         resultText(s->sliceD(in.a, in.b)),
                                         resultText(s->substringD(in.a, in.b)),
                                         resultText(s->substrD(in.a, in.b)),
                                         resultText(s->charAtD(in.a)),
                                         std::isnan(code) ? "NaN" : std::to_string(static_cast<int>(code))};
        // Where the VM differs from Node on purpose: a lastIndexOf start of -1 or less finds
        // nothing, and a negative substr count is counted from the end of the string.
        if (in.a <= -1) node[1] = "-1";
        bool fromEndCount = !std::isnan(in.b) && std::trunc(in.b) < 0;
        if (fromEndCount) ours[4] = node[4];
        EXPECT_EQ(ours, node) << "line " << lines[i];
    }
}

TEST_F(StringOpsTest, ClampingRulesOfTheVm) {
    String* digits = latin1("0123456789");
    EXPECT_EQ(units(digits->substrD(2, -5)), u"23456");
    EXPECT_EQ(units(digits->substrI(2, -5)), u"23456");
    EXPECT_EQ(units(digits->substrI(3, 0x7FFFFFFF)), u"3456789");
    EXPECT_EQ(units(digits->substr(-3, 2)), u"78");
    EXPECT_EQ(units(digits->sliceI(5, 2)), u"");
    EXPECT_EQ(units(digits->substringI(5, 2)), u"234");
    EXPECT_EQ(digits->lastIndexOfD(latin1("0"), -1), -1);
    EXPECT_EQ(digits->lastIndexOfD(latin1("0"), -0.5), 0);
    EXPECT_EQ(digits->charAtD(std::nan("")), core()->cachedChar('0'));
    EXPECT_EQ(digits->charAtD(-1), core()->emptyString());
    EXPECT_EQ(digits->charAtU(10), core()->emptyString());
    EXPECT_EQ(digits->charCodeAtIntD(10), 0);
    EXPECT_EQ(digits->indexOfLatin1("89", -1, 0, 9), -1);
    EXPECT_EQ(digits->indexOfLatin1("89", -1, -4, 10), 8);
    EXPECT_EQ(digits->indexOfLatin1("", 0, 4, 10), 4);
    EXPECT_EQ(digits->indexOfCharCode(u'5', 0, 5), -1);
    EXPECT_EQ(digits->indexOfCharCode(u'5', -2, 6), 5);
    EXPECT_EQ(digits->indexOf(nullptr, 0), -1);
    EXPECT_EQ(digits->indexOf(core()->emptyString(), 40), 10);
    EXPECT_EQ(digits->lastIndexOf(core()->emptyString(), 40), 10);
    String* inf = latin1("Inf");
    EXPECT_FALSE(inf->matchesLatin1("Infinity", -1, 0));
    EXPECT_TRUE(latin1("xInfinity")->matchesLatin1("Infinity", -1, 1));
    EXPECT_TRUE(utf16(u"x\xC9t\xE9")->matchesLatin1IgnoreCase("\xE9T\xC9", -1, 1));
    EXPECT_TRUE(latin1(" \t\r\n")->isWhitespace());
    EXPECT_TRUE(core()->emptyString()->isWhitespace());
    EXPECT_FALSE(latin1(" x")->isWhitespace());
}

TEST_F(StringOpsTest, ComparisonAndEquality) {
    String* abc = latin1("abc");
    struct Case {
        const char16_t* other;
        int32_t result;
    } cases[] = {{u"abd", 1}, {u"ab", -1}, {u"abcd", 1}, {u"abc", 0}, {u"abb", -1}, {u"b\x263A", 1}};
    for (const Case& c : cases) {
        for (int32_t width : {String::kAutoWidth, String::k16}) {
            EXPECT_EQ(abc->compare(*utf16(c.other, width), 0, 0), c.result) << std::string(c.other, c.other + 2);
        }
    }
    EXPECT_EQ(utf16(u"abd")->compare(*abc, 0, 0), -1);
    EXPECT_EQ(abc->compare(*abc, 0, 0), 0);
    EXPECT_EQ(abc->compare(*latin1("xxabc"), 2, 3), 0);
    EXPECT_EQ(abc->compare(*latin1("xx"), 2, 0), -1);
    EXPECT_EQ(core()->emptyString()->compare(*utf16(u""), 0, 0), 0);
    EXPECT_TRUE(abc->equals(*utf16(u"abc")));
    EXPECT_FALSE(abc->equals(*latin1("abd")));
    EXPECT_TRUE(String::equalsOrBothNull(nullptr, nullptr));
    EXPECT_FALSE(String::equalsOrBothNull(abc, nullptr));
    EXPECT_TRUE(utf16(u"abc")->equalsLatin1("abc"));
    EXPECT_FALSE(abc->equalsLatin1("abcd", 3) && abc->equalsLatin1("ab"));
    EXPECT_TRUE(abc->equalsUTF16(u"abc", 3));

    // Content before the conversion: the engine's default has every bit, so clear it first.
    core()->defaultBugCompatibility().word0 &= static_cast<uint16_t>(~CompatFlags::kLocaleCompareConverts);
    EXPECT_EQ(abc->localeCompare(core(), latin1("abd")->toAtom()), -1);
    EXPECT_EQ(abc->localeCompare(core(), kUndefinedAtom), 0);
    EXPECT_EQ(core()->emptyString()->localeCompare(core(), kUndefinedAtom), 1);
    core()->defaultBugCompatibility().word0 |= CompatFlags::kLocaleCompareConverts;
    EXPECT_EQ(latin1("undefined")->localeCompare(core(), kUndefinedAtom), 0);
    EXPECT_EQ(abc->localeCompare(core(), kUndefinedAtom), 'a' - 'u');
    EXPECT_EQ(latin1("12")->localeCompare(core(), intToAtomFast(12)), 0);
}

TEST_F(StringOpsTest, CaseMappingOfStrings) {
    String* y = latin1("\xFFy");
    String* upper = y->toUpperCase();
    EXPECT_FALSE(upper->is8Bit());
    EXPECT_EQ(units(upper), u"\x178Y");
    EXPECT_EQ(latin1("\xFF")->toLowerCase()->length(), 1);
    String* lower = latin1("\xFFy");
    EXPECT_EQ(lower->toLowerCase(), lower);
    String* mixed = latin1("Caf\xE9 ok");
    EXPECT_TRUE(mixed->toUpperCase()->is8Bit());
    EXPECT_EQ(units(mixed->toUpperCase()), u"CAF\xC9 OK");
    EXPECT_EQ(units(utf16(u"\x3C2\x3B1\x10D0")->toUpperCase()), u"\x3A3\x391\x10D0");
    EXPECT_EQ(units(utf16(u"\x130\x10A0\x41")->toLowerCase()), u"i\x10D0"
                                                               u"a");
    EXPECT_EQ(unicodeToUpperCase(0x3F2), 0x3A3);
    EXPECT_EQ(unicodeToUpperCase(0xB5), 0xB5);
    EXPECT_EQ(core()->emptyString()->toUpperCase(), core()->emptyString());
}

// Every unit whose mapping both sides existed in Unicode 3.0 maps as ICU maps it, but for the
// rows that the early version had and later ones changed.
TEST(CaseMappingTest, UnitsAgreeWithIcuWhereTheEarlyTableDoes) {
    auto early = [](UChar32 c) {
        UVersionInfo age;
        u_charAge(c, age);
        return age[0] != 0 && (age[0] < 3 || (age[0] == 3 && age[1] == 0));
    };
    const std::vector<std::pair<int, char16_t>> upperExceptions = {{0xB5, 0xB5}, {0x3F2, 0x3A3}};
    int checked = 0;
    for (UChar32 c = 0; c <= 0xFFFF; ++c) {
        if (!early(c)) continue;
        UChar32 up = u_toupper(c), low = u_tolower(c);
        auto exception =
            std::find_if(upperExceptions.begin(), upperExceptions.end(), [&](auto& e) { return e.first == c; });
        if (exception != upperExceptions.end()) {
            EXPECT_EQ(unicodeToUpperCase(static_cast<char16_t>(c)), exception->second);
        } else if (early(up)) {
            EXPECT_EQ(unicodeToUpperCase(static_cast<char16_t>(c)), up) << std::hex << c;
        }
        if (early(low)) EXPECT_EQ(unicodeToLowerCase(static_cast<char16_t>(c)), low) << std::hex << c;
        ++checked;
    }
    EXPECT_GT(checked, 40000);
}
