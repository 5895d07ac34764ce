#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/AbcBuilder.h"
#include "zsc/abc/CodeWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(AbcBuilder, PoolsGiveEachValueOneEntryAndAppendOnRequest) {
    AbcBuilder abc;
    EXPECT_EQ(abc.string("a"), 1u);
    EXPECT_EQ(abc.string("b"), 2u);
    EXPECT_EQ(abc.string("a"), 1u);
    EXPECT_EQ(abc.addString("a"), 3u);  // a raw duplicate
    EXPECT_EQ(abc.string("a"), 1u);     // lookups keep the first
    EXPECT_EQ(abc.intValue(-1), 1u);
    EXPECT_EQ(abc.intValue(-1), 1u);
    EXPECT_EQ(abc.doubleValue(0.0), 1u);
    EXPECT_EQ(abc.doubleValue(-0.0), 2u);  // by bit pattern
    EXPECT_EQ(abc.doubleValue(NAN), 3u);
    EXPECT_EQ(abc.doubleValue(NAN), 3u);
    uint32_t priv = abc.ns(kNsPrivate, "p");
    EXPECT_EQ(abc.ns(kNsPrivate, "p"), priv);
    EXPECT_NE(abc.addNamespace(kNsPrivate, abc.string("p")), priv);  // a second private namespace
    EXPECT_EQ(abc.publicName("x"), abc.qname(abc.ns(kNsPackage, ""), "x"));
    EXPECT_EQ(abc.nsSet({1, 2}), abc.nsSet({1, 2}));
    EXPECT_NE(abc.nsSet({1, 2}), abc.nsSet({2, 1}));
}

TEST(AbcBuilder, WritesTheFileLayout) {
    AbcBuilder abc;
    uint32_t init = abc.method({});
    abc.body(AbcBody{init, {}, {}, {}, 0, {kOp_returnvoid}, {}, {}});
    abc.script(AbcScript{init, {AbcTrait::slot(abc.publicName("x"), 0, abc.intConstant(300))}});
    const Bytes expected = {
        0x10, 0x00, 0x2E, 0x00,  // 46.16
        0x02, 0xAC, 0x02,        // ints: 300
        0x00, 0x00,              // uints, doubles
        0x03, 0x00, 0x01, 'x',   // strings: "", "x"
        0x02, 0x16, 0x01,        // namespaces: package ""
        0x00,                    // namespace sets
        0x02, 0x07, 0x01, 0x02,  // multinames: ""::x
        0x01, 0x00, 0x00, 0x00, 0x00,  // one method: no parameters, any, no name, no flags
        0x00,                          // metadata
        0x00,                          // classes
        0x01, 0x00,                    // one script, initialiser 0
        0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x03,  // one slot x, id 0, any, value int 1
        0x01, 0x00,                    // one body, method 0
        0x00, 0x01, 0x00, 0x00,        // max stack 0, 1 local, scope depths 0 and 0
        0x01, 0x47, 0x00, 0x00,        // code: returnvoid; no exceptions, no traits
    };
    EXPECT_EQ(abc.bytes(), expected);
    EXPECT_EQ(abc.bytes(), abc.bytes());
}

