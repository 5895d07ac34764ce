// A 2.5D quad's outline.
#include <gtest/gtest.h>

#include "core/videocodec/Render3DQuad.h"

namespace {

TEST(Render3DQuadTest, OffsetOutline) {
    Render3DQuad quad;
    Render3DQuad::OffsetOutline(&quad, 5, 5);
    EXPECT_EQ(quad.outlineCount, 0);
    EXPECT_EQ(quad.outline[0][0], 0.0f);
    quad.outlineCount = 3;
    for (int i = 0; i < 4; ++i)
        quad.outline[i][0] = 1000.0f * i, quad.outline[i][1] = -3.0f * i, quad.outline[i][2] = 7;
    Render3DQuad::OffsetOutline(&quad, 12345, -678);
    EXPECT_EQ(quad.outline[2][0], 2000.0f + 12345);
    EXPECT_EQ(quad.outline[2][1], -6.0f - 678);
    EXPECT_EQ(quad.outline[2][2], 7.0f);
    EXPECT_EQ(quad.outline[3][0], 3000.0f);  // past the count: untouched
    Render3DQuad::OffsetOutline(&quad, -12345, 678);
    EXPECT_EQ(quad.outline[2][0], 2000.0f);
    EXPECT_EQ(quad.outline[1][1], -3.0f);
    EXPECT_EQ(quad.outlineCount, 3);
}

}  // namespace
