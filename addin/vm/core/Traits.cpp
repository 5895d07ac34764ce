#include "vm/core/Traits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcTrustedRead.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/KeepAliveCache.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/StringBuffer.h"
#include "vm/core/TextWriter.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr uint64_t kNoNegative = uint64_t{1} << 63;
constexpr uint32_t kFirstScratchCapacity = 128;
constexpr uint8_t kProtectedNamespaceFlag = 0x08;
constexpr uint32_t kMaxListEntries = 1u << 28;

// A growing list of types in collected memory that is scanned conservatively: it lives on the C
// stack only, so a script error that jumps out of the walk leaves nothing to free by hand.
class ScratchList {
public:
    explicit ScratchList(zvm::GC* gc) : m_gc(gc) {}
    uint32_t count() const { return m_count; }
    Traits* at(uint32_t i) const { return m_items[i]; }
    bool contains(const Traits* t) const {
        for (uint32_t i = 0; i < m_count; ++i) {
            if (m_items[i] == t) return true;
        }
        return false;
    }
    void push(Traits* t) { insert(m_count, t); }
    Traits* pop() { return m_items[--m_count]; }
    void insert(uint32_t at, Traits* t) {
        if (m_count == m_capacity) grow();
        for (uint32_t i = m_count; i > at; --i)
            m_gc->writeBarrier(m_items, reinterpret_cast<void**>(&m_items[i]), m_items[i - 1]);
        m_gc->writeBarrier(m_items, reinterpret_cast<void**>(&m_items[at]), t);
        ++m_count;
    }
    void release() {
        if (m_items != nullptr) m_gc->free(m_items);
        m_items = nullptr;
        m_count = m_capacity = 0;
    }

private:
    void grow() {
        uint32_t capacity = m_capacity == 0 ? kFirstScratchCapacity : m_capacity + m_capacity / 4;
        if (capacity > kMaxListEntries) zvm::GCHeap::signalObjectTooLarge();
        auto** items =
            static_cast<Traits**>(m_gc->alloc(sizeof(Traits*) * capacity, zvm::kGCZero | zvm::kGCContainsPointers));
        for (uint32_t i = 0; i < m_count; ++i)
            m_gc->writeBarrier(items, reinterpret_cast<void**>(&items[i]), m_items[i]);
        if (m_items != nullptr) m_gc->free(m_items);
        m_items = items;
        m_capacity = capacity;
    }

    zvm::GC* m_gc;
    Traits** m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

uint32_t listLength(Traits* const* list) {
    uint32_t n = 0;
    while (list != nullptr && list[n] != nullptr) ++n;
    return n;
}

// The interface indices of an instance or interface record: the position of the count.
const uint8_t* interfaceListAt(const Traits* t) {
    const uint8_t* at = t->traitsPos();
    const uint8_t* end = t->pool()->abcEnd();
    if (at == nullptr || at >= end) return nullptr;
    readCheckedU30(at, end);  // name
    readCheckedU30(at, end);  // super name
    uint8_t flags = at < end ? *at++ : 0;
    if ((flags & kProtectedNamespaceFlag) != 0) readCheckedU30(at, end);
    return at;
}

// Pushes the interfaces a record names, last first, so that the walk takes them in order.
void pushInterfaces(const Traits* t, ScratchList& work) {
    if (t->posType() != Traits::kInstanceTraits && t->posType() != Traits::kInterfaceTraits) return;
    const uint8_t* at = interfaceListAt(t);
    if (at == nullptr) return;
    const uint8_t* end = t->pool()->abcEnd();
    uint32_t count = readCheckedU30(at, end);
    uint32_t first = work.count();
    for (uint32_t i = 0; i < count && at < end; ++i) {
        uint32_t index = readCheckedU30(at, end);
        Traits* iface = t->pool()->resolveTypeName(index, nullptr, false);
        if (iface != nullptr) work.insert(first, iface);
    }
}

void noteCalled(void* context, uint32_t, Traits*, Atom) { *static_cast<bool*>(context) = true; }

// The static body of a synthesized initializer: max stack 2, one local, scope depths 1 and 1,
// one byte of code: returnvoid; then no handlers and no traits, which a reader of the body
// (the verifier) reads after the code.
const uint8_t kEmptyInitBody[] = {2, 1, 1, 1, 1, 0x47, 0, 0};

}  // namespace

