#pragma once
// The VM's description of one type: a class's instances, the class object, a script's global
// object, a method's activation, a catch scope, an interface or an applied vector type. It keeps
// the type's name, base, ABC position, sizes and the places of its supertypes, so that a subtype
// test is one load and one compare for class ancestors up to depth 7 and for a repeated
// interface test; deeper ancestors and interfaces sit in a null-terminated secondary list shared
// with the base whenever nothing is added. The binding and metadata tables are built from the
// ABC record on demand and held weakly.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/BuiltinType.h"
#include "vm/core/String.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/GCWeakRef.h"
#include "vm/memory/RCObject.h"

class AbcPool;
class MethodInfo;
class Namespace;
class ScopeTypeChain;
class TextWriter;
struct NativeClassDescriptor;
class Toplevel;
class TraitsBindings;
class TraitsMetadata;
class ZvmCore;

class Traits : public zvm::GCTraceableObject {
public:
    // What the ABC record at traitsPos is.
    enum PosType : uint8_t {
        kInstanceTraits = 0,
        kClassTraits = 1,
        kScriptTraits = 2,
        kCatchTraits = 3,
        kActivationTraits = 4,
        kNoAbcTraits = 5,
        kParameterizedTraits = 6,
        kInterfaceTraits = 7,
    };
    enum Flag : uint16_t {
        kDynamic = 0x01,
        kResolved = 0x02,
        kFinalType = 0x04,
        // Script constructs only subclasses of it.
        kAbstractType = 0x08,
        kTableByReference = 0x10,
        kNativeOptionA = 0x20,
        kImplementsInterfaces = 0x40,
        kNoCrossPoolSubclass = 0x80,
        kNativeOptionB = 0x100,
    };
    // Binding kinds of the binding word's low three bits.
    enum BindingKind : uint8_t {
        kBindNone = 0,
        kBindMethod = 1,
        kBindVar = 2,
        kBindConst = 3,
        kBindUnused = 4,
        kBindGet = 5,
        kBindSet = 6,
        kBindGetSet = 7,
    };
    // Storage codes of a slot.
    enum SlotStorage : uint8_t {
        kStoreAtom = 0,
        kStoreString = 1,
        kStoreNamespace = 2,
        kStoreObject = 3,
        kStoreInt = 4,
        kStoreUint = 5,
        kStoreBool = 6,
        kStoreDouble = 7,
    };
    static constexpr int32_t kPrimaryCount = 8;
    // The bytes of a dynamic instance's property table header.
    static constexpr uint32_t kHashTableBytes = 16;
    // Builtin type masks.
    static constexpr uint32_t kMachineTypeMask = 1u << kBuiltinBoolean | 1u << kBuiltinInt | 1u << kBuiltinNumber |
                                                 1u << kBuiltinObject | 1u << kBuiltinUint | 1u << kBuiltinVoid;
    static constexpr uint32_t kFourByteSlotMask = 1u << kBuiltinBoolean | 1u << kBuiltinInt | 1u << kBuiltinUint;

    // The loader's form: the supertypes are built at once (interface names resolve through the
    // pool, so a bad name stops here as the pool's error).
    static Traits* newTraits(AbcPool* pool, Traits* base, uint16_t sizeofInstance, uint16_t offsetofSlots,
                             const uint8_t* traitsPos, PosType posType);
    // The type of a catch block's scope: one slot typed by the record at traitsPos (a type index
    // and a name index); resolved at once.
    static Traits* newCatchTraits(Toplevel* toplevel, AbcPool* pool, const uint8_t* traitsPos, Namespace* ns,
                                  String* name);
    // A type like base with a type argument (null: any), for applied vector types.
    static Traits* newParameterizedTraits(String* name, Namespace* ns, Traits* base, Traits* param);
    // count + 1 null references in collected memory; a count that cannot be allocated aborts.
    static Traits** newSlotArray(zvm::GC* gc, uint32_t count);

    ~Traits() override;
    Traits(const Traits&) = delete;
    Traits& operator=(const Traits&) = delete;

