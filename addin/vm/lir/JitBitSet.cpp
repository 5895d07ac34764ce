#include "vm/lir/JitBitSet.h"

#include <cstring>

JitBitSet::JitBitSet(JitArena& arena, int32_t bits)
    : m_arena(arena), m_wordCount((bits + 63) / 64 > 0 ? (bits + 63) / 64 : 1),
      m_words(arena.allocArray<uint64_t>(static_cast<size_t>(m_wordCount))) {
    reset();
}

void JitBitSet::reset() { std::memset(m_words, 0, static_cast<size_t>(m_wordCount) * sizeof(uint64_t)); }

void JitBitSet::grow(int32_t wordIndex) {
    int32_t count = m_wordCount;
    while (count <= wordIndex) {
        count *= 2;
    }
    auto* words = m_arena.allocArray<uint64_t>(static_cast<size_t>(count));
    std::memcpy(words, m_words, static_cast<size_t>(m_wordCount) * sizeof(uint64_t));
    std::memset(words + m_wordCount, 0, static_cast<size_t>(count - m_wordCount) * sizeof(uint64_t));
    m_words = words;
    m_wordCount = count;
}

bool JitBitSet::setFrom(const JitBitSet& other) {
    if (other.m_wordCount > m_wordCount) {
        grow(other.m_wordCount - 1);
    }
    bool changed = false;
    for (int32_t i = 0; i < other.m_wordCount; ++i) {
        uint64_t merged = m_words[i] | other.m_words[i];
        changed |= merged != m_words[i];
        m_words[i] = merged;
    }
    return changed;
}
