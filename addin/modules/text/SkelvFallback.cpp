#include "modules/text/SkelvFallback.h"

#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvUnicode.h"

#include <cstring>

namespace {

// clang-format off
constexpr int32_t kTableAlloc = 0x010D3601, kGlobalAlloc = 0x01283601, kLocaleAlloc = 0x01483601;
constexpr int32_t kIteratorAlloc = 0x01F03601;
// clang-format on

constexpr uint32_t G(uint32_t start, uint32_t group) { return start | (group << 21); }

// Block groups: each entry's group holds from its code point up to the next entry's.
constexpr uint32_t kBlockGroups[] = {
    G(0x0000, 0),   G(0x0370, 1),   G(0x0400, 2),   G(0x0530, 3),   G(0x0590, 5),   G(0x0600, 6),   G(0x0700, 7),
    G(0x0750, 6),   G(0x0780, 8),   G(0x07C0, 9),   G(0x0900, 10),  G(0x0980, 11),  G(0x0A00, 12),  G(0x0A80, 13),
    G(0x0B00, 14),  G(0x0B80, 15),  G(0x0C00, 16),  G(0x0C80, 17),  G(0x0D00, 18),  G(0x0D80, 19),  G(0x0E00, 20),
    G(0x0E80, 21),  G(0x0F00, 22),  G(0x1000, 23),  G(0x10A0, 4),   G(0x1100, 24),  G(0x1200, 25),  G(0x13A0, 26),
    G(0x1400, 27),  G(0x1680, 28),  G(0x16A0, 29),  G(0x1700, 30),  G(0x1720, 31),  G(0x1740, 32),  G(0x1760, 33),
    G(0x1780, 34),  G(0x1800, 35),  G(0x18B0, 27),  G(0x1900, 36),  G(0x1950, 37),  G(0x1980, 38),  G(0x19E0, 34),
    G(0x1A00, 39),  G(0x1B00, 40),  G(0x1B80, 41),  G(0x1C00, 42),  G(0x1C50, 43),  G(0x1D00, 0),   G(0x1F00, 1),
    G(0x2000, 44),  G(0x2070, 45),  G(0x20D0, 46),  G(0x2100, 45),  G(0x2190, 46),  G(0x2200, 47),  G(0x2300, 46),
    G(0x2440, 48),  G(0x2460, 60),  G(0x2500, 46),  G(0x27C0, 47),  G(0x27F0, 46),  G(0x2800, 49),  G(0x2900, 46),
    G(0x2980, 47),  G(0x2B00, 46),  G(0x2C00, 50),  G(0x2C60, 0),   G(0x2C80, 1),   G(0x2D00, 4),   G(0x2D30, 51),
    G(0x2D80, 25),  G(0x2DE0, 2),   G(0x2E00, 44),  G(0x2E80, 52),  G(0x2F00, 53),  G(0x2FF0, 54),  G(0x3000, 55),
    G(0x3040, 56),  G(0x3100, 57),  G(0x3130, 24),  G(0x3190, 58),  G(0x31A0, 57),  G(0x31C0, 59),  G(0x31F0, 56),
    G(0x3200, 24),  G(0x3220, 60),  G(0x3260, 24),  G(0x3280, 60),  G(0x3400, 61),  G(0x4DC0, 62),  G(0x4E00, 61),
    G(0xA000, 63),  G(0xA500, 64),  G(0xA640, 2),   G(0xA700, 65),  G(0xA720, 0),   G(0xA800, 66),  G(0xA840, 67),
    G(0xA880, 68),  G(0xA900, 69),  G(0xA930, 70),  G(0xAA00, 71),  G(0xAC00, 24),  G(0xF900, 61),  G(0xFB00, 0),
    G(0xFB10, 3),   G(0xFB1D, 5),   G(0xFB50, 6),   G(0xFE10, 72),  G(0xFE20, 0),   G(0xFE30, 55),  G(0xFE70, 6),
    G(0xFF00, 55),  G(0xFFA0, 24),  G(0xFFE0, 55),  G(0xFFF0, 73),  G(0x10000, 74), G(0x10080, 75), G(0x10100, 76),
    G(0x10140, 77), G(0x10190, 45), G(0x101D0, 78), G(0x10280, 79), G(0x102A0, 80), G(0x10300, 81), G(0x10330, 82),
    G(0x10380, 83), G(0x103A0, 84), G(0x10400, 85), G(0x10450, 86), G(0x10480, 87), G(0x10800, 88), G(0x10900, 89),
    G(0x12000, 90), G(0x1D000, 91), G(0x1D300, 92), G(0x1D360, 93), G(0x1D400, 47), G(0x1F000, 94), G(0x1F030, 95),
    G(0x20000, 96), G(0x110000, 0),
};
constexpr int32_t kBlockGroupCount = int32_t(sizeof kBlockGroups / sizeof kBlockGroups[0]);

}  // namespace

