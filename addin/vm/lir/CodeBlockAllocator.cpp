#include "vm/lir/CodeBlockAllocator.h"

#include "vm/memory/CodeMemory.h"
#include "vm/memory/VMPlatform.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A broken link means the allocator's own bookkeeping is corrupt: nothing can be trusted after.
[[noreturn]] void brokenLinks(const char* what) {
    std::fprintf(stderr, "CodeBlockAllocator: broken block links (%s)\n", what);
    std::abort();
}

CodeBlock* blockAt(uint8_t* address) { return reinterpret_cast<CodeBlock*>(address); }

}  // namespace

CodeBlockAllocator::CodeBlockAllocator()
    : m_pageSize(zvm::VMPlatform::getGlobalWord()), m_chunkSize(kChunkPages * zvm::VMPlatform::getGlobalWord()) {}

CodeBlockAllocator::~CodeBlockAllocator() { reset(); }

void CodeBlockAllocator::newChunk() {
    auto* memory = static_cast<uint8_t*>(zvm::codeMemoryAlloc(m_chunkSize));
    m_totalAllocated += m_chunkSize;
    CodeBlock* terminator = blockAt(memory + m_chunkSize - kHeaderSize);
    CodeBlock* block = blockAt(memory);
    terminator->lower = block;
    terminator->terminator = nullptr;
    terminator->isFree = 0;
    terminator->isExec = 0;
    terminator->end = nullptr;
    terminator->next = m_chunks;
    m_chunks = terminator;
    block->lower = nullptr;
    block->terminator = terminator;
    block->isFree = 1;
    block->isExec = 0;
    block->end = reinterpret_cast<uint8_t*>(terminator);
    push(block);
}

void CodeBlockAllocator::setExecutable(CodeBlock* terminator, bool executable) {
    if ((terminator->isExec != 0) == executable) {
        return;
    }
    // The flag lives in the chunk: it is written while the chunk is writable.
    if (executable) {
        terminator->isExec = 1;
        zvm::codeMemorySetExecutable(chunkStartOf(terminator), m_chunkSize, true);
    } else {
        zvm::codeMemorySetExecutable(chunkStartOf(terminator), m_chunkSize, false);
        terminator->isExec = 0;
    }
}

void CodeBlockAllocator::alloc(size_t byteLimit, uint8_t*& start, uint8_t*& end) {
    if (m_available == nullptr) {
        newChunk();
    }
    CodeBlock* block = m_available;
    setExecutable(block->terminator, false);
    m_available = block->next;
    size_t size = block->size();
    if (byteLimit < size) {
        size_t carve = size >= byteLimit + kSplitMargin ? byteLimit + kHeaderSize : kMinimumBlock;
        // A block too small to leave a header below the carved part is handed out whole.
        if (size >= carve) {
            CodeBlock* above = blockAt(block->end);
            if (above->lower != block) {
                brokenLinks("block above does not point back");
            }
            CodeBlock* terminator = block->terminator;
            if (terminator->end != nullptr || terminator->terminator != nullptr) {
                brokenLinks("terminator");
            }
            CodeBlock* upper = blockAt(block->end - carve);
            upper->lower = block;
            upper->terminator = terminator;
            upper->isExec = 0;
            upper->end = block->end;
            above->lower = upper;
            block->end = reinterpret_cast<uint8_t*>(upper);
            if (block->size() > kLargestUnlisted) {
                push(block);
            }
            block = upper;
        }
    }
    block->isFree = 0;
    block->next = nullptr;
    start = block->start();
    end = block->end;
}

void CodeBlockAllocator::unlinkAvailable(CodeBlock* block) {
    CodeBlock* previous = nullptr;
    CodeBlock* current = m_available;
    while (current != nullptr && current != block) {
        previous = current;
        current = current->next;
    }
    if (current == nullptr) {
        brokenLinks("free block missing from the available list");
    }
    if (previous == nullptr) {
        m_available = block->next;
    } else {
        previous->next = block->next;
    }
}

void CodeBlockAllocator::free(uint8_t* start, uint8_t* end) {
    CodeBlock* block = CodeBlock::headerOf(start);
    if (block->end != end || block->isFree != 0 || block->terminator == nullptr) {
        brokenLinks("freed range is not a block in use");
    }
    // The headers are written below: an executable chunk turns writable first.
    setExecutable(block->terminator, false);
    bool listed = false;
    CodeBlock* lower = block->lower;
    if (lower != nullptr && lower->isFree != 0) {
        if (lower->end != reinterpret_cast<uint8_t*>(block)) {
            brokenLinks("lower neighbour");
        }
        listed = lower->size() > kLargestUnlisted;
        CodeBlock* above = blockAt(block->end);
        if (above->lower != block) {
            brokenLinks("block above does not point back");
        }
        lower->end = block->end;
        above->lower = lower;
        block = lower;
    }
    CodeBlock* above = blockAt(block->end);
    if (above->terminator != nullptr && above->isFree != 0) {
        if (above->lower != block) {
            brokenLinks("upper neighbour");
        }
        if (above->size() > kLargestUnlisted) {
            unlinkAvailable(above);
        }
        CodeBlock* beyond = blockAt(above->end);
        if (beyond->lower != above) {
            brokenLinks("block beyond does not point back");
        }
        block->end = above->end;
        beyond->lower = block;
    }
    block->isFree = 1;
    if (!listed && block->size() > kLargestUnlisted) {
        push(block);
    }
}

