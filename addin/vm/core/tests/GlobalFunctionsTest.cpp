// The URI functions, escape and unescape against Node over generated texts, the VM's own rules
// where it differs, and the number tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "Peer.h"
#include "vm/core/GlobalFunctions.h"

namespace {

using GlobalFunctionsTest = CoreFixture;
using Function = String* (*)(ZvmCore*, String*);

const Function kFunctions[] = {GlobalFunctions::decodeURI, GlobalFunctions::decodeURIComponent,
                               GlobalFunctions::encodeURI, GlobalFunctions::encodeURIComponent,
                               GlobalFunctions::escape,    GlobalFunctions::unescape};

std::string hexUnits(const std::u16string& s) { return toHex(s.data(), s.size() * 2); }

// "s" and the units' hex, or "E" for a failure.
std::string resultText(const String* s) {
    if (s == nullptr) return "E";
    std::u16string u;
    for (int32_t i = 0; i < s->length(); ++i) u.push_back(s->charAt(i));
    return "s" + hexUnits(u);
}

void appendEscapes(std::u16string& out, const uint8_t* bytes, int n, std::mt19937& random) {
    static const char upper[] = "0123456789ABCDEF", lower[] = "0123456789abcdef";
    for (int k = 0; k < n; ++k) {
        const char* digits = random() % 2 == 0 ? upper : lower;
        out += u'%';
        out += static_cast<char16_t>(digits[bytes[k] >> 4]);
        out += static_cast<char16_t>(digits[bytes[k] & 15]);
    }
}

// Texts made of plain units, lone and paired surrogates, NULs, and escapes: good and broken UTF-8
// runs, reserved characters, stray percent signs and %u forms.
std::u16string generate(std::mt19937& random) {
    const char16_t plain[] = {u'a', u'Z', u'0', u'/', u'#', u'?',   u' ', u'-',   u'~',  u'(',
                              u'@', u'+', u'u', u'F', 0xE9, 0x263A, 0,    0xD800, 0xDFFF};
    std::u16string s;
    for (int n = static_cast<int>(random() % 7); n > 0; --n) {
        switch (random() % 8) {
        case 0:
        case 1: s += plain[random() % std::size(plain)]; break;
        case 2: s += u"\xD83D\xDE00"; break;
        case 3: {
            uint8_t b[1] = {static_cast<uint8_t>(random())};
            appendEscapes(s, b, 1, random);
            break;
        }
        case 4: {
            // A UTF-8 run of a random character, now and then truncated or with a bad byte.
            const uint32_t limits[] = {0x80, 0x800, 0x10000, 0x110000};
            uint32_t cp = random() % limits[random() % 4];
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0x41;
            uint8_t b[4];
            int n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
            uint32_t v = cp;
            for (int k = n - 1; k > 0; --k, v >>= 6) b[k] = static_cast<uint8_t>(0x80 | (v & 0x3F));
            b[0] = static_cast<uint8_t>(n == 1 ? v : (0xF00 >> n) | v);
            if (random() % 6 == 0 && n > 1) b[1 + random() % (n - 1)] ^= 0x40;
            if (random() % 6 == 0) --n;
            appendEscapes(s, b, n, random);
            break;
        }
        case 5: s += u'%'; break;
        case 6: s += random() % 2 == 0 ? u"%u263a" : u"%u26"; break;
        default: s += random() % 2 == 0 ? u"%4g" : u"%2F"; break;
        }
    }
    return s;
}

bool hasSurrogateEscape(const std::u16string& s) {
    for (size_t i = 0; i + 4 < s.size(); ++i) {
        if (s[i] == u'%' && (s[i + 1] == u'E' || s[i + 1] == u'e') && (s[i + 2] == u'D' || s[i + 2] == u'd') &&
            s[i + 3] == u'%' && (s[i + 4] == u'A' || s[i + 4] == u'a' || s[i + 4] == u'B' || s[i + 4] == u'b')) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST_F(GlobalFunctionsTest, UriAndEscapeFunctionsAgreeWithNode) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "no /usr/bin/node";
    // Node always reads four-byte sequences.
    core()->defaultBugCompatibility().word0 |= CompatFlags::kUriLongForms;
    std::mt19937 random(7);
    std::vector<std::u16string> inputs;
    std::vector<std::string> lines;
    for (int i = 0; i < 4000; ++i) {
        inputs.push_back(generate(random));
        lines.push_back("x" + hexUnits(inputs.back()));
    }
    const std::string script =
        "const lines = require('fs').readFileSync(0, 'latin1').split('\\n');\n"
        "const fns = [decodeURI, decodeURIComponent, encodeURI, encodeURIComponent, escape, unescape];\n"
        "const out = [];\n"
        "for (const line of lines) {\n"
        "  if (!line) continue;\n"
        "  const s = Buffer.from(line.slice(1), 'hex').toString('utf16le');\n"
        "  out.push(fns.map(f => {\n"
        "    try { return 's' + Buffer.from(f(s), 'utf16le').toString('hex'); }\n"
        "    catch (e) { return e instanceof URIError ? 'E' : 'X'; }\n"
        "  }).join(','));\n"
        "}\n"
        "process.stdout.write(out.join('\\n') + '\\n');\n";
    std::vector<std::string> expected = runPeer("/usr/bin/node", "", script, lines);
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        String* s = utf16(inputs[i], random() % 2 == 0 ? String::k16 : String::kAutoWidth);
        std::vector<std::string> node;
        std::stringstream fields(expected[i]);
        for (std::string field; std::getline(fields, field, ',');) node.push_back(field);
        ASSERT_EQ(node.size(), std::size(kFunctions)) << expected[i];
        std::vector<std::string> ours;
        for (Function f : kFunctions) ours.push_back(resultText(f(core(), s)));
        // Where the VM differs on purpose: an escaped surrogate (ED A0-BF xx) decodes to its unit.
        if (hasSurrogateEscape(inputs[i])) {
            for (int k = 0; k < 2; ++k) {
                if (node[k] == "E") ours[k] = "E";
            }
        }
        EXPECT_EQ(ours, node) << "input " << lines[i];
    }
}

TEST_F(GlobalFunctionsTest, DecodingRulesOfTheVm) {
    struct Case {
        std::u16string text;
        bool longForms;
        const char16_t* uri;        // decodeURI; null for a failure
        const char16_t* component;  // decodeURIComponent
    };
    const Case cases[] = {
        {u"%2f%41", false, u"%2fA", u"/A"},
        {u"%23", false, u"%23", u"#"},
        {u"%C3%A9", false, u"\xE9", u"\xE9"},
        {u"%ED%A0%80", true, u"\xD800", u"\xD800"},
        {u"%F0%9F%98%80", true, u"\xD83D\xDE00", u"\xD83D\xDE00"},
        {u"%F0%9F%98%80", false, nullptr, nullptr},
        {u"%F4%90%80%80", true, nullptr, nullptr},
        {u"%F8%88%80%80%80", true, nullptr, nullptr},
        {u"%C0%AF", true, nullptr, nullptr},
        {u"%", false, nullptr, nullptr},
        {u"%4", false, nullptr, nullptr},
        {u"%4g", false, nullptr, nullptr},
        {u"%C3", false, nullptr, nullptr},
        {u"%C3%28", false, nullptr, nullptr},
        {u"%80", false, nullptr, nullptr},
        {u"%E2%98", false, nullptr, nullptr},
        {std::u16string(u"a\0%00b", 6), false, u"a\0\0b", u"a\0\0b"},
        {u"", false, u"", u""},
    };
    for (const Case& c : cases) {
        core()->defaultBugCompatibility().word0 = c.longForms ? CompatFlags::kUriLongForms : 0;
        String* s = utf16(c.text, String::kAutoWidth);
        auto expect = [&](const char16_t* wanted, size_t wantedLength, String* got) {
            if (wanted == nullptr) {
                EXPECT_EQ(got, nullptr) << hexUnits(c.text);
            } else {
                ASSERT_NE(got, nullptr) << hexUnits(c.text);
                EXPECT_EQ(units(got), std::u16string(wanted, wantedLength)) << hexUnits(c.text);
            }
        };
        // The texts with NULs have four units in both results.
        size_t n = c.uri == nullptr                             ? 0
                   : c.text.find(u'\0') != std::u16string::npos ? 4
                                                                : std::char_traits<char16_t>::length(c.uri);
        expect(c.uri, n, GlobalFunctions::decodeURI(core(), s));
        n = c.component == nullptr                       ? 0
            : c.text.find(u'\0') != std::u16string::npos ? 4
                                                         : std::char_traits<char16_t>::length(c.component);
        expect(c.component, n, GlobalFunctions::decodeURIComponent(core(), s));
    }
}

TEST_F(GlobalFunctionsTest, EncodingEscapingAndNullArguments) {
    // Every unit is encoded, a NUL and what follows it too.
    EXPECT_EQ(units(GlobalFunctions::encodeURIComponent(core(), utf16(std::u16string(u"a\0b", 3)))), u"a%00b");
    EXPECT_EQ(units(GlobalFunctions::encodeURI(core(), utf16(std::u16string(u"\0\0", 2)))), u"%00%00");
    EXPECT_EQ(units(GlobalFunctions::encodeURIComponent(core(), latin1("a b/c-_.!~*'()"))), u"a%20b%2Fc-_.!~*'()");
    EXPECT_EQ(units(GlobalFunctions::encodeURI(core(), latin1("a b/c#"))), u"a%20b/c#");
    EXPECT_EQ(units(GlobalFunctions::encodeURI(core(), utf16(u"\xD83D\xDE00"))), u"%F0%9F%98%80");
    EXPECT_EQ(GlobalFunctions::encodeURI(core(), utf16(u"a\xD83D")), nullptr);
    EXPECT_EQ(GlobalFunctions::encodeURI(core(), utf16(std::u16string(u"\xD83D\0", 2))), nullptr);
    EXPECT_EQ(GlobalFunctions::encodeURIComponent(core(), utf16(u"\xDE00x")), nullptr);
    EXPECT_EQ(units(GlobalFunctions::escape(core(), utf16(u"a b+\xE9\x263A"))), u"a%20b+%E9%u263A");
    EXPECT_EQ(units(GlobalFunctions::unescape(core(), latin1("%u263A|%u26|%zz|%41%"))), u"\x263A|%u26|%zz|A%");
    EXPECT_EQ(units(GlobalFunctions::unescape(core(), latin1("%u263"))), u"%u263");
    for (Function f : kFunctions) EXPECT_EQ(units(f(core(), nullptr)), u"null");
}

TEST_F(GlobalFunctionsTest, NumberTests) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(GlobalFunctions::isNaN(nan));
    EXPECT_FALSE(GlobalFunctions::isFinite(nan));
    for (double v : {inf, -inf}) {
        EXPECT_FALSE(GlobalFunctions::isNaN(v));
        EXPECT_FALSE(GlobalFunctions::isFinite(v));
    }
    for (double v : {0.0, -0.0, 1e308, -5e-324}) {
        EXPECT_FALSE(GlobalFunctions::isNaN(v));
        EXPECT_TRUE(GlobalFunctions::isFinite(v));
    }
}
