// The font fallback table: font names to try, in order, for a character its own font lacks, by
// script and locale, then by block group and locale; fonts added as global come first. The table
// stores names only; a provider opens them.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvLocale;
struct SkelvFallbackLocaleNode;
struct SkelvFallbackFontNode;

struct SkelvFontName {
    const uint16_t* name;
    int32_t one;  // always 1
    int32_t length;
};

struct SkelvFallbackProvider {
    void* (*OpenByName)(SkelvFallbackProvider* provider, SkelvHostOps* host, SkelvError* error,
                        const SkelvFontName* fontName, const SkelvFontRequest* request);
};

constexpr int32_t kSkelvFallbackScripts = 126;
constexpr int32_t kSkelvFallbackGroups = 97;

struct SkelvFallbackTable {
    SkelvError error;
    SkelvHostOps* host;
    SkelvFallbackProvider* provider;
    SkelvFallbackFontNode* global;
    SkelvFallbackLocaleNode* byScript[kSkelvFallbackScripts];
    SkelvFallbackLocaleNode* byBlock[kSkelvFallbackGroups];
};

struct SkelvFallbackIterator {
    SkelvHostOps* host;
    SkelvError error;
    SkelvFallbackTable* table;
    int32_t scriptKey;  // kSkelvFallbackScripts once the block lists are walked
    int32_t group;
    SkelvFallbackFontNode* node;
    const SkelvLocale* start;
    const SkelvLocale* locale;
    const SkelvFontRequest* request;
    int32_t foundScriptNode;
    int32_t inGlobal;
};

// The block group (0-96) of a code point.
int32_t SkelvFallback_GetBlockGroup(int32_t codePoint);

SkelvFallbackTable* SkelvFallbackTable_Create(SkelvHostOps* host, SkelvError* error, SkelvFallbackProvider* provider);
void SkelvFallbackTable_AddGlobal(SkelvFallbackTable* table, const SkelvFontName* fontName);
void SkelvFallbackTable_AddForScript(SkelvFallbackTable* table, int32_t script, const SkelvLocale* locale,
                                     const SkelvFontName* fontName);
void SkelvFallbackTable_AddForBlock(SkelvFallbackTable* table, int32_t group, const SkelvLocale* locale,
                                    const SkelvFontName* fontName);
void SkelvFallbackTable_Destroy(SkelvFallbackTable* table,
                                void (*release)(SkelvHostOps* host, const SkelvFontName* name));
// The built-in list, with the fonts of a Debian system (see SkelvFallback.cpp for the mapping).
void SkelvFallbackTable_FillDefaults(SkelvFallbackTable* table);

SkelvFallbackIterator* SkelvFallbackIterator_Begin(SkelvFallbackTable* table, int32_t script, int32_t code,
                                                   const SkelvLocale* locale, const SkelvFontRequest* request,
                                                   SkelvError* error);
int32_t SkelvFallbackIterator_HasNext(SkelvFallbackIterator* iterator);
// The next candidate's font name (or null at the end), without opening it.
const SkelvFontName* SkelvFallbackIterator_NextName(SkelvFallbackIterator* iterator);
// The provider's result for the next font name, or null at the end.
void* SkelvFallbackIterator_Next(SkelvFallbackIterator* iterator);
void SkelvFallbackIterator_End(SkelvFallbackIterator* iterator);
