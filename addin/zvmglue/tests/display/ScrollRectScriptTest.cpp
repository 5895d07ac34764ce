// A display object's opaque background and scroll rectangle from a compiled program: values read
// back as script set them (colours to 24 bits, rectangles to whole pixels, negative sizes 0, null
// clearing), and the node's surface holding them in twips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "ScriptRunner.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/sobject/SObject.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

TEST(DisplayScrollRect, BackgroundAndScrollRectangleFromScript) {
    MadeDisplayObjects made;
    struct Kept {
        bool scrolls = false;
        int32_t x = 0, y = 0, width = 0, height = 0;
        uint32_t reasons = 0;
        uint32_t color = 0;
    } kept;
    bool untouchedHasSurface = true;
    ScriptRunOptions options;
    options.dwzVersion = 13;
    options.after = [&](PlayerZvmCore*) {
        ASSERT_GE(made.objects.size(), 2u);
        auto* surface = static_cast<CachedDisplaySurface*>(made.objects[0]->node()->m_cachedSurface);
        ASSERT_NE(surface, nullptr);
        kept = {surface->scrolls,      surface->scrollX,           surface->scrollY,      surface->scrollWidth,
                surface->scrollHeight, surface->Surface().reasons, surface->OpaqueColor()};
        untouchedHasSurface = made.objects[1]->node()->m_cachedSurface != nullptr;
    };
    ScriptRun run = RunPrograms(
        {"import zorvel.display.*;\n"
         "import zorvel.geom.*;\n"
         "var s = new Sprite();\n"
         "var other = new Sprite();\n"
         "trace(s.opaqueBackground, s.scrollRect);\n"
         // Clearing what was never set makes nothing.
         "other.opaqueBackground = null; other.scrollRect = null;\n"
         "s.opaqueBackground = 0x123456; trace(s.opaqueBackground);\n"
         "s.opaqueBackground = 0x7F00FF00; trace(s.opaqueBackground);\n"
         "s.opaqueBackground = undefined; trace(s.opaqueBackground);\n"
         "s.opaqueBackground = \"0x10\"; trace(s.opaqueBackground);\n"
         "s.opaqueBackground = null; trace(s.opaqueBackground);\n"
         "s.scrollRect = new Rectangle(10.4, 20.6, 30, 40);\n"
         "var r = s.scrollRect; trace(r.x, r.y, r.width, r.height, r == s.scrollRect);\n"
         "s.scrollRect = new Rectangle(5, 6, -5, 7); r = s.scrollRect; trace(r.x, r.y, r.width, r.height);\n"
         "s.scrollRect = null; trace(s.scrollRect);\n"
         // Values far beyond what twips hold are kept at the largest.
         "s.scrollRect = new Rectangle(1e12, 0, 1, 1); trace(s.scrollRect.x > 100000000);\n"
         "s.scrollRect = new Rectangle(-3, 4, 50, 60);\n"
         "s.opaqueBackground = 0xABCDEF;\n"},
        options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"null null", "1193046", "65280", "null", "16", "null",
                                                   "10 21 30 40 false", "5 6 0 7", "null", "true"}));
    EXPECT_TRUE(kept.scrolls);
    EXPECT_EQ(kept.x, -60);
    EXPECT_EQ(kept.y, 80);
    EXPECT_EQ(kept.width, 1000);
    EXPECT_EQ(kept.height, 1200);
    EXPECT_NE(kept.reasons & RenderSurface::kReasonScrollRect, 0u);
    EXPECT_NE(kept.reasons & RenderSurface::kReasonOpaqueBackground, 0u);
    EXPECT_EQ(kept.color & 0xFFFFFFu, 0xABCDEFu);
    EXPECT_FALSE(untouchedHasSurface);
}
