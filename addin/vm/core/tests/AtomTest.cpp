// Atoms: the language's conversions and operators over one operand table against Node, the
// boxing and ToInt32 edges, the increment arithmetic, and the barrier's counting and re-queueing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "Peer.h"
#include "vm/memory/GCBlockHeader.h"

namespace {

using AtomTest = CoreFixture;

std::string stringText(const String* s) {
    std::u16string u;
    for (int32_t i = 0; i < s->length(); ++i) u.push_back(s->charAt(i));
    return "s" + toHex(u.data(), u.size() * 2);
}

std::string doubleText(double v) {
    if (std::isnan(v)) return "NaN";
    uint64_t bits = std::bit_cast<uint64_t>(v);
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

std::string atomText(Atom a) {
    if (a == kTrueAtom) return "true";
    if (a == kFalseAtom) return "false";
    if (a == kUndefinedAtom) return "undefined";
    return "?";
}

// Operands as Node reads them: n: a number, i: an integer atom beyond 32 bits, s: string units in
// hex, and the literals.
const char* const kOperands[] = {
    "null",
    "undefined",
    "true",
    "false",
    "n:0",
    "n:-0",
    "n:1",
    "n:-1",
    "n:1.5",
    "n:-2.5",
    "n:2147483647",
    "n:-2147483648",
    "n:2147483648",
    "n:-2147483649",
    "n:4294967295",
    "n:4294967296",
    "n:4294967297",
    "n:9007199254740991",
    "n:9007199254740992",
    "n:-9007199254740992",
    "n:18014398509481984",
    "n:1e30",
    "n:NaN",
    "n:Infinity",
    "n:-Infinity",
    "i:9007199254740991",
    "i:-9007199254740992",
    "i:4294967295",
    "s:",
    "s:1",
    "s: 1 ",
    "s:0x10",
    "s:a",
    "s:ab",
    "s:b",
    "s:Infinity",
    "s:-Infinity",
    "s:1e3",
    "s:-0",
    "s:.5",
    "s:1.",
    "s:0x",
    "s:inf",
    "s:\t12\n",
};

std::string hexOfText(const std::string& text) {
    std::u16string u(text.begin(), text.end());
    return toHex(u.data(), u.size() * 2);
}

}  // namespace

TEST_F(AtomTest, ConversionsAndOperatorsAgreeWithNode) {
    if (!peerAvailable("/usr/bin/node")) GTEST_SKIP() << "no /usr/bin/node";
    // The table's boxed doubles live by a conservative root over it, there before the first one.
    std::vector<Atom> atoms(std::size(kOperands), kEmptyAtom);
    zvm::GCRoot atomsRoot(gc(), atoms.data(), std::size(kOperands) * sizeof(Atom));
    std::vector<std::string> lines;
    for (const char* op : kOperands) {
        std::string t = op;
        Atom a;
        if (t == "null") {
            a = kNullAtom;
        } else if (t == "undefined") {
            a = kUndefinedAtom;
        } else if (t == "true" || t == "false") {
            a = t == "true" ? kTrueAtom : kFalseAtom;
        } else if (t[0] == 'n') {
            a = core()->doubleToAtom(std::strtod(t.c_str() + 2, nullptr));
        } else if (t[0] == 'i') {
            a = intToAtomFast(std::strtoll(t.c_str() + 2, nullptr, 10));
        } else {
            String* s = keep(latin1(t.substr(2)));
            a = s->toAtom();
            t = "s:" + hexOfText(t.substr(2));
        }
        atoms[lines.size()] = a;
        lines.push_back(t);
    }
    gc()->collect(true, false);

    const std::string script =
        "const ops = require('fs').readFileSync(0, 'latin1').split('\\n').filter(l => l).map(t => {\n"
        "  if (t === 'null') return null; if (t === 'undefined') return undefined;\n"
        "  if (t === 'true') return true; if (t === 'false') return false;\n"
        "  if (t.startsWith('s:')) return Buffer.from(t.slice(2), 'hex').toString('utf16le');\n"
        "  return Number(t.slice(2));\n"
        "});\n"
        "const num = v => { if (Number.isNaN(v)) return 'NaN'; const b = Buffer.alloc(8); b.writeDoubleBE(v);"
        " return b.toString('hex'); };\n"
        "const str = v => 's' + Buffer.from(v, 'utf16le').toString('hex');\n"
        "const out = [];\n"
        "for (const a of ops) out.push([typeof a, num(Number(a)), a | 0, a >>> 0, Boolean(a), "
        "str(String(a))].join(','));\n"
        "for (const a of ops) for (const b of ops)\n"
        "  out.push([a == b, a === b, a < b ? true : (a >= b ? false : 'undefined')].join(','));\n"
        "console.log(out.join('\\n'));\n";
    std::vector<std::string> expected = runPeer("/usr/bin/node", "", script, lines);
    ASSERT_EQ(expected.size(), atoms.size() + atoms.size() * atoms.size());

    size_t row = 0;
    for (size_t i = 0; i < atoms.size(); ++i, ++row) {
        Atom a = atoms[i];
        String* type = core()->_typeof(a);
        std::string typeName(type->chars8(), type->chars8() + type->length());
        std::string got = typeName + "," + doubleText(core()->number(a)) + "," + std::to_string(core()->integer(a)) +
                          "," + std::to_string(ZvmCore::doubleToUint32(core()->number(a))) + "," +
                          (ZvmCore::boolean(a) ? "true" : "false") + "," + stringText(core()->string(a));
        EXPECT_EQ(got, expected[row]) << lines[i];
    }
    for (size_t i = 0; i < atoms.size(); ++i) {
        for (size_t j = 0; j < atoms.size(); ++j, ++row) {
            Atom a = atoms[i], b = atoms[j];
            std::string got = atomText(core()->equals(a, b)) + "," + atomText(ZvmCore::stricteq(a, b)) + "," +
                              atomText(core()->compare(a, b));
            EXPECT_EQ(got, expected[row]) << lines[i] << " against " << lines[j];
        }
    }
}

TEST_F(AtomTest, BoxingKeepsOnlyThe32BitIntegersAsIntegerAtoms) {
    struct Case {
        double value;
        bool integer;
    };
    const Case cases[] = {
        {0.0, true},
        {-0.0, false},
        {2147483647.0, true},
        {-2147483648.0, true},
        {2147483648.0, false},
        {-2147483649.0, false},
        {1.5, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},
    };
    for (const Case& c : cases) {
        Atom a = core()->doubleToAtom(c.value);
        EXPECT_EQ(atomKind(a), c.integer ? kIntegerType : kDoubleType) << c.value;
        double back = core()->number(a);
        EXPECT_TRUE(std::bit_cast<uint64_t>(back) == std::bit_cast<uint64_t>(c.value) ||
                    (std::isnan(back) && std::isnan(c.value)))
            << c.value;
    }
    EXPECT_EQ(core()->number(ZvmCore::uintToAtom(4294967295u)), 4294967295.0);
    EXPECT_EQ(core()->number(ZvmCore::intToAtom(-1)), -1.0);
    // Undefined reads as the engine's own quiet NaN; the NaN atom is one shared boxed double.
    EXPECT_EQ(std::bit_cast<uint64_t>(core()->number(kUndefinedAtom)), 0x7FFFFFFFE0000000ull);
    EXPECT_EQ(core()->numberAtom(kUndefinedAtom), core()->nanAtom());
    EXPECT_EQ(core()->numberAtom(kTrueAtom), ZvmCore::intToAtom(1));
    EXPECT_EQ(core()->numberAtom(kNullAtom), ZvmCore::intToAtom(0));
    EXPECT_EQ(atomKind(core()->numberAtom(keep(latin1("-0"))->toAtom())), kDoubleType);
    gc()->collect(true, false);
    EXPECT_TRUE(std::isnan(core()->number(core()->nanAtom())));
}

TEST_F(AtomTest, Int32ReductionOfLargeDoubles) {
    const double two84 = std::ldexp(1.0, 84);
    struct Case {
        double value;
        int32_t expected;
    };
    const Case cases[] = {
        {4294967297.0, 1},
        {-2147483649.0, 2147483647},
        {1e30, 0},  // a multiple of 2^47
        {std::ldexp(1.0, 60) + std::ldexp(1.0, 31) + 256, -2147483392},
        {-(std::ldexp(1.0, 60) + 2048), -2048},
        {two84, 0},
        {two84 + std::ldexp(1.0, 32) * 3, 0},
        {std::ldexp(1.0, 83) + std::ldexp(1.0, 31), INT32_MIN},
        {std::ldexp(1.0, 31), INT32_MIN},
        {-std::ldexp(1.0, 31) - 0.5, INT32_MIN},
        {std::ldexp(1.0, 32) - 1, -1},
        {-4294967295.5, 1},
        // Either side of 2^63, where the reduction leaves 64-bit integers for the remainder.
        {std::ldexp(1.0, 63) - 1024, -1024},
        {-(std::ldexp(1.0, 63) - 1024), 1024},
        {std::ldexp(1.0, 63), 0},
        {-std::ldexp(1.0, 63), 0},
        {std::ldexp(1.0, 62) + std::ldexp(1.0, 31) + 2048, -2147481600},
        {-(std::ldexp(1.0, 62) + 4096), -4096},
        {1e18 + 0.5, -1486618624},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZvmCore::doubleToInt32(c.value), c.expected) << c.value;
        EXPECT_EQ(ZvmCore::doubleToUint32(c.value), static_cast<uint32_t>(c.expected)) << c.value;
    }
    // Boolean and integer atoms answer their low 32 bits without a conversion.
    EXPECT_EQ(core()->integer(kTrueAtom), 1);
    EXPECT_EQ(core()->integer(intToAtomFast((int64_t{1} << 32) + 5)), 5);
}