// ---- Construction

Traits::Traits(AbcPool* pool, Traits* base, uint16_t sizeofInstance, uint16_t offsetofSlots, const uint8_t* traitsPos,
               PosType posType)
    : m_core(pool->core()), m_traitsPos(traitsPos), m_sizeofInstance(sizeofInstance), m_offsetofSlots(offsetofSlots),
      m_totalSize(sizeofInstance), m_posType(posType) {
    m_pool = pool;
    m_base = base;
    m_flags = static_cast<uint16_t>(m_flags & ~kNativeOptionA);
}

Traits* Traits::newTraits(AbcPool* pool, Traits* base, uint16_t sizeofInstance, uint16_t offsetofSlots,
                          const uint8_t* traitsPos, PosType posType) {
    zvm::GC* gc = pool->core()->gc();
    auto* t = new (gc, zvm::kGCZero) Traits(pool, base, sizeofInstance, offsetofSlots, traitsPos, posType);
    t->buildPrimarySupertypes();
    t->buildSecondarySupertypes();
    return t;
}

Traits* Traits::newCatchTraits(Toplevel* toplevel, AbcPool* pool, const uint8_t* traitsPos, Namespace* ns,
                               String* name) {
    constexpr uint16_t kCatchSize = 32;
    Traits* t = newTraits(pool, nullptr, kCatchSize, kCatchSize, traitsPos, kCatchTraits);
    t->setFlag(kFinalType);
    t->setNamespace(ns);
    t->setName(name);
    t->resolveSignatures(toplevel);
    return t;
}

Traits* Traits::newParameterizedTraits(String* name, Namespace* ns, Traits* base, Traits* param) {
    Traits* t =
        newTraits(base->pool(), base, base->sizeofInstance(), base->offsetofSlots(), nullptr, kParameterizedTraits);
    t->m_flags = static_cast<uint16_t>(t->m_flags | (base->m_flags & kDynamic));
    t->m_paramTraits = param;
    t->setName(name);
    t->setNamespace(ns);
    return t;
}

Traits** Traits::newSlotArray(zvm::GC* gc, uint32_t count) {
    if (count >= kMaxListEntries) zvm::GCHeap::signalObjectTooLarge();
    return static_cast<Traits**>(
        gc->alloc(sizeof(Traits*) * (size_t{count} + 1), zvm::kGCZero | zvm::kGCContainsPointers));
}

Traits::~Traits() {
    m_base = nullptr;
    m_paramTraits = nullptr;
    m_secondaryCache = nullptr;
    m_pool = nullptr;
    m_itraits = nullptr;
    m_init = nullptr;
    m_declaringScope = nullptr;
    m_bindingsRef = nullptr;
    m_metadataRef = nullptr;
    m_secondary = nullptr;
    for (auto& p : m_primary) p = nullptr;
}

bool Traits::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    m_base.gcTrace(gc);
    m_paramTraits.gcTrace(gc);
    m_secondaryCache.gcTrace(gc);
    for (Traits* p : m_primary) gc->markItem(p);
    gc->markItem(m_secondary);
    m_pool.gcTrace(gc);
    m_itraits.gcTrace(gc);
    m_ns.gcTrace(gc);
    m_name.gcTrace(gc);
    m_protectedNamespace.gcTrace(gc);
    m_init.gcTrace(gc);
    m_declaringScope.gcTrace(gc);
    if ((m_slotPointerMap & 1) == 0) gc->markItem(reinterpret_cast<const void*>(m_slotPointerMap));
    m_bindingsRef.gcTrace(gc);
    m_metadataRef.gcTrace(gc);
    m_className.gcTrace(gc);
    return false;
}

