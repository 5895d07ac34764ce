// Array storage: the dense-to-sparse rules by table, and random operation sequences run through
// our natives and, as the same JavaScript, through Node; the printed lengths, elements and holes
// must agree. The natives' generic paths are checked the same way on random arrays with holes.

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ArrayFixture.h"
#include "Peer.h"
#include "vm/core/builtins/ArrayNatives.h"
#include "vm/core/builtins/ArrayObject.h"

namespace {
using ArrayModelTest = ArrayFixture;

// The JavaScript side prints the same listing.
const char* const kNodePrelude =
    "function listing(a) {\n"
    "  const held = Object.keys(a).filter(k => /^(0|[1-9][0-9]*)$/.test(k) && +k <= 4294967295)\n"
    "    .map(Number).sort((x, y) => x - y);\n"
    "  return a.length + ':' + held.map(i => ' ' + i + '=' + (a[i] === undefined ? 'u' : a[i])).join('');\n"
    "}\n"
    "function v(x) { return x === undefined ? 'u' : String(x); }\n"
    // reverse and slice by get and set, as the natives do outside an array's whole dense run: a
    // hole becomes an undefined element.
    "function reverse(a) {\n"
    "  for (let i = 0, n = a.length; i < n - i - 1; i++) { const t = a[i]; a[i] = a[n - i - 1]; a[n - i - 1] = t; }\n"
    "}\n"
    "function slice(a, s, e) { return Array.from(a.slice(s, e)); }\n"
    "const out = [];\n";

TEST_F(ArrayModelTest, DenseToSparseRules) {
    struct Row {
        const char* what;
        std::function<void(ArrayObject*)> build;
        int32_t denseStart;
        uint32_t denseLength, denseUsed, length;
    };
    auto fill = [](ArrayObject* a, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) a->setUintProperty(i, num(i));
    };
    const Row rows[] = {
        {"element 5 of an empty array", [](ArrayObject* a) { a->setUintProperty(5, num(5)); }, 5, 1, 1, 6},
        {"then element 0 grows the front",
         [](ArrayObject* a) {
             a->setUintProperty(5, num(5));
             a->setUintProperty(0, num(0));
         },
         0, 6, 2, 6},
        {"element 100 past ten",
         [&](ArrayObject* a) {
             fill(a, 10);
             a->setUintProperty(100, num(1));
         },
         -1, 0, 0, 101},
        {"element 47 past ten stays dense",
         [&](ArrayObject* a) {
             fill(a, 10);
             a->setUintProperty(47, num(1));
         },
         0, 48, 11, 48},
        {"length 40 on a fresh array", [](ArrayObject* a) { a->setLength(40); }, 0, 0, 0, 40},
        {"length 40 on three",
         [&](ArrayObject* a) {
             fill(a, 3);
             a->setLength(40);
         },
         -1, 0, 0, 40},
        {"length 30 on three",
         [&](ArrayObject* a) {
             fill(a, 3);
             a->setLength(30);
         },
         0, 30, 3, 30},
        {"every element deleted",
         [&](ArrayObject* a) {
             fill(a, 4);
             for (uint32_t i = 0; i < 4; ++i) a->delUintProperty(i);
         },
         0, 0, 0, 4},
        {"deletes thin a long list out",
         [&](ArrayObject* a) {
             fill(a, 40);
             for (uint32_t i = 0; i < 32; ++i) a->delUintProperty(i);
         },
         -1, 0, 0, 40},
        {"store at 2^32 - 1", [](ArrayObject* a) { a->setUintProperty(kTop, num(1)); }, -1, 0, 0, 0},
        {"store at 2^32 - 2", [](ArrayObject* a) { a->setUintProperty(kTop - 1, num(1)); }, -1, 0, 0, kTop},
        {"push after a gap",
         [&](ArrayObject* a) {
             fill(a, 2);
             a->setLength(100);
             Atom v = num(9);
             a->push(&v, 1);
         },
         -1, 0, 0, 101},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ArrayObject* a = fresh();
        row.build(a);
        ArrayObject::Shape s = a->shapeForTesting();
        EXPECT_EQ(s.denseStart, row.denseStart);
        EXPECT_EQ(s.denseLength, row.denseLength);
        EXPECT_EQ(s.denseUsed, row.denseUsed);
        EXPECT_EQ(s.length, row.length);
    }
}

