#include "modules/text/SkelvNameTable.h"

#include "modules/text/SkelvFont.h"

namespace {

constexpr int32_t kRecordOutside = 7;  // stored directly: the one code without unit or site
constexpr int32_t kTableShort = 0x00594D07, kEnumerateOutside = 0x008A4D07, kBadAnswer = 0x04FE0603;

constexpr uint32_t kHeaderSize = 6;
constexpr uint32_t kRecordSize = 12;
constexpr uint32_t kFamilyNameId = 1;
constexpr int32_t kMaxFamilyName = 512;
constexpr uint32_t kEnglishUS = 0x0409;

// The Mac OS Roman characters 0x80-0xFF (0xBD as the ohm sign, 0xF0 in the private use area).
// clang-format off
constexpr uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x2126, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xE0F0, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};
// clang-format on

uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

struct Record {
    uint32_t platform, encoding, language, nameId, length, offset;
};

// Checks the header; returns the record count, or -1 (with kTableShort) when the table is short.
int64_t recordCount(const SkelvTableRange* table, SkelvError* error) {
    if (!table || !table->data || table->length < kHeaderSize) {
        SkelvError_Set(error, kTableShort);
        return -1;
    }
    uint64_t count = be16(table->data + 2);
    if (table->length < kHeaderSize + kRecordSize * count) {
        SkelvError_Set(error, kTableShort);
        return -1;
    }
    return int64_t(count);
}

Record readRecord(const SkelvTableRange* table, int64_t i) {
    const uint8_t* p = table->data + kHeaderSize + kRecordSize * uint64_t(i);
    return {be16(p), be16(p + 2), be16(p + 4), be16(p + 6), be16(p + 8), be16(p + 10)};
}

// The record's string, or null when it ends beyond the table.
const uint8_t* recordString(const SkelvTableRange* table, const Record& r) {
    uint64_t start = uint64_t(be16(table->data + 4)) + r.offset;
    if (start > table->length || table->length - start < r.length) return nullptr;
    return table->data + start;
}

struct FamilyWalk {
    SkelvError* error;
    SkelvFamilyNameCallback* callback;
    int32_t bold, italic;
    bool stopped = false;
    bool delivered = false;
    uint32_t platform = 0xFFFFFFFF, encoding = 0xFFFFFFFF, language = 0xFFFFFFFF;
};

void deliver(FamilyWalk* walk, const uint8_t* string, uint32_t length, int32_t macRoman) {
    uint16_t name[kMaxFamilyName];
    int32_t count = SkelvNameTable_Decode(walk->error, string, length, macRoman, name, kMaxFamilyName);
    if (count > kMaxFamilyName) return;
    walk->delivered = true;
    int32_t answer = walk->callback->deliver(walk->callback, name, count, walk->bold, walk->italic);
    if (answer > 1 || answer < 0) {
        SkelvError_Set(walk->error, kBadAnswer);
        answer = 1;
    }
    if (answer == 0) walk->stopped = true;
}

int32_t windowsFamily(uint32_t platform, uint32_t encoding, uint32_t language, uint32_t, const uint8_t* string,
                      uint32_t length, void* context) {
    auto* walk = static_cast<FamilyWalk*>(context);
    if (platform != 3 || encoding > 1) return 1;
    if (platform == walk->platform && encoding == walk->encoding && language == walk->language) return 1;
    deliver(walk, string, length, 0);
    return walk->stopped ? 0 : 1;
}

}  // namespace

const uint8_t* SkelvNameTable_Find(const SkelvTableRange* table, SkelvError* error, uint32_t platform,
                                   uint32_t encoding, uint32_t language, uint32_t nameId, uint32_t* length) {
    if (SkelvError_IsSet(error)) return nullptr;
    int64_t count = recordCount(table, error);
    for (int64_t i = 0; i < count; ++i) {
        Record r = readRecord(table, i);
        if (r.platform != platform || r.encoding != encoding || r.language != language || r.nameId != nameId) continue;
        const uint8_t* string = recordString(table, r);
        if (!string) {
            if (error && *error == 0) *error = kRecordOutside;
            return nullptr;
        }
        if (length) *length = r.length;
        return string;
    }
    return nullptr;
}

int32_t SkelvNameTable_Enumerate(SkelvError* error, const SkelvTableRange* table, uint32_t nameId,
                                 SkelvNameCallback callback, void* context) {
    int64_t count = recordCount(table, error);
    for (int64_t i = 0; i < count; ++i) {
        Record r = readRecord(table, i);
        if (nameId != 0xFFFF && r.nameId != nameId) continue;
        const uint8_t* string = recordString(table, r);
        if (!string) {
            SkelvError_Set(error, kEnumerateOutside);
            return 1;
        }
        if (!callback(r.platform, r.encoding, r.language, r.nameId, string, r.length, context)) return 0;
    }
    return 1;
}

int32_t SkelvNameTable_Decode(SkelvError*, const uint8_t* bytes, uint32_t length, int32_t macRoman, uint16_t* output,
                              int32_t capacity) {
    int32_t count = int32_t(macRoman ? length : length / 2);
    if (count > capacity || !output) return count;
    for (int32_t i = 0; i < count; ++i) {
        if (macRoman)
            output[i] = bytes[i] < 0x80 ? bytes[i] : kMacRoman[bytes[i] - 0x80];
        else
            output[i] = uint16_t(be16(bytes + 2 * i));
    }
    return count;
}

int32_t SkelvFont_EnumerateFamilyNames(SkelvError* error, SkelvFont* font, SkelvFamilyNameCallback* callback) {
    SkelvTable* name = font ? font->name : nullptr;
    if (!name || !callback) return 1;
    SkelvTableRange range{nullptr, kSkelvWholeLength, 0, nullptr};
    SkelvError mapError = 0;
    name->MapRange(name, &mapError, &range);
    if (mapError != 0 || !range.data) {
        SkelvError_Set(error, mapError);
        name->UnmapRange(name, &range);
        return 1;
    }
    FamilyWalk walk{error, callback, int32_t(font->macStyle & 1), int32_t((font->macStyle >> 1) & 1)};
    uint32_t length = 0;
    uint32_t encoding = 1;
    const uint8_t* first = SkelvNameTable_Find(&range, error, 3, 1, kEnglishUS, kFamilyNameId, &length);
    if (!first) {
        encoding = 0;
        first = SkelvNameTable_Find(&range, error, 3, 0, kEnglishUS, kFamilyNameId, &length);
    }
    if (first) {
        walk.platform = 3, walk.encoding = encoding, walk.language = kEnglishUS;
        deliver(&walk, first, length, 0);
    }
    if (!walk.stopped) SkelvNameTable_Enumerate(error, &range, kFamilyNameId, windowsFamily, &walk);
    if (!walk.stopped && !walk.delivered) {
        const uint8_t* mac = SkelvNameTable_Find(&range, error, 1, 0, 0, kFamilyNameId, &length);
        if (mac) deliver(&walk, mac, length, 1);
    }
    name->UnmapRange(name, &range);
    return walk.stopped ? 0 : 1;
}
