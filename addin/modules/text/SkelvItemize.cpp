#include "modules/text/SkelvItemize.h"

#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvShape.h"
#include "modules/text/SkelvUnicode.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int32_t kClusterAlloc = 0x064B1F01;
constexpr int32_t kScriptLatin = 35, kScriptInherited = 253, kScriptCommon = 254;

struct Shaper {
    int32_t (*substitute)(SkelvRun* run, int32_t first, int32_t end);
    int32_t (*position)(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution);
};

Shaper shaperFor(int32_t script) {
    switch (script) {
    case 1: return {SkelvShape_ArabicJoin, SkelvShape_ArabicPosition};
    case 26: return {SkelvShape_HebrewSubstitute, SkelvShape_DefaultPosition};
    case 34:
    case 60: return {SkelvShape_ThaiSubstitute, SkelvShape_ThaiPosition};
    case 61: return {SkelvShape_TibetanSubstitute, SkelvShape_TibetanPosition};
    case 4:
    case 14:
    case 21:
    case 22:
    case 33:
    case 38:
    case 43:
    case 49:
    case 55:
    case 56: return {SkelvShape_IndicAnalyze, SkelvShape_IndicFeatures};
    case 32: return {SkelvShape_KhmerAnalyze, SkelvShape_KhmerFeatures};
    default: return {SkelvShape_DefaultSubstitute, SkelvShape_DefaultPosition};
    }
}

int32_t scriptOf(const SkelvRun* run, int32_t i) {
    return int32_t((run->elements[i].format & kSkelvScriptMask) >> kSkelvScriptShift);
}
void setScript(SkelvRun* run, int32_t i, int32_t script) {
    run->elements[i].format =
        (run->elements[i].format & ~kSkelvScriptMask) | (uint32_t(script & 0xFF) << kSkelvScriptShift);
}
uint32_t levelBits(const SkelvRun* run, int32_t i) { return run->elements[i].flags & kSkelvLevelMask; }
bool textual(const SkelvRun* run, int32_t i) { return SkelvRun_GetKind(run, i) <= 3; }

// The advance of a space substitute in 1/2048 pixel, or -1 when the character is not one.
int32_t spaceAdvance(SkelvError* error, SkelvFont* font, int32_t code, int32_t size) {
    auto glyphAdvance = [&](uint32_t c) {
        uint32_t g = SkelvFont_GetGlyph(error, font, c);
        if (!g) return size;
        return SkelvFixed_MulDiv11(SkelvFont_GetAdvance(error, font, g), size, font->unitsPerEm);
    };
    auto part = [&](int32_t k) { return SkelvFixed_Div11(size, k * 2048); };
    switch (code) {
    case 0x00A0: return glyphAdvance(0x20);
    case 0x2000:
    case 0x2002: return part(2);
    case 0x2001:
    case 0x2003:
    case 0x3000: return size;
    case 0x2004: return part(3);
    case 0x2005: return part(4);
    case 0x2006: return part(6);
    case 0x2007: return glyphAdvance(0x30);
    case 0x2008: return glyphAdvance(0x2E);
    case 0x2009:
    case 0x202F: return part(8);
    case 0x200A: return part(24);
    case 0x200B: return 0;
    case 0x205F: return part(5);
    default: return -1;
    }
}

int32_t scale(int32_t value, int32_t size, int32_t unitsPerEm) {
    if (value == 0) return 0;
    int64_t v = int64_t(value) * 2048;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return SkelvFixed_MulDiv11(int32_t(v), size, unitsPerEm * 2048);
}

bool samePiece(const SkelvRun* run, int32_t a, int32_t b) {
    const SkelvRunElement &x = run->elements[a], &y = run->elements[b];
    if (x.size != y.size || x.font != y.font || x.locale != y.locale) return false;
    if ((x.flags & kSkelvRotationMask) != (y.flags & kSkelvRotationMask)) return false;
    const SkelvElementExtra *ex = SkelvRun_GetExtra(run, a), *ey = SkelvRun_GetExtra(run, b);
    return ex->baselineShift == ey->baselineShift && ex->alignmentBaseline == ey->alignmentBaseline &&
           ex->dominantBaseline == ey->dominantBaseline;
}

