#include "modules/text/SkelvTable.h"

#include <cstring>

namespace {

// clang-format off
constexpr int32_t kMemU8Outside = 0x00780206, kMemU8NoData = 0x00720206;
constexpr int32_t kMemU16NoData = 0x008E0206, kMemU16Outside = 0x00940206;
constexpr int32_t kMemU24NoData = 0x00CA0206, kMemU24Outside = 0x00D00206;
constexpr int32_t kMemU32NoData = 0x00E50206, kMemU32Outside = 0x00EB0206;
constexpr int32_t kMemMapNoData = 0x01390206, kMemMapOutside = 0x01450206;
constexpr int32_t kBlockNegative = 0x01C70203, kBlockAlloc = 0x01CD0201, kStreamReaderAlloc = 0x018D0201;
constexpr int32_t kPageRecordAlloc = 0x00B80301, kPageBufferAlloc = 0x00C20301, kPageNoBytes = 0x00E90306;
constexpr int32_t kPagedU8NoData = 0x010F0306, kPagedU8Outside = 0x01160306;
constexpr int32_t kPagedU16NoData = 0x012C0306, kPagedU16Outside = 0x01330306;
constexpr int32_t kPagedU24NoData = 0x014B0306, kPagedU24Outside = 0x01520306;
constexpr int32_t kPagedU32NoData = 0x01670306, kPagedU32Outside = 0x016E0306;
constexpr int32_t kPagedMapOutside = 0x02800306, kPagedMapAlloc = 0x028F0301, kPagedMapNoData = 0x02950306;
constexpr int32_t kPagedWrongKind = 0x02E30303, kPagedAlloc = 0x02F80301;
// clang-format on

constexpr uint64_t kUnknownLength = ~uint64_t(0);

struct Codes {
    int32_t noData;
    int32_t outside;
};

uint32_t bigEndian(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// ---- memory reader ----

struct MemoryTable {
    SkelvTable slots;
    SkelvFontStream* stream;  // null over a plain block
    uint32_t face;
    uint32_t tag;
    SkelvHostOps* ops;
    const uint8_t* data;
    uint64_t length;
    int32_t mapped;
};

bool memoryFetch(MemoryTable* t, SkelvError* error) {
    if (t->data) return true;
    if (!t->stream) return false;
    uint64_t length = 0;
    const uint8_t* data = t->stream->GetTableData(error, t->stream, t->face, t->tag, &length);
    if (!data || SkelvError_IsSet(error)) return false;
    t->data = data;
    t->length = length;
    return true;
}

const uint8_t* memoryAccess(SkelvTable* table, SkelvError* error, uint64_t offset, int n, Codes codes) {
    auto* t = reinterpret_cast<MemoryTable*>(table);
    if (!memoryFetch(t, error)) {
        SkelvError_Set(error, codes.noData);
        return nullptr;
    }
    if (offset > t->length || t->length - offset < uint64_t(n)) {
        SkelvError_Set(error, codes.outside);
        return nullptr;
    }
    return t->data + offset;
}

void memoryRelease(SkelvTable* table) {
    auto* t = reinterpret_cast<MemoryTable*>(table);
    SkelvFree(t->ops, t);
}
// The readers run once for every field the layout code reads: a table already fetched is read
// in place, and only a miss goes through memoryAccess for its error.
template <int N>
inline __attribute__((always_inline)) uint32_t memoryRead(SkelvTable* table, SkelvError* e, uint64_t o, Codes codes) {
    const auto* t = reinterpret_cast<const MemoryTable*>(table);
    if (t->data && o <= t->length && t->length - o >= uint64_t(N)) [[likely]]
        return bigEndian(t->data + o, N);
    const uint8_t* p = memoryAccess(table, e, o, N, codes);
    return p ? bigEndian(p, N) : 0;
}
uint32_t memoryU8(SkelvTable* t, SkelvError* e, uint64_t o) {
    return memoryRead<1>(t, e, o, {kMemU8NoData, kMemU8Outside});
}
int32_t memoryS8(SkelvTable* t, SkelvError* e, uint64_t o) { return int8_t(memoryU8(t, e, o)); }
uint32_t memoryU16(SkelvTable* t, SkelvError* e, uint64_t o) {
    return memoryRead<2>(t, e, o, {kMemU16NoData, kMemU16Outside});
}
int32_t memoryS16(SkelvTable* t, SkelvError* e, uint64_t o) { return int16_t(memoryU16(t, e, o)); }
uint32_t memoryU24(SkelvTable* t, SkelvError* e, uint64_t o) {
    return memoryRead<3>(t, e, o, {kMemU24NoData, kMemU24Outside});
}
uint32_t memoryU32(SkelvTable* t, SkelvError* e, uint64_t o) {
    return memoryRead<4>(t, e, o, {kMemU32NoData, kMemU32Outside});
}
int32_t memoryS32(SkelvTable* t, SkelvError* e, uint64_t o) { return int32_t(memoryU32(t, e, o)); }

void memoryUnmap(SkelvTable* table, SkelvTableRange* range) {
    auto* t = reinterpret_cast<MemoryTable*>(table);
    if (!range || !range->owner) return;
    range->owner = nullptr;
    range->data = nullptr;
    if (t->mapped > 0) --t->mapped;
}

const uint8_t* memoryMap(SkelvTable* table, SkelvError* error, SkelvTableRange* range) {
    auto* t = reinterpret_cast<MemoryTable*>(table);
    if (!range) return nullptr;
    if (range->owner) memoryUnmap(table, range);
    range->data = nullptr;
    if (!memoryFetch(t, error)) {
        SkelvError_Set(error, kMemMapNoData);
        range->length = 0;
        return nullptr;
    }
    if (range->offset > t->length) {
        SkelvError_Set(error, kMemMapOutside);
        range->length = 0;
        return nullptr;
    }
    uint64_t rest = t->length - range->offset;
    if (range->length > rest) range->length = rest;
    if (range->length == 0) return nullptr;
    range->data = t->data + range->offset;
    range->owner = t;
    ++t->mapped;
    return range->data;
}

void memoryPurge(SkelvTable* table) {
    auto* t = reinterpret_cast<MemoryTable*>(table);
    if (t->stream && t->mapped == 0) t->data = nullptr;
}

uint64_t memoryLength(SkelvTable* table) {
    auto* t = reinterpret_cast<MemoryTable*>(table);
    if (t->length == kUnknownLength && t->stream) {
        SkelvError privateSlot = 0;
        t->length = t->stream->GetTableLength(&privateSlot, t->stream, t->face, t->tag);
    }
    return t->length == kUnknownLength ? 0 : t->length;
}

MemoryTable* newMemoryTable(SkelvHostOps* ops, SkelvError* error, int32_t allocCode) {
    auto* t = static_cast<MemoryTable*>(SkelvAlloc(ops, error, sizeof(MemoryTable), allocCode));
    if (!t) return nullptr;
    std::memset(t, 0, sizeof(*t));
    t->slots = {memoryRelease, memoryU8,  memoryS8,  memoryU16,   memoryS16, memoryU24,
                memoryU32,     memoryS32, memoryMap, memoryUnmap, nullptr,   memoryLength};
    t->ops = ops;
    t->length = kUnknownLength;
    return t;
}

// ---- paged reader ----

struct Page {
    uint64_t start;
    uint64_t end;
    uint8_t* buffer;
    Page* prev;
    Page* next;
};

struct PagedTable {
    SkelvTable slots;
    SkelvFontStream* stream;
    uint32_t face;
    uint32_t tag;
    SkelvHostOps* ops;
    uint64_t length;
    Page* head;
    uint64_t pageSize;
    uint32_t pageCount;
    uint32_t pageLimit;
    int32_t mapped;
    uint32_t loads;
};

void unlinkPage(PagedTable* t, Page* p) {
    if (p->prev)
        p->prev->next = p->next;
    else
        t->head = p->next;
    if (p->next) p->next->prev = p->prev;
    p->prev = p->next = nullptr;
}

void pushFront(PagedTable* t, Page* p) {
    p->prev = nullptr;
    p->next = t->head;
    if (t->head) t->head->prev = p;
    t->head = p;
}

void freePages(PagedTable* t) {
    while (t->head) {
        Page* p = t->head;
        unlinkPage(t, p);
        SkelvFree(t->ops, p->buffer);
        SkelvFree(t->ops, p);
    }
    t->pageCount = 0;
}

uint64_t pagedTableLength(PagedTable* t, SkelvError* error) {
    if (t->length == kUnknownLength) {
        uint64_t length = kSkelvWholeLength;
        t->stream->ReadTable(error, t->stream, t->face, t->tag, 0, &length, nullptr);
        t->length = length == kSkelvWholeLength ? 0 : length;
    }
    return t->length;
}

uint64_t effectivePageSize(PagedTable* t) {
    if (t->pageSize == kSkelvWholeLength || t->pageSize == 0) return t->length ? t->length : 1;
    return t->pageSize;
}

// Makes sure a page covering offset is loaded and first in the list; null on failure.
Page* loadPage(PagedTable* t, SkelvError* error, uint64_t offset) {
    if (SkelvError_IsSet(error)) return nullptr;
    pagedTableLength(t, error);
    for (Page* p = t->head; p; p = p->next) {
        if (offset >= p->start && offset < p->end) {
            unlinkPage(t, p);
            pushFront(t, p);
            return p;
        }
    }
    if (offset >= t->length) return nullptr;
    uint64_t size = effectivePageSize(t);
    Page* p = nullptr;
    if (t->pageCount < t->pageLimit || !t->head) {
        p = static_cast<Page*>(SkelvAlloc(t->ops, error, sizeof(Page), kPageRecordAlloc));
        if (!p) return nullptr;
        std::memset(p, 0, sizeof(*p));
        p->buffer = static_cast<uint8_t*>(SkelvAlloc(t->ops, error, size, kPageBufferAlloc));
        if (!p->buffer) {
            SkelvFree(t->ops, p);
            return nullptr;
        }
        ++t->pageCount;
        pushFront(t, p);
    } else {
        p = t->head;
        while (p->next) p = p->next;
        unlinkPage(t, p);
        pushFront(t, p);
    }
    uint64_t start = offset / size * size;
    uint64_t length = size;
    if (length > t->length - start) length = t->length - start;
    uint64_t delivered = 0;
    if (t->stream->BeginAccess(error, t->stream)) {
        delivered = length;
        t->stream->ReadTable(error, t->stream, t->face, t->tag, start, &delivered, p->buffer);
        if (t->stream->EndAccess) t->stream->EndAccess(error, t->stream);
    }
    if (delivered == 0 || delivered > length || SkelvError_IsSet(error)) {
        SkelvError_Set(error, kPageNoBytes);
        unlinkPage(t, p);
        SkelvFree(t->ops, p->buffer);
        SkelvFree(t->ops, p);
        --t->pageCount;
        return nullptr;
    }
    p->start = start;
    p->end = start + delivered;
    ++t->loads;
    return p;
}

// Copies n bytes at offset out of the pages; false (with the right code) when it cannot.
bool pagedRead(PagedTable* t, SkelvError* error, uint64_t offset, uint64_t n, uint8_t* out, Codes codes) {
    for (uint64_t i = 0; i < n; ++i) {
        Page* p = loadPage(t, error, offset + i);
        if (!p) {
            SkelvError_Set(error, codes.noData);
            return false;
        }
        out[i] = p->buffer[offset + i - p->start];
    }
    return true;
}

uint32_t pagedValue(SkelvTable* table, SkelvError* error, uint64_t offset, int n, Codes codes) {
    auto* t = reinterpret_cast<PagedTable*>(table);
    uint64_t length = pagedTableLength(t, error);
    if (offset > length || length - offset < uint64_t(n)) {
        SkelvError_Set(error, codes.outside);
        return 0;
    }
    uint8_t bytes[4];
    if (!pagedRead(t, error, offset, uint64_t(n), bytes, codes)) return 0;
    return bigEndian(bytes, n);
}

void pagedRelease(SkelvTable* table) {
    auto* t = reinterpret_cast<PagedTable*>(table);
    if (t->mapped == 0) freePages(t);
    SkelvFree(t->ops, t);
}
uint32_t pagedU8(SkelvTable* t, SkelvError* e, uint64_t o) {
    return pagedValue(t, e, o, 1, {kPagedU8NoData, kPagedU8Outside});
}
int32_t pagedS8(SkelvTable* t, SkelvError* e, uint64_t o) { return int8_t(pagedU8(t, e, o)); }
uint32_t pagedU16(SkelvTable* t, SkelvError* e, uint64_t o) {
    return pagedValue(t, e, o, 2, {kPagedU16NoData, kPagedU16Outside});
}
int32_t pagedS16(SkelvTable* t, SkelvError* e, uint64_t o) { return int16_t(pagedU16(t, e, o)); }
uint32_t pagedU24(SkelvTable* t, SkelvError* e, uint64_t o) {
    return pagedValue(t, e, o, 3, {kPagedU24NoData, kPagedU24Outside});
}
uint32_t pagedU32(SkelvTable* t, SkelvError* e, uint64_t o) {
    return pagedValue(t, e, o, 4, {kPagedU32NoData, kPagedU32Outside});
}
int32_t pagedS32(SkelvTable* t, SkelvError* e, uint64_t o) { return int32_t(pagedU32(t, e, o)); }

void pagedUnmap(SkelvTable* table, SkelvTableRange* range) {
    auto* t = reinterpret_cast<PagedTable*>(table);
    if (!range || !range->owner) return;
    SkelvFree(t->ops, const_cast<uint8_t*>(range->data));
    range->owner = nullptr;
    range->data = nullptr;
    if (t->mapped > 0) --t->mapped;
}

const uint8_t* pagedMap(SkelvTable* table, SkelvError* error, SkelvTableRange* range) {
    auto* t = reinterpret_cast<PagedTable*>(table);
    if (!range) return nullptr;
    if (range->owner) pagedUnmap(table, range);
    range->data = nullptr;
    uint64_t length = pagedTableLength(t, error);
    if (range->offset > length) {
        SkelvError_Set(error, kPagedMapOutside);
        range->length = 0;
        return nullptr;
    }
    uint64_t rest = length - range->offset;
    if (range->length > rest) range->length = rest;
    if (range->length == 0) return nullptr;
    auto* buffer = static_cast<uint8_t*>(SkelvAlloc(t->ops, error, range->length, kPagedMapAlloc));
    if (!buffer) {
        range->length = 0;
        return nullptr;
    }
    if (!pagedRead(t, error, range->offset, range->length, buffer, {kPagedMapNoData, kPagedMapOutside})) {
        SkelvFree(t->ops, buffer);
        range->length = 0;
        return nullptr;
    }
    range->data = buffer;
    range->owner = t;
    ++t->mapped;
    return buffer;
}

void pagedPurge(SkelvTable* table) {
    auto* t = reinterpret_cast<PagedTable*>(table);
    if (t->mapped == 0) freePages(t);
}

uint64_t pagedLength(SkelvTable* table) {
    auto* t = reinterpret_cast<PagedTable*>(table);
    SkelvError privateSlot = 0;
    return pagedTableLength(t, &privateSlot);
}

}  // namespace

SkelvTable* SkelvMemoryTable_Create(SkelvHostOps* ops, SkelvError* error, SkelvFontStream* stream, uint32_t face,
                                    uint32_t tag) {
    MemoryTable* t = newMemoryTable(ops, error, kStreamReaderAlloc);
    if (!t) return nullptr;
    t->stream = stream;
    t->face = face;
    t->tag = tag;
    t->slots.Purge = memoryPurge;
    return &t->slots;
}

SkelvTable* SkelvTable_CreateOverMemory(SkelvHostOps* ops, SkelvError* error, const uint8_t* address, int64_t length) {
    if (length < 0) {
        SkelvError_Set(error, kBlockNegative);
        return nullptr;
    }
    MemoryTable* t = newMemoryTable(ops, error, kBlockAlloc);
    if (!t) return nullptr;
    t->data = address;
    t->length = uint64_t(length);
    if (!address) t->length = 0;
    return &t->slots;
}

SkelvTable* SkelvPagedTable_Create(SkelvHostOps* ops, SkelvError* error, SkelvFontStream* stream, uint32_t face,
                                   uint32_t tag, uint32_t pageLimit, uint64_t pageSize) {
    if (!stream || stream->accessKind != 1 || !stream->ReadTable) {
        SkelvError_Set(error, kPagedWrongKind);
        return nullptr;
    }
    auto* t = static_cast<PagedTable*>(SkelvAlloc(ops, error, sizeof(PagedTable), kPagedAlloc));
    if (!t) return nullptr;
    std::memset(t, 0, sizeof(*t));
    t->slots = {pagedRelease, pagedU8,  pagedS8,  pagedU16,   pagedS16,   pagedU24,
                pagedU32,     pagedS32, pagedMap, pagedUnmap, pagedPurge, pagedLength};
    t->stream = stream;
    t->face = face;
    t->tag = tag;
    t->ops = ops;
    t->length = kUnknownLength;
    t->pageSize = pageSize;
    t->pageLimit = pageLimit ? pageLimit : 1;
    return &t->slots;
}

bool SkelvTable_MapsInPlace(const SkelvTable* table) { return table && table->Release == memoryRelease; }
