// The text library's frame: the host operations table, the error slot with its code layout, the
// font stream, the table reader and its mapped ranges. Every other file of the library stands on
// these records; the library keeps no global state and allocates only through SkelvHostOps.
#pragma once

#include <cstdint>

typedef int32_t SkelvError;

// Error kinds (bits 0-7 of a code); the host interprets only these.
enum : int32_t {
    kSkelvOutOfMemory = 1,
    kSkelvLimitExceeded = 2,
    kSkelvBadArgument = 3,
    kSkelvUnsupported = 4,
    kSkelvMissingTable = 5,
    kSkelvReadPastEnd = 6,
    kSkelvBadData = 7,
    kSkelvGrowFailed = 14,
    kSkelvProgramFailed = 15,
    kSkelvSystemFailed = 16,
    kSkelvOverflow = 17,
};

// A code is site * 65536 + unit * 256 + kind.
constexpr int32_t SkelvErrorKind(int32_t code) { return code & 0xFF; }
constexpr int32_t SkelvErrorUnit(int32_t code) { return (code >> 8) & 0xFF; }

// Stores code when the slot is non-null and still holds 0: the first error wins.
void SkelvError_Set(SkelvError* slot, int32_t code);
inline bool SkelvError_IsSet(const SkelvError* slot) { return slot && *slot != 0; }

struct SkelvHostOps {
    void* (*Allocate)(SkelvHostOps* ops, uint64_t size);
    void* (*Reallocate)(SkelvHostOps* ops, void* block, uint64_t size);
    void (*Free)(SkelvHostOps* ops, void* block);
    int32_t (*GetOption)(SkelvHostOps* ops, int32_t option);
};

// Host options: 0 and 3 count only when answered 1, 2 when non-zero, 1 is kept as given.
int32_t SkelvHostOps_GetOption(SkelvHostOps* ops, int32_t option);

// Tags hold the four characters most significant byte first ('head' is 0x68656164).
constexpr uint32_t SkelvTag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

constexpr uint64_t kSkelvWholeLength = ~uint64_t(0);

struct SkelvTableRange {
    const uint8_t* data;  // out: first byte; null when nothing is mapped
    uint64_t length;      // in: wanted (kSkelvWholeLength: the rest); out: mapped
    uint64_t offset;      // in: offset in the table
    void* owner;          // non-null while mapped
};

struct SkelvTable {
    void (*Release)(SkelvTable* table);
    uint32_t (*ReadU8)(SkelvTable* table, SkelvError* error, uint64_t offset);
    int32_t (*ReadS8)(SkelvTable* table, SkelvError* error, uint64_t offset);
    uint32_t (*ReadU16)(SkelvTable* table, SkelvError* error, uint64_t offset);
    int32_t (*ReadS16)(SkelvTable* table, SkelvError* error, uint64_t offset);
    uint32_t (*ReadU24)(SkelvTable* table, SkelvError* error, uint64_t offset);
    uint32_t (*ReadU32)(SkelvTable* table, SkelvError* error, uint64_t offset);
    int32_t (*ReadS32)(SkelvTable* table, SkelvError* error, uint64_t offset);
    const uint8_t* (*MapRange)(SkelvTable* table, SkelvError* error, SkelvTableRange* range);
    void (*UnmapRange)(SkelvTable* table, SkelvTableRange* range);
    void (*Purge)(SkelvTable* table);  // null for readers over a plain memory block
    uint64_t (*GetLength)(SkelvTable* table);
};

struct SkelvFontStream {
    int32_t isSystemFont;
    int32_t accessKind;  // 0: tables handed out as pointers; 1: copied through ReadTable
    union {
        const uint8_t* (*GetTableData)(SkelvError* error, SkelvFontStream* stream, uint32_t face, uint32_t tag,
                                       uint64_t* length);
        int32_t (*BeginAccess)(SkelvError* error, SkelvFontStream* stream);
    };
    void (*ReadTable)(SkelvError* error, SkelvFontStream* stream, uint32_t face, uint32_t tag, uint64_t offset,
                      uint64_t* length, uint8_t* buffer);
    void (*EndAccess)(SkelvError* error, SkelvFontStream* stream);
    int32_t (*HasTable)(SkelvError* error, SkelvFontStream* stream, uint32_t face, uint32_t tag);
    uint64_t (*GetTableLength)(SkelvError* error, SkelvFontStream* stream, uint32_t face, uint32_t tag);
    SkelvTable* (*OpenTable)(SkelvHostOps* ops, SkelvError* error, SkelvFontStream* stream, uint32_t face,
                             uint32_t tag);
    void (*Purge)(SkelvFontStream* stream);
    void (*Destroy)(SkelvFontStream* stream);
    SkelvHostOps* ops;
};

struct SkelvFontRequest {
    const uint16_t* name;
    int32_t nameLength;
    int32_t bold;
    int32_t italic;
};

// Allocation helpers: a null result records code and returns null.
void* SkelvAlloc(SkelvHostOps* ops, SkelvError* error, uint64_t size, int32_t code);
void SkelvFree(SkelvHostOps* ops, void* block);
