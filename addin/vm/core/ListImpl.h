#pragma once
// The one growable list of the VM, for five kinds of element: collected objects (GCList), counted
// objects (RCList), weak references (WeakRefList), atoms (AtomList) and plain values outside the
// collected heap (DataList). The length is kept twice: in the header and, XORed with a
// process-wide key, in the element store; every operation compares the two first and ends the
// process when they disagree, so a corrupted length never indexes memory.

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vm/core/Atom.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/GCWeakRef.h"
#include "vm/memory/RCObject.h"

// The key every list's check word is XORed with; drawn once per process, on first use. Every list
// operation reads it, so the read is inline: a plain load once drawn (0 means not yet drawn).
extern std::atomic<uint32_t> g_listKey;
uint32_t drawListKey();
inline uint32_t listKey() {
    uint32_t key = g_listKey.load(std::memory_order_relaxed);
    return key != 0 ? key : drawListKey();
}

constexpr uint32_t kListMaxLength = 0x7FFFFFF;
constexpr uint32_t kListMinCapacity = 4;
constexpr uint32_t kListTraceChunk = 250;

// The element store of the traced kinds: one exactly traced collected object.
template <class E>
class TracedListData : public zvm::GCTraceableObject {
public:
    static constexpr size_t kHeaderBytes = 16;
    static constexpr uint32_t kMaxCapacity = 0x20000000;

    TracedListData() : m_check(listKey()) {}
    [[noreturn]] static void lengthCheckFailed();

    E* elements() { return reinterpret_cast<E*>(reinterpret_cast<char*>(this) + kHeaderBytes); }
    uint32_t capacity() const {
        return static_cast<uint32_t>((zvm::GCBlockHeaderBase::of(this)->size - kHeaderBytes) / sizeof(E));
    }
    bool gcTrace(zvm::GC* gc, size_t cursor) override {
        uint32_t length = m_check ^ listKey();
        size_t start = cursor * kListTraceChunk;
        if (start >= length) return false;
        size_t end = std::min<size_t>(start + kListTraceChunk, length);
        E* items = elements();
        for (size_t i = start; i < end; ++i) markElement(gc, items[i]);
        return start + kListTraceChunk < length;
    }

    uint32_t m_check;

private:
    static void markElement(zvm::GC* gc, const void* e) { gc->markItem(e); }
    static void markElement(zvm::GC* gc, Atom e) { gc->markAtom(e); }
};
static_assert(sizeof(TracedListData<void*>) == TracedListData<void*>::kHeaderBytes);

template <class E>
void TracedListData<E>::lengthCheckFailed() {
    std::abort();
}

template <class E>
struct TracedListHeader {
    zvm::GC* gc() const { return zvm::GC::GetGC(m_data); }
    TracedListData<E>* m_data = nullptr;
    uint32_t m_length = 0;
};

// The element store of DataList: one FixedMalloc block.
template <class T>
struct ListData {
    static constexpr size_t kHeaderBytes = alignof(T) > 4 ? alignof(T) : 4;
    static constexpr uint32_t kMaxCapacity = sizeof(T) == 8 ? 0x1FFFFFFE : 0x3FFFFFFE;
    [[noreturn]] static void lengthCheckFailed() { std::abort(); }

    T* elements() { return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + kHeaderBytes); }
    uint32_t capacity() const {
        size_t size = zvm::GCHeap::instance()->slice(zvm::FixedMalloc::kVMDataSlice).sizeOf(this);
        return static_cast<uint32_t>((size - kHeaderBytes) / sizeof(T));
    }

    uint32_t m_check;
};

template <class T, int N>
struct ListHeader {
    zvm::GC* gc() const { return m_gc; }
    ListData<T>* m_data = nullptr;
    zvm::GC* m_gc = nullptr;
    uint32_t m_length = 0;
};

// Policies of the kinds: the store, and how an element is written, released and read.
template <class E>
struct TracedHelperBase {
    using Element = E;
    using Store = TracedListData<E>;
    using Header = TracedListHeader<E>;
    static constexpr uint32_t kMaxCapacity = Store::kMaxCapacity;
    static constexpr bool kTraced = true;

