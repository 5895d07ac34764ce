#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/saffron/DfCache.h"
#include "core/saffron/DfRasterizer.h"

// One row of cutoffs: the distances at which coverage starts and becomes full for a text height.
struct CsmRow {
    float fontSize;     // pixels
    int32_t colorType;  // 1 light text, 0 dark text
    float insideCutoff;
    float outsideCutoff;
    float one;
    float effectiveInside;
    float effectiveOutside;
};
static_assert(sizeof(CsmRow) == 28);

struct CsmEntry {
    enum Style : int32_t { kNormal = 0, kBold = 1, kItalic = 2, kBoldItalic = 3 };
    std::string fontName;
    std::vector<CsmRow> rows;
    int32_t style = kNormal;
};

// An ordered list of entries, searched front to back.
class CsmTable {
public:
    // Style 0: the first entry of style 0; another style: an entry of exactly that style, else
    // the last bold-italic entry met on the way.
    CsmEntry* Find(const std::string& fontName, int style);
    // The row with the greatest size not above size (the later of equals) and the one with the
    // smallest size above it (the earlier of equals), among rows of the colour type.
    static void FindRows(const CsmEntry& entry, int colorType, float size, const CsmRow** lower, const CsmRow** upper);
    CsmEntry& Append(const std::string& fontName, int style);
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<std::unique_ptr<CsmEntry>> m_entries;
};

// The anti-aliasing settings of one text display object.
struct TextLineGlyphRenderer {
    enum AntiAlias : int32_t { kNormal = 0, kAdvanced = 1, kAntiAliasNotGiven = 3 };
    enum GridFit : int32_t { kNone = 0, kPixel = 1, kSubpixel = 2, kGridFitNotGiven = 7 };
    static constexpr int32_t kNoOverride = 999;

    int32_t antiAliasType = kAntiAliasNotGiven;
    int32_t gridFitType = kGridFitNotGiven;
    float thickness = 0;
    float sharpness = 0;
    int32_t settingsId = 0;

    // From the body of a movie's text-settings record (bounds-checked; a short record leaves
    // zeros); no data gives normal anti-aliasing.
    static TextLineGlyphRenderer Create(const uint8_t* data, size_t length, int32_t settingsId);
    int32_t GetAntiAliasType(int32_t movieOverride, int movieVersion) const;
    int32_t GetGridFitType() const { return gridFitType == kGridFitNotGiven ? kPixel : gridFitType; }
};

// The entry a font's cutoffs come from, and whether it is a movie's own.
struct CsmChoice {
    CsmEntry* entry = nullptr;
    bool fromMovie = false;
};

class RFill;
class SaffronGlyphFill;
struct SaffronLibraryGlyph;
struct SaffronLibraryRun;

// What the glyphs of one player share: the rasterizer, its caches and the cutoff tables.
class SaffronContext {
public:
    static constexpr uint32_t kDistanceFieldCacheBytes = 3145728;
    static constexpr uint32_t kGlyphImageCacheBytes = 10480000;
    static constexpr uint32_t kCacheEntryLimit = 13631488;
    static constexpr uint8_t kCacheLog2Buckets = 13;
    static constexpr uint32_t kFieldKeyWords = 3;
    static constexpr uint32_t kImageKeyWords = 10;
    // Entries unused for this long are trimmed each frame.
    static constexpr int32_t kTrimAgeMs = 30000;
    static const CsmRow kDefaultRow;

    SaffronContext();
    virtual ~SaffronContext();
    SaffronContext(const SaffronContext&) = delete;
    SaffronContext& operator=(const SaffronContext&) = delete;

    DfHandle* rasterizer() const { return m_rasterizer; }
    DfCache* DistanceFieldCache();
    DfCache* GlyphImageCache();
    CsmTable& globalTable() { return m_globalTable; }
    int lcdMode() const { return m_lcdMode; }
    void SetLcdMode(int mode) { m_lcdMode = mode; }
    int32_t now() const { return m_now; }

    // Once per frame: stamps the caches' time and evicts entries older than 30 seconds.
    void TrimCaches(int32_t nowMs);

    // The cutoffs for text of a colour and height: rows of the text's colour type, else the
    // other type, else the default row; interpolated, then thickness and sharpness applied.
    static CsmRow ChooseRow(const CsmEntry* entry, uint32_t argb, float size, float thickness, float sharpness);
    // Sets the rows of a movie table's entry, replacing all its rows of both colour types.
    static CsmEntry& SetCsmTable(CsmTable& table, const std::string& fontName, int style,
                                 const std::vector<CsmRow>& rows);
    // As SetCsmTable for a movie's table; every font chooses its entry again at its next glyph.
    void SetMovieCsmTable(CsmTable& movieTable, const std::string& fontName, int style,
                          const std::vector<CsmRow>& rows);
    // The movie table's entry for the font and style emptied (made when it has none), for rows to
    // be added to; every font chooses its entry again at its next glyph.
    CsmEntry& ResetMovieCsmEntry(CsmTable& movieTable, const std::string& fontName, int style);
    // Names the state of this context's tables, unique in the process (never 0): a font's
    // remembered entry is valid while the generation it was chosen at stands, and never for
    // another context.
    uint64_t csmGeneration() const { return m_csmGeneration; }

    // The entry of a font: a CFF font takes the built-in Arial's; else the movie's table, then the
    // built-in one, with the font's style, then the same with style 0; else the entry of the
    // font's fallback class (0 Courier New, 1 Arial, 2 Arial Black, any other "default").
    CsmChoice SelectCsmEntry(CsmTable* movieTable, const std::string& fontName, int style, bool cff,
                             int32_t fallbackClass);
    // ChooseRow over a chosen entry: a movie whose override is set (not kNoOverride) takes the
    // built-in entry of that name and style, and a movie's entry without rows for the text gives
    // way to the built-in entry of its name and style.
    CsmRow ChooseRowFor(const CsmChoice& choice, int32_t movieOverride, uint32_t argb, float size, float thickness,
                        float sharpness);

    // Glyphs the text library rasterizes itself (with its own hinting) share the glyph fills and
    // the image cache: makes fill the object's glyph fill on the renderer, LCD when the context's
    // mode says so and neither forceGrey nor needsGrey is set. Returns the LCD flag.
    int32_t GetLibraryGlyphFill(RFill& fill, SaffronGlyphFill& glyphs, bool forceGrey, bool needsGrey);
    // Records a run of them in the fill (see SaffronLibraryGlyphs.h); the number recorded.
    int32_t DrawLibraryGlyphs(SaffronGlyphFill& glyphs, RFill& fill, const SaffronLibraryRun& run,
                              const SaffronLibraryGlyph* list, int32_t count);

private:
    void LoadBuiltinCsmTable();

    DfHandle* m_rasterizer;
    DfCache* m_distanceFieldCache = nullptr;
    DfCache* m_glyphImageCache = nullptr;
    CsmTable m_globalTable;
    int m_lcdMode = 1;
    int32_t m_now = 0;
    uint64_t m_csmGeneration;
};
