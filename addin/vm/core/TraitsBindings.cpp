#include "vm/core/TraitsBindings.h"

#include <algorithm>
#include <new>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcTrustedRead.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr uint8_t kProtectedNamespaceFlag = 0x08;
constexpr uint32_t kMaxEntries = 1u << 24;

constexpr uint32_t bit(uint8_t kind) { return 1u << kind; }

constexpr uint32_t kAccessorKinds = 1u << Traits::kBindGet | 1u << Traits::kBindSet | 1u << Traits::kBindGetSet;

// Whether a class binding of kind have implements an interface binding of kind want.
bool implements(uint8_t want, uint8_t have) {
    if (want == Traits::kBindMethod) return have == Traits::kBindMethod;
    if ((bit(want) & kAccessorKinds) != 0) return (bit(have) & kAccessorKinds) != 0;
    return false;
}

// The namespace a trait name is stored under: a set's first member, for a public one the
// namespace of its URI at the lowest API version among the members.
Namespace* storedNamespace(ZvmCore* core, const Multiname& name) {
    Namespace* first = name.getNamespace(0);
    if (!name.hasNamespaceSet() || name.namespaceCount() < 2 || first == nullptr ||
        first->kind() != NamespaceKind::Public) {
        return first;
    }
    int32_t lowest = ZvmCore::kUnversioned;
    for (uint32_t i = 0; i < name.namespaceCount(); ++i) {
        Namespace* member = name.getNamespace(i);
        if (member != nullptr) lowest = std::min(lowest, member->apiVersion());
    }
    return core->getVersionedNamespace(first, lowest);
}

struct EntryName {
    String* name;
    Namespace* ns;
};

EntryName parseEntryName(Traits* traits, const TraitEntry& entry, Toplevel* toplevel) {
    Multiname name;
    traits->pool()->parseQName(entry.name, name, toplevel);
    return {name.name(), storedNamespace(traits->core(), name)};
}

[[noreturn]] void fail(Toplevel* toplevel, int32_t id) { AbcPool::verifyError(toplevel, id); }

// Where an inherited binding of a name is looked up: a name in this type's protected namespace
// is inherited under the base's.
Namespace* inheritedNamespace(const Traits* traits, Namespace* ns) {
    Traits* base = traits->base();
    if (base != nullptr && ns != nullptr && ns == traits->protectedNamespace() &&
        base->protectedNamespace() != nullptr) {
        return base->protectedNamespace();
    }
    return ns;
}

}  // namespace

// ---- TraitEntryReader

TraitEntryReader::TraitEntryReader(const Traits* traits) : m_at(traits->traitsPos()), m_end(nullptr) {
    if (m_at == nullptr || traits->pool() == nullptr) return;
    m_end = traits->pool()->abcEnd();
    if (m_at >= m_end) return;
    switch (traits->posType()) {
    case Traits::kInstanceTraits:
    case Traits::kInterfaceTraits: {
        readCheckedU30(m_at, m_end);  // name
        readCheckedU30(m_at, m_end);  // super name
        uint8_t flags = m_at < m_end ? *m_at++ : 0;
        if ((flags & kProtectedNamespaceFlag) != 0) readCheckedU30(m_at, m_end);
        uint32_t interfaces = readCheckedU30(m_at, m_end);
        for (uint32_t i = 0; i < interfaces && m_at < m_end; ++i) readCheckedU30(m_at, m_end);
        readCheckedU30(m_at, m_end);  // initializer
        break;
    }
    case Traits::kClassTraits:
    case Traits::kScriptTraits:
        readCheckedU30(m_at, m_end);  // initializer
        break;
    case Traits::kActivationTraits: break;
    default: return;
    }
    // Every entry takes two bytes at least: a count past that names entries that are not there.
    m_count = std::min<uint32_t>(readCheckedU30(m_at, m_end), static_cast<uint32_t>(m_end - m_at) / 2);
}

