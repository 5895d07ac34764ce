// JSON's class natives: parseCore over the parser, and the stringifier with gaps, property lists
// and replacers, by table and beside Node's JSON.stringify.

#include <vector>

#include <gmock/gmock.h>

#include "Peer.h"
#include "RegExpFixture.h"
#include "vm/core/builtins/json/JSONClass.h"

namespace {

class JSONStringifierTest : public RegExpFixture {
protected:
    JSONClass* json() { return static_cast<JSONClass*>(builtin(Toplevel::kJSONClassIndex)); }
    Atom parsed(const std::string& text) { return keepAtom(json()->parseCore(us(text))); }
    std::string stringify(Atom value, const char* gap = nullptr, ArrayObject* list = nullptr,
                          ZvmObject* replacer = nullptr) {
        static std::string out;
        std::string failed = error([&] {
            String* s = json()->stringifySpecializedToString(value, list, replacer, gap != nullptr ? us(gap) : nullptr);
            out = s == nullptr ? "(null)" : text(s);
        });
        return failed.empty() ? out : failed;
    }
    // Units above 0x7E as \uXXXX, as the Node side writes them.
    static std::string ascii(const String* s) {
        std::string out;
        char hex[8];
        for (int32_t i = 0; i < s->length(); ++i) {
            const char16_t c = s->charAt(i);
            if (c == '\n') {
                out += "<NL>";
            } else if (c > 0x7E) {
                std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    }
    ArrayObject* names(std::initializer_list<const char*> list) {
        ArrayObject* a = keep(ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), nullptr, 0));
        for (const char* n : list) a->push(u(n));
        return a;
    }
};

TEST_F(JSONStringifierTest, ParseCoreReadsTheTextAndRefusesFaults) {
    EXPECT_EQ(stringify(parsed("true ")), "true");
    EXPECT_EQ(stringify(parsed("{\"1\":2,\"a\":[0123,\"\\u0041\"],\"a\":[1]}")), "{\"1\":2,\"a\":[1]}");
    for (const char* bad : {"truex", "[1,]", "{\"a\":1,}", ".5", "1.", "", "\"a\tb\""}) {
        EXPECT_EQ(error([&] { json()->parseCore(us(bad)); }), "SyntaxError 1132") << bad;
    }
}

TEST_F(JSONStringifierTest, SkippedValuesGapsAndCycles) {
    ZvmObject* f = function([](int32_t, Atom*) { return kUndefinedAtom; });
    EXPECT_EQ(stringify(kUndefinedAtom), "(null)");
    EXPECT_EQ(stringify(f->toAtom()), "(null)");
    ArrayObject* holes = keep(ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), nullptr, 0));
    holes->push(kUndefinedAtom);
    holes->push(f->toAtom());
    holes->push(ZvmCore::intToAtom(1));
    EXPECT_EQ(stringify(holes->toAtom()), "[null,null,1]");
    ZvmObject* o = plain();
    o->setAtomProperty(name("u")->toAtom(), kUndefinedAtom);
    o->setAtomProperty(name("b")->toAtom(), parsed("[true]"));
    EXPECT_EQ(stringify(o->toAtom()), "{\"b\":[true]}");
    EXPECT_EQ(stringify(o->toAtom(), "  "), "{\n  \"b\": [\n    true\n  ]\n}");
    EXPECT_EQ(stringify(parsed("[[],{}]"), "\t"), "[\n\t[],\n\t{}\n]");
    EXPECT_EQ(stringify(parsed("\"\\b\\t\\n\\f\\r\\\"\\\\\\u0001/\\u00e9\"")),
              "\"\\b\\t\\n\\f\\r\\\"\\\\\\u0001/\xE9\"");
    EXPECT_EQ(stringify(core()->doubleToAtom(std::numeric_limits<double>::infinity())), "null");
    // A structure containing itself is an error; a shared object is written twice.
    ZvmObject* shared = plain();
    ZvmObject* twice = plain();
    twice->setAtomProperty(name("a")->toAtom(), shared->toAtom());
    twice->setAtomProperty(name("b")->toAtom(), shared->toAtom());
    // Dynamic properties come in the order of the object's table, which the test leaves open.
    EXPECT_THAT(stringify(twice->toAtom()), testing::AnyOf("{\"a\":{},\"b\":{}}", "{\"b\":{},\"a\":{}}"));
    shared->setAtomProperty(name("self")->toAtom(), twice->toAtom());
    EXPECT_EQ(stringify(twice->toAtom()), "TypeError 1129");
}

