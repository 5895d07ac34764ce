#include <gtest/gtest.h>

#include "core/saffron/SaffronContext.h"

TEST(SaffronContext, BuiltinTableRowsAndInterpolation) {
    SaffronContext context;
    EXPECT_EQ(context.globalTable().size(), 49u);
    CsmEntry* arial = context.globalTable().Find("Arial", 0);
    ASSERT_NE(arial, nullptr);
    // 14 px dark: between the 9-point (12 px) and 13-point (17.3 px) rows, both -0.42/0.56.
    CsmRow row = SaffronContext::ChooseRow(arial, 0xFF000000, 14, 0, 0);
    EXPECT_FLOAT_EQ(row.effectiveOutside, -0.42f);
    EXPECT_FLOAT_EQ(row.effectiveInside, 0.56f);
    // 10 px: three quarters from the 6-point to the 8-point row.
    row = SaffronContext::ChooseRow(arial, 0xFF000000, 10, 0, 0);
    EXPECT_NEAR(row.effectiveOutside, -0.44f + 0.75f * 0.01f, 1e-5f);
    EXPECT_NEAR(row.effectiveInside, 0.436f + 0.75f * (0.494f - 0.436f), 1e-5f);
    EXPECT_FLOAT_EQ(row.insideCutoff, 0.436f);  // the lower row's own values stay
    // White text uses the light rows, mid grey the dark ones.
    EXPECT_FLOAT_EQ(SaffronContext::ChooseRow(arial, 0xFFFFFFFF, 12, 0, 0).effectiveInside, 0.305f);
    EXPECT_FLOAT_EQ(SaffronContext::ChooseRow(arial, 0xFF808080, 12, 0, 0).effectiveInside, 0.56f);
    // Sharpness and thickness are clamped.
    row = SaffronContext::ChooseRow(arial, 0xFF000000, 14, -1000, 1000);
    EXPECT_NEAR(row.effectiveInside, 0.56f + 14 * (-0.5f * 0.04f + 0.02f), 1e-5f);
    EXPECT_NEAR(row.effectiveOutside, -0.42f + 14 * (0.5f * 0.04f + 0.02f), 1e-5f);
    // No entry: the default row.
    row = SaffronContext::ChooseRow(nullptr, 0xFF000000, 14, 0, 0);
    EXPECT_FLOAT_EQ(row.effectiveInside, 0.5f);
    EXPECT_FLOAT_EQ(row.effectiveOutside, -0.56f);
}

TEST(SaffronContext, EntrySearchAndTableSetting) {
    SaffronContext context;
    CsmTable& global = context.globalTable();
    EXPECT_EQ(global.Find("Arial", 2)->style, 2);
    EXPECT_EQ(global.Find("Arial", 1), nullptr);
    EXPECT_EQ(global.Find("arial", 0), nullptr);
    CsmTable movie;
    SaffronContext::SetCsmTable(movie, "Arial", 1, {{12, 0, 0.6f, -0.6f, 1, 0, 0}, {20, 0, 0.7f, -0.7f, 1, 0, 0}});
    SaffronContext::SetCsmTable(movie, "Arial", 1, {{10, 1, 0.2f, -0.2f, 1, 0, 0}});
    CsmEntry* entry = movie.Find("Arial", 1);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->rows.size(), 1u);
    EXPECT_EQ(entry->rows[0].colorType, 1);
    EXPECT_EQ(global.Find("Arial", 0)->rows.size(), 9u);
    CsmTable styles;
    styles.Append("F", 3);
    EXPECT_EQ(styles.Find("F", 1)->style, 3);
    EXPECT_EQ(styles.Find("F", 0), nullptr);
}

TEST(SaffronContext, GlyphRendererFromTextSettings) {
    const uint8_t record[] = {0x40 | 0x10, 0, 0, 0x48, 0x42, 0, 0, 0xC8, 0xC2};
    TextLineGlyphRenderer r = TextLineGlyphRenderer::Create(record, sizeof record, 7);
    EXPECT_EQ(r.antiAliasType, 1);
    EXPECT_EQ(r.gridFitType, 2);
    EXPECT_FLOAT_EQ(r.thickness, 50.0f);
    EXPECT_FLOAT_EQ(r.sharpness, -100.0f);
    TextLineGlyphRenderer shortRecord = TextLineGlyphRenderer::Create(record, 3, 7);
    EXPECT_EQ(shortRecord.thickness, 0.0f);
    TextLineGlyphRenderer none = TextLineGlyphRenderer::Create(nullptr, 0, 0);
    EXPECT_EQ(none.GetAntiAliasType(TextLineGlyphRenderer::kNoOverride, 10), 0);
    TextLineGlyphRenderer notGiven;
    EXPECT_EQ(notGiven.GetAntiAliasType(TextLineGlyphRenderer::kNoOverride, 8), 1);
    EXPECT_EQ(notGiven.GetAntiAliasType(TextLineGlyphRenderer::kNoOverride, 7), 0);
    EXPECT_EQ(notGiven.GetAntiAliasType(0, 10), 0);
    EXPECT_EQ(notGiven.GetGridFitType(), 1);
}

TEST(SaffronContext, CachesAreMadeOnFirstUseAndTrimmedByAge) {
    SaffronContext context;
    DfCache* fields = context.DistanceFieldCache();
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(context.DistanceFieldCache(), fields);
    SaffronPoint points[] = {{kDfMoveTo, 0, 0, 0, 0}, {kDfLineTo, 10, 0, 0, 0}, {kDfLineTo, 10, 10, 0, 0}};
    SaffronGlyphOutline outline{};
    outline.bounds[2] = outline.bounds[3] = 10;
    outline.emSize = 1024;
    outline.pointCount = 3;
    outline.points = points;
    const uint32_t key[3] = {1, 'A', 12 << 16};
    uint32_t bucket = 0;
    DfCacheLookup(fields, key, true, &bucket, 1000);
    ASSERT_TRUE(DfCacheInsert(fields, bucket, key, DfBuildField(context.rasterizer(), &outline), 1000));
    context.TrimCaches(20000);
    EXPECT_EQ(DfCacheGetStats(fields).entries, 1u);
    context.TrimCaches(31001);
    EXPECT_EQ(DfCacheGetStats(fields).entries, 0u);
    EXPECT_EQ(context.now(), 31001);
}

