// A file made with the builder lists into text that assembles into the same bytes.
#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/CodeWriter.h"
#include "zsc/asm/Assembler.h"
#include "zsc/asm/Disassembler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

std::string utf8(uint32_t cp) {
    std::string s;
    s += char(0xE0 | cp >> 12);
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
    return s;
}

// Every pool, namespace kind, multiname kind, trait kind and value kind, API-marked URIs, and
// code with every operand form.
AbcBuilder everything() {
    AbcBuilder abc;
    abc.setVersion(kAbcMajor47, kAbcMinor47);
    for (int32_t v : {0, -1, 1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) abc.intValue(v);
    for (uint32_t v : {0u, 1u, 0xFFFFFFFFu, 0x40000000u}) abc.uintValue(v);
    for (double v : {0.0, -0.0, 1.5, 1e300, -2.0, std::numeric_limits<double>::infinity(), double(NAN),
                     std::numeric_limits<double>::denorm_min()}) {
        abc.doubleValue(v);
    }
    abc.addDoubleBits(0x7FF0000000000001ull);  // a signalling NaN keeps its bits
    abc.string("");
    abc.string("with \"quotes\", \\ and \n\t\x01 controls");
    abc.string("\xFF\xC3 not UTF-8 \xFF\x99\x99 \xED\xA0\x80 \xC0\x80");
    abc.string("caf\xC3\xA9");
    std::vector<uint32_t> all;
    for (uint8_t kind : {kNsNamespace, kNsPackage, kNsPackageInternal, kNsProtected, kNsExplicit, kNsStaticProtected,
                         kNsPrivate}) {
        all.push_back(abc.ns(kind, "kind" + std::to_string(kind)));
    }
    // Every API marker as a URI suffix.
    for (uint32_t cp = 0xE294; cp <= 0xE2D8; ++cp) abc.ns(kNsPackage, "zorvel.api" + utf8(cp));
    uint32_t pub = abc.ns(kNsPackage, "");
    abc.addNamespace(kNsPrivate, abc.string("kind5"));  // a second private namespace, same URI
    abc.nsWithUriIndex(kNsNamespace, 0);
    uint32_t set = abc.nsSet(all);
    abc.nsSet({});
    uint32_t name = abc.string("name");
    for (uint8_t kind : {kMnQName, kMnQNameA}) abc.multiname(AbcMultiname{kind, pub, name, 0, 0, {}});
    for (uint8_t kind : {kMnRTQName, kMnRTQNameA}) abc.multiname(AbcMultiname{kind, 0, name, 0, 0, {}});
    for (uint8_t kind : {kMnRTQNameL, kMnRTQNameLA}) abc.multiname(AbcMultiname{kind, 0, 0, 0, 0, {}});
    for (uint8_t kind : {kMnMultiname, kMnMultinameA}) abc.multiname(AbcMultiname{kind, 0, name, set, 0, {}});
    for (uint8_t kind : {kMnMultinameL, kMnMultinameLA}) abc.multiname(AbcMultiname{kind, 0, 0, set, 0, {}});
    abc.multiname(AbcMultiname{kMnQName, 0, 0, 0, 0, {}});  // no namespace, no name
    abc.qname(pub, "a name with spaces");
    uint32_t vector = abc.qname(abc.ns(kNsPackage, "__AS3__.vec"), "Vector");
    uint32_t intType = abc.publicName("int");
    uint32_t vectorOfInt = abc.typeName(vector, intType);
    abc.typeName(vector, vectorOfInt);  // a vector of vectors
    abc.typeName(vector, 0);

    uint32_t md = abc.metadata(AbcMetadata{abc.string("ExecPolicy"), {{abc.string("OSR"), abc.string("5")}, {0, name}}});
    uint32_t init = abc.method(AbcMethod{{}, 0, abc.string("init"), 0, {}, {}});
    uint32_t f = abc.method(AbcMethod{{intType, 0, vectorOfInt},
                                      abc.publicName("Boolean"),
                                      abc.string("f"),
                                      kMethodNeedRest | kMethodSetDxns | kMethodNeedActivation,
                                      {abc.intConstant(-1), abc.nullConstant()},
                                      {abc.string("a"), abc.string("b"), abc.string("c")}});
    uint32_t g = abc.method(AbcMethod{{}, 0, 0, kMethodNative | kMethodNeedArguments | kMethodIgnoreRest, {}, {}});
    uint32_t h = abc.method(AbcMethod{{0}, 0, 0, 0,
                                      {abc.uintConstant(7), abc.doubleConstant(2.5), abc.stringConstant("s"),
                                       AbcBuilder::trueConstant(), AbcBuilder::falseConstant(),
                                       AbcBuilder::undefinedConstant(), abc.namespaceConstant(all[0]),
                                       AbcValue{3, 0x42}},
                                      {}});
    uint32_t ctor = abc.method({});
    uint32_t cctor = abc.method({});
    uint32_t iface = abc.method({});
    uint32_t icinit = abc.method({});

    AbcInstance i{abc.publicName("I"), 0, kInstanceInterface, 0, {}, iface, {}};
    uint32_t ci = abc.addClass(i, AbcClass{icinit, {}});
    AbcTrait getter = AbcTrait::method(abc.publicName("get"), g, kTraitGetter, 1);
    getter.attributes = kTraitFinal | kTraitOverride;
    getter.metadata = {md};
    AbcInstance c{abc.publicName("C"), abc.publicName("Object"), kInstanceSealed | kInstanceFinal,
                  abc.ns(kNsProtected, "C"), {abc.publicName("I")}, ctor,
                  {AbcTrait::slot(abc.publicName("s"), intType, abc.intConstant(3), 1), getter,
                   AbcTrait::method(abc.publicName("set"), h, kTraitSetter, 2)}};
    uint32_t cc = abc.addClass(c, AbcClass{cctor, {AbcTrait::constant(abc.publicName("K"), 0, abc.stringConstant("k"))}});
    abc.script(AbcScript{init, {AbcTrait::klass(abc.publicName("I"), ci, 1), AbcTrait::klass(abc.publicName("C"), cc, 2),
                                AbcTrait::method(abc.publicName("f"), f)}});

    CodeWriter code;
    code.op(kOp_getlocal_0).op(kOp_pushscope).op(kOp_pushbyte).u8(0x80).op(kOp_pushshort, 30000)
        .op(kOp_pushint, abc.intValue(-1)).op(kOp_pushuint, abc.uintValue(0xFFFFFFFF))
        .op(kOp_pushdouble, abc.doubleValue(1.5)).op(kOp_pushstring, abc.string("s"))
        .op(kOp_pushnamespace, all[1]).op(kOp_getscopeobject).u8(1).op(kOp_getouterscope, 2)
        .op(kOp_newfunction, f).op(kOp_newclass, cc).op(kOp_callstatic, f, 0).op(kOp_callmethod, 3, 0)
        .op(kOp_getproperty, vectorOfInt).op(kOp_setproperty, abc.multiname(AbcMultiname{kMnRTQNameL, 0, 0, 0, 0, {}}))
        .op(kOp_hasnext2, 1, 2).op(kOp_getslot, 1).op(kOp_kill, 4).op(kOp_dxns, name)
        .debug(1, name, 2, 0).op(kOp_debugline, 12).op(kOp_debugfile, abc.string("file.zs"))
        .label("loop").op(kOp_pushtrue).branch(kOp_iftrue, "loop").op(kOp_pushbyte).u8(1)
        .lookupswitch("out", {"loop", "out"}).branchOffset(kOp_jump, 2).op(kOp_nop)
        .label("out").op(kOp_newcatch, 0).op(kOp_pop).op(kOp_returnvoid);
    std::vector<uint8_t> bytes = code.finish();
    bytes.push_back(0xFF);  // a byte that is not an instruction
    abc.body(AbcBody{init, {}, {}, {}, 1, bytes, {AbcException{2, 10, 13, abc.publicName("Error"), abc.publicName("e")}},
                     {AbcTrait::slot(abc.publicName("local"), intType)}});
    abc.body(AbcBody{f, 2, 9, 0, 3, {kOp_getlocal, 0x80, 0x00, kOp_returnvoid}, {}, {}});  // a long u30
    abc.body(AbcBody{h, {}, {}, {}, 0, {kOp_getlocal_1, kOp_returnvalue}, {}, {}});
    abc.body(AbcBody{ctor, {}, {}, {}, 0, {kOp_getlocal_0, kOp_constructsuper, 0x00, kOp_returnvoid}, {}, {}});
    abc.body(AbcBody{cctor, {}, {}, {}, 0, {kOp_returnvoid, kOp_getlocal}, {}, {}});  // cut short at the end
    abc.body(AbcBody{icinit, {}, {}, {}, 0, {kOp_returnvoid}, {}, {}});
    return abc;
}

TEST(RoundTrip, BuilderListingAssemblerGiveTheSameBytes) {
    AbcBuilder original = everything();
    const std::vector<uint8_t> bytes = original.bytes();

    AbcBuilder read;
    ASSERT_EQ(readAbc(bytes.data(), bytes.size(), read), "");
    EXPECT_EQ(read.bytes(), bytes);

    const std::string listing = disassemble(bytes.data(), bytes.size());
    EXPECT_EQ(listing.find("; note"), std::string::npos) << listing;
    EXPECT_EQ(listing, listAbc(original));
    AbcBuilder again;
    ASSERT_NO_THROW(assembleInto(listing, again)) << listing;
    EXPECT_EQ(again.bytes(), bytes) << listing;
    // And the listing of the reassembled file is the same text.
    EXPECT_EQ(listAbc(again), listing);
}

TEST(RoundTrip, TheListingIsReadable) {
    AbcBuilder abc = everything();
    const std::string listing = listAbc(abc);
    for (const char* expected : {
             ".abc 47.12",
             ".double bits(0x7FF0000000000001)",
             ".string \"with \\\"quotes\\\", \\\\ and \\n\\t\\x01 controls\"",
             ".string \"\\xFF\\xC3 not UTF-8 \\xFF\\x99\\x99 \\xED\\xA0\\x80 \\xC0\\x80\"",
             ".string \"caf\\u{E9}\"",
             ".string \"zorvel.api\\u{E294}\"",
             ".string \"zorvel.api\\u{E2D8}\"",
             ".ns ns7 private \"kind5\"",
             ".multiname @ns",
             ".multiname rt::name",
             ".multiname @rt::[]",
             "::[]",
             ".multiname #0::#0",
             "::\"a name with spaces\"",
             "::Vector.<ns",
             "optional=(int(-1), null) names=(\"a\", \"b\", \"c\")",
             "optional=(uint(7), double(2.5), string(\"s\"), true, false, undefined, ns(ns1), raw(3, 66))",
             "sealed final protected=",
             ".trait getter ",
             "method=m2 final override metadata=md0",
             ".trait static const ",
             "  pushbyte -128",
             "  lookupswitch L",
             "  jump 2",  // into the middle of an instruction: an offset, not a label
             "  debug 1 \"name\" 2 0",
             "  .bytes 0xFF",
             "  .bytes 0x62 0x80 0x00",
             "  .bytes 0x62\n",
         }) {
        EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
    }
}

}  // namespace