TEST(AbcBuilder, ComputesBodyLimitsFromTheCode) {
    AbcBuilder abc;
    uint32_t lateName = abc.multiname(AbcMultiname{kMnRTQNameL, 0, 0, 0, 0, {}});
    uint32_t m = abc.method(AbcMethod{{0, 0}, 0, 0, kMethodNeedRest, {}, {}});
    struct Case {
        const char* what;
        CodeWriter code;
        std::vector<AbcException> handlers;
        uint32_t maxStack, maxScope, locals;
    };
    std::vector<Case> cases;
    cases.push_back({"receiver, scope, run-time name and arguments",
                     CodeWriter().op(kOp_getlocal_0).op(kOp_pushscope).op(kOp_getlocal_0).op(kOp_pushnull)
                         .op(kOp_pushnull).op(kOp_pushbyte).u8(1).op(kOp_pushbyte).u8(2)
                         .op(kOp_callproperty, lateName, 2).op(kOp_pop).op(kOp_returnvoid),
                     {}, 5, 1, 4});
    cases.push_back({"newobject pops pairs",
                     CodeWriter().op(kOp_pushnull).op(kOp_pushnull).op(kOp_pushnull).op(kOp_pushnull)
                         .op(kOp_newobject, 2).op(kOp_pushnull).op(kOp_returnvalue),
                     {}, 4, 0, 4});
    cases.push_back({"a register beyond the parameters",
                     CodeWriter().op(kOp_getlocal, 9).op(kOp_setlocal_3).op(kOp_returnvoid), {}, 1, 0, 10});
    cases.push_back({"both sides of a branch",
                     CodeWriter().op(kOp_pushtrue).branch(kOp_iftrue, "deep").op(kOp_returnvoid).label("deep")
                         .op(kOp_pushnull).op(kOp_pushnull).op(kOp_pushnull).op(kOp_returnvoid),
                     {}, 3, 0, 4});
    cases.push_back({"code after a return is reached only by its handler",
                     CodeWriter().op(kOp_returnvoid).op(kOp_pushnull).op(kOp_pushnull).op(kOp_pushscope)
                         .op(kOp_returnvoid),
                     {AbcException{0, 1, 1, 0, 0}}, 3, 1, 4});
    cases.push_back({"unreachable code counts nothing",
                     CodeWriter().op(kOp_returnvoid).op(kOp_pushnull).op(kOp_pushnull), {}, 0, 0, 4});
    cases.push_back({"switch cases",
                     CodeWriter().op(kOp_pushbyte).u8(0).lookupswitch("a", {"b"}).label("a").op(kOp_returnvoid)
                         .label("b").op(kOp_getlocal_0).op(kOp_pushscope).op(kOp_returnvoid),
                     {}, 1, 1, 4});
    cases.push_back({"a truncated last instruction ends the path",
                     CodeWriter().op(kOp_pushnull).op(kOp_getproperty).u8(0x80), {}, 1, 0, 4});
    for (Case& c : cases) {
        AbcBody body{m, {}, {}, {}, 2, c.code.finish(), c.handlers, {}};
        abc.completeBody(body);
        EXPECT_EQ(*body.maxStack, c.maxStack) << c.what;
        EXPECT_EQ(*body.maxScopeDepth, 2 + c.maxScope) << c.what;
        EXPECT_EQ(*body.localCount, c.locals) << c.what;  // receiver, two parameters, rest
    }
    // Given limits are kept.
    AbcBody given{m, 7, 8, 9, 0, {kOp_returnvoid}, {}, {}};
    abc.completeBody(given);
    EXPECT_EQ(*given.maxStack, 7u);
    EXPECT_EQ(*given.localCount, 8u);
    EXPECT_EQ(*given.maxScopeDepth, 9u);
}

TEST(AbcFields, RawEditsWriteAnyValueAnywhere) {
    AbcBuilder abc;
    abc.string("abc");
    AbcFields f = abc.fields();
    EXPECT_EQ(f.offsetOf("string.count"), 7u);
    f.set("string.count", 0x40000000);  // 2^30: five bytes
    Bytes b = f.bytes();
    EXPECT_EQ(Bytes(b.begin() + 7, b.begin() + 12), (Bytes{0x80, 0x80, 0x80, 0x80, 0x04}));
    f.set("string.count", 0xFFFFFFFF);
    b = f.bytes();
    EXPECT_EQ(Bytes(b.begin() + 7, b.begin() + 12), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
    f.setBytes("string[1].length", {0x83, 0x00});  // a long form of 3
    f.remove("string[1].bytes");
    f.cutInside("string[1].length", 1);
    b = f.bytes();
    EXPECT_EQ(b.size(), 13u);
    EXPECT_EQ(b.back(), 0x83);
    EXPECT_THROW(f.at("no.such.field"), std::out_of_range);
}

TEST(CodeWriter, ResolvesBranchesAndRejectsUndefinedLabels) {
    CodeWriter c;
    c.label("top").op(kOp_nop).branch(kOp_jump, "top").branch(kOp_iffalse, "end").label("end").op(kOp_returnvoid);
    EXPECT_EQ(c.finish(), (Bytes{kOp_nop, kOp_jump, 0xFB, 0xFF, 0xFF, kOp_iffalse, 0x00, 0x00, 0x00, kOp_returnvoid}));
    CodeWriter s;
    s.label("a").lookupswitch("a", {"a", "b"}).label("b");
    EXPECT_EQ(s.finish(), (Bytes{kOp_lookupswitch, 0, 0, 0, 1, 0, 0, 0, 11, 0, 0}));
    CodeWriter bad;
    bad.branch(kOp_jump, "nowhere");
    EXPECT_THROW(bad.finish(), std::out_of_range);
    EXPECT_THROW(CodeWriter().label("x").label("x"), std::invalid_argument);
}

}  // namespace

namespace {

TEST(AbcBuilder, AppendingACopyOfAnEntryWhileThePoolGrows) {
    AbcBuilder abc;
    uint32_t first = abc.publicName("x");
    for (int i = 0; i < 64; ++i) abc.addMultiname(abc.multinames()[first - 1]);
    abc.addNsSet({1});
    for (int i = 0; i < 64; ++i) abc.addNsSet(abc.nsSets()[0]);
    for (int i = 0; i < 64; ++i) abc.addString(abc.strings()[0]);
    EXPECT_EQ(abc.multinames().size(), 65u);
    EXPECT_EQ(abc.multiname(abc.multinames()[64]), first);
    EXPECT_EQ(abc.nsSets().back(), std::vector<uint32_t>{1});
}

}  // namespace