void resolveCursiveChains(SkelvRun* run, int32_t g, int32_t v) {
    for (int32_t j = g; j < v; ++j) {
        if (!(run->elements[j].format & kSkelvAttachment)) continue;
        int32_t y = SkelvRun_GetPlacementY(run, j), a = SkelvRun_GetAdvanceY(run, j);
        if (y == 0 && a == 0 && !(run->boundaries[j] & kSkelvInAttachment) &&
            !(run->boundaries[j + 1] & kSkelvInAttachment))
            continue;
        SkelvRun_SetPositioning(run, j, SkelvRun_GetPlacementX(run, j), 0, run->elements[j].advanceX, 0);
        bool odd = (SkelvRun_GetLevel(run, j) & 1) != 0;
        int32_t d = odd ? a - y : 0;
        for (int32_t i = j - 1; i >= g && (run->boundaries[i + 1] & kSkelvInAttachment); --i) {
            int32_t py = SkelvRun_GetPlacementY(run, i), ay = SkelvRun_GetAdvanceY(run, i);
            if (odd) {
                py += d;
                d += ay;
            } else {
                d += ay;
                py += d;
            }
            SkelvRun_SetPositioning(run, i, SkelvRun_GetPlacementX(run, i), py, run->elements[i].advanceX, 0);
        }
        int32_t e = odd ? 0 : a - y;
        for (int32_t k = j + 1; k < v && (run->boundaries[k] & kSkelvInAttachment); ++k) {
            int32_t py = SkelvRun_GetPlacementY(run, k), ay = SkelvRun_GetAdvanceY(run, k);
            if (odd) {
                e += ay;
                py += e;
            } else {
                py += e;
                e += ay;
            }
            SkelvRun_SetPositioning(run, k, SkelvRun_GetPlacementX(run, k), py, run->elements[k].advanceX, 0);
        }
    }
}

void scalePiece(SkelvRun* run, int32_t g, int32_t v) {
    SkelvFont* font = run->elements[g].font;
    int32_t u = font ? SkelvFont::GetUnitsPerEm(font) : 0;
    if (u <= 0) return;
    int32_t s = run->elements[g].size;
    for (int32_t i = g; i < v; ++i) {
        if (SkelvRun_GetKind(run, i) == 3) continue;
        SkelvRunElement& e = run->elements[i];
        SkelvRun_SetPositioning(run, i, scale(SkelvRun_GetPlacementX(run, i), s, u),
                                scale(SkelvRun_GetPlacementY(run, i), s, u), scale(e.advanceX, s, u),
                                scale(SkelvRun_GetAdvanceY(run, i), s, u));
        e.baseAdvanceX = scale(e.baseAdvanceX, s, u);
        SkelvRun_SetBaseAdvanceY(run, i, scale(SkelvRun_GetExtra(run, i)->baseAdvanceY, s, u));
    }
}

}  // namespace

