#pragma once
// Blocks of machine code cut from 16-page chunks of the page heap's code memory. A chunk is
// either writable or executable, never both: it turns writable when a block in it is handed out
// and executable again through markExec, before its code runs.

#include <cstddef>
#include <cstdint>

// The header in front of every block's code. Blocks are carved at byte granularity, so the
// header is read unaligned.
struct __attribute__((packed)) CodeBlock {
    CodeBlock* next;        // next block in a list (available list, caller's list, chunk list)
    CodeBlock* lower;       // the block just below in the same chunk
    CodeBlock* terminator;  // the chunk's terminator; null on a terminator
    uint8_t isFree;
    uint8_t isExec;  // on the terminator: the whole chunk is executable
    uint8_t reserved[6];
    uint8_t* end;  // first byte after the code, the next block's header

    uint8_t* start() { return reinterpret_cast<uint8_t*>(this) + sizeof(CodeBlock); }
    size_t size() { return static_cast<size_t>(end - start()); }
    static CodeBlock* headerOf(void* start) {
        return reinterpret_cast<CodeBlock*>(static_cast<uint8_t*>(start) - sizeof(CodeBlock));
    }
};
static_assert(sizeof(CodeBlock) == 40);

struct CodeBlockList {
    CodeBlock* head = nullptr;
};

class CodeBlockAllocator {
public:
    static constexpr size_t kHeaderSize = sizeof(CodeBlock);
    static constexpr size_t kMinimumBlock = 78;     // header and 38 code bytes
    static constexpr size_t kLargestUnlisted = 37;  // free blocks this small stay off the list
    static constexpr size_t kSplitMargin = 118;     // carve exactly when this much more is free
    static constexpr size_t kSmallestHole = 158;
    static constexpr size_t kChunkPages = 16;

    CodeBlockAllocator();
    ~CodeBlockAllocator();
    CodeBlockAllocator(const CodeBlockAllocator&) = delete;
    CodeBlockAllocator& operator=(const CodeBlockAllocator&) = delete;

    // A block of at most byteLimit code bytes (it may be less: the caller asks again when it
    // runs out). The block's chunk is writable on return.
    void alloc(size_t byteLimit, uint8_t*& start, uint8_t*& end);
    void free(uint8_t* start, uint8_t* end);
    void freeAll(CodeBlockList& list);
    void add(CodeBlockList& list, uint8_t* start, uint8_t* end);
    // Returns the unused part [holeStart, holeEnd) of a block and lists what stays in use.
    void addRemainder(CodeBlockList& list, uint8_t* start, uint8_t* end, uint8_t* holeStart, uint8_t* holeEnd);
    void markExec(CodeBlockList& list);
    void markAllExec();
    void flushICache(CodeBlockList& list);
    // Returns every chunk to the code memory.
    void reset();

    size_t totalAllocated() const { return m_totalAllocated; }
    size_t chunkSize() const { return m_chunkSize; }
    // Code bytes of every free block, listed or not; for tests and statistics.
    size_t freeBytes() const;
    size_t availableCount() const;
    // Calls visit(start, size) for every chunk.
    template <class Visit>
    void forEachChunk(Visit visit) const {
        for (CodeBlock* t = m_chunks; t != nullptr; t = t->next) {
            visit(chunkStartOf(t), m_chunkSize);
        }
    }

private:
    uint8_t* chunkStartOf(CodeBlock* terminator) const {
        return reinterpret_cast<uint8_t*>(terminator) + kHeaderSize - m_chunkSize;
    }
    void newChunk();
    void setExecutable(CodeBlock* terminator, bool executable);
    void unlinkAvailable(CodeBlock* block);
    void push(CodeBlock* block) {
        block->next = m_available;
        m_available = block;
    }

    CodeBlock* m_chunks = nullptr;     // terminators, linked through next
    CodeBlock* m_available = nullptr;  // free blocks larger than 37 bytes
    size_t m_totalAllocated = 0;
    size_t m_pageSize;
    size_t m_chunkSize;
};
