// Assembled methods, run by the interpreter and translated to LIR and run in the LIR evaluator:
// both must give the same value.
#include "vm/jit/LirTranslator.h"
#include "vm/core/AbcScope.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainManager.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/VTable.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/exec/ToplevelVerifyEnvironment.h"
#include "vm/exec/Verifier.h"
#include "vm/exec/testing/InterpreterWorld.h"
#include "vm/exec/testing/InterpretingTestManager.h"
#include "vm/jit/HelperDescriptorTable.h"
#include "vm/jit/InlineCache.h"
#include "vm/jit/JitCompiler.h"
#include "vm/jit/JitEarlyCallHelpers.h"
#include "vm/jit/JitElementHelpers.h"
#include "vm/jit/JitHelpers.h"
#include "vm/lir/LirBackwardReader.h"
#include "vm/lir/LirPrinter.h"
#include "vm/lir/testing/LirEvaluator.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>

namespace {

// An argument of the method under test: an int, a Number or a String.
struct Arg {
    bool isDouble;
    double d;
    int32_t i;
    const char* text = nullptr;
};
Arg I(int32_t v) { return Arg{false, 0, v}; }
Arg D(double v) { return Arg{true, v, 0}; }
Arg S(const char* v) { return Arg{false, 0, 0, v}; }

struct Row {
    const char* name;
    const char* signature;  // of f, e.g. "(int, int) : int"
    const char* body;
    std::vector<Arg> args;
    const char* limits = "";
    const char* more = "";    // other methods of the file, after f
    const char* traits = "";  // the script's traits (its global object's slots)
    const char* setup = "";   // the script's code before it calls f (classes it defines)
};

std::string file(const Row& row) {
    std::string push;
    for (const Arg& a : row.args) {
        if (a.text != nullptr) {
            push += "pushstring \"" + std::string(a.text) + "\"\n";
        } else if (a.isDouble && std::isnan(a.d)) {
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
    return ".method main ()\n.method f " + std::string(row.signature) + "\n.script main\n" + row.traits +
           "\n.body main\ngetlocal_0\npushscope\n" + row.setup + "newfunction f\npushnull\n" + push + "call " +
           std::to_string(row.args.size()) + "\nreturnvalue\n.end\n.body f " + row.limits + "\n" + row.body +
           "\n.end\n" + row.more;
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
        if (atomKind(a) == kObjectType && !atomIsNull(a)) {
            // Arrays with their elements, so that creation is checked by content.
            if (auto* array = dynamic_cast<ArrayObject*>(static_cast<ZvmObject*>(atomPtr(a)))) {
                std::string out = "array [";
                for (uint32_t k = 0; k < array->getLength(); ++k) {
                    out += (k == 0 ? "" : ", ") + numeric(keepAtom(array->getUintProperty(k)));
                }
                return out + "]";
            }
        }
        if (atomKind(a) != kIntegerType && atomKind(a) != kDoubleType) return typed(a);
        double d = atomKind(a) == kIntegerType ? static_cast<double>(atomToInt(a)) : ZvmCore::atomToDouble(a);
        if (std::isnan(d)) return "number NaN";
        char text[40];
        std::snprintf(text, sizeof text, "number %.17g", d);
        return text;
    }
    // Every row gives the same in the interpreter and, translated, in the evaluator.
    void expectAgreement(const std::vector<Row>& rows, const LirConfig& config = evaluatorConfig()) {
        for (const Row& row : rows) {
            auto [interpreted, translated] = both(row, config);
            EXPECT_EQ(translated, interpreted) << row.name;
        }
    }
    // The row run both ways (they must agree), and the translation's listing ("" when the
    // method was not translated).
    std::string listingOf(const Row& row) {
        AbcPool* pool = load(file(row));
        if (pool == nullptr) return "";
        MethodInfo* f = pool->methods().get(1);
        // The script runs first: it makes f's closure, whose scope the verifier reads.
        std::string interpreted = runScript(pool);
        EXPECT_EQ(translated(f, row.args), interpreted) << row.name;
        std::unique_ptr<LirTranslator> translator = translate(f);
        if (translator == nullptr || translator->unit() == nullptr) return "";
        return LirPrinter::print(*translator->unit());
    }

    // The translation's listing under config, after the script has run ("" and a failure when
    // the method was not translated).
    std::string listingUnder(const Row& row, const LirConfig& config) {
        AbcPool* pool = load(file(row));
        if (pool == nullptr) {
            ADD_FAILURE() << row.name << " not loaded";
            return "";
        }
        runScript(pool);
        std::unique_ptr<LirTranslator> translator = translate(pool->methods().get(1), config);
        if (translator == nullptr || translator->unit() == nullptr) {
            ADD_FAILURE() << row.name << " not translated";
            return "";
        }
        return LirPrinter::print(*translator->unit());
    }

    // The interpreter's result and the evaluated translation's, in the typed form.
    std::pair<std::string, std::string> both(const Row& row, const LirConfig& config = evaluatorConfig()) {
        AbcPool* pool = load(file(row));
        if (pool == nullptr) return {"(not loaded)", ""};
        std::string interpreted = runScript(pool);
        return {interpreted, translated(pool->methods().get(1), row.args, config)};
    }

    // The script run by the interpreter, its global object kept for f's outer scope.
    std::string runScript(AbcPool* pool) {
        static Atom result;
        static ScriptBinding* script;
        result = kEmptyAtom;
        script = nullptr;
        m_global = kNullAtom;
        bool returned =
            runInFrame(core(), [&] { script = keep(runInterpretedScript(toplevel, pool, lastContext(), &result)); });
        if (script != nullptr && script->global() != nullptr) m_global = script->global()->toAtom();
        if (!returned) return describeThrown(keepAtom(core()->pendingException()->value()));
        return numeric(keepAtom(result));
    }
    // f's binding: its declaring scope chain over the script's global object.
    MethodBinding* bindingOf(MethodInfo* method, AbcScope* scope) {
        ScopeTypeChain* chain = method->declaringScope();
        if (chain == nullptr || chain->size() == 0 || atomIsNull(m_global)) {
            return keep(newTestBinding(core(), method, scope, toplevel, core()->publicNamespace()));
        }
        zvm::GC* gc = core()->gc();
        VTable* vtable = VTable::create(method->declaringTraits(), nullptr, toplevel);
        ScopeChain* outer = ScopeChain::create(gc, vtable, scope, chain, nullptr, core()->publicNamespace());
        outer->setScope(gc, 0, m_global);
        return keep(new (gc) MethodBinding(method, outer));
    }
    Atom m_global = kNullAtom;

    // The in-place element paths and object reads read objects the method makes, outside the
    // evaluator's memory; they run as machine code in CompiledRowsTest and the program tests.
    static LirConfig evaluatorConfig() {
        LirConfig config = LirConfig::fromJitFlags(1);
        config.inlineArrayElements = false;
        config.inlineVectorElements = false;
        config.inlineObjectReads = false;
        return config;
    }
    std::unique_ptr<LirTranslator> translate(MethodInfo* method, const LirConfig& config = evaluatorConfig()) {
        method->resolveSignature(toplevel);
        MethodSignature* signature = method->getMethodSignature();
        auto translator = std::make_unique<LirTranslator>(method, signature, config);
        ToplevelVerifyEnvironment env(core(), toplevel, nullptr);
        Verifier verifier(method, signature, &env);
        if (!verifyInto(core(), &verifier, translator.get())) return nullptr;
        return translator;
    }

    // How often the text is in the listing of the row's first method (99: no translation).
    size_t listingCount(const Row& row, const std::string& text) {
        AbcPool* pool = load(file(row));
        if (pool == nullptr) return size_t{99};
        runScript(pool);
        std::unique_ptr<LirTranslator> translator = translate(pool->methods().get(1));
        if (translator == nullptr || translator->unit() == nullptr) return size_t{99};
        const std::string listing = LirPrinter::print(*translator->unit());
        size_t count = 0;
        for (size_t at = listing.find(text); at != std::string::npos; at = listing.find(text, at + 1)) ++count;
        return count;
    }
    // How often that method calls the helper.
    size_t helperCalls(const Row& row, const void* helper) {
        char name[32];
        std::snprintf(name, sizeof name, "%p(", helper);
        return listingCount(row, name);
    }

    std::string translated(MethodInfo* method, const std::vector<Arg>& args,
                           const LirConfig& config = evaluatorConfig()) {
        std::unique_ptr<LirTranslator> translator = translate(method, config);
        if (translator == nullptr) return "(refused by the verifier)";
        if (translator->unit() == nullptr) return "(not translated)";
        std::vector<uint64_t> area(args.size() + 1, 0);
        MethodSignature* signature = method->getMethodSignature();
        for (size_t k = 0; k < args.size(); ++k) {
            // Each entry in its parameter's form: atoms for untyped parameters, pointers for
            // Strings, unboxed numbers.
            // Arguments past the declared ones are atoms.
            const bool declared = static_cast<int32_t>(k) < signature->paramCount();
            Traits* p = declared ? signature->paramTraits(static_cast<int32_t>(k + 1)) : nullptr;
            const uint8_t form = p == nullptr ? Traits::kStoreAtom : Traits::valueStorageType(p->builtinType());
            if (args[k].text != nullptr) {
                String* text = keep(core()->internConstantString(args[k].text));
                area[k + 1] = form == Traits::kStoreAtom ? text->toAtom() : reinterpret_cast<uint64_t>(text);
            } else if (form == Traits::kStoreAtom) {
                area[k + 1] =
                    args[k].isDouble ? keepAtom(core()->doubleToAtom(args[k].d)) : ZvmCore::intToAtom(args[k].i);
            } else if (args[k].isDouble) {
                std::memcpy(&area[k + 1], &args[k].d, sizeof(double));
            } else {
                area[k + 1] = static_cast<uint64_t>(static_cast<int64_t>(args[k].i));
            }
        }
        LirEvalInput input;
        // f's own binding, in the scope of the file's pool.
        AbcScope* scope = keep(AbcScope::create(method->pool(), lastContext()));
        MethodBinding* env = bindingOf(method, scope);
        input.params = {reinterpret_cast<int64_t>(env), static_cast<int64_t>(args.size()),
                        reinterpret_cast<int64_t>(area.data())};
        // Loop heads read the engine's interrupt word.
        auto* word = static_cast<uint8_t*>(const_cast<void*>(core()->interruptWordAddress()));
        input.memory = {LirMemoryRange{reinterpret_cast<uint8_t*>(area.data()), area.size() * sizeof(uint64_t)},
                        LirMemoryRange{word, sizeof(uint32_t)}};
        // The prologue links the method's frame record into the engine's chain, each return unlinks it.
        input.memory.push_back(
            LirMemoryRange{reinterpret_cast<uint8_t*>(core()->currentMethodFrameAddress()), sizeof(MethodFrame*)});
        // The entry compares its frame record's address with the engine's stack limit.
        input.memory.push_back(
            LirMemoryRange{static_cast<uint8_t*>(const_cast<void*>(core()->stackLimitAddress())), sizeof(uintptr_t)});
        // Slots are read and written in place in the global object.
        if (!atomIsNull(m_global)) {
            auto* global = static_cast<ZvmObject*>(atomPtr(m_global));
            input.memory.push_back(LirMemoryRange{reinterpret_cast<uint8_t*>(global), global->traits()->totalSize()});
        }
        // Domain memory is read in place: the environment's fields, its guard record, the bytes.
        if (DomainEnv* domain = scope->domainEnv()) {
            const DomainEnv::CompiledAccess layout = DomainEnv::compiledAccess();
            uint64_t hidden = 0;
            std::memcpy(&hidden, reinterpret_cast<const uint8_t*>(domain) + layout.guardOffset, sizeof hidden);
            input.memory.push_back(LirMemoryRange{reinterpret_cast<uint8_t*>(domain), sizeof(DomainEnv)});
            input.memory.push_back(LirMemoryRange{reinterpret_cast<uint8_t*>(hidden ^ layout.guardAddressKey),
                                                  static_cast<size_t>(layout.baseAndSizeOffset) + sizeof(uint64_t)});
            input.memory.push_back(LirMemoryRange{domain->memoryBase(), domain->memorySize()});
        }
        // Cached property sites read their record's handler word.
        for (BindingCacheNode* n = method->pool()->bindingCaches(); n != nullptr; n = n->next) {
            input.memory.push_back(LirMemoryRange{reinterpret_cast<uint8_t*>(n), sizeof(PropertyCacheWords)});
        }
        // A run the evaluator stops never unlinks its frame record, which lived in its memory.
        MethodFrame** chain = core()->currentMethodFrameAddress();
        MethodFrame* const before = *chain;
        LirEvalResult r = LirEvaluator::run(*translator->unit(), input);
        if (r.outcome != LirEvalResult::kReturned) {
            *chain = before;
            return "fault: " + r.fault;
        }
        Traits* returns = method->getMethodSignature()->returnTraits();
        BuiltinType type = returns != nullptr ? returns->builtinType() : kBuiltinAny;
        switch (type) {
        case kBuiltinInt: return numeric(ZvmCore::intToAtom(r.value.i32));
        case kBuiltinUint: return numeric(ZvmCore::uintToAtom(static_cast<uint32_t>(r.value.i32)));
        case kBuiltinBoolean: return r.value.i32 != 0 ? "true" : "false";
        case kBuiltinNumber: return numeric(keepAtom(core()->doubleToAtom(r.value.d)));
        case kBuiltinString: return numeric(keepAtom(static_cast<Atom>(r.value.quad) | kStringType));
        case kBuiltinNamespace: return numeric(keepAtom(static_cast<Atom>(r.value.quad) | kNamespaceType));
        default:
            // Atoms as they are; other classes are object pointers.
            if (Traits::valueStorageType(type) == Traits::kStoreObject) {
                return numeric(keepAtom(static_cast<Atom>(r.value.quad) | kObjectType));
            }
            return numeric(keepAtom(static_cast<Atom>(r.value.quad)));
        }
    }
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One row per opcode the translator lowers, with the operands where it can go wrong.
std::vector<Row> valueRows() {
    return {
        {"pushbyte_is_signed", "() : int", "pushbyte -5\nreturnvalue", {}},
        {"pushshort_is_signed", "() : int", "pushshort 65535\nreturnvalue", {}},
        {"getlocal_setlocal",
         "(int, int) : int",
         "getlocal_2\nsetlocal_3\ngetlocal_3\nreturnvalue",
         {I(1), I(9)},
         "locals=4"},
        {"getlocal_setlocal_wide",
         "(int) : int",
         "getlocal_1\nsetlocal 5\ngetlocal 5\nreturnvalue",
         {I(-7)},
         "locals=6"},
        {"dup_pop", "(int) : int", "getlocal_1\ndup\nadd_i\npushbyte 3\npop\nreturnvalue", {I(21)}},
        {"swap", "(int, int) : int", "getlocal_1\ngetlocal_2\nswap\nsubtract_i\nreturnvalue", {I(10), I(3)}},
        {"add_i_wraps", "(int, int) : int", "getlocal_1\ngetlocal_2\nadd_i\nreturnvalue", {I(2147483647), I(1)}},
        {"subtract_i_wraps",
         "(int, int) : int",
         "getlocal_1\ngetlocal_2\nsubtract_i\nreturnvalue",
         {I(-2147483647 - 1), I(1)}},
        {"multiply_i_wraps",
         "(int, int) : int",
         "getlocal_1\ngetlocal_2\nmultiply_i\nreturnvalue",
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
        {"add_ints_is_number",
         "(int, int) : Number",
         "getlocal_1\ngetlocal_2\nadd\nreturnvalue",
         {I(2147483647), I(1)}},
        {"add_numbers", "(Number, int) : Number", "getlocal_1\ngetlocal_2\nadd\nreturnvalue", {D(0.5), I(-3)}},
        {"subtract", "(Number, Number) : Number", "getlocal_1\ngetlocal_2\nsubtract\nreturnvalue", {D(0.25), D(1)}},
        {"multiply_to_minus_zero",
         "(int, int) : Number",
         "getlocal_1\ngetlocal_2\nmultiply\nreturnvalue",
         {I(0), I(-1)}},
        {"divide_by_zero", "(int, int) : Number", "getlocal_1\ngetlocal_2\ndivide\nreturnvalue", {I(-1), I(0)}},
        {"divide_to_fraction", "(int, int) : Number", "getlocal_1\ngetlocal_2\ndivide\nreturnvalue", {I(1), I(4)}},
        {"negate_zero", "(Number) : Number", "getlocal_1\nnegate\nreturnvalue", {D(0)}},
        {"increment", "(Number) : Number", "getlocal_1\nincrement\nreturnvalue", {D(1.5)}},
        {"decrement", "(Number) : Number", "getlocal_1\ndecrement\nreturnvalue", {D(-0.5)}},
        {"pushnan", "() : Number", "pushnan\nreturnvalue", {}},
        {"pushtrue_not", "() : Boolean", "pushtrue\nnot\nreturnvalue", {}},
        {"pushfalse_not", "() : Boolean", "pushfalse\nnot\nreturnvalue", {}},
        {"add_i_of_doubles_uses_toint32",
         "(Number, Number) : int",
         "getlocal_1\ngetlocal_2\nadd_i\nreturnvalue",
         {D(4294967297.0), D(1.5)}},
        {"number_to_uint_of_minus_one", "(Number) : uint", "getlocal_1\nreturnvalue", {D(-1)}},
        {"number_to_int_of_nan", "(Number) : int", "getlocal_1\nreturnvalue", {D(kNaN)}},
        {"int_widened_to_number", "(int) : Number", "getlocal_1\nreturnvalue", {I(-3)}},
        {"uint_of_int_minus_one", "(int) : uint", "getlocal_1\nreturnvalue", {I(-1)}},
        // ToInt32 of a Number: inline truncation, the helper at the processor's out-of-range answer.
        {"int_of_infinity", "(Number) : int", "getlocal_1\nreturnvalue", {D(kInf)}},
        {"int_of_2_31", "(Number) : int", "getlocal_1\nreturnvalue", {D(2147483648.0)}},
        {"int_of_below_int_min", "(Number) : int", "getlocal_1\nreturnvalue", {D(-2147483649.0)}},
        {"int_of_int_min", "(Number) : int", "getlocal_1\nreturnvalue", {D(-2147483648.0)}},
        {"int_of_minus_fraction", "(Number) : int", "getlocal_1\nreturnvalue", {D(-0.75)}},
        // Integer operations written in Number come back to int.
        {"int_of_int_sum_wraps",
         "(int, int) : int",
         "getlocal_1\ngetlocal_2\nadd\nconvert_i\nreturnvalue",
         {I(2147483647), I(1)}},
        {"int_of_uint_difference",
         "(uint, uint) : int",
         "getlocal_1\ngetlocal_2\nsubtract\nconvert_i\nreturnvalue",
         {I(0), I(-1)}},
        {"int_of_large_product_is_the_rounded_double",
         "(int, int) : int",
         "getlocal_1\ngetlocal_2\nmultiply\nconvert_i\nreturnvalue",
         {I(2147483647), I(2147483647)}},
        {"int_of_product_by_small_constant",
         "(int) : int",
         "getlocal_1\npushshort 1000\nmultiply\nconvert_i\nreturnvalue",
         {I(2147483647)}},
        {"int_of_uint_divided_by_4", "(uint) : int", "getlocal_1\npushbyte 4\ndivide\nconvert_i\nreturnvalue", {I(-1)}},
        {"int_of_uint_divided_by_3", "(uint) : int", "getlocal_1\npushbyte 3\ndivide\nconvert_i\nreturnvalue", {I(-1)}},
        {"int_of_int_divided_by_3", "(int) : int", "getlocal_1\npushbyte 3\ndivide\nconvert_i\nreturnvalue", {I(-7)}},
        {"int_of_int_min_divided_by_minus_one",
         "(int) : int",
         "getlocal_1\npushbyte -1\ndivide\nconvert_i\nreturnvalue",
         {I(-2147483647 - 1)}},
        {"sxi1", "(int) : int", "getlocal_1\nsxi1\nreturnvalue", {I(3)}},
        {"sxi8", "(int) : int", "getlocal_1\nsxi8\nreturnvalue", {I(0x1FF)}},
        {"sxi16", "(int) : int", "getlocal_1\nsxi16\nreturnvalue", {I(0x18000)}},
        {"modulo_fraction", "(Number, Number) : Number", "getlocal_1\ngetlocal_2\nmodulo\nreturnvalue", {D(5.5), D(2)}},
        {"modulo_keeps_dividend_sign",
         "(int, int) : Number",
         "getlocal_1\ngetlocal_2\nmodulo\nreturnvalue",
         {I(-7), I(3)}},
        {"modulo_by_zero", "(int, int) : Number", "getlocal_1\ngetlocal_2\nmodulo\nreturnvalue", {I(7), I(0)}},
        {"int_of_division_by_zero", "(int) : int", "getlocal_1\npushbyte 0\ndivide\nconvert_i\nreturnvalue", {I(5)}},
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
                             ifne = branch("ifne"), ifstricteq = branch("ifstricteq"),
                             ifstrictne = branch("ifstrictne");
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
        {"iftrue_of_int",
         "(int) : int",
         "getlocal_1\niftrue T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue",
         {I(-4)}},
        {"iffalse_of_nan",
         "(Number) : int",
         "getlocal_1\niffalse T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue",
         {D(kNaN)}},
        {"iftrue_of_minus_zero",
         "(Number) : int",
         "getlocal_1\niftrue T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue",
         {D(-0.0)}},
        {"jump_forward", "() : int", "jump T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue", {}},
        // Sum of 1..n: a backward branch to a loop head, and a forward jump into the test.
        {"loop_sum",
         "(int) : int",
         "pushbyte 0\nsetlocal_2\njump C\nL:\nlabel\ngetlocal_2\ngetlocal_1\nadd_i\nsetlocal_2\ndeclocal_i 1\n"
         "C:\ngetlocal_1\npushbyte 0\nifgt L\ngetlocal_2\nreturnvalue",
         {I(100)},
         "locals=3"},
    };
}

// Pool constants, atoms and strings: values that live in their cells as atoms or pointers, and the
// conversions between them and the unboxed forms.
std::vector<Row> atomRows() {
    // A value that is an int on one path and a String on the other: its cell's form is read from
    // its tag at the join.
    const char* mixed = "getlocal_1\niffalse A\npushbyte 5\njump B\nA:\npushstring \"s\"\nB:\n";
    static const std::string mixedReturn = std::string(mixed) + "returnvalue";
    static const std::string mixedDup = std::string(mixed) + "dup\nadd\nreturnvalue";
    static const std::string mixedSwap = std::string(mixed) + "pushstring \"t\"\nswap\nadd\nreturnvalue";
    const char* two = "getlocal_1\ngetlocal_2\n";
    static const std::string eq = std::string(two) + "equals\nreturnvalue";
    static const std::string seq = std::string(two) + "strictequals\nreturnvalue";
    static const std::string lt = std::string(two) + "lessthan\nreturnvalue";
    static const std::string le = std::string(two) + "lessequals\nreturnvalue";
    static const std::string gt = std::string(two) + "greaterthan\nreturnvalue";
    static const std::string ge = std::string(two) + "greaterequals\nreturnvalue";
    static const std::string add = std::string(two) + "add\nreturnvalue";
    static const std::string ifne = std::string(two) + "ifne T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue";
    static const std::string iflt = std::string(two) + "iflt T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue";
    return {
        {"rest_array", "(int) rest", "getlocal_2\nreturnvalue", {I(1), I(2), S("x")}, "locals=3"},
        {"rest_array_empty", "(int) rest", "getlocal_2\nreturnvalue", {I(1)}, "locals=3"},
        {"arguments_object", "(int, String) arguments", "getlocal_3\nreturnvalue", {I(4), S("y")}, "locals=4"},
        {"call_closure",
         "(int) : int",
         "newfunction g\npushnull\ngetlocal_1\ncall 1\nreturnvalue",
         {I(41)},
         "",
         ".method g (int) : int\n.body g\ngetlocal_1\npushbyte 1\nadd_i\nreturnvalue\n.end\n"},
        {"call_closure_receiver",
         "(int)",
         "newfunction g\npushstring \"r\"\ncall 0\nreturnvalue",
         {I(0)},
         "",
         ".method g ()\n.body g\ngetlocal_0\nreturnvalue\n.end\n"},
        {"construct_closure",
         "(int)",
         "newfunction g\nconstruct 0\nnewarray 1\nreturnvalue",
         {I(0)},
         "",
         ".method g ()\n.body g\nreturnvoid\n.end\n"},
        {"pushstring", "() : String", "pushstring \"abc\"\nreturnvalue", {}},
        {"pushint_from_pool", "() : int", "pushint 100000\nreturnvalue", {}},
        {"pushuint_from_pool", "() : uint", "pushuint 4000000000\nreturnvalue", {}},
        {"pushdouble_from_pool", "() : Number", "pushdouble 0.1\nreturnvalue", {}},
        {"pushnull_as_object", "() : Object", "pushnull\nreturnvalue", {}},
        {"pushundefined_untyped", "()", "pushundefined\nreturnvalue", {}},
        {"undefined_as_object_is_null", "() : Object", "pushundefined\nreturnvalue", {}},
        {"returnvoid_from_int", "() : int", "returnvoid", {}},
        {"returnvoid_from_number", "() : Number", "returnvoid", {}},
        {"returnvoid_from_string", "() : String", "returnvoid", {}},
        {"returnvoid_from_boolean", "() : Boolean", "returnvoid", {}},
        {"int_as_atom", "(int)", "getlocal_1\nreturnvalue", {I(-2147483647 - 1)}},
        {"uint_as_atom", "(uint)", "getlocal_1\nreturnvalue", {I(-1)}},
        {"number_as_atom", "(Number)", "getlocal_1\nreturnvalue", {D(0.5)}},
        {"boolean_as_atom", "()", "pushfalse\nreturnvalue", {}},
        {"string_as_atom", "(String)", "getlocal_1\nreturnvalue", {S("q")}},
        {"atom_to_int", "(*) : int", "getlocal_1\nreturnvalue", {S("12")}},
        {"atom_to_int_truncates", "(*) : int", "getlocal_1\nreturnvalue", {D(-3.7)}},
        {"atom_to_uint", "(*) : uint", "getlocal_1\nreturnvalue", {I(-2)}},
        {"atom_to_number", "(*) : Number", "getlocal_1\nreturnvalue", {S("0x10")}},
        {"empty_string_to_boolean", "(*) : Boolean", "getlocal_1\nreturnvalue", {S("")}},
        {"string_to_boolean", "(String) : Boolean", "getlocal_1\nreturnvalue", {S("a")}},
        {"number_to_boolean_nan", "(Number) : Boolean", "getlocal_1\nreturnvalue", {D(kNaN)}},
        {"number_to_boolean_minus_zero", "(Number) : Boolean", "getlocal_1\nreturnvalue", {D(-0.0)}},
        {"number_to_boolean", "(Number) : Boolean", "getlocal_1\nreturnvalue", {D(-0.25)}},
        {"convert_s_of_int", "(int) : String", "getlocal_1\nconvert_s\nreturnvalue", {I(-5)}},
        {"convert_s_of_uint", "(uint) : String", "getlocal_1\nconvert_s\nreturnvalue", {I(-1)}},
        {"convert_s_of_true", "() : String", "pushtrue\nconvert_s\nreturnvalue", {}},
        {"convert_s_of_false", "() : String", "pushfalse\nconvert_s\nreturnvalue", {}},
        {"convert_s_of_undefined", "() : String", "pushundefined\nconvert_s\nreturnvalue", {}},
        {"coerce_s_of_undefined_is_null", "() : String", "pushundefined\ncoerce_s\nreturnvalue", {}},
        {"coerce_s_of_null_is_null", "() : String", "pushnull\ncoerce_s\nreturnvalue", {}},
        {"coerce_s_of_number", "(Number) : String", "getlocal_1\ncoerce_s\nreturnvalue", {D(0.1)}},
        {"coerce_a_of_int", "(int)", "getlocal_1\ncoerce_a\nreturnvalue", {I(7)}},
        {"convert_i_of_string", "() : int", "pushstring \"7\"\nconvert_i\nreturnvalue", {}},
        {"convert_u_of_string", "() : uint", "pushstring \"-1\"\nconvert_u\nreturnvalue", {}},
        {"convert_d_of_string", "() : Number", "pushstring \"1e3\"\nconvert_d\nreturnvalue", {}},
        {"convert_b_of_null", "() : Boolean", "pushnull\nconvert_b\nreturnvalue", {}},
        {"typeof_string", "(*) : String", "getlocal_1\ntypeof\nreturnvalue", {S("x")}},
        {"typeof_int", "(int) : String", "getlocal_1\ntypeof\nreturnvalue", {I(1)}},
        {"esc_xelem", "(*) : String", "getlocal_1\nesc_xelem\nreturnvalue", {S("a<b>&c")}},
        {"esc_xelem_of_int", "(int) : String", "getlocal_1\nesc_xelem\nreturnvalue", {I(-4)}},
        {"esc_xattr", "(*) : String", "getlocal_1\nesc_xattr\nreturnvalue", {S("x<&y")}},
        {"newarray", "()", "pushbyte 1\npushstring \"a\"\npushdouble 2.5\npushnull\nnewarray 4\nreturnvalue", {}},
        {"newarray_of_mixed_cell",
         "(int)",
         "getlocal_1\niffalse A\npushbyte 5\njump B\nA:\npushstring \"s\"\nB:\npushtrue\nnewarray 2\nreturnvalue",
         {I(0)}},
        {"newarray_empty", "()", "newarray 0\nreturnvalue", {}},
        {"newobject_in_array", "()", "pushstring \"k\"\npushbyte 5\nnewobject 1\nnewarray 1\nreturnvalue", {}},
        {"untyped_array_to_array", "() : Array", "newarray 0\ncoerce_a\nreturnvalue", {}},
        {"undefined_to_array_is_null", "() : Array", "pushundefined\nreturnvalue", {}},
        {"null_to_array", "() : Array", "pushnull\nreturnvalue", {}},
        {"istype_int_of_int", "(*) : Boolean", "getlocal_1\nistype int\nreturnvalue", {I(3)}},
        {"istype_int_of_fraction", "(*) : Boolean", "getlocal_1\nistype int\nreturnvalue", {D(3.5)}},
        {"istype_string", "(*) : Boolean", "getlocal_1\nistype String\nreturnvalue", {S("x")}},
        {"istype_array_of_array", "() : Boolean", "newarray 0\nistype Array\nreturnvalue", {}},
        {"astype_number_of_string", "(*)", "getlocal_1\nastype Number\nreturnvalue", {S("1")}},
        {"astype_number_of_int", "(*)", "getlocal_1\nastype Number\nreturnvalue", {I(1)}},
        {"astype_array_of_array", "()", "newarray 0\ncoerce_a\nastype Array\nreturnvalue", {}},
        {"astype_array_of_string", "(*)", "getlocal_1\nastype Array\nreturnvalue", {S("x")}},
        {"in_array_index", "(int) : Boolean", "getlocal_1\npushbyte 5\nnewarray 1\nin\nreturnvalue", {I(0)}},
        {"in_array_past_the_end", "(int) : Boolean", "getlocal_1\npushbyte 5\nnewarray 1\nin\nreturnvalue", {I(1)}},
        {"in_array_uint_index", "(uint) : Boolean", "getlocal_1\npushbyte 5\nnewarray 1\nin\nreturnvalue", {I(0)}},
        {"in_object_by_negative_int",
         "(int) : Boolean",
         "getlocal_1\npushstring \"-1\"\npushbyte 1\nnewobject 1\nin\nreturnvalue",
         {I(-1)}},
        {"in_object",
         "(*) : Boolean",
         "getlocal_1\npushstring \"k\"\npushbyte 1\nnewobject 1\nin\nreturnvalue",
         {S("k")}},
        {"in_object_missing",
         "(*) : Boolean",
         "getlocal_1\npushstring \"k\"\npushbyte 1\nnewobject 1\nin\nreturnvalue",
         {S("j")}},
        // Enumeration over an Array of three: the values summed, the names joined, the steps.
        {"hasnext2_sums_values",
         "(int)",
         "pushbyte 10\npushbyte 20\npushbyte 30\nnewarray 3\ncoerce_a\nsetlocal_2\npushbyte 0\nsetlocal_3\n"
         "getlocal_1\nsetlocal 4\njump C\nL:\nlabel\ngetlocal 4\ngetlocal_2\ngetlocal_3\nnextvalue\nadd\nsetlocal 4\n"
         "C:\nhasnext2 2 3\niftrue L\ngetlocal 4\nreturnvalue",
         {I(1)},
         "locals=5"},
        {"hasnext2_joins_names",
         "(int)",
         "pushbyte 10\npushbyte 20\nnewarray 2\ncoerce_a\nsetlocal_2\npushbyte 0\nsetlocal_3\n"
         "pushstring \"n\"\ncoerce_a\nsetlocal 4\njump C\nL:\nlabel\ngetlocal "
         "4\ngetlocal_2\ngetlocal_3\nnextname\nadd\n"
         "setlocal 4\nC:\nhasnext2 2 3\niftrue L\ngetlocal 4\nreturnvalue",
         {I(0)},
         "locals=5"},
        {"hasnext_steps",
         "(int) : int",
         "pushbyte 10\npushbyte 20\nnewarray 2\ngetlocal_1\nhasnext\nreturnvalue",
         {I(1)}},
        {"hasnext_at_the_end", "(int) : int", "pushbyte 10\nnewarray 1\ngetlocal_1\nhasnext\nreturnvalue", {I(1)}},
        {"nextvalue_of_index",
         "(int)",
         "pushbyte 10\npushbyte 20\nnewarray 2\ngetlocal_1\nnextvalue\nreturnvalue",
         {I(2)}},
        {"pushscope_getscopeobject", "()", "pushbyte 7\nnewarray 1\npushscope\ngetscopeobject 0\nreturnvalue", {}},
        {"pushwith_popscope",
         "(int)",
         "pushbyte 1\nnewarray 1\npushscope\ngetlocal_1\nnewarray 1\npushwith\ngetscopeobject 1\npopscope\n"
         "getscopeobject 0\nnewarray 2\nreturnvalue",
         {I(9)}},
        {"newobject_of_two",
         "() : Object",
         "pushstring \"k\"\npushtrue\npushstring \"j\"\npushnull\nnewobject 2\nreturnvalue",
         {}},
        {"pushnamespace_typeof", "() : String", "pushnamespace package(\"u\")\ntypeof\nreturnvalue", {}},
        {"pushnamespace_to_string", "() : String", "pushnamespace package(\"u\")\nconvert_s\nreturnvalue", {}},
        {"kill_leaves_undefined",
         "(int)",
         "getlocal_1\nsetlocal_2\nkill 2\ngetlocal_2\nreturnvalue",
         {I(3)},
         "locals=3"},
        {"typeof_undefined", "() : String", "pushundefined\ntypeof\nreturnvalue", {}},
        {"known_string_plus_undefined", "() : String", "pushstring \"a\"\npushundefined\nadd\nreturnvalue", {}},
        {"undefined_plus_known_string", "() : String", "pushundefined\npushstring \"a\"\nadd\nreturnvalue", {}},
        {"known_string_plus_int", "(int) : String", "pushstring \"n\"\ngetlocal_1\nadd\nreturnvalue", {I(-3)}},
        {"known_string_plus_boolean", "() : String", "pushstring \"b\"\npushtrue\nadd\nreturnvalue", {}},
        {"known_string_plus_number", "(Number) : String", "pushstring \"\"\ngetlocal_1\nadd\nreturnvalue", {D(1e21)}},
        {"string_param_plus_int", "(String, int)", add.c_str(), {S("a"), I(1)}},
        {"int_plus_atom", "(int, *)", add.c_str(), {I(1), S("2")}},
        {"int_plus_atom_number", "(int, *)", add.c_str(), {I(1), I(2)}},
        {"atom_plus_number", "(*, Number)", add.c_str(), {I(2), D(0.5)}},
        {"number_plus_atom", "(Number, *)", add.c_str(), {D(0.5), S("x")}},
        {"atom_plus_int", "(*, int)", add.c_str(), {S("x"), I(3)}},
        {"atoms_plus", "(*, *)", add.c_str(), {I(2), I(3)}},
        {"atoms_plus_strings", "(*, *)", add.c_str(), {S("ab"), S("cd")}},
        {"equals_string_int", "(*, *) : Boolean", eq.c_str(), {S("1"), I(1)}},
        {"strictequals_string_int", "(*, *) : Boolean", seq.c_str(), {S("1"), I(1)}},
        {"strictequals_strings", "(String, String) : Boolean", seq.c_str(), {S("ab"), S("ab")}},
        {"lessthan_strings", "(*, *) : Boolean", lt.c_str(), {S("a"), S("b")}},
        {"lessthan_string_int", "(String, int) : Boolean", lt.c_str(), {S("2"), I(10)}},
        {"lessequals_nan_string", "(*, *) : Boolean", le.c_str(), {S("x"), I(1)}},
        {"greaterthan_strings", "(*, *) : Boolean", gt.c_str(), {S("10"), S("9")}},
        {"greaterequals_int_string", "(*, *) : Boolean", ge.c_str(), {I(3), S("3")}},
        {"ifne_strings", "(*, *) : int", ifne.c_str(), {S("a"), S("a")}},
        {"iflt_strings", "(*, *) : int", iflt.c_str(), {S("a"), S("b")}},
        {"mixed_cell_int", "(int)", mixedReturn.c_str(), {I(1)}},
        {"mixed_cell_string", "(int)", mixedReturn.c_str(), {I(0)}},
        {"mixed_cell_dup_int", "(int)", mixedDup.c_str(), {I(1)}},
        {"mixed_cell_dup_string", "(int)", mixedDup.c_str(), {I(0)}},
        {"mixed_cell_swap_int", "(int)", mixedSwap.c_str(), {I(1)}},
        {"mixed_cell_swap_string", "(int)", mixedSwap.c_str(), {I(0)}},
    };
}

// Type tests against a class value and coercions by name. The class values come from dynamic
// properties of the script's global object, so the verifier knows nothing of them (a class read
// by getlex sits in the builtin global, which the evaluator does not reach: those rows run only
// compiled).
const char* const kClassValues = "getlocal_0\ngetlex Array\nsetproperty A\ngetlocal_0\ngetlex Number\nsetproperty N\n"
                                 "getlocal_0\ngetlex int\nsetproperty I\n";
Row classValueRow(const char* name, const char* signature, const char* body, std::vector<Arg> args) {
    return Row{name, signature, body, std::move(args), "", "", "", kClassValues};
}
std::vector<Row> typeTestRows() {
    return {
        classValueRow("istypelate_of_array", "() : Boolean",
                      "newarray 0\ngetglobalscope\ngetproperty A\nistypelate\nreturnvalue", {}),
        classValueRow("istypelate_of_string", "(*) : Boolean",
                      "getlocal_1\ngetglobalscope\ngetproperty A\nistypelate\nreturnvalue", {S("x")}),
        classValueRow("istypelate_int_of_int", "(*) : Boolean",
                      "getlocal_1\ngetglobalscope\ngetproperty I\nistypelate\nreturnvalue", {I(3)}),
        classValueRow("istypelate_int_of_fraction", "(*) : Boolean",
                      "getlocal_1\ngetglobalscope\ngetproperty I\nistypelate\nreturnvalue", {D(3.5)}),
        classValueRow("astypelate_of_array", "()", "newarray 0\ngetglobalscope\ngetproperty A\nastypelate\nreturnvalue",
                      {}),
        classValueRow("astypelate_of_string", "(*)",
                      "getlocal_1\ngetglobalscope\ngetproperty A\nastypelate\nreturnvalue", {S("x")}),
        classValueRow("astypelate_number_of_int", "(*)",
                      "getlocal_1\ngetglobalscope\ngetproperty N\nastypelate\nreturnvalue", {I(4)}),
        classValueRow("astypelate_number_of_string", "(*)",
                      "getlocal_1\ngetglobalscope\ngetproperty N\nastypelate\nreturnvalue", {S("4")}),
        {"coerce_array_of_array", "()", "newarray 0\ncoerce_a\ncoerce Array\nreturnvalue", {}},
        {"coerce_array_of_null", "()", "pushnull\ncoerce_a\ncoerce Array\nreturnvalue", {}},
        {"coerce_array_of_undefined", "()", "pushundefined\ncoerce_a\ncoerce Array\nreturnvalue", {}},
        {"coerce_string_of_int", "(int)", "getlocal_1\ncoerce String\nreturnvalue", {I(-3)}},
        {"coerce_int_of_string", "(*)", "getlocal_1\ncoerce int\nreturnvalue", {S("12")}},
        {"coerce_namespace_of_namespace",
         "() : String",
         "pushnamespace package(\"u\")\ncoerce_a\ncoerce Namespace\nconvert_s\nreturnvalue",
         {}},
        {"coerce_namespace_of_null", "()", "pushnull\ncoerce_a\ncoerce Namespace\nreturnvalue", {}},
        {"coerce_namespace_of_undefined", "()", "pushundefined\ncoerce_a\ncoerce Namespace\nreturnvalue", {}},
        {"coerce_void_of_undefined", "()", "pushundefined\ncoerce_a\ncoerce void\nreturnvalue", {}},
        {"coerce_void_of_null", "()", "pushnull\ncoerce_a\ncoerce void\nreturnvalue", {}},
    };
}

// A class the verifier knows (getlex): istypelate tests against its instance type directly.
std::vector<Row> knownClassRows() {
    return {
        {"istypelate_known_class_of_array", "() : Boolean", "newarray 0\ngetlex Array\nistypelate\nreturnvalue", {}},
        {"istypelate_known_class_of_string",
         "(*) : Boolean",
         "getlocal_1\ngetlex Array\nistypelate\nreturnvalue",
         {S("x")}},
        {"astypelate_known_class_of_array", "()", "newarray 0\ngetlex Array\nastypelate\nreturnvalue", {}},
        {"astypelate_known_class_of_string", "(*)", "getlocal_1\ngetlex Array\nastypelate\nreturnvalue", {S("x")}},
    };
}

// The failures of those forms: a type operand that is not a class (null, undefined, an int, a
// plain object) and values that do not coerce. They run only compiled.
std::vector<Row> typeTestErrorRows() {
    return {
        {"istypelate_of_null", "(*) : Boolean", "getlocal_1\npushnull\ncoerce_a\nistypelate\nreturnvalue", {I(1)}},
        {"istypelate_of_undefined", "(*) : Boolean", "getlocal_1\npushundefined\nistypelate\nreturnvalue", {I(1)}},
        {"istypelate_of_int", "(*) : Boolean", "getlocal_1\npushbyte 3\nistypelate\nreturnvalue", {I(1)}},
        {"istypelate_of_object", "(*) : Boolean", "getlocal_1\nnewobject 0\nistypelate\nreturnvalue", {I(1)}},
        {"astypelate_of_null", "(*)", "getlocal_1\npushnull\ncoerce_a\nastypelate\nreturnvalue", {I(1)}},
        {"astypelate_of_undefined", "(*)", "getlocal_1\npushundefined\nastypelate\nreturnvalue", {I(1)}},
        {"astypelate_of_string", "(*)", "getlocal_1\npushstring \"Array\"\nastypelate\nreturnvalue", {I(1)}},
        {"coerce_array_of_string", "(*)", "getlocal_1\ncoerce Array\nreturnvalue", {S("x")}},
        {"coerce_array_of_object", "()", "newobject 0\ncoerce Array\nreturnvalue", {}},
        {"coerce_namespace_of_string", "(*)", "getlocal_1\ncoerce Namespace\nreturnvalue", {S("u")}},
        {"coerce_void_of_int", "(int)", "getlocal_1\ncoerce void\nreturnvalue", {I(1)}},
    };
}

// instanceof against class values the verifier knows nothing of, and against a function.
const char* const kPlainConstructor = ".method g ()\n.body g\nreturnvoid\n.end\n";
std::vector<Row> instanceOfRows() {
    return {
        classValueRow("instanceof_array_of_array", "() : Boolean",
                      "newarray 0\ngetglobalscope\ngetproperty A\ninstanceof\nreturnvalue", {}),
        classValueRow("instanceof_array_of_string", "(*) : Boolean",
                      "getlocal_1\ngetglobalscope\ngetproperty A\ninstanceof\nreturnvalue", {S("x")}),
        classValueRow("instanceof_number_of_int", "(*) : Boolean",
                      "getlocal_1\ngetglobalscope\ngetproperty N\ninstanceof\nreturnvalue", {I(3)}),
        classValueRow("instanceof_array_of_null", "() : Boolean",
                      "pushnull\ngetglobalscope\ngetproperty A\ninstanceof\nreturnvalue", {}),
        {"instanceof_function_of_its_instance",
         "() : Boolean",
         "newfunction g\nsetlocal_2\ngetlocal_2\nconstruct 0\ngetlocal_2\ninstanceof\nreturnvalue",
         {},
         "locals=3",
         kPlainConstructor},
        {"instanceof_function_of_an_object",
         "() : Boolean",
         "newobject 0\nnewfunction g\ninstanceof\nreturnvalue",
         {},
         "",
         kPlainConstructor},
    };
}

// The failures: a right side that is no class or function (null included, whatever the left
// side), and undefined against a class. They run only compiled.
std::vector<Row> instanceOfErrorRows() {
    return {
        {"instanceof_of_an_int", "(*) : Boolean", "getlocal_1\npushbyte 3\ninstanceof\nreturnvalue", {I(1)}},
        {"instanceof_of_an_object", "(*) : Boolean", "getlocal_1\nnewobject 0\ninstanceof\nreturnvalue", {I(1)}},
        {"instanceof_of_null", "(*) : Boolean", "getlocal_1\npushnull\ninstanceof\nreturnvalue", {I(1)}},
        {"instanceof_null_of_an_int", "() : Boolean", "pushnull\npushbyte 3\ninstanceof\nreturnvalue", {}},
        classValueRow("instanceof_undefined_of_a_class", "() : Boolean",
                      "pushundefined\ngetglobalscope\ngetproperty A\ninstanceof\nreturnvalue", {}),
    };
}

// Optional parameters left out and passed: the entry keeps the default unless the argument count
// says the argument came. (The compiler still leaves such methods interpreted.)
std::vector<Row> optionalRows() {
    const char* sum = "getlocal_1\ngetlocal_2\nadd_i\nreturnvalue";
    return {
        {"optional_int_missing", "(int, int) : int optional=(int(5))", sum, {I(1)}},
        {"optional_int_passed", "(int, int) : int optional=(int(5))", sum, {I(1), I(2)}},
        {"optional_number_missing",
         "(Number, Number) : Number optional=(double(0.5))",
         "getlocal_1\ngetlocal_2\nadd\nreturnvalue",
         {D(1)}},
        {"optional_untyped_missing", "(int, *) optional=(string(\"d\"))", "getlocal_2\nreturnvalue", {I(1)}},
        {"optional_untyped_passed", "(int, *) optional=(string(\"d\"))", "getlocal_2\nreturnvalue", {I(1), S("p")}},
    };
}

// lookupswitch over three cases and a default.
std::string lookupswitch(const char* cases) {
    return std::string("getlocal_1\nlookupswitch D [") + cases +
           "]\nC0:\npushbyte 10\nreturnvalue\nC1:\npushbyte 11\nreturnvalue\nC2:\npushbyte 12\nreturnvalue\n"
           "D:\npushbyte 99\nreturnvalue";
}

std::vector<Row> switchRows() {
    static const std::string three = lookupswitch("C0, C1, C2"), one = lookupswitch("C1, D, D"),
                             none = lookupswitch("D, D");
    const char* sig = "(int) : int";
    return {
        {"switch_first", sig, three.c_str(), {I(0)}},
        {"switch_last", sig, three.c_str(), {I(2)}},
        {"switch_past_the_end", sig, three.c_str(), {I(3)}},
        {"switch_negative", sig, three.c_str(), {I(-1)}},
        {"switch_one_left", sig, one.c_str(), {I(0)}},
        {"switch_one_left_dropped_case", sig, one.c_str(), {I(1)}},
        {"switch_one_left_negative", sig, one.c_str(), {I(-1)}},
        {"switch_all_default", sig, none.c_str(), {I(0)}},
    };
}

// The script's global object with one slot of each form; f reads and writes them through its
// outer scope.
const char* kGlobalSlots = "  .trait slot n id=1 type=int value=int(3)\n  .trait slot d id=2 type=Number\n"
                           "  .trait slot s id=3 type=String\n  .trait slot a id=4\n  .trait slot b id=5 type=Boolean\n"
                           "  .trait slot u id=6 type=uint\n";

std::vector<Row> slotRows() {
    auto row = [](const char* name, const char* signature, const char* body, std::vector<Arg> args) {
        return Row{name, signature, body, std::move(args), "", "", kGlobalSlots};
    };
    return {
        row("getglobalslot_initial_value", "() : int", "getglobalslot 1\nreturnvalue", {}),
        row("globalslot_int", "(int) : int", "getlocal_1\nsetglobalslot 1\ngetglobalslot 1\nreturnvalue", {I(-9)}),
        row("globalslot_uint", "(int) : uint", "getlocal_1\nsetglobalslot 6\ngetglobalslot 6\nreturnvalue", {I(-1)}),
        row("globalslot_number", "(Number) : Number", "getlocal_1\nsetglobalslot 2\ngetglobalslot 2\nreturnvalue",
            {D(-2.5)}),
        row("globalslot_string", "(String) : String", "getlocal_1\nsetglobalslot 3\ngetglobalslot 3\nreturnvalue",
            {S("slot")}),
        row("globalslot_atom", "(*) : *", "getlocal_1\nsetglobalslot 4\ngetglobalslot 4\nreturnvalue", {S("x")}),
        row("globalslot_boolean_converted", "(int) : Boolean",
            "getlocal_1\nsetglobalslot 5\ngetglobalslot 5\nreturnvalue", {I(2)}),
        // The number written to a String slot arrives converted.
        row("globalslot_string_of_int", "(int) : String", "getlocal_1\nsetglobalslot 3\ngetglobalslot 3\nreturnvalue",
            {I(12)}),
        row("setslot_getslot_of_global_scope", "(Number) : Number",
            "getglobalscope\ngetlocal_1\nsetslot 2\ngetglobalscope\ngetslot 2\nreturnvalue", {D(0.25)}),
        row("outer_scope_slot", "() : int", "getouterscope 0\ngetslot 1\nreturnvalue", {}),
        // Bound by name, the verifier hands these on as slot accesses.
        row("bound_property_write_and_read", "(int) : int",
            "getglobalscope\ngetlocal_1\nsetproperty n\ngetglobalscope\ngetproperty n\nreturnvalue", {I(41)}),
        // finddef names the script that defines n: its global object.
        row("finddef_then_bound_read", "() : int", "finddef n\ngetproperty n\nreturnvalue", {}),
        row("getlex_of_a_slot", "() : int", "getlex n\nreturnvalue", {}),
        row("slot_sum", "(int) : int",
            "getlocal_1\nsetglobalslot 1\ngetglobalslot 1\ngetglobalslot 1\nadd_i\nreturnvalue", {I(20)}),
    };
}

// A class C without a base whose instances have an int slot s of 7; f makes the class.
const char* kClassC = ".method cinit ()\n.body cinit\nreturnvoid\n.end\n.method ctor ()\n.body ctor\nreturnvoid\n.end\n"
                      ".class C C init=ctor cinit=cinit\n  .trait slot s id=1 type=int value=int(7)\n";

// Handlers. Each row's main paths: the value thrown by a script throw or by a helper reaches the
// handler with the scope stack reset and the locals as they were at the throw.
const char* kFinallyLike =
    // As the compiler writes try { if (x == 0) throw "boom" } finally { r += 10 }: the exits set
    // a register, one finally block ends in a lookupswitch on it, the rethrow is a throw.
    "pushbyte 0\nsetlocal 4\na:\ngetlocal_1\npushbyte 0\nifne nothrow\npushstring \"boom\"\nthrow\nnothrow:\n"
    "pushbyte 0\nsetlocal_2\njump fin\nb:\nc:\nsetlocal_3\npushbyte 1\nsetlocal_2\nfin:\nlabel\ngetlocal 4\n"
    "pushbyte 10\nadd_i\nsetlocal 4\ngetlocal_2\nlookupswitch after [after, rethrow]\nrethrow:\ngetlocal_3\nthrow\n"
    "after:\ngetlocal 4\nreturnvalue\n.try a b c";
const char* kCatchInLoop =
    // Each of n rounds throws its counter and the handler adds it to the sum in local 2.
    "pushbyte 0\nsetlocal_2\npushbyte 0\nsetlocal_3\njump test\ntop:\nlabel\na:\ngetlocal_3\nthrow\nb:\nc:\n"
    "getlocal_2\nadd\nconvert_i\nsetlocal_2\ninclocal_i 3\ntest:\ngetlocal_3\ngetlocal_1\niflt top\ngetlocal_2\n"
    "returnvalue\n.try a b c";

// Rows that throw: they run only compiled, a script error cannot unwind through the evaluator.
std::vector<Row> handlerRows() {
    const char* locals = "locals=5";
    return {
        {"caught_script_throw",
         "(int) : int",
         "a:\ngetlocal_1\nthrow\nb:\nreturnvoid\nc:\nreturnvalue\n.try a b c",
         {I(5)}},
        // The handler passes the error on from outside its range: the caller sees the helper's error.
        {"caught_type_error_of_a_helper",
         "(int) : int",
         "a:\ngetlocal_1\npushnull\ncall 0\npop\nb:\npushbyte 1\nreturnvalue\nc:\nthrow\n.try a b c type=TypeError",
         {I(1)}},
        {"caught_null_exit",
         "() : String",
         "a:\npushnull\ngetproperty x\npop\nb:\nreturnvoid\nc:\npop\npushstring \"typed\"\nreturnvalue\n"
         ".try a b c type=TypeError",
         {}},
        {"typed_handler_lets_other_values_pass",
         "() : String",
         "a:\nb:\npushstring \"s\"\nthrow\nc:\nreturnvoid\nd:\npop\npushstring \"typed\"\nreturnvalue\n"
         "e:\npop\npushstring \"any\"\nreturnvalue\n.try b c d type=TypeError\n.try a c e",
         {}},
        // The handler's value arrives in its declared type's native form.
        {"int_typed_handler",
         "(int) : int",
         "a:\ngetlocal_1\nthrow\nb:\nreturnvoid\nc:\npushbyte 1\nadd_i\nreturnvalue\n"
         ".try a b c type=int",
         {I(41)}},
        {"number_typed_handler",
         "(Number) : Number",
         "a:\ngetlocal_1\nthrow\nb:\nreturnvoid\nc:\npushdouble 0.25\nadd\nreturnvalue\n.try a b c type=Number",
         {D(2.5)}},
        {"string_typed_handler",
         "(String) : String",
         "a:\ngetlocal_1\nthrow\nb:\nreturnvoid\nc:\npushstring \"!\"\nadd\nreturnvalue\n.try a b c type=String",
         {S("s")}},
        {"rethrow_leaves_the_method",
         "(String) : int",
         "a:\ngetlocal_1\nthrow\nb:\nreturnvoid\nc:\nthrow\n.try a b c",
         {S("again")}},
        {"uncaught_type_leaves_the_method",
         "() : int",
         "a:\npushstring \"past\"\nthrow\nb:\nreturnvoid\nc:\npop\npushbyte 1\nreturnvalue\n.try a b c type=TypeError",
         {}},
        // The inner handler's throw lies in the outer range only.
        {"nested_handler_rethrows_to_the_outer",
         "(int) : int",
         "a:\ngetlocal_1\nthrow\nb:\nc:\npushbyte 1\nadd\nthrow\nd:\ne:\nreturnvalue\n.try a b c\n.try a d e",
         {I(40)}},
        {"handler_after_handler_in_one_table",
         "() : int",
         "a:\npushbyte 1\nthrow\nb:\nreturnvoid\nc:\npop\nd:\npushbyte 2\nthrow\ne:\nreturnvoid\ng:\nreturnvalue\n"
         ".try a b c\n.try d e g",
         {}},
        {"scope_stack_reset_in_the_handler",
         "() : Boolean",
         "a:\nnewobject 0\npushscope\npushbyte 3\nthrow\nb:\nreturnvoid\nc:\npop\npushtrue\npushscope\n"
         "getscopeobject 0\nreturnvalue\n.try a b c",
         {}},
        {"int_local_changed_before_the_throw",
         "(int) : int",
         "pushbyte 1\nsetlocal_2\na:\ngetlocal_1\nsetlocal_2\npushnull\ngetproperty x\npop\nb:\nreturnvoid\nc:\npop\n"
         "getlocal_2\nreturnvalue\n.try a b c",
         {I(77)},
         locals},
        {"number_and_string_locals_changed_before_the_throw",
         "(Number) : String",
         "pushstring \"before\"\nsetlocal_2\npushdouble 0.5\nsetlocal_3\na:\ngetlocal_1\nsetlocal_3\npushstring "
         "\"after\"\n"
         "setlocal_2\ngetlocal_1\nthrow\nb:\nreturnvoid\nc:\npop\ngetlocal_2\ngetlocal_3\nadd\nconvert_s\nreturnvalue\n"
         ".try a b c",
         {D(2.25)},
         locals},
        // The throw leaves a compiled callee's frame for the caller's handler.
        {"error_of_a_callee_caught",
         "() : String",
         "a:\nnewfunction g\npushnull\ncall 0\ncoerce_s\nreturnvalue\nb:\nc:\npushstring \" caught\"\nadd\n"
         "coerce_s\nreturnvalue\n.try a b c",
         {},
         "",
         ".method g ()\n.body g\npushstring \"deep\"\nthrow\n.end\n"},
        {"handler_inside_a_loop", "(int) : int", kCatchInLoop, {I(6)}, locals},
        {"finally_like_rethrow", "(int) : int", kFinallyLike, {I(0)}, locals},
        {"finally_like_normal_exit", "(int) : int", kFinallyLike, {I(1)}, locals},
        // Three handlers in a row: the dispatcher's own values must not take the slots of what
        // the handlers' blocks read back, here the method's environment for finddef.
        {"environment_read_after_three_caught_throws",
         "(int) : int",
         "a:\ngetlocal_1\nthrow\nb:\nc:\npop\nd:\ngetlocal_1\nthrow\ne:\nf:\npop\ng:\ngetlocal_1\nthrow\nh:\ni:\npop\n"
         "finddef n\ngetproperty n\nreturnvalue\n.try a b c\n.try d e f\n.try g h i",
         {I(5)},
         locals,
         "",
         kGlobalSlots},
        // A catch variable held in the catch scope, found there by name.
        {"catch_scope_holds_the_value",
         "(int)",
         "a:\ngetlocal_1\nthrow\nb:\nc:\nnewcatch 0\ndup\nsetlocal_2\ndup\npushscope\nswap\nsetslot 1\n"
         "findpropstrict e\ngetproperty e\nreturnvalue\n.try a b c name=e",
         {I(9)},
         locals},
    };
}

// Methods with handlers on their paths without a throw, and the objects made for scopes.
std::vector<Row> quietHandlerRows() {
    return {
        {"try_without_a_throw",
         "(int) : int",
         "a:\ngetlocal_1\nreturnvalue\nb:\nc:\npop\npushbyte 0\nreturnvalue\n.try a b c",
         {I(4)}},
        {"finally_like_normal_exit", "(int) : int", kFinallyLike, {I(1)}, "locals=5"},
        // Nothing in the range throws: the handler's block is never reached, and the dispatch
        // passes any exception on.
        {"handler_never_reached",
         "() : int",
         "a:\npushbyte 1\npop\nb:\npushbyte 2\nreturnvalue\nc:\npop\npushbyte 3\nreturnvalue\n.try a b c",
         {}},
        {"newactivation", "() : String activation", "newactivation\ntypeof\nreturnvalue", {}},
        {"newclass_instance_slot",
         "()",
         "newobject 0\npushscope\npushnull\nnewclass C\npopscope\ncoerce_a\nconstruct 0\ncoerce_a\n"
         "getproperty s\nreturnvalue",
         {},
         "",
         kClassC},
    };
}

TEST_F(LirTranslatorTest, ValueOpcodesComputeWhatTheInterpreterComputes) { expectAgreement(valueRows()); }

TEST_F(LirTranslatorTest, ComparisonsComputeWhatTheInterpreterComputes) { expectAgreement(compareRows()); }

TEST_F(LirTranslatorTest, BranchesGoWhereTheInterpreterGoes) { expectAgreement(branchRows()); }

TEST_F(LirTranslatorTest, AtomsStringsAndPoolConstantsComputeWhatTheInterpreterComputes) {
    expectAgreement(atomRows());
}

TEST_F(LirTranslatorTest, SlotsAndOuterScopesComputeWhatTheInterpreterComputes) { expectAgreement(slotRows()); }

// Properties by names fixed in the pool, through the engine's generic operations.
std::vector<Row> propertyRows() {
    return {
        {"dynamic_property_write_and_read",
         "(int)",
         "getglobalscope\ngetlocal_1\nsetproperty dyn\ngetglobalscope\ngetproperty dyn\nreturnvalue",
         {I(5)}},
        {"initproperty_then_read",
         "(Number)",
         "getglobalscope\ngetlocal_1\ninitproperty dyn\ngetglobalscope\ngetproperty dyn\nreturnvalue",
         {D(1.5)}},
        {"missing_property_is_undefined", "()", "getglobalscope\ngetproperty nothere\nreturnvalue", {}},
        {"property_of_a_new_object",
         "(int)",
         "pushstring \"k\"\ngetlocal_1\nnewobject 1\ngetproperty k\nreturnvalue",
         {I(9)}},
        {"call_of_a_stored_closure",
         "(int)",
         "getglobalscope\nnewfunction g\nsetproperty h\ngetglobalscope\ngetlocal_1\ncallproperty h 1\nreturnvalue",
         {I(20)},
         "",
         ".method g (int) : int\n.body g\ngetlocal_1\nincrement_i\nreturnvalue\n.end\n"},
        {"findpropstrict_then_get",
         "(int)",
         "getglobalscope\ngetlocal_1\nsetproperty dyn\nfindpropstrict dyn\ngetproperty dyn\nreturnvalue",
         {I(4)}},
        {"findproperty_of_a_missing_name_gives_the_global",
         "() : Boolean",
         "findproperty nothere\ngetglobalscope\nstrictequals\nreturnvalue",
         {}},
        {"findpropstrict_in_a_with_scope",
         "(int)",
         "pushstring \"w\"\ngetlocal_1\nnewobject 1\npushwith\nfindpropstrict w\ngetproperty w\nreturnvalue",
         {I(6)}},
        {"callproplex_of_a_stored_closure",
         "(int)",
         "getglobalscope\nnewfunction g\nsetproperty h\nfindpropstrict h\ngetlocal_1\ncallproplex h 1\nreturnvalue",
         {I(-4)},
         "",
         ".method g (int) : int\n.body g\ngetlocal_1\nincrement_i\nreturnvalue\n.end\n"},
        {"callpropvoid_of_a_stored_closure",
         "(int)",
         "getglobalscope\nnewfunction g\nsetproperty h\ngetglobalscope\ngetlocal_1\ncallpropvoid h "
         "1\ngetlocal_1\nreturnvalue",
         {I(3)},
         "",
         ".method g (int) : int\n.body g\ngetlocal_1\nreturnvalue\n.end\n"},
    };
}

TEST_F(LirTranslatorTest, PropertiesByFixedNamesComputeWhatTheInterpreterComputes) { expectAgreement(propertyRows()); }

TEST_F(LirTranslatorTest, OptionalParametersTakeTheirDefaultsWhenLeftOut) { expectAgreement(optionalRows()); }

TEST_F(LirTranslatorTest, LookupswitchGoesWhereTheInterpreterGoes) { expectAgreement(switchRows()); }

// Stores into the frame's cells and tags (regions 0 and 1), not into the method frame record.
size_t frameStores(const std::string& listing) {
    size_t n = 0;
    for (size_t at = 0; at < listing.size();) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(at, end - at);
        if (line.rfind("Store", 0) == 0 && (line.ends_with("] region 0") || line.ends_with("] region 1"))) ++n;
        at = end + 1;
    }
    return n;
}

size_t count(const std::string& listing, const std::string& word) {
    size_t n = 0;
    for (size_t at = listing.find(word); at != std::string::npos; at = listing.find(word, at + 1)) ++n;
    return n;
}

TEST_F(LirTranslatorTest, EveryLoopHeadChecksForInterruptsOnceThroughOneStub) {
    struct Case {
        const char* name;
        const char* body;
        size_t loopHeads;
    };
    const Case cases[] = {
        // Two loops one after the other, then a forward jump: two backward-branch targets.
        {"two_loops",
         "pushbyte 0\nsetlocal_2\nL1:\nlabel\ninclocal_i 2\ngetlocal_2\npushbyte 3\niflt L1\n"
         "L2:\nlabel\ndeclocal_i 2\ngetlocal_2\npushbyte 0\nifgt L2\njump E\nE:\ngetlocal_2\nreturnvalue",
         2},
        // One head reached by two backward branches.
        {"two_edges_one_head",
         "pushbyte 0\nsetlocal_2\nL:\nlabel\ninclocal_i 2\ngetlocal_2\npushbyte 2\niflt L\n"
         "getlocal_2\npushbyte 4\niflt L\ngetlocal_2\nreturnvalue",
         1},
        {"no_loop", "getlocal_1\niftrue T\npushbyte 0\nreturnvalue\nT:\npushbyte 1\nreturnvalue", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string listing = listingOf(Row{c.name, "(int) : int", c.body, {I(1)}, "locals=3"});
        ASSERT_FALSE(listing.empty());
        EXPECT_EQ(count(listing, "CallStubIfSet"), c.loopHeads) << listing;
        EXPECT_EQ(count(listing, "ResumeAfterCallSite"), c.loopHeads == 0 ? 0u : 1u) << listing;
    }
}

TEST_F(LirTranslatorTest, FrameStoresNothingReadsAreGoneAndLoopCarriedOnesStay) {
    struct Case {
        const char* name;
        const char* body;
        bool stores;  // whether any frame store is left
    };
    const Case cases[] = {
        // Every value reaches its use in a register: no cell is ever read.
        {"straight_line", "pushbyte 1\nsetlocal_2\npushbyte 2\nsetlocal_2\ngetlocal_2\ngetlocal_1\nadd_i\nreturnvalue",
         false},
        // The counter is read at the loop head after each turn's store.
        {"loop_counter",
         "pushbyte 0\nsetlocal_2\nL:\nlabel\ninclocal_i 2\ngetlocal_2\ngetlocal_1\niflt L\ngetlocal_2\nreturnvalue",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string listing = listingOf(Row{c.name, "(int) : int", c.body, {I(5)}, "locals=3"});
        ASSERT_FALSE(listing.empty());
        // Stores into the cells and tags (regions 0 and 1), not the method frame record's.
        EXPECT_EQ(frameStores(listing) != 0, c.stores) << listing;
    }
}

TEST_F(LirTranslatorTest, IntegerOperationsWrittenInNumberComeBackToInt) {
    struct Case {
        const char* name;
        const char* signature;
        const char* body;
        const char* present;  // in the listing
        const char* absent;
        std::vector<Arg> args;
    };
    const Case cases[] = {
        {"uint_divided_by_4_shifts",
         "(uint) : int",
         "getlocal_1\npushbyte 4\ndivide\nconvert_i\nreturnvalue",
         "ShrI32",
         "DoubleToI32",
         {I(-8)}},
        {"int_divided_by_3_divides",
         "(int) : int",
         "getlocal_1\npushbyte 3\ndivide\nconvert_i\nreturnvalue",
         "DivI32",
         "DoubleToI32",
         {I(-8)}},
        {"int_sum_adds",
         "(int, int) : int",
         "getlocal_1\ngetlocal_2\nadd\nconvert_i\nreturnvalue",
         "AddI32",
         "DoubleToI32",
         {I(1), I(2)}},
        {"division_by_zero_stays_double",
         "(int) : int",
         "getlocal_1\npushbyte 0\ndivide\nconvert_i\nreturnvalue",
         "DoubleToI32",
         "DivI32",
         {I(3)}},
        {"product_of_two_ints_stays_double",
         "(int, int) : int",
         "getlocal_1\ngetlocal_2\nmultiply\nconvert_i\nreturnvalue",
         "DoubleToI32",
         "MulI32",
         {I(65536), I(65537)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string listing = listingOf(Row{c.name, c.signature, c.body, c.args});
        ASSERT_FALSE(listing.empty());
        EXPECT_NE(listing.find(c.present), std::string::npos) << listing;
        EXPECT_EQ(listing.find(c.absent), std::string::npos) << listing;
    }
}

TEST_F(LirTranslatorTest, NullChecksExitOnlyWhereTheVerifierCannotTell) {
    struct Case {
        const char* name;
        const char* signature;
        const char* body;
        Arg arg;
        size_t exits;  // error exits at the method's end: null, undefined
    };
    const Case cases[] = {
        {"untyped_string", "(*)", "getlocal_1\nconvert_o\nreturnvalue", S("x"), 2},
        {"untyped_int", "(*)", "getlocal_1\nconvert_o\nreturnvalue", I(3), 2},
        {"string_parameter", "(String) : String", "getlocal_1\nconvert_o\nreturnvalue", S("y"), 1},
        {"string_constant", "(int) : String", "pushstring \"z\"\nconvert_o\nreturnvalue", I(0), 0},
        {"int_parameter", "(int) : int", "getlocal_1\nconvert_o\nreturnvalue", I(4), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string listing = listingOf(Row{c.name, c.signature, c.body, {c.arg}});
        ASSERT_FALSE(listing.empty());
        EXPECT_EQ(count(listing, "RegisterRelease"), c.exits) << listing;
    }
}

TEST_F(LirTranslatorTest, IncrementOfAnOutOfRangeNumberConvertsByToInt32) {
    // Both convert the operand with ToInt32 before the step, so they agree outside int32 too.
    Row row{"increment_i_of_3e9", "(Number) : int", "getlocal_1\nincrement_i\nreturnvalue", {D(3e9)}};
    auto [interpreted, translated] = both(row);
    EXPECT_EQ(interpreted, "number -1294967295");
    EXPECT_EQ(translated, interpreted);
}

TEST_F(LirTranslatorTest, MethodsWithHandlersComputeWhatTheInterpreterComputesWithoutAThrow) {
    expectAgreement(quietHandlerRows());
}

TEST_F(LirTranslatorTest, LateTypeTestsAndCoercionsByNameComputeWhatTheInterpreterComputes) {
    expectAgreement(typeTestRows());
}

TEST_F(LirTranslatorTest, InstanceofComputesWhatTheInterpreterComputes) { expectAgreement(instanceOfRows()); }

TEST_F(LirTranslatorTest, DefaultNamespaceInstructionsComputeWhatTheInterpreterComputes) {
    MethodFrame* before = core()->currentMethodFrame();
    expectAgreement({
        {"dxns", "() : int setdxns", "dxns \"u\"\npushbyte 7\nreturnvalue", {}},
        {"dxnslate_of_a_string",
         "(String) : String setdxns",
         "getlocal_1\ndxnslate\ngetlocal_1\nreturnvalue",
         {S("urn:a")}},
        {"dxnslate_of_an_int_then_dxns",
         "(int) : int setdxns",
         "getlocal_1\ndxnslate\ndxns \"v\"\ngetlocal_1\npushbyte 1\nadd_i\nreturnvalue",
         {I(4)}},
        {"dxns_then_returnvoid", "() : void setdxns", "dxns \"u\"\nreturnvoid", {}},
        {"dxns_in_a_handler_method",
         "(int) : int setdxns",
         "a:\ndxns \"u\"\ngetlocal_1\nb:\nreturnvalue\nc:\npop\npushbyte 0\nreturnvalue\n.try a b c",
         {I(3)}},
    });
    // Every return unlinked the record its prologue linked.
    EXPECT_EQ(core()->currentMethodFrame(), before);
}

// Classes for the bound calls: interface I, C implementing it with a slot, a constant, a virtual
// method, an accessor pair and methods of several parameter and result types, and D extending C,
// overriding m through a super call and reaching C's members through super.
const char* kClassMethods =
    ".method cinit ()\n.body cinit\ngetlocal_0\npushscope\nreturnvoid\n.end\n"
    ".method cctor (int)\n.body cctor\ngetlocal_0\npushscope\ngetlocal_0\nconstructsuper 0\n"
    "getlocal_0\ngetlocal_1\nsetproperty v\nreturnvoid\n.end\n"
    ".method cm (int) : int\n.body cm\ngetlocal_0\ngetproperty v\ngetlocal_1\nadd_i\nreturnvalue\n.end\n"
    ".method cget () : int\n.body cget\ngetlocal_0\ngetproperty v\npushbyte 2\nmultiply_i\nreturnvalue\n.end\n"
    ".method cset (int) : void\n.body cset\ngetlocal_0\ngetlocal_1\nsetproperty v\nreturnvoid\n.end\n"
    ".method cim (int) : int\n.body cim\ngetlocal_1\ngetlocal_0\ngetproperty v\nsubtract_i\nreturnvalue\n.end\n"
    ".method cj () : String\n.body cj\npushstring \"j\"\nreturnvalue\n.end\n"
    ".method cmix (Number, String, uint, Boolean) : String\n.body cmix\ngetlocal_1\ngetlocal_2\nadd\n"
    "getlocal_3\nadd\ngetlocal 4\nadd\nreturnvalue\n.end\n"
    ".method cd (Number) : Number\n.body cd\ngetlocal_1\npushdouble 0.5\nmultiply\nreturnvalue\n.end\n"
    ".method ctake (C) : int\n.body ctake\ngetlocal_1\npushbyte 1\ncallproperty m 1\nreturnvalue\n.end\n"
    ".method cself () : C\n.body cself\ngetlocal_0\nreturnvalue\n.end\n"
    ".method cme () : I\n.body cme\ngetlocal_0\nreturnvalue\n.end\n"
    ".method iinit ()\n.method icinit ()\n.method iim (int) : int\n.method ij () : String\n"
    ".body icinit\nreturnvoid\n.end\n"
    ".method dinit ()\n.body dinit\ngetlocal_0\npushscope\nreturnvoid\n.end\n"
    ".method dctor (int)\n.body dctor\ngetlocal_0\npushscope\ngetlocal_0\ngetlocal_1\npushbyte 100\nadd_i\n"
    "constructsuper 1\nreturnvoid\n.end\n"
    ".method dm (int) : int\n.body dm\ngetlocal_0\ngetlocal_1\ncallsuper m 1\npushbyte "
    "10\nmultiply_i\nreturnvalue\n.end\n"
    ".method dget () : int\n.body dget\ngetlocal_0\ngetsuper w\npushbyte 1\nadd_i\nreturnvalue\n.end\n"
    ".method dset (int) : void\n.body dset\ngetlocal_0\ngetlocal_1\nsetsuper w\nreturnvoid\n.end\n"
    ".method dslot (int) : int\n.body dslot\ngetlocal_0\ngetlocal_1\nsetsuper v\ngetlocal_0\ngetsuper "
    "v\nreturnvalue\n.end\n"
    ".method dconst () : int\n.body dconst\ngetlocal_0\npushbyte 1\nsetsuper k\npushbyte 0\nreturnvalue\n.end\n"
    ".method dcount () : int\n.body dcount\ngetlocal_0\ncallsuper m 0\nreturnvalue\n.end\n"
    ".method dvoid (int) : int\n.body dvoid\ngetlocal_0\ngetlocal_1\ncallsupervoid m 1\ngetlocal_1\nreturnvalue\n.end\n"
    ".method dtake () : int\n.body dtake\ngetlocal_0\npushstring \"x\"\ncallsuper take 1\nreturnvalue\n.end\n"
    ".class I I interface init=iinit cinit=icinit\n  .trait method im method=iim\n  .trait method j method=ij\n"
    ".class C C extends Object implements I init=cctor cinit=cinit\n"
    "  .trait slot v id=1 type=int\n  .trait const k id=2 type=int\n  .trait method m id=1 method=cm\n"
    "  .trait getter w id=2 method=cget\n  .trait setter w id=3 method=cset\n  .trait method im id=4 method=cim\n"
    "  .trait method j id=5 method=cj\n  .trait method mix id=6 method=cmix\n  .trait method half id=7 method=cd\n"
    "  .trait method take id=8 method=ctake\n  .trait method self id=15 method=cself\n"
    "  .trait method me id=16 method=cme\n"
    ".class D D extends C init=dctor cinit=dinit\n  .trait method m id=1 method=dm override\n"
    "  .trait method dget id=9 method=dget\n  .trait method dset id=10 method=dset\n"
    "  .trait method dslot id=11 method=dslot\n  .trait method dconst id=12 method=dconst\n"
    "  .trait method dcount id=13 method=dcount\n  .trait method dvoid id=14 method=dvoid\n"
    "  .trait method dtake id=17 method=dtake\n";
const char* kClassTraits = "  .trait class C id=1 class=C\n  .trait class D id=2 class=D\n";
const char* kDefineClasses =
    "getlocal_0\ngetlex Object\npushscope\ngetlex Object\nnewclass C\npopscope\ninitproperty C\n"
    "getlocal_0\ngetlex Object\npushscope\ngetlex C\npushscope\ngetlex C\nnewclass D\npopscope\npopscope\n"
    "initproperty D\n";

Row classRow(const char* name, const char* signature, const std::string& body, std::vector<Arg> args,
             const char* limits = "") {
    // The text lives as long as the rows' tables.
    static std::vector<std::unique_ptr<std::string>> bodies;
    bodies.push_back(std::make_unique<std::string>(body));
    return Row{name,   signature,     bodies.back()->c_str(), std::move(args),
               limits, kClassMethods, kClassTraits,           kDefineClasses};
}

// f makes a C (or a D) of its argument and calls it: every callee's result comes back in its
// declared form.
const std::string kNewC = "findpropstrict C\ngetlocal_1\nconstructprop C 1\n";
const std::string kNewD = "findpropstrict D\ngetlocal_1\nconstructprop D 1\n";

std::vector<Row> boundCallRows() {
    return {
        classRow("callmethod_of_a_class", "(int) : int", kNewC + "getlocal_1\ncallproperty m 1\nreturnvalue", {I(20)}),
        classRow("callmethod_reaches_the_override_through_the_base", "(int) : int",
                 kNewD + "callproperty self 0\ngetlocal_1\ncallproperty m 1\nreturnvalue", {I(3)}),
        classRow("callmethod_string_result", "(int) : String", kNewC + "callproperty j 0\nreturnvalue", {I(1)}),
        classRow("callmethod_converts_to_each_parameter_type", "(int) : String",
                 kNewC + "getlocal_1\npushstring \"s\"\ngetlocal_1\npushtrue\ncallproperty mix 4\nreturnvalue",
                 {I(-7)}),
        classRow("callmethod_number_result", "(int) : Number", kNewC + "getlocal_1\ncallproperty half 1\nreturnvalue",
                 {I(5)}),
        classRow("callpropvoid_drops_the_result", "(int) : int",
                 kNewC + "getlocal_1\ncallpropvoid m 1\ngetlocal_1\nreturnvalue", {I(4)}),
        classRow("callmethod_with_an_object_argument", "(int) : int", kNewD + "dup\ncallproperty take 1\nreturnvalue",
                 {I(6)}),
        classRow("setter_then_getter", "(int) : int",
                 kNewC + "setlocal_2\ngetlocal_2\npushbyte 9\nsetproperty w\ngetlocal_2\ngetproperty w\nreturnvalue",
                 {I(2)}, "locals=3"),
        classRow("interface_call", "(int) : int",
                 kNewC + "callproperty me 0\npushbyte 8\ncallproperty im 1\nreturnvalue", {I(50)}),
        classRow("interface_call_string_result", "(int) : String",
                 kNewC + "callproperty me 0\ncallproperty j 0\nreturnvalue", {I(0)}),
        classRow("construct_of_a_known_class", "(int) : int",
                 "getlex D\ngetlocal_1\nconstruct 1\ngetlocal_1\ncallproperty m 1\nreturnvalue", {I(2)}),
    };
}

// Static calls and super calls need the class's real bindings (a static method's binding lives
// in the pool's scope, a super call's base in the caller's method table): they run compiled only.
std::vector<Row> superCallRows() {
    return {
        classRow("callstatic", "(int) : int", kNewC + "getlocal_1\ncallstatic cm 1\nreturnvalue", {I(11)}),
        classRow("callsuper_and_constructsuper_with_an_argument", "(int) : int",
                 kNewD + "getlocal_1\ncallproperty m 1\nreturnvalue", {I(7)}),
        classRow("callsupervoid", "(int) : int", kNewD + "getlocal_1\ncallproperty dvoid 1\nreturnvalue", {I(8)}),
        classRow("getsuper_of_a_getter", "(int) : int", kNewD + "callproperty dget 0\nreturnvalue", {I(1)}),
        classRow("setsuper_of_a_setter", "(int) : int",
                 kNewD +
                     "setlocal_2\ngetlocal_2\npushbyte 9\ncallpropvoid dset 1\ngetlocal_2\ngetproperty w\nreturnvalue",
                 {I(2)}, "locals=3"),
        classRow("super_slot_write_and_read", "(int) : int", kNewD + "getlocal_1\ncallproperty dslot 1\nreturnvalue",
                 {I(-5)}),
        // A constant of the base is not written, and the write raises the engine's ReferenceError.
        classRow("setsuper_of_a_constant", "(int) : int", kNewD + "callproperty dconst 0\nreturnvalue", {I(0)}),
        // Outside the bound method's argument range: the engine's call and its ArgumentError.
        classRow("callsuper_with_too_few_arguments", "(int) : int", kNewD + "callproperty dcount 0\nreturnvalue",
                 {I(0)}),
        // A super call's arguments are converted to the parameter types: a String is no C.
        classRow("callsuper_argument_of_a_wrong_type", "(int) : int", kNewD + "callproperty dtake 0\nreturnvalue",
                 {I(0)}),
        // Too few arguments for the constructor: the engine's construction raises the count error.
        classRow("construct_with_too_few_arguments", "(int) : int",
                 "getlex C\nconstruct 0\npop\npushbyte 1\nreturnvalue", {I(0)}),
        classRow("constructprop_with_too_few_arguments", "(int) : int",
                 "findpropstrict C\nconstructprop C 0\npop\npushbyte 1\nreturnvalue", {I(0)}),
    };
}

TEST_F(LirTranslatorTest, BoundCallsComputeWhatTheInterpreterComputes) { expectAgreement(boundCallRows()); }

// Interface J has eight methods, more than the seven dispatch slots of a method table: at least
// two share a slot, and each call must still reach its own implementation in E.
const std::string& interfaceFile() {
    static const std::string text = [] {
        std::string t =
            ".method jinit ()\n.method jcinit ()\n.body jcinit\nreturnvoid\n.end\n"
            ".method einit ()\n.body einit\ngetlocal_0\npushscope\nreturnvoid\n.end\n"
            ".method ector ()\n.body ector\ngetlocal_0\npushscope\ngetlocal_0\nconstructsuper 0\nreturnvoid\n.end\n"
            ".method eme () : J\n.body eme\ngetlocal_0\nreturnvalue\n.end\n";
        for (int k = 0; k < 8; ++k) {
            const std::string n = std::to_string(k);
            t += ".method j" + n + " (int) : int\n.method e" + n + " (int) : int\n.body e" + n +
                 "\ngetlocal_1\npushbyte " + std::to_string(10 * (k + 1)) + "\nadd_i\nreturnvalue\n.end\n";
        }
        t += ".class J J interface init=jinit cinit=jcinit\n";
        for (int k = 0; k < 8; ++k)
            t += "  .trait method m" + std::to_string(k) + " method=j" + std::to_string(k) + "\n";
        t += ".class E E extends Object implements J init=ector cinit=einit\n  .trait method me id=1 method=eme\n";
        for (int k = 0; k < 8; ++k) {
            t += "  .trait method m" + std::to_string(k) + " id=" + std::to_string(k + 2) + " method=e" +
                 std::to_string(k) + "\n";
        }
        return t;
    }();
    return text;
}

std::vector<Row> interfaceSlotRows() {
    // f sums m0(x) .. m7(x) called through J: 8x + 10 + 20 + ... + 80.
    std::string body = "findpropstrict E\nconstructprop E 0\ncallproperty me 0\nsetlocal_2\npushbyte 0\n";
    for (int k = 0; k < 8; ++k) body += "getlocal_2\ngetlocal_1\ncallproperty m" + std::to_string(k) + " 1\nadd_i\n";
    body += "returnvalue";
    static const std::string bodyText = body;
    return {Row{"interface_calls_sharing_dispatch_slots",
                "(int) : int",
                bodyText.c_str(),
                {I(1)},
                "locals=3",
                interfaceFile().c_str(),
                "  .trait class E id=1 class=E\n",
                "getlocal_0\ngetlex Object\npushscope\ngetlex Object\nnewclass E\npopscope\ninitproperty E\n"}};
}

// Typed interface calls and the early construction of a known class: results of each register
// class, arguments converted to the callee's parameters, and the forms that keep the engine's
// path (a count outside the callee's range, a class object that constructs in its own way).
std::vector<Row> earlyCallRows() {
    return {
        classRow("interface_call_of_a_getter_result", "(int) : int",
                 kNewD + "callproperty me 0\npushbyte 8\ncallproperty im 1\nreturnvalue", {I(150)}),
        classRow("interface_call_result_as_an_atom", "(int)",
                 kNewC + "callproperty me 0\ngetlocal_1\ncallproperty im 1\nreturnvalue", {I(-3)}),
        classRow("interface_call_dropping_its_result", "(int) : int",
                 kNewC + "callproperty me 0\ngetlocal_1\ncallpropvoid im 1\ngetlocal_1\nreturnvalue", {I(4)}),
        classRow("interface_call_with_a_converted_argument", "(int) : int",
                 kNewC + "callproperty me 0\npushstring \"12\"\ncallproperty im 1\nreturnvalue", {I(2)}),
        classRow("construct_converts_its_argument", "(int) : int",
                 "getlex C\npushstring \"41\"\nconstruct 1\npushbyte 1\ncallproperty m 1\nreturnvalue", {I(0)}),
        classRow("construct_of_a_subclass_runs_the_base_constructor", "(int) : int",
                 "getlex D\ngetlocal_1\nconstruct 1\npushbyte 1\ncallproperty m 1\nreturnvalue", {I(5)}),
        classRow(
            "construct_twice_in_a_loop", "(int) : int",
            "pushbyte 0\nsetlocal_2\njump C\nL:\nlabel\ngetlex C\ngetlocal_1\nconstruct 1\ngetlocal_2\n"
            "callproperty m 1\nsetlocal_2\ndeclocal_i 1\nC:\ngetlocal_1\npushbyte 0\nifgt L\ngetlocal_2\nreturnvalue",
            {I(3)}, "locals=3"),
    };
}

TEST_F(LirTranslatorTest, TypedInterfaceCallsAndEarlyConstructionComputeWhatTheInterpreterComputes) {
    expectAgreement(earlyCallRows());
}

// The typed forms are the ones translated: a call of the helpers that find the binding.
TEST_F(LirTranslatorTest, InterfaceCallsAndConstructionOfAKnownClassTakeTheTypedForm) {
    auto calls = [&](const Row& row, const void* helper) { return helperCalls(row, helper); };
    const std::vector<Row> rows = earlyCallRows();
    const void* interfaceBinding = reinterpret_cast<const void*>(&jitInterfaceBinding);
    const void* createInstance = reinterpret_cast<const void*>(&jitCreateInstance);
    EXPECT_EQ(calls(rows[0], interfaceBinding), 1u);
    EXPECT_EQ(calls(rows[4], createInstance), 1u);
    EXPECT_EQ(calls(rows[5], createInstance), 1u);
    // Too few arguments for the constructor: only the engine's construction, which raises the
    // count error.
    EXPECT_EQ(calls(superCallRows()[9], createInstance), 0u);
}

// An int or uint name of in asks for the element without making a name.
TEST_F(LirTranslatorTest, InByAnIntOrUintNameTakesTheElementForm) {
    auto rowNamed = [](const char* name) {
        for (const Row& row : atomRows())
            if (std::string(row.name) == name) return row;
        ADD_FAILURE() << "no row " << name;
        return Row{"missing", "()", "returnvoid", {}};
    };
    EXPECT_EQ(helperCalls(rowNamed("in_array_index"), reinterpret_cast<const void*>(&::hasIntProperty)), 1u);
    EXPECT_EQ(helperCalls(rowNamed("in_array_uint_index"), reinterpret_cast<const void*>(&::hasUintProperty)), 1u);
    EXPECT_EQ(helperCalls(rowNamed("in_object"), reinterpret_cast<const void*>(&hasPropertyHelper)), 1u);
}

TEST_F(LirTranslatorTest, InterfaceCallsSharingADispatchSlotReachTheirOwnMethods) {
    auto [interpreted, translated] = both(interfaceSlotRows()[0]);
    EXPECT_EQ(interpreted, "number 368");
    EXPECT_EQ(translated, interpreted);
}

}  // namespace

// Names with run-time parts: o[name] by a name on the stack, a namespace on the stack, or both.
const char* const kRuntimeName = "{package(\"\")}::[]";
std::string withName(const char* body) {
    std::string text = body;
    for (size_t at = text.find("RT"); at != std::string::npos; at = text.find("RT", at))
        text.replace(at, 2, kRuntimeName);
    return text;
}
Row nameRow(const char* name, const char* signature, const char* body, std::vector<Arg> args, const char* more = "") {
    static std::vector<std::string> texts;
    texts.push_back(withName(body));
    return Row{name, signature, texts.back().c_str(), std::move(args), "locals=4", more};
}
const char* const kFive = ".method g () : int\n.body g\npushbyte 5\nreturnvalue\n.end\n";
const char* const kIncrement = ".method g (int) : int\n.body g\ngetlocal_1\nincrement_i\nreturnvalue\n.end\n";
// An Array [5, 6, 7] in local 2.
// g stores its argument plus one (NaN without one) in this.v.
const char* const kConstructV =
    ".method g (*)\n.body g\ngetlocal_0\ngetlocal_1\nincrement\nsetproperty v\nreturnvoid\n.end\n";
#define ARRAY3 "pushbyte 5\npushbyte 6\npushbyte 7\nnewarray 3\nsetlocal_2\n"

std::vector<Row> runtimeNameRows() {
    return {
        nameRow("array_read_by_int", "(int)", ARRAY3 "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue", {I(1)}),
        nameRow("array_read_by_uint", "(uint)", ARRAY3 "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue", {I(2)}),
        nameRow("array_read_by_integral_number", "(Number)",
                ARRAY3 "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue", {D(1.0)}),
        nameRow("array_read_past_the_end", "(int)", ARRAY3 "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue",
                {I(3)}),
        nameRow("array_read_at_minus_one", "(int)", ARRAY3 "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue",
                {I(-1)}),
        nameRow(
            "array_read_of_a_hole", "(int)",
            ARRAY3
            "getlocal_2\npushbyte 9\npushbyte 1\nsetproperty RT\ngetlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue",
            {I(6)}),
        nameRow("array_write_past_the_end_grows_it", "(int)",
                ARRAY3
                "getlocal_2\ngetlocal_1\npushbyte 4\nsetproperty RT\ngetlocal_2\ngetproperty length\nreturnvalue",
                {I(7)}),
        nameRow("array_write_by_int_then_read", "(int) : int",
                ARRAY3 "getlocal_2\ngetlocal_1\npushbyte 40\nsetproperty RT\ngetlocal_2\npushbyte 0\ngetproperty RT\n"
                       "convert_i\nreturnvalue",
                {I(0)}),
        nameRow("array_write_at_minus_one_is_a_name", "(int)",
                ARRAY3 "getlocal_2\ngetlocal_1\npushbyte 4\nsetproperty RT\ngetlocal_2\npushstring \"-1\"\n"
                       "getproperty RT\nreturnvalue",
                {I(-1)}),
        nameRow("array_write_by_fraction_then_read", "(Number)",
                ARRAY3 "getlocal_2\ngetlocal_1\npushbyte 8\nsetproperty RT\ngetlocal_2\npushstring \"1.5\"\n"
                       "getproperty RT\nreturnvalue",
                {D(1.5)}),
        nameRow("array_read_by_fraction", "(Number)", ARRAY3 "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue",
                {D(0.5)}),
        nameRow("array_read_by_a_string_index", "(String)",
                ARRAY3 "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue", {S("2")}),
        nameRow("object_by_string_name", "(String, int)",
                "newobject 0\nsetlocal_3\ngetlocal_3\ngetlocal_1\ngetlocal_2\nsetproperty RT\ngetlocal_3\ngetproperty "
                "k\nreturnvalue",
                {S("k"), I(11)}),
        nameRow("initproperty_by_name", "(String, int)",
                "newobject 0\nsetlocal_3\ngetlocal_3\ngetlocal_1\ngetlocal_2\ninitproperty RT\ngetlocal_3\ngetlocal_1\n"
                "getproperty RT\nreturnvalue",
                {S("k"), I(12)}),
        // Reads and calls by a run-time namespace; writes and calls with arguments by one are
        // RuntimeNameOperandsTest's.
        nameRow("runtime_namespace", "(int)",
                "getglobalscope\ngetlocal_1\nsetproperty dyn\ngetglobalscope\npushnamespace package(\"\")\n"
                "getproperty rt::dyn\nreturnvalue",
                {I(13)}),
        nameRow("runtime_namespace_and_name", "(String, int)",
                "getglobalscope\ngetlocal_2\nsetproperty dyn\ngetglobalscope\npushnamespace package(\"\")\ngetlocal_1\n"
                "getproperty rt::[]\nreturnvalue",
                {S("dyn"), I(14)}),
        nameRow(
            "callproperty_by_name", "(String, int)",
            "getglobalscope\nnewfunction g\nsetproperty h\ngetglobalscope\ngetlocal_1\ngetlocal_2\ncallproperty RT 1\n"
            "returnvalue",
            {S("h"), I(16)}, kIncrement),
        nameRow(
            "callpropvoid_by_name", "(String, int)",
            "getglobalscope\nnewfunction g\nsetproperty h\ngetglobalscope\ngetlocal_1\ngetlocal_2\ncallpropvoid RT 1\n"
            "getlocal_2\nreturnvalue",
            {S("h"), I(16)}, kIncrement),
        nameRow(
            "callproplex_by_runtime_namespace_and_name", "(String)",
            "getglobalscope\nnewfunction g\nsetproperty h\ngetglobalscope\npushnamespace package(\"\")\ngetlocal_1\n"
            "callproplex rt::[] 0\nreturnvalue",
            {S("h")}, kFive),
        nameRow("callproperty_by_runtime_namespace", "()",
                "getglobalscope\nnewfunction g\nsetproperty h\ngetglobalscope\npushnamespace package(\"\")\n"
                "callproperty rt::h 0\nreturnvalue",
                {}, kFive),
        nameRow("constructprop_by_runtime_namespace", "()",
                "getglobalscope\nnewfunction g\nsetproperty k\ngetglobalscope\npushnamespace package(\"\")\n"
                "constructprop rt::k 0\ngetproperty v\nreturnvalue",
                {}, kConstructV),
        nameRow(
            "constructprop_by_runtime_namespace_and_name", "(String, int)",
            "getglobalscope\nnewfunction g\nsetproperty k\ngetglobalscope\npushnamespace package(\"\")\ngetlocal_1\n"
            "getlocal_2\nconstructprop rt::[] 1\ngetproperty v\nreturnvalue",
            {S("k"), I(20)}, kConstructV),
        nameRow("delete_by_index", "(int) : Boolean", ARRAY3 "getlocal_2\ngetlocal_1\ndeleteproperty RT\nreturnvalue",
                {I(1)}),
        nameRow("delete_by_index_leaves_a_hole", "(int)",
                ARRAY3
                "getlocal_2\ngetlocal_1\ndeleteproperty RT\npop\ngetlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue",
                {I(1)}),
        nameRow("delete_by_fixed_name", "(int)",
                "pushstring \"k\"\ngetlocal_1\nnewobject 1\nsetlocal_2\ngetlocal_2\ndeleteproperty k\npop\ngetlocal_2\n"
                "getproperty k\nreturnvalue",
                {I(1)}),
        nameRow(
            "delete_by_runtime_namespace", "() : Boolean",
            "pushstring \"k\"\npushbyte 1\nnewobject 1\npushnamespace package(\"\")\ndeleteproperty rt::k\nreturnvalue",
            {}),
    };
}

TEST_F(LirTranslatorTest, RuntimeNamesAndIndexesComputeWhatTheInterpreterComputes) {
    expectAgreement(runtimeNameRows());
}

// Elements of the four vector classes by index, the vector made by g (interpreted) and read and
// written by f. errors: also the rows that end in a range error (only compiled code unwinds).
std::vector<Row> vectorRows(bool errors) {
    static std::vector<std::string> texts;
    std::vector<Row> rows;
    auto add = [&](const std::string& name, const char* signature, const std::string& body, std::vector<Arg> args,
                   const std::string& g) {
        texts.push_back(name);
        const char* n = texts.back().c_str();
        texts.push_back(withName(body.c_str()));
        const char* b = texts.back().c_str();
        texts.push_back(".method g ()\n.body g\n" + g + "\nreturnvalue\n.end\n");
        rows.push_back(Row{n, signature, b, std::move(args), "locals=4", texts.back().c_str()});
    };
    const std::string make = "newfunction g\npushnull\ncall 0\nsetlocal_2\n";
    for (const char* cls : {"Vector$int", "Vector$uint", "Vector$double", "Vector$object"}) {
        const std::string growable = std::string("getlex ") + cls + "\npushbyte 3\nconstruct 1";
        const std::string fixed = std::string("getlex ") + cls + "\npushbyte 3\npushtrue\nconstruct 2";
        const std::string write = "getlocal_2\ngetlocal_1\npushbyte 9\nsetproperty RT\n";
        const std::string p = std::string(cls) + "_";
        add(p + "write_then_read", "(int)", make + write + "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue",
            {I(1)}, growable);
        add(p + "read_by_integral_number", "(Number)", make + "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue",
            {D(2.0)}, growable);
        add(p + "read_by_uint", "(uint)", make + "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue", {I(2)},
            growable);
        add(p + "write_at_the_length_appends", "(int)",
            make + write + "getlocal_2\npushbyte 3\ngetproperty RT\nreturnvalue", {I(3)}, growable);
        if (!errors) continue;
        add(p + "read_at_the_length", "(int)", make + "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue", {I(3)},
            growable);
        add(p + "read_at_minus_one", "(int)", make + "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue", {I(-1)},
            growable);
        add(p + "read_by_fraction", "(Number)", make + "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue", {D(1.5)},
            growable);
        add(p + "write_past_the_length", "(int)", make + write + "pushbyte 0\nreturnvalue", {I(4)}, growable);
        add(p + "fixed_write_at_the_length", "(int)", make + write + "pushbyte 0\nreturnvalue", {I(3)}, fixed);
        add(p + "fixed_write_in_range", "(int)", make + write + "getlocal_2\ngetlocal_1\ngetproperty RT\nreturnvalue",
            {I(2)}, fixed);
    }
    return rows;
}

TEST_F(LirTranslatorTest, VectorElementsByIndexComputeWhatTheInterpreterComputes) {
    expectAgreement(vectorRows(false));
}

// Elements read and written in place by an int or uint index, with the engine's options on and
// off. f takes (index, value); the container is in local 3.
std::vector<Row> elementRows() {
    // A deque keeps every text where it is as it grows.
    static std::deque<std::string> texts;
    std::vector<Row> rows;
    auto add = [&](const std::string& name, const char* signature, const std::string& body, std::vector<Arg> args) {
        texts.push_back(name);
        const char* n = texts.back().c_str();
        texts.push_back(withName(body.c_str()));
        rows.push_back(Row{n, signature, texts.back().c_str(), std::move(args), "locals=5"});
    };
    const std::string read = "getlocal_3\ngetlocal_1\ngetproperty RT\nreturnvalue";
    const std::string write = "getlocal_3\ngetlocal_1\ngetlocal_2\nsetproperty RT\n";
    // [5, 2.5, "s", null, undefined, true, {}]
    const std::string kinds = "pushbyte 5\npushdouble 2.5\npushstring "
                              "\"s\"\npushnull\npushundefined\npushtrue\nnewobject 0\nnewarray 7\nsetlocal_3\n";
    for (int32_t i = 0; i <= 7; ++i) add("array_element_" + std::to_string(i), "(int, *)", kinds + read, {I(i), I(0)});
    add("array_read_by_uint", "(uint, *)", kinds + read, {I(2), I(0)});
    add("array_read_by_uint_past_int_range", "(uint, *)", kinds + read, {I(-1), I(0)});
    add("array_read_at_minus_one_reads_the_name", "(int, *)",
        kinds + "getlocal_3\npushstring \"-1\"\npushstring \"m\"\nsetproperty RT\n" + read, {I(-1), I(0)});
    // A dense part that starts at 5: index 0 is not its first element.
    const std::string late = "newarray 0\nsetlocal_3\ngetlocal_3\npushbyte 5\npushbyte 7\nsetproperty RT\n";
    add("array_dense_part_past_zero_read_below", "(int, *)", late + read, {I(0), I(0)});
    add("array_dense_part_past_zero_read_at_its_start", "(int, *)", late + read, {I(5), I(0)});
    // A hole (a deleted element, or one a write past the end left) reads through the prototype
    // chain.
    add("array_deleted_element", "(int, *)", kinds + "getlocal_3\npushbyte 1\ndeleteproperty RT\npop\n" + read,
        {I(1), I(0)});
    add("array_hole_left_by_a_later_write", "(int, *)",
        kinds + "getlocal_3\npushbyte 12\npushbyte 1\nsetproperty RT\n" + read, {I(9), I(0)});
    add("array_sparse_after_a_far_write", "(int, *)",
        kinds + "getlocal_3\npushint 1000000\npushbyte 1\nsetproperty RT\n" + read, {I(6), I(0)});
    add("array_written_then_read", "(int, *)", kinds + write + read, {I(3), S("w")});
    // Ints and Booleans are stored in place over elements that hold no pointer and as appends; over
    // a hole, a pointer, null, past the end or at 2^31 and above the setter stores them.
    const std::string length = "getlocal_3\ngetproperty length\nreturnvalue";
    for (int32_t i = 0; i <= 8; ++i) {
        add("array_int_written_over_element_" + std::to_string(i), "(int, int)", kinds + write + read, {I(i), I(-9)});
    }
    add("array_int_append_grows_the_length", "(int, int)", kinds + write + length, {I(7), I(1)});
    add("array_int_written_below_a_longer_length", "(int, int)",
        kinds + "getlocal_3\npushbyte 9\nsetproperty length\n" + write + length, {I(7), I(1)});
    add("array_bool_written_over_elements", "(int, Boolean)", kinds + write + read, {I(4), I(1)});
    add("array_bool_appended", "(int, Boolean)", kinds + write + read, {I(7), I(0)});
    add("array_uint_written_over_an_int", "(int, uint)", kinds + write + read, {I(0), I(-1)});
    add("array_int_written_at_minus_one", "(int, int)", kinds + write + read, {I(-1), I(4)});
    add("array_int_written_at_2_to_the_31", "(uint, int)", kinds + write + length, {I(-2147483647 - 1), I(4)});
    add("array_int_written_at_the_last_uint", "(uint, int)", kinds + write + length, {I(-1), I(4)});
    add("array_int_appended_after_a_late_dense_part", "(int, int)", late + write + read, {I(6), I(3)});
    add("array_int_written_below_a_late_dense_part", "(int, int)", late + write + read, {I(0), I(3)});
    // A Number is stored in place as the int atom its boxing gives; -0, fractions, NaN and values
    // past the int range are boxed by the setter.
    const double numbers[] = {2.0, -0.0, 2.5, std::nan(""), 4294967296.0, -2147483648.0, 2147483647.0};
    for (size_t k = 0; k < std::size(numbers); ++k) {
        const std::string n = std::to_string(k);
        add("array_number_" + n + "_written_over_an_int", "(int, Number)", kinds + write + read, {I(0), D(numbers[k])});
        add("array_number_" + n + "_appended", "(int, Number)", late + write + read, {I(6), D(numbers[k])});
    }
    add("array_int_written_into_a_deleted_element", "(int, int)",
        kinds + "getlocal_3\npushbyte 1\ndeleteproperty RT\npop\n" + write + read, {I(1), I(2)});
    add("array_int_written_into_an_empty_array", "(int, int)", "newarray 0\nsetlocal_3\n" + write + length,
        {I(0), I(2)});
    // Forty appends and a sum: the store is replaced as it fills.
    add("array_int_appends_in_a_loop_then_sum", "(int, int) : int",
        "newarray 0\nsetlocal_3\npushbyte 0\nsetlocal_1\njump C\nL:\nlabel\ngetlocal_3\ngetlocal_1\ngetlocal_1\n"
        "setproperty RT\ninclocal_i 1\nC:\ngetlocal_1\npushbyte 40\niflt L\npushbyte 0\nsetlocal_2\npushbyte 0\n"
        "setlocal_1\njump D\nM:\nlabel\ngetlocal_2\ngetlocal_3\ngetlocal_1\ngetproperty RT\nconvert_i\nadd_i\n"
        "setlocal_2\ninclocal_i 1\nD:\ngetlocal_1\ngetlocal_3\ngetproperty length\nconvert_i\niflt M\ngetlocal_2\n"
        "returnvalue",
        {I(0), I(0)});
    // A loop over the elements: the sum of an Array of ints.
    add("array_sum_in_a_loop", "(int, *) : int",
        "pushbyte 1\npushbyte 2\npushbyte 3\npushbyte 4\nnewarray 4\nsetlocal_3\npushbyte 0\nsetlocal 4\npushbyte 0\n"
        "setlocal_1\njump C\nL:\nlabel\ngetlocal 4\ngetlocal_3\ngetlocal_1\ngetproperty RT\nconvert_i\nadd_i\nsetlocal "
        "4\n"
        "inclocal_i 1\nC:\ngetlocal_1\ngetlocal_3\ngetproperty length\nconvert_i\niflt L\ngetlocal 4\nreturnvalue",
        {I(0), I(0)});
    struct Vector {
        const char* cls;
        std::vector<Arg> values;
    };
    const Vector vectors[] = {
        {"Vector$int", {I(-5), I(2147483647), D(2.5), S("7")}},
        {"Vector$uint", {I(-1), I(7), D(4294967295.0)}},
        {"Vector$double", {D(2.5), D(std::nan("")), D(-0.0), I(3), S("1e300")}},
        {"Vector$object", {S("s"), I(4), D(0.5)}},
    };
    for (const Vector& v : vectors) {
        const std::string p = std::string(v.cls) + "_";
        const std::string make =
            std::string("getlex ") + v.cls + "\npushbyte 3\nconstruct 1\ncoerce " + v.cls + "\nsetlocal_3\n";
        const std::string fixed =
            std::string("getlex ") + v.cls + "\npushbyte 3\npushtrue\nconstruct 2\ncoerce " + v.cls + "\nsetlocal_3\n";
        int k = 0;
        for (const Arg& value : v.values) {
            add(p + "write_then_read_" + std::to_string(k++), "(int, *)", make + write + read, {I(2), value});
        }
        add(p + "read_of_a_new_element", "(int, *)", make + read, {I(0), I(0)});
        add(p + "read_by_uint", "(uint, *)", make + write + read, {I(1), I(6)});
        add(p + "read_at_the_length", "(int, *)", make + read, {I(3), I(0)});
        add(p + "read_at_minus_one", "(int, *)", make + read, {I(-1), I(0)});
        add(p + "read_by_uint_past_int_range", "(uint, *)", make + read, {I(-1), I(0)});
        add(p + "write_at_the_length_appends", "(int, *)",
            make + write + "getlocal_3\ngetproperty length\npop\n" + read, {I(3), I(8)});
        add(p + "write_past_the_length", "(int, *)", make + write + "pushbyte 0\nreturnvalue", {I(4), I(8)});
        add(p + "write_at_minus_one", "(int, *)", make + write + "pushbyte 0\nreturnvalue", {I(-1), I(8)});
        add(p + "fixed_write_at_the_length", "(int, *)", fixed + write + "pushbyte 0\nreturnvalue", {I(3), I(8)});
        add(p + "fixed_write_in_range", "(int, *)", fixed + write + read, {I(2), I(8)});
        // A Number index: integral ones store (at the length an append), others are range errors.
        for (double at : {1.0, 3.0, 1.5, -1.0, -0.0, std::nan(""), HUGE_VAL, 4294967295.0, 4294967296.0}) {
            add(p + "write_by_number_" + std::to_string(k++), "(Number, *)", make + write + read, {D(at), I(8)});
        }
        // Ten appends and a sum: the store moves as the vector grows.
        add(p + "appends_in_a_loop_then_sum", "(int, *)",
            make +
                "pushbyte 0\nsetlocal_1\njump C\nL:\nlabel\ngetlocal_3\ngetlocal_1\ngetlocal_1\nsetproperty RT\n"
                "inclocal_i 1\nC:\ngetlocal_1\npushbyte 13\niflt L\npushbyte 0\nsetlocal_2\npushbyte 0\nsetlocal_1\n"
                "jump D\nM:\nlabel\ngetlocal_2\ngetlocal_3\ngetlocal_1\ngetproperty RT\nadd\nsetlocal_2\ninclocal_i 1\n"
                "D:\ngetlocal_1\npushbyte 13\niflt M\ngetlocal_2\nreturnvalue",
            {I(0), I(0)});
    }
    return rows;
}

// The listing has the inline path of each kind: the check word's XOR with the list key.
TEST_F(LirTranslatorTest, ElementReadsAndWritesGoInPlaceOnlyWithTheirOption) {
    DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    auto inlinePaths = [&](const Row& row, bool arrays, bool vectors) {
        AbcPool* pool = load(file(row));
        if (pool == nullptr) return size_t{99};
        runScript(pool);
        LirConfig config = LirConfig::fromJitFlags(1);
        config.inlineArrayElements = arrays;
        config.inlineVectorElements = vectors;
        std::unique_ptr<LirTranslator> translator = translate(pool->methods().get(1), config);
        if (translator == nullptr || translator->unit() == nullptr) return size_t{99};
        std::string listing = LirPrinter::print(*translator->unit());
        size_t count = 0;
        for (size_t at = listing.find("XorI32"); at != std::string::npos; at = listing.find("XorI32", at + 1)) ++count;
        return count;
    };
    const std::vector<Row> rows = elementRows();
    auto rowNamed = [&](const std::string& name) {
        for (const Row& r : rows) {
            if (name == r.name) return r;
        }
        ADD_FAILURE() << name;
        return rows.front();
    };
    struct Case {
        const char* row;
        size_t arraysOnly, vectorsOnly;  // inline paths with one option on
    };
    const Case cases[] = {
        {"array_element_0", 1, 0},
        {"array_read_by_uint", 1, 0},
        // The read's check, the write's over an element and its append's (with the new check word).
        {"array_written_then_read", 4, 0},
        {"array_int_written_over_element_0", 4, 0},
        {"Vector$int_write_then_read_0", 0, 2},
        {"Vector$uint_read_by_uint", 0, 2},
        {"Vector$double_write_then_read_0", 0, 2},
        {"Vector$object_write_then_read_0", 0, 1},  // object elements are stored by the helper
    };
    for (const Case& c : cases) {
        const Row row = rowNamed(c.row);
        EXPECT_EQ(inlinePaths(row, false, false), 0u) << c.row;
        EXPECT_EQ(inlinePaths(row, true, false), c.arraysOnly) << c.row;
        EXPECT_EQ(inlinePaths(row, false, true), c.vectorsOnly) << c.row;
    }
}

// Domain memory, 1024 bytes of it in the test world's environment.
std::vector<Row> domainRows() {
    auto row = [](const char* name, const char* signature, const char* body, std::vector<Arg> args) {
        return Row{name, signature, body, std::move(args)};
    };
    return {
        row("si8_li8_keeps_the_low_byte", "(int, int) : int",
            "getlocal_2\ngetlocal_1\nsi8\ngetlocal_1\nli8\nreturnvalue", {I(1023), I(0x1FF)}),
        row("li8_sxi8_sign_extends", "(int, int) : int",
            "getlocal_2\ngetlocal_1\nsi8\ngetlocal_1\nli8\nsxi8\nreturnvalue", {I(5), I(0x80)}),
        row("si16_li16", "(int, int) : int", "getlocal_2\ngetlocal_1\nsi16\ngetlocal_1\nli16\nreturnvalue",
            {I(1022), I(0x18001)}),
        row("li16_sxi16_sign_extends", "(int, int) : int",
            "getlocal_2\ngetlocal_1\nsi16\ngetlocal_1\nli16\nsxi16\nreturnvalue", {I(7), I(0x8001)}),
        row("si32_li32_unaligned", "(int, int) : int", "getlocal_2\ngetlocal_1\nsi32\ngetlocal_1\nli32\nreturnvalue",
            {I(1), I(-123456789)}),
        row("si32_li32_at_the_last_word", "(int, int) : int",
            "getlocal_2\ngetlocal_1\nsi32\ngetlocal_1\nli32\nreturnvalue", {I(1020), I(77)}),
        row("si32_little_endian", "(int, int) : int", "getlocal_2\ngetlocal_1\nsi32\ngetlocal_1\nli8\nreturnvalue",
            {I(8), I(0x01020304)}),
        row("sf32_lf32_rounds_to_float", "(int, Number) : Number",
            "getlocal_2\ngetlocal_1\nsf32\ngetlocal_1\nlf32\nreturnvalue", {I(12), D(1.1)}),
        row("sf64_lf64", "(int, Number) : Number", "getlocal_2\ngetlocal_1\nsf64\ngetlocal_1\nlf64\nreturnvalue",
            {I(1016), D(-0.1)}),
        row("constant_addresses", "() : int",
            "pushbyte 9\npushshort 300\nsi8\npushshort 300\nli8\npushshort 301\nli8\nadd_i\nreturnvalue", {}),
        // Three reads of one record share a check; stores between them end the group.
        row("record_fields", "(int) : int",
            "pushbyte 1\ngetlocal_1\nsi32\npushbyte 2\ngetlocal_1\npushbyte 4\nadd_i\nsi32\ngetlocal_1\nli32\n"
            "getlocal_1\npushbyte 4\nadd_i\nli32\nadd_i\ngetlocal_1\npushbyte 8\nadd_i\nli8\nadd_i\nreturnvalue",
            {I(100)}),
        // A loop over records: the checks of each iteration merge, the memory is read per block.
        Row{"merged_checks_in_a_loop",
            "(int) : int",
            "pushbyte 0\nsetlocal_2\npushbyte 0\nsetlocal_3\njump C\nL:\nlabel\n"
            "getlocal_3\ngetlocal_3\nsi32\n"
            // Only bytes this iteration wrote: the interpreter's run went first over the same memory.
            "getlocal_2\ngetlocal_3\nli32\nadd_i\ngetlocal_3\npushbyte 2\nadd_i\nli16\nadd_i\ngetlocal_3\npushbyte 3\n"
            "add_i\npushbyte 2\nsubtract_i\nli8\nadd_i\nsetlocal_2\ngetlocal_3\npushbyte 8\nadd_i\nsetlocal_3\n"
            "C:\ngetlocal_3\ngetlocal_1\niflt L\ngetlocal_2\nreturnvalue",
            {I(1000)},
            "locals=4"},
        // The later access is out of range but never runs: the branch between them leaves first.
        row("branch_between_accesses", "(int, int) : int",
            "getlocal_1\nli8\ngetlocal_2\npushbyte 0\nifne E\ngetlocal_1\npushshort 1000\nadd_i\nli8\nadd_i\nE:\n"
            "returnvalue",
            {I(100), I(1)}),
    };
}

TEST_F(LirTranslatorTest, DomainMemoryComputesWhatTheInterpreterComputes) { expectAgreement(domainRows()); }

// A sign-extending load already holds the extended value: its sxi8 or sxi16 writes nothing.
TEST_F(LirTranslatorTest, SignExtensionOfASignExtendingLoadWritesNoShifts) {
    for (const Row& row : domainRows()) {
        const std::string name = row.name;
        if (name == "li8_sxi8_sign_extends" || name == "li16_sxi16_sign_extends") {
            EXPECT_EQ(listingCount(row, "ShlI32"), 0u) << name;
        }
    }
    EXPECT_EQ(listingCount({"sxi8", "(int) : int", "getlocal_1\nsxi8\nreturnvalue", {I(0x1FF)}}, "ShlI32"), 1u);
}

TEST_F(LirTranslatorTest, DomainAccessesAtOffsetsOfOneIndexShareOneRangeCheck) {
    // Checks in the listing: one per group, where a group spans at most 1024 bytes. Only
    // translated: with 1024 bytes of memory, two accesses more than 1024 apart cannot both run.
    auto checks = [&](const char* body) {
        AbcPool* pool = load(file({"group", "(int) : int", body, {I(0)}}));
        if (pool == nullptr) return size_t{99};
        runScript(pool);
        std::unique_ptr<LirTranslator> translator = translate(pool->methods().get(1));
        if (translator == nullptr || translator->unit() == nullptr) return size_t{99};
        std::string listing = LirPrinter::print(*translator->unit());
        size_t count = 0;
        for (size_t at = listing.find("LtUQuad"); at != std::string::npos; at = listing.find("LtUQuad", at + 1))
            ++count;
        // Less the entry's comparison of its frame with the stack limit.
        return count - 1;
    };
    EXPECT_EQ(checks("getlocal_1\nli32\ngetlocal_1\npushshort 1020\nadd_i\nli32\nadd_i\nreturnvalue"), 1u);
    EXPECT_EQ(checks("getlocal_1\nli32\ngetlocal_1\npushshort 1024\nadd_i\nli32\nadd_i\nreturnvalue"), 2u);
    EXPECT_EQ(
        checks("getlocal_1\npushbyte 8\nadd_i\nli8\ngetlocal_1\npushbyte 4\nsubtract_i\nli32\nadd_i\nreturnvalue"), 1u);
    // A store ends the group: the next access takes a check of its own.
    EXPECT_EQ(checks("getlocal_1\ngetlocal_1\nsi8\ngetlocal_1\npushbyte 1\nadd_i\nli8\nreturnvalue"), 2u);
}

// ---- Known values across labels.
// A local computed before a branch and left alone on both sides.
const char* const kCarriedBody =
    "getlocal_1\npushbyte 3\nmultiply_i\nsetlocal_3\ngetlocal_2\niffalse A\ngetlocal_2\npushbyte 1\nadd_i\n"
    "setlocal_2\njump J\nA:\ngetlocal_2\npushbyte 2\nadd_i\nsetlocal_2\nJ:\ngetlocal_3\ngetlocal_2\nadd_i\n"
    "returnvalue";
// An untyped local checked on both sides of a branch (each on its own copy), then once more after
// the join.
const char* const kCheckedOnBothSides =
    "getlocal_2\niffalse A\ngetlocal_1\nconvert_o\npop\njump J\nA:\ngetlocal_1\nconvert_o\npop\nJ:\n"
    "getlocal_1\nconvert_o\nreturnvalue";

// Paths through joins whose edges know different things: each must give what the interpreter
// gives, whichever edge came last.
std::vector<Row> carriedValueRows() {
    // A local changed on one side only: the other side's value must not survive the join.
    const char* changedOnOneSide =
        "getlocal_1\npushbyte 1\nadd_i\nsetlocal_1\ngetlocal_2\niffalse A\npushbyte 50\nsetlocal_1\nA:\n"
        "getlocal_1\nreturnvalue";
    // Each side stores its own value; the join reads it, then a second join after a loop.
    const char* storedOnBothSides =
        "getlocal_2\niffalse A\npushbyte 7\nsetlocal_3\njump J\nA:\npushbyte 9\nsetlocal_3\nJ:\n"
        "L:\nlabel\ninclocal_i 3\ngetlocal_3\npushbyte 12\niflt L\ngetlocal_3\ngetlocal_1\nadd_i\nreturnvalue";
    // Three cases and a default of a lookupswitch, two of them setting the local.
    const char* acrossASwitch =
        "getlocal_1\npushbyte 4\nadd_i\nsetlocal_3\ngetlocal_2\nlookupswitch D [C0, C1, J]\nC0:\npushbyte 20\n"
        "setlocal_3\njump J\nC1:\njump J\nD:\npushbyte 30\nsetlocal_3\nJ:\ngetlocal_3\nreturnvalue";
    std::vector<Row> rows;
    for (int32_t side : {0, 1, 2, 5}) {
        rows.push_back({"changed_on_one_side", "(int, int) : int", changedOnOneSide, {I(3), I(side)}});
        rows.push_back({"stored_on_both_sides", "(int, int) : int", storedOnBothSides, {I(3), I(side)}, "locals=4"});
        rows.push_back({"carried_over_a_diamond", "(int, int) : int", kCarriedBody, {I(3), I(side)}, "locals=4"});
        rows.push_back({"across_a_switch", "(int, int) : int", acrossASwitch, {I(3), I(side)}, "locals=4"});
        rows.push_back({"checked_on_both_sides", "(*, int)", kCheckedOnBothSides, {S("x"), I(side)}});
    }
    return rows;
}

TEST_F(LirTranslatorTest, ValuesKnownOnEveryEdgeIntoALabelComputeWhatTheInterpreterComputes) {
    expectAgreement(carriedValueRows());
}

TEST_F(LirTranslatorTest, AJoinKeepsWhatEveryEdgeKnowsAndNoMore) {
    // Local 3 reaches the join in a register on both edges: its cell is never read, so its store
    // goes; local 2 differs on the two edges and is read from its cell.
    std::string listing = listingOf(Row{"diamond", "(int, int) : int", kCarriedBody, {I(3), I(1)}, "locals=4"});
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(count(listing, "[n1+24]"), 0u) << listing;
    EXPECT_NE(count(listing, "[n1+16]"), 0u) << listing;
    // Both sides checked their copy of local 1 against null and undefined: the join does not
    // check again (the third unsigned compare is the entry's stack check).
    listing = listingOf(Row{"checked", "(*, int)", kCheckedOnBothSides, {S("x"), I(1)}});
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(count(listing, "LtUQuad"), 3u) << listing;
    // Checked on one side only: the join checks.
    listing = listingOf(Row{"checked_once",
                            "(*, int)",
                            "getlocal_2\niffalse A\ngetlocal_1\nconvert_o\npop\nA:\ngetlocal_1\nconvert_o\n"
                            "returnvalue",
                            {S("x"), I(1)}});
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(count(listing, "LtUQuad"), 3u) << listing;
    // A loop head takes on nothing: the counter is read from its cell at every turn.
    listing = listingOf(Row{"loop",
                            "(int) : int",
                            "pushbyte 0\nsetlocal_2\nL:\nlabel\ninclocal_i 2\ngetlocal_2\ngetlocal_1\niflt L\n"
                            "getlocal_2\nreturnvalue",
                            {I(4)},
                            "locals=3"});
    ASSERT_FALSE(listing.empty());
    EXPECT_NE(count(listing, "[n1+16]"), 0u) << listing;
}

// ---- Every helper the translation calls is a row of the descriptor table.
TEST_F(LirTranslatorTest, EveryHelperATranslationCallsHasADescriptorRow) {
    std::vector<Row> rows;
    for (const auto& table : {valueRows(),           compareRows(),       branchRows(),        atomRows(),
                              typeTestRows(),        knownClassRows(),    typeTestErrorRows(), instanceOfRows(),
                              instanceOfErrorRows(), optionalRows(),      switchRows(),        slotRows(),
                              handlerRows(),         quietHandlerRows(),  propertyRows(),      boundCallRows(),
                              superCallRows(),       interfaceSlotRows(), runtimeNameRows(),   domainRows(),
                              carriedValueRows()}) {
        rows.insert(rows.end(), table.begin(), table.end());
    }
    rows.push_back({"dxns", "() : int setdxns", "dxns \"u\"\npushbyte 7\nreturnvalue", {}});
    rows.push_back(
        {"dxnslate", "(String) : String setdxns", "getlocal_1\ndxnslate\ngetlocal_1\nreturnvalue", {S("urn:a")}});
    size_t translatedUnits = 0;
    std::set<const HelperSignature*> seen;
    for (const Row& row : rows) {
        AbcPool* pool = load(file(row));
        if (pool == nullptr) continue;
        runScript(pool);
        for (uint32_t m = 1; m < pool->methods().length(); ++m) {
            std::unique_ptr<LirTranslator> translator = translate(pool->methods().get(static_cast<int32_t>(m)));
            if (translator == nullptr || translator->unit() == nullptr) continue;
            ++translatedUnits;
            for (LirIns* ins : LirBackwardReader::inWrittenOrder(*translator->unit())) {
                if (lirLayout(ins->opcode()) != kLayoutCall) continue;
                const HelperSignature* helper = ins->callSignature();
                seen.insert(helper);
                const HelperDescriptorRow* found = helperDescriptorRow(helper);
                EXPECT_NE(found, nullptr) << row.name << " calls " << helper->function << " without a row";
                if (found != nullptr) EXPECT_EQ(found->function, helper->function) << found->name;
            }
        }
    }
    EXPECT_GT(translatedUnits, rows.size() / 2);
    EXPECT_GT(seen.size(), 60u) << "the rows reach most helpers";
}

// ---- Line records: where each debugline and debugfile begins in the native code.
TEST_F(LirTranslatorTest, LineRecordsGiveEachDebugLineItsNativeAddressInOrder) {
    // Lines in both arms of a branch and after a join, with arithmetic between them.
    const Row row{"lines",
                  "(int) : int",
                  "debugfile \"a.zs\"\ndebugline 1\ngetlocal_1\npushbyte 3\nmultiply_i\nsetlocal_2\ndebugline 2\n"
                  "getlocal_2\npushbyte 7\niflt Z\ndebugline 3\ngetlocal_2\npushbyte 1\nadd_i\nsetlocal_2\n"
                  "jump J\nZ:\ndebugline 5\ngetlocal_2\npushbyte 2\nsubtract_i\nsetlocal_2\nJ:\ndebugline 6\n"
                  "getlocal_2\nreturnvalue",
                  {I(4)},
                  "locals=3"};
    AbcPool* pool = load(file(row));
    ASSERT_NE(pool, nullptr);
    runScript(pool);
    MethodInfo* f = pool->methods().get(1);
    f->resolveSignature(toplevel);
    JitCompiler jit(core());
    struct Compiled {
        std::vector<std::pair<uint32_t, uint32_t>> records;  // kind, value
        std::vector<const uint8_t*> addresses;
        std::vector<uint8_t> code;
        bool inside = true;  // every address within the method's code
    };
    auto compile = [&](bool recording) {
        core()->debuggerSupport().setRecordsLines(recording);
        Compiled out;
        CompilingTranslator translator(&jit, f, f->getMethodSignature(), LirConfig::fromJitFlags(1));
        ToplevelVerifyEnvironment env(core(), toplevel, nullptr);
        Verifier verifier(f, f->getMethodSignature(), &env);
        if (!verifyInto(core(), &verifier, &translator)) return out;
        auto* start = reinterpret_cast<const uint8_t*>(translator.finishedCode());
        const uint8_t* end = start != nullptr ? jit.codeBlockEnd(start) : nullptr;
        if (end == nullptr) return out;
        out.code.assign(start, end);
        for (const LineRecord* r = translator.lineRecords(); r != nullptr; r = r->next) {
            out.records.emplace_back(r->kind, r->value);
            out.addresses.push_back(r->nativeAddress);
            out.inside = out.inside && r->nativeAddress >= start && r->nativeAddress < end;
        }
        return out;
    };
    const Compiled on = compile(true);
    const Compiled off = compile(false);
    core()->debuggerSupport().setRecordsLines(false);
    ASSERT_FALSE(on.code.empty());
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{LineRecord::kFile, 1}, {LineRecord::kLine, 1},
                                                                 {LineRecord::kLine, 2}, {LineRecord::kLine, 3},
                                                                 {LineRecord::kLine, 5}, {LineRecord::kLine, 6}};
    ASSERT_EQ(on.records.size(), expected.size());
    EXPECT_EQ(on.records[0].first, expected[0].first);
    for (size_t k = 1; k < expected.size(); ++k) EXPECT_EQ(on.records[k], expected[k]) << k;
    EXPECT_TRUE(on.inside);
    // Code between each two lines: the addresses rise strictly in code order.
    for (size_t k = 2; k < on.addresses.size(); ++k) EXPECT_LT(on.addresses[k - 1], on.addresses[k]) << k;
    // Off: no records, and recording added no code (the code's addresses of the engine's fields
    // are relative to where it is placed, so its bytes are compared by size).
    EXPECT_TRUE(off.records.empty());
    EXPECT_EQ(off.code.size(), on.code.size());
}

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
        for (const Row& row : rows) {
            std::string interpreted = runWith(kRunInterpretOnly, VmConfig::kJitCse, row).first;
            for (const Policy& p : kCompiledPolicies) {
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
TEST_F(CompiledRowsTest, AtomsStringsAndPoolConstantsRunCompiledAsTheyRunInterpreted) {
    // Closures with untyped parameters and no declared return type take every parameter as
    // optional (undefined when left out): they too run compiled.
    for (const Row& row : atomRows()) {
        std::string interpreted = runWith(kRunInterpretOnly, VmConfig::kJitCse, row).first;
        auto [result, compiled] = runWith(kRunCompileAll, VmConfig::kJitCse, row);
        EXPECT_EQ(result, interpreted) << row.name;
        EXPECT_TRUE(compiled) << row.name;
        EXPECT_EQ(runWith(kRunCompileAll, VmConfig::kJitCse | VmConfig::kJitHardening, row).first, interpreted)
            << row.name << " hardened";
    }
}
TEST_F(CompiledRowsTest, OptionalParametersTakeTheirDefaultsWhenLeftOut) {
    std::vector<Row> rows = optionalRows();
    rows.push_back({"untyped_closure_argument_left_out", "(*, *)", "getlocal_2\nreturnvalue", {I(1)}});
    checkRows(rows);
}
TEST_F(CompiledRowsTest, LookupswitchRunsCompiledAsItRunsInterpreted) { checkRows(switchRows()); }
TEST_F(CompiledRowsTest, SlotsAndOuterScopesRunCompiledAsTheyRunInterpreted) { checkRows(slotRows()); }
TEST_F(CompiledRowsTest, PropertiesByFixedNamesRunCompiledAsTheyRunInterpreted) {
    std::vector<Row> rows = propertyRows();
    // Errors of the generic operations unwind past compiled code.
    rows.push_back(
        {"call_of_a_missing_method", "()", "getglobalscope\ncallpropvoid nothere 0\npushbyte 1\nreturnvalue", {}});
    rows.push_back({"callproplex_of_a_non_function",
                    "(int)",
                    "getglobalscope\ngetlocal_1\nsetproperty v\nfindpropstrict v\ncallproplex v 0\nreturnvalue",
                    {I(1)}});
    rows.push_back({"finddef_of_a_missing_name", "()", "finddef nothere\nreturnvalue", {}});
    rows.push_back({"getlex_of_a_missing_name", "()", "getlex nothere\nreturnvalue", {}});
    rows.push_back({"findpropstrict_of_a_missing_name", "()", "findpropstrict nothere\nreturnvalue", {}});
    rows.push_back({"property_of_null", "(*)", "getlocal_1\ngetproperty x\nreturnvalue", {}});
    checkRows(rows);
}

// Errors thrown from compiled code unwind past it to the caller, as the interpreter's do. They
// run only compiled: a script error cannot unwind through the evaluator.
TEST_F(CompiledRowsTest, ErrorsRunCompiledAsTheyRunInterpreted) {
    checkRows({
        {"throw_int", "(int) : int", "getlocal_1\nthrow", {I(7)}},
        {"throw_string", "() : int", "pushstring \"s\"\nthrow", {}},
        {"null_exit", "()", "pushnull\ncoerce_a\nconvert_o\nreturnvalue", {}},
        {"undefined_exit", "()", "pushundefined\nconvert_o\nreturnvalue", {}},
        {"call_of_a_non_function", "(int)", "getlocal_1\npushnull\ncall 0\nreturnvalue", {I(1)}},
        {"coercion_to_a_class", "(*) : Array", "getlocal_1\nreturnvalue", {S("x")}},
    });
}

TEST_F(CompiledRowsTest, LateTypeTestsAndCoercionsByNameRunCompiledAsTheyRunInterpreted) {
    checkRows(typeTestRows());
    checkRows(knownClassRows());
    checkRows(typeTestErrorRows());
    // The rows fail as they are meant to (a primitive type operand is no class: 1041).
    const char* const errors[] = {"TypeError 1009", "TypeError 1010", "TypeError 1041", "TypeError 1041",
                                  "TypeError 1009", "TypeError 1010", "TypeError 1041", "TypeError 1034",
                                  "TypeError 1034", "TypeError 1034", "TypeError 1034"};
    // The method's own handler catches them.
    checkRows({
        {"caught_failed_coercion",
         "(*) : String",
         "a:\ngetlocal_1\ncoerce Array\npop\nb:\nreturnvoid\nc:\npop\npushstring \"caught\"\nreturnvalue\n"
         ".try a b c type=TypeError",
         {S("x")}},
        {"caught_late_test_of_an_object",
         "(*) : String",
         "a:\ngetlocal_1\nnewobject 0\nistypelate\npop\nb:\nreturnvoid\nc:\npop\npushstring \"caught\"\nreturnvalue\n"
         ".try a b c type=TypeError",
         {I(1)}},
    });
    const std::vector<Row> rows = typeTestErrorRows();
    ASSERT_EQ(rows.size(), std::size(errors));
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(runWith(kRunCompileAll, VmConfig::kJitCse, rows[k]).first, errors[k]) << rows[k].name;
    }
}

TEST_F(CompiledRowsTest, InstanceofRunsCompiledAsItRunsInterpreted) {
    checkRows(instanceOfRows());
    checkRows(instanceOfErrorRows());
    checkRows(
        {{"caught_instanceof_of_an_int",
          "(*) : String",
          "a:\ngetlocal_1\npushbyte 3\ninstanceof\npop\nb:\nreturnvoid\nc:\npop\npushstring \"caught\"\nreturnvalue\n"
          ".try a b c type=TypeError",
          {I(1)}}});
    // The rows fail as they are meant to.
    const char* const errors[] = {"TypeError 1040", "TypeError 1040", "TypeError 1040", "TypeError 1040",
                                  "TypeError 1010"};
    const std::vector<Row> rows = instanceOfErrorRows();
    ASSERT_EQ(rows.size(), std::size(errors));
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(runWith(kRunCompileAll, VmConfig::kJitCse, rows[k]).first, errors[k]) << rows[k].name;
    }
}

TEST_F(CompiledRowsTest, ValuesKnownOnEveryEdgeIntoALabelRunCompiledAsTheyRunInterpreted) {
    checkRows(carriedValueRows());
    // A value checked on one side only, known on both edges, is checked again after the join:
    // undefined gives TypeError 1010 on either path.
    const char* checkedOnOneSide =
        "newobject 0\ngetproperty x\nsetlocal_2\ngetlocal_1\niffalse A\ngetlocal_2\nconvert_o\npop\nA:\n"
        "getlocal_2\nconvert_o\nreturnvalue";
    std::vector<Row> rows;
    for (int32_t side : {0, 1})
        rows.push_back({"checked_on_one_side", "(int)", checkedOnOneSide, {I(side)}, "locals=3"});
    checkRows(rows);
    for (const Row& row : rows) EXPECT_EQ(runWith(kRunCompileAll, VmConfig::kJitCse, row).first, "TypeError 1010");
}

TEST_F(CompiledRowsTest, HandlersRunCompiledAsTheyRunInterpreted) {
    checkRows(handlerRows());
    checkRows(quietHandlerRows());
}

TEST_F(CompiledRowsTest, RuntimeNamesAndIndexesRunCompiledAsTheyRunInterpreted) {
    std::vector<Row> rows = runtimeNameRows();
    rows.push_back(
        nameRow("read_by_name_of_null", "(*, int)", "getlocal_1\ngetlocal_2\ngetproperty RT\nreturnvalue", {}));
    rows.push_back(nameRow("descendants_of_an_object", "()", "newobject 0\ngetdescendants x\nreturnvalue", {}));
    rows.push_back(nameRow("call_by_name_of_a_missing_method", "(String)",
                           "getglobalscope\ngetlocal_1\ncallproperty RT 0\nreturnvalue", {S("nothere")}));
    // Construction by a run-time name of nothing, and of a value that is no constructor.
    rows.push_back(nameRow("constructprop_by_runtime_namespace_of_a_missing_name", "()",
                           "getglobalscope\npushnamespace package(\"\")\nconstructprop rt::nothere 0\nreturnvalue",
                           {}));
    rows.push_back(nameRow("constructprop_by_runtime_name_of_an_int", "(String, int)",
                           "getglobalscope\ngetlocal_2\nsetproperty v\ngetglobalscope\ngetlocal_1\nconstructprop RT 0\n"
                           "returnvalue",
                           {S("v"), I(3)}));
    checkRows(rows);
}

TEST_F(CompiledRowsTest, VectorElementsByIndexRunCompiledAsTheyRunInterpreted) {
    // g names the vector classes of the builtin library.
    DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    checkRows(vectorRows(true));
}

// The element rows in parts, with the inline paths on and off: on the collector that collects
// at every allocation, each part is a test of its own that runs in well under a minute.
constexpr size_t kElementRowParts = 12;

struct ElementRowPart {
    bool inlinePaths;
    size_t part;
};

void PrintTo(const ElementRowPart& p, std::ostream* out) {
    *out << "inline paths " << (p.inlinePaths ? "on" : "off") << ", part " << p.part;
}

class CompiledElementRowsTest : public CompiledRowsTest, public ::testing::WithParamInterface<ElementRowPart> {};

TEST_P(CompiledElementRowsTest, ElementsInPlaceRunAsTheInterpreterRunsThem) {
    DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    config().inlineArrayElements = GetParam().inlinePaths;
    config().inlineVectorElements = GetParam().inlinePaths;
    const std::vector<Row> rows = elementRows();
    const size_t first = rows.size() * GetParam().part / kElementRowParts;
    const size_t end = rows.size() * (GetParam().part + 1) / kElementRowParts;
    checkRows(std::vector<Row>(rows.begin() + first, rows.begin() + end));
}

std::vector<ElementRowPart> elementRowParts() {
    std::vector<ElementRowPart> parts;
    for (const bool on : {true, false}) {
        for (size_t part = 0; part < kElementRowParts; ++part) parts.push_back({on, part});
    }
    return parts;
}

INSTANTIATE_TEST_SUITE_P(Parts, CompiledElementRowsTest, ::testing::ValuesIn(elementRowParts()),
                         [](const ::testing::TestParamInfo<ElementRowPart>& info) {
                             return std::string(info.param.inlinePaths ? "InlineOn" : "InlineOff") + "_Part" +
                                    std::to_string(info.param.part);
                         });

// A vector whose header length no longer matches its store's check word: the in-place read
// leaves for the element helper, which stops the process (never a read past the store).
Atom damageVectorLength(MethodBinding*, int32_t argc, Atom* argv) {
    if (argc >= 1 && atomKind(argv[1]) == kObjectType && !atomIsNull(argv[1])) {
        auto* object = reinterpret_cast<uint8_t*>(atomPtr(argv[1]));
        const int32_t at = ListVectorObject<DataList<int32_t>>::compiledListOffset() +
                           DataList<int32_t>::compiledLayout().lengthOffset;
        const uint32_t length = 1000;
        std::memcpy(object + at, &length, sizeof length);
    }
    return kUndefinedAtom;
}

TEST_F(CompiledRowsTest, AnInPlaceReadOfADamagedVectorStopsTheProcess) {
    DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    const Row row{
        "damaged_vector_read",
        "(int) : int",
        "getlex Vector$int\npushbyte 3\nconstruct 1\ncoerce Vector$int\nsetlocal_2\nnewfunction damage\npushnull\n"
        "getlocal_2\ncall 1\npop\ngetlocal_2\ngetlocal_1\ngetproperty {package(\"\")}::[]\nreturnvalue",
        {I(500)},
        "locals=3",
        ".method damage (*)\n"};
    config().runMode = kRunCompileAll;
    AbcPool* pool = load(file(row));
    ASSERT_NE(pool, nullptr);
    static_cast<TestNativeRegistry*>(manager)->setNative(pool->methods().get(2), &damageVectorLength);
    EXPECT_EXIT(runMain(pool), ::testing::KilledBySignal(SIGABRT), "");
}

TEST_F(CompiledRowsTest, SuperAccessRunsCompiledAsItRunsInterpreted) {
    // D extends C, whose constructor sets the slot s. D's methods read and write it through
    // getsuper and setsuper, by a fixed name and by a run-time one; main runs interpreted. The
    // script names its classes through its global object: its definitions are not registered.
    auto program = [](const std::string& code) {
        return subclassFile(
            ".method dt ()\n.body dt\ngetlocal_0\ngetsuper s\nreturnvalue\n.end\n"
            ".method dw (*)\n.body dw\ngetlocal_0\ngetlocal_1\nsetsuper s\ngetlocal_0\npushstring \"s\"\n"
            "getsuper {package(\"\")}::[]\nreturnvalue\n.end\n",
            "", "  .trait method t id=1 method=dt\n  .trait method w id=2 method=dw\n", code);
    };
    DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    const struct {
        const char* code;
        uint32_t method;  // the method that must run compiled
        const char* expected;
    } cases[] = {
        {"getlocal_1\ncallproperty t 0\nreturnvalue", 4, "string c"},
        {"getlocal_1\npushbyte 5\ncallproperty w 1\nreturnvalue", 5, "number 5"},
    };
    for (const auto& c : cases) {
        config().jitFlags = VmConfig::kJitCse;
        config().runMode = kRunInterpretOnly;
        EXPECT_EQ(runMain(load(program(c.code))), c.expected) << c.code;
        config().runMode = kRunCompileAll;
        AbcPool* pool = load(program(c.code));
        EXPECT_EQ(runMain(pool), c.expected) << c.code;
        EXPECT_NE(pool->methods().get(c.method)->flags() & MethodInfo::kCompiled, 0u) << c.code;
    }
}

TEST_F(CompiledRowsTest, DomainMemoryRunsCompiledAsItRunsInterpreted) {
    std::vector<Row> rows = domainRows();
    auto row = [](const char* name, const char* body, std::vector<Arg> args) {
        return Row{name, "(int) : int", body, std::move(args)};
    };
    // Each width at its first address past the end, a negative address, a group whose later
    // access is out of range, and the two accesses 1024 bytes apart that do not merge.
    rows.push_back(row("li8_at_the_size", "getlocal_1\nli8\nreturnvalue", {I(1024)}));
    rows.push_back(row("li16_past_the_end", "getlocal_1\nli16\nreturnvalue", {I(1023)}));
    rows.push_back(row("li32_past_the_end", "getlocal_1\nli32\nreturnvalue", {I(1021)}));
    rows.push_back(row("lf32_past_the_end", "getlocal_1\nlf32\nconvert_i\nreturnvalue", {I(1021)}));
    rows.push_back(row("lf64_past_the_end", "getlocal_1\nlf64\nconvert_i\nreturnvalue", {I(1017)}));
    rows.push_back(row("si8_at_the_size", "pushbyte 1\ngetlocal_1\nsi8\npushbyte 0\nreturnvalue", {I(1024)}));
    rows.push_back(row("si16_past_the_end", "pushbyte 1\ngetlocal_1\nsi16\npushbyte 0\nreturnvalue", {I(1023)}));
    rows.push_back(row("si32_past_the_end", "pushbyte 1\ngetlocal_1\nsi32\npushbyte 0\nreturnvalue", {I(1021)}));
    rows.push_back(row("sf32_past_the_end", "pushdouble 1.5\ngetlocal_1\nsf32\npushbyte 0\nreturnvalue", {I(1021)}));
    rows.push_back(row("sf64_past_the_end", "pushdouble 1.5\ngetlocal_1\nsf64\npushbyte 0\nreturnvalue", {I(1017)}));
    rows.push_back(row("negative_address", "getlocal_1\nli8\nreturnvalue", {I(-1)}));
    rows.push_back(row("address_wraps_below_zero", "getlocal_1\npushbyte 4\nsubtract_i\nli32\nreturnvalue", {I(2)}));
    rows.push_back(row("group_with_a_later_access_out_of_range",
                       "getlocal_1\nli32\ngetlocal_1\npushshort 1020\nadd_i\nli32\nadd_i\nreturnvalue", {I(4)}));
    rows.push_back(row("accesses_1024_apart",
                       "getlocal_1\nli32\ngetlocal_1\npushshort 1024\nadd_i\nli32\nadd_i\nreturnvalue", {I(0)}));
    Row branch = domainRows().back();
    branch.name = "branch_not_taken_then_out_of_range";
    branch.args = {I(100), I(0)};
    rows.push_back(branch);
    checkRows(rows);
}

TEST_F(CompiledRowsTest, AStoreBeforeAnOutOfRangeAccessIsKeptAsTheInterpreterKeepsIt) {
    // g stores a byte, then reads 1000 bytes further on, out of range; main catches the error and
    // reads the byte back. A check widened over both accesses would raise before the store.
    const std::string text =
        ".method main ()\n.method g (int) : int\n.script main\n\n.body main locals=2\n"
        "a:\nnewfunction g\npushnull\npushshort 500\ncall 1\npop\nb:\njump d\nc:\npop\nd:\npushshort 500\nli8\n"
        "returnvalue\n.try a b c\n.end\n"
        ".body g\npushbyte 42\ngetlocal_1\nsi8\ngetlocal_1\nli8\ngetlocal_1\npushshort 1000\nadd_i\nli8\nadd_i\n"
        "returnvalue\n.end\n";
    std::string interpreted;
    for (RunMode mode : {kRunInterpretOnly, kRunCompileAll}) {
        config().runMode = mode;
        config().jitFlags = VmConfig::kJitCse;
        AbcPool* pool = load(text);
        ASSERT_NE(pool, nullptr);
        std::string result = runMain(pool);
        if (mode == kRunInterpretOnly) {
            interpreted = result;
            EXPECT_EQ(result, "number 42");
        } else {
            EXPECT_EQ(result, interpreted);
            EXPECT_NE(pool->methods().get(1)->flags() & MethodInfo::kCompiled, 0u);
        }
    }
}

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

// One test per row set: on the every-allocation collector a world that has run them all has
// grown too large to run the next in good time.
TEST_F(CompiledRowsTest, BoundCallsRunCompiledAsTheyRunInterpreted) { checkRows(boundCallRows()); }
TEST_F(CompiledRowsTest, BoundSuperCallsRunCompiledAsTheyRunInterpreted) { checkRows(superCallRows()); }
TEST_F(CompiledRowsTest, BoundInterfaceSlotCallsRunCompiledAsTheyRunInterpreted) { checkRows(interfaceSlotRows()); }

TEST_F(CompiledRowsTest, TypedInterfaceCallsAndEarlyConstructionRunCompiledAsTheyRunInterpreted) {
    std::vector<Row> rows = earlyCallRows();
    // Outside the interface method's argument range the call keeps the dispatch and its
    // ArgumentError; a constructor given too many arguments raises the engine's count error.
    rows.push_back(classRow("interface_call_with_too_few_arguments", "(int) : int",
                            kNewC + "callproperty me 0\ncallproperty im 0\nreturnvalue", {I(1)}));
    rows.push_back(classRow("construct_with_too_many_arguments", "(int) : int",
                            "getlex C\ngetlocal_1\ngetlocal_1\nconstruct 2\npop\npushbyte 1\nreturnvalue", {I(1)}));
    // Array's class object constructs in its own way (a length, not an element): the engine's
    // construction serves it. The new objects are read in place, outside the evaluator's memory.
    rows.push_back(classRow("construct_of_arrays_keeps_their_own_construction", "(int) : int",
                            "getlex Array\ngetlocal_1\nconstruct 1\ngetproperty length\nconvert_i\nreturnvalue",
                            {I(3)}));
    rows.push_back(classRow("construct_of_a_subclass_sets_the_base_slot", "(int) : int",
                            "getlex D\ngetlocal_1\nconstruct 1\ngetproperty v\nreturnvalue", {I(5)}));
    rows.push_back(classRow("construct_of_an_argument_that_is_no_class", "(int) : int",
                            "getlocal_1\nconstruct 0\npop\npushbyte 1\nreturnvalue", {I(1)}));
    checkRows(rows);
}

// The callees are compiled too: C's and D's methods with their super calls, constructsuper and
// accessor calls run as machine code.
TEST_F(CompiledRowsTest, SuperCallsAndConstructorsThemselvesRunCompiled) {
    // A method's index in the file: main and f, then the fixture's methods in their order.
    auto indexOf = [](const std::string& name) {
        const std::string text = kClassMethods;
        uint32_t index = 2;
        for (size_t at = text.find(".method "); at != std::string::npos; at = text.find(".method ", at + 1), ++index) {
            if (text.compare(at + 8, name.size() + 1, name + " ") == 0) return index;
        }
        return 0u;
    };
    const Row row = superCallRows()[1];
    config().runMode = kRunCompileAll;
    config().jitFlags = VmConfig::kJitCse;
    AbcPool* pool = load(file(row));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(runMain(pool), "number 1140");
    for (const char* name : {"cctor", "dctor", "dm", "cm"}) {
        const uint32_t index = indexOf(name);
        ASSERT_NE(index, 0u) << name;
        EXPECT_NE(pool->methods().get(index)->flags() & MethodInfo::kCompiled, 0u) << name;
    }
}

}  // namespace

// ---- Property caches: sites of one name in a method share a record, so consecutive reads of
// the same name on different receivers take the record through its hits, misses and refills.
namespace {

// Two dynamic classes whose slots of the same names lie at different offsets in different forms,
// A with a method, an accessor pair over its slot x, a getter alone, and slots of every kind.
const char* kCacheClasses =
    ".method cinit ()\n.body cinit\nreturnvoid\n.end\n.method ctor ()\n.body ctor\nreturnvoid\n.end\n"
    ".method cinitB ()\n.body cinitB\nreturnvoid\n.end\n.method ctorB ()\n.body ctorB\nreturnvoid\n.end\n"
    ".method mA (int) : int\n.body mA\ngetlocal_1\nincrement_i\nreturnvalue\n.end\n"
    ".method mB (int) : int\n.body mB\ngetlocal_1\npushbyte 10\nmultiply_i\nreturnvalue\n.end\n"
    ".method getv () : int\n.body getv\ngetlocal_0\ngetproperty x\nconvert_i\nreturnvalue\n.end\n"
    ".method setv (int)\n.body setv\ngetlocal_0\ngetlocal_1\nsetproperty x\nreturnvoid\n.end\n"
    ".method getro () : String\n.body getro\npushstring \"ro\"\nreturnvalue\n.end\n"
    ".method g () : int\n.body g\npushbyte 1\nreturnvalue\n.end\n"
    ".method h () : int\n.body h\npushbyte 2\nreturnvalue\n.end\n"
    ".class A A init=ctor cinit=cinit\n"
    "  .trait slot x id=1 type=int value=int(7)\n"
    "  .trait slot s id=2 type=String value=\"a\"\n"
    "  .trait slot o id=3 type=Object\n"
    "  .trait slot any id=4\n"
    "  .trait slot flag id=5 type=Boolean\n"
    "  .trait slot n id=6 type=Number\n"
    "  .trait slot u id=7 type=uint\n"
    "  .trait slot inst id=8 type=B\n"
    "  .trait method m method=mA\n"
    "  .trait getter v method=getv\n"
    "  .trait setter v method=setv\n"
    "  .trait getter ro method=getro\n"
    ".class B B init=ctorB cinit=cinitB\n"
    "  .trait slot s id=1 type=String value=\"b\"\n"
    "  .trait slot x id=2 type=Number value=double(2.5)\n"
    "  .trait method m method=mB\n";

// The class object of A in local 5 and of B in local 6, an A in local 2, a B in local 3 and a
// second A in local 4; then the empty string the row's values are appended to.
const char* kMakeObjects = "newobject 0\npushscope\npushnull\nnewclass A\npopscope\ncoerce_a\nsetlocal 5\n"
                           "newobject 0\npushscope\npushnull\nnewclass B\npopscope\ncoerce_a\nsetlocal 6\n"
                           "getlocal 5\nconstruct 0\ncoerce_a\nsetlocal_2\n"
                           "getlocal 6\nconstruct 0\ncoerce_a\nsetlocal_3\n"
                           "getlocal 5\nconstruct 0\ncoerce_a\nsetlocal 4\n"
                           "pushstring \"\"\n";

std::string cacheBody(const std::string& steps) { return std::string(kMakeObjects) + steps + "returnvalue"; }

// Appends the value on the stack and a comma to the text under it.
const char* kAppend = "add\npushstring \",\"\nadd\n";

struct CacheCase {
    const char* name;
    std::string body;
};

std::vector<CacheCase> cacheCases() {
    const std::string a = kAppend;
    return {
        // One record for x, one for s, one for m: every change of class misses and refills, the
        // same class twice hits; B's x is a Number slot where A's is an int slot.
        {"alternating_classes_and_layouts",
         "getlocal_2\ngetproperty x\n" + a + "getlocal_3\ngetproperty x\n" + a + "getlocal 4\ngetproperty x\n" + a +
             "getlocal_2\ngetproperty x\n" + a + "getlocal_3\ngetproperty s\n" + a + "getlocal_2\ngetproperty s\n" + a +
             "getlocal_2\npushstring \"12\"\nsetproperty x\ngetlocal_3\npushbyte 9\nsetproperty x\n"
             "getlocal 4\npushtrue\nsetproperty x\n"
             "getlocal_2\ngetproperty x\n" +
             a + "getlocal_3\ngetproperty x\n" + a + "getlocal 4\ngetproperty x\n" + a +
             "getlocal_2\npushbyte 3\ncallproperty m 1\n" + a + "getlocal_3\npushbyte 3\ncallproperty m 1\n" + a +
             "getlocal 4\npushbyte 3\ncallproperty m 1\n" + a + "getlocal_3\npushbyte 4\ncallpropvoid m 1\n"},
        // A setter and a getter over the slot x, a getter alone, a method read as a closure bound
        // to its object and called with another receiver, and a primitive's getter.
        {"accessors_closures_and_primitives",
         "getlocal_2\npushbyte 5\nsetproperty v\ngetlocal_2\ngetproperty v\n" + a + "getlocal_2\ngetproperty x\n" + a +
             "getlocal 4\ngetproperty v\n" + a + "getlocal_2\ngetproperty ro\n" + a +
             "getlocal_2\ngetproperty m\ngetlocal_3\npushbyte 4\ncall 1\n" + a +
             "getlocal_2\ngetproperty m\ngetlocal_2\ngetproperty m\nstrictequals\n" + a +
             "pushstring \"abcd\"\ngetproperty length\n" + a + "getlocal_2\ngetproperty length\n" + a +
             "pushstring \"xy\"\ngetproperty length\n" + a},
        // A property of the prototype (Object's here: the classes keep the default one, which
        // the test reaches as "proto") read through objects, then shadowed by one object's own
        // property and changed on the prototype: the record must not keep answering the old
        // value. A property added to one object only, and a prototype function replaced by an
        // own one. The row sets the prototype's values first, so every run starts alike.
        {"dynamic_properties_and_prototype_shadowing",
         "getlocal_2\ngetproperty proto\ncoerce_a\nsetlocal_1\n"
         "getlocal_1\npushbyte 1\nsetproperty p\ngetlocal_1\nnewfunction g\nsetproperty f\n"
         "getlocal_2\ngetproperty p\n" +
             a +
             "getlocal_2\npushbyte 2\nsetproperty p\n"
             "getlocal_2\ngetproperty p\n" +
             a + "getlocal 4\ngetproperty p\n" + a + "getlocal_3\ngetproperty p\n" + a +
             "getlocal_1\npushbyte 3\nsetproperty p\n"
             "getlocal 4\ngetproperty p\n" +
             a + "getlocal_2\ngetproperty p\n" + a + "getlocal 4\ngetproperty d\n" + a +
             "getlocal 4\npushbyte 8\nsetproperty d\n" + "getlocal 4\ngetproperty d\n" + a +
             "getlocal_2\ngetproperty d\n" + a + "getlocal_3\ngetproperty d\n" + a + "getlocal_2\ncallproperty f 0\n" +
             a +
             "getlocal_2\nnewfunction h\nsetproperty f\n"
             "getlocal_2\ncallproperty f 0\n" +
             a + "getlocal 4\ncallproperty f 0\n" + a},
        // Typed slots written through a set record: undefined into Object is null, into * stays
        // undefined; Boolean, Number and uint conversions.
        {"typed_slot_writes",
         "getlocal_2\npushundefined\nsetproperty o\ngetlocal_2\npushundefined\nsetproperty any\n"
         "getlocal_2\ngetproperty o\n" +
             a + "getlocal_2\ngetproperty any\n" + a +
             "getlocal_2\npushstring \"s\"\nsetproperty flag\ngetlocal_2\ngetproperty flag\n" + a +
             "getlocal_2\npushstring \"1.25\"\nsetproperty n\ngetlocal_2\ngetproperty n\n" + a +
             "getlocal_2\npushint -1\nsetproperty u\ngetlocal_2\ngetproperty u\n" + a +
             "getlocal_2\ngetlocal_3\nsetproperty o\ngetlocal_2\ngetproperty o\ngetlocal_3\nstrictequals\n" + a +
             "getlocal_2\npushnull\nsetproperty o\ngetlocal_2\ngetproperty o\n" + a +
             "getlocal_2\ngetlocal_3\nsetproperty inst\ngetlocal_2\ngetproperty inst\ngetlocal_3\nstrictequals\n" + a +
             "getlocal_2\npushundefined\nsetproperty inst\ngetlocal_2\ngetproperty inst\n" + a},
    };
}

Row cacheRow(const CacheCase& c) { return Row{c.name, "()", nullptr, {}, "locals=7", kCacheClasses}; }

}  // namespace

TEST_F(CompiledRowsTest, PropertyCachesRunCompiledAsTheyRunInterpreted) {
    // The objects' shared prototype, reachable from script code.
    ZvmObject* prototype = toplevel->objectClass()->prototypePtr();
    toplevel->setPublicProperty(prototype->toAtom(), core()->internConstantString("proto"), prototype->toAtom());
    std::vector<CacheCase> cases = cacheCases();
    const std::string a = kAppend;
    // Errors of cached sites: a slot holding a number called, a getter alone written, an object
    // of another class stored in a class-typed slot, a method written, a dynamic property holding
    // a number called; each after the record was specialised by a good receiver.
    cases.push_back({"call_of_a_number_slot", "getlocal_3\ngetproperty x\npop\ngetlocal_2\ncallproperty x 0\n"});
    cases.push_back(
        {"getter_alone_written", "getlocal_2\npushbyte 1\nsetproperty x\ngetlocal_2\npushbyte 1\nsetproperty ro\n"});
    cases.push_back({"class_typed_slot_given_another_class",
                     "getlocal_2\ngetlocal_3\nsetproperty inst\ngetlocal_2\ngetlocal 4\nsetproperty inst\n"});
    cases.push_back({"method_written", "getlocal_3\npushbyte 1\nsetproperty m\n"});
    cases.push_back({"dynamic_non_function_called",
                     "getlocal_2\nnewfunction g\nsetproperty f\ngetlocal_2\ncallproperty f 0\npop\n"
                     "getlocal_2\npushbyte 1\nsetproperty f\ngetlocal_2\ncallproperty f 0\n"});
    std::vector<std::string> bodies;
    std::vector<Row> rows;
    for (const CacheCase& c : cases) bodies.push_back(cacheBody(c.body));
    for (size_t k = 0; k < cases.size(); ++k) {
        Row row = cacheRow(cases[k]);
        row.body = bodies[k].c_str();
        rows.push_back(row);
    }
    checkRows(rows);
}

// A record specialised for a class answers again after the engine cleared the pool's keys, and
// the sites of one name share one record.
TEST_F(CompiledRowsTest, PropertyCacheRecordsRefillAfterTheEngineClearsThem) {
    const CacheCase c = cacheCases()[0];
    const std::string body = cacheBody(c.body);
    Row row = cacheRow(c);
    row.body = body.c_str();
    const std::string interpreted = runWith(kRunInterpretOnly, VmConfig::kJitCse, row).first;
    config().runMode = kRunCompileAll;
    config().jitFlags = VmConfig::kJitCse;
    AbcPool* pool = load(file(row));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(runMain(pool), interpreted);
    auto keys = [&] {
        std::vector<uintptr_t> out;
        for (BindingCacheNode* n = pool->bindingCaches(); n != nullptr; n = n->next) {
            out.push_back(static_cast<PropertyCacheWords*>(static_cast<void*>(n))->key());
        }
        return out;
    };
    // f's get x, get s, set x and call m; no other method reads a property.
    ASSERT_EQ(keys().size(), 4u);
    for (uintptr_t k : keys()) EXPECT_NE(k, 0u);
    core()->requestBindingCacheFlush();
    core()->gc()->collect(false, true);
    for (uintptr_t k : keys()) EXPECT_EQ(k, 0u);
    EXPECT_EQ(runMain(pool), interpreted);
    for (uintptr_t k : keys()) EXPECT_NE(k, 0u);
    EXPECT_EQ(keys().size(), 4u);
}

// The store: one record per method, kind and parsed name; records from several blocks never
// overlap and are all listed in the pool, cleared and with their kind's miss handler.
TEST_F(CompiledRowsTest, CacheStoreGivesOneRecordPerMethodKindAndName) {
    AbcPool* pool = keep(new (core()->gc(), zvm::kGCZero) AbcPool(core(), false, 0));
    BindingCacheStore* store = BindingCacheStore::forPool(pool);
    EXPECT_EQ(BindingCacheStore::forPool(pool), store);
    std::vector<Multiname> names(300);
    InlineCacheList calls, gets, sets, otherMethod;
    PropertyGetCache* first = store->getCacheFor(gets, &names[0]);
    EXPECT_EQ(store->getCacheFor(gets, &names[0]), first);
    EXPECT_NE(store->getCacheFor(otherMethod, &names[0]), first);
    EXPECT_NE(static_cast<PropertyCacheWords*>(store->callCacheFor(calls, &names[0])), first);
    std::vector<PropertySetCache*> records;
    for (size_t k = 1; k < names.size(); ++k) {
        PropertySetCache* r = store->setCacheFor(sets, &names[k]);
        EXPECT_EQ(r->key(), 0u);
        EXPECT_EQ(r->handler, reinterpret_cast<void*>(&inline_cache::setMiss));
        r->slotTypeOrGC = &names[k];
        r->data = k;
        r->setKey(k);
        records.push_back(r);
    }
    for (size_t k = 1; k < names.size(); ++k) {
        EXPECT_EQ(records[k - 1]->name, &names[k]);
        EXPECT_EQ(records[k - 1]->slotTypeOrGC, &names[k]);
        EXPECT_EQ(records[k - 1]->data, k);
    }
    EXPECT_EQ(store->getCacheFor(gets, &names[0])->handler, reinterpret_cast<void*>(&inline_cache::getMiss));
    size_t listed = 0;
    for (BindingCacheNode* n = pool->bindingCaches(); n != nullptr; n = n->next) ++listed;
    EXPECT_EQ(listed, store->recordCount());
    EXPECT_EQ(listed, 3 + records.size());
    store->flush();
    for (PropertySetCache* r : records) EXPECT_EQ(r->key(), 0u);
}

// ---- A rest array or arguments object the code reads only by length and computed names stays
// uncreated in compiled code: the reads answer from the argument words.
namespace {

constexpr const char* kAnyIndex = "getproperty {package(\"\")}::[]";

std::string restRead(const char* name) { return std::string("getlocal_2\n") + name + "\n" + kAnyIndex + "\n"; }

// Sums rest[i] for i below the first argument: the count and the first argument's address are
// read on every turn of the loop.
const char* kRestSum =
    "pushbyte 0\nsetlocal_3\npushbyte 0\nsetlocal 4\njump C\nL:\nlabel\ngetlocal 4\ngetlocal_2\ngetlocal_3\n"
    "getproperty {package(\"\")}::[]\nadd\nsetlocal 4\ngetlocal_3\nincrement_i\nsetlocal_3\nC:\ngetlocal_3\n"
    "getlocal_1\niflt L\ngetlocal 4\nreturnvalue";
// The same loop bounded by rest.length.
const char* kRestSumToLength =
    "pushbyte 0\nsetlocal_3\npushbyte 0\nsetlocal 4\njump C\nL:\nlabel\ngetlocal 4\ngetlocal_2\ngetlocal_3\n"
    "getproperty {package(\"\")}::[]\nadd\nsetlocal 4\ngetlocal_3\nincrement_i\nsetlocal_3\nC:\ngetlocal_3\n"
    "getlocal_2\ngetproperty length\niflt L\ngetlocal 4\nreturnvalue";

std::vector<Arg> countingArguments(int32_t count) {
    std::vector<Arg> args = {I(count)};
    for (int32_t k = 1; k <= count; ++k) args.push_back(I(k));
    return args;
}

// The interpreter is their oracle (the verifier leaves each array uncreated but the last two).
std::vector<Row> restRows() {
    static const std::string byIndex1 = restRead("pushbyte 1") + "returnvalue";
    static const std::string byIndexPast = restRead("pushbyte 5") + "returnvalue";
    static const std::string byMinusOne = restRead("pushbyte -1") + "returnvalue";
    static const std::string byDouble = restRead("pushdouble 1.0") + "returnvalue";
    static const std::string byFraction = restRead("pushdouble 0.5") + "returnvalue";
    static const std::string byString = restRead("pushstring \"1\"") + "returnvalue";
    static const std::string byLengthName = restRead("pushstring \"length\"") + "returnvalue";
    // The array made by a name that is no index, then read by index.
    static const std::string madeThenRead =
        restRead("pushstring \"0\"") + restRead("pushbyte 2") + "add\n" + restRead("pushbyte 1") + "add\nreturnvalue";
    static const std::string argumentsIndex = "getlocal_3\npushbyte 1\n" + std::string(kAnyIndex) + "\nreturnvalue";
    // a + b + rest[0] + rest[1], the rest array after an optional parameter.
    static const std::string afterOptional = "getlocal_1\ngetlocal_2\nadd\ngetlocal_3\npushbyte 0\n" +
                                             std::string(kAnyIndex) + "\nadd\ngetlocal_3\npushbyte 1\n" +
                                             std::string(kAnyIndex) + "\nadd\nreturnvalue";
    return {
        {"rest_by_index", "(int) rest", byIndex1.c_str(), {I(1), I(2), S("x")}, "locals=3"},
        {"rest_by_index_without_extra_arguments", "(int) rest", byIndex1.c_str(), {I(1)}, "locals=3"},
        {"rest_past_the_end", "(int) rest", byIndexPast.c_str(), {I(1), I(2)}, "locals=3"},
        {"rest_minus_one", "(int) rest", byMinusOne.c_str(), {I(1), I(2)}, "locals=3"},
        {"rest_by_integral_double", "(int) rest", byDouble.c_str(), {I(1), I(2), D(2.5)}, "locals=3"},
        {"rest_by_fraction", "(int) rest", byFraction.c_str(), {I(1), I(2), D(2.5)}, "locals=3"},
        {"rest_by_string_index", "(int) rest", byString.c_str(), {I(1), I(2), S("y")}, "locals=3"},
        {"rest_length_by_computed_name", "(int) rest", byLengthName.c_str(), {I(1), I(2), S("y")}, "locals=3"},
        {"rest_made_then_read", "(int) rest", madeThenRead.c_str(), {I(1), I(10), I(20), I(30)}, "locals=3"},
        {"rest_summed_in_a_loop", "(int) rest", kRestSum, countingArguments(40), "locals=5"},
        {"rest_summed_without_extra_arguments", "(int) rest", kRestSum, {I(0)}, "locals=5"},
        {"arguments_by_index", "(*, *) arguments", argumentsIndex.c_str(), {I(1), S("a"), I(3)}, "locals=4"},
        {"rest_after_an_optional_parameter",
         "(int, int) rest optional=(int(5))",
         afterOptional.c_str(),
         {I(1), I(2), I(30), I(400)},
         "locals=4"},
        {"rest_after_an_optional_parameter_left_out",
         "(int, int) rest optional=(int(5))",
         afterOptional.c_str(),
         {I(1)},
         "locals=4"},
        // Passed on and held in a scope object: the entry makes the array.
        {"rest_passed_on",
         "(int) rest",
         "newfunction g\npushnull\ngetlocal_2\ncall 1\nreturnvalue",
         {I(1), I(2), I(3)},
         "locals=3",
         ".method g (Array)\n.body g\ngetlocal_1\npushbyte 1\n"
         "getproperty {package(\"\")}::[]\nreturnvalue\n.end\n"},
        {"rest_captured",
         "(int) rest",
         "pushstring \"r\"\ngetlocal_2\nnewobject 1\npushscope\nnewfunction g\npushnull\ncall 0\nreturnvalue",
         {I(1), I(2), I(3)},
         "locals=3",
         ".method g ()\n.body g\ngetouterscope 1\ngetproperty r\npushbyte 0\ngetproperty {package(\"\")}::[]\n"
         "returnvalue\n.end\n"},
    };
}

bool lazyIn(const Row& row) {
    return std::string(row.name).rfind("rest_passed_on", 0) != 0 && std::string(row.name) != "rest_captured";
}

// The test library's Array has no length property, so the interpreter reads undefined where the
// array's length is read: these reads are held to their values.
struct ExpectedRow {
    Row row;
    const char* expected;
};

std::vector<ExpectedRow> restLengthRows() {
    static const std::string argumentsCallee =
        "getlocal_3\npushstring \"callee\"\n" + std::string(kAnyIndex) + "\ntypeof\nreturnvalue";
    static const std::string madeThenLength = restRead("pushstring \"0\"") + "pop\ngetlocal_2\ngetproperty length\n" +
                                              restRead("pushbyte 2") + "add\nreturnvalue";
    return {
        {{"rest_length", "(int) rest", "getlocal_2\ngetproperty length\nreturnvalue", {I(1), I(2), S("x")}, "locals=3"},
         "number 2"},
        {{"rest_length_without_extra_arguments",
          "(int) rest",
          "getlocal_2\ngetproperty length\nreturnvalue",
          {I(1)},
          "locals=3"},
         "number 0"},
        {{"rest_length_of_the_made_array",
          "(int) rest",
          madeThenLength.c_str(),
          {I(1), I(10), I(20), I(30)},
          "locals=3"},
         "number 33"},
        {{"rest_summed_to_its_length", "(int) rest", kRestSumToLength, countingArguments(40), "locals=5"},
         "number 820"},
        {{"arguments_length",
          "(*, *) arguments",
          "getlocal_3\ngetproperty length\nreturnvalue",
          {I(1), S("a"), I(3)},
          "locals=4"},
         "number 3"},
        // A name other than an argument's makes the object the entry would have made, callee included.
        {{"arguments_callee_by_computed_name", "(*, *) arguments", argumentsCallee.c_str(), {I(1)}, "locals=4"},
         "string function"},
    };
}

}  // namespace

TEST_F(LirTranslatorTest, LazyRestReadsComputeWhatTheInterpreterComputes) { expectAgreement(restRows()); }

// A parameter's register holds it at the entry only: the argument count is read once, before the
// first label (an optional parameter's), however many uses the entry has for it.
TEST_F(LirTranslatorTest, TheEntryReadsTheArgumentCountOnceBeforeAnyLabel) {
    static const std::string afterOptional =
        "getlocal_2\ngetlocal_3\npushbyte 0\n" + std::string(kAnyIndex) + "\nadd\nreturnvalue";
    static const std::string argumentsIndex = "getlocal_3\npushbyte 1\n" + std::string(kAnyIndex) + "\nreturnvalue";
    const Row rows[] = {
        {"lazy_rest_after_an_optional_parameter",
         "(int, int) rest optional=(int(5))",
         afterOptional.c_str(),
         {I(1), I(2), I(3)},
         "locals=4"},
        {"made_rest_after_an_optional_parameter",
         "(int, int) rest optional=(int(5))",
         "getlocal_3\nreturnvalue",
         {I(1), I(2), I(3)},
         "locals=4"},
        {"arguments_after_an_optional_parameter",
         "(*, *) arguments optional=(int(5))",
         argumentsIndex.c_str(),
         {I(1), S("a"), I(3)},
         "locals=4"},
        {"optional_parameters_alone",
         "(int, int, int) optional=(int(5), int(6))",
         "getlocal_3\nreturnvalue",
         {I(1)},
         "locals=4"},
    };
    for (const Row& row : rows) {
        const std::string listing = listingOf(row);
        ASSERT_FALSE(listing.empty()) << row.name;
        EXPECT_EQ(count(listing, "= Param 1 "), 1u) << row.name << "\n" << listing;
        EXPECT_LT(listing.find("= Param 1 "), listing.find(": Label")) << row.name << "\n" << listing;
    }
}

TEST_F(CompiledRowsTest, LazyRestReadsRunCompiledAsTheyRunInterpreted) {
    for (const Row& row : restRows()) {
        config().runMode = kRunCompileAll;
        AbcPool* pool = load(file(row));
        ASSERT_NE(pool, nullptr) << row.name;
        runMain(pool);
        EXPECT_EQ((pool->methods().get(1)->flags() & Verifier::kLazyRest) != 0, lazyIn(row)) << row.name;
    }
    checkRows(restRows());
}

TEST_F(CompiledRowsTest, LazyRestLengthsAndCalleeRunCompiled) {
    const std::pair<RunMode, uint16_t> policies[] = {{kRunCompileAll, VmConfig::kJitCse},
                                                     {kRunMixed, VmConfig::kJitCse},
                                                     {kRunCompileAll, VmConfig::kJitCse | VmConfig::kJitHardening}};
    for (const ExpectedRow& r : restLengthRows()) {
        for (const auto& [mode, flags] : policies) {
            auto [result, compiled] = runWith(mode, flags, r.row);
            EXPECT_EQ(result, r.expected) << r.row.name << " in run mode " << mode << ", flags " << flags;
            EXPECT_TRUE(compiled) << r.row.name;
        }
    }
}

// ---- A closure made in a catch block records the catch scope in its declaring scope: verifying
// the creator again (interpreted first, translated later) meets the same catch scope.
namespace {

const Row kCatchClosure = {
    "closure_over_the_catch_scope",
    "(int)",
    "a:\ngetlocal_1\nthrow\nb:\nc:\nnewcatch 0\ndup\npushscope\nswap\nsetslot 1\nnewfunction g\npushnull\ncall 0\n"
    "popscope\nreturnvalue\n.try a b c name=e",
    {I(9)},
    "locals=3",
    ".method g ()\n.body g\ngetouterscope 1\ngetproperty e\nreturnvalue\n.end\n"};

}  // namespace

TEST_F(LirTranslatorTest, AMethodInterpretedThenTranslatedMeetsItsCatchScope) {
    AbcPool* pool = load(file(kCatchClosure));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(runScript(pool), "number 9");
    MethodInfo* f = pool->methods().get(1);
    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<LirTranslator> translator = translate(f);
        ASSERT_NE(translator, nullptr) << "refused by the verifier, pass " << pass;
        EXPECT_NE(translator->unit(), nullptr) << "pass " << pass;
    }
}

TEST_F(CompiledRowsTest, AClosureOverTheCatchScopeRunsCompiled) { checkRows({kCatchClosure}); }

namespace {

// Sums of atoms in and past the int-atom range (54 signed bits), and operands that are not int
// atoms: each must give what the helper gives.
std::vector<Row> intAtomAddRows() {
    const char* add = "getlocal_1\ngetlocal_2\nadd\nreturnvalue";
    const double top = 9007199254740991.0;      // the largest int atom
    const double bottom = -9007199254740992.0;  // the smallest
    return {
        {"atoms_small", "(*, *) : *", add, {I(3), I(-40)}},
        {"atoms_reach_the_top", "(*, *) : *", add, {D(top - 1), I(1)}},
        {"atoms_past_the_top", "(*, *) : *", add, {D(top), I(1)}},
        {"atoms_past_the_bottom", "(*, *) : *", add, {D(bottom), I(-1)}},
        {"atoms_both_large", "(*, *) : *", add, {D(top), D(top)}},
        {"atoms_both_small_negative", "(*, *) : *", add, {D(bottom), D(bottom)}},
        {"atoms_cancel", "(*, *) : *", add, {D(top), D(bottom)}},
        {"atom_and_string", "(*, *) : *", add, {I(1), S("a")}},
        {"string_and_atom", "(*, *) : *", add, {S("a"), I(1)}},
        {"atom_and_number", "(*, *) : *", add, {I(1), D(0.5)}},
        {"negative_zero_and_zero", "(*, *) : *", add, {D(-0.0), I(0)}},
        {"zero_and_negative_zero", "(*, *) : *", add, {I(0), D(-0.0)}},
        {"atom_and_undefined", "(*) : *", "getlocal_1\npushundefined\nadd\nreturnvalue", {I(2)}},
        {"undefined_and_atom", "(*) : *", "pushundefined\ngetlocal_1\nadd\nreturnvalue", {I(2)}},
        {"int_and_atom", "(int, *) : *", add, {I(-7), I(9)}},
        {"int_max_and_atom", "(int, *) : *", add, {I(2147483647), I(1)}},
        {"int_min_and_atom_bottom", "(int, *) : *", add, {I(-2147483647 - 1), D(bottom)}},
        {"int_and_atom_top", "(int, *) : *", add, {I(1), D(top)}},
        {"int_and_string", "(int, *) : *", add, {I(1), S("b")}},
        {"int_and_number", "(int, *) : *", add, {I(1), D(-0.25)}},
        {"int_zero_and_negative_zero", "(int, *) : *", add, {I(0), D(-0.0)}},
        {"atom_and_int", "(*, int) : *", add, {I(5), I(-2147483647 - 1)}},
        {"atom_top_and_int", "(*, int) : *", add, {D(top), I(2147483647)}},
        {"atom_bottom_and_int", "(*, int) : *", add, {D(bottom), I(-1)}},
        {"string_and_int", "(*, int) : *", add, {S("c"), I(3)}},
        {"negative_zero_and_int", "(*, int) : *", add, {D(-0.0), I(0)}},
        // The sum feeds more code after the join: the stored cell is read on both paths.
        {"sum_used_after_the_join", "(*, *) : *", "getlocal_1\ngetlocal_2\nadd\ndup\nadd\nreturnvalue", {D(top), I(0)}},
    };
}

}  // namespace

TEST_F(CompiledRowsTest, IntAtomAdditionRunsCompiledAsItRunsInterpreted) {
    for (const bool on : {true, false}) {
        config().inlineIntegerFastPaths = on;
        SCOPED_TRACE(on ? "integer fast paths on" : "integer fast paths off");
        checkRows(intAtomAddRows());
    }
}

TEST_F(LirTranslatorTest, IntAtomAdditionComputesWhatTheInterpreterComputes) { expectAgreement(intAtomAddRows()); }

TEST_F(LirTranslatorTest, TheInlineIntAtomAddIsWrittenOnlyForSpeculatingMethods) {
    struct Case {
        const char* name;
        const char* limits;
        bool option;
        bool inlined;
    };
    const Case cases[] = {
        {"option on", "", true, true},
        {"option off", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Row row{"add", "(*, *) : *", "getlocal_1\ngetlocal_2\nadd\nreturnvalue", {I(1), I(2)}, c.limits};
        LirConfig config = evaluatorConfig();
        config.inlineIntegerFastPaths = c.option;
        const std::string listing = listingUnder(row, config);
        EXPECT_EQ(count(listing, "AddQuadOrJump"), c.inlined ? 1u : 0u) << listing;
        EXPECT_EQ(count(listing, "CallQuad"), 1u) << listing;  // the helper, on the slow path
    }
}

namespace {

// Untyped values made Strings: a string atom's pointer is taken inline while speculating, any
// other value (and a null or undefined one) goes through the helper.
std::vector<Row> stringAtomRows() {
    return {
        {"coerce_s_of_string_atom", "(*) : String", "getlocal_1\ncoerce_s\nreturnvalue", {S("text")}},
        {"coerce_s_of_empty_string_atom", "(*) : String", "getlocal_1\ncoerce_s\nreturnvalue", {S("")}},
        {"coerce_s_of_int_atom", "(*) : String", "getlocal_1\ncoerce_s\nreturnvalue", {I(-7)}},
        {"coerce_s_of_double_atom", "(*) : String", "getlocal_1\ncoerce_s\nreturnvalue", {D(0.5)}},
        {"coerce_s_of_undefined_atom",
         "(*) : String",
         "getlocal_1\npop\npushundefined\nsetlocal_1\ngetlocal_1\ncoerce_s\nreturnvalue",
         {I(0)}},
        {"convert_s_of_string_atom", "(*) : String", "getlocal_1\nconvert_s\nreturnvalue", {S("x")}},
        {"convert_s_of_int_atom", "(*) : String", "getlocal_1\nconvert_s\nreturnvalue", {I(12)}},
        {"string_atom_concatenated",
         "(*, *) : String",
         "getlocal_1\ncoerce_s\ngetlocal_2\ncoerce_s\nadd\nreturnvalue",
         {S("a"), I(1)}},
    };
}

}  // namespace

TEST_F(CompiledRowsTest, StringAtomsBecomeStringsCompiledAsInterpreted) {
    for (const bool on : {true, false}) {
        config().inlineIntegerFastPaths = on;
        SCOPED_TRACE(on ? "fast paths on" : "fast paths off");
        checkRows(stringAtomRows());
    }
}

TEST_F(LirTranslatorTest, StringAtomsBecomeStringsAsTheInterpreterMakesThem) {
    for (const bool on : {true, false}) {
        LirConfig config = evaluatorConfig();
        config.inlineIntegerFastPaths = on;
        SCOPED_TRACE(on ? "fast paths on" : "fast paths off");
        expectAgreement(stringAtomRows(), config);
    }
}

// The tag test and the pointer taken in place, the helper on the other path, only while the
// method speculates.
TEST_F(LirTranslatorTest, TheStringAtomPathIsWrittenOnlyForSpeculatingMethods) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "fast paths on" : "fast paths off");
        const Row row{"coerce_s", "(*) : String", "getlocal_1\ncoerce_s\nreturnvalue", {S("s")}};
        LirConfig config = evaluatorConfig();
        config.inlineIntegerFastPaths = on;
        const std::string listing = listingUnder(row, config);
        EXPECT_EQ(count(listing, "XorQuad"), on ? 1u : 0u) << listing;
        EXPECT_EQ(count(listing, "CallQuad"), 1u) << listing;
    }
}

namespace {

// Elements indexed by the sum or difference of two ints, which the verifier types Number: f takes
// (index, value) and keeps its container in local 3. Each body reads or writes at i + 1, 1 + i,
// i - 1 or i + k for a constant k, so that the 32-bit sum overflows at the int range's ends.
// few: i + 1 and i - 1 at 1 and at the ends only.
std::vector<Row> sumIndexRows(bool few = false) {
    static std::deque<std::string> texts;
    std::vector<Row> rows;
    // g makes the vectors (interpreted: the evaluator reads no memory a construction touches).
    auto add = [&](const std::string& name, const char* signature, const std::string& body, std::vector<Arg> args,
                   const std::string& g = "pushnull") {
        texts.push_back(name);
        const char* n = texts.back().c_str();
        texts.push_back(withName(body.c_str()));
        const char* b = texts.back().c_str();
        texts.push_back(".method g ()\n.body g\n" + g + "\nreturnvalue\n.end\n");
        rows.push_back(Row{n, signature, b, std::move(args), "locals=5", texts.back().c_str()});
    };
    struct Index {
        const char* name;
        const char* code;  // pushes the index
        double (*of)(double i);
    };
    const Index indexes[] = {
        {"i_plus_1", "getlocal_1\npushbyte 1\nadd\n", [](double i) { return i + 1; }},
        {"1_plus_i", "pushbyte 1\ngetlocal_1\nadd\n", [](double i) { return 1 + i; }},
        {"i_minus_1", "getlocal_1\npushbyte 1\nsubtract\n", [](double i) { return i - 1; }},
        {"i_plus_minus_2", "getlocal_1\npushbyte -2\nadd\n", [](double i) { return i - 2; }},
        {"i_plus_i", "getlocal_1\ngetlocal_1\nadd\n", [](double i) { return i + i; }},
        // Not a sum of ints: the Number path alone.
        {"i_plus_half", "getlocal_1\npushdouble 0.5\nadd\n", [](double i) { return i + 0.5; }},
        {"i_as_number", "getlocal_1\nconvert_d\n", [](double i) { return i; }},
    };
    const int32_t kMax = 2147483647;
    const int32_t kMin = -kMax - 1;
    const std::vector<Arg> at = {I(0), I(1), I(2), I(3), I(-1), I(kMax), I(kMin), I(kMax - 1)};
    // [5, "s", 2.5]; the name "2147483648" and "-2147483649" hold "far" and "below".
    const std::string array = "pushbyte 5\npushstring \"s\"\npushdouble 2.5\nnewarray 3\nsetlocal_3\n"
                              "getlocal_3\npushdouble 2147483648\npushstring \"far\"\nsetproperty RT\n"
                              "getlocal_3\npushdouble -2147483649\npushstring \"below\"\nsetproperty RT\n";
    const std::string vector = "newfunction g\npushnull\ncall 0\ncoerce Vector$int\nsetlocal_3\n";
    const std::string doubles = "newfunction g\npushnull\ncall 0\ncoerce Vector$double\nsetlocal_3\n";
    const std::string makeInts = "getlex Vector$int\npushbyte 3\nconstruct 1";
    const std::string makeDoubles = "getlex Vector$double\npushbyte 3\nconstruct 1";
    for (const Index& index : indexes) {
        if (few && index.name != std::string("i_plus_1") && index.name != std::string("i_minus_1")) continue;
        int k = 0;
        for (const Arg& i : at) {
            if (few && i.i != 1 && i.i != kMax && i.i != kMin) continue;
            const std::string p = std::string(index.name) + "_" + std::to_string(k++) + "_";
            add(p + "array_read", "(int, *)", array + "getlocal_3\n" + index.code + "getproperty RT\nreturnvalue",
                {i, I(0)});
            add(p + "array_write_then_read", "(int, *)",
                array + "getlocal_3\n" + index.code + "getlocal_2\nsetproperty RT\ngetlocal_3\n" + index.code +
                    "getproperty RT\nreturnvalue",
                {i, S("w")});
            // Past the length, below 0 or between elements a vector raises a RangeError: only
            // compiled code unwinds, so the evaluator rows stay in range.
            const double element = index.of(i.i);
            if (!(element >= 0 && element < 3) || element != std::floor(element)) continue;
            add(p + "int_vector_write_then_read", "(int, *) : int",
                vector + "getlocal_3\n" + index.code + "getlocal_2\nconvert_i\nsetproperty RT\ngetlocal_3\n" +
                    index.code + "getproperty RT\nconvert_i\nreturnvalue",
                {i, I(-9)}, makeInts);
            add(p + "double_vector_read", "(int, *) : Number",
                doubles + "getlocal_3\npushbyte 1\npushdouble 0.25\nsetproperty RT\ngetlocal_3\n" + index.code +
                    "getproperty RT\nconvert_d\nreturnvalue",
                {i, I(0)}, makeDoubles);
        }
    }
    // The sum feeds the code after the join, and a loop walks a vector by i + 1.
    add("read_used_after_the_join", "(int, *)",
        array + "getlocal_3\ngetlocal_1\npushbyte 1\nadd\ngetproperty RT\ndup\nadd\nreturnvalue", {I(-1), I(0)});
    add("loop_by_i_plus_1", "(int, *) : int",
        "newfunction g\npushnull\ncall 0\ncoerce Vector$int\nsetlocal_3\npushbyte 0\nsetlocal_1\njump C\n"
        "L:\nlabel\ngetlocal_3\ngetlocal_1\npushbyte 1\nadd\ngetlocal_1\nsetproperty RT\ninclocal_i 1\n"
        "C:\ngetlocal_1\npushbyte 4\niflt L\ngetlocal_3\npushbyte 4\ngetproperty RT\nconvert_i\nreturnvalue",
        {I(0), I(0)}, "getlex Vector$int\npushbyte 5\nconstruct 1");
    return rows;
}

// Rows that end in an error raised on one of the two paths.
std::vector<Row> sumIndexErrorRows() {
    const std::string vector = "getlex Vector$int\npushbyte 3\nconstruct 1\ncoerce Vector$int\nsetlocal_3\n";
    static std::deque<std::string> texts;
    std::vector<Row> rows;
    auto add = [&](const char* name, const std::string& body, std::vector<Arg> args) {
        texts.push_back(withName(body.c_str()));
        rows.push_back(Row{name, "(int, *)", texts.back().c_str(), std::move(args), "locals=5"});
    };
    const std::string read = "getlocal_3\ngetlocal_1\npushbyte 1\nadd\ngetproperty RT\nreturnvalue";
    const std::string write =
        "getlocal_3\ngetlocal_1\npushbyte 1\nadd\ngetlocal_2\nsetproperty RT\npushbyte 0\nreturnvalue";
    add("vector_read_past_the_length", vector + read, {I(5), I(0)});
    add("vector_read_at_int_max_plus_1", vector + read, {I(2147483647), I(0)});
    add("vector_write_past_the_length", vector + write, {I(3), I(1)});
    add("vector_write_at_int_max_plus_1", vector + write, {I(2147483647), I(1)});
    add("null_receiver", "pushnull\nsetlocal_3\n" + read, {I(0), I(0)});
    return rows;
}

// Instructions the translator lowers through helpers: type application, the filter check, the
// debugger's register records, and the Number increments of locals.
std::vector<Row> helperInstructionRows() {
    // g, h and k give the classes: the evaluator reads no definition cache.
    const char* classes =
        ".method g ()\n.body g\ngetlex Vector\nreturnvalue\n.end\n.method h ()\n.body h\ngetlex "
        "int\nreturnvalue\n.end\n"
        ".method k (*)\n.body k\ngetlocal_1\ngetlex Vector$int\nistypelate\nreturnvalue\n.end\n"
        ".method o ()\n.body o\ngetlex Vector$object\nreturnvalue\n.end\n"
        ".method x ()\n.body x\ngetlex XML\npushstring \"<a><b/><b/></a>\"\nconstruct 1\nreturnvalue\n.end\n";
    return {
        // Vector.<int>, and a vector of it is one.
        {"applytype_vector_of_int",
         "() : *",
         "newfunction k\npushnull\nnewfunction g\npushnull\ncall 0\nnewfunction h\npushnull\ncall 0\napplytype 1\n"
         "pushbyte 3\nconstruct 1\ncall 1\nreturnvalue",
         {},
         "",
         classes},
        // Vector.<*> is the object vector class.
        {"applytype_of_null_element",
         "() : *",
         "newfunction g\npushnull\ncall 0\npushnull\napplytype 1\nnewfunction o\npushnull\ncall 0\nstrictequals\n"
         "returnvalue",
         {},
         "",
         classes},
        {"checkfilter_of_xml",
         "() : *",
         "newfunction x\npushnull\ncall 0\ncheckfilter\ngetproperty b\nconvert_s\nreturnvalue",
         {},
         "",
         classes},
        {"debug_records", "(int) : int", "debug 1 \"i\" 1 0\ngetlocal_1\npushbyte 1\nadd_i\nreturnvalue", {I(41)}},
        {"inclocal_number", "(Number) : Number", "inclocal 1\ngetlocal_1\nreturnvalue", {D(1.5)}},
        {"inclocal_negative_zero", "(Number) : Number", "inclocal 1\ngetlocal_1\nreturnvalue", {D(-0.0)}},
        {"inclocal_nan", "(Number) : Number", "inclocal 1\ngetlocal_1\nreturnvalue", {D(kNaN)}},
        {"inclocal_past_exact_integers",
         "(Number) : Number",
         "inclocal 1\ngetlocal_1\nreturnvalue",
         {D(9007199254740992.0)}},
        {"declocal_number", "(Number) : Number", "declocal 1\ngetlocal_1\nreturnvalue", {D(-0.5)}},
        {"inclocal_of_an_int", "(int) : *", "inclocal 1\ngetlocal_1\nreturnvalue", {I(2147483647)}},
        {"declocal_of_an_int", "(int) : *", "declocal 1\ngetlocal_1\nreturnvalue", {I(-2147483647 - 1)}},
        {"inclocal_of_a_string", "(*) : *", "inclocal 1\ngetlocal_1\nreturnvalue", {S("41")}},
        {"declocal_of_a_string", "(*) : *", "declocal 1\ngetlocal_1\nreturnvalue", {S("x")}},
        {"inclocal_in_a_loop",
         "(Number) : Number",
         "pushbyte 0\nsetlocal_1\njump C\nL:\nlabel\ninclocal 1\nC:\ngetlocal_1\npushbyte 10\niflt "
         "L\ngetlocal_1\nreturnvalue",
         {D(0)}},
    };
}

std::vector<Row> helperInstructionErrorRows() {
    return {
        {"applytype_of_a_non_object", "() : *", "pushnull\npushnull\napplytype 1\nreturnvalue", {}},
        {"applytype_with_two_arguments",
         "() : *",
         "getlex Vector\ngetlex int\ngetlex int\napplytype 2\nreturnvalue",
         {}},
        {"applytype_of_a_non_generic_class", "() : *", "getlex Object\ngetlex int\napplytype 1\nreturnvalue", {}},
        {"applytype_of_a_non_class_element", "() : *", "getlex Vector\npushbyte 1\napplytype 1\nreturnvalue", {}},
        {"checkfilter_of_a_number", "(int) : *", "getlocal_1\ncheckfilter\nreturnvalue", {I(3)}},
        {"checkfilter_of_null", "() : *", "pushnull\ncheckfilter\nreturnvalue", {}},
        {"checkfilter_of_undefined", "() : *", "pushundefined\ncheckfilter\nreturnvalue", {}},
    };
}

}  // namespace

TEST_F(LirTranslatorTest, ElementsBySumsOfIntsComputeWhatTheInterpreterComputes) {
    DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "integer fast paths on" : "integer fast paths off");
        LirConfig config = evaluatorConfig();
        config.inlineIntegerFastPaths = on;
        expectAgreement(sumIndexRows(), config);
    }
}