int32_t SkelvRun_MapCluster(SkelvRun* run, int32_t first, int32_t end, SkelvFont* font) {
    if (!run || !font || first >= end) return 0;
    SkelvError error = 0;
    if (end - first == 1) {
        int32_t code = run->elements[first].code;
        uint32_t glyph = SkelvFont_GetGlyph(&error, font, uint32_t(code));
        if (glyph) {
            run->elements[first].code = int32_t(glyph);
            SkelvRun_SetKind(run, first, 1);
            return 1;
        }
        int32_t advance = spaceAdvance(&error, font, code, run->elements[first].size);
        uint32_t space = advance >= 0 ? SkelvFont_GetGlyph(&error, font, 0x20) : 0;
        if (space) {
            run->elements[first].code = int32_t(space);
            SkelvRun_SetKind(run, first, 3);
            SkelvRun_SetPositioning(run, first, 0, 0, advance, 0);
            run->elements[first].baseAdvanceX = advance;
            SkelvRun_SetBaseAdvanceY(run, first, 0);
            return 1;
        }
        if (error) SkelvRun_SetError(run, error);
        return 0;
    }
    int32_t n = end - first;
    auto* glyphs = static_cast<int32_t*>(run->host->Allocate(run->host, uint64_t(n) * 8));
    if (!glyphs) {
        SkelvRun_SetError(run, kClusterAlloc);
        return 0;
    }
    bool variant = SkelvUnicode_IsVariationSelector(run->elements[first + 1].code) != 0;
    bool missing = false;
    for (int32_t k = 0; k < n; ++k) {
        uint32_t code = uint32_t(run->elements[first + k].code);
        uint32_t g = 0;
        if (k == 0 && variant)
            g = SkelvFont_GetVariantGlyph(&error, font, code, uint32_t(run->elements[first + 1].code));
        if (!g && !(k == 1 && variant)) g = SkelvFont_GetGlyph(&error, font, code);
        if (k == 1 && variant) g = 1;  // the selector itself needs no glyph
        glyphs[k] = int32_t(g);
        if (!g) missing = true;
    }
    int32_t result = 0;
    if (missing) {
        // The font lacks a part: the precomposed character may still have a glyph.
        int32_t* codes = glyphs + n;
        for (int32_t k = 0; k < n; ++k) codes[k] = run->elements[first + k].code;
        int32_t composed = SkelvUnicode_Compose(codes, n);
        uint32_t g = composed >= 0 ? SkelvFont_GetGlyph(&error, font, uint32_t(composed)) : 0;
        if (g) {
            int32_t count = run->count;
            SkelvRun_Ligate(run, first, end, int32_t(g));
            if (run->count == count - (n - 1)) {
                SkelvRun_SetKind(run, first, 1);
                result = 1;
            }
        }
    } else {
        int32_t at = first;
        if (variant) {
            SkelvRun_Ligate(run, first, first + 2, glyphs[0]);
            ++at;
        } else {
            run->elements[first].code = glyphs[0];
        }
        SkelvRun_SetKind(run, first, 1);
        for (int32_t k = variant ? 2 : 1; k < n; ++k, ++at) {
            int32_t i = variant ? at : first + k;
            run->elements[i].code = glyphs[k];
            SkelvRun_SetKind(run, i, 1);
        }
        result = variant ? n - 1 : n;
    }
    run->host->Free(run->host, glyphs);
    if (error) SkelvRun_SetError(run, error);
    return result;
}

int32_t SkelvRun_MapFallback(SkelvRun* run, int32_t first, int32_t end, SkelvFallbackTable* table) {
    if (!run || !table || first >= end) return 0;
    SkelvError error = 0;
    SkelvFontRequest request{nullptr, 0, 0, 0};
    SkelvFallbackIterator* it = SkelvFallbackIterator_Begin(table, scriptOf(run, first), run->elements[first].code,
                                                            run->elements[first].locale, &request, &error);
    if (!it) {
        if (error) SkelvRun_SetError(run, error);
        return 0;
    }
    int32_t result = 0;
    while (!result && SkelvFallbackIterator_HasNext(it)) {
        auto* font = static_cast<SkelvFont*>(SkelvFallbackIterator_Next(it));
        if (!font) continue;
        result = SkelvRun_MapCluster(run, first, end, font);
        for (int32_t i = first; i < first + result; ++i) {
            run->elements[i].font = font;
            run->elements[i].flags |= kSkelvFeatureApplied;
        }
    }
    SkelvFallbackIterator_End(it);
    return result;
}