    static Store* allocate(zvm::GC* gc, uint32_t capacity) {
        void* memory = gc->allocExtra(Store::kHeaderBytes, size_t{capacity} * sizeof(E),
                                      zvm::kGCZero | zvm::kGCContainsPointers | zvm::kGCExactTrace);
        return ::new (memory) Store();
    }
    // A traced header inside the heap is a field of the collected object that holds it.
    static void install(Header& header, Store* store) {
        zvm::GC::writeBarrierSlot(reinterpret_cast<void**>(&header.m_data), store);
    }
    static void retire(zvm::GC*, Store*) {}
    static void move(zvm::GC* gc, Store* store, uint32_t to, uint32_t from, uint32_t count) {
        gc->movePointers(store, Store::kHeaderBytes + size_t{to} * sizeof(E),
                         Store::kHeaderBytes + size_t{from} * sizeof(E), count, true);
    }
};

struct GCListHelper : TracedHelperBase<void*> {
    static void write(zvm::GC* gc, Store* store, void** slot, void* value, bool) {
        gc->writeBarrier(store, slot, value);
    }
    static void release(void** slot) { *slot = nullptr; }
    static void* read(void* e) { return e; }
};

struct RCListHelper : TracedHelperBase<zvm::RCObject*> {
    static void write(zvm::GC* gc, Store* store, Element* slot, Element value, bool) {
        gc->writeBarrierRC(store, reinterpret_cast<void**>(slot), value);
    }
    static void release(Element* slot) { zvm::GC::clearRCSlot(reinterpret_cast<void**>(slot)); }
    static Element read(Element e) { return e; }
};

struct WeakRefListHelper : TracedHelperBase<zvm::GCWeakRef*> {
    // The store holds the object's weak reference; null stays null.
    static void write(zvm::GC* gc, Store* store, Element* slot, const void* object, bool) {
        Element weak = object != nullptr ? gc->getWeakRef(object) : nullptr;
        gc->writeBarrier(store, reinterpret_cast<void**>(slot), weak);
    }
    static void release(Element* slot) { *slot = nullptr; }
    static void* read(Element e) { return e != nullptr ? e->get() : nullptr; }
};

struct AtomListHelper : TracedHelperBase<Atom> {
    static void write(zvm::GC* gc, Store* store, Atom* slot, Atom value, bool init) {
        // A value without a pointer needs no barrier and no count: only the old value's release.
        if (!atomIsPointer(value)) {
            Atom old = init ? kEmptyAtom : *slot;
            *slot = value;
            if (atomIsCounted(old)) ZvmCore::releaseAtom(old);
            return;
        }
        if (init) {
            ZvmCore::atomWriteBarrierInit(gc, store, slot, value);
        } else {
            ZvmCore::atomWriteBarrier(gc, store, slot, value);
        }
    }
    static void release(Atom* slot) {
        Atom old = *slot;
        *slot = kNullAtom;
        ZvmCore::releaseAtom(old);
    }
    static Atom read(Atom e) { return e; }
};

template <class T, int N>
struct DataListHelper {
    using Element = T;
    using Store = ListData<T>;
    using Header = ListHeader<T, N>;
    static constexpr uint32_t kMaxCapacity = Store::kMaxCapacity;
    static constexpr bool kTraced = false;

    static zvm::FixedMalloc& fixedMalloc() { return zvm::GCHeap::instance()->slice(zvm::FixedMalloc::kVMDataSlice); }
    static Store* allocate(zvm::GC* gc, uint32_t capacity) {
        size_t bytes = Store::kHeaderBytes + size_t{capacity} * sizeof(T);
        auto* store = static_cast<Store*>(fixedMalloc().alloc(bytes));
        store->m_check = listKey();
        if (gc != nullptr) gc->signalDependentAllocation(fixedMalloc().sizeOf(store), 1);
        return store;
    }
    static void install(Header& header, Store* store) { header.m_data = store; }
    static void retire(zvm::GC* gc, Store* store) {
        if (gc != nullptr) gc->signalDependentDeallocation(fixedMalloc().sizeOf(store), 1);
        fixedMalloc().free(store);
    }
    static void move(zvm::GC*, Store* store, uint32_t to, uint32_t from, uint32_t count) {
        std::memmove(store->elements() + to, store->elements() + from, size_t{count} * sizeof(T));
    }
    static void write(zvm::GC*, Store*, T* slot, T value, bool) { *slot = value; }
    static void release(T* slot) { *slot = T(); }
    static T read(T e) { return e; }
};

