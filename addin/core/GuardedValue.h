#pragma once

#include <cstdint>
#include <type_traits>

// A guarded value disagrees with its check copy, so the heap is corrupt: the player ends through
// the memory manager's abort (back to the innermost heap frame; the process without one).
[[noreturn]] void CrashOnCorruption();

// The process-wide cookie of check copies, fixed on first use from random bytes.
uint64_t GuardCookie();

// A value stored twice: as itself and as a check word (the value widened to 64 bits, XOR the
// cookie). Every read compares the two first.
template <typename T>
class GuardedValue {
public:
    GuardedValue() { Set(T{}); }
    explicit GuardedValue(T value) { Set(value); }

    void Set(T value) {
        m_value = value;
        m_check = Widen(value) ^ GuardCookie();
    }
    T Get() const {
        if ((Widen(m_value) ^ GuardCookie()) != m_check) CrashOnCorruption();
        return m_value;
    }

private:
    static uint64_t Widen(T value) {
        if constexpr (std::is_pointer_v<T>) {
            return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
        } else if constexpr (std::is_signed_v<T>) {
            return static_cast<uint64_t>(static_cast<int64_t>(value));
        } else {
            return static_cast<uint64_t>(value);
        }
    }

    T m_value;
    uint64_t m_check;
};
