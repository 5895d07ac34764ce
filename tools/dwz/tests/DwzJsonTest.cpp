// A JSON scene makes the same bytes as the same scene written through the writer's calls, and a
// bad scene says what is wrong.
#include <gtest/gtest.h>

#include <string>

#include "dwz/DwzJson.h"
#include "dwz/DwzScenes.h"

namespace {

constexpr const char* kThreeFrames = R"({
  "version": 8, "frame": [0, 11000, 0, 8000], "rate": 12, "attributes": 0, "background": "336699",
  "shapes": [{"id": 1, "tag": 32, "fill": "FFCC0000", "rect": [0, 2000, 0, 2000]}],
  "frames": [
    {"label": "intro", "place": [{"depth": 1, "id": 1, "x": 1000, "y": 1000}], "actions": "gotoFrame 1"},
    {"label": "middle", "move": [{"depth": 1, "x": 5000, "y": 3000}]},
    {"label": "end", "remove": [1], "actions": "goToLabel \"intro\""}
  ]})";

TEST(DwzJsonTest, TheThreeFrameSceneMatchesTheWritersCalls) {
    std::string error;
    EXPECT_EQ(DwzFromJson(kThreeFrames, &error), MakeDwzScene("three-frames", false));
    EXPECT_EQ(error, "");
}

TEST(DwzJsonTest, BadScenesSayWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"[1]", "not a JSON object"},
        {R"({"frame": [0, 1]})", "frame must be [xmin, xmax, ymin, ymax]"},
        {R"({"frame": [0, 1, 0, 1], "shapes": [{"id": 1, "rect": [0]}]})", "a shape's rect must be [xmin, xmax, ymin, ymax]"},
        {R"({"frame": [0, 1, 0, 1], "shapes": [{"id": 1, "tag": 9, "rect": [0, 1, 0, 1]}]})", "a shape's tag must be 2, 22 or 32"},
        {R"({"frame": [0, 1, 0, 1], "frames": [{"actions": "fly"}]})", "actions: line 1: unknown action fly"},
    };
    for (auto [json, want] : cases) {
        std::string error;
        EXPECT_TRUE(DwzFromJson(json, &error).empty()) << json;
        EXPECT_EQ(error, want) << json;
    }
}

}  // namespace