void CodeBlockAllocator::freeAll(CodeBlockList& list) {
    CodeBlock* block = list.head;
    list.head = nullptr;
    while (block != nullptr) {
        CodeBlock* next = block->next;
        free(block->start(), block->end);
        block = next;
    }
}

void CodeBlockAllocator::add(CodeBlockList& list, uint8_t* start, uint8_t*) {
    CodeBlock* block = CodeBlock::headerOf(start);
    block->next = list.head;
    list.head = block;
}

void CodeBlockAllocator::addRemainder(CodeBlockList& list, uint8_t* start, uint8_t* end, uint8_t* holeStart,
                                      uint8_t* holeEnd) {
    auto roundUp = [](uint8_t* p) {
        return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t{7});
    };
    auto roundDown = [](uint8_t* p) {
        return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{7});
    };
    holeStart = holeStart < start ? start : holeStart;
    holeEnd = holeEnd > end ? end : holeEnd;
    if (holeEnd <= holeStart || static_cast<size_t>(holeEnd - holeStart) < kSmallestHole) {
        add(list, start, end);
        return;
    }
    bool atStart = holeStart == start;
    bool atEnd = holeEnd == end;
    if (atStart && atEnd) {
        free(start, end);
        return;
    }
    // Inner edges move to 8-byte boundaries; the block's own edges stay where they are.
    if (!atStart) {
        holeStart = roundUp(holeStart);
    }
    if (!atEnd) {
        holeEnd = roundDown(holeEnd);
    }
    CodeBlock* block = CodeBlock::headerOf(start);
    CodeBlock* terminator = block->terminator;
    setExecutable(terminator, false);
    // Splits block at address into [block, header at address) and a new block there.
    auto splitAt = [terminator](CodeBlock* lowerPart, uint8_t* address) {
        CodeBlock* upper = blockAt(address);
        CodeBlock* above = blockAt(lowerPart->end);
        if (above->lower != lowerPart) {
            brokenLinks("block above does not point back");
        }
        upper->lower = lowerPart;
        upper->terminator = terminator;
        upper->isFree = 0;
        upper->isExec = 0;
        upper->next = nullptr;
        upper->end = lowerPart->end;
        above->lower = upper;
        lowerPart->end = address;
        return upper;
    };
    if (atStart) {
        // Free part below, used part from holeEnd.
        CodeBlock* used = splitAt(block, holeEnd - kHeaderSize);
        add(list, used->start(), used->end);
        free(block->start(), block->end);
    } else if (atEnd) {
        CodeBlock* unused = splitAt(block, holeStart);
        add(list, block->start(), block->end);
        free(unused->start(), unused->end);
    } else {
        CodeBlock* unused = splitAt(block, holeStart);
        CodeBlock* used = splitAt(unused, holeEnd - kHeaderSize);
        add(list, block->start(), block->end);
        add(list, used->start(), used->end);
        free(unused->start(), unused->end);
    }
}

void CodeBlockAllocator::markExec(CodeBlockList& list) {
    for (CodeBlock* block = list.head; block != nullptr; block = block->next) {
        setExecutable(block->terminator, true);
    }
}

void CodeBlockAllocator::markAllExec() {
    for (CodeBlock* terminator = m_chunks; terminator != nullptr; terminator = terminator->next) {
        setExecutable(terminator, true);
    }
}

void CodeBlockAllocator::flushICache(CodeBlockList&) {
    // x86-64 keeps its instruction caches coherent with stores.
}

void CodeBlockAllocator::reset() {
    while (m_chunks != nullptr) {
        CodeBlock* terminator = m_chunks;
        m_chunks = terminator->next;
        setExecutable(terminator, false);
        zvm::codeMemoryFree(chunkStartOf(terminator), m_chunkSize);
        m_totalAllocated -= m_chunkSize;
    }
    m_available = nullptr;
}

size_t CodeBlockAllocator::freeBytes() const {
    size_t bytes = 0;
    for (CodeBlock* terminator = m_chunks; terminator != nullptr; terminator = terminator->next) {
        for (CodeBlock* block = blockAt(chunkStartOf(terminator)); block != terminator; block = blockAt(block->end)) {
            if (block->isFree != 0) {
                bytes += block->size();
            }
        }
    }
    return bytes;
}

size_t CodeBlockAllocator::availableCount() const {
    size_t count = 0;
    for (CodeBlock* block = m_available; block != nullptr; block = block->next) {
        ++count;
    }
    return count;
}
