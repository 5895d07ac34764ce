#pragma once
// A growable bit set whose words live in a compilation arena (liveness and non-null facts).

#include "vm/lir/JitArena.h"

#include <cstdint>

class JitBitSet {
public:
    JitBitSet(JitArena& arena, int32_t bits);

    bool get(int32_t bit) const {
        int32_t word = bit / 64;
        return word < m_wordCount && ((m_words[word] >> (bit % 64)) & 1) != 0;
    }
    void set(int32_t bit) {
        int32_t word = bit / 64;
        if (word >= m_wordCount) {
            grow(word);
        }
        m_words[word] |= uint64_t{1} << (bit % 64);
    }
    void clear(int32_t bit) {
        int32_t word = bit / 64;
        if (word < m_wordCount) {
            m_words[word] &= ~(uint64_t{1} << (bit % 64));
        }
    }
    void reset();
    // Doubles the word count until it exceeds the word index.
    void grow(int32_t wordIndex);
    // ORs the other set in; true when a bit was newly set.
    bool setFrom(const JitBitSet& other);

    int32_t wordCount() const { return m_wordCount; }

private:
    JitArena& m_arena;
    int32_t m_wordCount;
    uint64_t* m_words;
};