void Traits::setNamespace(Namespace* ns) { m_ns = ns; }
void Traits::setProtectedNamespace(Namespace* ns) { m_protectedNamespace = ns; }

uint8_t Traits::offsetOfPrimary(int32_t depth) const {
    return static_cast<uint8_t>(reinterpret_cast<const char*>(&m_primary[depth]) - reinterpret_cast<const char*>(this));
}

uint8_t Traits::offsetOfSecondaryCache() const {
    return static_cast<uint8_t>(reinterpret_cast<const char*>(&m_secondaryCache) - reinterpret_cast<const char*>(this));
}

int32_t Traits::primaryDepth() const {
    if (m_supertypeOffset == offsetOfSecondaryCache()) return -1;
    return (m_supertypeOffset - offsetOfPrimary(0)) / static_cast<int32_t>(sizeof(Traits*));
}

void Traits::buildPrimarySupertypes() {
    zvm::GC* gc = m_core->gc();
    if (m_base != nullptr) {
        for (int32_t d = 0; d < kPrimaryCount; ++d)
            gc->writeBarrier(this, reinterpret_cast<void**>(&m_primary[d]), m_base->m_primary[d]);
        int32_t baseDepth = m_base->primaryDepth();
        if (baseDepth < 0 || baseDepth == kPrimaryCount - 1) {
            m_supertypeOffset = offsetOfSecondaryCache();
        } else {
            m_supertypeOffset = offsetOfPrimary(baseDepth + 1);
            gc->writeBarrier(this, reinterpret_cast<void**>(&m_primary[baseDepth + 1]), this);
        }
        return;
    }
    if (m_posType == kInterfaceTraits) {
        m_supertypeOffset = offsetOfSecondaryCache();
        return;
    }
    m_supertypeOffset = offsetOfPrimary(0);
    gc->writeBarrier(this, reinterpret_cast<void**>(&m_primary[0]), this);
}

void Traits::setSecondary(Traits** list) {
    m_core->gc()->writeBarrier(this, reinterpret_cast<void**>(&m_secondary), list);
}

void Traits::buildSecondarySupertypes() {
    zvm::GC* gc = m_core->gc();
    ScratchList found(gc);
    if (m_posType == kInstanceTraits || m_posType == kInterfaceTraits) {
        // Depth first over the interface lists of this type and of every interface found.
        ScratchList work(gc);
        pushInterfaces(this, work);
        while (work.count() != 0) {
            Traits* iface = work.pop();
            if (found.contains(iface) || (m_base != nullptr && m_base->subtypeof(iface))) continue;
            found.push(iface);
            pushInterfaces(iface, work);
        }
        work.release();
    }
    bool baseSecondary = m_base != nullptr && !m_base->isPrimary();
    if (found.count() != 0) {
        setFlag(kImplementsInterfaces);
        if (baseSecondary && (m_base->m_secondary == nullptr || m_base->m_secondary[0] != m_base)) {
            found.insert(0, m_base);
        }
        Traits* const* inherited = m_base != nullptr ? m_base->m_secondary : nullptr;
        uint32_t inheritedCount = listLength(inherited);
        uint32_t total = inheritedCount + found.count();
        if (total < inheritedCount) zvm::GCHeap::signalObjectTooLarge();
        Traits** list = newSlotArray(gc, total);
        for (uint32_t i = 0; i < inheritedCount; ++i)
            gc->writeBarrier(list, reinterpret_cast<void**>(&list[i]), inherited[i]);
        for (uint32_t i = 0; i < found.count(); ++i) {
            gc->writeBarrier(list, reinterpret_cast<void**>(&list[inheritedCount + i]), found.at(i));
        }
        setSecondary(list);
    } else if (m_base == nullptr) {
        setSecondary(static_cast<Traits**>(m_core->emptySecondaryList()));
    } else {
        if (baseSecondary && (m_base->m_secondary == nullptr || m_base->m_secondary[0] != m_base)) {
            // The base starts its own list once it is used as a base, so that subclasses find it.
            Traits* const* old = m_base->m_secondary;
            uint32_t oldCount = listLength(old);
            Traits** list = newSlotArray(gc, oldCount + 1);
            gc->writeBarrier(list, reinterpret_cast<void**>(&list[0]), m_base.get());
            for (uint32_t i = 0; i < oldCount; ++i)
                gc->writeBarrier(list, reinterpret_cast<void**>(&list[i + 1]), old[i]);
            m_base->setSecondary(list);
        }
        setSecondary(m_base->m_secondary);
    }
    found.release();
}