TEST_F(ArrayModelTest, SimpleArraysLoseTheFlagOnceForGood) {
    ArrayObject* a = fresh();
    for (uint32_t i = 0; i < 4; ++i) a->push(num(i));
    EXPECT_TRUE(a->isSimple());
    EXPECT_EQ(a->shapeForTesting().simpleLength, 4u);
    a->delUintProperty(1);
    EXPECT_FALSE(a->isSimple());
    a->setUintProperty(1, num(1));
    EXPECT_FALSE(a->isSimple());
    EXPECT_EQ(a->shapeForTesting().simpleLength, 0u);
}

TEST_F(ArrayModelTest, BigIndexesReachOneEntryByNameAndNumber) {
    ArrayObject* a = fresh();
    const uint32_t rows[] = {1u << 28, (1u << 28) + 7, kTop - 1, kTop};
    for (uint32_t i : rows) {
        SCOPED_TRACE(i);
        a->setUintProperty(i, num(i & 0xFFFF));
        Atom name = core()->internUint32(i)->toAtom();
        EXPECT_EQ(a->getAtomProperty(name), num(i & 0xFFFF));
        a->setAtomProperty(name, num(3));
        EXPECT_EQ(a->getUintProperty(i), num(3));
        EXPECT_TRUE(a->hasUintProperty(i));
    }
    EXPECT_EQ(a->getLength(), kTop);
}

TEST_F(ArrayModelTest, TypedIndexesReachElementsOrNames) {
    ArrayObject* a = fresh();
    a->setIntProperty(2, num(2));
    a->setIntProperty(-1, num(7));
    a->setDoubleProperty(3.0, num(3));
    a->setDoubleProperty(1.5, num(15));
    a->setDoubleProperty(4294967295.0, num(9));
    EXPECT_EQ(a->getDoubleProperty(2.0), num(2));
    EXPECT_EQ(a->getAtomProperty(str("-1")), num(7));
    EXPECT_EQ(a->getIntProperty(-1), num(7));
    EXPECT_EQ(a->getAtomProperty(str("1.5")), num(15));
    EXPECT_EQ(a->getDoubleProperty(1.5), num(15));
    EXPECT_EQ(a->getIntProperty(3), num(3));
    EXPECT_EQ(a->getAtomProperty(str("4294967295")), num(9));
    // Only index names count toward the length.
    EXPECT_EQ(a->getLength(), 4u);
}

TEST_F(ArrayModelTest, SealedSubclassArraysRefuseElements) {
    VTable* iv = arrays()->ivtable();
    void* memory = ClassClosure::allocateFor(gc(), sizeof(SealedArrayObject), iv->traits());
    SealedArrayObject* a = keep(::new (memory) SealedArrayObject(iv, arrays()->prototypePtr()));
    EXPECT_EQ(error([&] { a->setUintProperty(0, num(1)); }), "ReferenceError 1056");
    EXPECT_FALSE(a->hasUintProperty(0));
    ArrayObject* none = args({});
    EXPECT_EQ(error([&] { a->spliceFast(0, 0, 1, none, 0); }), "ReferenceError 1069");
}

