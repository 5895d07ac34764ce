#include "core/saffron/SaffronContext.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr float kPointsToPixels = 1.3333334f;
constexpr uint32_t kLightThreshold = 20000;

// One row of the built-in table in points: size, outside cutoff, inside cutoff.
struct PointRow {
    float size, outside, inside;
};
struct RowSet {
    const PointRow* rows;
    size_t count;
};
template <size_t N>
constexpr RowSet Rows(const PointRow (&rows)[N]) {
    return {rows, N};
}

// clang-format off
constexpr PointRow kS1Dark[] = {{6, -0.44f, 0.436f}, {8, -0.43f, 0.494f}, {9, -0.42f, 0.56f}, {13, -0.42f, 0.56f}, {20, -0.47f, 0.61f}};
constexpr PointRow kS1Light[] = {{6, -0.675f, 0.075f}, {9, -0.545f, 0.305f}, {12, -0.5f, 0.44f}, {20, -0.55f, 0.65f}};
constexpr PointRow kS2Dark[] = {{6, -0.405f, 0.304f}, {8, -0.407f, 0.373f}, {9, -0.42f, 0.56f}, {13, -0.42f, 0.56f}, {20, -0.47f, 0.61f}};
constexpr PointRow kS2Light[] = {{6, -0.675f, 0.075f}, {9, -0.595f, 0.255f}, {12, -0.54f, 0.4f}, {20, -0.55f, 0.65f}};
constexpr PointRow kS3Dark[] = {{6, -0.485f, 0.336f}, {12, -0.44f, 0.54f}, {20, -0.55f, 0.65f}};
constexpr PointRow kS3Light[] = {{6, -0.765f, 0.105f}, {9, -0.835f, 0.195f}, {12, -0.76f, 0.32f}, {20, -0.8f, 0.4f}};
constexpr PointRow kS4Dark[] = {{6, -0.42f, 0.56f}, {12, -0.42f, 0.56f}, {20, -0.47f, 0.61f}};
constexpr PointRow kS4Light[] = {{6, -0.575f, 0.175f}, {9, -0.395f, 0.455f}, {12, -0.42f, 0.52f}, {20, -0.55f, 0.65f}};
constexpr PointRow kS5Dark[] = {{6, -0.53f, 0.25f}, {9, -0.44f, 0.2f}, {10, -0.438f, 0.238f}, {20, -0.6f, 0.4f}};
constexpr PointRow kS5Light[] = {{6, -0.825f, 0.075f}, {9, -0.825f, 0.025f}, {12, -0.82f, 0.12f}, {20, -0.86f, 0.34f}};
constexpr PointRow kDefaultRows[] = {{16, -0.56f, 0.5f}, {32, -0.8f, 0.8f}, {16, -0.56f, 0.5f}, {32, -0.8f, 0.8f}};
constexpr PointRow kArialItalicDark[] = {{6, -0.416f, 0.316f}, {12, -0.416f, 0.516f}, {20, -0.55f, 0.65f}};
constexpr PointRow kArialItalicLight[] = {{6, -0.685f, 0.065f}, {9, -0.695f, 0.155f}, {12, -0.62f, 0.32f}, {20, -0.65f, 0.55f}};
constexpr PointRow kBernardDark[] = {{6, -0.29f, 0.77f}, {12, -0.44f, 0.54f}, {20, -0.55f, 0.65f}};
constexpr PointRow kBernardLight[] = {{6, -0.473f, 0.393f}, {12, -0.443f, 0.498f}, {20, -0.637f, 0.695f}};
constexpr PointRow kGothicDark[] = {{6, -0.45f, 0.33f}, {12, -0.43f, 0.53f}, {20, -0.55f, 0.65f}};
constexpr PointRow kGothicLight[] = {{6, -0.715f, 0.035f}, {9, -0.735f, 0.115f}, {12, -0.65f, 0.29f}, {20, -0.66f, 0.54f}};
constexpr PointRow kComicDark[] = {{6, -0.415f, 0.365f}, {12, -0.43f, 0.53f}, {20, -0.55f, 0.65f}};
constexpr PointRow kCurlzDark[] = {{6, -0.485f, 0.336f}, {10, -0.438f, 0.238f}, {20, -0.6f, 0.4f}};
constexpr PointRow kCurlzLight[] = {{6, -0.781f, 0.01f}, {10, -0.824f, 0.059f}, {20, -0.86f, 0.34f}};
constexpr PointRow kGeorgiaDark[] = {{6, -0.5f, 0.56f}, {8, -0.5f, 0.56f}, {9, -0.48f, 0.55f}, {10, -0.475f, 0.575f}, {20, -0.55f, 0.65f}};
constexpr PointRow kGeorgiaLight[] = {{6, -0.725f, 0.025f}, {9, -0.895f, 0.155f}, {12, -0.815f, 0.235f}, {20, -0.79f, 0.41f}};
constexpr PointRow kGeorgiaItalicDark[] = {{6, -0.465f, 0.315f}, {12, -0.43f, 0.53f}, {20, -0.55f, 0.65f}};
constexpr PointRow kGeorgiaItalicLight[] = {{6, -0.725f, 0.025f}, {6, -0.745f, 0.105f}, {12, -0.76f, 0.18f}, {20, -0.79f, 0.41f}};
constexpr PointRow kHelveticaDark[] = {{6, -0.407f, 0.373f}, {8, -0.39f, 0.49f}, {9, -0.42f, 0.56f}, {13, -0.42f, 0.56f}, {20, -0.47f, 0.61f}};
constexpr PointRow kHelveticaLight[] = {{6, -0.675f, 0.075f}, {9, -0.595f, 0.255f}, {12, -0.55f, 0.39f}, {20, -0.55f, 0.65f}};
constexpr PointRow kImpactDark[] = {{6, -0.29f, 0.77f}, {20, -0.29f, 0.77f}};
constexpr PointRow kImpactLight[] = {{6, -0.675f, 0.075f}, {9, -0.405f, 0.45f}, {12, -0.37f, 0.57f}, {20, -0.5f, 0.7f}};
constexpr PointRow kTimesItalicDark[] = {{6, -0.437f, 0.337f}, {12, -0.43f, 0.53f}, {20, -0.55f, 0.65f}};
constexpr PointRow kTimesItalicLight[] = {{6, -0.735f, 0.015f}, {9, -0.785f, 0.065f}, {12, -0.73f, 0.21f}, {20, -0.88f, 0.32f}};
constexpr PointRow kTrebuchetDark[] = {{6, -0.36f, 0.42f}, {8, -0.39f, 0.49f}, {9, -0.42f, 0.56f}, {13, -0.42f, 0.56f}, {20, -0.47f, 0.61f}};
constexpr PointRow kTrebuchetLight[] = {{6, -0.675f, 0.075f}, {9, -0.595f, 0.255f}, {12, -0.5f, 0.44f}, {20, -0.55f, 0.65f}};

