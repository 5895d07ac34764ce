// Invoker thunks against the generic invoker: the input decides a signature (up to three typed
// parameters, optional ones, a rest array, the return type), the arguments of a call and the
// word the native entry returns. The thunk and the generic invoker call the same recording native
// entry (ThunkProbe); the area it sees, the boxed result and any error must be the same, or the
// process stops with both.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/core/testing/ThrownError.h"
#include "vm/exec/ExecManager.h"
#include "vm/exec/testing/AsmFile.h"
#include "vm/exec/testing/TestExecManager.h"
#include "vm/exec/testing/VerifierHarness.h"
#include "vm/jit/JitCompiler.h"
#include "vm/jit/testing/ThunkProbe.h"

namespace {

const char* const kParamTypes[] = {"*", "int", "uint", "Number", "Boolean", "String", "Object", "Array", "Namespace"};
const char* const kReturnTypes[] = {"*", "int", "uint", "Number", "Boolean", "String", "void"};
constexpr size_t kMaxParams = 3;
constexpr size_t kHeader = 5;  // params, optional, flags, return type, argc

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
};

class ThunkCheck {
public:
    explicit ThunkCheck(TestZvmCore* core) : m_core(core), m_held(core->gc()) {}

    void run(Input& in) {
        const size_t params = in.next() % (kMaxParams + 1);
        const size_t optional = in.next() % (params + 1);
        const bool rest = (in.next() & 1) != 0;
        const char* returns = kReturnTypes[in.next() % std::size(kReturnTypes)];
        const size_t argc = in.next() % (params + 3);
        std::string signature = "(";
        for (size_t i = 0; i < params; ++i) {
            signature += std::string(i == 0 ? "" : ", ") + kParamTypes[in.next() % std::size(kParamTypes)];
        }
        signature += std::string(") : ") + returns + (rest ? " rest" : "");
        if (optional > 0) {
            signature += " optional=(";
            for (size_t i = 0; i < optional; ++i) signature += i == 0 ? "undefined" : ", undefined";
            signature += ")";
        }
        std::vector<uint8_t> choices;
        for (size_t i = 0; i < argc; ++i) choices.push_back(in.next());
        const uint8_t result = in.next();
        if (!boot()) return;
        MethodBinding* binding = bind(signature);
        if (binding == nullptr) return;
        MethodInfo::Invoker thunk = m_jit->compileInvoker(binding->method(), binding->method()->getMethodSignature());
        if (thunk == nullptr) {
            std::fprintf(stderr, "no thunk for %s\n", signature.c_str());
            std::abort();
        }
        setResult(binding, result);
        std::vector<Atom> args;
        for (uint8_t c : choices) args.push_back(atomFor(c));
        std::string generic = call(binding, &ExecManager::genericInvoker, args);
        std::string compiled = call(binding, thunk, args);
        if (generic != compiled) {
            std::fprintf(stderr, "%s\n  generic: %s\n  thunk:   %s\n", signature.c_str(), generic.c_str(),
                         compiled.c_str());
            std::abort();
        }
    }

    ~ThunkCheck() {
        m_jit.reset();  // before the page heap goes
    }

private:
    bool boot() {
        m_model = std::make_unique<TraitsTypeModel>(m_core);
        m_jit = std::make_unique<JitCompiler>(m_core);
        m_manager = new TestExecManager(m_core);
        m_manager->setCompiler(m_jit.get());
        Domain* root = m_held.hold(Domain::newDomain(m_core, nullptr));
        TestWorld world = bootTestToplevel(m_core, root, m_manager);
        m_held.hold(world.builtins);
        m_held.hold(world.env);
        m_toplevel = m_held.hold(world.toplevel);
        m_held.hold(world.script);
        m_root = root;
        return true;
    }

    MethodBinding* bind(const std::string& signature) {
        m_file = assembleText(".method f " + signature + "\n.script f\n.body f\nreturnvoid\n.end\n");
        Domain* domain = m_held.hold(Domain::newDomain(m_core, m_root));
        static AbcPool* pool;
        static MethodBinding* binding;
        pool = nullptr;
        binding = nullptr;
        bool made = runInFrame(m_core, [&] {
            pool = AbcDecoder::decode(m_core, AbcBuffer{m_file.data(), m_file.size()}, m_toplevel, domain, nullptr, 0);
            MethodInfo* method = pool->methods().get(0);
            method->resolveSignature(m_toplevel);
            AbcScope* scope = AbcScope::create(pool, nullptr);
            binding = newTestBinding(m_core, method, scope, m_toplevel, m_core->publicNamespace());
        });
        if (!made) return nullptr;
        m_held.hold(pool);
        m_held.hold(binding);
        ThunkProbe::install(binding->method());
        return binding;
    }