// ---- Subtype tests

const Traits* Traits::negativeCache() const {
    return m_negativeCache == kNoNegative ? nullptr : reinterpret_cast<const Traits*>(m_negativeCache - kNoNegative);
}

bool Traits::subtypeof(const Traits* t) {
    if (t == nullptr) return true;
    if (*slotAt(t->m_supertypeOffset) == t) return true;
    if (!t->isPrimary() && negativeCache() != t) return this == t || isSubtypeSecondary(t);
    return false;
}

bool Traits::isSubtypeSecondary(const Traits* t) {
    for (Traits* const* p = m_secondary; p != nullptr && *p != nullptr; ++p) {
        if (*p == t) {
            m_secondaryCache = const_cast<Traits*>(t);
            return true;
        }
    }
    m_negativeCache = reinterpret_cast<uint64_t>(t) + kNoNegative;
    return false;
}

bool Traits::isBaseOf(const Traits* other) const {
    if (this == other) return true;
    auto loose = [](const Traits* t) {
        return t == nullptr || t->builtinType() == kBuiltinObject || t->builtinType() == kBuiltinVoid;
    };
    // This object is never null: of two loose types, only the null first operand would admit.
    if (loose(this) && loose(other)) return false;
    if (other == nullptr || isMachineType() || other->isMachineType()) return false;
    for (const Traits* t = other; t != nullptr; t = t->m_base) {
        if (t == this) return true;
    }
    return false;
}

bool Traits::allBasesFromSamePool() const {
    for (const Traits* t = m_base; t != nullptr; t = t->m_base) {
        if (t->m_pool == m_pool) continue;
        TraitEntryReader reader(t);
        TraitEntry entry;
        while (reader.next(entry)) {
            if (entry.isSlotKind()) return false;
        }
    }
    return true;
}

// ---- Tables

TraitsBindings* Traits::getTraitsBindings() {
    auto* tb = static_cast<TraitsBindings*>(m_bindingsRef != nullptr ? m_bindingsRef->get() : nullptr);
    if (tb != nullptr) return tb;
    // A table that was built once is rebuilt from bytes that were checked then: no toplevel.
    return TraitsBindings::build(this, nullptr, isResolved());
}

TraitsBindings* Traits::buildBindingsChecked(Toplevel* toplevel) {
    auto* tb = static_cast<TraitsBindings*>(m_bindingsRef != nullptr ? m_bindingsRef->get() : nullptr);
    if (tb != nullptr) return tb;
    return TraitsBindings::build(this, toplevel, isResolved());
}

TraitsMetadata* Traits::getTraitsMetadata() {
    auto* tm = static_cast<TraitsMetadata*>(m_metadataRef != nullptr ? m_metadataRef->get() : nullptr);
    if (tm != nullptr) return tm;
    return TraitsMetadata::build(this, getTraitsBindings());
}

// ---- Resolution