// Capacity requests past the limits, and sums that overflow, end as too-large objects.
inline uint32_t listCapacityFor(uint64_t n, uint32_t maxCapacity) {
    if (n > maxCapacity) zvm::GCHeap::signalObjectTooLarge();
    return static_cast<uint32_t>(n);
}

template <class T, class Helper>
class ListImpl : protected Helper::Header {
public:
    using Element = typename Helper::Element;
    using Store = typename Helper::Store;
    // What a write takes: the element, or for weak lists the object itself.
    using Value = T;

    ListImpl(zvm::GC* gc, uint32_t count, const Value* values = nullptr) {
        if constexpr (!Helper::kTraced) this->m_gc = gc;
        uint32_t capacity = listCapacityFor(std::max(count, kListMinCapacity), Helper::kMaxCapacity);
        Helper::install(*this, Helper::allocate(gc, capacity));
        if (values != nullptr) {
            setLength(count);
            for (uint32_t i = 0; i < count; ++i) writeAt(i, values[i], true);
        }
    }
    ~ListImpl() = default;
    ListImpl(const ListImpl&) = delete;
    ListImpl& operator=(const ListImpl&) = delete;

    uint32_t length() const {
        check();
        return this->m_length;
    }
    uint32_t capacity() const {
        check();
        return this->m_data->capacity();
    }
    auto get(uint32_t index) const {
        check();
        assert(index < this->m_length);
        return Helper::read(this->m_data->elements()[index]);
    }
    // Element index into *element when it is below the length, with one check; false past it.
    bool getWithin(uint32_t index, Element* element) const {
        check();
        if (index >= this->m_length) return false;
        *element = this->m_data->elements()[index];
        return true;
    }
    // Writes over element index when it is below the length, the element it held in *old; false,
    // with nothing written, past it.
    bool replaceWithin(uint32_t index, Value value, Element* old) {
        check();
        if (index >= this->m_length) return false;
        *old = this->m_data->elements()[index];
        writeAt(index, value, false);
        return true;
    }
    // set and add stay small enough to inline into element stores; growing is out of line.
    void set(uint32_t index, Value value) {
        check();
        if (index >= this->m_length) [[unlikely]] {
            setPastEnd(index, value);
            return;
        }
        writeAt(index, value, false);
    }
    void add(Value value) {
        uint32_t length = this->length();
        if (length < this->m_data->capacity()) [[likely]] {
            writeAt(length, value, true);
            setLength(length + 1);
            return;
        }
        setPastEnd(length, value);
    }
    void insert(uint32_t index, Value value, uint32_t count = 1) {
        uint32_t length = this->length();
        uint32_t newLength = checkedLength(uint64_t{length} + count);
        ensureCapacity(newLength);
        if (index < length) {
            Helper::move(gc(), this->m_data, index + count, index, length - index);
        } else {
            index = length;
        }
        for (uint32_t i = 0; i < count; ++i) writeAt(index + i, value, true);
        setLength(newLength);
    }
    // The first index holding value (for weak lists: whose referent is value), else 0xFFFFFFFF.
    uint32_t indexOf(Value value) const {
        uint32_t length = this->length();
        for (uint32_t i = 0; i < length; ++i) {
            if (Helper::read(this->m_data->elements()[i]) == value) return i;
        }
        return 0xFFFFFFFF;
    }
    auto removeAt(uint32_t index) {
        uint32_t length = this->length();
        assert(index < length);
        Element* items = this->m_data->elements();
        auto result = Helper::read(items[index]);
        // Traced moves zero the vacated last slot; a data list's keeps its bytes.
        releaseSlot(&items[index]);
        Helper::move(gc(), this->m_data, index, index + 1, length - index - 1);
        setLength(length - 1);
        return result;
    }
    auto removeLast() { return removeAt(length() - 1); }
    void clear() {
        uint32_t length = this->length();
        Element* items = this->m_data->elements();
        for (uint32_t i = 0; i < length; ++i) releaseSlot(&items[i]);
        setLength(0);
        if (this->m_data->capacity() > kListMinCapacity) {
            Store* fresh = Helper::allocate(gc(), kListMinCapacity);
            replaceStore(fresh);
        }
    }
    void setLength(uint32_t n) {
        checkedLength(n);
        this->m_length = n;
        this->m_data->m_check = n ^ listKey();
    }
    void ensureCapacity(uint32_t n) {
        if (this->m_data->capacity() < n) grow(n);
    }
    // A store of capacity n + n / 4, the elements copied over.
    void grow(uint32_t n) {
        uint32_t capacity = listCapacityFor(uint64_t{n} + n / 4, Helper::kMaxCapacity);
        if (capacity == 0) zvm::GCHeap::signalObjectTooLarge();
        check();
        Store* fresh = Helper::allocate(gc(), capacity);
        std::memcpy(static_cast<void*>(fresh->elements()), this->m_data->elements(),
                    size_t{this->m_length} * sizeof(Element));
        fresh->m_check = this->m_length ^ listKey();
        replaceStore(fresh);
    }
    void destroy() {
        if (this->m_data == nullptr) return;
        check();
        Element* items = this->m_data->elements();
        for (uint32_t i = 0; i < this->m_length; ++i) releaseSlot(&items[i]);
        Store* old = this->m_data;
        zvm::GC* collector = gc();
        old->m_check = listKey();
        this->m_data = nullptr;
        this->m_length = 0;
        Helper::retire(collector, old);
    }
    bool isDestroyed() const { return this->m_data == nullptr; }
    void gcTrace(zvm::GC* gc) const {
        if constexpr (Helper::kTraced) gc->markItem(this->m_data);
    }

