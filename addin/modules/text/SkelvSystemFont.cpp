#include "modules/text/SkelvSystemFont.h"

#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvTable.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>

namespace {

// clang-format off
constexpr int32_t kCacheAlloc = 0x00251C01, kEntryAlloc = 0x00641C01, kNameAlloc = 0x006F1C01;
constexpr int32_t kNameConvert = 0x014B0710, kStreamAlloc = 0x01870701, kLengthTag = 0x00740707;
constexpr int32_t kReadTag = 0x00A30707, kNoTable = 0x00AB0705, kReadOffset = 0x00B20702;
constexpr int32_t kFileRead = 0x01900710;
// clang-format on

constexpr uint32_t kKnownTables[23] = {
    SkelvTag('B', 'A', 'S', 'E'), SkelvTag('C', 'F', 'F', ' '), SkelvTag('G', 'D', 'E', 'F'),
    SkelvTag('G', 'P', 'O', 'S'), SkelvTag('G', 'S', 'U', 'B'), SkelvTag('O', 'S', '/', '2'),
    SkelvTag('V', 'O', 'R', 'G'), SkelvTag('c', 'm', 'a', 'p'), SkelvTag('c', 'v', 't', ' '),
    SkelvTag('f', 'p', 'g', 'm'), SkelvTag('g', 'l', 'y', 'f'), SkelvTag('h', 'd', 'm', 'x'),
    SkelvTag('h', 'e', 'a', 'd'), SkelvTag('h', 'h', 'e', 'a'), SkelvTag('h', 'm', 't', 'x'),
    SkelvTag('k', 'e', 'r', 'n'), SkelvTag('l', 'o', 'c', 'a'), SkelvTag('m', 'a', 'x', 'p'),
    SkelvTag('n', 'a', 'm', 'e'), SkelvTag('p', 'o', 's', 't'), SkelvTag('p', 'r', 'e', 'p'),
    SkelvTag('v', 'h', 'e', 'a'), SkelvTag('v', 'm', 't', 'x'),
};

bool known(uint32_t tag) {
    for (uint32_t t : kKnownTables)
        if (t == tag) return true;
    return false;
}

// The platform's copy of the font: the file's bytes with a memory stream over them for the
// directory search (which checks every entry against the bytes).
struct SystemStream {
    SkelvFontStream stream;
    FcPattern* pattern;  // the matched font, referenced
    uint8_t* bytes;
    uint64_t size;
    uint32_t face;
    SkelvFontStream* memory;
};

SystemStream* self(SkelvFontStream* s) { return reinterpret_cast<SystemStream*>(s); }

const uint8_t* tableData(SystemStream* s, uint32_t tag, uint64_t* length) {
    SkelvError quiet = 0;
    *length = 0;
    if (!s->memory->HasTable(&quiet, s->memory, s->face, tag) || quiet) return nullptr;
    const uint8_t* data = s->memory->GetTableData(&quiet, s->memory, s->face, tag, length);
    return quiet ? nullptr : data;
}

int32_t beginAccess(SkelvError*, SkelvFontStream*) { return 1; }
void endAccess(SkelvError*, SkelvFontStream*) {}

void readTable(SkelvError* error, SkelvFontStream* stream, uint32_t, uint32_t tag, uint64_t offset, uint64_t* length,
               uint8_t* buffer) {
    SystemStream* s = self(stream);
    uint64_t size = 0;
    if (!buffer) {
        if (!known(tag)) {
            SkelvError_Set(error, kLengthTag);
            *length = 0;
            return;
        }
        tableData(s, tag, &size);
        *length = size;
        return;
    }
    if (!known(tag)) {
        SkelvError_Set(error, kReadTag);
        return;
    }
    const uint8_t* data = tableData(s, tag, &size);
    if (!data) {
        *length = 0;
        SkelvError_Set(error, kNoTable);
        return;
    }
    if (offset > size) {
        *length = 0;
        SkelvError_Set(error, kReadOffset);
        return;
    }
    uint64_t n = *length;
    if (n > size - offset) n = size - offset;
    std::memcpy(buffer, data + offset, size_t(n));
    *length = n;
}

int32_t hasTable(SkelvError*, SkelvFontStream* stream, uint32_t, uint32_t tag) {
    uint64_t size = 0;
    return known(tag) && tableData(self(stream), tag, &size) ? 1 : 0;
}

uint64_t tableLength(SkelvError* error, SkelvFontStream* stream, uint32_t, uint32_t tag) {
    if (!known(tag)) {
        SkelvError_Set(error, kLengthTag);
        return 0;
    }
    uint64_t size = 0;
    tableData(self(stream), tag, &size);
    return size;
}

// An absent table has no reader, as over a memory stream: the font takes a null reader for absent.
SkelvTable* openTable(SkelvHostOps* ops, SkelvError* error, SkelvFontStream* stream, uint32_t face, uint32_t tag) {
    if (!hasTable(error, stream, face, tag)) return nullptr;
    return SkelvPagedTable_Create(ops, error, stream, face, tag, 1, ~uint64_t(0));
}

void purge(SkelvFontStream*) {}

void destroy(SkelvFontStream* stream) {
    SystemStream* s = self(stream);
    if (s->memory) s->memory->Destroy(s->memory);
    SkelvFree(s->stream.ops, s->bytes);
    if (s->pattern) FcPatternDestroy(s->pattern);
    SkelvFree(s->stream.ops, s);
}

// UTF-16 to UTF-8; false for text that is not valid UTF-16.
bool toUtf8(const uint16_t* name, int32_t length, char* out, size_t capacity) {
    size_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        uint32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            return false;
        uint8_t bytes[4];
        int k = 0;
        if (c < 0x80)
            bytes[k++] = uint8_t(c);
        else if (c < 0x800)
            bytes[k++] = uint8_t(0xC0 | c >> 6), bytes[k++] = uint8_t(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            bytes[k++] = uint8_t(0xE0 | c >> 12), bytes[k++] = uint8_t(0x80 | ((c >> 6) & 0x3F)),
            bytes[k++] = uint8_t(0x80 | (c & 0x3F));
        else
            bytes[k++] = uint8_t(0xF0 | c >> 18), bytes[k++] = uint8_t(0x80 | ((c >> 12) & 0x3F)),
            bytes[k++] = uint8_t(0x80 | ((c >> 6) & 0x3F)), bytes[k++] = uint8_t(0x80 | (c & 0x3F));
        if (n + size_t(k) + 1 > capacity) return false;
        std::memcpy(out + n, bytes, size_t(k));
        n += size_t(k);
    }
    out[n] = 0;
    return true;
}

// Whether the matched font carries the asked name as a family, full or PostScript name: a match
// that carries none of them is fontconfig's substitute, which a device font must not become.
bool carriesName(FcPattern* match, const char* name) {
    const char* objects[] = {FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME};
    for (const char* object : objects) {
        FcChar8* value = nullptr;
        for (int i = 0; FcPatternGetString(match, object, i, &value) == FcResultMatch; ++i)
            if (std::strcmp(reinterpret_cast<const char*>(value), name) == 0) return true;
    }
    return false;
}

bool readFile(SkelvHostOps* ops, SkelvError* error, const char* path, uint8_t** bytes, uint64_t* size) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long length = ok ? std::ftell(file) : -1;
    ok = ok && length > 0 && std::fseek(file, 0, SEEK_SET) == 0;
    uint8_t* data = ok ? static_cast<uint8_t*>(SkelvAlloc(ops, error, uint64_t(length), kStreamAlloc)) : nullptr;
    ok = data && std::fread(data, 1, size_t(length), file) == size_t(length);
    std::fclose(file);
    if (!ok) {
        SkelvFree(ops, data);
        if (!SkelvError_IsSet(error)) SkelvError_Set(error, kFileRead);
        return false;
    }
    *bytes = data;
    *size = uint64_t(length);
    return true;
}

}  // namespace

