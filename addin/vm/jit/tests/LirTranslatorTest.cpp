// Assembled methods, run by the interpreter and translated to LIR and run in the LIR evaluator:
// both must give the same value.
#include "vm/exec/testing/InterpreterWorld.h"
#include "vm/exec/ToplevelVerifyEnvironment.h"
#include "vm/exec/Verifier.h"
#include "vm/jit/LirTranslator.h"
#include "vm/lir/testing/LirEvaluator.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// An argument of the method under test: an int or a Number.
struct Arg {
    bool isDouble;
    double d;
    int32_t i;
};
Arg I(int32_t v) { return Arg{false, 0, v}; }
Arg D(double v) { return Arg{true, v, 0}; }

struct Row {
    const char* name;
    const char* signature;  // of f, e.g. "(int, int) : int"
    const char* body;
    std::vector<Arg> args;
    const char* limits = "";
};

std::string file(const Row& row) {
    std::string push;
    for (const Arg& a : row.args) {
        if (a.isDouble && std::isnan(a.d)) {
            push += "pushnan\n";
        } else if (a.isDouble) {
            char text[64];
            std::snprintf(text, sizeof text, "pushdouble %.17g\n", a.d);
            push += text;
            if (std::strchr(text, '.') == nullptr && std::strchr(text, 'e') == nullptr && std::isfinite(a.d)) {
                push.insert(push.size() - 1, ".0");
            }
        } else {
            push += "pushint " + std::to_string(a.i) + "\n";
        }
    }
    return ".method main ()\n.method f " + std::string(row.signature) +
           "\n.script main\n.body main\ngetlocal_0\npushscope\nnewfunction f\npushnull\n" + push + "call " +
           std::to_string(row.args.size()) + "\nreturnvalue\n.end\n.body f " + row.limits +
           "\n" + row.body + "\n.end\n";
}

[[gnu::noinline]] bool verifyInto(ZvmCore* core, Verifier* verifier, LirTranslator* translator) {
    return runInFrame(core, [&] { verifier->verify(translator); });
}

class LirTranslatorTest : public InterpreterWorld {
protected:
    // Numbers as "number 5", "number -0", "number NaN", whether held as an integer atom or a
    // boxed double (the interpreter keeps integral results as integer atoms, the translation
    // answers the declared type); anything else in the world's typed form.
    std::string numeric(Atom a) {
        if (atomKind(a) != kIntegerType && atomKind(a) != kDoubleType) return typed(a);
        double d = atomKind(a) == kIntegerType ? static_cast<double>(atomToInt(a)) : ZvmCore::atomToDouble(a);
        if (std::isnan(d)) return "number NaN";
        char text[40];
        std::snprintf(text, sizeof text, "number %.17g", d);
        return text;
    }
    // The interpreter's result and the evaluated translation's, in the typed form.
    std::pair<std::string, std::string> both(const Row& row) {
        AbcPool* pool = load(file(row));
        if (pool == nullptr) return {"(not loaded)", ""};
        std::string interpreted = runLoaded(pool, [this](Atom a) { return numeric(a); });
        return {interpreted, translated(pool->methods().get(1), row.args)};
    }

    std::unique_ptr<LirTranslator> translate(MethodInfo* method) {
        method->resolveSignature(toplevel);
        MethodSignature* signature = method->getMethodSignature();
        auto translator = std::make_unique<LirTranslator>(method, signature, LirConfig::fromJitFlags(1));
        ToplevelVerifyEnvironment env(core(), toplevel, nullptr);
        Verifier verifier(method, signature, &env);
        if (!verifyInto(core(), &verifier, translator.get())) return nullptr;
        return translator;
    }