// Random sequences of stores (2^28, 2^32 - 2 and 2^32 - 1 among them), deletes, length writes,
// push, pop, shift, unshift, splice and reverse.
TEST_F(ArrayModelTest, RandomOperationSequencesPrintAsInNode) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    std::ostringstream js;
    js << kNodePrelude;
    std::vector<std::string> ours;
    const Atom none = kUndefinedAtom;
    (void)none;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        ArrayObject* a = fresh();
        Atom self = a->toAtom();
        js << "{ const a = [];\n";
        uint32_t counter = 100;
        for (int step = 0; step < 60; ++step) {
            uint32_t len = a->getLength();
            bool small = len <= 5000;
            uint32_t op = pick(11);
            std::string result = "-";
            if (op <= 2) {
                const uint32_t far[] = {1u << 28, (1u << 28) + 1, kTop - 1, kTop, 1u << 31, 70000};
                uint32_t i = pick(4) == 0 ? far[pick(6)] : (pick(2) == 0 ? pick(40) : len + pick(6));
                if (i > kTop) i = kTop;
                uint32_t v = counter++;
                a->setUintProperty(i, num(v));
                js << "a[" << i << "] = " << v << ";\n";
            } else if (op == 3) {
                uint32_t i = len > 0 && pick(2) == 0 ? pick(std::min(len, 50u)) : len - 1;
                a->delUintProperty(i);
                js << "delete a[" << i << "];\n";
            } else if (op == 4) {
                uint32_t n = pick(3) == 0
                                 ? pick(50)
                                 : (len > 0 && pick(2) == 0 ? len - 1 - pick(std::min(len, 3u))
                                                            : std::min<uint64_t>(uint64_t{len} + pick(40), kTop));
                a->setLength(n);
                js << "a.length = " << n << ";\n";
            } else if (op == 5 && uint64_t{len} + 3 <= kTop) {
                uint32_t k = 1 + pick(3);
                std::vector<Atom> values;
                js << "out.push(v(a.push(";
                for (uint32_t j = 0; j < k; ++j) {
                    values.push_back(num(counter));
                    js << (j ? "," : "") << counter++;
                }
                js << ")));\n";
                result = value(core(), num(a->push(values.data(), static_cast<int32_t>(k))));
            } else if (op == 6) {
                result = value(core(), ArrayNatives::_pop(toplevel, self));
                js << "out.push(v(a.pop()));\n";
            } else if (op == 7 && small) {
                result = value(core(), ArrayNatives::_shift(toplevel, self));
                js << "out.push(v(a.shift()));\n";
            } else if (op == 8 && small) {
                uint32_t k = 1 + pick(2);
                std::vector<Atom> values;
                js << "out.push(v(a.unshift(";
                for (uint32_t j = 0; j < k; ++j) {
                    values.push_back(num(counter));
                    js << (j ? "," : "") << counter++;
                }
                js << ")));\n";
                ArrayObject* rest = keep(ArrayClass::newArrayFromAtoms(arrays(), values.data(), k));
                result = value(core(), num(ArrayNatives::_unshift(toplevel, self, rest)));
            } else if (op == 9 && small) {
                int32_t start = static_cast<int32_t>(pick(std::max(len, 1u) + 4)) - 2;
                uint32_t del = pick(5);
                uint32_t ins = pick(3);
                std::vector<Atom> values = {ZvmCore::intToAtom(start), num(del)};
                js << "out.push(listing(a.splice(" << start << "," << del;
                for (uint32_t j = 0; j < ins; ++j) {
                    values.push_back(num(counter));
                    js << "," << counter++;
                }
                js << ")));\n";
                ArrayObject* rest =
                    keep(ArrayClass::newArrayFromAtoms(arrays(), values.data(), static_cast<uint32_t>(values.size())));
                result = listing(ArrayNatives::_splice(toplevel, self, rest));
            } else if (op == 10 && small) {
                // An array whose dense run is all of it is reversed in place, holes mirrored.
                const ArrayObject::Shape shape = a->shapeForTesting();
                const bool inPlace =
                    shape.denseStart >= 0 &&
                    (shape.denseLength == 0
                         ? shape.length == 0
                         : uint64_t{static_cast<uint32_t>(shape.denseStart)} + shape.denseLength == shape.length);
                ArrayNatives::_reverse(toplevel, self);
                js << (inPlace ? "a.reverse();\n" : "reverse(a);\n");
            } else {
                continue;
            }
            if (result != "-") ours.push_back(result);
            ours.push_back(listing(a));
            js << "out.push(listing(a));\n";
        }
        js << "}\n";
    }
    expectLikeNode(js.str(), ours);
}

