#include "modules/text/SkelvCffFont.h"

#include <cstring>

namespace {

// clang-format off
constexpr int32_t kFontAlloc = 0x00B02D01, kBadMajor = 0x00D02D07, kNotOneFont = 0x00D92D07;
constexpr int32_t kNoCharStrings = 0x00E62D07, kBadFdArray = 0x00FF2D07, kFdSelectRange = 0x01662D07;
constexpr int32_t kFdSelectFormat = 0x016D2D07, kNoPrivate = 0x01E02D07, kBadOffSize = 0x01F72D07;
constexpr int32_t kElementRange = 0x020D2D07, kBadReal = 0x02DF2D07, kBadCharstringType = 0x034D2D07;
constexpr int32_t kBadCidType = 0x03A52D07, kSynthetic = 0x03C02D07, kBadOp16 = 0x03C72D07;
constexpr int32_t kMultipleMaster = 0x03D02D07, kUnknownEscape = 0x03EA2D07, kReservedByte = 0x04382D07;
constexpr int32_t kPastDict = 0x04422D07;
constexpr int32_t kCursorLength = 0x00583207, kCursorPast = 0x00783207;
constexpr int32_t kPushInteger = 0x00463302, kPushFixed = 0x00543302, kPushFraction = 0x00623302;
constexpr int32_t kPopInteger = 0x00703302, kPopFixed = 0x007E3302, kPopFraction = 0x00933302;
constexpr int32_t kIndexBeyond = 0x00BE3302;
// clang-format on

constexpr int32_t kStackSize = 48;
constexpr int32_t kFontMatrixDefault = 1073742;  // 0.001 in 2.30
constexpr int32_t kBlueScaleDefault = 2597;      // 0.039625 in 16.16
constexpr int32_t kOne = 0x10000;

int32_t bias(uint32_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

struct SkelvTableStream {
    SkelvCffFont* font;
    uint64_t pos;
    uint32_t u8() { return font->table->ReadU8(font->table, font->error, pos++); }
    uint32_t u16() {
        uint32_t v = font->table->ReadU16(font->table, font->error, pos);
        pos += 2;
        return v;
    }
    uint32_t offset(uint32_t size) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < size; ++i) v = (v << 8) | u8();
        return v;
    }
};

SkelvCffIndex readIndex(SkelvCffFont* f, uint64_t at) {
    SkelvCffIndex index{};
    SkelvTableStream r{f, at};
    index.count = r.u16();
    if (index.count == 0) {
        index.end = at + 2;
        return index;
    }
    index.offSize = r.u8();
    if (index.offSize < 1 || index.offSize > 4) {
        SkelvError_Set(f->error, kBadOffSize);
        index.offSize = 1;
    }
    index.offsets = at + 3;
    index.dataBase = at + 3 + (uint64_t(index.count) + 1) * index.offSize;
    r.pos = index.offsets + uint64_t(index.count) * index.offSize;
    index.end = index.dataBase + r.offset(index.offSize) - 1;
    return index;
}

// The byte range of element i; false (with kElementRange) when i is out of range.
bool element(SkelvCffFont* f, const SkelvCffIndex& index, int64_t i, uint64_t* start, uint64_t* length) {
    if (i < 0 || i >= int64_t(index.count)) {
        SkelvError_Set(f->error, kElementRange);
        *start = *length = 0;
        return false;
    }
    SkelvTableStream r{f, index.offsets + uint64_t(i) * index.offSize};
    uint64_t a = r.offset(index.offSize), b = r.offset(index.offSize);
    if (b < a || a == 0) {
        SkelvError_Set(f->error, kElementRange);
        *start = *length = 0;
        return false;
    }
    *start = index.dataBase - 1 + a;
    *length = b - a;
    return true;
}

// ---- real numbers ----