int32_t SkelvRun_Shape(SkelvRun* run, int32_t first, int32_t end, SkelvFallbackTable* fallbackTable,
                       int32_t deviceResolution) {
    if (!run) return end;
    if (end > run->count) end = run->count;
    int32_t b = first;
    while (b < end && run->error == 0) {
        int32_t kind = SkelvRun_GetKind(run, b);
        if (kind <= 3) {
            int32_t f = b + 1;
            while (f < end && textual(run, f) && scriptOf(run, f) == scriptOf(run, b) &&
                   levelBits(run, f) == levelBits(run, b))
                ++f;
            Shaper shaper = shaperFor(scriptOf(run, b));
            int32_t itemEnd = shaper.substitute(run, b, f);
            end += itemEnd - f;
            f = itemEnd;
            for (int32_t c = b; c < f && run->error == 0;) {
                int32_t clusterEnd = SkelvRun_NextAtomEnd(run, c, f);
                if (SkelvRun_GetKind(run, c) != 0) {
                    c = clusterEnd;
                    continue;
                }
                int32_t before = run->count;
                SkelvFont* font = run->elements[c].font;
                int32_t mapped = SkelvRun_MapCluster(run, c, clusterEnd, font);
                if (!mapped && run->elements[c].user)
                    mapped = SkelvRun_MapFallback(run, c, clusterEnd,
                                                  static_cast<SkelvFallbackTable*>(run->elements[c].user));
                if (!mapped && fallbackTable) mapped = SkelvRun_MapFallback(run, c, clusterEnd, fallbackTable);
                if (!mapped) {
                    SkelvError error = 0;
                    for (int32_t i = c; i < clusterEnd; ++i) {
                        run->elements[i].code =
                            font ? int32_t(SkelvFont_GetGlyph(&error, font, uint32_t(run->elements[i].code))) : 0;
                        SkelvRun_SetKind(run, i, 1);
                    }
                    if (error) SkelvRun_SetError(run, error);
                    mapped = clusterEnd - c;
                }
                int32_t change = run->count - before;
                f += change;
                end += change;
                c += mapped;
            }
            for (int32_t g = b; g < f && run->error == 0;) {
                int32_t o = g + 1;
                while (o < f && samePiece(run, g, o)) ++o;
                int32_t v = run->elements[g].font ? shaper.position(run, g, o, deviceResolution) : o;
                resolveCursiveChains(run, g, v);
                scalePiece(run, g, v);
                f += v - o;
                end += v - o;
                g = v;
            }
            b = f;
        } else if (kind == 7) {
            const int32_t* box = run->elements[b].graphicBox;
            int32_t left = box ? box[0] : 0, right = box ? box[1] : 0, lower = box ? box[2] : 0,
                    upper = box ? box[3] : 0;
            SkelvRotation_RotateBox(SkelvRun_GetRotation(run, b), &left, &right, &lower, &upper);
            SkelvRun_SetPositioning(run, b, -left, 0, right - left, 0);
            SkelvRun_SetBaseAdvanceY(run, b, -left);
            run->elements[b].baseAdvanceX = right;
            ++b;
        } else if (kind == 4) {
            SkelvRun* nested = run->elements[b].nested;
            if (nested) SkelvRun_Shape(nested, 0, nested->count, fallbackTable, deviceResolution);
            int32_t r = SkelvRun_GetRotation(run, b);
            const int32_t* box = run->elements[b].box;
            int32_t before = 0, after = 0;
            if (r == 1 || r == 3) {
                int32_t top = box ? box[6] : 0, bottom = box ? box[7] : 0;
                before = r == 1 ? top : -bottom;
                after = r == 1 ? -bottom : top;
            } else if (nested) {
                // Summed wide and saturated: hostile advances must not wrap the group's width.
                int64_t sum = 0;
                for (int32_t i = 0; i < nested->count; ++i) {
                    if (((nested->elements[i].flags >> 17) & 0x7F) == 2) continue;
                    sum += int64_t(nested->elements[i].spacing) + nested->elements[i].advanceX +
                           SkelvRun_GetExtra(nested, i)->spacing;
                    sum = std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX);
                }
                int32_t h = int32_t(sum);
                if (r == 0)
                    after = h;
                else
                    before = h;
            }
            int32_t advance = int32_t(std::clamp<int64_t>(int64_t(before) + after, INT32_MIN, INT32_MAX));
            SkelvRun_SetPositioning(run, b, before, 0, advance, 0);
            SkelvRun_SetBaseAdvanceY(run, b, before);
            run->elements[b].baseAdvanceX = after;
            ++b;
        } else {
            ++b;
        }
    }
    return end;
}