    // Atom and data lists.
    void resize(uint32_t n) {
        uint32_t length = this->length();
        if (n == length) return;
        ensureCapacity(n);
        Element* items = this->m_data->elements();
        for (uint32_t i = std::min(n, length); i < std::max(n, length); ++i) releaseSlot(&items[i]);
        setLength(n);
    }
    void setCapacity(uint32_t n) {
        uint32_t m = listCapacityFor(std::max(n, kListMinCapacity), Helper::kMaxCapacity);
        uint32_t length = this->length();
        if (this->m_data->capacity() == m) return;
        Store* fresh = Helper::allocate(gc(), m);
        uint32_t kept = std::min(m, length);
        std::memcpy(static_cast<void*>(fresh->elements()), this->m_data->elements(), size_t{kept} * sizeof(Element));
        fresh->m_check = kept ^ listKey();
        this->m_length = kept;
        replaceStore(fresh);
    }
    void reverse() {
        uint32_t length = this->length();
        if (length < 2) return;
        if constexpr (Helper::kTraced) {
            gc()->reversePointers(this->m_data, Store::kHeaderBytes, length);
        } else {
            std::reverse(this->m_data->elements(), this->m_data->elements() + length);
        }
    }
    void splice(uint32_t index, uint32_t insertCount, uint32_t deleteCount, const Element* values) {
        spliceWith(index, insertCount, deleteCount,
                   [&](uint32_t i) { return values != nullptr ? values[i] : Element(); });
    }
    void spliceFrom(uint32_t index, uint32_t insertCount, uint32_t deleteCount, const ListImpl& other,
                    uint32_t otherIndex) {
        other.check();
        spliceWith(index, insertCount, deleteCount,
                   [&](uint32_t i) { return other.m_data->elements()[otherIndex + i]; });
    }
    void insertValues(uint32_t index, const Element* values, uint32_t count) {
        uint32_t length = this->length();
        uint32_t newLength = checkedLength(uint64_t{length} + count);
        ensureCapacity(newLength);
        if (index < length) {
            Helper::move(gc(), this->m_data, index + count, index, length - index);
        } else {
            index = length;
        }
        for (uint32_t i = 0; i < count; ++i) writeAt(index + i, values != nullptr ? values[i] : Element(), true);
        setLength(newLength);
    }
    void addAll(const ListImpl& other) {
        uint32_t count = other.length();
        uint32_t length = this->length();
        uint32_t newLength = checkedLength(uint64_t{length} + count);
        ensureCapacity(newLength);
        for (uint32_t i = 0; i < count; ++i) writeAt(length + i, other.get(i), true);
        setLength(newLength);
    }
    // Weak lists: drops the entries whose referent is gone, keeping the order; returns how many.
    uint32_t removeCollected() {
        uint32_t length = this->length();
        Element* items = this->m_data->elements();
        uint32_t kept = 0;
        for (uint32_t j = 0; j < length; ++j) {
            void* referent = Helper::read(items[j]);
            if (referent == nullptr) continue;
            if (j > kept) writeAt(kept, referent, false);
            ++kept;
        }
        for (uint32_t i = kept; i < length; ++i) items[i] = Element();
        if (kept < length) setLength(kept);
        return length - kept;
    }