bool parseReal(SkelvTableStream& r, uint64_t end, int32_t* value, int32_t* kind) {
    int64_t mantissa = 0, exponent = 0, adjust = 0;
    bool negative = false, negativeExponent = false, point = false, inExponent = false, dropped = false;
    bool first = true, bad = false;
    for (;;) {
        if (r.pos >= end) return false;
        uint32_t byte = r.u8();
        for (int half = 0; half < 2; ++half) {
            uint32_t n = half == 0 ? byte >> 4 : byte & 15;
            bool wasFirst = first;
            first = false;
            if (n == 0xF) goto done;
            if (n <= 9) {
                if (inExponent) {
                    if (exponent < 214748364) exponent = exponent * 10 + n;
                } else if (mantissa < 214748364 && !dropped) {
                    mantissa = mantissa * 10 + n;
                    if (point) --adjust;
                } else {
                    if (!dropped && n >= 5) ++mantissa;
                    dropped = true;
                    if (!point) ++adjust;
                }
            } else if (n == 0xA) {
                if (point || inExponent) bad = true;
                point = true;
            } else if (n == 0xB || n == 0xC) {
                if (inExponent) bad = true;
                inExponent = true;
                negativeExponent = n == 0xC;
            } else if (n == 0xE) {
                if (!wasFirst) bad = true;
                negative = true;
            } else {
                bad = true;
            }
        }
    }
done:
    if (bad) return false;
    int64_t e = (negativeExponent ? -exponent : exponent) + adjust;
    if (e > INT32_MAX || e < INT32_MIN) return false;
    // Zero stays zero at any exponent (and a huge one would take as many steps).
    if (mantissa == 0) e = 0;
    while (e > 0) {
        if (mantissa > 214748363) return false;
        mantissa *= 10, --e;
    }
    // mantissa x 10^e as 32.32, then to the stack's kinds.
    unsigned __int128 v = (unsigned __int128)mantissa << 32;
    if (e < -18) v = 0;
    while (e < -5 && v) v /= 100000, e += 5;
    static const uint32_t kPowers[] = {1, 10, 100, 1000, 10000, 100000};
    if (e < 0) v /= kPowers[-e];
    uint64_t q = uint64_t(v);            // 32.32
    if (q >= (uint64_t(65535) << 31)) {  // 32767.5 or more: an integer
        int64_t i = int64_t((q + (uint64_t(1) << 31)) >> 32);
        if (i > 0x7FFFFFFF) i = 0x7FFFFFFF;
        *value = negative ? -int32_t(i) : int32_t(i), *kind = kSkelvCffInteger;
    } else if (q < (uint64_t(2) << 32) && (q & 0xFFFF)) {  // below 2.0 with bits below 1/65536
        int64_t f = int64_t((q + 2) >> 2);
        *value = negative ? -int32_t(f) : int32_t(f), *kind = kSkelvCffFraction;
    } else {
        int64_t f = int64_t((q + 0x8000) >> 16);
        *value = negative ? -int32_t(f) : int32_t(f), *kind = kSkelvCffFixed;
    }
    return true;
}

// ---- DICTs ----

void deltaArray(SkelvCffStack* s, int32_t* out, int32_t* count, int32_t limit) {
    int32_t n = s->depth < limit ? s->depth : limit;
    for (int32_t i = 0; i < n; ++i) out[i] = SkelvCffStack_Fixed(s, i);
    for (int32_t i = 1; i < n; ++i) out[i] += out[i - 1];
    *count = n & ~1;
}

