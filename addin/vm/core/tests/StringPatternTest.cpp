// String's pattern natives (match, replace, search, split) and fromCharCode, by table and beside
// Node's String and RegExp (flag u, since our patterns always match code points).

#include <vector>

#include "Peer.h"
#include "RegExpFixture.h"

namespace {

constexpr uint32_t kNoLimit = StringClass::kNoLimit;

class StringPatternTest : public RegExpFixture {
protected:
    std::string match(const std::string& s, Atom p) { return js(StringClass::_match(toplevel, us(s), p)); }
    std::string replace(const std::string& s, Atom p, Atom r) {
        return js(StringClass::_replace(toplevel, us(s), p, r));
    }
    int32_t search(const std::string& s, Atom p) { return StringClass::_search(toplevel, us(s), p); }
    std::string split(const std::string& s, Atom d, uint32_t limit = kNoLimit) {
        return js(StringClass::_split(toplevel, us(s), d, limit));
    }
    Atom rx(const char* pattern, const char* flags = "") { return re(pattern, flags)->toAtom(); }
};

TEST_F(StringPatternTest, FromCharCodeKeepsTheLow16Bits) {
    Atom args[] = {ZvmCore::intToAtom(65601), ZvmCore::intToAtom(0xE9), u("66"), ZvmCore::intToAtom(-1)};
    EXPECT_EQ(js(StringClass::fromCharCode(core(), args, 4)), "\"A\\u00e9B\\uffff\"");
    EXPECT_EQ(js(StringClass::fromCharCode(core(), nullptr, 0)), "\"\"");
}

TEST_F(StringPatternTest, MatchAndSearch) {
    EXPECT_EQ(match("abab", rx("b", "g")), "[\"b\",\"b\"]");
    // A global pattern that matches empty at the current position ends the list.
    EXPECT_EQ(match("abc", rx("x*", "g")), "[]");
    EXPECT_EQ(match("abc", rx("x", "g")), "[]");
    // A text is taken as a pattern, without the slash form.
    EXPECT_EQ(match("a.c", u("\\.")), "[\".\"]");
    EXPECT_EQ(match("/a/g", u("/a/g")), "[\"/a/g\"]");
    EXPECT_EQ(match("xyz", u("q")), "null");
    // Searching ignores lastIndex and the global flag.
    RegExpObject* g = re("a", "g");
    g->setLastIndex(3);
    EXPECT_EQ(search("aba", g->toAtom()), 0);
    EXPECT_EQ(g->lastIndex(), 3);
    EXPECT_EQ(search("\xF0\x9F\x98\x80\xC3\xA9z", u("z")), 3);
    EXPECT_EQ(search("abc", u("q")), -1);
    // A global match leaves lastIndex one past where it was when it would come back unchanged.
    RegExpObject* h = re("b", "g");
    StringClass::_match(toplevel, us("ab"), h->toAtom());
    EXPECT_EQ(h->lastIndex(), 1);
}

TEST_F(StringPatternTest, ReplaceWithTexts) {
    struct Row {
        const char* what;
        const char* subject;
        Atom pattern;
        const char* replacement;
        const char* expected;
    } rows[] = {
        {"a text pattern replaces once, literally", "aaa", u("a"), "$&", "\"$&aa\""},
        {"a missing text gives the subject", "abc", u("q"), "-", "\"abc\""},
        {"groups past the count stay literal", "abc", rx("(b)"), "$1$2$$", "\"ab$2$c\""},
        {"$& $` $'", "abc", rx("b"), "[$`|$&|$']", "\"a[a|b|c]c\""},
        {"$0 and a trailing $", "abc", rx("b"), "$0$", "\"a$0$c\""},
        {"two digits when the group exists", "abcdefghijk", rx("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)"), "$11-$10-$12",
         "\"k-j-a2\""},
        {"a group that did not take part is empty", "b", rx("(a)|(b)"), "<$1|$2>", "\"<|b>\""},
        {"global", "a-b-c", rx("-", "g"), "+", "\"a+b+c\""},
        {"global empty matches step whole characters", "ab", rx("x*", "g"), "-", "\"-a-b-\""},
        {"empty matches around astral text", "\xF0\x9F\x98\x80\xC3\xA9", rx("x*", "g"), "-",
         "\"-\\ud83d\\ude00-\\u00e9-\""},
        {"the start of an empty subject", "", rx("^"), "x", "\"x\""},
        {"non-ASCII replacement", "a", rx("a"), "\xC3\xA9\xF0\x9F\x98\x80", "\"\\u00e9\\ud83d\\ude00\""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(replace(r.subject, r.pattern, u(r.replacement)), r.expected) << r.what;
    }
}

TEST_F(StringPatternTest, ReplaceWithAFunction) {
    std::vector<std::string> seen;
    ZvmObject* f = function([&](int32_t argc, Atom* argv) {
        std::string args;
        for (int32_t i = 1; i <= argc; ++i) args += (i > 1 ? "," : "") + js(argv[i]);
        seen.push_back(args);
        return u("-");
    });
    // The position is the UTF-16 index, as exec and search give it.
    EXPECT_EQ(replace("\xC3\xA9"
                      "a",
                      rx("a"), f->toAtom()),
              "\"\\u00e9-\"");
    EXPECT_EQ(seen.back(), "\"a\",1,\"\\u00e9a\"");
    EXPECT_EQ(replace("\xF0\x9F\x98\x80"
                      "ab",
                      rx("(a)(x)?b"), f->toAtom()),
              "\"\\ud83d\\ude00-\"");
    EXPECT_EQ(seen.back(), "\"ab\",\"a\",2,\"\\ud83d\\ude00ab\"");
    // No match is tried at the very end of the subject.
    seen.clear();
    EXPECT_EQ(replace("ab", rx("x*", "g"), f->toAtom()), "\"-a-b\"");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(replace("", rx("^"), f->toAtom()), "\"\"");
    // A text pattern calls it with the text, the index and the subject.
    EXPECT_EQ(replace("x\xC3\xA9yy", u("y"), f->toAtom()), "\"x\\u00e9-y\"");
    EXPECT_EQ(seen.back(), "\"y\",2,\"x\\u00e9yy\"");
    // A script error from the function comes through.
    ZvmObject* thrower = function([&](int32_t, Atom*) -> Atom { toplevel->throwTypeError(1034, nullptr); });
    EXPECT_EQ(error([&] { replace("aaa", rx("a", "g"), thrower->toAtom()); }), "TypeError 1034");
}

TEST_F(StringPatternTest, Split) {
    struct Row {
        const char* what;
        const char* subject;
        Atom delimiter;
        uint32_t limit;
        const char* expected;
    } rows[] = {
        {"the empty string", "", u(","), kNoLimit, "[\"\"]"},
        {"a trailing delimiter", "a,b,", u(","), kNoLimit, "[\"a\",\"b\",\"\"]"},
        {"an empty delimiter", "ab", u(""), kNoLimit, "[\"a\",\"b\"]"},
        {"an empty delimiter, limit", "abc", u(""), 2, "[\"a\",\"b\"]"},
        {"limit 0", "a,b", u(","), 0, "[]"},
        {"limit", "a,b,c", u(","), 2, "[\"a\",\"b\"]"},
        {"undefined delimiter is its text", "xundefinedy", kUndefinedAtom, kNoLimit, "[\"x\",\"y\"]"},
        {"a pattern with groups", "a1b2c", rx("(\\d)"), kNoLimit, "[\"a\",\"1\",\"b\",\"2\",\"c\"]"},
        {"groups count against the limit", "a1b2c", rx("(\\d)"), 3, "[\"a\",\"1\",\"b\"]"},
        // Groups past the highest that took part are left out (Node gives them as undefined).
        {"an unset last group", "a1b", rx("(x)?1"), kNoLimit, "[\"a\",\"b\"]"},
        {"an unset middle group", "a1b", rx("(x)?(1)"), kNoLimit, "[\"a\",null,\"1\",\"b\"]"},
        {"an empty match ends the split", "abc", rx("x*"), kNoLimit, "[\"abc\"]"},
        {"an empty source splits characters", "a\xF0\x9F\x98\x80\xC3\xA9", rx(""), kNoLimit,
         "[\"a\",\"\\ud83d\\ude00\",\"\\u00e9\",\"\"]"},
        {"a pattern at the end", "a,", rx(","), kNoLimit, "[\"a\",\"\"]"},
    };
    for (const Row& r : rows) EXPECT_EQ(split(r.subject, r.delimiter, r.limit), r.expected) << r.what;
    EXPECT_EQ(StringClass::splitLimit(core(), kUndefinedAtom), kNoLimit);
    EXPECT_EQ(StringClass::splitLimit(core(), kNullAtom), kNoLimit);
    EXPECT_EQ(StringClass::splitLimit(core(), ZvmCore::intToAtom(-1)), kNoLimit);
    EXPECT_EQ(StringClass::splitLimit(core(), ZvmCore::intToAtom(3)), 3u);
}

// Node's side: one JSON row [pattern, flags, subject, replacement] a line; the same line of
// results as the test writes. Global match stops at an empty match (our rule), emulated here.
const char* kNodeScript = R"(
const esc = (t) => t.replace(/[\u007f-\uffff]/g, c => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
const j = (v) => esc(JSON.stringify(v === undefined ? null : v));
const rl = require('readline').createInterface({input: process.stdin});
rl.on('line', (line) => {
  const [p, f, s, r] = JSON.parse(line);
  const mk = () => new RegExp(p, f + 'u');
  const e = mk().exec(s);
  let ex = 'null';
  if (e) { const a = Array.from(e); while (a.length > 1 && a[a.length - 1] === undefined) a.pop(); a.push(e.index); ex = j(a); }
  let m;
  if (f.includes('g')) {
    const x = mk(); m = [];
    for (;;) { const last = x.lastIndex; const k = x.exec(s); const li = k ? x.lastIndex : 0; x.lastIndex = li; if (!k || li === last) break; m.push(k[0]); }
    m = j(m);
  } else m = ex.replace(/,\d+\]$/, ']');
  const pp = p.includes('|(') ? '' : ';p=' + j(s.split(mk()));
  console.log(['e=' + ex, 'm=' + m, 's=' + s.search(mk())].join(';') + pp + ';r=' + j(s.replace(mk(), r)));
});
)";

TEST_F(StringPatternTest, AgreesWithNode) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "no node";
    // Patterns of the dialect both sides share; none matches empty (split and global match
    // differ there by design) except where noted in the rows.
    const std::vector<std::string> patterns = {
        "[a-c]+",  "b+?",      "(a)|(b)", "(.)\\1",        "a|\xC3\xA9", "[^a ]",      "\xF0\x9F\x98\x80",
        "(?:ab)+", "^l[a-z]*", "[a-z]$",  "(\\d+)-(\\d+)", "\xC3\xA9+",  "(a+?)(b*)c", "[\xC3\xA0-\xC3\xBF]",
        ".",
    };
    const std::vector<std::string> subjects = {
        "abcabc",
        "aBc ABC abba",
        "\xC3\xA9"
        "a\xC3\x89\xC3\xA9\xC3\xA9",
        "\xE6\x97\xA5\xE6\x9C\xAC"
        "aab",
        "x\xF0\x9F\x98\x80y\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
        "line1\nlb2\nlc",
        "12-345 6-7",
        "",
    };
    const std::vector<std::string> flags = {"", "g", "i", "gi", "m", "gm"};
    const std::string replacement = "[$&|$1|$`|$$]";
    auto jsonText = [&](const std::string& t) { return js(us(t)); };
    std::vector<std::string> lines, ours;
    for (const std::string& p : patterns) {
        for (const std::string& s : subjects) {
            for (const std::string& f : flags) {
                lines.push_back("[" + jsonText(p) + "," + jsonText(f) + "," + jsonText(s) + "," +
                                jsonText(replacement) + "]");
                std::string e = execText(re(p, f.c_str())->exec(us(s)));
                std::string m = match(s, rx(p.c_str(), f.c_str()));
                if (f.find('g') == std::string::npos && e != "null") {
                    m = e.substr(0, e.rfind(',')) + "]";
                }
                // Split leaves out trailing groups that did not take part: not compared there.
                std::string pieces =
                    p.find("|(") == std::string::npos ? ";p=" + split(s, rx(p.c_str(), f.c_str())) : "";
                ours.push_back("e=" + e + ";m=" + m + ";s=" + std::to_string(search(s, rx(p.c_str(), f.c_str()))) +
                               pieces + ";r=" + replace(s, rx(p.c_str(), f.c_str()), u(replacement)));
            }
        }
    }
    std::vector<std::string> theirs = runPeer("/usr/bin/node", "", kNodeScript, lines);
    ASSERT_EQ(theirs.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << lines[i];
}

}  // namespace