struct SkelvFallbackFontNode {
    const SkelvFontName* font;
    SkelvFallbackFontNode* next;
};

struct SkelvFallbackLocaleNode {
    const SkelvLocale* locale;
    SkelvFallbackFontNode* fonts;
    SkelvFallbackLocaleNode* next;
};

namespace {

const SkelvLocale* orDefault(const SkelvLocale* locale) { return locale ? locale : SkelvLocale::Parse(nullptr, 0); }

bool append(SkelvFallbackTable* table, SkelvFallbackFontNode** list, const SkelvFontName* font, int32_t code) {
    auto* node = static_cast<SkelvFallbackFontNode*>(table->host->Allocate(table->host, sizeof(SkelvFallbackFontNode)));
    if (!node) {
        SkelvError_Set(&table->error, code);
        return false;
    }
    node->font = font;
    node->next = nullptr;
    while (*list) list = &(*list)->next;
    *list = node;
    return true;
}

void addForLocale(SkelvFallbackTable* table, SkelvFallbackLocaleNode** slot, const SkelvLocale* locale,
                  const SkelvFontName* font) {
    locale = orDefault(locale);
    SkelvFallbackLocaleNode* node = *slot;
    while (node && node->locale != locale) node = node->next;
    if (!node) {
        node =
            static_cast<SkelvFallbackLocaleNode*>(table->host->Allocate(table->host, sizeof(SkelvFallbackLocaleNode)));
        if (!node) {
            SkelvError_Set(&table->error, kLocaleAlloc);
            return;
        }
        *node = {locale, nullptr, nullptr};
        if (!append(table, &node->fonts, font, kLocaleAlloc)) {
            table->host->Free(table->host, node);
            return;
        }
        node->next = *slot;
        *slot = node;
        return;
    }
    append(table, &node->fonts, font, kLocaleAlloc);
}

void freeFonts(SkelvHostOps* host, SkelvFallbackFontNode* f, void (*release)(SkelvHostOps*, const SkelvFontName*)) {
    while (f) {
        SkelvFallbackFontNode* next = f->next;
        if (release) release(host, f->font);
        host->Free(host, f);
        f = next;
    }
}

void freeLocales(SkelvHostOps* host, SkelvFallbackLocaleNode* n, void (*release)(SkelvHostOps*, const SkelvFontName*)) {
    while (n) {
        SkelvFallbackLocaleNode* next = n->next;
        freeFonts(host, n->fonts, release);
        host->Free(host, n);
        n = next;
    }
}

SkelvFallbackLocaleNode* findNode(SkelvFallbackLocaleNode* list, const SkelvLocale* locale) {
    for (; list; list = list->next)
        if (list->locale == locale) return list;
    return nullptr;
}

// Moves the iterator to the next locale node of its current key (script or block lists) from
// `locale` upwards through the parents; false when none is left.
bool seekLocale(SkelvFallbackIterator* it) {
    SkelvFallbackTable* t = it->table;
    for (; it->locale; it->locale = SkelvLocale_GetParent(it->locale)) {
        SkelvFallbackLocaleNode* list =
            it->scriptKey < kSkelvFallbackScripts ? t->byScript[it->scriptKey] : t->byBlock[it->group];
        if (SkelvFallbackLocaleNode* node = findNode(list, it->locale)) {
            if (it->scriptKey < kSkelvFallbackScripts) it->foundScriptNode = 1;
            it->node = node->fonts;
            it->locale = SkelvLocale_GetParent(it->locale);
            if (it->node) return true;
        }
    }
    return false;
}

// Makes `node` the next candidate, walking on into the following lists; false at the end.
bool advance(SkelvFallbackIterator* it) {
    while (!it->node) {
        if (it->inGlobal) {
            it->inGlobal = 0;
            it->locale = it->start;
            continue;
        }
        if (seekLocale(it)) return true;
        if (it->scriptKey < kSkelvFallbackScripts && !it->foundScriptNode) {
            it->scriptKey = kSkelvFallbackScripts;
            it->locale = it->start;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

int32_t SkelvFallback_GetBlockGroup(int32_t codePoint) {
    uint32_t entry = SkelvUnicode_SearchRanges(kBlockGroups, 1, 1, kBlockGroupCount, codePoint);
    return int32_t((entry >> 21) & 0x7F);
}

SkelvFallbackTable* SkelvFallbackTable_Create(SkelvHostOps* host, SkelvError* error, SkelvFallbackProvider* provider) {
    auto* table = static_cast<SkelvFallbackTable*>(SkelvAlloc(host, error, sizeof(SkelvFallbackTable), kTableAlloc));
    if (!table) return nullptr;
    *table = {};
    table->host = host;
    table->provider = provider;
    return table;
}

void SkelvFallbackTable_AddGlobal(SkelvFallbackTable* table, const SkelvFontName* fontName) {
    if (table && fontName) append(table, &table->global, fontName, kGlobalAlloc);
}

void SkelvFallbackTable_AddForScript(SkelvFallbackTable* table, int32_t script, const SkelvLocale* locale,
                                     const SkelvFontName* fontName) {
    if (!table || !fontName || script < 0 || script >= kSkelvFallbackScripts) return;
    addForLocale(table, &table->byScript[script], locale, fontName);
}

void SkelvFallbackTable_AddForBlock(SkelvFallbackTable* table, int32_t group, const SkelvLocale* locale,
                                    const SkelvFontName* fontName) {
    if (!table || !fontName || group < 0 || group >= kSkelvFallbackGroups) return;
    addForLocale(table, &table->byBlock[group], locale, fontName);
}

void SkelvFallbackTable_Destroy(SkelvFallbackTable* table,
                                void (*release)(SkelvHostOps* host, const SkelvFontName* name)) {
    if (!table) return;
    SkelvHostOps* host = table->host;
    freeFonts(host, table->global, release);
    for (SkelvFallbackLocaleNode* n : table->byScript) freeLocales(host, n, release);
    for (SkelvFallbackLocaleNode* n : table->byBlock) freeLocales(host, n, release);
    host->Free(host, table);
}

SkelvFallbackIterator* SkelvFallbackIterator_Begin(SkelvFallbackTable* table, int32_t script, int32_t code,
                                                   const SkelvLocale* locale, const SkelvFontRequest* request,
                                                   SkelvError* error) {
    if (!table) return nullptr;
    auto* it = static_cast<SkelvFallbackIterator*>(
        SkelvAlloc(table->host, error, sizeof(SkelvFallbackIterator), kIteratorAlloc));
    if (!it) return nullptr;
    *it = {};
    it->host = table->host;
    it->table = table;
    it->group = SkelvFallback_GetBlockGroup(code);
    it->start = it->locale = orDefault(locale);
    it->request = request;
    it->scriptKey = script >= 0 && script < kSkelvFallbackScripts ? script : kSkelvFallbackScripts;
    it->node = table->global;
    it->inGlobal = 1;
    if (!it->node) advance(it);
    return it;
}

int32_t SkelvFallbackIterator_HasNext(SkelvFallbackIterator* it) { return it && it->node ? 1 : 0; }

const SkelvFontName* SkelvFallbackIterator_NextName(SkelvFallbackIterator* it) {
    if (!it || !it->node) return nullptr;
    const SkelvFontName* name = it->node->font;
    it->node = it->node->next;
    if (!it->node) advance(it);
    return name;
}

void* SkelvFallbackIterator_Next(SkelvFallbackIterator* it) {
    const SkelvFontName* name = SkelvFallbackIterator_NextName(it);
    if (!name || !it->table->provider || !it->table->provider->OpenByName) return nullptr;
    return it->table->provider->OpenByName(it->table->provider, it->host, &it->error, name, it->request);
}

void SkelvFallbackIterator_End(SkelvFallbackIterator* it) {
    if (it) it->host->Free(it->host, it);
}

namespace {

template <size_t N>
struct Utf16Name {
    uint16_t units[N];
    constexpr Utf16Name(const char16_t (&text)[N]) : units{} {
        for (size_t i = 0; i < N; ++i) units[i] = uint16_t(text[i]);
    }
};

#define SKELV_FONT_NAME(id, text)                                                                                      \
    constexpr Utf16Name id##Units(text);                                                                               \
    constexpr SkelvFontName id = {id##Units.units, 1, int32_t(sizeof(text) / sizeof(char16_t)) - 1};

// The built-in list names the fonts of the platform the layout was first made for; on Debian its
// rows name these packages' fonts instead (one name may stand for several of the originals):
//   Times New Roman -> DejaVu Serif; Lucida Grande, Zapf Dingbats, Apple Symbols -> DejaVu Sans
//   (fonts-dejavu-core); Arial Unicode MS -> DejaVu Sans, for Arabic Amiri (fonts-hosny-amiri),
//   for Yi Noto Sans Yi, for ideographic description and strokes Noto Sans CJK SC;
//   Euphemia UCAS -> Noto Sans Canadian Aboriginal; Plantagenet Cherokee -> Noto Sans Cherokee
//   (fonts-noto-core); Thonburi -> Garuda (fonts-tlwg-garuda-ttf); AppleGothic -> Noto Sans CJK KR;
//   the Japanese Mincho -> Noto Serif CJK JP; the Traditional Chinese Heiti -> Noto Sans CJK TC;
//   Hei and the Simplified Chinese Heiti -> Noto Sans CJK SC (fonts-noto-cjk).
// Devanagari (Lohit Devanagari, fonts-lohit-deva) and Khmer (Khmer OS, fonts-khmeros-core) have
// rows of their own, as the original platform found those scripts through its own cascade.
SKELV_FONT_NAME(kDejaVuSerif, u"DejaVu Serif")
SKELV_FONT_NAME(kDejaVuSans, u"DejaVu Sans")
SKELV_FONT_NAME(kAmiri, u"Amiri")
SKELV_FONT_NAME(kNotoYi, u"Noto Sans Yi")
SKELV_FONT_NAME(kNotoCanadian, u"Noto Sans Canadian Aboriginal")
SKELV_FONT_NAME(kNotoCherokee, u"Noto Sans Cherokee")
SKELV_FONT_NAME(kGaruda, u"Garuda")
SKELV_FONT_NAME(kNotoKorean, u"Noto Sans CJK KR")
SKELV_FONT_NAME(kNotoJapaneseSerif, u"Noto Serif CJK JP")
SKELV_FONT_NAME(kNotoTraditional, u"Noto Sans CJK TC")
SKELV_FONT_NAME(kNotoSimplified, u"Noto Sans CJK SC")
SKELV_FONT_NAME(kLohitDevanagari, u"Lohit Devanagari")
SKELV_FONT_NAME(kKhmerOS, u"Khmer OS")
#undef SKELV_FONT_NAME

struct DefaultRow {
    bool script;                    // else a block group
    int16_t keys[16];               // -1 ends
    const char* locale;             // "" the default locale
    const SkelvFontName* fonts[8];  // null ends
};

const DefaultRow kDefaults[] = {
    {true, {1, -1}, "", {&kAmiri, &kDejaVuSans}},
    {true, {2, 17, -1}, "", {&kDejaVuSans}},
    {true, {65, -1}, "", {&kNotoYi}},
    {true, {9, -1}, "", {&kNotoCanadian}},
    {true, {10, -1}, "", {&kNotoCherokee}},
    {true, {13, 20, 26, 35, -1}, "", {&kDejaVuSerif, &kDejaVuSans}},
    {true, {23, -1}, "", {&kNotoKorean, &kDejaVuSans}},
    {true, {60, -1}, "", {&kGaruda, &kDejaVuSans}},
    {true, {14, -1}, "", {&kLohitDevanagari}},
    {true, {32, -1}, "", {&kKhmerOS}},
    {false, {0, 2, -1}, "", {&kDejaVuSerif, &kDejaVuSans}},
    {false, {1, -1}, "", {&kDejaVuSerif, &kDejaVuSans}},
    {false, {3, 4, -1}, "", {&kDejaVuSans}},
    {false, {6, -1}, "", {&kAmiri, &kDejaVuSans}},
    {false, {54, 59, -1}, "", {&kNotoSimplified}},
    {false, {63, -1}, "", {&kNotoYi}},
    {false, {5, -1}, "", {&kDejaVuSerif}},
    {false, {20, -1}, "", {&kDejaVuSans, &kGaruda}},
    {false, {24, -1}, "", {&kNotoKorean, &kDejaVuSans}},
    {false, {26, -1}, "", {&kNotoCherokee}},
    {false, {27, -1}, "", {&kNotoCanadian}},
    {false, {53, 58, -1}, "", {&kNotoJapaneseSerif}},
    {false, {46, -1}, "", {&kDejaVuSans}},
    {false, {44, 45, 47, 48, 49, 52, 62, 65, 75, 83, 84, 91, 92, 93, -1}, "", {&kDejaVuSans}},
    {false, {10, -1}, "", {&kLohitDevanagari}},
    {false, {34, -1}, "", {&kKhmerOS}},
    {false, {44, 45, 46, 47, 55, 56, 57, 60, 61, 96, -1}, "zh_HK", {&kNotoTraditional}},
    {false, {44, 45, 46, 47, 55, 56, 57, 60, 61, 96, -1}, "zh_TW", {&kNotoTraditional}},
    {false, {44, 45, 46, 47, 55, 56, 57, 60, 61, 96, -1}, "zh_CN", {&kNotoSimplified}},
    {false, {44, 45, 46, 47, 55, 56, 57, 60, 61, 96, -1}, "ja", {&kNotoJapaneseSerif}},
    {false,
     {44, 45, 46, 47, 55, 56, 57, 60, 61, 96, -1},
     "",
     {&kDejaVuSerif, &kNotoJapaneseSerif, &kNotoKorean, &kNotoTraditional, &kNotoSimplified, &kDejaVuSans}},
};

}  // namespace

void SkelvFallbackTable_FillDefaults(SkelvFallbackTable* table) {
    if (!table) return;
    for (const DefaultRow& row : kDefaults) {
        const SkelvLocale* locale = SkelvLocale::Parse(row.locale, int32_t(std::strlen(row.locale)));
        for (int16_t key : row.keys) {
            if (key < 0) break;
            for (const SkelvFontName* font : row.fonts) {
                if (!font) break;
                if (row.script)
                    SkelvFallbackTable_AddForScript(table, key, locale, font);
                else
                    SkelvFallbackTable_AddForBlock(table, key, locale, font);
            }
        }
    }
}
