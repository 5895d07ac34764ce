// The metric filter's patterns: subtrees switched off and on, equivalent spellings, collapse of
// redundant nodes and the cache's generations.

#include <gtest/gtest.h>

#include "core/telemetry/MetricFilter.h"

namespace {

TEST(MetricFilter, PatternsSwitchSubtrees) {
    MetricFilter f;
    EXPECT_TRUE(f.IsEnabled(".any.thing"));
    EXPECT_EQ(f.generation(), 0u);
    EXPECT_EQ(f.sizeEstimate(), 33u);

    f.SetEnabled(".rend", false);
    EXPECT_FALSE(f.Match(".rend.paintbits"));
    EXPECT_FALSE(f.Match(".rend"));
    EXPECT_TRUE(f.Match(".render"));  // a component, not a prefix of text
    EXPECT_TRUE(f.Match(".player.enterframe"));
    EXPECT_FALSE(f.IsEnabled(".rend.paintbits"));
    EXPECT_FALSE(f.IsEnabled(".REND.PaintBits"));  // the cache ignores ASCII case

    f.SetEnabled(".rend.paintbits", true);
    EXPECT_TRUE(f.IsEnabled(".rend.paintbits"));
    EXPECT_FALSE(f.IsEnabled(".rend.other"));

    // Disabling the subtree again covers a name answered from the cache before.
    f.SetEnabled(".rend", false);
    EXPECT_FALSE(f.IsEnabled(".rend.paintbits"));
}

TEST(MetricFilter, TrailingDotAndStarNameTheSamePattern) {
    for (const char* pattern : {".rend", ".rend.", ".rend.*"}) {
        MetricFilter f;
        f.SetEnabled(pattern, false);
        uint32_t generation = f.generation();
        size_t nodes = f.NodeCount();
        EXPECT_FALSE(f.Match(".rend.x")) << pattern;
        for (const char* same : {".rend", ".rend.", ".rend.*"}) {
            f.SetEnabled(same, false);
            EXPECT_EQ(f.generation(), generation) << pattern << " then " << same;
            EXPECT_EQ(f.NodeCount(), nodes) << pattern << " then " << same;
        }
    }
}

TEST(MetricFilter, StarResetsAndRedundantNodesCollapse) {
    MetricFilter f;
    f.SetEnabled(".rend.paintbits", false);
    f.SetEnabled(".player", false);
    EXPECT_GT(f.NodeCount(), 3u);
    f.SetEnabled("*", false);
    EXPECT_EQ(f.NodeCount(), 1u);
    EXPECT_FALSE(f.Match(".player.x"));
    f.SetEnabled("*", true);
    EXPECT_EQ(f.NodeCount(), 1u);
    EXPECT_TRUE(f.Match(".rend.paintbits"));

    // Enabling a subtree whose parts are all enabled again folds the tree back.
    f.SetEnabled(".rend", false);
    f.SetEnabled(".rend.paintbits", true);
    f.SetEnabled(".rend", true);
    EXPECT_EQ(f.NodeCount(), 1u);
    EXPECT_TRUE(f.Match(".rend.paintbits"));
}

TEST(MetricFilter, TheCacheStaysBounded) {
    MetricFilter f;
    f.SetEnabled(".x", false);
    for (size_t i = 0; i < MetricFilter::kMaxCachedNames + 10; ++i) f.IsEnabled((".n" + std::to_string(i)).c_str());
    EXPECT_LE(f.cacheSize(), MetricFilter::kMaxCachedNames);
    EXPECT_FALSE(f.IsEnabled(".x.y"));
}

}  // namespace