    // For tests of the check: the header's length alone.
    void setHeaderLengthForTesting(uint32_t n) { this->m_length = n; }

    // Where compiled code reads a list in place: the store pointer and the length in the header,
    // which starts at the list's own address, and the check word and first element in the store.
    struct CompiledLayout {
        int32_t storeOffset;
        int32_t lengthOffset;
        int32_t checkOffset;
        int32_t elementsOffset;
    };
    static CompiledLayout compiledLayout() {
        using Header = typename Helper::Header;
        static_assert(sizeof(ListImpl) == sizeof(Header), "the header is the list's only field");
        // A traced store has a vtable before its check word; the places do not depend on the object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        return CompiledLayout{
            static_cast<int32_t>(offsetof(Header, m_data)), static_cast<int32_t>(offsetof(Header, m_length)),
            static_cast<int32_t>(offsetof(Store, m_check)), static_cast<int32_t>(Store::kHeaderBytes)};
#pragma GCC diagnostic pop
    }

protected:
    [[gnu::noinline]] void setPastEnd(uint32_t index, Value value) {
        ensureCapacity(saturatedSum(index, 1));
        writeAt(index, value, true);
        setLength(index + 1);
    }
    zvm::GC* gc() const { return this->Helper::Header::gc(); }
    void check() const {
        if (this->m_data == nullptr) return;
        if ((this->m_length ^ listKey()) != this->m_data->m_check) Store::lengthCheckFailed();
    }
    static uint32_t checkedLength(uint64_t n) {
        if (n > kListMaxLength) zvm::GCHeap::signalObjectTooLarge();
        return static_cast<uint32_t>(n);
    }
    static uint32_t saturatedSum(uint32_t a, uint32_t b) {
        uint64_t sum = uint64_t{a} + b;
        return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
    }
    template <class V>
    void writeAt(uint32_t index, V value, bool init) {
        Helper::write(gc(), this->m_data, &this->m_data->elements()[index], value, init);
    }
    void releaseSlot(Element* slot) { Helper::release(slot); }
    void replaceStore(Store* fresh) {
        Store* old = this->m_data;
        zvm::GC* collector = gc();
        old->m_check = listKey();
        this->m_data = nullptr;
        Helper::install(*this, fresh);
        Helper::retire(collector, old);
    }
    template <class Source>
    void spliceWith(uint32_t index, uint32_t insertCount, uint32_t deleteCount, Source&& source) {
        uint32_t length = this->length();
        index = std::min(index, length);
        deleteCount = std::min(deleteCount, length - index);
        uint32_t newLength = checkedLength(uint64_t{length} + insertCount - deleteCount);
        Element* items = this->m_data->elements();
        uint32_t tail = length - index - deleteCount;
        if (deleteCount > insertCount) {
            for (uint32_t i = index + insertCount; i < index + deleteCount; ++i) releaseSlot(&items[i]);
            Helper::move(gc(), this->m_data, index + insertCount, index + deleteCount, tail);
        } else if (insertCount > deleteCount) {
            ensureCapacity(newLength);
            Helper::move(gc(), this->m_data, index + insertCount, index + deleteCount, tail);
        }
        for (uint32_t i = 0; i < insertCount; ++i) writeAt(index + i, source(i), false);
        setLength(newLength);
    }
};
