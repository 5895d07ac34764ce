#pragma once
// The derived tables of a type, built from its ABC record on demand and held only weakly by it:
// TraitsBindings maps each qualified name of this level to a binding word (kind in the low three
// bits, slot index or dispatch id above) and, once the type is resolved, records the type and
// place of every slot and the method behind every dispatch id; TraitsMetadata remembers where
// each slot's and method's metadata lie in the ABC bytes. Inherited names are found through the
// base level's table. A rebuilt table depends only on the ABC bytes, so it equals the dropped one.

#include <cstdint>

#include "vm/core/KeepAliveCache.h"
#include "vm/core/MultinameTable.h"
#include "vm/core/Traits.h"

class Multiname;

// One trait entry of an ABC record.
struct TraitEntry {
    enum Kind : uint8_t {
        kSlot = 0,
        kMethod = 1,
        kGetter = 2,
        kSetter = 3,
        kClass = 4,
        kFunction = 5,
        kConst = 6,
    };
    enum Attribute : uint8_t { kFinal = 0x10, kOverride = 0x20, kMetadata = 0x40 };

    uint32_t name = 0;
    uint8_t tag = 0;
    uint32_t id = 0;
    uint32_t typeName = 0;
    uint32_t valueIndex = 0;
    uint8_t valueKind = 0;
    // The method index of a method or accessor, the class index of a class entry.
    uint32_t index = 0;
    // Where the metadata count stands, or null.
    const uint8_t* metadataPos = nullptr;

    uint8_t kind() const { return tag & 0x0F; }
    bool isSlotKind() const { return kind() == kSlot || kind() == kClass || kind() == kConst; }
    bool isMethodKind() const { return kind() == kMethod || kind() == kGetter || kind() == kSetter; }
};

// Walks the trait entries of a type's ABC record, after the header its posType has.
class TraitEntryReader {
public:
    TraitEntryReader(const Traits* traits);
    uint32_t count() const { return m_count; }
    // False after the last entry.
    bool next(TraitEntry& entry);

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
    uint32_t m_count = 0;
    uint32_t m_read = 0;
};

class TraitsBindings : public KeepAliveItem {
public:
    static constexpr uintptr_t kAmbiguousBinding = ~uintptr_t{0};

    struct SlotInfo {
        Traits* type;
        // Byte offset << 2 | storage code; 15 or less: not placed yet.
        uint32_t offsetAndStorage;
        // Offsets are multiples of 4, so the shifted offset leaves the low four bits free.
        uint32_t offset() const { return (offsetAndStorage & ~0x0Fu) >> 2; }
        uint8_t storage() const { return static_cast<uint8_t>(offsetAndStorage & 0x0F); }
        bool placed() const { return offsetAndStorage > 0x0F; }
    };

    static uint8_t bindingKind(uintptr_t b) { return static_cast<uint8_t>(b & 7); }
    static uint32_t bindingId(uintptr_t b) { return static_cast<uint32_t>(b >> 3); }
    static uintptr_t makeBinding(uint8_t kind, uint32_t id) { return uintptr_t{id} << 3 | kind; }

    static TraitsBindings* create(zvm::GC* gc, Traits* owner, TraitsBindings* base, MultinameBindingTable* bindings,
                                  uint32_t slotCount, uint32_t methodCount, bool typesValid);
    // Builds the table of a type; full adds the slot layout and the methods by dispatch id.
    static TraitsBindings* build(Traits* traits, Toplevel* toplevel, bool full);

    Traits* owner() const { return m_owner; }
    TraitsBindings* base() const { return m_base; }
    MultinameBindingTable* bindings() const { return m_bindings; }
    uint32_t slotCount() const { return m_slotCount; }
    uint32_t methodCount() const { return m_methodCount; }
    uint32_t slotAreaSize() const { return m_slotAreaSize; }
    bool typesValid() const { return m_typesValid; }
    // The slot and method entries exist only when typesValid().
    const SlotInfo& slot(uint32_t i) const { return slots()[i]; }
    Traits* slotType(uint32_t i) const { return slots()[i].type; }
    uint32_t slotOffset(uint32_t i) const { return slots()[i].offset(); }
    uint8_t slotStorage(uint32_t i) const { return slots()[i].storage(); }
    MethodInfo* method(uint32_t id) const { return methods()[id]; }