TEST_F(JSONStringifierTest, ToJSONAndReplacerAreCalledAndTheirErrorsComeThrough) {
    std::vector<std::string> seen;
    ZvmObject* replacer = function([&](int32_t, Atom* argv) {
        seen.push_back(js(argv[1]));
        return atomKind(argv[2]) == kIntegerType ? ZvmCore::intToAtom(static_cast<int32_t>(atomToInt(argv[2])) * 2)
                                                 : argv[2];
    });
    EXPECT_EQ(stringify(parsed("{\"a\":[1,2]}"), nullptr, nullptr, replacer), "{\"a\":[2,4]}");
    // Keys reach the replacer as strings, the top one empty.
    EXPECT_EQ(seen, (std::vector<std::string>{"\"\"", "\"a\"", "\"0\"", "\"1\""}));
    ZvmObject* o = plain();
    ZvmObject* toJSON = function([&](int32_t, Atom* argv) { return u("key " + text(core()->string(argv[1]))); });
    o->setAtomProperty(name("toJSON")->toAtom(), toJSON->toAtom());
    ArrayObject* list = keep(ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), nullptr, 0));
    list->push(o->toAtom());
    EXPECT_EQ(stringify(list->toAtom()), "[\"key 0\"]");
    ZvmObject* thrower = function([&](int32_t, Atom*) -> Atom { toplevel->throwRangeErrorArg(1125, nullptr); });
    EXPECT_EQ(stringify(parsed("[1]"), nullptr, nullptr, thrower), "RangeError 1125");
}

TEST_F(JSONStringifierTest, DeepNestingEndsInTheStackOverflowError) {
    ArrayObject* outer = keep(ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), nullptr, 0));
    ArrayObject* at = outer;
    for (int i = 0; i < 100000; ++i) {
        ArrayObject* inner = ArrayClass::newArray(builtin(Toplevel::kArrayClassIndex), nullptr, 0);
        at->push(inner->toAtom());
        at = inner;
    }
    core()->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 256 * 1024);
    core()->throwOnOverflow = true;
    Thrown t = thrown([&] { json()->stringifySpecializedToString(outer->toAtom(), nullptr, nullptr, nullptr); });
    core()->setStackLimit(0);
    EXPECT_TRUE(t.threw);
    EXPECT_EQ(1, core()->overflows);
}

// Node's side: one row [text, gap, property list or null, replacer on] a line.
const char* kNodeScript = R"(
const rl = require('readline').createInterface({input: process.stdin});
rl.on('line', (line) => {
  const [t, gap, list, doubled] = JSON.parse(line);
  const int = (v) => Number.isInteger(v) && Math.abs(v) <= 2147483647 && !Object.is(v, -0);
  const replacer = doubled ? (k, v) => (int(v) ? v * 2 : v) : list;
  const out = JSON.stringify(JSON.parse(t), replacer, gap);
  console.log(out === undefined ? '(null)' : out.replace(/\n/g, '<NL>').replace(/[\u007f-\uffff]/g, c => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')));
});
)";

TEST_F(JSONStringifierTest, GapsListsAndReplacersAgreeWithNode) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "no node";
    // Members follow the object's enumeration order, which is not the order of the text: objects
    // of several members are compared through property lists only.
    struct Text {
        const char* json;
        bool severalMembers;
    } texts[] = {
        {"{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"x\\\"y\\\\z\\n\"}}", true},
        {"{\"a\":{\"a\":{\"b\":2.5e-7}},\"b\":-0.5,\"z\":1e21}", true},
        {"[1,[2,[3,[]]],{},\"\\u00e9\\ud83d\\ude00\\u0007\"]", false},
        {"{\"b\":[{\"a\":[1,{\"d\":null}]},-0.25,1e300]}", false},
        {"\"plain\"", false},
        {"3", false},
        {"[]", false},
        {"{}", false},
        {"[{\"b\":1}]", false},
    };
    const std::vector<std::string> gaps = {"", " ", "  ", "\t", "----------", "\xC3\xA9-"};
    struct Variant {
        const char* list;
        bool doubled;
    } variants[] = {{nullptr, false}, {"[\"a\",\"b\"]", false}, {"[\"b\",\"d\",\"a\"]", false}, {nullptr, true}};
    ZvmObject* doubler = function([](int32_t, Atom* argv) {
        return atomKind(argv[2]) == kIntegerType ? ZvmCore::intToAtom(static_cast<int32_t>(atomToInt(argv[2])) * 2)
                                                 : argv[2];
    });
    std::vector<std::string> lines, ours;
    for (const Text& text : texts) {
        const std::string t = text.json;
        for (const std::string& g : gaps) {
            for (const Variant& v : variants) {
                if (text.severalMembers && v.list == nullptr) continue;
                lines.push_back("[" + js(us(t)) + "," + js(us(g)) + "," + (v.list != nullptr ? v.list : "null") + "," +
                                (v.doubled ? "true" : "false") + "]");
                ArrayObject* list = nullptr;
                if (v.list != nullptr) list = static_cast<ArrayObject*>(atomPtr(parsed(v.list)));
                String* out =
                    json()->stringifySpecializedToString(parsed(t), list, v.doubled ? doubler : nullptr, us(g));
                ours.push_back(out == nullptr ? "(null)" : ascii(out));
            }
        }
    }
    std::vector<std::string> theirs = runPeer("/usr/bin/node", "", kNodeScript, lines);
    ASSERT_EQ(theirs.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << lines[i];
}

}  // namespace