void parseDict(SkelvCffFont* f, uint64_t start, uint64_t size) {
    SkelvCffStack stack{};
    stack.error = f->error;
    SkelvTableStream r{f, start};
    uint64_t end = start + size;
    while (r.pos < end && !SkelvError_IsSet(f->error)) {
        uint32_t b0 = r.u8();
        if (b0 >= 32 && b0 <= 246) {
            SkelvCffStack_Push(&stack, int32_t(b0) - 139, kSkelvCffInteger);
        } else if (b0 >= 247 && b0 <= 250) {
            SkelvCffStack_Push(&stack, (int32_t(b0) - 247) * 256 + int32_t(r.u8()) + 108, kSkelvCffInteger);
        } else if (b0 >= 251 && b0 <= 254) {
            SkelvCffStack_Push(&stack, -(int32_t(b0) - 251) * 256 - int32_t(r.u8()) - 108, kSkelvCffInteger);
        } else if (b0 == 28) {
            SkelvCffStack_Push(&stack, int16_t(r.u16()), kSkelvCffInteger);
        } else if (b0 == 29) {
            uint32_t hi = r.u16();
            SkelvCffStack_Push(&stack, int32_t((hi << 16) | r.u16()), kSkelvCffInteger);
        } else if (b0 == 30) {
            int32_t value = 0, kind = 0;
            if (!parseReal(r, end, &value, &kind)) SkelvError_Set(f->error, kBadReal);
            SkelvCffStack_Push(&stack, value, kind);
        } else if ((b0 >= 22 && b0 <= 27) || b0 == 31 || b0 == 255) {
            SkelvError_Set(f->error, kReservedByte);
            return;
        } else {
            uint32_t op = b0 == 12 ? 1200 + r.u8() : b0;
            // An integer operand, counted from the bottom; a missing one or one of another kind
            // reads 0 and sets the stack's error.
            auto integer = [&](int32_t i) {
                if (i >= stack.depth || stack.kinds[i] != kSkelvCffInteger) {
                    SkelvError_Set(f->error, kPopInteger);
                    return 0;
                }
                return stack.values[i];
            };
            auto fixed = [&](int32_t i) { return SkelvCffStack_Fixed(&stack, i); };
            switch (op) {
            case 0: f->version = integer(0); break;
            case 1: f->notice = integer(0); break;
            case 2: f->fullName = integer(0); break;
            case 3: f->familyName = integer(0); break;
            case 4: f->weight = integer(0); break;
            case 5:
                for (int i = 0; i < 4; ++i) f->fontBBox[i] = fixed(i);
                break;
            case 13: f->uniqueId = integer(0); break;
            case 14:
            case 15:
            case 16: break;
            case 6: deltaArray(&stack, f->blueValues, &f->blueCount, 14); break;
            case 7: deltaArray(&stack, f->otherBlues, &f->otherCount, 10); break;
            case 8: deltaArray(&stack, f->familyBlues, &f->familyCount, 14); break;
            case 9: deltaArray(&stack, f->familyOtherBlues, &f->familyOtherCount, 10); break;
            case 10: f->stdHW = SkelvCffStack_Fixed(&stack, 0); break;
            case 11: f->stdVW = SkelvCffStack_Fixed(&stack, 0); break;
            case 17: f->charStringsOffset = uint32_t(integer(0)); break;
            case 18:
                f->privateSize = uint32_t(integer(0));
                f->privateOffset = uint32_t(integer(1));
                break;
            case 19: f->subrsOffset = start + uint32_t(integer(0)); break;
            case 20: f->defaultWidthX = SkelvCffStack_Fixed(&stack, 0); break;
            case 21: f->nominalWidthX = SkelvCffStack_Fixed(&stack, 0); break;
            case 1200: f->copyright = integer(0); break;
            case 1201: f->isFixedPitch = integer(0); break;
            case 1202: f->italicAngle = fixed(0); break;
            case 1203: f->underlinePosition = fixed(0); break;
            case 1204: f->underlineThickness = fixed(0); break;
            case 1205: f->paintType = integer(0); break;
            case 1208: f->strokeWidth = fixed(0); break;
            case 1215: fixed(0); break;
            case 1221: f->postScript = integer(0); break;
            case 1222: f->baseFontName = integer(0); break;
            case 1231: f->cidFontVersion = fixed(0); break;
            case 1232: f->cidFontRevision = integer(0); break;
            case 1234: f->cidCount = integer(0); break;
            case 1235: f->uidBase = integer(0); break;
            case 1238: f->fontName = integer(0); break;
            case 1206:
                if (integer(0) != 2 && integer(0) != 3) SkelvError_Set(f->error, kBadCharstringType);
                break;
            case 1207:
                for (int i = 0; i < 6; ++i) {
                    int32_t kind = i < stack.depth ? stack.kinds[i] : kSkelvCffFixed;
                    int32_t v = i < stack.depth ? stack.values[i] : 0;
                    if (i >= stack.depth) SkelvError_Set(f->error, kPopFraction);
                    f->fontMatrix[i] = kind == kSkelvCffFraction  ? v
                                       : kind == kSkelvCffInteger ? int32_t(int64_t(v) << 30)
                                                                  : int32_t(int64_t(v) << 14);
                }
                break;
            case 1209: {
                int32_t v = SkelvCffStack_Fixed(&stack, 0);
                if (v >= 0) f->blueScale = v;
                break;
            }
            case 1210: f->blueShift = SkelvCffStack_Fixed(&stack, 0); break;
            case 1211: f->blueFuzz = SkelvCffStack_Fixed(&stack, 0); break;
            case 1212: deltaArray(&stack, f->stemSnapH, &f->stemSnapHCount, 12); break;
            case 1213: deltaArray(&stack, f->stemSnapV, &f->stemSnapVCount, 12); break;
            case 1216:
                if (integer(0) != -1) SkelvError_Set(f->error, kBadOp16);
                break;
            case 1217: f->languageGroup = integer(0); break;
            case 1220:
            case 1239: SkelvError_Set(f->error, kSynthetic); return;
            case 1224: SkelvError_Set(f->error, kMultipleMaster); return;
            case 1230:
                f->registry = integer(0), f->ordering = integer(1), f->supplement = integer(2);
                f->isCid = 1;
                break;
            case 1233:
                if (integer(0) != 0) SkelvError_Set(f->error, kBadCidType);
                break;
            case 1236: f->fdArrayOffset = uint32_t(integer(0)); break;
            case 1237: f->fdSelectOffset = uint32_t(integer(0)); break;
            case 1214:
            case 1218:
            case 1219:
            case 1223:
            case 1240:
            case 1241: break;
            default:
                if (op >= 1200) SkelvError_Set(f->error, kUnknownEscape);
                break;
            }
            stack.depth = 0;
        }
    }
    if (r.pos > end) SkelvError_Set(f->error, kPastDict);
}