    // This level, then each base level.
    uintptr_t findBinding(const String* name, const Namespace* ns) const;
    // All ones when the set names two bindings.
    uintptr_t findBindingForSet(const String* name, const NamespaceSet* set) const;
    uintptr_t findBindingByName(const String* name) const;
    // The binding and the level that declares it (for a protected name: the topmost base whose
    // protected name has the same binding).
    uintptr_t findBindingAndDeclarer(const Multiname& name, Traits** declarer) const;

    ~TraitsBindings() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    friend class Traits;
    struct Counts;
    TraitsBindings(Traits* owner, TraitsBindings* base, MultinameBindingTable* bindings, uint32_t slotCount,
                   uint32_t methodCount, bool typesValid);
    SlotInfo* slots() const { return reinterpret_cast<SlotInfo*>(const_cast<uintptr_t*>(m_storage)); }
    MethodInfo** methods() const {
        return reinterpret_cast<MethodInfo**>(const_cast<uintptr_t*>(m_storage) + 2 * m_slotCount);
    }
    void setSlotType(uint32_t i, Traits* type);
    void setMethod(uint32_t id, MethodInfo* method);

    static void buildBindings(Traits* traits, TraitsBindings* base, MultinameBindingTable* table, Toplevel* toplevel,
                              bool full, Counts& counts);
    static uintptr_t checkOverride(Traits* traits, TraitsBindings* base, String* name, Namespace* ns, uint8_t tag,
                                   Toplevel* toplevel);
    uint32_t finishSlotsAndMethods(Traits* traits, Toplevel* toplevel, const Counts& counts);
    void refuseSlotsUnderNativeFields(Traits* traits, Toplevel* toplevel) const;
    void addInterfaceBindings(Traits* iface);
    // Every binding of every interface the type implements, with compatible signatures.
    bool checkInterfaces(Toplevel* toplevel);
    // Overrides of methods and accessors keep their base's signature.
    bool checkOverrideSignatures(Toplevel* toplevel);
    bool signaturesCompatible(MethodInfo* baseMethod, MethodInfo* overriding, Toplevel* toplevel);

#define TRAITS_BINDINGS_FIELDS(F)                                                                                      \
    F(zvm::GCMember<Traits>, m_owner)                                                                                  \
    F(zvm::GCMember<TraitsBindings>, m_base)                                                                           \
    F(zvm::GCMember<MultinameBindingTable>, m_bindings)                                                                \
    F(uint32_t, m_slotCount)                                                                                           \
    F(uint32_t, m_methodCount)                                                                                         \
    F(uint32_t, m_slotAreaSize)                                                                                        \
    F(bool, m_typesValid)
    TRAITS_BINDINGS_FIELDS(ZVM_GC_DECLARE_FIELD)
#undef TRAITS_BINDINGS_FIELDS
    // slotCount {type, offsetAndStorage} pairs, then methodCount methods.
    uintptr_t m_storage[1];
};

class TraitsMetadata : public KeepAliveItem {
public:
    static TraitsMetadata* build(Traits* traits, TraitsBindings* bindings);

    TraitsMetadata* base() const { return m_base; }
    uint32_t slotCount() const { return m_slotCount; }
    uint32_t methodCount() const { return m_methodCount; }
    const uint8_t* classMetadataPos() const { return m_classMetadataPos; }
    // The first recorded position up the chain while the index is inside a level's count.
    const uint8_t* getSlotMetadataPos(uint32_t index, AbcPool** pool) const;
    const uint8_t* getMethodMetadataPos(uint32_t id, AbcPool** pool) const;

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    TraitsMetadata(TraitsMetadata* base, AbcPool* pool, uint32_t slotCount, uint32_t methodCount,
                   const uint8_t* classPos);

    zvm::GCMember<TraitsMetadata> m_base;
    zvm::GCMember<AbcPool> m_pool;
    uint32_t m_slotCount;
    uint32_t m_methodCount;
    const uint8_t* m_classMetadataPos;
    // slotCount positions, then methodCount positions.
    const uint8_t* m_positions[1];
};
