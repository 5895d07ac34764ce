#pragma once
// The scene-and-label tag of a movie's main timeline: its scenes (each from its first frame to the
// next one's) and its frame labels, in the tag's order. Names point into the movie's data.

#include <cstdint>
#include <memory>
#include <vector>

struct SceneLabelData {
    struct Scene {
        int32_t start = 0;  // 0-based frame
        const char* name = nullptr;
    };
    struct Label {
        int32_t frame = 0;  // 0-based
        const char* name = nullptr;
    };
    std::vector<Scene> scenes;
    std::vector<Label> labels;

    // body: the tag's body. Null when it lists no scene or is malformed (counts or names past its
    // end, frames past the 32-bit range).
    static std::shared_ptr<const SceneLabelData> Read(const uint8_t* body, int32_t length);

    // Frames in scene i of a timeline of numFrames frames.
    int32_t FrameCount(size_t i, int32_t numFrames) const;
    // The scene the frame lies in: the first whose successor starts after it, else the last.
    size_t SceneOf(int32_t frame) const;
};