TEST_F(AtomTest, IncrementsStayIntegersUpTo54BitsAndWrapAt32) {
    const int64_t max54 = (int64_t{1} << 53) - 1;
    Atom top = intToAtomFast(max54 - 1);
    Atom up = core()->increment_d(top, 1);
    ASSERT_EQ(atomKind(up), kIntegerType);
    EXPECT_EQ(atomToInt(up), max54);
    Atom over = core()->increment_d(up, 1);
    ASSERT_EQ(atomKind(over), kDoubleType);
    EXPECT_EQ(core()->number(over), 9007199254740992.0);
    Atom bottom = core()->increment_d(intToAtomFast(-max54), -1);
    ASSERT_EQ(atomKind(bottom), kIntegerType);
    EXPECT_EQ(atomKind(core()->increment_d(bottom, -1)), kDoubleType);
    // A boxed double comes back as an integer atom when the sum allows.
    Atom half = core()->increment_d(core()->doubleToAtom(-0.5), 1);
    EXPECT_EQ(atomKind(half), kDoubleType);
    EXPECT_EQ(core()->number(half), 0.5);
    EXPECT_EQ(core()->increment_d(core()->doubleToAtom(2147483648.0), -1), ZvmCore::intToAtom(INT32_MAX));

    struct Case {
        Atom atom;
        int32_t delta;
        int32_t expected;
    };
    const Case cases[] = {
        {ZvmCore::intToAtom(INT32_MAX), 1, INT32_MIN},
        {ZvmCore::uintToAtom(4294967295u), 1, 0},
        {intToAtomFast(max54), 0, -1},
        {kTrueAtom, 1, 2},
        {core()->doubleToAtom(-2.9), 1, -1},
        // Beyond 32 bits truncation answers -2^31, not the ToInt32 value.
        {core()->doubleToAtom(4294967297.0), 0, INT32_MIN},
        {core()->doubleToAtom(std::numeric_limits<double>::quiet_NaN()), 1, INT32_MIN + 1},
        {kUndefinedAtom, 1, 1},
        {kNullAtom, -1, -1},
        {keep(latin1("0x10"))->toAtom(), 1, 17},
    };
    for (const Case& c : cases) {
        Atom result = core()->increment_i(c.atom, c.delta);
        ASSERT_EQ(atomKind(result), kIntegerType);
        EXPECT_EQ(atomToInt(result), c.expected);
    }
}

