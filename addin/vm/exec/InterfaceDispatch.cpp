#include "vm/exec/InterfaceDispatch.h"

#include <algorithm>
#include <typeinfo>

#include "vm/core/MethodBinding.h"
#include "vm/core/MultinameTable.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/GC.h"

namespace {

constexpr int32_t kCallOfNonFunction = 1006;
constexpr uint32_t kSlots = VTable::kInterfaceSlotCount;

// Not yet resolved: the slot's first call resolves it for its table.
class ResolvingStub final : public InterfaceDispatchStub {
public:
    explicit ResolvingStub(VTable* vtable) { m_vtable = vtable; }
    VTable* vtable() const { return m_vtable; }

    Atom dispatch(int32_t argc, Atom* argv, uint64_t id) override {
        VTable* vtable = m_vtable;
        auto slot = static_cast<uint32_t>(id % kSlots);
        if (!InterfaceDispatch::resolveThroughBases(vtable, slot)) {
            // The verifier lets no such call through; a foreign receiver gets a script error.
            vtable->toplevel()->throwTypeErrorId(kCallOfNonFunction);
        }
        return InterfaceDispatch::callOccupant(vtable->interfaceSlot(slot), argc, argv, id);
    }
    bool gcTrace(zvm::GC* gc, size_t cursor) override {
        GCTraceableObject::gcTrace(gc, cursor);
        m_vtable.gcTrace(gc);
        return false;
    }

private:
    zvm::GCMember<VTable> m_vtable;
};

// Several interface methods of one class in one slot: searched by identifier, the binding taken
// from the receiver's own table so that a table copied down to a subclass reaches its overrides.
class CollisionTable final : public InterfaceDispatchStub {
public:
    static CollisionTable* create(zvm::GC* gc, const std::vector<InterfaceDispatch::Entry>& entries) {
        size_t extra = entries.size() * sizeof(InterfaceDispatch::Entry);
        // Plain words only: the table holds no pointers.
        void* memory = gc->allocExtra(sizeof(CollisionTable), extra,
                                      zvm::kGCZero | zvm::kGCContainsPointers | zvm::kGCFinalize | zvm::kGCExactTrace);
        auto* table = ::new (memory) CollisionTable(static_cast<uint32_t>(entries.size()));
        std::copy(entries.begin(), entries.end(), table->entries());
        table->sort();
        return table;
    }
    uint32_t count() const { return m_count; }
    const InterfaceDispatch::Entry& entry(uint32_t i) const { return entries()[i]; }

    Atom dispatch(int32_t argc, Atom* argv, uint64_t id) override {
        VTable* receiver = static_cast<ZvmObject*>(atomPtr(argv[0]))->vtable();
        MethodBinding* binding = bindingFor(receiver, id);
        if (binding == nullptr) receiver->toplevel()->throwTypeErrorId(kCallOfNonFunction);
        return binding->invoke(argc, argv);
    }
    // The receiver's binding of the method with identifier id, or null.
    MethodBinding* bindingFor(VTable* receiver, uint64_t id) const {
        uint32_t lo = 0;
        uint32_t hi = m_count;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (entries()[mid].id < id) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo >= m_count || entries()[lo].id != id) return nullptr;
        return receiver->methodBinding(static_cast<uint32_t>(entries()[lo].methodIndex));
    }

private:
    explicit CollisionTable(uint32_t count) : m_count(count) {}
    InterfaceDispatch::Entry* entries() { return reinterpret_cast<InterfaceDispatch::Entry*>(this + 1); }
    const InterfaceDispatch::Entry* entries() const {
        return reinterpret_cast<const InterfaceDispatch::Entry*>(this + 1);
    }
    // Shell sort over Tokuda's gaps below the count, largest first.
    void sort() {
        InterfaceDispatch::Entry* e = entries();
        static constexpr uint32_t kGaps[] = {1, 4, 9, 20, 46, 103, 233, 525, 1182, 2660, 5985, 13467, 30301, 68178};
        int32_t g = 0;
        while (g + 1 < static_cast<int32_t>(std::size(kGaps)) && kGaps[g + 1] < m_count) ++g;
        for (; g >= 0; --g) {
            uint32_t gap = kGaps[g];
            for (uint32_t i = gap; i < m_count; ++i) {
                InterfaceDispatch::Entry v = e[i];
                uint32_t j = i;
                for (; j >= gap && e[j - gap].id > v.id; j -= gap) e[j] = e[j - gap];
                e[j] = v;
            }
        }
    }

    uint32_t m_count;
};

// A slot interpret-only mode left empty counts as one still to resolve.
bool isResolving(zvm::GCTraceableObject* occupant) {
    return occupant == nullptr || dynamic_cast<ResolvingStub*>(occupant) != nullptr;
}

// The index of a binding in a method table, or -1.
int64_t indexOf(VTable* vtable, MethodBinding* binding) {
    for (uint32_t i = 0; i < vtable->methodCount(); ++i) {
        if (vtable->methodBinding(i) == binding) return i;
    }
    return -1;
}

}  // namespace

uint64_t InterfaceDispatch::methodId(const MethodInfo* method) { return reinterpret_cast<uintptr_t>(method) >> 3; }

void InterfaceDispatch::initDispatchTable(VTable* vtable) {
    auto* stub = new (vtable->traits()->core()->gc(), zvm::kGCFinalize | zvm::kGCExactTrace) ResolvingStub(vtable);
    for (uint32_t i = 0; i < kSlots; ++i) vtable->setInterfaceSlot(i, stub);
}

