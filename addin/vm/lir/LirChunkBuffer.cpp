#include "vm/lir/LirChunkBuffer.h"

LirChunkBuffer::LirChunkBuffer(JitArena& arena) : m_arena(arena) {
    auto* chunk = static_cast<uint8_t*>(m_arena.alloc(kChunkSize));
    m_position = chunk;
    m_limit = chunk + kChunkSize;
    m_chunkCount = 1;
}

void LirChunkBuffer::newChunk(uint8_t* link) {
    auto* chunk = static_cast<uint8_t*>(m_arena.alloc(kChunkSize));
    auto* skip = reinterpret_cast<LirIns*>(chunk + 8);
    skip->setWord(1, reinterpret_cast<uintptr_t>(link));
    skip->setHeader(lirHeader(LirOpcode::Skip));
    m_position = chunk + 16;
    m_limit = chunk + kChunkSize;
    ++m_chunkCount;
}

uint8_t* LirChunkBuffer::reserve(size_t size) {
    uint8_t* start = m_position;
    if (size > static_cast<size_t>(m_limit - start)) {
        newChunk(start - 8);
        start = m_position;
    }
    m_position = start + size;
    if (m_position >= m_limit) {
        // Keep room for a Skip at the end of every chunk: move on now.
        newChunk(m_position - 8);
    }
    return start;
}