// join, slice, indexOf, lastIndexOf, every, map and filter on random arrays with holes; the
// callbacks are C++ bodies, the JavaScript ones the same rules.
TEST_F(ArrayModelTest, NativesOnArraysWithHolesAgreeWithNode) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    std::ostringstream js;
    js << kNodePrelude;
    std::vector<std::string> ours;
    TestCallback::Body even = [](int32_t, Atom* argv) {
        return atomKind(argv[1]) == kIntegerType && atomToInt(argv[1]) % 2 == 0 ? kTrueAtom : kFalseAtom;
    };
    TestCallback::Body below = [](int32_t, Atom* argv) {
        return atomKind(argv[1]) == kIntegerType && atomToInt(argv[1]) < 8 ? kTrueAtom : kFalseAtom;
    };
    TestCallback::Body tenfold = [](int32_t, Atom* argv) {
        return atomKind(argv[1]) == kIntegerType
                   ? ZvmCore::intToAtom(static_cast<int32_t>(atomToInt(argv[1]) * 10 + atomToInt(argv[2])))
                   : argv[2];
    };
    Atom evenF = callback(&even), belowF = callback(&below), tenfoldF = callback(&tenfold);
    js << "const even = x => x % 2 === 0, below = x => x < 8;\n"
          "const tenfold = (x, i) => typeof x === 'number' ? x * 10 + i : i;\n";
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        ArrayObject* a = fresh();
        uint32_t n = pick(20);
        js << "{ const a = [];\n";
        for (uint32_t i = 0; i < n; ++i) {
            if (pick(4) == 0) continue;
            uint32_t v = pick(10);
            a->setUintProperty(i, num(v));
            js << "a[" << i << "] = " << v << ";\n";
        }
        a->setLength(n);
        js << "a.length = " << n << ";\n";
        Atom self = a->toAtom();
        ours.push_back(value(core(), ArrayNatives::_join(toplevel, self, kUndefinedAtom)));
        ours.push_back(value(core(), ArrayNatives::_join(toplevel, self, str("-"))));
        js << "out.push(a.join(), a.join('-'));\n";
        const double starts[] = {0, -2, 3, 100, -100, std::nan("")};
        double s = starts[pick(6)],
               e = pick(2) == 0 ? 4294967295.0 : static_cast<double>(static_cast<int32_t>(pick(25)) - 5);
        ours.push_back(listing(ArrayNatives::_slice(toplevel, self, s, e)));
        js << "out.push(listing(slice(a, " << (std::isnan(s) ? "NaN" : std::to_string(static_cast<int>(s))) << ", "
           << static_cast<int64_t>(e) << ")));\n";
        for (int q = 0; q < 2; ++q) {
            uint32_t x = pick(10);
            int32_t from = static_cast<int32_t>(pick(30)) - 10;
            ours.push_back(std::to_string(ArrayNatives::_indexOf(toplevel, self, num(x), from)) + " " +
                           std::to_string(ArrayNatives::_lastIndexOf(toplevel, self, num(x), from)));
            js << "out.push(a.indexOf(" << x << ", " << from << ") + ' ' + a.lastIndexOf(" << x << ", " << from
               << "));\n";
        }
        ours.push_back(std::string(ArrayNatives::_every(toplevel, self, belowF, kNullAtom) ? "true" : "false"));
        js << "out.push(String(Array.from({length: a.length}, (_, i) => a[i]).every(below)));\n";
        ours.push_back(listing(ArrayNatives::_filter(toplevel, self, evenF, kNullAtom)));
        js << "out.push(listing(Array.from({length: a.length}, (_, i) => a[i]).filter(even)));\n";
        ours.push_back(listing(ArrayNatives::_map(toplevel, self, tenfoldF, kNullAtom)));
        js << "out.push(listing(Array.from({length: a.length}, (_, i) => a[i]).map(tenfold)));\n";
        js << "}\n";
    }
    expectLikeNode(js.str(), ours);
}

TEST_F(ArrayModelTest, CallbackNativesTakeOnlyTheAtomTrue) {
    TestCallback::Body one = [](int32_t, Atom*) { return ZvmCore::intToAtom(1); };
    Atom oneF = callback(&one);
    ArrayObject* a = args({num(1), num(2)});
    EXPECT_FALSE(ArrayNatives::_every(toplevel, a->toAtom(), oneF, kNullAtom));
    EXPECT_FALSE(ArrayNatives::_some(toplevel, a->toAtom(), oneF, kNullAtom));
    EXPECT_EQ(ArrayNatives::_filter(toplevel, a->toAtom(), oneF, kNullAtom)->getLength(), 0u);
    // No callback or no object receiver: the empty answers.
    EXPECT_TRUE(ArrayNatives::_every(toplevel, a->toAtom(), kNullAtom, kNullAtom));
    EXPECT_FALSE(ArrayNatives::_some(toplevel, ZvmCore::intToAtom(3), oneF, kNullAtom));
}

TEST_F(ArrayModelTest, ConcatOfAHugeSparseArrayCopiesWhatItHolds) {
    ArrayObject* a = fresh();
    a->setUintProperty(3, num(3));
    a->setUintProperty(kTop - 1, num(7));
    ASSERT_EQ(a->getLength(), kTop);
    ArrayObject* out = ArrayNatives::_concat(toplevel, a->toAtom(), args({}));
    EXPECT_EQ(listing(out), std::to_string(kTop) + ": 3=3 4294967294=7");
}

TEST_F(ArrayModelTest, ConcatJoinsArraysAndValues) {
    ArrayObject* a = fresh();
    a->setUintProperty(1, num(1));
    ArrayObject* b = args({num(5), num(6)});
    ArrayObject* out = ArrayNatives::_concat(toplevel, a->toAtom(), args({b->toAtom(), num(9)}));
    EXPECT_EQ(listing(out), "5: 1=1 2=5 3=6 4=9");
}

TEST_F(ArrayModelTest, TheLengthSetterFollowsTheContentSwitch) {
    ArrayObject* a = args({num(1), num(2), num(3)});
    ArrayNatives::set_length(toplevel, a, num(1));
    EXPECT_EQ(a->getLength(), 1u);
    // The default record has every switch on: a fraction is refused.
    EXPECT_EQ(error([&] { ArrayNatives::set_length(toplevel, a, core()->doubleToAtom(2.5)); }), "RangeError 2108");
}

}  // namespace
