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