bool TraitEntryReader::next(TraitEntry& entry) {
    if (m_read >= m_count || m_at == nullptr || m_at >= m_end) return false;
    ++m_read;
    entry = TraitEntry{};
    entry.name = readCheckedU30(m_at, m_end);
    entry.tag = m_at < m_end ? *m_at++ : 0;
    switch (entry.kind()) {
    case TraitEntry::kSlot:
    case TraitEntry::kConst:
        entry.id = readCheckedU30(m_at, m_end);
        entry.typeName = readCheckedU30(m_at, m_end);
        entry.valueIndex = readCheckedU30(m_at, m_end);
        if (entry.valueIndex != 0) entry.valueKind = m_at < m_end ? *m_at++ : 0;
        break;
    case TraitEntry::kClass:
        entry.id = readCheckedU30(m_at, m_end);
        entry.index = readCheckedU30(m_at, m_end);
        break;
    case TraitEntry::kMethod:
    case TraitEntry::kGetter:
    case TraitEntry::kSetter:
        readCheckedU30(m_at, m_end);  // the dispatch id of the file is not used
        entry.index = readCheckedU30(m_at, m_end);
        break;
    default: break;
    }
    if ((entry.tag & TraitEntry::kMetadata) != 0) {
        entry.metadataPos = m_at;
        uint32_t count = readCheckedU30(m_at, m_end);
        for (uint32_t i = 0; i < count && m_at < m_end; ++i) readCheckedU30(m_at, m_end);
    }
    return true;
}

// ---- TraitsBindings

struct TraitsBindings::Counts {
    uint32_t slotCount = 0;
    uint32_t methodCount = 0;
    // New slots of this level by size.
    uint32_t fourByte = 0;
    uint32_t doubles = 0;
    uint32_t pointers = 0;
};