void Traits::resolveSignatures(Toplevel* toplevel) {
    if (isResolved()) return;
    zvm::GC* gc = m_core->gc();
    ScratchList order(gc);
    for (Traits* t : m_primary) {
        if (t != nullptr && t != this && !t->isResolved() && !order.contains(t)) order.push(t);
    }
    for (Traits* const* p = m_secondary; p != nullptr && *p != nullptr; ++p) {
        Traits* t = *p;
        if (t == this || t->isResolved() || order.contains(t)) continue;
        uint32_t at = order.count();
        for (uint32_t i = 0; i < order.count(); ++i) {
            if (order.at(i)->subtypeof(t)) {
                at = i;
                break;
            }
        }
        order.insert(at, t);
    }
    for (uint32_t i = 0; i < order.count(); ++i) {
        if (!order.at(i)->isResolved()) order.at(i)->resolveOne(toplevel);
    }
    order.release();
    resolveOne(toplevel);
}

void Traits::resolveOne(Toplevel* toplevel) {
    m_metadataRef = nullptr;
    TraitsBindings* tb = TraitsBindings::build(this, toplevel, true);

    bool needsInit = false;
    visitInitBody(&noteCalled, &needsInit, toplevel, tb);
    m_initSetsNoSlot = !needsInit;
    if (needsInit && m_init == nullptr) {
        m_init = new (m_core->gc(), zvm::kGCZero) MethodInfo(this, kEmptyInitBody);
    }

    computeTotalSize(tb);
    bool baseHasTable = m_base != nullptr && m_base->m_base != nullptr && m_base->m_hashTableOffset != 0;
    if (isDynamic() || (baseHasTable && m_builtinType != kBuiltinXMLList && m_builtinType != kBuiltinXML)) {
        m_hashTableOffset = (m_totalSize + 7) & ~7u;
        m_totalSize = m_hashTableOffset + kHashTableBytes;
    }

    for (uint32_t id = 0; id < tb->methodCount(); ++id) {
        if (tb->method(id) != nullptr) tb->method(id)->resolveSignature(toplevel);
    }
    if (m_init != nullptr) m_init->resolveSignature(toplevel);

    if (!tb->checkOverrideSignatures(toplevel) || !tb->checkInterfaces(toplevel)) {
        AbcPool::verifyErrorNaming(toplevel, kIllegalOverrideError, this);
    }
    buildSlotPointerMap(tb);
    setFlag(kResolved);
}

void Traits::computeTotalSize(TraitsBindings* tb) {
    uint32_t counted = 0;
    if (m_posType <= kActivationTraits || m_posType == kInterfaceTraits) {
        // The topmost level of the run of bases with this native size keeps its slots inside
        // that size when a base with another size stands above it.
        TraitsBindings* top = tb;
        while (top->base() != nullptr && top->base()->owner()->m_sizeofInstance == m_sizeofInstance) top = top->base();
        if (top->base() == nullptr) {
            counted = tb->slotAreaSize();
        } else {
            counted = tb->slotAreaSize() - top->slotAreaSize();
        }
    }
    m_totalSize = m_sizeofInstance + counted;
    // A native class's own slots are placed at its descriptor's slot offset, which may be past
    // its C++ size: the object must reach the end of every slot it has.
    for (uint32_t i = 0; i < tb->slotCount(); ++i) {
        const TraitsBindings::SlotInfo& s = tb->slot(i);
        if (!s.placed()) continue;
        BuiltinType code = s.type != nullptr ? s.type->builtinType() : kBuiltinAny;
        uint32_t end = s.offset() + ((kFourByteSlotMask & (1u << code)) != 0 ? 4 : 8);
        m_totalSize = std::max(m_totalSize, end);
    }
}

