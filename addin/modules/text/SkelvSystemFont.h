// Installed fonts: found by UTF-16 name and a bold and an italic wish through fontconfig, served
// as streams that copy tables out (access kind 1), and kept in a cache that resolves each name
// and style once (misses included).
#pragma once

#include "modules/text/Skelv.h"

struct SkelvFont;
struct SkelvFontCacheEntry;

struct SkelvFontCache {
    SkelvHostOps* ops;
    SkelvFontCacheEntry* entries;  // newest first
};

SkelvFontStream* SkelvSystemFontStream_Create(SkelvHostOps* ops, SkelvError* error, const SkelvFontRequest* request);
// The matched fontconfig pattern of a font over a system font stream (borrowed), or 0.
int32_t SkelvFont_GetPlatformFont(const SkelvFont* font, void** out);

SkelvFontCache* SkelvFontCache_Create(SkelvHostOps* ops, SkelvError* error);
SkelvFont* SkelvFontCache_Lookup(SkelvError* error, SkelvFontCache* cache, const SkelvFontRequest* request);
void SkelvFontCache_Purge(SkelvFontCache* cache);
void SkelvFontCache_Destroy(SkelvFontCache* cache);