TraitsBindings* TraitsBindings::create(zvm::GC* gc, Traits* owner, TraitsBindings* base,
                                       MultinameBindingTable* bindings, uint32_t slotCount, uint32_t methodCount,
                                       bool typesValid) {
    if (slotCount > kMaxEntries || methodCount > kMaxEntries) zvm::GCHeap::signalObjectTooLarge();
    size_t words = typesValid ? 2 * size_t{slotCount} + methodCount : 0;
    size_t bytes = sizeof(TraitsBindings) + sizeof(uintptr_t) * (std::max<size_t>(words, 1) - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    return ::new (memory) TraitsBindings(owner, base, bindings, slotCount, methodCount, typesValid);
}

TraitsBindings::TraitsBindings(Traits* owner, TraitsBindings* base, MultinameBindingTable* bindings, uint32_t slotCount,
                               uint32_t methodCount, bool typesValid)
    : m_slotCount(slotCount), m_methodCount(methodCount), m_slotAreaSize(0), m_typesValid(typesValid) {
    m_owner = owner;
    m_base = base;
    m_bindings = bindings;
    if (!typesValid || base == nullptr || !base->m_typesValid) return;
    for (uint32_t i = 0; i < base->m_slotCount && i < slotCount; ++i) {
        setSlotType(i, base->slots()[i].type);
        slots()[i].offsetAndStorage = base->slots()[i].offsetAndStorage;
    }
    for (uint32_t i = 0; i < base->m_methodCount && i < methodCount; ++i) setMethod(i, base->methods()[i]);
}

TraitsBindings::~TraitsBindings() {
    m_owner = nullptr;
    m_base = nullptr;
    m_bindings = nullptr;
}

bool TraitsBindings::gcTrace(zvm::GC* gc, size_t cursor) {
    KeepAliveItem::gcTrace(gc, cursor);
    m_owner.gcTrace(gc);
    m_base.gcTrace(gc);
    m_bindings.gcTrace(gc);
    if (m_typesValid) {
        for (uint32_t i = 0; i < m_slotCount; ++i) gc->markItem(slots()[i].type);
        for (uint32_t i = 0; i < m_methodCount; ++i) gc->markItem(methods()[i]);
    }
    return false;
}

void TraitsBindings::setSlotType(uint32_t i, Traits* type) {
    zvm::GC::GetGC(this)->writeBarrier(this, reinterpret_cast<void**>(&slots()[i].type), type);
}

void TraitsBindings::setMethod(uint32_t id, MethodInfo* method) {
    zvm::GC::GetGC(this)->writeBarrier(this, reinterpret_cast<void**>(&methods()[id]), method);
}

TraitsBindings* TraitsBindings::build(Traits* traits, Toplevel* toplevel, bool full) {
    ZvmCore* core = traits->core();
    zvm::GC* gc = core->gc();
    uint8_t log2 = traits->bindingCapacityLog2();
    MultinameBindingTable* table = MultinameBindingTable::create(gc, log2 != 0 ? 1 << log2 : 2);
    TraitsBindings* tb;
    if (traits->posType() == Traits::kCatchTraits) {
        const uint8_t* at = traits->traitsPos();
        uint32_t typeIndex = readCheckedU30(at, traits->pool()->abcEnd());
        Traits* type = traits->pool()->resolveTypeName(typeIndex, toplevel, false);
        if (traits->name() != nullptr) table->add(traits->name(), traits->ns(), makeBinding(Traits::kBindVar, 0));
        tb = create(gc, traits, nullptr, table, 1, 0, true);
        BuiltinType code = type != nullptr ? type->builtinType() : kBuiltinAny;
        tb->setSlotType(0, type);
        tb->slots()[0].offsetAndStorage = uint32_t{traits->sizeofInstance()} << 2 | Traits::valueStorageType(code);
        tb->m_slotAreaSize = (Traits::kFourByteSlotMask & (1u << code)) != 0 ? 4 : 8;
    } else {
        Traits* base = traits->base();
        TraitsBindings* baseTb = base != nullptr ? base->getTraitsBindings() : nullptr;
        Namespace* protectedNs = traits->protectedNamespace();
        if (baseTb != nullptr && protectedNs != nullptr && base->protectedNamespace() != nullptr) {
            // Protected names are visible to a subclass under its own protected namespace.
            MultinameBindingTable* from = baseTb->bindings();
            for (uint32_t i = from->nextIndex(0); i != 0; i = from->nextIndex(i)) {
                if (from->nsAt(i) == base->protectedNamespace())
                    table->add(from->keyAt(i), protectedNs, from->valueAt(i));
            }
        }
        Counts counts;
        buildBindings(traits, baseTb, table, toplevel, full, counts);
        tb = create(gc, traits, baseTb, table, counts.slotCount, counts.methodCount, full);
        if (full) {
            uint32_t placed = tb->finishSlotsAndMethods(traits, toplevel, counts);
            tb->m_slotAreaSize = placed + (baseTb != nullptr ? baseTb->m_slotAreaSize : 0);
        } else if (baseTb != nullptr) {
            tb->m_slotAreaSize = baseTb->m_slotAreaSize;
        }
        if (!traits->isInterface() && (traits->flags() & Traits::kImplementsInterfaces) != 0) {
            for (Traits* const* p = traits->secondarySupertypes(); p != nullptr && *p != nullptr; ++p) {
                if (!(*p)->isInterface() || (base != nullptr && base->subtypeof(*p))) continue;
                tb->addInterfaceBindings(*p);
            }
        }
    }
    tb->m_slotAreaSize = (tb->m_slotAreaSize + 7) & ~7u;
    if (traits->bindingCapacityLog2() == 0) {
        uint8_t c = 1;
        while ((1u << c) < table->capacity()) ++c;
        traits->setBindingCapacityLog2(c);
    }
    traits->m_bindingsRef = gc->getWeakRef(tb);
    core->bindingsCache()->add(tb);
    return tb;
}

void TraitsBindings::buildBindings(Traits* traits, TraitsBindings* base, MultinameBindingTable* table,
                                   Toplevel* toplevel, bool full, Counts& counts) {
    AbcPool* pool = traits->pool();
    uint32_t baseSlots = base != nullptr ? base->m_slotCount : 0;
    counts.slotCount = baseSlots;
    counts.methodCount = base != nullptr ? base->m_methodCount : 0;
    bool honourIds = traits->allBasesFromSamePool();
    TraitEntryReader reader(traits);
    // Explicit ids number the slots of the whole chain, so they may reach past this record.
    uint64_t idLimit = uint64_t{baseSlots} + reader.count();
    TraitEntry entry;
    while (reader.next(entry)) {
        uint8_t kind = entry.kind();
        if (kind > TraitEntry::kConst || kind == TraitEntry::kFunction) continue;
        EntryName n = parseEntryName(traits, entry, toplevel);
        if (entry.isSlotKind()) {
            if (honourIds && entry.id > idLimit) fail(toplevel, kCorruptAbcError);
            uint32_t index = honourIds && entry.id != 0 ? entry.id - 1 : counts.slotCount;
            if (index < baseSlots) fail(toplevel, kIllegalOverrideError);
            if (table->get(n.name, n.ns) != 0) fail(toplevel, kCorruptAbcError);
            if (traits->isInterface()) fail(toplevel, kSlotInInterfaceError);
            uint8_t bindKind = kind == TraitEntry::kSlot ? Traits::kBindVar : Traits::kBindConst;
            table->add(n.name, n.ns, makeBinding(bindKind, index));
            counts.slotCount = std::max(counts.slotCount, index + 1);
            if (full) {
                Traits* type =
                    kind == TraitEntry::kClass ? nullptr : pool->resolveTypeName(entry.typeName, toplevel, false);
                BuiltinType code = type != nullptr ? type->builtinType() : kBuiltinAny;
                if ((Traits::kFourByteSlotMask & (1u << code)) != 0) {
                    ++counts.fourByte;
                } else if (code == kBuiltinNumber) {
                    ++counts.doubles;
                }
            }
            continue;
        }
        if (kind == TraitEntry::kGetter || kind == TraitEntry::kSetter) {
            bool getter = kind == TraitEntry::kGetter;
            uintptr_t found = table->get(n.name, n.ns);
            if (found == 0) found = checkOverride(traits, base, n.name, n.ns, entry.tag, toplevel);
            uintptr_t binding;
            if (found == 0) {
                binding = makeBinding(getter ? Traits::kBindGet : Traits::kBindSet, counts.methodCount);
                counts.methodCount += 2;
            } else {
                uint8_t have = bindingKind(found);
                if ((bit(have) & kAccessorKinds) == 0) fail(toplevel, kCorruptAbcError);
                bool completes = (getter && have == Traits::kBindSet) || (!getter && have == Traits::kBindGet);
                binding = completes ? makeBinding(Traits::kBindGetSet, bindingId(found)) : found;
            }
            table->add(n.name, n.ns, binding);
            continue;
        }
        uintptr_t inherited = checkOverride(traits, base, n.name, n.ns, entry.tag, toplevel);
        uintptr_t binding;
        if (inherited == 0) {
            binding = makeBinding(Traits::kBindMethod, counts.methodCount++);
        } else {
            if (bindingKind(inherited) != Traits::kBindMethod) fail(toplevel, kCorruptAbcError);
            binding = inherited;
        }
        table->add(n.name, n.ns, binding);
    }
    if (full) {
        // Every new slot that is neither 4-byte nor double takes 8 bytes in the pointer area,
        // the gaps that explicit ids leave among them.
        uint32_t newSlots = counts.slotCount - baseSlots;
        uint32_t sized = counts.fourByte + counts.doubles;
        counts.pointers = newSlots >= sized ? newSlots - sized : 0;
    }
}

uintptr_t TraitsBindings::checkOverride(Traits* traits, TraitsBindings* base, String* name, Namespace* ns, uint8_t tag,
                                        Toplevel* toplevel) {
    uintptr_t inherited = base != nullptr ? base->findBinding(name, inheritedNamespace(traits, ns)) : 0;
    // Which kinds an entry may override, and which of them need the override attribute.
    static constexpr uint32_t kAllowed[8] = {
        bit(Traits::kBindMethod) | bit(Traits::kBindGet) | bit(Traits::kBindSet),  // none
        bit(Traits::kBindMethod),                                                  // method
        0,
        0,
        0,                                              // var, const, unused
        bit(Traits::kBindGet) | bit(Traits::kBindSet),  // get
        bit(Traits::kBindGet) | bit(Traits::kBindSet),  // set
        bit(Traits::kBindGet) | bit(Traits::kBindSet),  // getset
    };
    static constexpr uint32_t kRequiresOverride[8] = {
        0,
        bit(Traits::kBindMethod),
        0,
        0,
        0,
        bit(Traits::kBindGet),
        bit(Traits::kBindSet),
        bit(Traits::kBindGet) | bit(Traits::kBindSet),
    };
    uint8_t wanted = Traits::kBindNone;
    switch (tag & 0x0F) {
    case TraitEntry::kMethod: wanted = Traits::kBindMethod; break;
    case TraitEntry::kGetter: wanted = Traits::kBindGet; break;
    case TraitEntry::kSetter: wanted = Traits::kBindSet; break;
    default: break;
    }
    uint8_t have = bindingKind(inherited);
    bool allowed = (kAllowed[have] & bit(wanted)) != 0;
    bool needsOverride = (kRequiresOverride[have] & bit(wanted)) != 0;
    bool hasOverride = (tag & TraitEntry::kOverride) != 0;
    if (!allowed || needsOverride != hasOverride) fail(toplevel, kIllegalOverrideError);
    return inherited;
}

// A native class lays its C++ fields right after its base's native size. Slots a script class
// between two native classes placed past that size would share those bytes (each side writing
// over the other), so such a chain is refused when the derived class is laid out.
void TraitsBindings::refuseSlotsUnderNativeFields(Traits* traits, Toplevel* toplevel) const {
    Traits* baseTraits = traits->base();
    if (m_base == nullptr || baseTraits == nullptr || traits->offsetofSlots() == 0) return;
    uint32_t nativeBase = baseTraits->sizeofInstance();
    if (traits->sizeofInstance() <= nativeBase) return;
    for (uint32_t i = 0; i < m_base->m_slotCount; ++i) {
        const SlotInfo& s = m_base->slot(i);
        if (!s.placed()) continue;
        BuiltinType code = s.type != nullptr ? s.type->builtinType() : kBuiltinAny;
        uint32_t end = s.offset() + ((Traits::kFourByteSlotMask & (1u << code)) != 0 ? 4 : 8);
        if (end > nativeBase) fail(toplevel, kCorruptAbcError);
    }
}

uint32_t TraitsBindings::finishSlotsAndMethods(Traits* traits, Toplevel* toplevel, const Counts& counts) {
    AbcPool* pool = traits->pool();
    Traits* baseTraits = traits->base();
    uint32_t start = traits->offsetofSlots();
    if (start == 0 && baseTraits != nullptr) {
        start = baseTraits->hashTableOffset() != 0 ? baseTraits->hashTableOffset() : baseTraits->totalSize();
    }
    if (start == 0) start = traits->sizeofInstance();
    auto round8 = [](uint64_t v) { return (v + 7) & ~uint64_t{7}; };
    uint64_t fourAt = start;
    uint64_t fourEnd = fourAt + 4 * uint64_t{counts.fourByte};
    uint64_t pointerAt = counts.pointers != 0 ? round8(fourEnd) : fourEnd;
    uint64_t pointerEnd = pointerAt + 8 * uint64_t{counts.pointers};
    uint64_t doubleAt = counts.doubles != 0 ? round8(pointerEnd) : pointerEnd;
    uint64_t doubleEnd = doubleAt + 8 * uint64_t{counts.doubles};
    // Offsets are kept shifted in 32 bits.
    if (doubleEnd >= (uint64_t{1} << 30)) fail(toplevel, kCorruptAbcError);

    uint32_t baseSlots = m_base != nullptr ? m_base->m_slotCount : 0;
    refuseSlotsUnderNativeFields(traits, toplevel);
    bool honourIds = traits->allBasesFromSamePool();
    uint32_t next = baseSlots;
    TraitEntryReader reader(traits);
    TraitEntry entry;
    while (reader.next(entry)) {
        uint8_t kind = entry.kind();
        if (entry.isSlotKind()) {
            uint32_t index = honourIds && entry.id != 0 ? entry.id - 1 : next++;
            if (index >= m_slotCount || slots()[index].placed()) fail(toplevel, kCorruptAbcError);
            Traits* type;
            if (kind == TraitEntry::kClass) {
                if (entry.index >= pool->classes().length()) fail(toplevel, kCorruptAbcError);
                type = pool->classes().get(entry.index);
            } else {
                type = pool->resolveTypeName(entry.typeName, toplevel, false);
            }
            BuiltinType code = type != nullptr ? type->builtinType() : kBuiltinAny;
            uint64_t* at = &pointerAt;
            uint32_t size = 8;
            if ((Traits::kFourByteSlotMask & (1u << code)) != 0) {
                at = &fourAt;
                size = 4;
            } else if (code == kBuiltinNumber) {
                at = &doubleAt;
            }
            setSlotType(index, type);
            slots()[index].offsetAndStorage = static_cast<uint32_t>(*at << 2) | Traits::valueStorageType(code);
            *at += size;
            continue;
        }
        if (!entry.isMethodKind()) continue;
        EntryName n = parseEntryName(traits, entry, toplevel);
        uintptr_t binding = m_bindings->get(n.name, n.ns);
        bool setter = kind == TraitEntry::kSetter;
        bool getter = kind == TraitEntry::kGetter;
        uintptr_t inherited = m_base != nullptr ? m_base->findBinding(n.name, inheritedNamespace(traits, n.ns)) : 0;
        uint8_t have = bindingKind(inherited);
        bool overrides = have == Traits::kBindMethod ||
                         (getter && (have == Traits::kBindGet || have == Traits::kBindGetSet)) ||
                         (setter && (have == Traits::kBindSet || have == Traits::kBindGetSet));
        if (overrides) {
            uint32_t baseId = bindingId(inherited) + (setter ? 1 : 0);
            MethodInfo* baseMethod =
                baseId < m_base->m_methodCount && m_base->m_typesValid ? m_base->method(baseId) : nullptr;
            if (baseMethod != nullptr && baseMethod->isFinal()) fail(toplevel, kIllegalOverrideError);
        }
        uint32_t id = bindingId(binding) + (setter ? 1 : 0);
        if (binding == 0 || id >= m_methodCount || entry.index >= pool->methods().length()) {
            fail(toplevel, kCorruptAbcError);
        }
        MethodInfo* method = pool->methods().get(entry.index);
        if (method != nullptr) {
            method->setDeclaringTraits(traits);
            if (getter) method->setFlags(method->flags() | MethodInfo::kGetter);
            if (setter) method->setFlags(method->flags() | MethodInfo::kSetter);
        }
        setMethod(id, method);
    }
    for (uint32_t i = baseSlots; i < m_slotCount; ++i) {
        if (slots()[i].placed()) continue;
        setSlotType(i, nullptr);
        slots()[i].offsetAndStorage = static_cast<uint32_t>(pointerAt << 2) | Traits::kStoreAtom;
        pointerAt += 8;
    }
    uint64_t fourWanted = start + 4 * uint64_t{counts.fourByte};
    uint64_t pointerWanted = (counts.pointers != 0 ? round8(fourWanted) : fourWanted) + 8 * uint64_t{counts.pointers};
    if (fourAt != fourWanted || pointerAt != pointerWanted || doubleAt != doubleEnd || doubleEnd < start) {
        fail(toplevel, kCorruptAbcError);
    }
    return static_cast<uint32_t>(doubleEnd - start);
}

void TraitsBindings::addInterfaceBindings(Traits* iface) {
    ZvmCore* core = m_owner->core();
    MultinameBindingTable* own = iface->getTraitsBindings()->bindings();
    Namespace* publicNs =
        core->internNamespace(core->newNamespaceForApi(core->emptyString(), 0, m_owner->pool()->apiVersion()));
    for (uint32_t i = own->nextIndex(0); i != 0; i = own->nextIndex(i)) {
        uint8_t want = bindingKind(own->valueAt(i));
        if (implements(want, bindingKind(findBinding(own->keyAt(i), own->nsAt(i))))) continue;
        uintptr_t viaPublic = findBinding(own->keyAt(i), publicNs);
        if (implements(want, bindingKind(viaPublic))) m_bindings->add(own->keyAt(i), own->nsAt(i), viaPublic);
    }
}

bool TraitsBindings::checkInterfaces(Toplevel* toplevel) {
    if (m_owner->isInterface()) return true;
    for (Traits* const* p = m_owner->secondarySupertypes(); p != nullptr && *p != nullptr; ++p) {
        if (!(*p)->isInterface()) continue;
        TraitsBindings* itb = (*p)->getTraitsBindings();
        MultinameBindingTable* own = itb->bindings();
        for (uint32_t i = own->nextIndex(0); i != 0; i = own->nextIndex(i)) {
            uintptr_t want = own->valueAt(i);
            uintptr_t have = findBinding(own->keyAt(i), own->nsAt(i));
            uint8_t wantKind = bindingKind(want);
            uint8_t haveKind = bindingKind(have);
            if (!implements(wantKind, haveKind)) return false;
            if (!itb->m_typesValid || !m_typesValid) continue;
            auto compatible = [&](uint32_t wantId, uint32_t haveId) {
                if (wantId >= itb->m_methodCount || haveId >= m_methodCount) return false;
                return signaturesCompatible(itb->method(wantId), method(haveId), toplevel);
            };
            if (wantKind == Traits::kBindMethod) {
                if (!compatible(bindingId(want), bindingId(have))) return false;
                continue;
            }
            if (wantKind == Traits::kBindGet || wantKind == Traits::kBindGetSet) {
                if (haveKind == Traits::kBindSet || !compatible(bindingId(want), bindingId(have))) return false;
            }
            if (wantKind == Traits::kBindSet || wantKind == Traits::kBindGetSet) {
                if (haveKind == Traits::kBindGet || !compatible(bindingId(want) + 1, bindingId(have) + 1)) return false;
            }
        }
    }
    return true;
}

bool TraitsBindings::checkOverrideSignatures(Toplevel* toplevel) {
    if (m_base == nullptr || !m_typesValid || !m_base->m_typesValid) return true;
    for (uint32_t id = 0; id < m_base->m_methodCount && id < m_methodCount; ++id) {
        MethodInfo* baseMethod = m_base->method(id);
        MethodInfo* overriding = method(id);
        if (baseMethod == nullptr || overriding == nullptr || baseMethod == overriding) continue;
        if (!signaturesCompatible(baseMethod, overriding, toplevel)) return false;
    }
    return true;
}

bool TraitsBindings::signaturesCompatible(MethodInfo* baseMethod, MethodInfo* overriding, Toplevel*) {
    if (baseMethod == overriding) return true;
    if (baseMethod == nullptr || overriding == nullptr) return false;
    MethodSignature* b = baseMethod->getMethodSignature();
    MethodSignature* o = overriding->getMethodSignature();
    if (b == nullptr || o == nullptr) return false;
    if (b->returnTraits() != o->returnTraits() || b->paramCount() != o->paramCount() ||
        b->optionalCount() != o->optionalCount()) {
        return false;
    }
    for (int32_t i = 1; i <= b->paramCount(); ++i) {
        if (b->paramTraits(i) != o->paramTraits(i)) return false;
    }
    Traits* receiver = b->paramTraits(0);
    Traits* owner = m_owner;
    auto loose = [](const Traits* t) {
        return t == nullptr || t->builtinType() == kBuiltinObject || t->builtinType() == kBuiltinVoid;
    };
    bool representable = (loose(receiver) && loose(owner)) ||
                         (receiver != nullptr && !receiver->isMachineType() && !owner->isMachineType());
    bool ok = representable && owner->subtypeof(receiver);
    if (!ok) {
        Traits* objectType = owner->core()->builtinType(kBuiltinObject + 1);
        if (owner->isMachineType() || receiver == nullptr || receiver != objectType) return false;
        overriding->setFlags(overriding->flags() | MethodInfo::kUnboxThis);
    }
    if ((baseMethod->flags() & MethodInfo::kUnboxThis) != 0) {
        overriding->setFlags(overriding->flags() | MethodInfo::kUnboxThis);
    }
    return true;
}

uintptr_t TraitsBindings::findBinding(const String* name, const Namespace* ns) const {
    for (const TraitsBindings* tb = this; tb != nullptr; tb = tb->m_base) {
        uintptr_t b = tb->m_bindings->get(name, ns);
        if (b != 0) return b;
    }
    return 0;
}

uintptr_t TraitsBindings::findBindingForSet(const String* name, const NamespaceSet* set) const {
    for (const TraitsBindings* tb = this; tb != nullptr; tb = tb->m_base) {
        uintptr_t b = tb->m_bindings->getForSet(name, set)->value;
        if (b != 0) return b;
    }
    return 0;
}

uintptr_t TraitsBindings::findBindingByName(const String* name) const {
    for (const TraitsBindings* tb = this; tb != nullptr; tb = tb->m_base) {
        Namespace* ns;
        uintptr_t b = tb->m_bindings->getByName(name, &ns);
        if (b != 0) return b;
    }
    return 0;
}

uintptr_t TraitsBindings::findBindingAndDeclarer(const Multiname& name, Traits** declarer) const {
    *declarer = nullptr;
    if (name.isAttribute() || name.isRuntimeNamespace() || name.isRuntimeName() || name.name() == nullptr ||
        name.namespaceCount() == 0) {
        return 0;
    }
    for (const TraitsBindings* tb = this; tb != nullptr; tb = tb->m_base) {
        Namespace* found = nullptr;
        uintptr_t b = tb->m_bindings->getMulti(name, &found);
        if (b == 0) continue;
        Traits* owner = tb->m_owner;
        *declarer = owner;
        if (b != kAmbiguousBinding && found != nullptr && found == owner->protectedNamespace()) {
            // A protected name is declared by the topmost base whose own protected name binds the same.
            for (Traits* t = owner->base(); t != nullptr && t->protectedNamespace() != nullptr; t = t->base()) {
                if (t->getTraitsBindings()->findBinding(name.name(), t->protectedNamespace()) != b) break;
                *declarer = t;
            }
        }
        return b;
    }
    return 0;
}

// ---- TraitsMetadata

TraitsMetadata::TraitsMetadata(TraitsMetadata* base, AbcPool* pool, uint32_t slotCount, uint32_t methodCount,
                               const uint8_t* classPos)
    : m_slotCount(slotCount), m_methodCount(methodCount), m_classMetadataPos(classPos) {
    m_base = base;
    m_pool = pool;
}

bool TraitsMetadata::gcTrace(zvm::GC* gc, size_t cursor) {
    KeepAliveItem::gcTrace(gc, cursor);
    m_base.gcTrace(gc);
    m_pool.gcTrace(gc);
    return false;
}

TraitsMetadata* TraitsMetadata::build(Traits* traits, TraitsBindings* tb) {
    ZvmCore* core = traits->core();
    zvm::GC* gc = core->gc();
    TraitsMetadata* base = traits->base() != nullptr ? traits->base()->getTraitsMetadata() : nullptr;
    uint32_t slots = tb->slotCount();
    uint32_t methods = tb->methodCount();
    size_t entries = std::max<size_t>(size_t{slots} + methods, 1);
    size_t bytes = sizeof(TraitsMetadata) + sizeof(const uint8_t*) * (entries - 1);
    void* memory = GCTraceableObject::operator new(bytes, gc, zvm::kGCZero);
    auto* tm = ::new (memory) TraitsMetadata(base, traits->pool(), slots, methods, traits->metadataPos());
    bool honourIds = traits->allBasesFromSamePool();
    uint32_t next = tb->base() != nullptr ? tb->base()->slotCount() : 0;
    TraitEntryReader reader(traits);
    TraitEntry entry;
    while (reader.next(entry)) {
        if (entry.isSlotKind()) {
            uint32_t index = honourIds && entry.id != 0 ? entry.id - 1 : next++;
            if (entry.metadataPos != nullptr && index < slots) tm->m_positions[index] = entry.metadataPos;
            continue;
        }
        if (!entry.isMethodKind() || entry.metadataPos == nullptr) continue;
        EntryName n = parseEntryName(traits, entry, nullptr);
        uintptr_t binding = tb->bindings()->get(n.name, n.ns);
        if (binding == 0) continue;
        uint32_t id = TraitsBindings::bindingId(binding) + (entry.kind() == TraitEntry::kSetter ? 1 : 0);
        if (id < methods) tm->m_positions[slots + id] = entry.metadataPos;
    }
    traits->m_metadataRef = gc->getWeakRef(tm);
    core->metadataCache()->add(tm);
    return tm;
}

const uint8_t* TraitsMetadata::getSlotMetadataPos(uint32_t index, AbcPool** pool) const {
    for (const TraitsMetadata* tm = this; tm != nullptr && index < tm->m_slotCount; tm = tm->m_base) {
        if (tm->m_positions[index] != nullptr) {
            *pool = tm->m_pool;
            return tm->m_positions[index];
        }
    }
    *pool = nullptr;
    return nullptr;
}

const uint8_t* TraitsMetadata::getMethodMetadataPos(uint32_t id, AbcPool** pool) const {
    for (const TraitsMetadata* tm = this; tm != nullptr && id < tm->m_methodCount; tm = tm->m_base) {
        if (tm->m_positions[tm->m_slotCount + id] != nullptr) {
            *pool = tm->m_pool;
            return tm->m_positions[tm->m_slotCount + id];
        }
    }
    *pool = nullptr;
    return nullptr;
}
