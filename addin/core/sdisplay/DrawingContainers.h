#pragma once
// The small containers the drawing code keeps its working data in: a growable array of plain
// elements, a binary min-heap of record pointers, and a growable array of 32-bit elements whose
// memory counts against the collector's budget. None is locked: each belongs to one object or one
// call on the player's thread. Requests beyond 32-bit sizes stop the program.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/PlayerTrace.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"

// Elements are copied bytewise; with kZeroOnGrowth every slot of a new block starts zero.
template <class T, bool kZeroOnGrowth = false>
class PArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PArray() = default;
    PArray(const PArray&) = delete;
    PArray& operator=(const PArray&) = delete;
    ~PArray() { Free(); }

    bool Reserve(uint64_t n) {
        if (m_capacity >= n) return true;
        if (n > 0xFFFFFFFEu || n * sizeof(T) > 0xFFFFFFFFu) zvm::GCHeap::signalObjectTooLarge();
        auto* block = static_cast<T*>(zvm::systemAlloc(static_cast<size_t>(n * sizeof(T))));
        if (kZeroOnGrowth) std::memset(static_cast<void*>(block), 0, static_cast<size_t>(n * sizeof(T)));
        if (m_data != nullptr) {
            std::memcpy(static_cast<void*>(block), m_data, static_cast<size_t>(m_count * sizeof(T)));
            zvm::systemFree(m_data);
        }
        m_data = block;
        m_capacity = n;
        return true;
    }
    void Append(const T& element) {
        if (m_count == m_capacity && m_count != UINT64_MAX) {
            const uint64_t atLeast = m_count + 1 > kFirstCapacity ? m_count + 1 : kFirstCapacity;
            Reserve(2 * m_count > atLeast ? 2 * m_count : atLeast);
        }
        m_data[m_count++] = element;
    }
    // Drops the last element (the caller checks count first).
    void Pop() { --m_count; }
    // Count to 0; the block stays for the next use.
    void Clear() { m_count = 0; }
    // Gives the block back; the array is empty again.
    void Free() {
        if (m_data != nullptr) zvm::systemFree(m_data);
        m_data = nullptr;
        m_capacity = m_count = 0;
    }

    T* data() const { return m_data; }
    uint64_t capacity() const { return m_capacity; }
    uint64_t count() const { return m_count; }
    T& operator[](uint64_t i) const { return m_data[i]; }

private:
    static constexpr uint64_t kFirstCapacity = 16;
    T* m_data = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_count = 0;
};

// Records by their unsigned 32-bit keys (Key(record)); slot 0 holds one with the smallest.
template <class T, uint32_t (*Key)(const T*)>
class PriorityQueue {
public:
    PriorityQueue() = default;
    PriorityQueue(const PriorityQueue&) = delete;
    PriorityQueue& operator=(const PriorityQueue&) = delete;
    ~PriorityQueue() {
        if (m_data != nullptr) zvm::systemFree(m_data);
    }

    // False, with the queue unchanged, when the block cannot be had.
    bool Reserve(uint64_t n) {
        if (m_capacity >= n) return true;
        if (n > 0xFFFFFFFEu || n * sizeof(T*) > 0xFFFFFFFFu) zvm::GCHeap::signalObjectTooLarge();
        auto* block = static_cast<T**>(zvm::systemAllocMayFail(static_cast<size_t>(n * sizeof(T*)), true));
        if (block == nullptr) {
            PlayerTrace("PriorityQueue: out of memory\n");
            return false;
        }
        if (m_data != nullptr) {
            std::memcpy(block, m_data, static_cast<size_t>(m_count * sizeof(T*)));
            zvm::systemFree(m_data);
        }
        m_data = block;
        m_capacity = n;
        return true;
    }
    // A record rises above parents of an equal key. Nothing is stored when the block cannot grow.
    bool Push(T* record) {
        if (2 * m_count + 1 >= m_capacity) {
            const uint64_t atLeast = 2 * m_count + 1 > kFirstCapacity ? 2 * m_count + 1 : kFirstCapacity;
            if (!Reserve(2 * m_capacity > atLeast ? 2 * m_capacity : atLeast)) return false;
        }
        const uint32_t key = Key(record);
        uint64_t hole = m_count;
        while (hole > 0) {
            const uint64_t parent = (hole - 1) / 2;
            if (Key(m_data[parent]) < key) break;
            m_data[hole] = m_data[parent];
            hole = parent;
        }
        m_data[hole] = record;
        ++m_count;
        return true;
    }
    // The caller checks count() first.
    T* Pop() {
        T* top = m_data[0];
        --m_count;
        if (m_count > 0) {
            T* moving = m_data[m_count];
            const uint32_t key = Key(moving);
            uint64_t hole = 0;
            for (;;) {
                uint64_t child = 2 * hole + 1;
                if (child >= m_count) break;
                if (child + 1 < m_count && Key(m_data[child + 1]) < Key(m_data[child])) ++child;
                if (key < Key(m_data[child])) break;
                m_data[hole] = m_data[child];
                hole = child;
            }
            m_data[hole] = moving;
        }
        return top;
    }