    ZvmCore* core() const { return m_core; }
    AbcPool* pool() const { return m_pool; }
    Traits* base() const { return m_base; }
    Traits* paramTraits() const { return m_paramTraits; }
    Traits* itraits() const { return m_itraits; }
    void setItraits(Traits* t) { m_itraits = t; }
    Namespace* ns() const { return m_ns; }
    String* name() const { return m_name; }
    void setName(String* name) { m_name = name; }
    void setNamespace(Namespace* ns);
    Namespace* protectedNamespace() const { return m_protectedNamespace; }
    void setProtectedNamespace(Namespace* ns);
    // The types of the scopes the type was defined in, once its table was first linked.
    ScopeTypeChain* declaringScope() const { return m_declaringScope; }
    void setDeclaringScope(ScopeTypeChain* scope) { m_declaringScope = scope; }
    // The native class record of a class type, or null for a plain class object.
    const NativeClassDescriptor* nativeClass() const { return m_nativeClass; }
    void setNativeClass(const NativeClassDescriptor* native) { m_nativeClass = native; }
    MethodInfo* init() const { return m_init; }
    void setInit(MethodInfo* init) { m_init = init; }
    const uint8_t* traitsPos() const { return m_traitsPos; }
    const uint8_t* metadataPos() const { return m_metadataPos; }
    void setMetadataPos(const uint8_t* pos) { m_metadataPos = pos; }
    PosType posType() const { return static_cast<PosType>(m_posType); }
    BuiltinType builtinType() const { return static_cast<BuiltinType>(m_builtinType); }
    void setBuiltinType(BuiltinType code) { m_builtinType = code; }
    uint16_t sizeofInstance() const { return m_sizeofInstance; }
    uint16_t offsetofSlots() const { return m_offsetofSlots; }
    uint32_t hashTableOffset() const { return m_hashTableOffset; }
    uint32_t totalSize() const { return m_totalSize; }
    uint8_t bindingCapacityLog2() const { return m_bindingCapacityLog2; }
    void setBindingCapacityLog2(uint8_t log2) { m_bindingCapacityLog2 = log2; }
    uint16_t flags() const { return m_flags; }
    void setFlag(uint16_t flag) { m_flags |= flag; }
    void clearFlag(uint16_t flag) { m_flags = static_cast<uint16_t>(m_flags & ~flag); }
    bool isDynamic() const { return (m_flags & kDynamic) != 0; }
    bool isResolved() const { return (m_flags & kResolved) != 0; }
    // Resolved, and no slot starts other than zeroed memory: constructions skip the slot walk.
    bool initSetsNoSlot() const { return isResolved() && m_initSetsNoSlot; }
    bool isFinal() const { return (m_flags & kFinalType) != 0; }
    bool isInterface() const { return m_posType == kInterfaceTraits; }
    bool isMachineType() const { return ((1u << m_builtinType) & kMachineTypeMask) != 0; }
    uint64_t slotPointerMap() const { return m_slotPointerMap; }
    // The bits of a map longer than 63 words (bit 0 of the inline value is then clear).
    const uint64_t* slotPointerBits() const { return reinterpret_cast<const uint64_t*>(m_slotPointerMap); }

    // ---- Supertypes.
    // Depth in the class chain, or -1 for a secondary type.
    int32_t primaryDepth() const;
    bool isPrimary() const { return primaryDepth() >= 0; }
    Traits* primarySupertype(int32_t depth) const { return m_primary[depth]; }
    Traits* const* secondarySupertypes() const { return m_secondary; }
    Traits* secondaryCache() const { return m_secondaryCache; }
    // The last type a secondary search missed, or null.
    const Traits* negativeCache() const;
    // Whether an object of this type is of type t.
    bool subtypeof(const Traits* t);
    bool isSubtypeSecondary(const Traits* t);
    // t is this type or lies on its base chain, with the rule that null and machine types are
    // their own representations (only null, Object and void mix).
    bool isBaseOf(const Traits* other) const;
    // Every base level that declares slots comes from this type's pool: then explicit slot ids
    // of the ABC are honoured.
    bool allBasesFromSamePool() const;

