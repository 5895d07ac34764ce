#pragma once
// The loader's type model on the VM's own records: every type the loader makes is a `Traits`
// with its supertypes built at once, every method record a `MethodInfo` over the file's bytes.
// The records live in the pool (its class, script and method lists and name tables), so the
// model keeps nothing; the void type is the engine's builtin slot.

#include "vm/core/AbcTypeModel.h"

class ZvmCore;

class TraitsTypeModel : public AbcTypeModel {
public:
    // Installs itself as the engine's and the thread's type model; the previous ones return
    // when it goes.
    explicit TraitsTypeModel(ZvmCore* core);
    ~TraitsTypeModel() override;
    TraitsTypeModel(const TraitsTypeModel&) = delete;
    TraitsTypeModel& operator=(const TraitsTypeModel&) = delete;

    Traits* newTraits(const TypeRequest& request) override;
    bool isFinal(const Traits* type) override;
    bool isInterface(const Traits* type) override;
    uint32_t instanceSize(const Traits* type) override;
    Traits* baseOf(const Traits* type) override;
    Traits* applyTypeParameter(Toplevel* toplevel, Traits* base, Traits* param) override;

    void setFinal(Traits* type) override;
    void setDynamic(Traits* type) override;
    void setConstructionKind(Traits* type, bool isAbstract, bool restricted) override;
    void setInit(Traits* type, MethodInfo* init) override;
    void setInstanceType(Traits* classType, Traits* instanceType) override;
    void setMetadataPosition(Traits* type, uint32_t offset) override;
    void setNativeClass(Traits* classType, Traits* instanceType, const NativeClassDescriptor* descriptor) override;
    void checkBindings(Traits* type, Toplevel* toplevel) override;

    MethodInfo* newMethodInfo(uint32_t index, AbcPool* pool, uint32_t position, uint8_t flags,
                              const void* native) override;
    void bindMethod(MethodInfo* method, Traits* declaringType) override;
    void markMethod(MethodInfo* method, uint32_t marks) override;
    void setBodyPosition(MethodInfo* method, uint32_t offset) override;
    void setActivationType(MethodInfo* method, Traits* activation) override;
    void setOsrThreshold(MethodInfo* method, uint32_t threshold) override;

    void setupBuiltinInstanceTypes(AbcPool* pool) override;
    void setupBuiltinClassTypes(AbcPool* pool) override;
    Traits* voidType() override;

    // The name of a builtin instance type by its code (1 to kBuiltinXML); null for a code that
    // names no class.
    static const char* builtinName(int32_t code);

    void engineGone(ZvmCore* core) override;

private:
    ZvmCore* m_core;
    AbcTypeModel* m_previous;
    AbcTypeModel* m_previousOwn;
};