void resetPrivate(SkelvCffFont* f) {
    f->blueCount = f->otherCount = f->familyCount = f->familyOtherCount = 0;
    f->stemSnapHCount = f->stemSnapVCount = 0;
    f->blueScale = kBlueScaleDefault, f->blueShift = 7 * kOne, f->blueFuzz = kOne;
    f->stdHW = f->stdVW = -1;
    f->languageGroup = 0;
    f->defaultWidthX = f->nominalWidthX = 0;
    f->subrsOffset = 0;
    f->localSubrs = {};
    f->localBias = bias(0);
}

void readPrivate(SkelvCffFont* f) {
    if (f->privateOffset == 0) {
        SkelvError_Set(f->error, kNoPrivate);
        return;
    }
    parseDict(f, f->privateOffset, f->privateSize);
    if (f->subrsOffset) {
        f->localSubrs = readIndex(f, f->subrsOffset);
        f->localBias = bias(f->localSubrs.count);
    }
}

}  // namespace

bool SkelvByteCursor_Open(SkelvByteCursor* cursor, SkelvTable* table, SkelvError* error, uint64_t offset,
                          uint64_t length) {
    *cursor = {};
    cursor->table = table;
    cursor->range.offset = offset;
    cursor->range.length = length;
    if (length == 0) return true;
    table->MapRange(table, error, &cursor->range);
    if (cursor->range.length != length || !cursor->range.data) {
        if (cursor->range.owner) table->UnmapRange(table, &cursor->range);
        SkelvError_Set(error, kCursorLength);
        return false;
    }
    return true;
}

void SkelvCffStack_Push(SkelvCffStack* s, int32_t value, int32_t kind) {
    if (s->depth >= kStackSize) {
        SkelvError_Set(s->error, kind == kSkelvCffInteger ? kPushInteger
                                 : kind == kSkelvCffFixed ? kPushFixed
                                                          : kPushFraction);
        return;
    }
    s->values[s->depth] = value;
    s->kinds[s->depth++] = kind;
}

int32_t SkelvCffStack_Fixed(SkelvCffStack* s, int32_t index) {
    if (index < 0 || index >= s->depth) {
        SkelvError_Set(s->error, index >= s->depth && s->depth > 0 ? kIndexBeyond : kPopFixed);
        return 0;
    }
    int32_t v = s->values[index];
    switch (s->kinds[index]) {
    case kSkelvCffFraction: return (v + 8192) >> 14;
    case kSkelvCffInteger: return int32_t(uint32_t(v) << 16);
    default: return v;
    }
}

int32_t SkelvCffStack_PopInteger(SkelvCffStack* s) {
    if (s->depth == 0 || s->kinds[s->depth - 1] != kSkelvCffInteger) {
        SkelvError_Set(s->error, kPopInteger);
        if (s->depth > 0) --s->depth;
        return 0;
    }
    return s->values[--s->depth];
}

SkelvCffFont* SkelvCffFont_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* table) {
    auto* f = static_cast<SkelvCffFont*>(SkelvAlloc(ops, error, sizeof(SkelvCffFont), kFontAlloc));
    if (!f) return nullptr;
    std::memset(f, 0, sizeof(*f));
    f->ops = ops, f->error = error, f->table = table;
    f->currentFontDict = -1;
    const int32_t identity[6] = {kFontMatrixDefault, 0, 0, kFontMatrixDefault, 0, 0};
    std::memcpy(f->fontMatrix, identity, sizeof identity);
    resetPrivate(f);
    SkelvTableStream r{f, 0};
    f->major = r.u8();
    f->minor = r.u8();
    f->headerSize = r.u8();
    f->offSize = r.u8();
    const uint32_t major = f->major, headerSize = f->headerSize;
    if (!SkelvError_IsSet(error) && major != 1) SkelvError_Set(error, kBadMajor);
    if (!SkelvError_IsSet(error)) {
        f->names = readIndex(f, headerSize);
        if (f->names.count != 1) SkelvError_Set(error, kNotOneFont);
    }
    if (!SkelvError_IsSet(error)) {
        f->topDicts = readIndex(f, f->names.end);
        f->strings = readIndex(f, f->topDicts.end);
        f->globalSubrs = readIndex(f, f->strings.end);
        f->globalBias = bias(f->globalSubrs.count);
        uint64_t start = 0, length = 0;
        element(f, f->topDicts, 0, &start, &length);
        parseDict(f, start, length);
    }
    if (!SkelvError_IsSet(error) && f->charStringsOffset == 0) SkelvError_Set(error, kNoCharStrings);
    if (!SkelvError_IsSet(error)) {
        std::memcpy(f->topFontMatrix, f->fontMatrix, sizeof f->fontMatrix);
        f->charStrings = readIndex(f, f->charStringsOffset);
        if (f->isCid) {
            if (f->fdArrayOffset) f->fdArray = readIndex(f, f->fdArrayOffset);
            if (f->fdArray.count < 1 || f->fdArray.count > 256) SkelvError_Set(error, kBadFdArray);
        } else {
            readPrivate(f);
        }
    }
    if (SkelvError_IsSet(error)) {
        SkelvCffFont_Destroy(f);
        return nullptr;
    }
    return f;
}

