#pragma once
// The compiler's short-lived memory: a bump allocator over chunks from the system allocator,
// released all at once when a compilation ends.

#include <cstddef>
#include <cstdint>

class JitArena {
public:
    JitArena() = default;
    ~JitArena();
    JitArena(const JitArena&) = delete;
    JitArena& operator=(const JitArena&) = delete;

    // 8-byte aligned storage of at least size bytes, not zeroed.
    void* alloc(size_t size) {
        size_t rounded = (size + 7) & ~size_t{7};
        if (rounded <= static_cast<size_t>(m_limit - m_top)) {
            void* result = m_top;
            m_top += rounded;
            return result;
        }
        return fill(rounded, 7);
    }
    template <class T>
    T* allocArray(size_t count) {
        return static_cast<T*>(alloc(count * sizeof(T)));
    }

    // Takes a new chunk large enough for size bytes at the alignment mask.
    void* fill(size_t size, size_t alignmentMask);
    // Returns every chunk to the system allocator.
    void reset();

    size_t chunkCount() const;
    // What the chunks took from the system allocator, headers included.
    size_t reservedBytes() const;

    static constexpr size_t kChunkHeader = 16;
    static constexpr size_t kMinimumChunkPayload = 2000;

private:
    struct Chunk {
        Chunk* next;
        size_t size;
    };
    static_assert(sizeof(Chunk) == kChunkHeader);

    Chunk* m_chunks = nullptr;
    uint8_t* m_top = nullptr;
    uint8_t* m_limit = nullptr;
};
