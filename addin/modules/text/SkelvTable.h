// The table readers: the memory reader (over a memory stream's table, or over a plain block) and
// the paged reader (over a stream that copies tables out). Every read checks its own bounds.
#pragma once

#include "modules/text/Skelv.h"

// A reader over a table of a memory stream; the table's address is fetched on first access.
SkelvTable* SkelvMemoryTable_Create(SkelvHostOps* ops, SkelvError* error, SkelvFontStream* stream, uint32_t face,
                                    uint32_t tag);

// A reader over a plain block (no stream, no Purge slot); length must not be negative.
SkelvTable* SkelvTable_CreateOverMemory(SkelvHostOps* ops, SkelvError* error, const uint8_t* address, int64_t length);

// A reader over an access-kind-1 stream: up to pageLimit pages of pageSize bytes, most recently
// used first (pageSize all ones: the whole table in one page).
SkelvTable* SkelvPagedTable_Create(SkelvHostOps* ops, SkelvError* error, SkelvFontStream* stream, uint32_t face,
                                   uint32_t tag, uint32_t pageLimit, uint64_t pageSize);

// Whether the reader's MapRange hands out the table's own bytes (the memory reader) rather than a
// copy (the paged reader).
bool SkelvTable_MapsInPlace(const SkelvTable* table);
