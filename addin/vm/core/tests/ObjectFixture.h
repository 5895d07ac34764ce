#pragma once
// A toplevel over the test builtin library with every builtin class object, methods run by the
// test execution manager, user files loaded with the toplevel and their classes defined, and the
// script errors a body throws read back (class, id from the message, the error's id).

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CompatFlags.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/VTable.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/builtins/ObjectClass.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/ThrownError.h"
#include "zsc/abc/AbcBuilder.h"

// What a body threw: nothing (threw false), a script error (its class name and id), or another value.
using Thrown = ThrownError;

class ObjectFixture : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // Host calls see every version's names, as the files' own code does.
        core()->defaultApiVersion = ZvmCore::kUnversioned;
        m_model = std::make_unique<TraitsTypeModel>(core());
        m_roots = std::make_unique<Roots>(gc());
        manager = new TestExecutionManager(core());
        root = keep(Domain::newDomain(core(), nullptr));
        TestWorld world = bootTestToplevel(core(), root, manager);
        builtins = keep(world.builtins);
        builtinEnv = keep(world.env);
        toplevel = keep(world.toplevel);
        keep(world.script);
    }
    void TearDown() override {
        m_roots.reset();
        m_model.reset();
        CoreFixture::TearDown();
    }
    // Counted objects held by the roots take a reference while they hold them.
    template <class T>
    T* keep(T* object) {
        if constexpr (std::is_base_of_v<zvm::RCObject, T>) {
            if (object != nullptr) {
                object->incrementRef();
                m_roots->counted.push_back(object);
            }
        }
        m_roots->objects.push_back(object);
        return object;
    }
    // Lets go of the object kept index-th from the end (0: the last one).
    void releaseKept(size_t fromEnd) {
        void* object = m_roots->objects[m_roots->objects.size() - 1 - fromEnd];
        m_roots->objects.erase(m_roots->objects.end() - 1 - static_cast<ptrdiff_t>(fromEnd));
        for (auto it = m_roots->counted.begin(); it != m_roots->counted.end(); ++it) {
            if (*it == object) {
                (*it)->decrementRef();
                m_roots->counted.erase(it);
                break;
            }
        }
    }
    Atom keepAtom(Atom a) {
        if (atomIsCounted(a)) {
            keep(static_cast<zvm::RCObject*>(atomPtr(a)));
        } else if (atomIsPointer(a)) {
            keep(atomPtr(a));
        }
        return a;
    }
    ClassClosure* builtin(uint32_t index) { return toplevel->getBuiltinClass(index); }
    ObjectClass* objectClass() { return static_cast<ObjectClass*>(toplevel->objectClass()); }
    String* name(const char* text) { return core()->internConstantString(text); }
    Multiname publicName(const char* text) { return toplevel->publicName(name(text)); }
    static std::string text(const String* s) { return latin1Text(s); }

    template <class F>
    Thrown thrown(F&& body) {
        static Thrown result;
        result = Thrown{};
        ExceptionFrame frame;
        frame.beginTry(core());
        if (setjmp(frame.jumpBuffer) == 0) {
            body();
            frame.endTry();
            return result;
        }
        frame.beginCatch();
        result = readThrown(core()->pendingException());
        result.value = keepAtom(result.value);
        return result;
    }
    // The class and id a body throws, as "TypeError 1034"; "" when it returns.
    template <class F>
    std::string error(F&& body) {
        Thrown t = thrown(body);
        if (!t.threw) return "";
        return t.className + " " + std::to_string(t.id);
    }

    // Runs body as code of a content version does (its compatibility flags), in a domain
    // environment.
    template <class F>
    void asVersion(int32_t version, F&& body, DomainEnv* env = nullptr) {
        CompatFlags flags(version);
        ExecContext context{&flags, ZvmCore::kUnversioned, env};
        MethodFrame frame;
        frame.envOrContext = reinterpret_cast<uintptr_t>(&context) | MethodFrame::kExplicitContext;
        frame.next = core()->currentMethodFrame();
        core()->setCurrentMethodFrame(&frame);
        body();
        core()->setCurrentMethodFrame(frame.next);
    }

    // Loads a written file with the toplevel into a child domain and runs its script.
    ScriptBinding* run(AbcBuilder abc, uint32_t init, std::vector<AbcTrait> scriptTraits) {
        abc.script(AbcScript{init, std::move(scriptTraits)});
        std::vector<uint8_t> bytes = abc.fields().bytes();
        Domain* domain = keep(Domain::newDomain(core(), root));
        AbcPool* pool = keep(
            AbcDecoder::decode(core(), AbcBuffer{bytes.data(), bytes.size()}, toplevel, domain, &testNatives(), 0));
        m_files.push_back(bytes);
        return keep(runTestScript(toplevel, pool, manager));
    }
    // The arguments go after the receiver in a plain array: a script error unwinds by long jump,
    // past any destructor.
    static constexpr size_t kMaxArgs = 8;
    Atom construct(ZvmObject* cls, std::initializer_list<Atom> args) {
        Atom argv[kMaxArgs + 1] = {kNullAtom};
        std::copy(args.begin(), args.end(), argv + 1);
        return cls->construct(static_cast<int32_t>(args.size()), argv);
    }
    Atom call(ZvmObject* f, std::initializer_list<Atom> args, Atom receiver = kNullAtom) {
        Atom argv[kMaxArgs + 1] = {receiver};
        std::copy(args.begin(), args.end(), argv + 1);
        return f->call(static_cast<int32_t>(args.size()), argv);
    }

    // A value as a test row spells it: objects by their type's name, strings quoted.
    std::string show(Atom a) {
        if (a == kUndefinedAtom) return "undefined";
        if (atomIsNull(a)) return "null";
        switch (atomKind(a)) {
        case kStringType: return "'" + text(static_cast<String*>(atomPtr(a))) + "'";
        case kObjectType: {
            Traits* t = static_cast<ZvmObject*>(atomPtr(a))->traits();
            return t != nullptr ? text(t->name()) : "object";
        }
        default: return text(core()->string(a));
        }
    }
    // A row's outcome: the value it answers (as shown spells it, show by default), or the error
    // it throws.
    std::string outcome(const std::function<Atom()>& op, const std::function<std::string(Atom)>& shown = {}) {
        static Atom result;
        result = kEmptyAtom;
        Thrown t = thrown([&] { result = op(); });
        if (t.threw) return t.className + " " + std::to_string(t.id);
        return shown ? shown(result) : show(result);
    }
    Atom str(const char* s) { return keepAtom(core()->newStringLatin1(s)->toAtom()); }
    ZvmObject* plain() { return keep(objectClass()->createInstance()); }
    ZvmObject* instance(ClassClosure* cls) { return keep(static_cast<ZvmObject*>(atomPtr(construct(cls, {})))); }
    MethodInfo* methodOf(ScriptBinding* script, uint32_t index) {
        return script->method()->pool()->methods().get(index);
    }
    // The binding of a public method of the object's type.
    MethodBinding* bindingOf(ZvmObject* o, const char* method) {
        Multiname n = publicName(method);
        uintptr_t b = toplevel->getBinding(o->traits(), &n);
        EXPECT_EQ(TraitsBindings::bindingKind(b), Traits::kBindMethod) << method;
        return o->vtable()->methodBinding(TraitsBindings::bindingId(b));
    }

    TestExecutionManager* manager = nullptr;
    Domain* root = nullptr;
    AbcPool* builtins = nullptr;
    DomainEnv* builtinEnv = nullptr;
    Toplevel* toplevel = nullptr;

    // The pools read their constants from the file's bytes.
    std::vector<std::vector<uint8_t>> m_files;