    uint64_t capacity() const { return m_capacity; }
    uint64_t count() const { return m_count; }

private:
    static constexpr uint64_t kFirstCapacity = 256;
    T** m_data = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_count = 0;
};

// 4-byte elements whose capacity (in elements) is reported to the collector's dependent-memory
// counter while the block is held.
template <class T>
class DependentWordArray {
    static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>);

public:
    static constexpr int kDependentCounter = 1;

    explicit DependentWordArray(zvm::GC* gc) : m_gc(gc) {}
    DependentWordArray(const DependentWordArray&) = delete;
    DependentWordArray& operator=(const DependentWordArray&) = delete;
    ~DependentWordArray() {
        m_count = 0;
        if (m_data == nullptr) return;
        if (m_gc != nullptr) m_gc->signalDependentDeallocation(m_capacity, kDependentCounter);
        zvm::systemFree(m_data);
    }

    // Room for n elements, with a quarter more; count is unchanged.
    void EnsureCapacity(uint32_t n) {
        const uint32_t m = n > kMinCapacity ? n : kMinCapacity;
        if (m_capacity >= m) return;
        const uint64_t capacity = static_cast<uint64_t>(m) + m / 4;
        if (capacity >= kCapacityLimit) zvm::GCHeap::signalObjectTooLarge();
        auto* block = static_cast<T*>(zvm::systemAlloc(static_cast<size_t>(capacity * sizeof(T))));
        if (m_gc != nullptr) m_gc->signalDependentAllocation(static_cast<size_t>(capacity), kDependentCounter);
        if (m_data != nullptr) {
            std::memcpy(static_cast<void*>(block), m_data, static_cast<size_t>(m_count) * sizeof(T));
            zvm::systemFree(m_data);
        }
        if (m_gc != nullptr && m_capacity > 0) m_gc->signalDependentDeallocation(m_capacity, kDependentCounter);
        m_data = block;
        m_capacity = static_cast<uint32_t>(capacity);
    }
    // Counts k more elements in use once EnsureCapacity(count() + k) made room; false (nothing
    // counted) when they would pass the capacity.
    bool Grow(uint32_t k) {
        if (k > m_capacity - m_count) return false;
        m_count += k;
        return true;
    }

    // Fewer elements in use (never more than in use now); the block stays.
    void SetCount(uint32_t n) {
        if (n < m_count) m_count = n;
    }
    // The capacity is reported to gc from now on (null: to none); it is withdrawn where it was.
    void SetCollector(zvm::GC* gc) {
        if (gc == m_gc) return;
        if (m_gc != nullptr && m_capacity > 0) m_gc->signalDependentDeallocation(m_capacity, kDependentCounter);
        m_gc = gc;
        if (m_gc != nullptr && m_capacity > 0) m_gc->signalDependentAllocation(m_capacity, kDependentCounter);
    }
    zvm::GC* collector() const { return m_gc; }

    T* data() const { return m_data; }
    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const T& operator[](size_t i) const { return m_data[i]; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

private:
    static constexpr uint32_t kMinCapacity = 4;
    static constexpr uint64_t kCapacityLimit = uint64_t{1} << 30;
    zvm::GC* m_gc;
    T* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
