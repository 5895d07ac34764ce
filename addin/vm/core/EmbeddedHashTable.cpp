#include "vm/core/EmbeddedHashTable.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kTableTooLargeError = 1000;

uint32_t nextPowerOfTwo(uint32_t n) { return n <= 2 ? 2 : std::bit_ceil(n); }

uint32_t log2Plus1(uint32_t capacity) { return static_cast<uint32_t>(std::countr_zero(capacity)) + 1; }

}  // namespace

void EmbeddedHashTable::checkCapacity(uint32_t capacity, Toplevel* toplevel) {
    if (capacity <= kMaxCapacity) return;
    if (toplevel != nullptr) toplevel->throwError(kTableTooLargeError);
    zvm::GCHeap::signalObjectTooLarge();
}

void* EmbeddedHashTable::newArray(zvm::GC* gc, uint32_t capacity, bool withCache, Toplevel* toplevel) {
    checkCapacity(capacity, toplevel);
    size_t words = 1 + static_cast<size_t>(capacity) + (withCache ? 2 : 0);
    auto* array = static_cast<Atom*>(gc->alloc(words * sizeof(Atom), zvm::kGCZero | zvm::kGCContainsPointers));
    array[0] = capacity;
    return array;
}

void EmbeddedHashTable::setArray(void* array, uint32_t capacity, uintptr_t flags) {
    uintptr_t word = reinterpret_cast<uintptr_t>(array) | flags;
    zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&m_atoms), reinterpret_cast<void*>(word));
    m_atoms = word;
    m_logCapacity = capacity == 0 ? 0 : log2Plus1(capacity);
}

void EmbeddedHashTable::initialize(zvm::GC* gc, int32_t capacityWanted) {
    uint32_t pairs = nextPowerOfTwo(capacityWanted > 0 ? static_cast<uint32_t>(capacityWanted) : 0);
    bool cache = (m_atoms & kHasIterCacheBit) != 0;
    setArray(newArray(gc, pairs * 2, cache), pairs * 2, m_atoms & (kDontEnumBit | kHasIterCacheBit));
    m_size = 0;
}

void EmbeddedHashTable::destroy() {
    if (Atom* a = atoms()) {
        ZvmCore::decrementAtomRegion(a, static_cast<int32_t>(capacity()));
        zvm::GC* collector = gc();
        if (!collector->isSweeping()) collector->free(arrayObject());
    }
    m_atoms &= kDontEnumBit;
    m_size = 0;
    m_logCapacity = 0;
}

int32_t EmbeddedHashTable::findIn(Atom key, Atom mask, const Atom* atoms, uint32_t capacity, bool exact) {
    const Atom wanted = key & mask;
    uint32_t position = static_cast<uint32_t>(key >> 2) & (capacity - 1) & ~1u;
    uint32_t step = 16;
    // The step sequence reaches nearly every pair; a bound keeps a pathological chain finite.
    for (uint32_t probes = 0; probes <= capacity; ++probes) {
        Atom stored = atoms[position];
        if (stored == kEmptyAtom) return static_cast<int32_t>(position);
        if ((stored & mask) == wanted && stored != kDeletedAtom) {
            return !exact || stored == key ? static_cast<int32_t>(position) : -1;
        }
        position = (position + step) & (capacity - 1);
        step += 2;
    }
    return -1;
}

int32_t EmbeddedHashTable::find(Atom key, bool exact) const {
    Atom* a = atoms();
    if (a == nullptr) return -1;
    return findIn(key, keyMask(), a, capacity(), exact);
}

Atom EmbeddedHashTable::get(Atom key) const {
    int32_t i = find(key, true);
    if (i < 0 || atoms()[i] == kEmptyAtom) return kUndefinedAtom;
    return atoms()[i + 1];
}

bool EmbeddedHashTable::contains(Atom key) const {
    int32_t i = find(key);
    return i >= 0 && atoms()[i] != kEmptyAtom;
}

