#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// A growable contiguous array with a hard limit of 131,072 elements. Pointer elements are not
// deleted by the array: their owners delete them first. The first capacity is taken at the first
// insertion: an array that stays empty holds no storage (a manifest holds thousands of them).
namespace mediasdk::kernel {

constexpr uint32_t kArrayLimit = 0x20000;
constexpr uint32_t kArrayInitialCapacity = 8;

template <typename T>
class Array {
public:
    explicit Array(uint32_t initialCapacity = kArrayInitialCapacity) : m_capacity(initialCapacity) {}
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    virtual ~Array() {
        destroyRange(0, m_count);
        std::free(m_data);
    }

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    static constexpr bool kTriviallyMovable = std::is_trivially_copyable_v<T>;

    T& operator[](uint32_t i) { return m_data[i]; }
    const T& operator[](uint32_t i) const { return m_data[i]; }
    T* data() { return m_data; }

    // Inserts at index (appends after value-initialised elements when the index is beyond the
    // count). False, with nothing changed, when the array would pass its limit: the caller
    // decides what a refused element means.
    [[nodiscard]] bool insertAt(uint32_t index, T element) {
        const uint32_t n = m_count;
        const uint64_t m = index <= n ? uint64_t(n) + 1 : uint64_t(index) + 1;
        if (m > m_capacity || m_data == nullptr) {
            const uint64_t c = m_capacity;
            const uint64_t fresh = m <= c ? c : c == 0 ? m : 2 * c * (m / (2 * c) + 1);
            if (fresh > kArrayLimit) return false;
            T* storage = static_cast<T*>(std::malloc(sizeof(T) * fresh));
            const uint32_t below = index < n ? index : n;
            relocate(storage, m_data, below);
            if (index < n) relocate(storage + index + 1, m_data + index, n - index);
            std::free(m_data);
            m_data = storage;
            m_capacity = uint32_t(fresh);
        } else if (index < n) {
            openSlot(index);
        }
        for (uint32_t i = n; i < index; ++i) new (m_data + i) T();
        new (m_data + index) T(std::move(element));
        m_count = uint32_t(m);
        return true;
    }
    [[nodiscard]] bool append(T element) { return insertAt(m_count, std::move(element)); }

    void removeAt(uint32_t index) {
        m_data[index].~T();
        if constexpr (kTriviallyMovable) {
            std::memmove(static_cast<void*>(m_data + index), m_data + index + 1, sizeof(T) * (m_count - index - 1));
        } else {
            for (uint32_t i = index; i + 1 < m_count; ++i) {
                new (m_data + i) T(std::move(m_data[i + 1]));
                m_data[i + 1].~T();
            }
        }
        --m_count;
    }

    // Grows or shrinks to n elements: new ones are default-constructed, those above n destroyed.
    // Growth is as for an insertion; false, with nothing changed, beyond the limit.
    [[nodiscard]] bool setCount(uint32_t n) {
        if (n > m_capacity || (m_data == nullptr && n != 0)) {
            const uint64_t c = m_capacity;
            const uint64_t fresh = n <= c ? c : c == 0 ? n : 2 * c * (n / (2 * c) + 1);
            if (fresh > kArrayLimit) return false;
            T* storage = static_cast<T*>(std::malloc(sizeof(T) * fresh));
            relocate(storage, m_data, m_count);
            std::free(m_data);
            m_data = storage;
            m_capacity = uint32_t(fresh);
        }
        if (n < m_count) destroyRange(n, m_count);
        for (uint32_t i = m_count; i < n; ++i) new (m_data + i) T();
        m_count = n;
        return true;
    }

    // Destroys first..last (inclusive) and moves the later elements down; a range that is not
    // inside the array changes nothing.
    void removeRange(uint32_t first, uint32_t last) {
        if (first > last || last >= m_count) return;
        const uint32_t removed = last - first + 1;
        destroyRange(first, last + 1);
        if constexpr (kTriviallyMovable) {
            std::memmove(static_cast<void*>(m_data + first), m_data + last + 1, sizeof(T) * (m_count - last - 1));
        } else {
            for (uint32_t i = first; i + removed < m_count; ++i) {
                new (m_data + i) T(std::move(m_data[i + removed]));
                m_data[i + removed].~T();
            }
        }
        m_count -= removed;
    }

    void clear() {
        destroyRange(0, m_count);
        m_count = 0;
    }

    // Exchanges the contents of two arrays; no element moves.
    void swap(Array& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_count, other.m_count);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    void destroyRange(uint32_t from, uint32_t to) {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (uint32_t i = from; i < to; ++i) m_data[i].~T();
    }
    static void relocate(T* to, T* from, uint32_t count) {
        if (count == 0) return;
        if constexpr (kTriviallyMovable) {
            std::memcpy(static_cast<void*>(to), from, sizeof(T) * count);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                new (to + i) T(std::move(from[i]));
                from[i].~T();
            }
        }
    }
    // Moves [index, count) one place up, from the top down.
    void openSlot(uint32_t index) {
        if constexpr (kTriviallyMovable) {
            std::memmove(static_cast<void*>(m_data + index + 1), m_data + index, sizeof(T) * (m_count - index));
        } else {
            for (uint32_t i = m_count; i > index; --i) {
                new (m_data + i) T(std::move(m_data[i - 1]));
                m_data[i - 1].~T();
            }
        }
    }

    T* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity;
};

}  // namespace mediasdk::kernel