struct BuiltinEntry {
    const char* name;
    int style;
    RowSet dark;
    RowSet light;
    bool lightFirst;
};

const BuiltinEntry kBuiltinEntries[] = {
    {"default", 0, Rows(kDefaultRows), Rows(kDefaultRows), true},
    {"Andale Mono IPA", 0, Rows(kS2Dark), Rows(kS2Light), false},
    {"Arial", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Arial Italic", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Arial", 2, Rows(kArialItalicDark), Rows(kArialItalicLight), false},
    {"Arial Black", 0, Rows(kS4Dark), Rows(kS4Light), false},
    {"Bell MT", 0, Rows(kS2Dark), Rows(kS2Light), false},
    {"Bernard MT Condensed", 0, Rows(kBernardDark), Rows(kBernardLight), false},
    {"Bodoni MT", 0, Rows(kS3Dark), Rows(kS3Light), false},
    {"Bookman OS", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Calisto MT", 0, Rows(kS2Dark), Rows(kS2Light), false},
    {"Castellar", 0, Rows(kS5Dark), Rows(kS5Light), false},
    {"Centaur", 0, Rows(kS3Dark), Rows(kS3Light), false},
    {"Century Gothic", 0, Rows(kGothicDark), Rows(kGothicLight), false},
    {"Century Schoolbook", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Colona MT", 0, Rows(kS2Dark), Rows(kS2Light), false},
    {"Comic Sans MS", 0, Rows(kComicDark), Rows(kS1Light), false},
    {"Courier New", 0, Rows(kS5Dark), Rows(kS5Light), false},
    {"Curlz MT", 0, Rows(kCurlzDark), Rows(kCurlzLight), false},
    {"Engravers MT", 0, Rows(kS3Dark), Rows(kS3Light), false},
    {"Felix Titling", 0, Rows(kS3Dark), Rows(kS3Light), false},
    {"Footlight MT Light", 0, Rows(kS3Dark), Rows(kS3Light), false},
    {"Forte", 0, Rows(kS4Dark), Rows(kS4Light), false},
    {"Garamond", 0, Rows(kS3Dark), Rows(kS3Light), false},
    {"Georgia", 0, Rows(kGeorgiaDark), Rows(kGeorgiaLight), false},
    {"Georgia", 2, Rows(kGeorgiaItalicDark), Rows(kGeorgiaItalicLight), false},
    {"Gill Sans MT", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Helvetica", 0, Rows(kHelveticaDark), Rows(kHelveticaLight), false},
    {"Impact", 0, Rows(kImpactDark), Rows(kImpactLight), false},
    {"Imprint MT Shadow", 0, Rows(kS3Dark), Rows(kS3Light), false},
    {"Lucida Console", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Lucida Sans Regular", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Matura MT Script Capitals", 0, Rows(kS4Dark), Rows(kS4Light), false},
    {"OCR A Extended", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Old English Text MT", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Onyx", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Palace Script MT", 0, Rows(kS3Dark), Rows(kS3Light), false},
    {"Perpetua", 0, Rows(kS3Dark), Rows(kS3Light), false},
    {"Perpetua Titling MT Light", 0, Rows(kS5Dark), Rows(kS5Light), false},
    {"Rockwell", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Script MT Bold", 0, Rows(kS4Dark), Rows(kS4Light), false},
    {"Tahoma", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Times New Roman", 0, Rows(kS3Dark), Rows(kS3Light), false},
    {"Times New Roman", 2, Rows(kTimesItalicDark), Rows(kTimesItalicLight), false},
    {"Trebuchet MS", 0, Rows(kTrebuchetDark), Rows(kTrebuchetLight), false},
    {"Tw Cen MT", 0, Rows(kS1Dark), Rows(kS1Light), false},
    {"Verdana", 0, Rows(kS2Dark), Rows(kS2Light), false},
    {"Webdings", 0, Rows(kS4Dark), Rows(kS4Light), false},
    {"Windgdings", 0, Rows(kS4Dark), Rows(kS4Light), false},
};
// clang-format on
static_assert(std::size(kBuiltinEntries) == 49);

void AddRows(CsmEntry& entry, const RowSet& set, int colorType) {
    for (size_t i = 0; i < set.count; ++i) {
        const PointRow& r = set.rows[i];
        entry.rows.push_back({r.size * kPointsToPixels, colorType, r.inside, r.outside, 1.0f, 0, 0});
    }
}

}  // namespace

const CsmRow SaffronContext::kDefaultRow = {16.0f, 0, 0.5f, -0.56f, 1.0f, 0, 0};

CsmEntry* CsmTable::Find(const std::string& fontName, int style) {
    CsmEntry* boldItalic = nullptr;
    for (auto& entry : m_entries) {
        if (entry->fontName != fontName) continue;
        if (entry->style == style) return entry.get();
        if (style != CsmEntry::kNormal && entry->style == CsmEntry::kBoldItalic) boldItalic = entry.get();
    }
    return style == CsmEntry::kNormal ? nullptr : boldItalic;
}

void CsmTable::FindRows(const CsmEntry& entry, int colorType, float size, const CsmRow** lower, const CsmRow** upper) {
    *lower = *upper = nullptr;
    for (const CsmRow& row : entry.rows) {
        if (row.colorType != colorType) continue;
        if (row.fontSize <= size) {
            if (*lower == nullptr || row.fontSize >= (*lower)->fontSize) *lower = &row;
        } else if (*upper == nullptr || row.fontSize < (*upper)->fontSize) {
            *upper = &row;
        }
    }
}

CsmEntry& CsmTable::Append(const std::string& fontName, int style) {
    m_entries.push_back(std::make_unique<CsmEntry>());
    m_entries.back()->fontName = fontName;
    m_entries.back()->style = style;
    return *m_entries.back();
}

TextLineGlyphRenderer TextLineGlyphRenderer::Create(const uint8_t* data, size_t length, int32_t settingsId) {
    TextLineGlyphRenderer r;
    r.settingsId = settingsId;
    if (data == nullptr || length == 0) {
        r.antiAliasType = kNormal;
        return r;
    }
    r.antiAliasType = data[0] >> 6;
    r.gridFitType = (data[0] >> 3) & 7;
    auto readFloat = [&](size_t offset) {
        if (offset + 4 > length) return 0.0f;
        uint32_t bits = static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
                        static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    r.thickness = readFloat(1);
    r.sharpness = readFloat(5);
    return r;
}

int32_t TextLineGlyphRenderer::GetAntiAliasType(int32_t movieOverride, int movieVersion) const {
    if (movieOverride != kNoOverride) return movieOverride;
    if (antiAliasType == kAntiAliasNotGiven) return movieVersion > 7 ? kAdvanced : kNormal;
    return antiAliasType;
}

namespace {

uint64_t NextCsmGeneration() {
    static std::atomic<uint64_t> s_generations{0};
    return ++s_generations;
}

}  // namespace

SaffronContext::SaffronContext() : m_rasterizer(DfCreate(nullptr)), m_csmGeneration(NextCsmGeneration()) {
    LoadBuiltinCsmTable();
}

SaffronContext::~SaffronContext() {
    DfCacheDestroy(m_distanceFieldCache);
    DfCacheDestroy(m_glyphImageCache);
    DfDestroy(m_rasterizer);
}

DfCache* SaffronContext::DistanceFieldCache() {
    if (m_distanceFieldCache == nullptr)
        m_distanceFieldCache = DfCacheCreate(
            {kDistanceFieldCacheBytes, kCacheEntryLimit, kDfCacheFields, kCacheLog2Buckets, kFieldKeyWords});
    return m_distanceFieldCache;
}

DfCache* SaffronContext::GlyphImageCache() {
    if (m_glyphImageCache == nullptr)
        m_glyphImageCache =
            DfCacheCreate({kGlyphImageCacheBytes, kCacheEntryLimit, kDfCacheImages, kCacheLog2Buckets, kImageKeyWords});
    return m_glyphImageCache;
}

void SaffronContext::TrimCaches(int32_t nowMs) {
    m_now = nowMs;
    int32_t oldest = std::max(nowMs - kTrimAgeMs, 0);
    DfCacheTrim(m_distanceFieldCache, oldest);
    DfCacheTrim(m_glyphImageCache, oldest);
}

void SaffronContext::LoadBuiltinCsmTable() {
    if (!m_globalTable.empty()) return;
    for (const BuiltinEntry& b : kBuiltinEntries) {
        CsmEntry& entry = m_globalTable.Append(b.name, b.style);
        if (b.lightFirst) {
            AddRows(entry, b.light, 1);
            AddRows(entry, b.dark, 0);
        } else {
            AddRows(entry, b.dark, 0);
            AddRows(entry, b.light, 1);
        }
    }
}

namespace {

int ColorTypeOf(uint32_t argb) {
    const uint32_t red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    return 30 * red + 59 * green + 11 * blue > kLightThreshold ? 1 : 0;
}

// The lower (or single) row with its cutoffs interpolated towards the upper one, then thickness
// and sharpness applied; the default row when neither was found.
CsmRow Interpolate(const CsmRow* lower, const CsmRow* upper, float size, float thickness, float sharpness) {
    CsmRow row = SaffronContext::kDefaultRow;
    float inside = row.insideCutoff, outside = row.outsideCutoff;
    if (lower != nullptr && upper != nullptr) {
        const float t = (size - lower->fontSize) / (upper->fontSize - lower->fontSize);
        inside = lower->insideCutoff + t * (upper->insideCutoff - lower->insideCutoff);
        outside = lower->outsideCutoff + t * (upper->outsideCutoff - lower->outsideCutoff);
        row = *lower;
    } else if (lower != nullptr || upper != nullptr) {
        row = lower != nullptr ? *lower : *upper;
        inside = row.insideCutoff;
        outside = row.outsideCutoff;
    }
    const float s = std::clamp(sharpness / 10000.0f, -0.04f, 0.04f);
    const float k = std::clamp(thickness / 10000.0f, -0.02f, 0.02f);
    row.effectiveInside = inside + size * (-0.5f * s - k);
    row.effectiveOutside = outside + size * (0.5f * s - k);
    return row;
}

}  // namespace

CsmRow SaffronContext::ChooseRow(const CsmEntry* entry, uint32_t argb, float size, float thickness, float sharpness) {
    const int colorType = ColorTypeOf(argb);
    const CsmRow* lower = nullptr;
    const CsmRow* upper = nullptr;
    if (entry != nullptr) {
        CsmTable::FindRows(*entry, colorType, size, &lower, &upper);
        if (lower == nullptr && upper == nullptr) CsmTable::FindRows(*entry, 1 - colorType, size, &lower, &upper);
    }
    return Interpolate(lower, upper, size, thickness, sharpness);
}

CsmChoice SaffronContext::SelectCsmEntry(CsmTable* movieTable, const std::string& fontName, int style, bool cff,
                                         int32_t fallbackClass) {
    if (cff) return {m_globalTable.Find("Arial", CsmEntry::kNormal), false};
    for (int s : {style, static_cast<int>(CsmEntry::kNormal)}) {
        if (movieTable != nullptr)
            if (CsmEntry* entry = movieTable->Find(fontName, s)) return {entry, true};
        if (CsmEntry* entry = m_globalTable.Find(fontName, s)) return {entry, false};
        if (s == CsmEntry::kNormal) break;
    }
    const char* byClass = fallbackClass == 0   ? "Courier New"
                          : fallbackClass == 1 ? "Arial"
                          : fallbackClass == 2 ? "Arial Black"
                                               : "default";
    return {m_globalTable.Find(byClass, CsmEntry::kNormal), false};
}

CsmRow SaffronContext::ChooseRowFor(const CsmChoice& choice, int32_t movieOverride, uint32_t argb, float size,
                                    float thickness, float sharpness) {
    const CsmEntry* entry = choice.entry;
    bool fromMovie = choice.fromMovie;
    if (entry != nullptr && movieOverride != TextLineGlyphRenderer::kNoOverride && fromMovie) {
        entry = m_globalTable.Find(entry->fontName, entry->style);
        fromMovie = false;
    }
    const CsmRow* lower = nullptr;
    const CsmRow* upper = nullptr;
    // The rows of a colour type: the movie's entry's, else the built-in entry's of its name.
    auto find = [&](int colorType) {
        if (entry == nullptr) return;
        CsmTable::FindRows(*entry, colorType, size, &lower, &upper);
        if (lower != nullptr || upper != nullptr || !fromMovie) return;
        if (const CsmEntry* global = m_globalTable.Find(entry->fontName, entry->style))
            CsmTable::FindRows(*global, colorType, size, &lower, &upper);
    };
    const int colorType = ColorTypeOf(argb);
    find(colorType);
    if (lower == nullptr && upper == nullptr) find(1 - colorType);
    return Interpolate(lower, upper, size, thickness, sharpness);
}

void SaffronContext::SetMovieCsmTable(CsmTable& movieTable, const std::string& fontName, int style,
                                      const std::vector<CsmRow>& rows) {
    CsmEntry& entry = ResetMovieCsmEntry(movieTable, fontName, style);
    for (const CsmRow& r : rows)
        entry.rows.push_back({r.fontSize, r.colorType, r.insideCutoff, r.outsideCutoff, 1.0f, 0, 0});
}

CsmEntry& SaffronContext::ResetMovieCsmEntry(CsmTable& movieTable, const std::string& fontName, int style) {
    m_csmGeneration = NextCsmGeneration();
    return SetCsmTable(movieTable, fontName, style, {});
}

CsmEntry& SaffronContext::SetCsmTable(CsmTable& table, const std::string& fontName, int style,
                                      const std::vector<CsmRow>& rows) {
    CsmEntry* entry = table.Find(fontName, style);
    if (entry != nullptr && entry->style == style)
        entry->rows.clear();
    else
        entry = &table.Append(fontName, style);
    for (const CsmRow& r : rows)
        entry->rows.push_back({r.fontSize, r.colorType, r.insideCutoff, r.outsideCutoff, 1.0f, 0, 0});
    return *entry;
}