// Which entry a font's cutoffs come from: the movie's own table before the built-in one, the
// font's style before style 0, then the font's fallback class; CFF fonts always take Arial's.
TEST(SaffronContext, FontsChooseTheirEntryMovieFirstThenByStyleThenByClass) {
    SaffronContext context;
    CsmTable& global = context.globalTable();
    CsmTable movie;
    SaffronContext::SetCsmTable(movie, "Arial", CsmEntry::kNormal, {{12, 0, 0.6f, -0.6f, 1, 0, 0}});
    SaffronContext::SetCsmTable(movie, "Own", CsmEntry::kBold, {{12, 0, 0.1f, -0.1f, 1, 0, 0}});
    struct Case {
        const char* name;
        int style;
        bool cff;
        int32_t fallbackClass;
        bool useMovie;
        CsmEntry* expected;
        bool fromMovie;
    } cases[] = {
        {"Arial", CsmEntry::kNormal, false, -1, true, movie.Find("Arial", 0), true},
        {"Arial", CsmEntry::kNormal, false, -1, false, global.Find("Arial", 0), false},
        // Italic: the built-in italic entry beats the movie's style-0 one.
        {"Arial", CsmEntry::kItalic, false, -1, true, global.Find("Arial", 2), false},
        // Bold: no bold entry anywhere, so the movie's style 0.
        {"Arial", CsmEntry::kBold, false, -1, true, movie.Find("Arial", 0), true},
        {"Own", CsmEntry::kBold, false, -1, true, movie.Find("Own", 1), true},
        {"Georgia", CsmEntry::kBold, false, -1, true, global.Find("Georgia", 0), false},
        {"Unknown", CsmEntry::kNormal, false, 0, true, global.Find("Courier New", 0), false},
        {"Unknown", CsmEntry::kNormal, false, 1, true, global.Find("Arial", 0), false},
        {"Unknown", CsmEntry::kNormal, false, 2, true, global.Find("Arial Black", 0), false},
        {"Unknown", CsmEntry::kNormal, false, -1, true, global.Find("default", 0), false},
        {"Own", CsmEntry::kBold, true, -1, true, global.Find("Arial", 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " style " + std::to_string(c.style) + " class " +
                     std::to_string(c.fallbackClass));
        ASSERT_NE(c.expected, nullptr);
        const CsmChoice choice =
            context.SelectCsmEntry(c.useMovie ? &movie : nullptr, c.name, c.style, c.cff, c.fallbackClass);
        EXPECT_EQ(choice.entry, c.expected);
        EXPECT_EQ(choice.fromMovie, c.fromMovie);
    }
}

// A movie's entry gives its rows; without rows for the text it gives way to the built-in entry of
// its name; an override (on or off) makes the movie's text take the built-in rows only.
TEST(SaffronContext, MovieRowsGiveWayToTheBuiltinOnesWhereTheyHaveNoneOrAnOverrideIsSet) {
    SaffronContext context;
    CsmTable movie;
    // Light rows only: setting a table drops the entry's dark rows too.
    const uint64_t before = context.csmGeneration();
    context.SetMovieCsmTable(movie, "Arial", CsmEntry::kNormal, {{12, 0, 0.3f, -0.9f, 1, 0, 0}});
    context.SetMovieCsmTable(movie, "Arial", CsmEntry::kNormal, {{12, 1, 0.25f, -0.75f, 1, 0, 0}});
    EXPECT_NE(context.csmGeneration(), before) << "fonts choose their entries again";
    EXPECT_NE(SaffronContext().csmGeneration(), context.csmGeneration()) << "no two contexts share one";
    const CsmChoice choice = context.SelectCsmEntry(&movie, "Arial", CsmEntry::kNormal, false, -1);
    ASSERT_TRUE(choice.fromMovie);
    constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;
    constexpr int32_t kNoOverride = TextLineGlyphRenderer::kNoOverride;
    CsmRow row = context.ChooseRowFor(choice, kNoOverride, kWhite, 14, 0, 0);
    EXPECT_FLOAT_EQ(row.effectiveInside, 0.25f);
    EXPECT_FLOAT_EQ(row.effectiveOutside, -0.75f);
    // Dark text: the movie's entry has no dark rows, the built-in Arial's give 14 px -0.42/0.56
    // (not the movie's light row, which ChooseRow alone would take).
    row = context.ChooseRowFor(choice, kNoOverride, kBlack, 14, 0, 0);
    EXPECT_FLOAT_EQ(row.effectiveInside, 0.56f);
    EXPECT_FLOAT_EQ(row.effectiveOutside, -0.42f);
    EXPECT_FLOAT_EQ(SaffronContext::ChooseRow(choice.entry, kBlack, 14, 0, 0).effectiveInside, 0.25f);
    for (int32_t override : {0, 1}) {
        SCOPED_TRACE(override);
        row = context.ChooseRowFor(choice, override, kWhite, 12, 0, 0);
        EXPECT_FLOAT_EQ(row.effectiveInside, 0.305f);  // the built-in light 9-point row
    }
    // The built-in table is not touched by a movie's rows.
    EXPECT_EQ(context.globalTable().Find("Arial", 0)->rows.size(), 9u);
}