void Traits::buildSlotPointerMap(TraitsBindings* tb) {
    constexpr uint32_t kFirstBit = 2;
    uint32_t words = m_totalSize > m_sizeofInstance ? (m_totalSize - m_sizeofInstance) / 4 : 0;
    auto isReference = [&](uint32_t i, uint32_t* word) {
        const TraitsBindings::SlotInfo& s = tb->slot(i);
        if (!s.placed() || s.storage() > kStoreObject || s.offset() < m_sizeofInstance) return false;
        *word = (s.offset() - m_sizeofInstance) / 4;
        return *word < words;
    };
    uint32_t bits = kFirstBit + words;
    if (bits < 64) {
        uint64_t map = 1;
        for (uint32_t i = 0; i < tb->slotCount(); ++i) {
            uint32_t word;
            if (isReference(i, &word)) map |= uint64_t{2} | uint64_t{1} << (kFirstBit + word);
        }
        m_slotPointerMap = map;
        return;
    }
    // Word 0 holds the bit count; bit 0 of the field stays clear to mark the separate array.
    size_t count = 1 + (bits + 63) / 64;
    auto* array = static_cast<uint64_t*>(m_core->gc()->alloc(count * sizeof(uint64_t), zvm::kGCZero));
    array[0] = bits;
    for (uint32_t i = 0; i < tb->slotCount(); ++i) {
        uint32_t word;
        if (!isReference(i, &word)) continue;
        uint32_t bit = kFirstBit + word;
        array[1] |= 2;
        array[1 + bit / 64] |= uint64_t{1} << (bit % 64);
    }
    zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_slotPointerMap), array);
}

void Traits::visitInitBody(InitVisitor visit, void* context, Toplevel* toplevel, TraitsBindings* tb) {
    if (m_initSetsNoSlot) return;
    bool honourIds = allBasesFromSamePool();
    uint32_t next = tb->base() != nullptr ? tb->base()->slotCount() : 0;
    TraitEntryReader reader(this);
    TraitEntry entry;
    while (reader.next(entry)) {
        if (!entry.isSlotKind()) continue;
        uint32_t index = honourIds && entry.id != 0 ? entry.id - 1 : next++;
        if (index >= tb->slotCount()) continue;
        Traits* type = tb->typesValid() ? tb->slotType(index) : nullptr;
        // A class slot starts null, as zeroed memory holds.
        if (entry.kind() == TraitEntry::kClass) continue;
        BuiltinType code = type != nullptr ? type->builtinType() : kBuiltinAny;
        Atom value = m_pool->getDefaultValue(toplevel, entry.valueIndex, entry.valueKind, code, type);
        bool zeroed = false;
        switch (code) {
        case kBuiltinAny:
        case kBuiltinObject:
        case kBuiltinVoid: break;
        case kBuiltinBoolean: zeroed = value == kFalseAtom; break;
        case kBuiltinInt:
        case kBuiltinUint:
        case kBuiltinNumber: {
            double d = ZvmCore::atomToDouble(value);
            // +0 only: -0 and NaN have bits that zeroed memory does not.
            zeroed = d == 0 && !std::signbit(d);
            break;
        }
        default: zeroed = atomIsNull(value) || value == kUndefinedAtom; break;
        }
        if (!zeroed) visit(context, index, type, value);
    }
}

// ---- Instances

