#pragma once
// Types built the way the loader builds them, from files the ABC writer makes: a root domain
// with the builtin types the type model compares with (Object, int, uint, Number, Boolean,
// String, Namespace, void, Class), and a helper that fills a pool from a written file (its
// constants by their field offsets, one instance and one class type per class, the names
// defined in a domain) without validating anything: the files are well formed by construction.

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainManager.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/testing/AbcFileFiller.h"
#include "zsc/abc/AbcBuilder.h"

namespace typefixture {

// The error id of a fatal VM error, jumped back to from the replaced handler; 0 for none.
inline std::jmp_buf g_fatalJump;
inline int32_t g_fatalId = 0;
inline void jumpBack(int32_t id) {
    g_fatalId = id;
    std::longjmp(g_fatalJump, 1);
}

}  // namespace typefixture

template <class F>
int32_t fatalIdOf(F&& body) {
    FatalVmErrorHandler previous = setFatalVmErrorHandler(&typefixture::jumpBack);
    typefixture::g_fatalId = 0;
    if (setjmp(typefixture::g_fatalJump) == 0) body();
    setFatalVmErrorHandler(previous);
    return typefixture::g_fatalId;
}

// One written file, filled into a pool.
struct LoadedFile {
    AbcPool* pool = nullptr;
    std::vector<Traits*> instances;
    std::vector<Traits*> classes;
    std::vector<Traits*> scripts;
    AbcFields fields;
    const uint8_t* at(const std::string& path) const { return pool->abcStart() + fields.offsetOf(path); }
};

class TypeFixture : public CoreFixture {
protected:
    // The native size of an instance of every type here.
    static constexpr uint16_t kObjectSize = 32;

    void SetUp() override {
        CoreFixture::SetUp();
        m_root = std::make_unique<ObjectRoot>(gc());
        m_builtinPool = new (gc(), zvm::kGCZero) AbcPool(core(), true, 0);
        hold(m_builtinPool);
        m_rootDomain = Domain::newDomain(core(), nullptr);
        hold(m_rootDomain);
        m_builtinPool->setDomain(m_rootDomain);
        m_public = core()->newNamespaceForApi(core()->emptyString(), 0, 0);
        m_public->incrementRef();
        m_object = builtin("Object", kBuiltinObject, nullptr);
        for (auto [name, code] : std::vector<std::pair<const char*, BuiltinType>>{{"int", kBuiltinInt},
                                                                                  {"uint", kBuiltinUint},
                                                                                  {"Number", kBuiltinNumber},
                                                                                  {"Boolean", kBuiltinBoolean},
                                                                                  {"String", kBuiltinString},
                                                                                  {"Namespace", kBuiltinNamespace},
                                                                                  {"void", kBuiltinVoid},
                                                                                  {"Class", kBuiltinClass}}) {
            builtin(name, code, m_object);
        }
    }
    void TearDown() override {
        m_public->decrementRef();
        m_root.reset();
        CoreFixture::TearDown();
    }

    Traits* builtin(const char* name, BuiltinType code, Traits* base) {
        Traits* t = Traits::newTraits(m_builtinPool, base, kObjectSize, 0, nullptr, Traits::kNoAbcTraits);
        t->setBuiltinType(code);
        t->setName(core()->internConstantString(name));
        t->setNamespace(m_public);
        m_rootDomain->namedTraits()->add(t->name(), m_public, t);
        core()->setBuiltinType(code + 1, t);
        t->resolveSignatures(nullptr);
        return t;
    }
    Traits* builtinType(BuiltinType code) { return core()->builtinType(code + 1); }

    // A domain below the root, kept for the test.
    Domain* childDomain() {
        Domain* d = Domain::newDomain(core(), m_rootDomain);
        hold(d);
        return d;
    }

