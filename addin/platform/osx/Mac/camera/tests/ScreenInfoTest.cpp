// Display colour depths by pixel encoding, and the encoding the X11 desktop derives.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/osx/Mac/camera/ScreenInfo.h"

namespace {

TEST(DisplayColorDepth, ByPixelEncodingWithoutRegardToCase) {
    struct Case {
        std::optional<std::string> encoding;
        int32_t depth;
    };
    const Case cases[] = {
        {"--------RRRRRRRRGGGGGGGGBBBBBBBB", 32},
        {"-RRRRRGGGGGBBBBB", 16},
        {"-16R16G16B16", 64},
        {"--RRRRRRRRRRGGGGGGGGGGBBBBBBBBBB", 30},
        {"PPPPPPPP", 8},
        {"pppp", 4},
        {"PP", 2},
        {"P", 1},
        {"-32fr32fg32fb32", 32},
        {"-16FR16FG16FB16", 16},
        {"RRRRRGGGGGGBBBBB", 32},
        {"", 32},
        {std::nullopt, 32},
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayColorDepth(c.encoding), c.depth) << c.encoding.value_or("(none)");
}

}  // namespace
