// Array sort and sortOn: the options and the content switches by table, and random arrays of
// unique keys (ours is not stable) beside Node, in default order and with a compare function.

#include <random>

#include "ArrayFixture.h"
#include "Peer.h"
#include "vm/core/builtins/ArrayNatives.h"

namespace {

class ArraySortTest : public ArrayFixture {
protected:
    static constexpr int32_t kNumeric = 16, kUnique = 4, kIndexed = 8, kDescending = 2, kCaseless = 1;
    Atom sort(ArrayObject* a, std::initializer_list<Atom> args) {
        return ArrayNatives::_sort(toplevel, a->toAtom(), this->args(args));
    }
    Atom i(int32_t v) { return ZvmCore::intToAtom(v); }
    ZvmObject* record(const char* field, Atom v) {
        ZvmObject* o = plain();
        if (field != nullptr) o->setAtomProperty(name(field)->toAtom(), v);
        return o;
    }
};

TEST_F(ArraySortTest, OptionsAndOrders) {
    TestCallback::Body half = [](int32_t, Atom*) { return ZvmCore::intToAtom(0); };
    struct Row {
        const char* what;
        std::function<std::string()> run;
        std::string expected;
    };
    const Row rows[] = {
        {"strings by default",
         [&] {
             ArrayObject* a = args({i(10), i(9), i(1)});
             sort(a, {});
             return listing(a);
         },
         "3: 0=1 1=10 2=9"},
        {"numeric",
         [&] {
             ArrayObject* a = args({i(10), i(9), i(1)});
             sort(a, {i(kNumeric)});
             return listing(a);
         },
         "3: 0=1 1=9 2=10"},
        {"numeric descending",
         [&] {
             ArrayObject* a = args({i(10), i(9), i(1)});
             sort(a, {i(kNumeric | kDescending)});
             return listing(a);
         },
         "3: 0=10 1=9 2=1"},
        {"caseless",
         [&] {
             ArrayObject* a = args({str("b"), str("A"), str("a2")});
             sort(a, {i(kCaseless)});
             return listing(a);
         },
         "3: 0=A 1=a2 2=b"},
        {"undefined then missing last",
         [&] {
             ArrayObject* a = args({i(5), kUndefinedAtom, i(2)});
             a->setUintProperty(4, i(1));
             sort(a, {});
             return listing(a);
         },
         "5: 0=1 1=2 2=5 3=u"},
        {"unique finds equals",
         [&] {
             ArrayObject* a = args({str("x"), str("x")});
             return show(sort(a, {i(kUnique)})) + " " + listing(a);
         },
         "0 2: 0=x 1=x"},
        {"indexed array",
         [&] {
             ArrayObject* a = args({i(3), i(1), i(2)});
             Atom r = sort(a, {i(kIndexed)});
             return listing(static_cast<ZvmObject*>(atomPtr(r))) + " " + listing(a);
         },
         "3: 0=1 1=2 2=0 3: 0=3 1=1 2=2"},
        {"digits convert for numeric",
         [&] {
             ArrayObject* a = args({str("12"), i(3)});
             sort(a, {i(kNumeric)});
             return listing(a);
         },
         "2: 0=3 1=12"},
        {"a word refuses numeric", [&] { return error([&] {
                                             sort(args({str("abc"), i(3)}), {i(kNumeric)});
                                         }); },
         "TypeError 1034"},
        {"undefined refuses numeric", [&] { return error([&] {
                                                sort(args({kUndefinedAtom, i(3)}), {i(kNumeric)});
                                            }); },
         "TypeError 1034"},
        {"options must be numbers", [&] { return error([&] { sort(args({i(1)}), {str("x")}); }); }, "TypeError 1034"},
        {"a compare object must be a function", [&] { return error([&] { sort(args({i(1)}), {plain()->toAtom()}); }); },
         "TypeError 1034"},
        {"a zero compare keeps everything",
         [&] {
             ArrayObject* a = args({i(2), i(1)});
             sort(a, {callback(&half)});
             return listing(a);
         },
         "2: 0=2 1=1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.run(), row.expected);
    }
}

TEST_F(ArraySortTest, ContentSwitchesOfTheComparisons) {
    // Ints 2^30 apart: the atom words' 32-bit difference wraps in older content.
    auto wide = [&] {
        ArrayObject* a = args({i(1 << 30), i(-(1 << 30))});
        sort(a, {i(kNumeric)});
        return listing(a);
    };
    std::string older, newer;
    asVersion(1, [&] { older = wide(); });
    asVersion(3, [&] { newer = wide(); });
    EXPECT_EQ(older, "2: 0=1073741824 1=-1073741824");
    EXPECT_EQ(newer, "2: 0=-1073741824 1=1073741824");

    Atom half = keepAtom(core()->doubleToAtom(0.5));
    Atom minusHalf = keepAtom(core()->doubleToAtom(-0.5));
    TestCallback::Body fraction = [&](int32_t, Atom* argv) {
        return atomToInt(argv[1]) > atomToInt(argv[2]) ? half : minusHalf;
    };
    Atom f = callback(&fraction);
    auto byFraction = [&] {
        ArrayObject* a = args({i(2), i(1)});
        sort(a, {f});
        return listing(a);
    };
    asVersion(3, [&] { older = byFraction(); });
    asVersion(4, [&] { newer = byFraction(); });
    EXPECT_EQ(older, "2: 0=2 1=1");
    EXPECT_EQ(newer, "2: 0=1 1=2");

    // The length setter refuses a fraction only from version 6 on.
    ArrayObject* a = args({i(1), i(2), i(3)});
    asVersion(5, [&] { ArrayNatives::set_length(toplevel, a, core()->doubleToAtom(2.5)); });
    EXPECT_EQ(a->getLength(), 2u);
    asVersion(6, [&] { older = error([&] { ArrayNatives::set_length(toplevel, a, core()->doubleToAtom(1.5)); }); });
    EXPECT_EQ(older, "RangeError 2108");
}

TEST_F(ArraySortTest, SortOnFieldsPutsNonObjectsLast) {
    ArrayObject* a = args({i(7), record("n", str("b"))->toAtom(), record("n", str("a"))->toAtom(),
                           record(nullptr, kUndefinedAtom)->toAtom()});
    auto fields = [&](ArrayObject* sorted) {
        std::string out;
        for (uint32_t k = 0; k < sorted->getLength(); ++k) {
            Atom v = sorted->getUintProperty(k);
            out += atomKind(v) == kObjectType ? show(toplevel->getPublicProperty(v, name("n"))) : show(v);
            out += " ";
        }
        return out;
    };
    ArrayNatives::_sortOn(toplevel, a->toAtom(), str("n"), i(0));
    // "undefined" sorts as its text, after "b"; the int goes after every object.
    EXPECT_EQ(fields(a), "'a' 'b' undefined 7 ");
    ArrayObject* two = args({record("n", i(2))->toAtom(), record("n", i(10))->toAtom(), i(1)});
    ArrayObject* names = args({str("n"), str("m")});
    ArrayNatives::_sortOn(toplevel, two->toAtom(), names->toAtom(), args({i(kNumeric), i(0)})->toAtom());
    EXPECT_EQ(fields(two), "2 10 1 ");
    ArrayNatives::_sortOn(toplevel, two->toAtom(), names->toAtom(), args({i(kNumeric | kDescending), i(0)})->toAtom());
    // The first field's options are the sort's: descending puts the non-object first too.
    EXPECT_EQ(fields(two), "1 10 2 ");
}

TEST_F(ArraySortTest, RandomUniqueKeysSortAsInNode) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    std::ostringstream js;
    js << "function listing(a) {\n"
          "  const held = Object.keys(a).map(Number).sort((x, y) => x - y);\n"
          "  return a.length + ':' + held.map(i => ' ' + i + '=' + (a[i] === undefined ? 'u' : a[i])).join('');\n"
          "}\nconst out = [];\n";
    TestCallback::Body descending = [](int32_t, Atom* argv) {
        return ZvmCore::intToAtom(static_cast<int32_t>(atomToInt(argv[2]) - atomToInt(argv[1])));
    };
    Atom descendingF = callback(&descending);
    std::vector<std::string> ours;
    for (uint32_t seed = 1; seed <= 80; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        uint32_t n = pick(seed < 60 ? 30 : 1500);
        std::vector<int32_t> keys(n);
        for (uint32_t k = 0; k < n; ++k) keys[k] = static_cast<int32_t>(k) * 7 - 500;
        std::shuffle(keys.begin(), keys.end(), rng);
        for (int pass = 0; pass < 2; ++pass) {
            ArrayObject* a = fresh();
            js << "{ const a = [];\n";
            for (uint32_t k = 0; k < n; ++k) {
                if (pick(6) == 0) continue;  // a hole
                a->setUintProperty(k, ZvmCore::intToAtom(keys[k]));
                js << "a[" << k << "] = " << keys[k] << ";\n";
            }
            a->setLength(n);
            js << "a.length = " << n << ";\n";
            if (pass == 0) {
                ArrayNatives::_sort(toplevel, a->toAtom(), args({}));
                js << "a.sort();\n";
            } else {
                ArrayNatives::_sort(toplevel, a->toAtom(), args({descendingF}));
                js << "a.sort((x, y) => y - x);\n";
            }
            ours.push_back(listing(a));
            js << "out.push(listing(a)); }\n";
        }
    }
    expectLikeNode(js.str(), ours);
}

}  // namespace