struct SkelvFontCacheEntry {
    uint16_t* name;
    int32_t nameLength;
    int32_t bold;
    int32_t italic;
    SkelvFontStream* stream;
    SkelvFont* font;
    SkelvFontCacheEntry* next;
};

SkelvFontStream* SkelvSystemFontStream_Create(SkelvHostOps* ops, SkelvError* error, const SkelvFontRequest* request) {
    if (!request || !request->name || request->nameLength <= 0) return nullptr;
    char name[1024];
    if (!toUtf8(request->name, request->nameLength, name, sizeof name)) {
        SkelvError_Set(error, kNameConvert);
        return nullptr;
    }
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        SkelvError_Set(error, kNameConvert);
        return nullptr;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
    FcPatternAddInteger(pattern, FC_WEIGHT, request->bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, request->italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (!carriesName(match, name) || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
        FcPatternDestroy(match);
        return nullptr;
    }
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    if (!readFile(ops, error, reinterpret_cast<const char*>(file), &bytes, &size)) {
        FcPatternDestroy(match);
        return nullptr;
    }
    auto* s = static_cast<SystemStream*>(SkelvAlloc(ops, error, sizeof(SystemStream), kStreamAlloc));
    if (!s) {
        SkelvFree(ops, bytes);
        FcPatternDestroy(match);
        return nullptr;
    }
    std::memset(s, 0, sizeof(*s));
    s->pattern = match;
    s->bytes = bytes;
    s->size = size;
    s->face = uint32_t(index & 0xFFFF);
    s->stream.isSystemFont = 1;
    s->stream.accessKind = 1;
    s->stream.BeginAccess = beginAccess;
    s->stream.ReadTable = readTable;
    s->stream.EndAccess = endAccess;
    s->stream.HasTable = hasTable;
    s->stream.GetTableLength = tableLength;
    s->stream.OpenTable = openTable;
    s->stream.Purge = purge;
    s->stream.Destroy = destroy;
    s->stream.ops = ops;
    SkelvError quiet = 0;
    s->memory = SkelvMemoryStream_Create(ops, &quiet, bytes, size, 0, nullptr);
    uint64_t glyf = 0, cff = 0;
    if (s->memory) {
        tableData(s, SkelvTag('g', 'l', 'y', 'f'), &glyf);
        tableData(s, SkelvTag('C', 'F', 'F', ' '), &cff);
    }
    if (SkelvErrorKind(quiet) == kSkelvOutOfMemory) SkelvError_Set(error, quiet);
    // Only fonts with outlines serve as device fonts.
    if (!s->memory || (glyf == 0 && cff == 0)) {
        destroy(&s->stream);
        return nullptr;
    }
    return &s->stream;
}

int32_t SkelvFont_GetPlatformFont(const SkelvFont* font, void** out) {
    if (!font || !font->stream || font->stream->isSystemFont != 1 || font->stream->Destroy != destroy) return 0;
    if (out) *out = self(font->stream)->pattern;
    return 1;
}

SkelvFontCache* SkelvFontCache_Create(SkelvHostOps* ops, SkelvError* error) {
    auto* cache = static_cast<SkelvFontCache*>(SkelvAlloc(ops, error, sizeof(SkelvFontCache), kCacheAlloc));
    if (!cache) return nullptr;
    cache->ops = ops;
    cache->entries = nullptr;
    return cache;
}

SkelvFont* SkelvFontCache_Lookup(SkelvError* error, SkelvFontCache* cache, const SkelvFontRequest* request) {
    if (!cache || !request || request->nameLength < 0 || (!request->name && request->nameLength > 0)) return nullptr;
    for (SkelvFontCacheEntry* e = cache->entries; e; e = e->next)
        if (e->nameLength == request->nameLength && e->bold == request->bold && e->italic == request->italic &&
            (request->nameLength == 0 || std::memcmp(e->name, request->name, size_t(request->nameLength) * 2) == 0))
            return e->font;
    SkelvHostOps* ops = cache->ops;
    SkelvFontStream* stream = SkelvSystemFontStream_Create(ops, error, request);
    SkelvFont* font = stream ? SkelvFont_CreateWithRequest(ops, error, stream, 0, request) : nullptr;
    if (SkelvError_IsSet(error)) {
        SkelvFont_Destroy(font);
        if (stream) stream->Destroy(stream);
        return nullptr;
    }
    auto* entry = static_cast<SkelvFontCacheEntry*>(SkelvAlloc(ops, error, sizeof(SkelvFontCacheEntry), kEntryAlloc));
    uint16_t* name = entry && request->nameLength > 0
                         ? static_cast<uint16_t*>(SkelvAlloc(ops, error, uint64_t(request->nameLength) * 2, kNameAlloc))
                         : nullptr;
    if (!entry || (request->nameLength > 0 && !name)) {
        SkelvFree(ops, entry);
        SkelvFont_Destroy(font);
        if (stream) stream->Destroy(stream);
        return nullptr;
    }
    if (name) std::memcpy(name, request->name, size_t(request->nameLength) * 2);
    *entry = {name, request->nameLength, request->bold, request->italic, stream, font, cache->entries};
    cache->entries = entry;
    return font;
}

void SkelvFontCache_Purge(SkelvFontCache* cache) {
    if (!cache) return;
    for (SkelvFontCacheEntry* e = cache->entries; e; e = e->next) SkelvFont_Purge(e->font);
}

void SkelvFontCache_Destroy(SkelvFontCache* cache) {
    if (!cache) return;
    for (SkelvFontCacheEntry* e = cache->entries; e;) {
        SkelvFontCacheEntry* next = e->next;
        SkelvFree(cache->ops, e->name);
        SkelvFont_Destroy(e->font);
        if (e->stream) e->stream->Destroy(e->stream);
        SkelvFree(cache->ops, e);
        e = next;
    }
    SkelvFree(cache->ops, cache);
}
