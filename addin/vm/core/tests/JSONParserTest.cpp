// JSON.parse's native parser: its rules by table, deep nesting against the stack limit, and
// generated and mutated texts beside Node's JSON.parse (accepted or refused alike, with equal
// values; leading zeros, which only the VM accepts, are left out).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ObjectFixture.h"
#include "Peer.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/json/JSONParser.h"

namespace {

std::string hexUnits(const String* s) {
    std::string out;
    char unit[8];
    for (int32_t i = 0; i < s->length(); ++i) {
        std::snprintf(unit, sizeof unit, "%04x", unsigned(s->charAt(i)));
        out += unit;
    }
    return out;
}

class JSONParserTest : public ObjectFixture {
protected:
    String* textOf(const std::u16string& units, bool latin1) {
        if (latin1) {
            std::string bytes(units.begin(), units.end());
            return core()->newStringLatin1(bytes.data(), int32_t(bytes.size()));
        }
        return core()->newStringUTF16(units.data(), int32_t(units.size()));
    }
    // The value's dump, as the Node side writes it, or "ERR" for a SyntaxError 1132.
    std::string parsed(const std::u16string& units, bool latin1 = false) {
        String* text = textOf(units, latin1);
        Atom value = kUndefinedAtom;
        std::string err = error([&] { value = JSONParser::parse(toplevel, text); });
        if (err == "SyntaxError 1132") return "ERR";
        if (!err.empty()) return err;
        return dump(value);
    }
    std::string dump(Atom v) {
        if (v == kTrueAtom) return "true";
        if (v == kFalseAtom) return "false";
        if (atomIsNull(v)) return "null";
        switch (atomKind(v)) {
        case kIntegerType:
        case kDoubleType: {
            double d = core()->number(v);
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            char text[24];
            std::snprintf(text, sizeof text, "n%016llx", static_cast<unsigned long long>(bits));
            return text;
        }
        case kStringType: return "s" + hexUnits(static_cast<String*>(atomPtr(v)));
        case kObjectType: break;
        default: return "?";
        }
        auto* object = static_cast<ZvmObject*>(atomPtr(v));
        if (ArrayObject* array = object->asArrayObject()) {
            std::string out = "[";
            for (uint32_t i = 0; i < array->length(); ++i) out += (i ? "," : "") + dump(array->get(i));
            return out + "]";
        }
        std::vector<std::pair<std::string, std::string>> members;
        for (int32_t i = object->nextNameIndex(0); i != 0; i = object->nextNameIndex(i)) {
            members.emplace_back(hexUnits(core()->string(object->nextName(i))), dump(object->nextValue(i)));
        }
        std::sort(members.begin(), members.end());
        std::string out = "{";
        for (size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + members[i].first + ":" + members[i].second;
        return out + "}";
    }
};

std::u16string u(const char* text) {
    std::u16string out;
    for (const char* p = text; *p; ++p) out += char16_t(static_cast<unsigned char>(*p));
    return out;
}

TEST_F(JSONParserTest, TheRulesOfTheTextByTable) {
    struct Row {
        const char* text;
        const char* expected;
    } rows[] = {
        {"true ", "true"},
        {"truex", "ERR"},
        {"tru", "ERR"},
        {"[1,]", "ERR"},
        {"{\"a\":1,}", "ERR"},
        {".5", "ERR"},
        {"1.", "ERR"},
        {"-", "ERR"},
        {"1e", "ERR"},
        {"0123", "n405ec00000000000"},  // leading zeros pass
        {"-0", "n8000000000000000"},
        {"1E+2", "n4059000000000000"},
        {"\"\\u0041\"", "s0041"},
        {"\"\\ud800\"", "sd800"},  // a lone surrogate escape
        {"\"a\tb\"", "ERR"},       // a raw tab in a string
        {"\"\\x41\"", "ERR"},
        {"\"\\u12\"", "ERR"},
        {"\"open", "ERR"},
        {"{\"1\":5}", "{0031:n4014000000000000}"},
        {"{\"a\":1,\"a\":2}", "{0061:n4000000000000000}"},
        {"{1:2}", "ERR"},
        {"{\"a\" 1}", "ERR"},
        {"[1 2]", "ERR"},
        {"\"a\" \"b\"", "ERR"},
        {"", "ERR"},
        {" \t\r\n ", "ERR"},
        {"\f1", "ERR"},  // only tab, line feed, carriage return and space are white space
        {" [ ] ", "[]"},
        {"{}", "{}"},
        {"null", "null"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.expected, parsed(u(row.text))) << row.text;
        EXPECT_EQ(row.expected, parsed(u(row.text), true)) << row.text << " (Latin-1)";
    }
}

TEST_F(JSONParserTest, IndexKeysAndOtherDigitKeysAreProperties) {
    Atom value = kUndefinedAtom;
    String* text = textOf(u("{\"7\":1,\"4294967295\":2,\"07\":3}"), false);
    ASSERT_EQ("", error([&] { value = JSONParser::parse(toplevel, text); }));
    auto* object = static_cast<ZvmObject*>(atomPtr(value));
    EXPECT_TRUE(object->hasUintProperty(7));
    EXPECT_TRUE(object->hasAtomProperty(core()->internConstantString("4294967295")->toAtom()));
    EXPECT_TRUE(object->hasAtomProperty(core()->internConstantString("07")->toAtom()));
}

uintptr_t here() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

TEST_F(JSONParserTest, DeepNestingEndsInTheStackOverflowError) {
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    core()->setStackLimit(here() - 256 * 1024);
    core()->throwOnOverflow = true;
    // Made before the throwing call: nothing with a destructor may live across it.
    String* text = textOf(u(deep.c_str()), true);
    Thrown t = thrown([&] { JSONParser::parse(toplevel, text); });
    core()->setStackLimit(0);
    EXPECT_TRUE(t.threw);
    EXPECT_EQ(1, core()->overflows);
}

// Random values written as JSON, then one-character mutations of them.
class TextGenerator {
public:
    explicit TextGenerator(uint32_t seed) : m_random(seed) {}
    std::u16string value(int depth) {
        switch (pick(depth > 3 ? 4 : 6)) {
        case 0: return number();
        case 1: return string();
        case 2: return pick(2) ? u"true" : pick(2) ? u"false" : u"null";
        case 3: return space() + number() + space();
        case 4: {
            std::u16string out = u"[";
            for (int n = pick(4), i = 0; i < n; ++i) out += (i ? u"," : u"") + space() + value(depth + 1) + space();
            return out + u"]";
        }
        default: {
            std::u16string out = u"{";
            for (int n = pick(4), i = 0; i < n; ++i) {
                out += (i ? u"," : u"") + space() + key() + space() + u":" + value(depth + 1);
            }
            return out + space() + u"}";
        }
        }
    }
    std::u16string mutate(std::u16string text) {
        static const char16_t kChars[] = u",:[]{}\"\\ -.e0123456789atnu\t";
        const size_t at = text.empty() ? 0 : size_t(pick(int(text.size())));
        const char16_t c = kChars[pick(int(std::size(kChars) - 1))];
        switch (pick(3)) {
        case 0:
            if (!text.empty()) text.erase(at, 1);
            break;
        case 1: text.insert(text.begin() + std::ptrdiff_t(at), c); break;
        default:
            if (!text.empty()) text[at] = c;
            break;
        }
        return text;
    }

private:
    int pick(int n) { return int(m_random() % uint32_t(n)); }
    std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    std::u16string space() {
        static const char16_t* kSpaces[] = {u"", u"", u" ", u"\n", u"\t\r "};
        return kSpaces[pick(5)];
    }
    std::u16string number() {
        std::string out = pick(3) == 0 ? "-" : "";
        out += pick(4) == 0 ? "0" : std::to_string(1 + m_random() % (pick(2) ? 9u : 4000000000u));
        if (pick(3) == 0) out += "." + std::to_string(m_random() % 100000);
        if (pick(4) == 0)
            out += std::string(pick(2) ? "e" : "E") + (pick(2) ? "-" : "+") + std::to_string(m_random() % 400);
        return ascii(out);
    }
    std::u16string string() {
        static const char16_t* kPieces[] = {u"a",          u"Zq",      u" ",         u"\\n",     u"\\\"",   u"\\\\",
                                            u"\\/",        u"\\u0041", u"\\uD83D",   u"\\ude00", u"\u00e9", u"\u4e2d",
                                            u"\U0001F600", u"\\t",     u"\\b\\f\\r", u"7"};
        std::u16string out = u"\"";
        for (int n = pick(5), i = 0; i < n; ++i) out += kPieces[pick(int(std::size(kPieces)))];
        return out + u"\"";
    }
    std::u16string key() {
        static const char16_t* kKeys[] = {u"\"a\"",          u"\"b\"", u"\"0\"",      u"\"12\"",        u"\"01\"",
                                          u"\"4294967295\"", u"\"\"",  u"\"\u00e9\"", u"\"__proto__\"", u"\"\\u0061\""};
        return kKeys[pick(int(std::size(kKeys)))];
    }
    std::mt19937 m_random;
};

// A number written with a leading zero (outside strings): Node refuses it, the VM does not.
bool hasLeadingZero(const std::u16string& text) {
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (inString) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                inString = false;
            continue;
        }
        if (c == u'"') {
            inString = true;
            continue;
        }
        const bool startsNumber = i == 0 || !((text[i - 1] >= u'0' && text[i - 1] <= u'9') || text[i - 1] == u'.' ||
                                              text[i - 1] == u'e' || text[i - 1] == u'E' || text[i - 1] == u'+');
        if (c == u'0' && startsNumber && i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9') return true;
    }
    return false;
}

TEST_F(JSONParserTest, AcceptsAndRefusesAsNodeDoesWithEqualValues) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    TextGenerator generate(20261228);
    std::vector<std::u16string> texts;
    while (texts.size() < 3000) {
        std::u16string text = generate.value(0);
        for (int m = int(texts.size() % 3); m > 0; --m) text = generate.mutate(text);
        if (!hasLeadingZero(text)) texts.push_back(text);
    }
    std::vector<std::string> lines;
    for (const std::u16string& t : texts) {
        std::string line = "x";  // never empty
        char unit[8];
        for (char16_t c : t) {
            std::snprintf(unit, sizeof unit, "%04x", unsigned(c));
            line += unit;
        }
        lines.push_back(line);
    }
    const std::string script = R"JS(
const hex16 = s => { let o = ''; for (let i = 0; i < s.length; i++) o += s.charCodeAt(i).toString(16).padStart(4, '0'); return o; };
const num = n => { const b = Buffer.alloc(8); b.writeDoubleBE(n); return 'n' + b.toString('hex'); };
function dump(v) {
  if (v === null) return 'null';
  if (typeof v === 'boolean') return String(v);
  if (typeof v === 'number') return num(v);
  if (typeof v === 'string') return 's' + hex16(v);
  if (Array.isArray(v)) return '[' + v.map(dump).join(',') + ']';
  const ks = Object.keys(v).map(k => [hex16(k), k]).sort((a, b) => a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);
  return '{' + ks.map(([h, k]) => h + ':' + dump(v[k])).join(',') + '}';
}
for (const line of require('fs').readFileSync(0, 'utf8').split('\n')) {
  if (!line) continue;
  let text = '';
  for (let i = 1; i < line.length; i += 4) text += String.fromCharCode(parseInt(line.substr(i, 4), 16));
  let out;
  try { out = dump(JSON.parse(text)); } catch (e) { out = 'ERR'; }
  console.log(out);
}
)JS";
    const std::vector<std::string> expected = runPeer("/usr/bin/node", "", script, lines);
    ASSERT_EQ(expected.size(), texts.size());
    int accepted = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        const bool latin1 =
            i % 2 == 0 && std::all_of(texts[i].begin(), texts[i].end(), [](char16_t c) { return c < 256; });
        EXPECT_EQ(expected[i], parsed(texts[i], latin1)) << lines[i];
        accepted += expected[i] != "ERR";
    }
    // Both kinds are well represented.
    EXPECT_GT(accepted, 1000);
    EXPECT_LT(accepted, 2900);
}

}  // namespace