std::vector<InterfaceDispatch::Entry> InterfaceDispatch::collect(VTable* vtable, uint32_t slot) {
    std::vector<Entry> found;
    Traits* traits = vtable->traits();
    TraitsBindings* own = traits->getTraitsBindings();
    auto add = [&](MethodInfo* method, uint64_t index) {
        if (method == nullptr) return;
        uint64_t id = methodId(method);
        if (id % kSlots != slot) return;
        for (const Entry& e : found) {
            if (e.id == id) return;
        }
        found.push_back(Entry{id, index});
    };
    for (Traits* const* p = traits->secondarySupertypes(); p != nullptr && *p != nullptr; ++p) {
        if (!(*p)->isInterface()) continue;
        TraitsBindings* itb = (*p)->getTraitsBindings();
        MultinameBindingTable* table = itb->bindings();
        for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) {
            uintptr_t want = table->valueAt(i);
            uintptr_t have = own->findBinding(table->keyAt(i), table->nsAt(i));
            uint8_t kind = TraitsBindings::bindingKind(want);
            uint32_t wantId = TraitsBindings::bindingId(want);
            uint32_t haveId = TraitsBindings::bindingId(have);
            auto method = [&](uint32_t id) { return id < itb->methodCount() ? itb->method(id) : nullptr; };
            if (kind == Traits::kBindMethod && TraitsBindings::bindingKind(have) == Traits::kBindMethod) {
                add(method(wantId), haveId);
            }
            if (kind == Traits::kBindGet || kind == Traits::kBindGetSet) add(method(wantId), haveId);
            if (kind == Traits::kBindSet || kind == Traits::kBindGetSet) add(method(wantId + 1), haveId + 1);
        }
    }
    return found;
}

bool InterfaceDispatch::resolve(VTable* vtable, uint32_t slot) {
    std::vector<Entry> entries = collect(vtable, slot);
    if (entries.empty()) return false;
    zvm::GCTraceableObject* occupant = nullptr;
    if (entries.size() == 1) {
        occupant = vtable->methodBinding(static_cast<uint32_t>(entries[0].methodIndex));
        if (occupant == nullptr) return false;
    } else {
        occupant = CollisionTable::create(vtable->traits()->core()->gc(), entries);
    }
    vtable->setInterfaceSlot(slot, occupant);
    return true;
}

bool InterfaceDispatch::resolveThroughBases(VTable* vtable, uint32_t slot) {
    if (!isResolving(vtable->interfaceSlot(slot))) return true;
    if (resolve(vtable, slot)) return true;
    // The nearest base that has (or now makes) an occupant; the tables between take it down.
    std::vector<VTable*> chain{vtable};
    VTable* base = vtable->base();
    while (base != nullptr && isResolving(base->interfaceSlot(slot)) && !resolve(base, slot)) {
        chain.push_back(base);
        base = base->base();
    }
    if (base == nullptr) return false;
    // From the base-most table down: a binding is replaced by the derived table's at its index.
    VTable* above = base;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        zvm::GCTraceableObject* occupant = above->interfaceSlot(slot);
        if (auto* binding = dynamic_cast<MethodBinding*>(occupant)) {
            int64_t index = indexOf(above, binding);
            MethodBinding* derived = index >= 0 ? (*it)->methodBinding(static_cast<uint32_t>(index)) : nullptr;
            if (derived != nullptr) occupant = derived;
        }
        (*it)->setInterfaceSlot(slot, occupant);
        above = *it;
    }
    return true;
}

namespace {
// A slot's occupant as the plain method binding it nearly always is once resolved, or null:
// one comparison of the object's type, where a dynamic cast walks the class hierarchy on every
// call.
MethodBinding* plainBinding(zvm::GCTraceableObject* occupant) {
    return occupant != nullptr && typeid(*occupant) == typeid(MethodBinding) ? static_cast<MethodBinding*>(occupant)
                                                                             : nullptr;
}
}  // namespace

Atom InterfaceDispatch::callOccupant(zvm::GCTraceableObject* occupant, int32_t argc, Atom* argv, uint64_t id) {
    if (MethodBinding* binding = plainBinding(occupant)) return binding->invoke(argc, argv);
    if (auto* binding = dynamic_cast<MethodBinding*>(occupant)) return binding->invoke(argc, argv);
    return static_cast<InterfaceDispatchStub*>(occupant)->dispatch(argc, argv, id);
}

MethodBinding* InterfaceDispatch::bindingFor(VTable* vtable, uint64_t id) {
    auto slot = static_cast<uint32_t>(id % kSlots);
    if (MethodBinding* binding = plainBinding(vtable->interfaceSlot(slot))) return binding;
    if (!resolveThroughBases(vtable, slot)) return nullptr;
    zvm::GCTraceableObject* occupant = vtable->interfaceSlot(slot);
    if (auto* binding = dynamic_cast<MethodBinding*>(occupant)) return binding;
    auto* table = dynamic_cast<CollisionTable*>(occupant);
    return table != nullptr ? table->bindingFor(vtable, id) : nullptr;
}

Atom InterfaceDispatch::call(uint64_t id, int32_t argc, Atom* argv) {
    VTable* vtable = static_cast<ZvmObject*>(atomPtr(argv[0]))->vtable();
    auto slot = static_cast<uint32_t>(id % kSlots);
    // Interpret-only mode fills no slots (compiled code never runs there): resolve on the spot.
    if (vtable->interfaceSlot(slot) == nullptr && !resolveThroughBases(vtable, slot)) {
        vtable->toplevel()->throwTypeErrorId(kCallOfNonFunction);
    }
    return callOccupant(vtable->interfaceSlot(slot), argc, argv, id);
}