    std::string translated(MethodInfo* method, const std::vector<Arg>& args) {
        std::unique_ptr<LirTranslator> translator = translate(method);
        if (translator == nullptr) return "(refused by the verifier)";
        if (translator->unit() == nullptr) return "(not translated)";
        std::vector<uint64_t> area(args.size() + 1, 0);
        for (size_t k = 0; k < args.size(); ++k) {
            if (args[k].isDouble) {
                std::memcpy(&area[k + 1], &args[k].d, sizeof(double));
            } else {
                area[k + 1] = static_cast<uint64_t>(static_cast<int64_t>(args[k].i));
            }
        }
        LirEvalInput input;
        input.params = {0, static_cast<int64_t>(args.size()), reinterpret_cast<int64_t>(area.data())};
        input.memory = {LirMemoryRange{reinterpret_cast<uint8_t*>(area.data()), area.size() * sizeof(uint64_t)}};
        LirEvalResult r = LirEvaluator::run(*translator->unit(), input);
        if (r.outcome != LirEvalResult::kReturned) return "fault: " + r.fault;
        Traits* returns = method->getMethodSignature()->returnTraits();
        BuiltinType type = returns != nullptr ? returns->builtinType() : kBuiltinAny;
        switch (type) {
            case kBuiltinInt: return numeric(ZvmCore::intToAtom(r.value.i32));
            case kBuiltinUint: return numeric(ZvmCore::uintToAtom(static_cast<uint32_t>(r.value.i32)));
            case kBuiltinBoolean: return r.value.i32 != 0 ? "true" : "false";
            case kBuiltinNumber: return numeric(keepAtom(core()->doubleToAtom(r.value.d)));
            default: return "(untyped result)";
        }
    }
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row per opcode the translator lowers, with the operands where it can go wrong.
std::vector<Row> valueRows() {
    return {
        {"pushbyte_is_signed", "() : int", "pushbyte -5\nreturnvalue", {}},
        {"pushshort_is_signed", "() : int", "pushshort 65535\nreturnvalue", {}},
        {"getlocal_setlocal", "(int, int) : int", "getlocal_2\nsetlocal_3\ngetlocal_3\nreturnvalue", {I(1), I(9)},
         "locals=4"},
        {"getlocal_setlocal_wide", "(int) : int", "getlocal_1\nsetlocal 5\ngetlocal 5\nreturnvalue", {I(-7)},
         "locals=6"},
        {"dup_pop", "(int) : int", "getlocal_1\ndup\nadd_i\npushbyte 3\npop\nreturnvalue", {I(21)}},
        {"swap", "(int, int) : int", "getlocal_1\ngetlocal_2\nswap\nsubtract_i\nreturnvalue", {I(10), I(3)}},
        {"add_i_wraps", "(int, int) : int", "getlocal_1\ngetlocal_2\nadd_i\nreturnvalue", {I(2147483647), I(1)}},
        {"subtract_i_wraps", "(int, int) : int", "getlocal_1\ngetlocal_2\nsubtract_i\nreturnvalue",
         {I(-2147483647 - 1), I(1)}},
        {"multiply_i_wraps", "(int, int) : int", "getlocal_1\ngetlocal_2\nmultiply_i\nreturnvalue",
         {I(65536), I(65537)}},
        {"negate_i_of_min", "(int) : int", "getlocal_1\nnegate_i\nreturnvalue", {I(-2147483647 - 1)}},
        {"increment_i", "(int) : int", "getlocal_1\nincrement_i\nreturnvalue", {I(2147483647)}},
        {"decrement_i", "(int) : int", "getlocal_1\ndecrement_i\nreturnvalue", {I(-2147483647 - 1)}},
        {"inclocal_i", "(int) : int", "inclocal_i 1\ninclocal_i 1\ngetlocal_1\nreturnvalue", {I(40)}},
        {"declocal_i", "(int) : int", "declocal_i 1\ngetlocal_1\nreturnvalue", {I(0)}},
        {"bitand", "(int, int) : int", "getlocal_1\ngetlocal_2\nbitand\nreturnvalue", {I(0x0FF0), I(-256)}},
        {"bitor", "(int, int) : int", "getlocal_1\ngetlocal_2\nbitor\nreturnvalue", {I(0x0F), I(-256)}},
        {"bitxor", "(int, int) : int", "getlocal_1\ngetlocal_2\nbitxor\nreturnvalue", {I(-1), I(5)}},
        {"bitnot", "(int) : int", "getlocal_1\nbitnot\nreturnvalue", {I(0)}},
        {"lshift_count_masked", "(int, int) : int", "getlocal_1\ngetlocal_2\nlshift\nreturnvalue", {I(3), I(33)}},
        {"rshift_keeps_sign", "(int, int) : int", "getlocal_1\ngetlocal_2\nrshift\nreturnvalue", {I(-16), I(2)}},
        {"urshift_is_uint", "(int, int) : uint", "getlocal_1\ngetlocal_2\nurshift\nreturnvalue", {I(-16), I(0)}},
        {"add_ints_is_number", "(int, int) : Number", "getlocal_1\ngetlocal_2\nadd\nreturnvalue",
         {I(2147483647), I(1)}},
        {"add_numbers", "(Number, int) : Number", "getlocal_1\ngetlocal_2\nadd\nreturnvalue", {D(0.5), I(-3)}},
        {"subtract", "(Number, Number) : Number", "getlocal_1\ngetlocal_2\nsubtract\nreturnvalue", {D(0.25), D(1)}},
        {"multiply_to_minus_zero", "(int, int) : Number", "getlocal_1\ngetlocal_2\nmultiply\nreturnvalue",
         {I(0), I(-1)}},
        {"divide_by_zero", "(int, int) : Number", "getlocal_1\ngetlocal_2\ndivide\nreturnvalue", {I(-1), I(0)}},
        {"divide_to_fraction", "(int, int) : Number", "getlocal_1\ngetlocal_2\ndivide\nreturnvalue", {I(1), I(4)}},
        {"negate_zero", "(Number) : Number", "getlocal_1\nnegate\nreturnvalue", {D(0)}},
        {"increment", "(Number) : Number", "getlocal_1\nincrement\nreturnvalue", {D(1.5)}},
        {"decrement", "(Number) : Number", "getlocal_1\ndecrement\nreturnvalue", {D(-0.5)}},
        {"pushnan", "() : Number", "pushnan\nreturnvalue", {}},
        {"pushtrue_not", "() : Boolean", "pushtrue\nnot\nreturnvalue", {}},
        {"pushfalse_not", "() : Boolean", "pushfalse\nnot\nreturnvalue", {}},
        {"add_i_of_doubles_uses_toint32", "(Number, Number) : int", "getlocal_1\ngetlocal_2\nadd_i\nreturnvalue",
         {D(4294967297.0), D(1.5)}},
        {"number_to_uint_of_minus_one", "(Number) : uint", "getlocal_1\nreturnvalue", {D(-1)}},
        {"number_to_int_of_nan", "(Number) : int", "getlocal_1\nreturnvalue", {D(kNaN)}},
        {"int_widened_to_number", "(int) : Number", "getlocal_1\nreturnvalue", {I(-3)}},
    };
}

std::vector<Row> compareRows() {
    const char* lt = "getlocal_1\ngetlocal_2\nlessthan\nreturnvalue";
    const char* le = "getlocal_1\ngetlocal_2\nlessequals\nreturnvalue";
    const char* gt = "getlocal_1\ngetlocal_2\ngreaterthan\nreturnvalue";
    const char* ge = "getlocal_1\ngetlocal_2\ngreaterequals\nreturnvalue";
    const char* eq = "getlocal_1\ngetlocal_2\nequals\nreturnvalue";
    const char* seq = "getlocal_1\ngetlocal_2\nstrictequals\nreturnvalue";
    return {
        {"lessthan_ints", "(int, int) : Boolean", lt, {I(-1), I(1)}},
        {"lessthan_nan", "(Number, Number) : Boolean", lt, {D(kNaN), D(1)}},
        {"lessthan_mixed", "(int, Number) : Boolean", lt, {I(2), D(2.5)}},
        {"lessequals_equal", "(int, int) : Boolean", le, {I(4), I(4)}},
        {"lessequals_nan", "(Number, Number) : Boolean", le, {D(kNaN), D(kNaN)}},
        {"greaterthan_ints", "(int, int) : Boolean", gt, {I(5), I(-5)}},
        {"greaterthan_nan", "(Number, int) : Boolean", gt, {D(kNaN), I(0)}},
        {"greaterequals_equal", "(Number, Number) : Boolean", ge, {D(-0.0), D(0)}},
        {"greaterequals_less", "(int, int) : Boolean", ge, {I(-5), I(5)}},
        {"equals_int_number", "(int, Number) : Boolean", eq, {I(3), D(3)}},
        {"equals_nan", "(Number, Number) : Boolean", eq, {D(kNaN), D(kNaN)}},
        {"strictequals_zeros", "(Number, Number) : Boolean", seq, {D(-0.0), D(0)}},
        {"strictequals_ints", "(int, int) : Boolean", seq, {I(7), I(8)}},
        {"uint_beside_int", "(uint, int) : Boolean", lt, {I(-1), I(1)}},
    };
}

// f answers 1 when the branch is taken, 0 when it falls through.
std::string branch(const char* op) {
    return std::string("getlocal_1\ngetlocal_2\n") + op + " T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue";
}

std::vector<Row> branchRows() {
    static const std::string iflt = branch("iflt"), ifnlt = branch("ifnlt"), ifle = branch("ifle"),
                             ifnle = branch("ifnle"), ifgt = branch("ifgt"), ifngt = branch("ifngt"),
                             ifge = branch("ifge"), ifnge = branch("ifnge"), ifeq = branch("ifeq"),
                             ifne = branch("ifne"), ifstricteq = branch("ifstricteq"), ifstrictne = branch("ifstrictne");
    const char* num = "(Number, Number) : int";
    const char* ints = "(int, int) : int";
    return {
        {"iflt_taken", ints, iflt.c_str(), {I(1), I(2)}},
        {"iflt_nan_falls", num, iflt.c_str(), {D(kNaN), D(2)}},
        {"ifnlt_nan_taken", num, ifnlt.c_str(), {D(kNaN), D(2)}},
        {"ifnlt_falls", ints, ifnlt.c_str(), {I(1), I(2)}},
        {"ifle_equal", ints, ifle.c_str(), {I(2), I(2)}},
        {"ifnle_nan_taken", num, ifnle.c_str(), {D(1), D(kNaN)}},
        {"ifgt_taken", num, ifgt.c_str(), {D(3), D(2)}},
        {"ifngt_nan_taken", num, ifngt.c_str(), {D(kNaN), D(0)}},
        {"ifge_equal", num, ifge.c_str(), {D(-0.0), D(0)}},
        {"ifnge_taken", ints, ifnge.c_str(), {I(1), I(2)}},
        {"ifeq_mixed", "(int, Number) : int", ifeq.c_str(), {I(2), D(2)}},
        {"ifne_nan_taken", num, ifne.c_str(), {D(kNaN), D(kNaN)}},
        {"ifstricteq_falls", ints, ifstricteq.c_str(), {I(2), I(3)}},
        {"ifstrictne_taken", ints, ifstrictne.c_str(), {I(2), I(3)}},
        {"iftrue_of_int", "(int) : int", "getlocal_1\niftrue T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue",
         {I(-4)}},
        {"iffalse_of_nan", "(Number) : int",
         "getlocal_1\niffalse T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue", {D(kNaN)}},
        {"iftrue_of_minus_zero", "(Number) : int",
         "getlocal_1\niftrue T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue", {D(-0.0)}},
        {"jump_forward", "() : int", "jump T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue", {}},
        // Sum of 1..n: a backward branch to a loop head, and a forward jump into the test.
        {"loop_sum", "(int) : int",
         "pushbyte 0\nsetlocal_2\njump C\nL:\nlabel\ngetlocal_2\ngetlocal_1\nadd_i\nsetlocal_2\ndeclocal_i 1\n"
         "C:\ngetlocal_1\npushbyte 0\nifgt L\ngetlocal_2\nreturnvalue",
         {I(100)}, "locals=3"},
    };
}

TEST_F(LirTranslatorTest, ValueOpcodesComputeWhatTheInterpreterComputes) {
    for (const Row& row : valueRows()) {
        auto [interpreted, translated] = both(row);
        EXPECT_EQ(translated, interpreted) << row.name;
    }
}

TEST_F(LirTranslatorTest, ComparisonsComputeWhatTheInterpreterComputes) {
    for (const Row& row : compareRows()) {
        auto [interpreted, translated] = both(row);
        EXPECT_EQ(translated, interpreted) << row.name;
    }
}

TEST_F(LirTranslatorTest, BranchesGoWhereTheInterpreterGoes) {
    for (const Row& row : branchRows()) {
        auto [interpreted, translated] = both(row);
        EXPECT_EQ(translated, interpreted) << row.name;
    }
}

TEST_F(LirTranslatorTest, IncrementOfAnOutOfRangeNumberConvertsByToInt32) {
    // Both convert the operand with ToInt32 before the step, so they agree outside int32 too.
    Row row{"increment_i_of_3e9", "(Number) : int", "getlocal_1\nincrement_i\nreturnvalue", {D(3e9)}};
    auto [interpreted, translated] = both(row);
    EXPECT_EQ(interpreted, "number -1294967295");
    EXPECT_EQ(translated, interpreted);
}

TEST_F(LirTranslatorTest, AnInstructionItCannotLowerLeavesTheMethodInterpreted) {
    // A string constant needs the pool's strings and atom frame values: not lowered yet.
    Row row{"pushstring", "() : int", "pushstring \"7\"\nconvert_i\nreturnvalue", {}};
    auto [interpreted, translated] = both(row);
    EXPECT_EQ(interpreted, "number 7");
    EXPECT_EQ(translated, "(not translated)");
}

}  // namespace