    void setResult(MethodBinding* binding, uint8_t choice) {
        Traits* returns = binding->method()->getMethodSignature()->returnTraits();
        BuiltinType type = returns != nullptr ? returns->builtinType() : kBuiltinAny;
        static const uint64_t kWords[] = {0, 1, 7, 0xFFFFFFFFu, 0x80000000u, 0xFFFFFFFF80000000u, 0x123456789u};
        static const double kDoubles[] = {0.5, 3.0, -0.0, 1e300, 4294967296.0};
        // Atoms for the types returned as atoms, null for pointers, any word for the scalars.
        const bool atom = type == kBuiltinAny || type == kBuiltinObject || type == kBuiltinVoid;
        m_word = atom ? ZvmCore::intToAtom(choice) : type == kBuiltinString ? 0 : kWords[choice % std::size(kWords)];
        m_double = choice % 6 == 5 ? std::nan("") : kDoubles[choice % std::size(kDoubles)];
    }

    Atom atomFor(uint8_t c) {
        switch (c % 16) {
        case 0: return ZvmCore::intToAtom(0);
        case 1: return ZvmCore::intToAtom(-1);
        case 2: return intToAtomFast(int64_t{1} << 40 | 5);
        case 3: return ZvmCore::intToAtom(2147483647);
        case 4: return hold(m_core->doubleToAtom(0.5));
        case 5: return hold(m_core->doubleToAtom(-0.0));
        case 6: return hold(m_core->doubleToAtom(std::nan("")));
        case 7: return hold(m_core->doubleToAtom(3e9));
        case 8: return hold(m_core->newStringLatin1("")->toAtom());
        case 9: return hold(m_core->newStringLatin1("12")->toAtom());
        case 10: return hold(m_core->newStringLatin1("x")->toAtom());
        case 11: return kTrueAtom;
        case 12: return kFalseAtom;
        case 13: return kNullAtom;
        case 14: return kUndefinedAtom;
        default: return ZvmCore::intToAtom(c >> 4);
        }
    }
    Atom hold(Atom a) { return m_held.holdAtom(a); }

    std::string call(MethodBinding* binding, MethodInfo::Invoker invoker, const std::vector<Atom>& args) {
        static std::vector<Atom> argv;
        argv.assign(1, kNullAtom);
        argv.insert(argv.end(), args.begin(), args.end());
        static Atom result;
        ThunkProbe::prepare(m_word, m_double);
        bool returned =
            runInFrame(m_core, [&] { result = invoker(binding, static_cast<int32_t>(args.size()), argv.data()); });
        std::string out = ThunkProbe::describeCall(binding->method()->getMethodSignature());
        if (!returned) {
            ThrownError t = readThrown(m_held.hold(m_core->pendingException()));
            return out + " -> " + t.className + " " + std::to_string(t.id);
        }
        return out + " -> " + text(hold(result));
    }

    std::string text(Atom a) {
        if (a == kUndefinedAtom) return "undefined";
        if (atomIsNull(a)) return "null";
        switch (atomKind(a)) {
        case kIntegerType:
        case kDoubleType: {
            double d = atomKind(a) == kIntegerType ? static_cast<double>(atomToInt(a)) : ZvmCore::atomToDouble(a);
            if (std::isnan(d)) return "NaN";
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.17g%s", d, std::signbit(d) && d == 0 ? " (-0)" : "");
            return buffer;
        }
        case kBooleanType: return a == kTrueAtom ? "true" : "false";
        case kStringType: return "\"" + latin1Text(static_cast<String*>(atomPtr(a))) + "\"";
        default: return "other";
        }
    }

    TestZvmCore* m_core;
    HeldObjects m_held;
    std::unique_ptr<TraitsTypeModel> m_model;
    std::unique_ptr<JitCompiler> m_jit;
    TestExecManager* m_manager = nullptr;
    Domain* m_root = nullptr;
    Toplevel* m_toplevel = nullptr;
    std::vector<uint8_t> m_file;
    uint64_t m_word = 0;
    double m_double = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader || size > 64) return 0;
    TestEngine engine;
    Input in{data, size};
    {
        ThunkCheck check(engine.core());
        check.run(in);
    }
    return 0;
}