void SkelvCffFont_Destroy(SkelvCffFont* f) {
    if (f) SkelvFree(f->ops, f);
}

uint32_t SkelvCffFont_GetGlyphCount(const SkelvCffFont* f) { return f->charStrings.count; }

int32_t SkelvCffFont_GetCharString(SkelvCffFont* f, uint32_t glyphId, SkelvByteCursor* cursor) {
    uint64_t start = 0, length = 0;
    if (!element(f, f->charStrings, glyphId, &start, &length)) return 1;
    return SkelvByteCursor_Open(cursor, f->table, f->error, start, length) ? 0 : 1;
}

int32_t SkelvCffFont_GetGlobalSubr(SkelvCffFont* f, int32_t number, SkelvByteCursor* cursor) {
    uint64_t start = 0, length = 0;
    if (!element(f, f->globalSubrs, int64_t(number) + f->globalBias, &start, &length)) return 1;
    return SkelvByteCursor_Open(cursor, f->table, f->error, start, length) ? 0 : 1;
}

int32_t SkelvCffFont_GetLocalSubr(SkelvCffFont* f, int32_t number, SkelvByteCursor* cursor) {
    uint64_t start = 0, length = 0;
    if (!element(f, f->localSubrs, int64_t(number) + f->localBias, &start, &length)) return 1;
    return SkelvByteCursor_Open(cursor, f->table, f->error, start, length) ? 0 : 1;
}

int32_t SkelvCffFont_SelectFontDict(SkelvCffFont* f, uint32_t glyphId) {
    if (!f->isCid) return 0;
    SkelvTableStream r{f, f->fdSelectOffset};
    uint32_t format = r.u8();
    int32_t index = 0;
    if (format == 0) {
        r.pos = f->fdSelectOffset + 1 + glyphId;
        index = int32_t(r.u8());
    } else if (format == 3) {
        uint32_t ranges = r.u16();
        uint32_t first = r.u16();
        bool found = false;
        for (uint32_t i = 0; i < ranges && !SkelvError_IsSet(f->error); ++i) {
            uint32_t fd = r.u8(), next = r.u16();
            if (glyphId >= first && glyphId < next) {
                index = int32_t(fd), found = true;
                break;
            }
            if (next >= f->charStrings.count) break;
            first = next;
        }
        if (!found) SkelvError_Set(f->error, kFdSelectRange);
    } else {
        SkelvError_Set(f->error, kFdSelectFormat);
    }
    if (SkelvError_IsSet(f->error)) {
        f->currentFontDict = -1;
        return 0;
    }
    if (index == f->currentFontDict) return 0;
    resetPrivate(f);
    std::memcpy(f->fontMatrix, f->topFontMatrix, sizeof f->fontMatrix);
    uint64_t start = 0, length = 0;
    f->privateOffset = 0;
    element(f, f->fdArray, index, &start, &length);
    parseDict(f, start, length);
    readPrivate(f);
    if (SkelvError_IsSet(f->error)) {
        f->currentFontDict = -1;
        return 0;
    }
    f->currentFontDict = index;
    return 1;
}

bool SkelvByteCursor_AtEnd(const SkelvByteCursor* c) { return c->position >= c->range.length; }

uint32_t SkelvByteCursor_Next(SkelvByteCursor* c, SkelvError* error) {
    if (c->position >= c->range.length || !c->range.data) {
        SkelvError_Set(error, kCursorPast);
        return 0;
    }
    return c->range.data[c->position++];
}

void SkelvByteCursor_Close(SkelvByteCursor* c) {
    if (c->table && c->range.owner) c->table->UnmapRange(c->table, &c->range);
}
