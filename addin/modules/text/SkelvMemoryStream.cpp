#include "modules/text/SkelvMemoryStream.h"

#include "modules/text/SkelvTable.h"

#include <cstring>

namespace {

// clang-format off
constexpr int32_t kRead16Beyond = 0x00310A06, kRead32Beyond = 0x00460A06, kEntryOutside = 0x00830A07;
constexpr int32_t kStreamAlloc = 0x00AE0A01, kNoFont = 0x00C80A07, kOpenWrongKind = 0x01870203;
// clang-format on

constexpr uint32_t kCollectionTag = SkelvTag('t', 't', 'c', 'f');
constexpr uint32_t kTrueTypeVersion = 0x00010000;
constexpr uint32_t kDirectoryHeaderSize = 12;
constexpr uint32_t kDirectoryEntrySize = 16;

uint32_t read16(SkelvError* error, const uint8_t* bytes, uint64_t length, uint64_t offset) {
    if (offset > length || length - offset < 2) {
        SkelvError_Set(error, kRead16Beyond);
        return 0;
    }
    return (uint32_t(bytes[offset]) << 8) | bytes[offset + 1];
}

uint32_t read32(SkelvError* error, const uint8_t* bytes, uint64_t length, uint64_t offset) {
    if (offset > length || length - offset < 4) {
        SkelvError_Set(error, kRead32Beyond);
        return 0;
    }
    const uint8_t* p = bytes + offset;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool knownSignature(uint32_t v) {
    return v == kTrueTypeVersion || v == SkelvTag('O', 'T', 'T', 'O') || v == SkelvTag('t', 'r', 'u', 'e') ||
           v == SkelvTag('t', 'y', 'p', '1');
}

SkelvMemoryStream* self(SkelvFontStream* stream) { return reinterpret_cast<SkelvMemoryStream*>(stream); }

// Finds the directory entry of tag; returns false when the table is absent.
bool findEntry(SkelvError* error, SkelvMemoryStream* s, uint32_t face, uint32_t tag, uint32_t* offset,
               uint32_t* length) {
    if (SkelvError_IsSet(error)) return false;
    SkelvContainerHeader header = SkelvContainer_Sniff(error, s->bytes, s->length, s->isCollection ? face : 0);
    if (SkelvError_IsSet(error) || header.sfntVersion == 0) return false;
    for (uint32_t i = 0; i < header.tableCount; ++i) {
        uint64_t entry = uint64_t(header.directoryOffset) + kDirectoryHeaderSize + uint64_t(kDirectoryEntrySize) * i;
        uint32_t entryTag = read32(error, s->bytes, s->length, entry);
        if (SkelvError_IsSet(error)) return false;
        if (entryTag == tag) {
            *offset = read32(error, s->bytes, s->length, entry + 8);
            *length = read32(error, s->bytes, s->length, entry + 12);
            return !SkelvError_IsSet(error);
        }
    }
    return false;
}

const uint8_t* getTableData(SkelvError* error, SkelvFontStream* stream, uint32_t face, uint32_t tag, uint64_t* length) {
    SkelvMemoryStream* s = self(stream);
    uint32_t offset = 0, size = 0;
    if (!findEntry(error, s, face, tag, &offset, &size)) return nullptr;
    if (offset >= s->length || s->length - offset < size) {
        SkelvError_Set(error, kEntryOutside);
        return nullptr;
    }
    if (length) *length = size;
    return s->bytes + offset;
}

int32_t hasTable(SkelvError* error, SkelvFontStream* stream, uint32_t face, uint32_t tag) {
    uint32_t offset = 0, size = 0;
    return findEntry(error, self(stream), face, tag, &offset, &size) ? 1 : 0;
}

uint64_t getTableLength(SkelvError* error, SkelvFontStream* stream, uint32_t face, uint32_t tag) {
    uint32_t offset = 0, size = 0;
    return findEntry(error, self(stream), face, tag, &offset, &size) ? size : 0;
}

SkelvTable* openTable(SkelvHostOps* ops, SkelvError* error, SkelvFontStream* stream, uint32_t face, uint32_t tag) {
    if (stream->accessKind != 0) {
        SkelvError_Set(error, kOpenWrongKind);
        return nullptr;
    }
    if (!hasTable(error, stream, face, tag)) return nullptr;
    return SkelvMemoryTable_Create(ops, error, stream, face, tag);
}

void purge(SkelvFontStream*) {}

void destroy(SkelvFontStream* stream) {
    SkelvMemoryStream* s = self(stream);
    SkelvFree(s->hostOps, s);
}

}  // namespace

SkelvContainerHeader SkelvContainer_Sniff(SkelvError* error, const uint8_t* bytes, uint64_t length, uint32_t face) {
    SkelvContainerHeader header{};
    uint32_t signature = read32(error, bytes, length, 0);
    header.fontCount = 1;
    if (signature == kCollectionTag) {
        header.isCollection = 1;
        header.fontCount = read32(error, bytes, length, 8);
        header.directoryOffset = face < header.fontCount ? read32(error, bytes, length, 12 + 4 * uint64_t(face)) : 0;
        signature = read32(error, bytes, length, header.directoryOffset);
    }
    if (knownSignature(signature)) {
        header.face = face;
        header.sfntVersion = signature;
        header.tableCount = uint16_t(read16(error, bytes, length, uint64_t(header.directoryOffset) + 4));
    } else {
        header.directoryOffset = 0;
    }
    if (SkelvError_IsSet(error)) header.fontCount = 0;  // the header itself is unreadable
    return header;
}

SkelvFontStream* SkelvMemoryStream_Create(SkelvHostOps* ops, SkelvError* error, const uint8_t* bytes, uint64_t length,
                                          int32_t isSystemFont, uint32_t* fontCount) {
    if (SkelvError_IsSet(error)) return nullptr;
    if (!bytes) length = 0;
    SkelvContainerHeader header = SkelvContainer_Sniff(error, bytes, length, 0);
    if (fontCount) *fontCount = header.fontCount;
    if (header.fontCount == 0) {
        SkelvError_Set(error, kNoFont);
        return nullptr;
    }
    auto* s = static_cast<SkelvMemoryStream*>(SkelvAlloc(ops, error, sizeof(SkelvMemoryStream), kStreamAlloc));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof(*s));
    s->stream.isSystemFont = isSystemFont;
    s->stream.accessKind = 0;
    s->stream.GetTableData = getTableData;
    s->stream.HasTable = hasTable;
    s->stream.GetTableLength = getTableLength;
    s->stream.OpenTable = openTable;
    s->stream.Purge = purge;
    s->stream.Destroy = destroy;
    s->stream.ops = ops;
    s->hostOps = ops;
    s->bytes = bytes;
    s->length = length;
    s->isCollection = header.isCollection;
    return &s->stream;
}
