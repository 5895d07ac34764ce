// The verifier: every refusal it makes with the smallest body that shows it, each beside a twin
// one edit away that verifies; merges at block starts; blocks queued again; dead code; frame
// states sized by the body; the rest-array reads; and the forms early binding hands on.
#include <gtest/gtest.h>

#include <string>

#include "RecordingWriter.h"
#include "VerifierWorld.h"
#include "vm/core/CompatFlags.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/opcodes/OpcodeTable.h"

namespace {

// A script whose initializer is the method under test; the script has one int slot, x (id 1).
std::string script(const std::string& code, const std::string& limits = "", const std::string& flags = "",
                   const std::string& more = "") {
    return ".method main ()" + flags + "\n" + more + ".script main\n  .trait slot x id=1 type=int\n.body main " +
           limits + "\n" + code + "\n.end\n";
}

std::string withIntParameter(std::string text) {
    const std::string plain = ".method main ()";
    return text.replace(text.find(plain), plain.size(), ".method main (int)");
}

struct Row {
    const char* name;
    int32_t id;
    std::string bad;
    std::string good;
};

std::vector<Row> refusals() {
    const std::string scoped = "getlocal_0\npushscope\n";
    return {
        {"illegal_opcode", kVerifyIllegalOpcode, script(".bytes 0xF4\nreturnvoid"), script("nop\nreturnvoid")},
        {"operand_past_end", kVerifyBeyondCodeEnd, script(".bytes 0x24"), script(".bytes 0x24 0x05\npop\nreturnvoid")},
        {"switch_table_past_end", kVerifyBeyondCodeEnd, script("pushbyte 0\n.bytes 0x1B 0x00 0x00 0x00 0x01 0x00"),
         script("pushbyte 0\n.bytes 0x1B 0x08 0x00 0x00 0x00 0x08 0x00 0x00\nreturnvoid")},
        {"find_without_scope", kVerifyNoScope, script("findpropstrict x\npop\nreturnvoid"),
         script(scoped + "findpropstrict x\npop\nreturnvoid")},
        {"unknown_type", kClassNotFoundError, script("pushnull\ncoerce Nowhere\npop\nreturnvoid"),
         script("pushnull\ncoerce int\npop\nreturnvoid")},
        {"dxns_without_flag", kVerifyNoDxns, script("dxns \"u\"\nreturnvoid"),
         script("dxns \"u\"\nreturnvoid", "", " setdxns")},
        {"scope_overflow", kVerifyScopeOverflow, script(scoped + scoped + "returnvoid", "scope=0 maxscope=1"),
         script(scoped + scoped + "returnvoid", "scope=0 maxscope=2")},
        {"scope_underflow", kVerifyScopeUnderflow, script("popscope\nreturnvoid"),
         script(scoped + "popscope\nreturnvoid")},
        {"scope_index", kVerifyBadScopeIndex, script("getscopeobject 0\npop\nreturnvoid"),
         script(scoped + "getscopeobject 0\npop\nreturnvoid")},
        {"global_without_scope", kVerifyBadScopeIndex, script("getglobalscope\npop\nreturnvoid"),
         script(scoped + "getglobalscope\npop\nreturnvoid")},
        {"falls_off_end", kVerifyFallsOffEnd, script("pushbyte 1\npop"), script("pushbyte 1\npop\nreturnvoid")},
        {"backward_to_plain_instruction", kVerifyBadTarget, script("nop\nL:\nnop\njump L"),
         script("nop\nL:\nlabel\njump L")},
        {"branch_outside_code", kVerifyBadTarget, script("jump 100\nreturnvoid"), script("jump 0\nreturnvoid")},
        {"stack_overflow", kVerifyStackOverflow, script("pushbyte 1\npushbyte 2\npop\npop\nreturnvoid", "maxstack=1"),
         script("pushbyte 1\npushbyte 2\npop\npop\nreturnvoid", "maxstack=2")},
        {"handler_without_stack", kVerifyStackOverflow,
         script("a:\ndebugline 1\nb:\nreturnvoid\nc:\npop\nreturnvoid\n.try a b c", "maxstack=0"),
         script("a:\ndebugline 1\nb:\nreturnvoid\nc:\npop\nreturnvoid\n.try a b c", "maxstack=1")},
        {"stack_underflow", kVerifyStackUnderflow, script("pop\nreturnvoid"), script("pushbyte 1\npop\nreturnvoid")},
        {"local_index", kVerifyBadLocal, script("getlocal 3\npop\nreturnvoid", "locals=2"),
         script("getlocal 1\npop\nreturnvoid", "locals=2")},
        {"slot_index", kVerifyBadSlot, script("getlocal_0\ngetslot 9\npop\nreturnvoid"),
         script("getlocal_0\ngetslot 1\npop\nreturnvoid")},
        {"method_index", kVerifyBadMethodIndex, script("newfunction #9\npop\nreturnvoid"),
         script("newfunction f\npop\nreturnvoid", "", "", ".method f ()\n.body f\nreturnvoid\n.end\n")},
        {"stack_depth_merge", kVerifyStackMismatch, script("pushtrue\niftrue L\npushbyte 1\nL:\nreturnvoid"),
         script("pushtrue\niftrue L\npushbyte 1\npop\nL:\nreturnvoid")},
        {"scope_depth_merge", kVerifyScopeMismatch, script("pushtrue\niftrue L\n" + scoped + "L:\nreturnvoid"),
         script("pushtrue\niftrue L\n" + scoped + "popscope\nL:\nreturnvoid")},
        {"string_index_zero", kVerifyBadPoolIndex, script("pushstring #0\npop\nreturnvoid"),
         script("pushstring \"s\"\npop\nreturnvoid")},
        {"slot_of_foreign_type", kVerifyBadSlotAccess, script("pushbyte 1\ngetslot 1\npop\nreturnvoid"),
         script("getlocal_0\ngetslot 1\npop\nreturnvoid")},
        {"handler_target_inside_range", kVerifyBadHandlerRange, script("a:\nnop\nc:\nnop\nb:\nreturnvoid\n.try a b c"),
         script("a:\nnop\nb:\nnop\nc:\nreturnvoid\n.try a b c")},
        {"switch_on_boolean", kVerifyWrongType, script("pushtrue\nlookupswitch d [d]\nd:\nreturnvoid"),
         script("pushbyte 0\nlookupswitch d [d]\nd:\nreturnvoid")},
        {"runtime_name_of_wrong_type", kVerifyWrongType,
         script("getlocal_0\npushbyte 1\npushbyte 2\ngetproperty rt::[]\npop\nreturnvoid"),
         script("getlocal_0\npushbyte 1\npushbyte 2\ngetproperty {package(\"\")}::[]\npop\npop\nreturnvoid")},
        {"class_index", kVerifyBadClassIndex, script("pushnull\nnewclass #0\npop\nreturnvoid"),
         script("pushnull\npop\nreturnvoid")},
        {"static_call_argument_count", kVerifyArgumentCount,
         script("getlocal_0\ncallstatic g 0\npop\nreturnvoid", "", "", ".method g (int)\n"),
         script("getlocal_0\npushbyte 1\ncallstatic g 1\npop\nreturnvoid", "", "", ".method g (int)\n")},
        {"with_flag_merge", kVerifyWithMismatch,
         script(
             "pushtrue\niffalse W\ngetlocal_0\npushscope\njump J\nW:\ngetlocal_0\npushwith\nJ:\npopscope\nreturnvoid"),
         script("pushtrue\niffalse W\ngetlocal_0\npushscope\njump "
                "J\nW:\ngetlocal_0\npushscope\nJ:\npopscope\nreturnvoid")},
        {"callmethod_id_zero", kVerifyCallMethod, script("getlocal_0\ncallmethod 0 0\npop\nreturnvoid"),
         script("getlocal_0\ncallproperty x 0\npop\nreturnvoid")},
        {"callmethod_any_receiver", kVerifyMalformed, script("getlocal_1\ncallmethod 1 0\npop\nreturnvoid", "locals=2"),
         script("getlocal_1\ncallproperty x 0\npop\nreturnvoid", "locals=2")},
        {"callmethod_typed_receiver", kVerifyBadSlotAccess, script("getlocal_0\ncallmethod 1 0\npop\nreturnvoid"),
         script("getlocal_0\ncallproperty x 0\npop\nreturnvoid")},
        {"attribute_in_call", kVerifyAttributeName, script("getlocal_0\ncallproperty @x 0\npop\nreturnvoid"),
         script("getlocal_0\ncallproperty x 0\npop\nreturnvoid")},
        {"operand_beyond_u30", kVerifyMalformed, script(".bytes 0x2C 0x80 0x80 0x80 0x80 0x04\npop\nreturnvoid"),
         script(".bytes 0x2C 0x01\npop\nreturnvoid")},
        {"locals_no_code_can_name", kVerifyMalformed, script("returnvoid", "locals=0x7FFFFFF"),
         script("returnvoid", "locals=3")},
        {"parameters_fill_the_locals", kVerifyMalformed, withIntParameter(script("returnvoid", "locals=1")),
         withIntParameter(script("returnvoid", "locals=2"))},
        {"activation_without_flag", kVerifyNotAllowed, script("newactivation\npop\nreturnvoid"),
         script("newactivation\npop\nreturnvoid", "", " activation")},
        {"catch_without_handler", kVerifyNotAllowed, script("newcatch 0\npop\nreturnvoid"),
         script("a:\nnewcatch 0\npop\nb:\nreturnvoid\nc:\npop\nreturnvoid\n.try a b c")},
        {"global_slot_without_scope", kVerifyGlobalSlotWithoutScope, script("pushbyte 1\nsetglobalslot 1\nreturnvoid"),
         script(scoped + "pushbyte 1\nsetglobalslot 1\nreturnvoid")},
        {"hasnext2_one_local", kVerifyHasnext2SameLocal, script("hasnext2 1 1\npop\nreturnvoid", "locals=3"),
         script("pushbyte 0\nsetlocal_2\nhasnext2 1 2\npop\nreturnvoid", "locals=3")},
    };
}

class VerifierTest : public VerifierWorld {};

TEST_F(VerifierTest, EachRefusalHasItsIdAndATwinThatVerifies) {
    for (const Row& row : refusals()) {
        SCOPED_TRACE(row.name);
        VerifyOutcome bad = verifyScript(row.bad);
        EXPECT_EQ(bad.id, row.id);
        EXPECT_EQ(bad.errorClass, VerifyEnvironment::kVerifyError);
        VerifyOutcome good = verifyScript(row.good);
        EXPECT_EQ(good.id, 0);
    }
}

TEST_F(VerifierTest, AMethodNeedsABodyADeclarerAndAScope) {
    const std::string text =
        ".method main ()\n.method bare ()\n.method bound ()\n.method lone ()\n"
        ".script main\n  .trait method f id=0 method=bound\n"
        ".body main\nreturnvoid\n.end\n.body bound\nreturnvoid\n.end\n.body lone\nreturnvoid\n.end\n";
    AbcPool* pool = load(text);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(verify(pool->methods().get(1)).id, kVerifyNoBody);
    EXPECT_EQ(verify(pool->methods().get(3)).id, kVerifyNoDeclarer);
    EXPECT_EQ(verify(pool->methods().get(2)).id, kVerifyNoScopeChain);
    EXPECT_EQ(verify(pool->methods().get(0)).id, 0);
}

// A nested function is declared in the scope its creator had: before that it cannot be
// verified, after it sees the creator's scopes as its outer scopes. Created again in another
// scope it is refused.
TEST_F(VerifierTest, AFunctionTakesTheScopeOfTheCodeThatCreatesIt) {
    const std::string nested = ".method f ()\n.body f\ngetouterscope 0\npop\ngetlocal_0\npushscope\n"
                               "findpropstrict x\npop\nreturnvoid\n.end\n";
    AbcPool* pool = load(script("getlocal_0\npushscope\nnewfunction f\npop\nreturnvoid", "", "", nested));
    ASSERT_NE(pool, nullptr);
    MethodInfo* f = pool->methods().get(1);
    EXPECT_EQ(verify(f).id, kVerifyNoDeclarer);
    ASSERT_EQ(verify(pool->scripts().get(0)).id, 0);
    ASSERT_NE(f->declaringScope(), nullptr);
    EXPECT_EQ(f->declaringScope()->size(), 1);
    RecordingWriter recorder;
    EXPECT_EQ(verify(f, &recorder).id, 0);
    // Outer scope 0 is there to read, and the script's name is found as the script's definition.
    EXPECT_TRUE(recorder.emitted(kOp_getouterscope));
    EXPECT_TRUE(recorder.emitted(kOp_finddef));

    AbcPool* twice = load(
        script("getlocal_0\npushscope\nnewfunction f\npop\npopscope\nnewfunction f\npop\nreturnvoid", "", "", nested));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(verify(twice->scripts().get(0)).id, kVerifyMalformed);
}

// The states of the fault the header limits allowed: a few bytes of code declaring a frame of
// 2^27 - 1 entries verified with states of that size each.
TEST_F(VerifierTest, StatesAreSizedByWhatTheCodeCanUse) {
    const std::string code = "pushtrue\niftrue L\npushbyte 1\npop\nL:\nreturnvoid";
    ASSERT_EQ(verifyScript(script(code, "maxstack=0x7FFFFF0 maxscope=12")).id, 0);
    // Nine bytes of code: no depth can reach ten.
    EXPECT_LE(lastStackSize, 9u);
    EXPECT_LE(lastScopeSize, 9u);
    EXPECT_EQ(verifyScript(script(code, "maxstack=0x7FFFFFF maxscope=0x7FFFFFF")).id, 0);
    // Locals cannot be capped: their indexes are the code's. A frame beyond the states' budget
    // is refused.
    EXPECT_EQ(verifyScript(script(code, "locals=0x7FFFFFF")).id, kVerifyMalformed);
    EXPECT_EQ(verifyScript(script(code, "locals=9")).id, 0);
}

// Every label starts a block: thousands of them over thousands of locals would hold the
// product of the two in block states, and beyond the states' budget the body is refused.
TEST_F(VerifierTest, BlockStatesTogetherStayWithinABudget) {
    std::string labels;
    for (int i = 0; i < 4200; ++i) labels += "label\n";
    EXPECT_EQ(verifyScript(script(labels + "returnvoid", "locals=4100")).id, kVerifyMalformed);
    EXPECT_EQ(verifyScript(script(labels + "returnvoid", "locals=3000")).id, 0);
}

struct MergeRow {
    const char* name;
    const char* thenValue;
    const char* elseValue;
    int32_t builtin;  // the merged type, kBuiltinAny for the any type
    uint16_t storage;
    uint8_t notNull;
};

TEST_F(VerifierTest, MergesKeepWhatBothPathsShare) {
    const MergeRow rows[] = {
        {"string_and_null", "pushstring \"s\"", "pushnull", kBuiltinString, 1u << Traits::kStoreString, 0},
        {"int_and_null", "pushbyte 1", "pushnull", kBuiltinAny,
         (1u << Traits::kStoreInt) | (1u << Traits::kStoreObject), 0},
        {"two_classes", "pushstring \"s\"", "pushbyte 1", kBuiltinObject,
         (1u << Traits::kStoreString) | (1u << Traits::kStoreInt), 1},
        {"any_and_string", "getlocal_1", "pushstring \"s\"", kBuiltinAny,
         (1u << Traits::kStoreAtom) | (1u << Traits::kStoreString), 0},
    };
    for (const MergeRow& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingWriter recorder;
        std::string code = std::string("pushtrue\niffalse E\n") + row.thenValue + "\njump J\nE:\n" + row.elseValue +
                           "\nJ:\npop\nreturnvoid";
        ASSERT_EQ(verifyScript(script(code, "locals=2"), &recorder).id, 0);
        ASSERT_FALSE(recorder.blocks.empty());
        const RecordingWriter::Block& join = recorder.blocks.back();
        ASSERT_EQ(join.stackDepth, 1u);
        Traits* expected = row.builtin == kBuiltinAny ? nullptr : core()->builtinType(row.builtin + 1);
        EXPECT_EQ(join.stackTop.traits, expected);
        EXPECT_EQ(join.stackTop.storage, row.storage);
        EXPECT_EQ(join.stackTop.notNull, row.notNull);
    }
}

// A forward branch into the middle of a run that was verified already: that run must stop
// there and bring its state to the new block, which then holds both paths' local 1.
TEST_F(VerifierTest, ABranchIntoAVerifiedRunQueuesThatRunAgain) {
    const std::string code = "pushtrue\niftrue B\nreturnvoid\n"
                             "A:\nlabel\npushbyte 3\nsetlocal_1\npushfalse\niftrue X\nreturnvoid\n"
                             "B:\npushstring \"s\"\nsetlocal_1\npushfalse\niftrue A\n"
                             "X:\nreturnvoid";
    RecordingWriter recorder;
    ASSERT_EQ(verifyScript(script(code, "locals=2"), &recorder).id, 0);
    ASSERT_FALSE(recorder.blocks.empty());
    EXPECT_EQ(recorder.blocks.back().local1.traits, core()->builtinType(kBuiltinObject + 1));
    // A loop whose code starts with its label verifies; so does its twin that enters it.
    EXPECT_EQ(verifyScript(script("L:\nlabel\npushfalse\niftrue L\nreturnvoid")).id, 0);
}

TEST_F(VerifierTest, DeadCodeIsNeverChecked) {
    EXPECT_EQ(verifyScript(script("returnvoid\n.bytes 0xFF 0x00")).id, 0);
    EXPECT_EQ(verifyScript(script("pushfalse\niftrue D\nreturnvoid\nD:\n.bytes 0xFF 0x00")).id, kVerifyIllegalOpcode);
}

TEST_F(VerifierTest, WritersSeeTheFormsTheVerifierChose) {
    struct FormRow {
        const char* name;
        std::string code;
        uint8_t expected;
    };
    const FormRow rows[] = {
        {"nop_forms", "bkpt\ntimestamp\nreturnvoid", kOp_nop},
        {"load_with_sign_extension", "pushbyte 0\nli8\nsxi8\npop\nreturnvoid", 0x33},
        {"name_no_script_defines", "getlocal_0\npushscope\nfindpropstrict nowhere\npop\nreturnvoid", 0x5B},
        {"own_script_definition", "getlocal_0\npushscope\nfindpropstrict x\npop\nreturnvoid", kOp_getglobalscope},
        {"bound_slot_read", "getlocal_0\ngetproperty x\npop\nreturnvoid", kOp_getslot},
        {"bound_slot_write", "getlocal_0\npushbyte 1\nsetproperty x\nreturnvoid", kOp_setslot},
    };
    for (const FormRow& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingWriter recorder;
        ASSERT_EQ(verifyScript(script(row.code), &recorder).id, 0);
        EXPECT_TRUE(recorder.emitted(row.expected));
    }
    RecordingWriter recorder;
    ASSERT_EQ(verifyScript(script("pushbyte 0\nli8\npop\nreturnvoid"), &recorder).id, 0);
    EXPECT_TRUE(recorder.emitted(kOp_li8));
}

// A file with a class C whose method m returns int, and a script initializer that takes a C.
std::string withClass(const std::string& code) {
    return ".method main (C)\n.method ctor ()\n.method cinit ()\n.method mm (int) : int\n"
           ".class C C extends Object init=ctor cinit=cinit\n  .trait method m method=mm\n"
           ".script main\n  .trait class C id=1 class=C\n"
           ".body ctor\nreturnvoid\n.end\n.body cinit\nreturnvoid\n.end\n"
           ".body mm\npushbyte 1\nreturnvalue\n.end\n"
           ".body main locals=3\n" +
           code + "\n.end\n";
}

TEST_F(VerifierTest, CallsOfABoundMethodGoByDispatchIndex) {
    struct CallRow {
        const char* name;
        std::string code;
        uint8_t expected;
        uint8_t absent;
    };
    const CallRow rows[] = {
        {"bound", "getlocal_1\npushbyte 2\ncallproperty m 1\npop\nreturnvoid", kOp_callmethod, kOp_callproperty},
        {"bound_void", "getlocal_1\npushbyte 2\ncallpropvoid m 1\nreturnvoid", kOp_callmethod, kOp_callpropvoid},
        // Outside the accepted argument counts the call stays late-bound.
        {"too_many_arguments", "getlocal_1\npushbyte 1\npushbyte 2\ncallproperty m 2\npop\nreturnvoid",
         kOp_callproperty, kOp_callmethod},
        {"unknown_receiver", "getlocal_2\npushbyte 2\ncallproperty m 1\npop\nreturnvoid", kOp_callproperty,
         kOp_callmethod},
    };
    for (const CallRow& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingWriter recorder;
        ASSERT_EQ(verifyScript(withClass(row.code), &recorder).id, 0);
        EXPECT_TRUE(recorder.emitted(row.expected));
        EXPECT_FALSE(recorder.emitted(row.absent));
    }
    // The bound call's result is typed: an int needs no conversion to be pushed as a switch index.
    EXPECT_EQ(
        verifyScript(withClass("getlocal_1\npushbyte 2\ncallproperty m 1\nlookupswitch d [d]\nd:\nreturnvoid")).id, 0);
    EXPECT_EQ(
        verifyScript(withClass("getlocal_2\npushbyte 2\ncallproperty m 1\nlookupswitch d [d]\nd:\nreturnvoid")).id,
        kVerifyWrongType);
}

// Super access needs a base type: a class without one has none to call.
TEST_F(VerifierTest, SuperAccessNeedsABaseType) {
    const std::string text = ".method main ()\n.method ctor ()\n.method cinit ()\n"
                             ".class C C extends BASE init=ctor cinit=cinit\n"
                             ".script main\n  .trait class C id=1 class=C\n"
                             ".body cinit\nreturnvoid\n.end\n.body main\nreturnvoid\n.end\n"
                             ".body ctor\ngetlocal_0\nconstructsuper 0\nreturnvoid\n.end\n";
    auto withBase = [&](const char* base) {
        std::string t = text;
        return t.replace(t.find("BASE"), 4, base);
    };
    AbcPool* pool = load(withBase("*"));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(verify(pool->methods().get(1)).id, kVerifyNoBaseType);
    AbcPool* twin = load(withBase("Object"));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(verify(twin->methods().get(1)).id, 0);
}

// A name that two namespaces of a set bind differently is refused with its error and class;
// the same code naming one of them is accepted.
TEST_F(VerifierTest, AmbiguousNamesAreRefusedByTheirKind) {
    const std::string classes = ".method ca ()\n.method caa ()\n.method cb ()\n.method cbb ()\n"
                                ".class CA a::C extends Object init=ca cinit=caa\n"
                                ".class CB b::C extends Object init=cb cinit=cbb\n"
                                ".body ca\nreturnvoid\n.end\n.body caa\nreturnvoid\n.end\n"
                                ".body cb\nreturnvoid\n.end\n.body cbb\nreturnvoid\n.end\n";
    struct Row {
        const char* name;
        std::string traits;
        std::string code;
        const char* ambiguous;
        const char* single;
        int32_t id;
        int32_t errorClass;
    };
    const Row rows[] = {
        {"property", "  .trait slot a::y id=1 type=int\n  .trait slot b::y id=2 type=int\n",
         "getlocal_0\ngetproperty {a, b}::y", "{a, b}::y", "a::y", kVerifyAmbiguousName, VerifyEnvironment::kTypeError},
        {"type", "  .trait class a::C id=1 class=CA\n  .trait class b::C id=2 class=CB\n", "pushnull\ncoerce {a, b}::C",
         "{a, b}::C", "b::C", kAmbiguousBindingError, VerifyEnvironment::kReferenceError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = ".ns a package \"a\"\n.ns b package \"b\"\n.method main ()\n" + classes +
                                 ".script main\n" + row.traits + ".body main\n" + row.code +
                                 "\npop\nreturnvoid\n.end\n";
        VerifyOutcome outcome = verifyScript(text);
        EXPECT_EQ(outcome.id, row.id);
        EXPECT_EQ(outcome.errorClass, row.errorClass);
        std::string one = text;
        one.replace(one.find(row.ambiguous), std::string(row.ambiguous).size(), row.single);
        EXPECT_EQ(verifyScript(one).id, 0);
    }
}

// A loop head inside a try range can be reached with any state of the loop, so its handlers
// are reached from it even though nothing there throws.
TEST_F(VerifierTest, ALoopHeadInATryRangeReachesItsHandlers) {
    RecordingWriter recorder;
    ASSERT_EQ(verifyScript(script("a:\nlabel\npushfalse\niftrue a\nb:\nreturnvoid\nc:\npop\nreturnvoid\n.try a b c"),
                           &recorder)
                  .id,
              0);
    bool handlerVerified = false;
    for (const RecordingWriter::Block& b : recorder.blocks) handlerVerified |= b.offset == 7 && b.stackDepth == 1;
    EXPECT_TRUE(handlerVerified);
    // Without the loop nothing in the range throws: the handler is never reached.
    RecordingWriter straight;
    ASSERT_EQ(
        verifyScript(script("a:\nlabel\npushfalse\npop\nb:\nreturnvoid\nc:\npop\nreturnvoid\n.try a b c"), &straight)
            .id,
        0);
    for (const RecordingWriter::Block& b : straight.blocks) EXPECT_NE(b.offset, 4u);
}

TEST_F(VerifierTest, ResultTypesFollowTheOperands) {
    struct TypeRow {
        const char* name;
        std::string code;
        uint8_t opcode;
        int32_t builtin;  // kBuiltinAny for none
    };
    const TypeRow rows[] = {
        {"string_plus_anything", "pushstring \"s\"\ngetlocal_1\nadd\npop\nreturnvoid", kOp_add, kBuiltinString},
        {"int_plus_number", "pushbyte 1\npushnan\nadd\npop\nreturnvoid", kOp_add, kBuiltinNumber},
        {"untyped_plus_untyped", "getlocal_1\ngetlocal_1\nadd\npop\nreturnvoid", kOp_add, kBuiltinObject},
        {"nullable_string_plus_int", "pushnull\ncoerce_s\npushbyte 1\nadd\npop\nreturnvoid", kOp_add, kBuiltinObject},
        {"compare_converts", "pushbyte 1\ngetlocal_1\nlessthan\npop\nreturnvoid", kOp_lessthan, kBuiltinBoolean},
    };
    for (const TypeRow& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingWriter recorder;
        ASSERT_EQ(verifyScript(script(row.code, "locals=2"), &recorder).id, 0);
        Traits* expected = row.builtin == kBuiltinAny ? nullptr : core()->builtinType(row.builtin + 1);
        EXPECT_EQ(recorder.typeOf(row.opcode), expected);
    }
    // A value already of the type needs no astype; another value does.
    RecordingWriter same;
    ASSERT_EQ(verifyScript(script("pushstring \"s\"\nastype String\npop\nreturnvoid"), &same).id, 0);
    EXPECT_FALSE(same.emitted(kOp_astype));
    RecordingWriter other;
    ASSERT_EQ(verifyScript(script("getlocal_1\nastype String\npop\nreturnvoid", "locals=2"), &other).id, 0);
    EXPECT_TRUE(other.emitted(kOp_astype));
}

// The rest array used only through its length and by index is left uncreated; any other use,
// or a value that once held it, leaves it made.
TEST_F(VerifierTest, TheRestArrayIsLazyOnlyWhileItIsReadInPlace) {
    struct RestRow {
        const char* name;
        std::string code;
        bool lazy;
        uint8_t rewritten;  // 0 when no read is rewritten
    };
    const RestRow rows[] = {
        {"length", "getlocal_1\ngetproperty length\npop\nreturnvoid", true, 0xF4},
        {"indexed", "getlocal_1\npushbyte 0\ngetproperty {package(\"\")}::[]\npop\nreturnvoid", true, 0xF5},
        {"stored_elsewhere", "getlocal_1\nsetlocal_2\nreturnvoid", false, 0},
        {"passed_on", "getlocal_0\ngetlocal_1\ncallpropvoid x 1\nreturnvoid", false, 0},
        {"across_a_branch", "getlocal_1\npushtrue\niftrue L\nL:\npop\nreturnvoid", false, 0},
        // The stack slot that held the array holds the receiver next: its length is its own.
        {"slot_reused", "getlocal_1\npop\ngetlocal_0\ngetproperty length\npop\nreturnvoid", true, 0},
    };
    for (const RestRow& row : rows) {
        SCOPED_TRACE(row.name);
        AbcPool* pool = load(script(row.code, "locals=3", " rest"));
        ASSERT_NE(pool, nullptr);
        MethodInfo* m = pool->scripts().get(0);
        RecordingWriter recorder;
        ASSERT_EQ(verify(m, &recorder).id, 0);
        EXPECT_EQ((m->flags() & Verifier::kLazyRest) != 0, row.lazy);
        EXPECT_EQ(recorder.emitted(0xF4) || recorder.emitted(0xF5), row.rewritten != 0);
        if (row.rewritten != 0) EXPECT_TRUE(recorder.emitted(row.rewritten));
    }
    AbcPool* plain = load(script("getlocal_0\npop\nreturnvoid"));
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(verify(plain->scripts().get(0)).id, 0);
    EXPECT_EQ(plain->scripts().get(0)->flags() & Verifier::kLazyRest, 0u);
}

TEST_F(VerifierTest, HandlersAreReadWithTheirTypes) {
    AbcPool* pool = load(script("a:\ndebugline 1\nb:\nreturnvoid\nc:\npop\nreturnvoid\n.try a b c type=int"));
    ASSERT_NE(pool, nullptr);
    RecordingWriter recorder;
    ASSERT_EQ(verify(pool->scripts().get(0), &recorder).id, 0);
    ASSERT_NE(lastHandlers, nullptr);
    ASSERT_EQ(lastHandlers->count(), 1);
    EXPECT_EQ(lastHandlers->handler(0).type, core()->builtinType(kBuiltinInt + 1));
    // The handler's block starts with the thrown value typed by the handler.
    ASSERT_FALSE(recorder.blocks.empty());
    EXPECT_EQ(recorder.blocks.back().stackTop.traits, core()->builtinType(kBuiltinInt + 1));
    EXPECT_EQ(recorder.blocks.back().stackTop.notNull, 1);
}

}  // namespace

namespace {

// A closure made in a catch block, over the catch scope: its declaring scope names the catch
// scope's type, so a second verification of the creator must meet the same type. The refused
// twin fails only in the second pass, after the closure was captured: a branch into the middle
// of an instruction (the pushbyte operand decodes as pushtrue) makes two runs overlap.
std::string catchClosure(const std::string& tail) {
    return ".method main ()\n.method f ()\n.script main\n  .trait slot x id=1 type=int\n"
           ".body main locals=2\na:\npushbyte 1\nthrow\nb:\nc:\nnewcatch 0\ndup\npushscope\nswap\nsetslot 1\n"
           "newfunction f\npop\npopscope\n" +
           tail + "\n.try a b c name=e\n.end\n.body f\nreturnvoid\n.end\n";
}

}  // namespace

TEST_F(VerifierTest, ASecondVerificationMeetsTheSameCatchScopes) {
    struct TwiceRow {
        const char* name;
        std::string text;
        int32_t id;
    };
    const TwiceRow rows[] = {
        {"verifies", catchClosure("returnvoid"), 0},
        {"overlapping_runs", catchClosure("pushtrue\niftrue 1\npushbyte 38\npop\nreturnvoid"), kVerifyBadTarget},
    };
    for (const TwiceRow& row : rows) {
        SCOPED_TRACE(row.name);
        AbcPool* pool = load(row.text);
        ASSERT_NE(pool, nullptr);
        MethodInfo* main = pool->scripts().get(0);
        EXPECT_EQ(verify(main).id, row.id);
        ExceptionHandlerTable* first = main->exceptions();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(pool->methods().get(1)->declaringScope(), nullptr);
        EXPECT_EQ(verify(main).id, row.id);
        EXPECT_EQ(verify(main).id, row.id);
        EXPECT_EQ(main->exceptions(), first);
        EXPECT_NE(first->handler(0).scopeTraits, core()->builtinType(kBuiltinObject + 1));
    }
}

// A handler table an error cut short is read again in full by the next verification.
TEST_F(VerifierTest, AHandlerTableCutShortIsReadAgain) {
    AbcPool* pool = load(script("a:\nnop\nb:\nreturnvoid\nc:\npop\nreturnvoid\n.try a b c type=int\n"
                                ".try a b c type=NoSuchType"));
    ASSERT_NE(pool, nullptr);
    MethodInfo* main = pool->scripts().get(0);
    constexpr int32_t kTypeNotFound = 1014;
    EXPECT_EQ(verify(main).id, kTypeNotFound);
    EXPECT_EQ(verify(main).id, kTypeNotFound);
}

namespace {

// A file with a class C and a script initializer that reads v[i] of a Vector.<C> v by an int i
// (or, with index String, by a String).
std::string vectorElementRead(const char* index) {
    return std::string(".method main (Vector.<C>, ") + index +
           ")\n.method ctor ()\n.method cinit ()\n"
           ".class C C extends Object init=ctor cinit=cinit\n"
           ".script main\n  .trait class C id=1 class=C\n"
           ".body ctor\nreturnvoid\n.end\n.body cinit\nreturnvoid\n.end\n"
           ".body main locals=3\ngetlocal_1\ngetlocal_2\ngetproperty {package(\"\")}::[]\npop\nreturnvoid\n.end\n";
}

// An element of a vector of a class read by a number has the element type where the content's
// compatibility flags say so, and no type otherwise or by another index.
TEST_F(VerifierTest, ElementsOfAClassVectorHaveItsTypeUnderTheirCompatibilityFlag) {
    CompatFlags& flags = core()->defaultBugCompatibility();
    const uint16_t saved = flags.word1;
    struct Case {
        const char* name;
        const char* index;
        bool flag;
        bool typed;
    };
    const Case cases[] = {
        {"int_index", "int", true, true},
        {"uint_index", "uint", true, true},
        {"number_index", "Number", true, true},
        {"string_index", "String", true, false},
        {"int_index_without_the_flag", "int", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flags.word1 = c.flag ? static_cast<uint16_t>(saved | CompatFlags::kTypedVectorElements)
                             : static_cast<uint16_t>(saved & ~CompatFlags::kTypedVectorElements);
        RecordingWriter recorder;
        ASSERT_EQ(verifyScript(vectorElementRead(c.index), &recorder).id, 0);
        ASSERT_TRUE(recorder.emitted(kOp_getproperty));
        Traits* type = recorder.typeOf(kOp_getproperty);
        if (c.typed) {
            ASSERT_NE(type, nullptr);
            EXPECT_TRUE(type->name() != nullptr && type->name()->equalsLatin1("C"));
        } else {
            EXPECT_EQ(type, nullptr);
        }
    }
    flags.word1 = saved;
}

}  // namespace