private:
    struct Roots : zvm::GCRoot {
        explicit Roots(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
        ~Roots() override {
            for (zvm::RCObject* o : counted) o->decrementRef();
        }
        bool trace(zvm::GC* gc, size_t) override {
            for (void* o : objects) gc->markItem(o);
            return false;
        }
        std::vector<void*> objects;
        std::vector<zvm::RCObject*> counted;
    };
    std::unique_ptr<AbcTypeModel> m_model;
    std::unique_ptr<Roots> m_roots;
};

// A file being written: methods with empty bodies, classes defined by its one script.
struct UserFile {
    AbcBuilder abc;
    uint32_t init;
    std::vector<AbcTrait> scriptTraits;
    UserFile() { init = method(); }
    uint32_t method(AbcMethod m = {}) {
        uint32_t index = abc.method(std::move(m));
        abc.body(AbcBody{index, {}, {}, {}, 0, {0xD0, 0x30, 0x47}, {}, {}});
        return index;
    }
    uint32_t addClass(const char* name, uint32_t base, uint8_t flags = 0, std::vector<AbcTrait> traits = {},
                      std::vector<AbcTrait> classTraits = {}) {
        AbcInstance instance;
        instance.name = abc.publicName(name);
        instance.base = base;
        instance.flags = flags;
        instance.traits = std::move(traits);
        instance.init = method();
        uint32_t c = abc.addClass(instance, AbcClass{method(), std::move(classTraits)});
        scriptTraits.push_back(AbcTrait::klass(instance.name, c));
        return c;
    }
};
