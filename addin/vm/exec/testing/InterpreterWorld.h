#pragma once
// A test world for the interpreter: a collector, an engine, the toplevel over the small builtin
// library, and files written as assembler text, loaded with that toplevel and run by the
// interpreter from their script initializer. A run answers the text of what the script returned,
// or "<ErrorClass> <id>" for the script error it threw.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/CompatFlags.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainManager.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/exec/testing/AsmFile.h"
#include "vm/exec/testing/InterpretingTestManager.h"
#include "vm/exec/testing/VerifierHarness.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/memory/RCObject.h"

class InterpreterWorld : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine = std::make_unique<TestEngine>();
        core()->defaultApiVersion = ZvmCore::kUnversioned;
        m_held = std::make_unique<Held>(m_engine->gc());
        m_model = std::make_unique<TraitsTypeModel>(core());
        manager = new InterpretingTestManager(core());
        root = keep(Domain::newDomain(core(), nullptr));
        TestWorld world = bootTestToplevel(core(), root, manager);
        keep(world.builtins);
        builtinEnv = keep(world.env);
        toplevel = keep(world.toplevel);
        builtinScript = keep(world.script);
        // The builtin script's names (Object, Array, the error classes) resolve from user code.
        DomainManager(core()).registerScriptEnvs(world.script->abcScope(), {world.script});
        compat = core()->defaultBugCompatibility();
    }
    void TearDown() override {
        m_model.reset();
        m_held.reset();
        m_engine.reset();
    }

    TestZvmCore* core() { return m_engine->core(); }

    template <class T>
    T* keep(T* object) {
        if constexpr (std::is_base_of_v<zvm::RCObject, T>) {
            if (object != nullptr) {
                object->incrementRef();
                m_held->counted.push_back(object);
            }
        }
        if (object != nullptr) m_held->objects.push_back(object);
        return object;
    }

    Atom keepAtom(Atom a) {
        if (atomIsCounted(a)) {
            keep(static_cast<zvm::RCObject*>(atomPtr(a)));
        } else if (atomIsPointer(a)) {
            keep(atomPtr(a));
        }
        return a;
    }

    // Loads a file with the toplevel in a child domain with its own domain environment; null
    // with a test failure when the loader refuses it.
    AbcPool* load(const std::string& text) {
        m_files.push_back(assembleText(text));
        const std::vector<uint8_t>& bytes = m_files.back();
        Domain* domain = keep(Domain::newDomain(core(), root));
        lastEnv = keep(DomainEnv::newDomainEnv(core(), domain, builtinEnv));
        m_contexts.push_back(std::make_unique<ExecContext>(ExecContext{&compat, ZvmCore::kUnversioned, lastEnv}));
        AbcPool* pool = nullptr;
        bool loaded = runInFrame(core(), [&] {
            pool = AbcDecoder::decode(core(), AbcBuffer{bytes.data(), bytes.size()}, toplevel, domain, nullptr, 0);
        });
        EXPECT_TRUE(loaded) << "the loader refused the file: " << describeThrown(core()->pendingException()->value());
        return keep(pool);
    }

    // Runs the file's script: the text of the value it returned, or the error it threw.
    std::string run(const std::string& text) {
        AbcPool* pool = load(text);
        if (pool == nullptr) return "(not loaded)";
        return runLoaded(pool, [this](Atom a) { return m_typed ? typed(a) : show(a); });
    }
    // Runs the script of the file loaded last (pool): its result written by describe, or the
    // error it threw.
    template <class Describe>
    std::string runLoaded(AbcPool* pool, Describe&& describe) {
        static Atom result;
        result = kEmptyAtom;
        ExecContext* context = m_contexts.back().get();
        bool returned = runInFrame(core(), [&] { keep(runInterpretedScript(toplevel, pool, context, &result)); });
        if (!returned) return describeThrown(keepAtom(core()->pendingException()->value()));
        return describe(keepAtom(result));
    }

    // The value with its kind, so that an integer atom and a boxed double of the same number differ:
    // "int 5", "double -0", "string 'x'", "null", "undefined", "true", "object".
    std::string typed(Atom a) {
        if (a == kUndefinedAtom) return "undefined";
        if (atomIsNull(a)) return "null";
        switch (atomKind(a)) {
        case kIntegerType: return "int " + std::to_string(atomToInt(a));
        case kDoubleType: {
            double d = ZvmCore::atomToDouble(a);
            return std::string("double ") + (d == 0 && std::signbit(d) ? "-0" : show(a));
        }
        case kStringType: return "string '" + show(a) + "'";
        case kBooleanType: return a == kTrueAtom ? "true" : "false";
        case kNamespaceType: return "namespace";
        default: return "object";
        }
    }
    // Runs the file and answers the typed form of its result (or the error).
    std::string runTyped(const std::string& text) {
        m_typed = true;
        std::string out = run(text);
        m_typed = false;
        return out;
    }

    std::string show(Atom a) {
        if (atomKind(a) == kStringType && !atomIsNull(a)) return text(static_cast<String*>(atomPtr(a)));
        return text(core()->string(a));
    }
    std::string describeThrown(Atom value) {
        auto* object =
            atomKind(value) == kObjectType && !atomIsNull(value) ? static_cast<ZvmObject*>(atomPtr(value)) : nullptr;
        if (auto* error = dynamic_cast<ErrorObject*>(object)) {
            return text(error->traits()->name()) + " " + std::to_string(error->errorId());
        }
        return "thrown " + show(value);
    }
    static std::string text(const String* s) {
        std::string out;
        for (int32_t i = 0; s != nullptr && i < s->length(); ++i) {
            char16_t c = s->charAt(i);
            out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
        return out;
    }

    // The compatibility flags of the code loaded from here on (every bit by default).
    CompatFlags compat;
    InterpretingTestManager* manager = nullptr;
    // A binding whose toplevel is the world's, for helpers that take one.
    MethodBinding* builtinScript = nullptr;
    Domain* root = nullptr;
    DomainEnv* builtinEnv = nullptr;
    DomainEnv* lastEnv = nullptr;
    // The code context of the file loaded last.
    ExecContext* lastContext() { return m_contexts.back().get(); }
    Toplevel* toplevel = nullptr;

private:
    struct Held : zvm::GCRoot {
        explicit Held(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
        ~Held() override {
            for (zvm::RCObject* o : counted) o->decrementRef();
        }
        bool trace(zvm::GC* gc, size_t) override {
            for (const void* o : objects) gc->markItem(o);
            return false;
        }
        std::vector<const void*> objects;
        std::vector<zvm::RCObject*> counted;
    };
    std::unique_ptr<TestEngine> m_engine;
    std::unique_ptr<Held> m_held;
    std::unique_ptr<TraitsTypeModel> m_model;
    bool m_typed = false;
    std::vector<std::vector<uint8_t>> m_files;
    std::vector<std::unique_ptr<ExecContext>> m_contexts;
};

// A script whose initializer runs code with the global object as its scope. The file always names
// one multiname: the loader refuses handler records in a file without any.
inline std::string scriptProgram(const std::string& code, const std::string& more = "",
                                 const std::string& limits = "") {
    return ".multiname unused\n" + more + ".method main ()\n.script main\n.body main " + limits +
           "\ngetlocal_0\npushscope\n" + code + "\n.end\n";
}

// Code that leaves the integer atom v (|v| < 2^53) on the stack: pushint reaches 32 bits, and
// adding integer atoms keeps their 54-bit payload.
inline std::string wideIntCode(int64_t v) {
    int64_t hi = v / (int64_t{1} << 26);
    int64_t lo = v % (int64_t{1} << 26);
    std::string code = "pushint " + std::to_string(hi) + "\n";
    for (int i = 0; i < 26; ++i) code += "dup\nadd\n";
    return code + "pushint " + std::to_string(lo) + "\nadd\n";
}
