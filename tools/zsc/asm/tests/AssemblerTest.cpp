#include "vm/opcodes/OpcodeTable.h"
#include "zsc/asm/Assembler.h"
#include "zsc/asm/Disassembler.h"

#include <gtest/gtest.h>

namespace {

TEST(Assembler, ShortFormsResolveThroughThePools) {
    AbcBuilder abc;
    assembleInto(R"(
; a comment
.method main ()
.script main
  .trait slot counter type=int value=int(7)
  .trait method helper method=helper
.method helper "helper" (String, *) : package("__AS3__.vec")::Vector.<int>
.body main
  getlocal_0
  pushscope
  getlex Object               ; a bare name is in the public package
  getproperty package("zorvel.utils")::ByteArray
  callpropvoid {package(""), private("p")}::trace 0
  pushstring "caf\u{E9}"
  pushint -5
  returnvoid
)",
                 abc);
    // Methods may be named before they are declared; they are numbered in declaration order.
    EXPECT_EQ(abc.methodCount(), 2u);
    EXPECT_EQ(abc.scriptAt(0).traits[1].index, 1u);
    const AbcMethod& helper = abc.methodAt(1);
    EXPECT_EQ(abc.strings()[helper.name - 1], "helper");
    EXPECT_EQ(helper.params.size(), 2u);
    EXPECT_EQ(helper.params[1], 0u);
    const AbcMultiname& vector = abc.multinames()[helper.returnType - 1];
    EXPECT_EQ(vector.kind, kMnTypeName);
    EXPECT_EQ(abc.multinames()[vector.base - 1].kind, kMnQName);
    EXPECT_EQ(abc.strings()[abc.namespaces()[abc.multinames()[vector.base - 1].ns - 1].second - 1], "__AS3__.vec");
    const std::vector<uint8_t>& code = abc.bodyAt(0).code;
    ASSERT_GE(code.size(), 4u);
    EXPECT_EQ(code[2], kOp_getlex);
    EXPECT_EQ(abc.ints(), (std::vector<int32_t>{7, -5}));
    EXPECT_NE(std::find(abc.strings().begin(), abc.strings().end(), "caf\xC3\xA9"), abc.strings().end());
}

TEST(Assembler, ReportsTheLineOfAnError) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {".body m\n", "line 1: unknown method 'm'"},
        {".method m ()\n.body m\n  frobnicate\n", "line 3: unknown mnemonic 'frobnicate'"},
        {".method m ()\n.body m\n  jump nowhere\n", "at the end: label nowhere is not defined"},
        {".method m ()\n.body m\nL:\nL:\n", "line 4: label L is defined twice"},
        {"  pushnull\n", "line 1: an instruction belongs in a .body"},
        {".trait slot x\n", "line 1: .trait follows a .class, a .script or a .body"},
        {".method m ()\n.method m ()\n", "line 2: m is declared twice"},
        {".string \"open\n", "line 1: unterminated string"},
        {".method m ()\n.body m\n  getproperty nope::x\n", "line 3: unknown namespace 'nope'"},
        {".method m ()\n.body m\n  getscopeobject 128\n", "line 3: getscopeobject takes an index up to 127"},
        {".method m () bogus\n", "line 1: unknown method flag 'bogus'"},
        {".frob\n", "line 1: unknown directive .frob"},
        {".method m ()\n.body m\n  pushbyte 300\n", "line 3: byte out of range"},
        {".method m ()\n.body m\n  callproperty x\n", "line 3: the line ends too early"},
    };
    for (const Case& c : cases) {
        try {
            assemble(c.text);
            ADD_FAILURE() << "assembled: " << c.text;
        } catch (const AsmError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
        }
    }
}

TEST(Assembler, RawBytesAndHandlersInABody) {
    AbcBuilder abc;
    assembleInto(R"(
.method m () activation
.body m maxstack=4 scope=1
start:
  getlocal_0
  .u30 300
  .bytes 0xFF 1 2
done:
  returnvoid
  .try start done done type=Error name=e
  .trait slot tmp
.end
)",
                 abc);
    const AbcBody& body = abc.bodyAt(0);
    EXPECT_EQ(body.code, (std::vector<uint8_t>{kOp_getlocal_0, 0xAC, 0x02, 0xFF, 0x01, 0x02, kOp_returnvoid}));
    ASSERT_EQ(body.exceptions.size(), 1u);
    EXPECT_EQ(body.exceptions[0].from, 0u);
    EXPECT_EQ(body.exceptions[0].to, 6u);
    EXPECT_EQ(body.exceptions[0].target, 6u);
    EXPECT_EQ(body.traits.size(), 1u);
    EXPECT_EQ(*body.maxStack, 4u);
    EXPECT_EQ(body.initScopeDepth, 1u);
    EXPECT_EQ(abc.methodAt(0).flags, kMethodNeedActivation);
}

TEST(Disassembler, StopsWhereTheFileDoesAndSaysWhere) {
    AbcBuilder abc;
    uint32_t m = abc.method({});
    abc.body(AbcBody{m, {}, {}, {}, 0, {kOp_returnvoid}, {}, {}});
    abc.script(AbcScript{m, {}});
    std::vector<uint8_t> bytes = abc.bytes();
    for (size_t size = 0; size < bytes.size(); ++size) {
        // Each cut is a heap block of its own size, so a read past it is an ASan report.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(size));
        std::string listing = disassemble(cut.data(), cut.size());
        EXPECT_NE(listing.find("; error: offset "), std::string::npos) << size;
    }
    bytes.push_back(0);
    EXPECT_NE(disassemble(bytes.data(), bytes.size()).find("1 bytes after the last body"), std::string::npos);
}

}  // namespace
