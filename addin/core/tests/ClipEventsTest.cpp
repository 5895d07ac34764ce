#include <gtest/gtest.h>

#include <string>

#include "core/ClipEvents.h"

namespace {

TEST(ClipEventsTest, LabelsAndClasses) {
    struct Case {
        int index;
        const char* withoutFlag;
        const char* withFlag;
    } const cases[] = {
        {10, "_down", "_down"}, {15, "_down", "_down"}, {11, "_over", "_over"}, {13, "_over", "_over"},
        {12, "_up", "_up"},     {14, "_up", "_up"},     {16, "_over", "_up"},   {9, nullptr, nullptr},
        {-1, nullptr, nullptr}, {26, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const char* without = ClipEventFrameLabel(c.index, false);
        const char* with = ClipEventFrameLabel(c.index, true);
        EXPECT_EQ(std::string(without ? without : "null"), std::string(c.withoutFlag ? c.withoutFlag : "null"))
            << c.index;
        EXPECT_EQ(std::string(with ? with : "null"), std::string(c.withFlag ? c.withFlag : "null")) << c.index;
    }
    for (int i = -1; i <= 26; ++i) {
        EXPECT_EQ(IsClipEventIndex(i), (i >= 0 && i <= 16) || i == 18) << i;
        EXPECT_EQ(IsTextFieldEventIndex(i), i == 19 || i == 20) << i;
    }
}

}  // namespace
