#include <gtest/gtest.h>

#include "core/sobject/BlendLayerStack.h"

namespace {

TEST(BlendLayerStackTest, CopiesOwnTheirTransformsAndStopAt24Layers) {
    BlendLayerStack stack;
    for (int i = 0; i < BlendLayerStack::kMaxLayers; ++i) ASSERT_TRUE(stack.Push(3, nullptr));
    EXPECT_FALSE(stack.Push(3, nullptr));
    ColorTransform half;
    half.channel[ColorTransform::kAlpha].mul = 128;
    half.UpdateKind();
    stack.SetLayerTransform(2, &half);
    stack.serials[2] = 7;

    BlendLayerStack copy(stack);
    ASSERT_NE(copy.transforms[2], nullptr);
    EXPECT_NE(copy.transforms[2], stack.transforms[2]);
    EXPECT_EQ(copy.transforms[2]->transform, half);
    EXPECT_EQ(copy.serials[2], 7);
    EXPECT_EQ(copy.count, 24);

    stack.SetLayerTransform(2, nullptr);
    EXPECT_EQ(stack.transforms[2], nullptr);
    stack.SetLayerTransform(3, nullptr);  // an empty slot stays empty
    EXPECT_EQ(stack.transforms[3], nullptr);
    EXPECT_NE(copy.transforms[2], nullptr);
}

}  // namespace
