#pragma once
// A method's LIR: records written front to back into 8000-byte chunks of the compilation arena.
// Every chunk after the first starts with a Skip record linking back to the last record of the
// previous chunk, so a reader walking backwards crosses chunks without gaps.

#include "vm/lir/JitArena.h"
#include "vm/lir/LirIns.h"

#include <cstdint>

class LirChunkBuffer {
public:
    static constexpr size_t kChunkSize = 8000;
    static constexpr unsigned kSavedRegisterParams = 5;

    explicit LirChunkBuffer(JitArena& arena);

    // Room for a record of size bytes; the record's header is at result + size - 8.
    uint8_t* reserve(size_t size);

    // The header of the last record written (a Skip when a chunk was just begun).
    LirIns* last() const { return reinterpret_cast<LirIns*>(m_position - 8); }
    JitArena& arena() const { return m_arena; }
    size_t chunkCount() const { return m_chunkCount; }

    uint32_t zeroWord = 0;
    uint32_t translatorWord = 0;  // the translator sets 3
    LirIns* ordinaryParams[2] = {nullptr, nullptr};
    LirIns* frameValueArray = nullptr;
    uint64_t reserved = 0;
    LirIns* savedRegisterParams[kSavedRegisterParams] = {};

private:
    void newChunk(uint8_t* link);

    JitArena& m_arena;
    uint8_t* m_position;
    uint8_t* m_limit;
    size_t m_chunkCount = 0;
};

// One per compilation, in the compilation arena.
struct LirUnit {
    LirChunkBuffer* buffer = nullptr;  // the prologue buffer
    uint64_t reserved = 0;
    const uint8_t* codeStart = nullptr;  // the ABC position that identifies the method
    uint64_t backEnd[4] = {};
};