namespace {

template <size_t N>
struct Utf16Name {
    uint16_t units[N];
    constexpr Utf16Name(const char16_t (&text)[N]) : units{} {
        for (size_t i = 0; i < N; ++i) units[i] = uint16_t(text[i]);
    }
};

#define SKELV_DEVICE_NAME(id, text)                                                                                    \
    constexpr Utf16Name id##Units(text);                                                                               \
    constexpr SkelvFontName id = {id##Units.units, 1, int32_t(sizeof(text) / sizeof(char16_t)) - 1};

// The device-font lists name the original platform's fonts; on Debian: Times New Roman -> DejaVu
// Serif, the Japanese Mincho -> Noto Serif CJK JP, Geneva -> DejaVu Sans, the Japanese Gothic ->
// Noto Sans CJK JP, Comic Sans MS -> DejaVu Sans (no casual face is installed), Impact -> DejaVu
// Sans Condensed, Courier New -> DejaVu Sans Mono.
SKELV_DEVICE_NAME(kSerif, u"DejaVu Serif")
SKELV_DEVICE_NAME(kJapaneseSerif, u"Noto Serif CJK JP")
SKELV_DEVICE_NAME(kSans, u"DejaVu Sans")
SKELV_DEVICE_NAME(kJapaneseSans, u"Noto Sans CJK JP")
SKELV_DEVICE_NAME(kCondensed, u"DejaVu Sans Condensed")
SKELV_DEVICE_NAME(kMono, u"DejaVu Sans Mono")
#undef SKELV_DEVICE_NAME
constexpr SkelvFontName kEnd = {nullptr, 1, 0};

const SkelvFontName kSerifJa[] = {kJapaneseSerif, kSerif, kEnd};
const SkelvFontName kSerifOther[] = {kSerif, kJapaneseSerif, kEnd};
const SkelvFontName kSansJa[] = {kJapaneseSans, kSans, kEnd};
const SkelvFontName kSansOther[] = {kSans, kJapaneseSans, kEnd};
const SkelvFontName kCasual[] = {kSans, kEnd};
const SkelvFontName kDisplay[] = {kCondensed, kEnd};
const SkelvFontName kFixed[] = {kMono, kEnd};
const SkelvFontName kEmpty[] = {kEnd};

}  // namespace

const SkelvFontName* SkelvDeviceFonts_GetList(int32_t type, const SkelvLocale* locale) {
    const char* language = SkelvLocale_GetLanguage(locale);
    bool ja = language && std::strcmp(language, "ja") == 0;
    switch (type) {
    case 0: return ja ? kSerifJa : kSerifOther;
    case 1: return ja ? kSansJa : kSansOther;
    case 2: return kCasual;
    case 3: return kDisplay;
    case 4: return kFixed;
    default: return kEmpty;
    }
}

void SkelvRun_ResolveScripts(SkelvRun* run, int32_t first, int32_t end) {
    if (!run) return;
    if (end > run->count) end = run->count;
    auto ownScript = [&](int32_t a, int32_t stop) {
        for (int32_t i = a; i < stop; ++i) {
            if (SkelvRun_GetKind(run, i) != 0) continue;
            int32_t s = SkelvUnicode_GetScript(run->elements[i].code);
            if (s != kScriptInherited && s != kScriptCommon && s != 0) return s;
        }
        return -1;
    };
    int32_t firstScript = -1;
    for (int32_t a = first; a < end && firstScript < 0;) {
        int32_t stop = SkelvRun_NextAtomEnd(run, a, end);
        firstScript = ownScript(a, stop);
        a = stop;
    }
    int32_t current = firstScript >= 0 ? firstScript : kScriptLatin;
    for (int32_t a = first; a < end;) {
        int32_t stop = SkelvRun_NextAtomEnd(run, a, end);
        if (SkelvRun_GetKind(run, a) == 4 && run->elements[a].nested) {
            SkelvRun_ResolveScripts(run->elements[a].nested, 0, run->elements[a].nested->count);
        } else if (SkelvRun_GetKind(run, a) == 0) {
            int32_t s = ownScript(a, stop);
            if (s >= 0) current = s;
            for (int32_t i = a; i < stop; ++i)
                if (SkelvRun_GetKind(run, i) == 0) setScript(run, i, current);
        }
        a = stop;
    }
}

void SkelvRun_ResolveKerning(SkelvRun* run, int32_t first, int32_t end) {
    if (!run) return;
    if (end > run->count) end = run->count;
    auto friendly = [&](int32_t i) {
        if (i < 0 || SkelvRun_GetKind(run, i) != 0) return false;
        int32_t s = SkelvUnicode_GetScript(run->elements[i].code);
        return s != 24 && s != 27 && s != 28 && s != 30;
    };
    for (int32_t i = first; i < end; ++i) {
        if (SkelvRun_GetKind(run, i) == 4 && run->elements[i].nested) {
            SkelvRun_ResolveKerning(run->elements[i].nested, 0, run->elements[i].nested->count);
            continue;
        }
        if (SkelvRun_GetKind(run, i) != 0 || SkelvRun_GetKerning(run, i) != 2) continue;
        SkelvRun_SetKerning(run, i, friendly(i) && i > first && friendly(i - 1) ? 1 : 0);
    }
}

void SkelvRun_ResolveRotation(SkelvRun* run, int32_t first, int32_t end, int32_t wideRotation, int32_t otherRotation) {
    constexpr int32_t kAutomatic = 4, kFullwidth = 1, kWide = 5;
    if (!run) return;
    if (end > run->count) end = run->count;
    auto set = [&](int32_t i, int32_t rotation) {
        uint32_t bits = (uint32_t(rotation) << kSkelvRotationShift) & kSkelvRotationMask;
        run->elements[i].flags = (run->elements[i].flags & ~kSkelvRotationMask) | bits;
    };
    for (int32_t i = first; i < end;) {
        int32_t atomEnd = SkelvRun_NextAtomEnd(run, i, end);
        for (int32_t k = i; k < atomEnd; ++k)
            if (SkelvRun_GetKind(run, k) == 4 && run->elements[k].nested)
                SkelvRun_ResolveRotation(run->elements[k].nested, 0, run->elements[k].nested->count, 0, 0);
        if (SkelvRun_GetKind(run, i) == 0 && SkelvRun_GetRotation(run, i) == kAutomatic) {
            int32_t width = SkelvUnicode_GetEastAsianWidth(run->elements[i].code);
            int32_t rotation = width == kFullwidth || width == kWide ? wideRotation : otherRotation;
            for (int32_t k = i; k < atomEnd; ++k) set(k, rotation);
        }
        i = atomEnd;
    }
}

void SkelvRun_RemapSymbols(SkelvRun* run, int32_t first, int32_t end) {
    if (!run) return;
    if (end > run->count) end = run->count;
    for (int32_t i = first; i < end; ++i) {
        SkelvRunElement& e = run->elements[i];
        int32_t kind = SkelvRun_GetKind(run, i);
        if (kind == 4 && e.nested) SkelvRun_RemapSymbols(e.nested, 0, e.nested->count);
        if (kind != 0 || !e.font || !SkelvFont_IsSymbolEncoded(e.font)) continue;
        SkelvError ignored = 0;  // a code the font cannot map stays as it is
        e.code = int32_t(SkelvFont_MapSymbolCodePoint(&ignored, e.font, uint32_t(e.code)));
    }
}

int32_t SkelvRun_MapCase(SkelvRun* run, int32_t first, int32_t end, int32_t mode) {
    constexpr int32_t kUpper = 1, kLower = 2, kSmallCaps = 3;
    constexpr uint32_t kCaps = 2, kSmallCapsCase = 3, kPlainCase = 0;
    if (!run || mode < kUpper || mode > kSmallCaps) return end;
    if (end > run->count) end = run->count;
    for (int32_t i = first; i < end && run->error == 0;) {
        if (SkelvRun_GetKind(run, i) != 0) {
            ++i;
            continue;
        }
        int32_t flags = SkelvLocale_UsesTurkicCasing(run->elements[i].locale) ? 5 : 4;
        int32_t code = run->elements[i].code, mapped[3];
        int32_t n =
            mode == kLower ? SkelvUnicode_ToLower(code, flags, mapped) : SkelvUnicode_ToUpper(code, flags, mapped);
        uint32_t typographic = mode == kUpper ? kCaps : mode == kLower ? kPlainCase : kSmallCapsCase;
        if (mode == kSmallCaps && n == 1 && mapped[0] == code) typographic = kPlainCase;
        int32_t count = run->count;
        SkelvRun_Expand(run, i, mapped, n);
        if (run->count != count + n - 1) break;  // the run could not grow: its error slot says why
        for (int32_t k = i; k < i + n; ++k)
            run->elements[k].format = (run->elements[k].format & ~kSkelvCaseMask) | (typographic << kSkelvCaseShift);
        end += n - 1;
        i += n;
    }
    return end;
}

void SkelvRun_MarkClusters(SkelvRun* run, int32_t first, int32_t end) {
    if (!run) return;
    if (end > run->count) end = run->count;
    int32_t p = -1, remembered = -1;
    for (int32_t i = first; i < end; ++i) {
        bool brk;
        int32_t v;
        if (SkelvRun_GetKind(run, i) != 0) {
            if (SkelvRun_GetKind(run, i) == 4 && run->elements[i].nested)
                SkelvRun_MarkClusters(run->elements[i].nested, 0, run->elements[i].nested->count);
            brk = true;
            v = 3;
        } else {
            int32_t code = run->elements[i].code;
            v = SkelvUnicode_GetClusterBreak(code);
            if (v == 0) {
                brk = p != 10;
            } else if (p < 0) {
                brk = true;
            } else if (p == 1 && v == 2) {
                brk = false;
            } else if ((p >= 1 && p <= 3) || (v >= 1 && v <= 3)) {
                brk = true;
            } else if (p == 5 && (v == 5 || v == 6 || v == 8 || v == 9)) {
                brk = false;
            } else if ((p == 6 || p == 8) && (v == 6 || v == 7)) {
                brk = false;
            } else if ((p == 7 || p == 9) && v == 7) {
                brk = false;
            } else if (v == 4 || v == 11 || v == 13 || v == 14) {
                brk = false;
                if (v == 13 || v == 14)
                    remembered = SkelvUnicode_GetScript(code);
                else if (p == 13 || p == 14)
                    v = p;
            } else if (p == 10) {
                brk = false;
            } else if ((p == 13 || p == 14) && v == 15) {
                brk = SkelvUnicode_GetScript(code) != remembered;
            } else if (p == 12 && v == 12) {
                brk = false;
            } else {
                brk = true;
            }
        }
        if (i == first && p < 0) brk = true;
        if (brk)
            run->boundaries[i] |= kSkelvAtom;
        else
            run->boundaries[i] &= ~(kSkelvAtom | kSkelvSourceStart);
        p = v;
    }
    if (end >= first) run->boundaries[end] |= kSkelvAtom;
}
