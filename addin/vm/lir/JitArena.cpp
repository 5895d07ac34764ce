#include "vm/lir/JitArena.h"

#include "vm/memory/SystemAlloc.h"

#include <algorithm>

JitArena::~JitArena() { reset(); }

void* JitArena::fill(size_t size, size_t alignmentMask) {
    size_t payload = std::max(kMinimumChunkPayload, size + alignmentMask);
    auto* chunk = static_cast<Chunk*>(zvm::systemAlloc(payload + kChunkHeader));
    chunk->next = m_chunks;
    chunk->size = payload + kChunkHeader;
    m_chunks = chunk;
    auto* start = reinterpret_cast<uint8_t*>(chunk) + kChunkHeader;
    m_limit = reinterpret_cast<uint8_t*>(chunk) + chunk->size;
    auto aligned = (reinterpret_cast<uintptr_t>(start) + alignmentMask) & ~uintptr_t{alignmentMask};
    m_top = reinterpret_cast<uint8_t*>(aligned) + size;
    return reinterpret_cast<void*>(aligned);
}

void JitArena::reset() {
    while (m_chunks != nullptr) {
        Chunk* next = m_chunks->next;
        zvm::systemFree(m_chunks);
        m_chunks = next;
    }
    m_top = nullptr;
    m_limit = nullptr;
}

size_t JitArena::chunkCount() const {
    size_t count = 0;
    for (Chunk* chunk = m_chunks; chunk != nullptr; chunk = chunk->next) {
        ++count;
    }
    return count;
}

size_t JitArena::reservedBytes() const {
    size_t bytes = 0;
    for (Chunk* chunk = m_chunks; chunk != nullptr; chunk = chunk->next) {
        bytes += chunk->size;
    }
    return bytes;
}
