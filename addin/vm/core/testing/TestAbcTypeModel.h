#pragma once
// The least type model the loader can run on in tests, fuzzers and benchmarks: plain type
// records that keep what the loader hands them, and method records with their positions and
// marks. It roots everything it made until it is destroyed. Bindings are not built.

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "vm/core/AbcTypeModel.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/RCObject.h"

class Namespace;
class String;
class ZvmCore;

class TestTraits : public zvm::GCTraceableObject {
public:
    AbcPool* pool = nullptr;
    Traits* base = nullptr;
    zvm::RCMember<String> name;
    zvm::RCMember<Namespace> ns;
    zvm::RCMember<Namespace> protectedNs;
    MethodInfo* init = nullptr;
    Traits* instanceType = nullptr;
    const NativeClassDescriptor* native = nullptr;
    uint32_t position = 0;
    uint32_t metadataPosition = 0;
    uint16_t instanceSize = 0;
    uint16_t slotOffset = 0;
    uint8_t kind = 0;
    uint8_t builtinCode = 0;
    bool final = false;
    bool dynamic = false;

    static TestTraits* of(Traits* t) { return reinterpret_cast<TestTraits*>(t); }
    static const TestTraits* of(const Traits* t) { return reinterpret_cast<const TestTraits*>(t); }
    Traits* traits() { return reinterpret_cast<Traits*>(this); }
    bool gcTrace(zvm::GC* gc, size_t cursor) override;
};

struct TestMethodRecord {
    uint32_t index = 0;
    uint32_t position = 0;
    uint8_t flags = 0;
    const void* native = nullptr;
    Traits* declaringType = nullptr;
    uint32_t marks = 0;
    int64_t bodyPosition = -1;
    Traits* activation = nullptr;
    uint32_t osrThreshold = 0;
};

class TestAbcTypeModel : public AbcTypeModel {
public:
    // Installs itself as the process's type model; the previous one returns when it goes.
    explicit TestAbcTypeModel(ZvmCore* core);
    ~TestAbcTypeModel() override;
    void engineGone(ZvmCore* core) override;

    Traits* newTraits(const TypeRequest& request) override;
    bool isFinal(const Traits* type) override { return TestTraits::of(type)->final; }
    bool isInterface(const Traits* type) override { return TestTraits::of(type)->kind == kInterfaceType; }
    uint32_t instanceSize(const Traits* type) override { return TestTraits::of(type)->instanceSize; }
    Traits* baseOf(const Traits* type) override { return TestTraits::of(type)->base; }
    Traits* applyTypeParameter(Toplevel* toplevel, Traits* base, Traits* param) override;
    void setFinal(Traits* type) override { TestTraits::of(type)->final = true; }
    void setDynamic(Traits* type) override { TestTraits::of(type)->dynamic = true; }
    void setInit(Traits* type, MethodInfo* init) override { TestTraits::of(type)->init = init; }
    void setInstanceType(Traits* classType, Traits* instanceType) override {
        TestTraits::of(classType)->instanceType = instanceType;
    }
    void setMetadataPosition(Traits* type, uint32_t offset) override {
        TestTraits::of(type)->metadataPosition = offset;
    }
    void setNativeClass(Traits* classType, Traits*, const NativeClassDescriptor* descriptor) override {
        TestTraits::of(classType)->native = descriptor;
    }
    void checkBindings(Traits*, Toplevel*) override { ++bindingChecks; }

    MethodInfo* newMethodInfo(uint32_t index, AbcPool* pool, uint32_t position, uint8_t flags,
                              const void* native) override;
    void bindMethod(MethodInfo* method, Traits* declaringType) override {
        record(method).declaringType = declaringType;
    }
    void markMethod(MethodInfo* method, uint32_t marks) override { record(method).marks |= marks; }
    void setBodyPosition(MethodInfo* method, uint32_t offset) override { record(method).bodyPosition = offset; }
    void setActivationType(MethodInfo* method, Traits* activation) override { record(method).activation = activation; }
    void setOsrThreshold(MethodInfo* method, uint32_t threshold) override { record(method).osrThreshold = threshold; }

    void setupBuiltinInstanceTypes(AbcPool* pool) override;
    void setupBuiltinClassTypes(AbcPool*) override {}
    Traits* voidType() override { return m_void; }

    TestMethodRecord& record(MethodInfo* method) { return m_methods[method]; }
    const std::vector<TestTraits*>& types() const { return m_roots.types; }
    uint32_t bindingChecks = 0;

private:
    struct Roots : zvm::GCRoot {
        explicit Roots(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
        bool trace(zvm::GC* gc, size_t cursor) override;
        std::vector<TestTraits*> types;
        std::vector<MethodInfo*> methods;
    };

    ZvmCore* m_core;
    AbcTypeModel* m_previous;
    AbcTypeModel* m_previousOwn;
    Roots m_roots;
    Traits* m_void = nullptr;
    std::unordered_map<MethodInfo*, TestMethodRecord> m_methods;
    std::map<Traits*, Traits*> m_vectors;
};