void EmbeddedHashTable::store(int32_t position, Atom atom) {
    ZvmCore::atomWriteBarrier(gc(), arrayObject(), &atoms()[position], atom);
}

bool EmbeddedHashTable::put(Atom key, Atom value, Toplevel* toplevel) {
    assert(!dontEnum() || (key & 1) == 0);
    int32_t i = find(key);
    if (i < 0) {
        // No empty pair on the chain: make room, then place the key.
        rehash(toplevel);
        i = find(key);
        if (i < 0) return false;
    }
    if (atoms()[i] != kEmptyAtom) {
        store(i + 1, value);
        return false;
    }
    store(i, key);
    store(i + 1, value);
    ++m_size;
    return true;
}

void EmbeddedHashTable::add(Atom key, Atom value, Toplevel* toplevel) {
    assert(atoms() != nullptr);
    if (put(key, value, toplevel) && 5 * (m_size + 1) >= 2 * capacity()) rehash(toplevel);
}

void EmbeddedHashTable::removeAtPosition(int32_t position) {
    store(position, kDeletedAtom);
    store(position + 1, kDeletedAtom);
    m_atoms |= kHasDeletedBit;
}

Atom EmbeddedHashTable::remove(Atom key) {
    int32_t i = find(key);
    if (i < 0 || atoms()[i] == kEmptyAtom) return kUndefinedAtom;
    Atom old = atoms()[i + 1];
    // The caller gets the value; it outlives the release as the caller's stack holds it.
    removeAtPosition(i);
    return old;
}

void EmbeddedHashTable::rehash(Toplevel* toplevel) {
    Atom* oldAtoms = atoms();
    uint32_t oldCapacity = capacity();
    uint32_t newCapacity = hasDeleted() ? oldCapacity : nextPowerOfTwo(oldCapacity + 1);
    bool cache = (m_atoms & kHasIterCacheBit) != 0;
    zvm::GC* collector = gc();
    Atom mask = keyMask();
    for (;;) {
        void* array = newArray(collector, newCapacity, cache, toplevel);
        Atom* fresh = static_cast<Atom*>(array) + 1;
        uint32_t count = 0;
        bool placed = true;
        // The pairs move with their references: the old array is freed without releasing them.
        for (uint32_t i = 0; i < oldCapacity && placed; i += 2) {
            Atom key = oldAtoms[i];
            if (key == kEmptyAtom || key == kDeletedAtom) continue;
            int32_t at = findIn(key, mask, fresh, newCapacity, false);
            if (at < 0) {
                placed = false;
                break;
            }
            fresh[at] = key;
            fresh[at + 1] = oldAtoms[i + 1];
            ++count;
        }
        if (!placed) {
            // A chain found no empty pair at this size: try the next one.
            collector->free(array);
            newCapacity *= 2;
            continue;
        }
        // The cached enumeration position names a pair of the old array: the new one starts
        // without it (its atoms are zero).
        // Filled without barriers: if marking already passed the new array, scan it again.
        collector->writeBarrierInterior(array);
        void* oldArray = arrayObject();
        setArray(array, newCapacity, m_atoms & (kDontEnumBit | kHasIterCacheBit));
        m_size = count;
        std::memset(oldAtoms, 0, oldCapacity * sizeof(Atom));
        collector->free(oldArray);
        return;
    }
}

bool EmbeddedHashTable::enumerable(Atom key, bool intPass) const {
    if (intPass) return atomKind(key) == kIntegerType;
    if (key == kEmptyAtom || key == kDeletedAtom || atomKind(key) == kIntegerType) return false;
    return !dontEnum() || (key & 1) == 0;
}

int32_t EmbeddedHashTable::nextPosition(uint32_t from, bool* intPass) const {
    const Atom* a = atoms();
    for (;;) {
        for (uint32_t i = from; i < capacity(); i += 2) {
            if (enumerable(a[i], *intPass)) return static_cast<int32_t>(i);
        }
        if (!*intPass) return -1;
        *intPass = false;
        from = 0;
    }
}

