// The compiler's arena and bit sets, and the code block allocator over the page heap's code
// memory: carving, merging, returned holes, and the rule that no page is writable and
// executable at once.
#include "vm/lir/CodeBlockAllocator.h"
#include "vm/lir/JitArena.h"
#include "vm/lir/JitBitSet.h"

#include "vm/memory/GCHeap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(JitArenaTest, AllocationsAreAlignedAndChunksHoldAtLeast2000Bytes) {
    JitArena arena;
    auto* first = static_cast<uint8_t*>(arena.alloc(3));
    auto* second = static_cast<uint8_t*>(arena.alloc(5));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    EXPECT_EQ(second - first, 8);
    EXPECT_EQ(arena.chunkCount(), 1u);
    // The rest of the 2000-byte chunk serves later requests; a large request takes its own.
    arena.alloc(1900);
    EXPECT_EQ(arena.chunkCount(), 1u);
    EXPECT_EQ(arena.reservedBytes(), JitArena::kMinimumChunkPayload + JitArena::kChunkHeader);
    auto* large = static_cast<uint8_t*>(arena.alloc(5000));
    std::memset(large, 0xAB, 5000);
    EXPECT_EQ(arena.chunkCount(), 2u);
    // Both chunks counted, the large one with its alignment slack.
    EXPECT_EQ(arena.reservedBytes(), 2000u + 16u + 5000u + 7u + 16u);
    arena.reset();
    EXPECT_EQ(arena.chunkCount(), 0u);
    EXPECT_EQ(arena.reservedBytes(), 0u);
    EXPECT_NE(arena.alloc(8), nullptr);
}

TEST(JitBitSetTest, GrowsByDoublingAndMergesSets) {
    JitArena arena;
    JitBitSet bits(arena, 1);
    EXPECT_EQ(bits.wordCount(), 1);
    bits.set(3);
    bits.set(200);
    EXPECT_EQ(bits.wordCount(), 4);
    EXPECT_TRUE(bits.get(3));
    EXPECT_TRUE(bits.get(200));
    EXPECT_FALSE(bits.get(199));
    EXPECT_FALSE(bits.get(5000));

    JitBitSet other(arena, 64);
    other.set(3);
    EXPECT_FALSE(other.setFrom(bits) == false);
    EXPECT_TRUE(other.get(200));
    EXPECT_EQ(other.wordCount(), 4);
    EXPECT_FALSE(other.setFrom(bits));  // nothing new
    other.reset();
    EXPECT_FALSE(other.get(3));
}

class CodeBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
        allocator = std::make_unique<CodeBlockAllocator>();
    }
    void TearDown() override {
        allocator.reset();
        zvm::GCHeap::destroy();
    }
    struct Block {
        uint8_t* start;
        uint8_t* end;
        size_t size() const { return static_cast<size_t>(end - start); }
    };
    Block alloc(size_t limit) {
        Block block{};
        allocator->alloc(limit, block.start, block.end);
        return block;
    }
    // Code bytes a fresh chunk offers: the chunk less the terminator and one header.
    size_t freshSize() const { return allocator->chunkSize() - 2 * CodeBlockAllocator::kHeaderSize; }

    std::unique_ptr<CodeBlockAllocator> allocator;
};

TEST_F(CodeBlockTest, CarvesTheLimitOrTheMinimumBlock) {
    Block first = alloc(100);
    EXPECT_EQ(first.size(), 100u);
    EXPECT_EQ(allocator->totalAllocated(), allocator->chunkSize());
    size_t left = freshSize() - 100 - CodeBlockAllocator::kHeaderSize;
    EXPECT_EQ(allocator->freeBytes(), left);
    // A limit just below the free block's size gives the minimum block.
    Block second = alloc(left - 1);
    EXPECT_EQ(second.size(), 38u);
    EXPECT_EQ(second.end, first.start - CodeBlockAllocator::kHeaderSize);
    // A limit above the block's size gives the whole block.
    Block third = alloc(1 << 20);
    EXPECT_EQ(third.size(), left - 38 - CodeBlockAllocator::kHeaderSize);
    EXPECT_EQ(allocator->freeBytes(), 0u);
    // The next request takes a new chunk.
    alloc(10);
    EXPECT_EQ(allocator->totalAllocated(), 2 * allocator->chunkSize());
}

TEST_F(CodeBlockTest, AdjacentFreeBlocksMergeInEitherOrder) {
    for (bool upperFirst : {true, false}) {
        SCOPED_TRACE(upperFirst ? "upper block freed first" : "lower block freed first");
        allocator->reset();
        Block upper = alloc(200);
        Block lower = alloc(300);
        Block fence = alloc(100);  // keeps the pair apart from the rest of the chunk
        ASSERT_EQ(lower.end, upper.start - CodeBlockAllocator::kHeaderSize);
        ASSERT_EQ(fence.end, lower.start - CodeBlockAllocator::kHeaderSize);
        if (upperFirst) {
            allocator->free(upper.start, upper.end);
            allocator->free(lower.start, lower.end);
        } else {
            allocator->free(lower.start, lower.end);
            allocator->free(upper.start, upper.end);
        }
        // The rest of the chunk and the merged pair.
        EXPECT_EQ(allocator->availableCount(), 2u);
        Block merged = alloc(1 << 20);
        EXPECT_EQ(merged.start, lower.start);
        EXPECT_EQ(merged.end, upper.end);
        EXPECT_EQ(merged.size(), 200u + 300u + CodeBlockAllocator::kHeaderSize);
    }
}

