#pragma once
// The loader validates the bytes and keeps the pool's tables; the type model, plugged in with
// setAbcTypeModel, makes the type records and the method-record fields the loader hands it.

#include <cstdint>

#include "vm/core/BuiltinType.h"

class AbcPool;
class MethodInfo;
class Namespace;
class String;
class Toplevel;
class Traits;
class ZvmCore;
struct NativeClassDescriptor;

class AbcTypeModel {
public:
    // Type kinds of the records the loader makes.
    enum TypeKind : uint8_t {
        kInstanceType = 0,
        kClassType = 1,
        kScriptType = 2,
        kActivationType = 4,
        kInterfaceType = 7,
    };
    // Marks the loader puts on a method record.
    enum MethodMark : uint32_t {
        kGetter = 1u << 0,
        kSetter = 1u << 1,
        kFinal = 1u << 2,
        kOverride = 1u << 3,
        kNeedsDxns = 1u << 4,
        kStaticInit = 1u << 5,
        kHasExceptions = 1u << 6,
    };
    struct TypeRequest {
        AbcPool* pool = nullptr;
        Traits* base = nullptr;
        uint16_t instanceSize = 0;
        uint16_t slotOffset = 0;
        uint32_t position = 0;  // of the type's record, from the start of the bytes
        uint8_t kind = kInstanceType;
        String* name = nullptr;
        Namespace* ns = nullptr;
        Namespace* protectedNs = nullptr;
        MethodInfo* scriptInit = nullptr;
    };

    virtual ~AbcTypeModel() = default;

    // The engine this model serves is being destroyed: a model that an engine may outlive forgets
    // it here, and passes the news to the model it put aside, so that neither touches it later.
    virtual void engineGone(ZvmCore* /*core*/) {}

    // Null when the record cannot be made (the loader then refuses the file).
    virtual Traits* newTraits(const TypeRequest& request) = 0;
    virtual bool isFinal(const Traits* type) = 0;
    virtual bool isInterface(const Traits* type) = 0;
    virtual uint32_t instanceSize(const Traits* type) = 0;
    virtual Traits* baseOf(const Traits* type) = 0;
    // A parameterised type name: base applied to param (null: any); null when base takes none.
    virtual Traits* applyTypeParameter(Toplevel* toplevel, Traits* base, Traits* param) = 0;

    virtual void setFinal(Traits* type) = 0;
    virtual void setDynamic(Traits* type) = 0;
    // A native class that script may not construct itself (abstract), or that classes of other
    // libraries may not extend (restricted).
    virtual void setConstructionKind(Traits* /*type*/, bool /*isAbstract*/, bool /*restricted*/) {}
    virtual void setInit(Traits* type, MethodInfo* init) = 0;
    virtual void setInstanceType(Traits* classType, Traits* instanceType) = 0;
    // Offset of a trait's metadata list, from the start of the bytes.
    virtual void setMetadataPosition(Traits* type, uint32_t offset) = 0;
    // Null descriptor: the plain class object.
    virtual void setNativeClass(Traits* classType, Traits* instanceType, const NativeClassDescriptor* descriptor) = 0;
    // Builds the type's bindings once, so conflicting definitions fail while loading.
    virtual void checkBindings(Traits* type, Toplevel* toplevel) = 0;

    // A method record at an offset from the start of the bytes; native is its native record.
    virtual MethodInfo* newMethodInfo(uint32_t index, AbcPool* pool, uint32_t position, uint8_t flags,
                                      const void* native) = 0;
    virtual void bindMethod(MethodInfo* method, Traits* declaringType) = 0;
    virtual void markMethod(MethodInfo* method, uint32_t marks) = 0;
    // Offset, from the start of the bytes, of the body's maximum-stack field.
    virtual void setBodyPosition(MethodInfo* method, uint32_t offset) = 0;
    virtual void setActivationType(MethodInfo* method, Traits* activation) = 0;
    virtual void setOsrThreshold(MethodInfo* method, uint32_t threshold) = 0;

    // The builtin library only: its instance types are in the pool, its class types are not yet;
    // then, after the class records, the class types. The void type is the model's own.
    virtual void setupBuiltinInstanceTypes(AbcPool* pool) = 0;
    virtual void setupBuiltinClassTypes(AbcPool* pool) = 0;
    virtual Traits* voidType() = 0;
};

// The calling thread's; null (the default) makes every load that reaches a type refuse the file.
AbcTypeModel* setAbcTypeModel(AbcTypeModel* model);
AbcTypeModel* abcTypeModel();
// The model a load of the engine uses: the engine's own, else the calling thread's.
AbcTypeModel* abcTypeModel(ZvmCore* core);