    // ---- Tables and resolution.
    TraitsBindings* getTraitsBindings();
    TraitsMetadata* getTraitsMetadata();
    // Names only, no slot layout; name errors surface through the toplevel.
    TraitsBindings* buildBindingsChecked(Toplevel* toplevel);
    // Resolves every unresolved supertype, supertypes first, then this type.
    void resolveSignatures(Toplevel* toplevel);

    // Calls visit(slotIndex, slotType, value) for every slot whose declared initial value is
    // not what zeroed memory holds for its type.
    using InitVisitor = void (*)(void* context, uint32_t slotIndex, Traits* slotType, Atom value);
    void visitInitBody(InitVisitor visit, void* context, Toplevel* toplevel, TraitsBindings* bindings);

    // ---- Instances: release and trace the slot storage of an object of this type.
    void destroyInstance(void* object) const;
    void traceSlots(zvm::GC* gc, const void* object) const;

    // ---- Names.
    void format(TextWriter& writer, bool includeAllNamespaces = false) const;
    // The printed form as a new string.
    String* formatString() const;
    // The qualified name without a trailing "$", cached.
    String* getClassName();

    static SlotStorage valueStorageType(BuiltinType code);
    // The slot type of a var or const binding, the getter's return type of an accessor, else null.
    Traits* typeOfBinding(uintptr_t binding);

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    // The byte offset of this type's place inside a subtype.
    uint8_t supertypeOffset() const { return m_supertypeOffset; }

private:
    friend class TraitsBindings;
    friend class TraitsMetadata;

    Traits(AbcPool* pool, Traits* base, uint16_t sizeofInstance, uint16_t offsetofSlots, const uint8_t* traitsPos,
           PosType posType);
    void buildPrimarySupertypes();
    void buildSecondarySupertypes();
    void setSecondary(Traits** list);
    uint8_t offsetOfPrimary(int32_t depth) const;
    uint8_t offsetOfSecondaryCache() const;
    Traits* const* slotAt(uint8_t offset) const {
        return reinterpret_cast<Traits* const*>(reinterpret_cast<const char*>(this) + offset);
    }
    void resolveOne(Toplevel* toplevel);
    void computeTotalSize(TraitsBindings* bindings);
    void buildSlotPointerMap(TraitsBindings* bindings);

    ZvmCore* m_core;
    zvm::GCMember<Traits> m_base;
    zvm::GCMember<Traits> m_paramTraits;
    zvm::GCMember<Traits> m_secondaryCache;
    // The last miss as its address minus 2^63; 2^63 alone means none. Not a reference: the
    // collector does not keep the missed type alive for a hint.
    uint64_t m_negativeCache = uint64_t{1} << 63;
    Traits* m_primary[kPrimaryCount] = {};
    Traits** m_secondary = nullptr;
    zvm::GCMember<AbcPool> m_pool;
    zvm::GCMember<Traits> m_itraits;
    zvm::RCMember<Namespace> m_ns;
    zvm::RCMember<String> m_name;
    zvm::RCMember<Namespace> m_protectedNamespace;
    zvm::GCMember<MethodInfo> m_init;
    zvm::GCMember<ScopeTypeChain> m_declaringScope;
    const NativeClassDescriptor* m_nativeClass = nullptr;
    const uint8_t* m_traitsPos;
    const uint8_t* m_metadataPos = nullptr;
    uint64_t m_slotPointerMap = 1;
    // Null until a table is built.
    zvm::GCMember<zvm::GCWeakRef> m_bindingsRef;
    zvm::GCMember<zvm::GCWeakRef> m_metadataRef;
    zvm::RCMember<String> m_className;
    uint16_t m_sizeofInstance;
    uint16_t m_offsetofSlots;
    uint32_t m_hashTableOffset = 0;
    uint32_t m_totalSize;
    uint8_t m_builtinType = kBuiltinOther;
    uint8_t m_posType;
    uint8_t m_bindingCapacityLog2 = 0;
    uint8_t m_supertypeOffset = 0;
    uint16_t m_flags = 0;
    // Set when resolving found no slot whose start value differs from zeroed memory, so that a
    // construction need not read the trait records again.
    bool m_initSetsNoSlot = false;
};