// ---- The same rows run as machine code through the execution manager.
#include "CompiledWorld.h"

namespace {

class CompiledRowsTest : public CompiledWorld {
protected:
    // The script's result under the policy, and whether f was compiled.
    std::pair<std::string, bool> runWith(RunMode mode, uint16_t jitFlags, const Row& row) {
        config().runMode = mode;
        config().jitFlags = jitFlags;
        AbcPool* pool = load(file(row));
        if (pool == nullptr) return {"(not loaded)", false};
        std::string result = runMain(pool);
        return {result, (pool->methods().get(1)->flags() & MethodInfo::kCompiled) != 0};
    }
    // Run mode 1, mixed mode and run mode 1 hardened, each against interpret-only.
    void checkRows(const std::vector<Row>& rows) {
        struct Policy {
            RunMode mode;
            uint16_t flags;
        };
        const Policy policies[] = {{kRunCompileAll, VmConfig::kJitCse},
                                   {kRunMixed, VmConfig::kJitCse},
                                   {kRunCompileAll, VmConfig::kJitCse | VmConfig::kJitHardening}};
        for (const Row& row : rows) {
            std::string interpreted = runWith(kRunInterpretOnly, VmConfig::kJitCse, row).first;
            for (const Policy& p : policies) {
                auto [result, compiled] = runWith(p.mode, p.flags, row);
                EXPECT_EQ(result, interpreted) << row.name << " in run mode " << p.mode << ", flags " << p.flags;
                EXPECT_TRUE(compiled) << row.name << " in run mode " << p.mode << ", flags " << p.flags;
            }
        }
    }
};

TEST_F(CompiledRowsTest, ValueOpcodesRunCompiledAsTheyRunInterpreted) { checkRows(valueRows()); }
TEST_F(CompiledRowsTest, ComparisonsRunCompiledAsTheyRunInterpreted) { checkRows(compareRows()); }
TEST_F(CompiledRowsTest, BranchesRunCompiledAsTheyRunInterpreted) { checkRows(branchRows()); }

TEST_F(CompiledRowsTest, MixedModeWithACountdownAgreesWhereverTheMethodEndsUp) {
    // Threshold 1: compiled by its first call's countdown. Threshold 17: the one call leaves the
    // countdown running, and the method stays interpreted (on-stack replacement is refused).
    for (uint32_t threshold : {1u, 17u}) {
        for (const Row& row : branchRows()) {
            config().osrThreshold = 0;
            std::string interpreted = runWith(kRunInterpretOnly, VmConfig::kJitCse, row).first;
            config().osrThreshold = threshold;
            auto [result, compiled] = runWith(kRunMixed, VmConfig::kJitCse, row);
            EXPECT_EQ(result, interpreted) << row.name << " with threshold " << threshold;
            if (threshold == 1) EXPECT_TRUE(compiled) << row.name;
        }
    }
    config().osrThreshold = 0;
}

}  // namespace