TEST_F(AtomTest, StringFormsOfNullUndefinedAndBooleans) {
    EXPECT_EQ(core()->coerce_s(kNullAtom), nullptr);
    EXPECT_EQ(core()->coerce_s(kUndefinedAtom), nullptr);
    EXPECT_EQ(core()->coerce_s(kStringType), nullptr);  // a null string atom
    EXPECT_TRUE(core()->string(kStringType)->equalsLatin1("null"));
    EXPECT_TRUE(core()->coerce_s(kFalseAtom)->equalsLatin1("false"));
    EXPECT_TRUE(core()->safeString(kNullAtom)->equalsLatin1("null"));
    EXPECT_TRUE(core()->safeString(kUndefinedAtom)->equalsLatin1("undefined"));
    EXPECT_TRUE(core()->safeString(core()->doubleToAtom(-0.0))->equalsLatin1("0"));
    String* s = keep(latin1("x"));
    EXPECT_EQ(core()->coerce_s(s->toAtom()), s);
    EXPECT_EQ(core()->primitive(s->toAtom()), s->toAtom());
}

TEST_F(AtomTest, BarrierCountsObjectsAndRequeuesAMarkedContainer) {
    struct Holder : zvm::GCFinalizedObject {
        Atom slot = kEmptyAtom;
    };
    auto* holder = new (gc()) Holder();
    void* rootSlot = holder;
    zvm::GCRoot root(gc(), &rootSlot, sizeof rootSlot);
    String* s = latin1("counted");
    uint32_t before = s->refCount();
    ZvmCore::atomWriteBarrierInit(gc(), holder, &holder->slot, s->toAtom());
    EXPECT_EQ(s->refCount(), before + 1);
    // An integer over the string releases it and takes nothing.
    ZvmCore::atomWriteBarrier(gc(), holder, &holder->slot, ZvmCore::intToAtom(3));
    EXPECT_EQ(s->refCount(), before);
    EXPECT_EQ(holder->slot, ZvmCore::intToAtom(3));

    // Made before marking starts: no allocation may run a collection in between.
    Atom boxed = core()->doubleToAtom(0.25);
    // The greedy collector marks in one step: there is no marked container to store into.
    if (gc()->incremental() && !gc()->greedy()) {
        gc()->beginMarking();
        while ((*gc()->markByte(holder) & zvm::kMark) == 0) gc()->markSliceItems(1);
        ZvmCore::atomWriteBarrier(gc(), holder, &holder->slot, boxed);
        EXPECT_EQ(*gc()->markByte(holder) & zvm::kFreeItem, zvm::kQueued);
        boxed = 0;
        gc()->finishMarking(false, true);
        EXPECT_TRUE(gc()->isAllocated(atomPtr(holder->slot)));
        EXPECT_EQ(core()->number(holder->slot), 0.25);
    }

    Atom region[3] = {keep(latin1("r"))->toAtom(), ZvmCore::intToAtom(9), kTrueAtom};
    String* r = static_cast<String*>(atomPtr(region[0]));
    r->incrementRef();
    uint32_t held = r->refCount();
    ZvmCore::decrementAtomRegionToNull(region, 3);
    EXPECT_EQ(r->refCount(), held - 1);
    EXPECT_EQ(region[0], kNullAtom);
    EXPECT_EQ(region[2], kNullAtom);
}