void Traits::destroyInstance(void* object) const {
    auto* bytes = static_cast<uint8_t*>(object);
    uint32_t words = m_totalSize > m_sizeofInstance ? (m_totalSize - m_sizeofInstance) / 4 : 0;
    bool inlineMap = (m_slotPointerMap & 1) != 0;
    const uint64_t* bits = inlineMap ? &m_slotPointerMap : slotPointerBits() + 1;
    if ((bits[0] & 2) != 0) {
        if (m_sizeofInstance > sizeof(ZvmObject)) {
            std::memset(bytes + sizeof(ZvmObject), 0, m_sizeofInstance - sizeof(ZvmObject));
        }
        for (uint32_t w = 0; w < words; ++w) {
            uint32_t bit = 2 + w;
            if ((bits[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) continue;
            auto* slot = reinterpret_cast<Atom*>(bytes + m_sizeofInstance + 4 * w);
            Atom value = *slot;
            uintptr_t tag = atomKind(value);
            if (tag == 0 ? value > 7 : (tag == kObjectType || tag == kStringType || tag == kNamespaceType)) {
                ZvmCore::releaseAtom(tag == 0 ? value | kObjectType : value);
            }
            *slot = 0;
        }
    } else if (words != 0) {
        std::memset(bytes + m_sizeofInstance, 0, size_t{words} * 4);
    }
    if (m_hashTableOffset != 0) {
        if ((m_flags & kTableByReference) != 0) {
            // The slot holds a collected table object, finalized on its own.
            std::memset(bytes + m_hashTableOffset, 0, sizeof(void*));
        } else {
            reinterpret_cast<EmbeddedHashTable*>(bytes + m_hashTableOffset)->destroy();
        }
    }
}

void Traits::traceSlots(zvm::GC* gc, const void* object) const {
    const auto* bytes = static_cast<const uint8_t*>(object);
    uint32_t words = m_totalSize > m_sizeofInstance ? (m_totalSize - m_sizeofInstance) / 4 : 0;
    bool inlineMap = (m_slotPointerMap & 1) != 0;
    const uint64_t* bits = inlineMap ? &m_slotPointerMap : slotPointerBits() + 1;
    if ((bits[0] & 2) == 0) return;
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t bit = 2 + w;
        if ((bits[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) continue;
        Atom value;
        std::memcpy(&value, bytes + m_sizeofInstance + 4 * w, sizeof value);
        // Untagged words are object pointers; of the tagged ones only pointer kinds are marked.
        if (atomKind(value) == 0) {
            if (value > 7) gc->markItem(reinterpret_cast<const void*>(value));
        } else if (value != kUndefinedAtom) {
            gc->markAtom(value);
        }
    }
}

// ---- Names and types

void Traits::format(TextWriter& writer, bool includeAllNamespaces) const {
    if (m_name == nullptr) {
        char text[2 + 2 * sizeof(uintptr_t) + 1];
        std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
        writer.writeCString("Traits@").writeCString(text);
        return;
    }
    Multiname::formatName(writer, m_ns, m_name, false, !includeAllNamespaces);
}

String* Traits::formatString() const {
    StringBuffer buffer(m_core->gc());
    TextWriter writer(m_core);
    writer.setOutput(&buffer);
    format(writer);
    return m_core->newStringUTF8(buffer.c_str(), buffer.length());
}

String* Traits::getClassName() {
    if (m_className != nullptr) return m_className;
    StringBuffer buffer(m_core->gc());
    TextWriter writer(m_core);
    writer.setOutput(&buffer);
    Multiname::formatQualified(writer, m_ns, m_name);
    int32_t length = static_cast<int32_t>(buffer.length());
    if (length > 0 && buffer.c_str()[length - 1] == '$') --length;
    m_className = m_core->internStringUTF8(buffer.c_str(), length);
    return m_className;
}

Traits::SlotStorage Traits::valueStorageType(BuiltinType code) {
    switch (code) {
    case kBuiltinAny:
    case kBuiltinObject:
    case kBuiltinVoid: return kStoreAtom;
    case kBuiltinString: return kStoreString;
    case kBuiltinNamespace: return kStoreNamespace;
    case kBuiltinInt: return kStoreInt;
    case kBuiltinUint: return kStoreUint;
    case kBuiltinBoolean: return kStoreBool;
    case kBuiltinNumber: return kStoreDouble;
    default: return kStoreObject;
    }
}

Traits* Traits::typeOfBinding(uintptr_t binding) {
    TraitsBindings* tb = getTraitsBindings();
    uint8_t kind = TraitsBindings::bindingKind(binding);
    uint32_t id = TraitsBindings::bindingId(binding);
    if (binding == TraitsBindings::kAmbiguousBinding) return nullptr;
    switch (kind) {
    case kBindVar:
    case kBindConst: return tb->typesValid() && id < tb->slotCount() ? tb->slotType(id) : nullptr;
    case kBindGet:
    case kBindGetSet:
    case kBindUnused: {
        if (!tb->typesValid() || id >= tb->methodCount() || tb->method(id) == nullptr) return nullptr;
        MethodSignature* signature = tb->method(id)->getMethodSignature();
        return signature != nullptr ? signature->returnTraits() : nullptr;
    }
    default: return nullptr;
    }
}