int32_t EmbeddedHashTable::positionOf(int32_t index, bool* intPass) {
    Atom* a = atoms();
    if (a == nullptr || index < 1) return -1;
    if ((m_atoms & kHasIterCacheBit) != 0) {
        // The last index handed out and its position: a walk asks for it or for the one after.
        const Atom* cache = a + capacity();
        const auto last = static_cast<int32_t>(cache[0]);
        const auto position = static_cast<uint32_t>(cache[1] & ~kIntPassBit);
        bool pass = (cache[1] & kIntPassBit) != 0;
        // A walk that starts again scans afresh, so that it sees keys added since the last one.
        if (index > 1 && last > 0 && position < capacity()) {
            if (index == last && enumerable(a[position], pass)) {
                *intPass = pass;
                return static_cast<int32_t>(position);
            }
            if (index == last + 1) {
                const int32_t next = nextPosition(position + 2, &pass);
                *intPass = pass;
                return next;
            }
        }
    }
    int32_t seen = 0;
    for (bool pass : {true, false}) {
        for (uint32_t i = 0; i < capacity(); i += 2) {
            if (enumerable(a[i], pass) && ++seen == index) {
                *intPass = pass;
                return static_cast<int32_t>(i);
            }
        }
    }
    return -1;
}

int32_t EmbeddedHashTable::positionOf(int32_t index) {
    bool intPass = false;
    return positionOf(index, &intPass);
}

void EmbeddedHashTable::ensureIterationCache() {
    Atom* oldAtoms = atoms();
    if (oldAtoms == nullptr || (m_atoms & kHasIterCacheBit) != 0) return;
    const uint32_t cap = capacity();
    zvm::GC* collector = gc();
    void* array = newArray(collector, cap, true);
    // The atoms move with their references, as in a rehash.
    std::memcpy(static_cast<Atom*>(array) + 1, oldAtoms, cap * sizeof(Atom));
    collector->writeBarrierInterior(array);
    void* oldArray = arrayObject();
    setArray(array, cap, (m_atoms & kFlagMask) | kHasIterCacheBit);
    std::memset(oldAtoms, 0, cap * sizeof(Atom));
    collector->free(oldArray);
}

int32_t EmbeddedHashTable::nextNameIndex(int32_t index) {
    ensureIterationCache();
    bool intPass = false;
    const int32_t position = positionOf(index + 1, &intPass);
    if (position < 0) return 0;
    Atom* cache = atoms() + capacity();
    cache[0] = static_cast<Atom>(index + 1);
    cache[1] = static_cast<Atom>(position) | (intPass ? kIntPassBit : 0);
    return index + 1;
}

Atom EmbeddedHashTable::keyAt(int32_t index) {
    int32_t i = positionOf(index);
    return i < 0 ? Atom{kStringType} : atoms()[i] & keyMask();
}

Atom EmbeddedHashTable::valueAt(int32_t index) {
    int32_t i = positionOf(index);
    return i < 0 ? kUndefinedAtom : atoms()[i + 1];
}

void EmbeddedHashTable::removeAt(int32_t index) {
    int32_t i = positionOf(index);
    if (i >= 0) removeAtPosition(i);
}

bool EmbeddedHashTable::propertyIsEnumerable(Atom key) const {
    int32_t i = find(key);
    if (i < 0 || atoms()[i] == kEmptyAtom) return false;
    return !dontEnum() || (atoms()[i] & 1) == 0;
}

void EmbeddedHashTable::setPropertyIsEnumerable(Atom key, bool enumerable) {
    if (!dontEnum()) return;
    int32_t i = find(key);
    if (i < 0 || atoms()[i] == kEmptyAtom) return;
    // Only the flag bit changes: the key keeps its referent and its count.
    atoms()[i] = enumerable ? (atoms()[i] & ~Atom{1}) : (atoms()[i] | 1);
}