    // The loader's part the type model needs: pools filled from the field offsets, the types
    // created in file order with their names defined as they come.
    // nativeSizes gives classes (by index) a native instance size with their slots after it; the
    // others take their nearest base's size, as the loader does.
    LoadedFile load(const AbcBuilder& b, Domain* domain = nullptr, const std::map<size_t, uint16_t>& nativeSizes = {}) {
        LoadedFile f;
        f.fields = b.fields();
        std::vector<uint8_t> bytes = f.fields.bytes();
        AbcPool* pool = AbcPool::create(core(), bytes.data(), static_cast<uint32_t>(bytes.size()), false, 0);
        hold(pool);
        f.pool = pool;
        pool->setDomain(domain != nullptr ? domain : childDomain());
        fillPoolFromFile(core(), pool, b, f.fields);
        auto index = abcFieldAt;

        DomainManager names(core());
        for (size_t i = 0; i < b.classCount(); ++i) {
            const AbcInstance& inst = b.instanceAt(i);
            Traits* base = pool->resolveTypeName(inst.base, nullptr, false);
            bool isInterface = (inst.flags & kInstanceInterface) != 0;
            uint16_t size = base != nullptr ? static_cast<uint16_t>(base->sizeofInstance()) : kObjectSize;
            uint16_t slotOffset = 0;
            if (auto native = nativeSizes.find(i); native != nativeSizes.end()) size = slotOffset = native->second;
            Traits* it = Traits::newTraits(pool, base, size, slotOffset, f.at(index("instance", i) + ".name"),
                                           isInterface ? Traits::kInterfaceTraits : Traits::kInstanceTraits);
            Multiname name;
            pool->parseQName(inst.name, name, nullptr);
            it->setName(name.name());
            it->setNamespace(name.getNamespace(0));
            if (inst.protectedNs != 0) it->setProtectedNamespace(pool->namespaces().get(inst.protectedNs));
            if ((inst.flags & kInstanceSealed) == 0 && !isInterface) it->setFlag(Traits::kDynamic);
            if ((inst.flags & kInstanceFinal) != 0) it->setFlag(Traits::kFinalType);
            it->setInit(pool->methods().get(inst.init));
            Traits* ct = Traits::newTraits(pool, builtinType(kBuiltinClass), kObjectSize, 0,
                                           f.at(index("class", i) + ".init"), Traits::kClassTraits);
            ct->setName(core()->internString(core()->concatStrings(name.name(), core()->cachedChar('$'))));
            ct->setNamespace(name.getNamespace(0));
            ct->setItraits(it);
            ct->setInit(pool->methods().get(b.classAt(i).init));
            pool->classes().add(ct);
            names.addNamedTraits(pool, it->name(), it->ns(), it);
            f.instances.push_back(it);
            f.classes.push_back(ct);
        }
        for (size_t i = 0; i < b.scriptCount(); ++i) {
            Traits* st = Traits::newTraits(pool, m_object, kObjectSize, 0, f.at(index("script", i) + ".init"),
                                           Traits::kScriptTraits);
            st->setInit(pool->methods().get(b.scriptAt(i).init));
            f.scripts.push_back(st);
        }
        return f;
    }

    // A class of the file: "extends" and "implements" name earlier classes (or builtins).
    struct ClassSpec {
        ClassSpec(std::string n, std::string b = "Object", std::vector<std::string> i = {},
                  std::vector<AbcTrait> t = {}, uint8_t f = kInstanceSealed)
            : name(std::move(n)), base(std::move(b)), interfaces(std::move(i)), traits(std::move(t)), flags(f) {}
        std::string name;
        std::string base;
        std::vector<std::string> interfaces;
        std::vector<AbcTrait> traits;
        uint8_t flags;
    };
    static uint32_t addClass(AbcBuilder& b, const ClassSpec& c) {
        AbcInstance inst;
        inst.name = b.publicName(c.name);
        inst.base = c.base.empty() ? 0 : b.publicName(c.base);
        inst.flags = c.flags;
        for (const std::string& i : c.interfaces) inst.interfaces.push_back(b.publicName(i));
        inst.init = b.method({});
        inst.traits = c.traits;
        AbcClass klass;
        klass.init = b.method({});
        return b.addClass(inst, klass);
    }
    static uint32_t addInterface(AbcBuilder& b, const std::string& name, std::vector<std::string> extends = {},
                                 std::vector<AbcTrait> traits = {}) {
        ClassSpec c{name, "", std::move(extends), std::move(traits), kInstanceInterface};
        return addClass(b, c);
    }

    template <class T>
    T* hold(T* object) {
        m_root->objects.push_back(object);
        return object;
    }

    Traits* m_object = nullptr;
    Namespace* m_public = nullptr;
    AbcPool* m_builtinPool = nullptr;
    Domain* m_rootDomain = nullptr;

private:
    struct ObjectRoot : zvm::GCRoot {
        explicit ObjectRoot(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
        bool trace(zvm::GC* gc, size_t) override {
            for (const void* p : objects) gc->markItem(p);
            return false;
        }
        std::vector<const void*> objects;
    };
    std::unique_ptr<ObjectRoot> m_root;
};