// The 32-bit recomputation is written for sums and differences of ints only, with the option on;
// the overflow path keeps the Number helper.
TEST_F(LirTranslatorTest, ASumOfIntsIndexesByTheIntWhileItDoesNotOverflow) {
    DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    struct Case {
        const char* index;
        bool option;
        size_t narrowed;  // AddI32OrJump and SubI32OrJump
        size_t byNumber;  // Number-index helper calls
    };
    const Case cases[] = {
        {"getlocal_1\npushbyte 1\nadd\n", true, 1, 1},     {"getlocal_1\npushbyte 1\nsubtract\n", true, 1, 1},
        {"getlocal_1\ngetlocal_2\nadd\n", true, 1, 1},     {"getlocal_1\npushbyte 1\nadd\n", false, 0, 1},
        {"getlocal_1\npushdouble 0.5\nadd\n", true, 0, 1}, {"getlocal_1\nconvert_d\n", true, 0, 0},  // the int itself
        {"getlocal_3\npushbyte 1\nadd\n", true, 0, 1},                                               // a Number operand
    };
    static std::deque<std::string> texts;
    char numberHelper[32];
    std::snprintf(numberHelper, sizeof numberHelper, "%p(", JitElementCalls::getByNumber.function);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.index) + (c.option ? " option on" : " option off"));
        texts.push_back(
            withName((std::string("getlex Vector$int\npushbyte 3\nconstruct 1\ncoerce Vector$int\nsetlocal 4\n"
                                  "getlocal 4\n") +
                      c.index + "getproperty RT\nreturnvalue")
                         .c_str()));
        const Row row{"sum_index", "(int, int, Number)", texts.back().c_str(), {I(0), I(1), D(0.5)}, "locals=5"};
        LirConfig config = evaluatorConfig();
        config.inlineIntegerFastPaths = c.option;
        const std::string listing = listingUnder(row, config);
        EXPECT_EQ(count(listing, "AddI32OrJump") + count(listing, "SubI32OrJump"), c.narrowed) << listing;
        EXPECT_EQ(count(listing, numberHelper), c.byNumber) << listing;
    }
}

TEST_F(LirTranslatorTest, HelperInstructionsComputeWhatTheInterpreterComputes) {
    DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    expectAgreement(helperInstructionRows());
}

TEST_F(CompiledRowsTest, ElementsBySumsOfIntsRunCompiledAsTheInterpreterRunsThem) {
    DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    for (const bool on : {true, false}) {
        config().inlineIntegerFastPaths = on;
        SCOPED_TRACE(on ? "integer fast paths on" : "integer fast paths off");
        checkRows(sumIndexRows());
        checkRows(sumIndexErrorRows());
    }
}

// The same at the int range's ends, where the overflow path runs: on the collector that collects
// at every allocation, the Number path's boxed index must leave the receiver and value alive.
TEST_F(CompiledRowsTest, ElementsBySumsOfIntsAtTheRangesEndsRunCompiled) {
    DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    checkRows(sumIndexRows(true));
    checkRows(sumIndexErrorRows());
}

TEST_F(CompiledRowsTest, HelperInstructionsRunCompiledAsTheInterpreterRunsThem) {
    DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    checkRows(helperInstructionRows());
    checkRows(helperInstructionErrorRows());
}