TEST_F(CodeBlockTest, FreeingEverythingLeavesOneBlockOverTheChunk) {
    Block a = alloc(100);
    Block b = alloc(100);
    Block c = alloc(100);
    allocator->free(b.start, b.end);
    allocator->free(a.start, a.end);
    allocator->free(c.start, c.end);
    EXPECT_EQ(allocator->availableCount(), 1u);
    EXPECT_EQ(allocator->freeBytes(), freshSize());
}

TEST_F(CodeBlockTest, ReturnedHolesOf158BytesOrMoreAreSplitOff) {
    struct Row {
        const char* name;
        size_t holeOffset;  // from the block's start
        size_t holeLength;  // to the block's end when 0
        size_t listed;      // blocks that stay in use
        bool freedSome;
    };
    const Row rows[] = {
        {"157 bytes at the end", 1000 - 157, 157, 1, false}, {"158 bytes at the end", 1000 - 158, 158, 1, true},
        {"157 bytes in the middle", 400, 157, 1, false},     {"158 bytes in the middle", 400, 158, 2, true},
        {"300 bytes at the start", 0, 300, 1, true},         {"the whole block", 0, 1000, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        allocator->reset();
        alloc(50);  // above the block, so that its end is not the chunk's end
        Block block = alloc(1000);
        alloc(50);  // below it, in use
        size_t freeBefore = allocator->freeBytes();
        CodeBlockList list;
        allocator->addRemainder(list, block.start, block.end, block.start + row.holeOffset,
                                block.start + row.holeOffset + row.holeLength);
        size_t listed = 0;
        for (CodeBlock* b = list.head; b != nullptr; b = b->next) {
            ++listed;
            EXPECT_EQ(b->isFree, 0);
        }
        EXPECT_EQ(listed, row.listed);
        EXPECT_EQ(allocator->freeBytes() > freeBefore, row.freedSome);
        if (row.freedSome) {
            // What stays in use lies outside the hole, give or take the rounding to 8 bytes.
            for (CodeBlock* b = list.head; b != nullptr; b = b->next) {
                EXPECT_TRUE(b->end <= block.start + row.holeOffset + 8 ||
                            b->start() + 8 >= block.start + row.holeOffset + row.holeLength);
            }
        }
        allocator->freeAll(list);
    }
}

// Mappings of /proc/self/maps that overlap [start, start + size), with their permissions.
std::vector<std::string> permissionsOver(const uint8_t* start, size_t size) {
    std::vector<std::string> result;
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) {
        return result;
    }
    char line[512];
    auto low = reinterpret_cast<uintptr_t>(start);
    uintptr_t high = low + size;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &from, &to, perms) == 3 && to > low && from < high) {
            result.emplace_back(perms);
        }
    }
    std::fclose(maps);
    return result;
}

void expectNeverWritableAndExecutable(const CodeBlockAllocator& allocator, const char* when) {
    SCOPED_TRACE(when);
    size_t chunks = 0;
    allocator.forEachChunk([&](uint8_t* start, size_t size) {
        ++chunks;
        std::vector<std::string> perms = permissionsOver(start, size);
        ASSERT_FALSE(perms.empty());
        for (const std::string& p : perms) {
            EXPECT_TRUE(p.substr(0, 3) == "rw-" || p.substr(0, 3) == "r-x") << p;
        }
    });
    EXPECT_GT(chunks, 0u);
}

// mov eax, imm32; ret
void writeReturn(uint8_t* code, int32_t value) {
    code[0] = 0xB8;
    std::memcpy(code + 1, &value, 4);
    code[5] = 0xC3;
}

TEST_F(CodeBlockTest, NoPageIsWritableAndExecutableDuringACompile) {
    CodeBlockList list;
    Block first = alloc(64);
    expectNeverWritableAndExecutable(*allocator, "after alloc");
    writeReturn(first.start, 42);
    allocator->add(list, first.start, first.end);
    allocator->markExec(list);
    expectNeverWritableAndExecutable(*allocator, "after markExec");
    EXPECT_EQ(reinterpret_cast<int (*)()>(first.start)(), 42);

    // A second method in the same chunk: the chunk turns writable, then executable again.
    Block second = alloc(64);
    expectNeverWritableAndExecutable(*allocator, "after a second alloc");
    writeReturn(second.start, 7);
    CodeBlockList secondList;
    allocator->add(secondList, second.start, second.end);
    allocator->markExec(secondList);
    expectNeverWritableAndExecutable(*allocator, "after the second markExec");
    EXPECT_EQ(reinterpret_cast<int (*)()>(second.start)(), 7);
    EXPECT_EQ(reinterpret_cast<int (*)()>(first.start)(), 42);

    allocator->freeAll(list);
    expectNeverWritableAndExecutable(*allocator, "after a free");
    allocator->markAllExec();
    EXPECT_EQ(reinterpret_cast<int (*)()>(second.start)(), 7);
    allocator->reset();
    EXPECT_EQ(allocator->totalAllocated(), 0u);
}

TEST_F(CodeBlockTest, AWriteIntoAnExecutableBlockDies) {
    EXPECT_DEATH(
        {
            Block block = alloc(64);
            writeReturn(block.start, 1);
            CodeBlockList list;
            allocator->add(list, block.start, block.end);
            allocator->markExec(list);
            block.start[0] = 0x90;
        },
        "");
}

}  // namespace
