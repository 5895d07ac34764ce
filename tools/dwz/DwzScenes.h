#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The numbers of the sprite-clips scene, which its drawing and its tests share (twips, ARGB).
struct DwzSpriteClips {
    static constexpr int32_t kStageWidth = 8000;
    static constexpr int32_t kStageHeight = 6000;
    static constexpr uint32_t kBackground = 0xFF202020u;
    static constexpr uint16_t kSquareId = 1;
    static constexpr uint16_t kBarId = 2;
    static constexpr uint16_t kSpriteId = 3;
    static constexpr uint16_t kButtonId = 4;
    static constexpr int32_t kSquareSize = 1000;
    static constexpr uint32_t kSquareColor = 0xFFCC0000u;
    static constexpr int32_t kBarWidth = 600;
    static constexpr int32_t kBarHeight = 400;
    static constexpr uint32_t kBarColor = 0xFF00AA00u;
    static constexpr int32_t kBarStep = 1000;  // the bar's move in the sprite's frame 1
    static constexpr int32_t kSquareX = 400;
    static constexpr int32_t kSquareY = 4000;
    static constexpr int32_t kSpriteX = 2000;
    static constexpr int32_t kSpriteY = 1000;
    static constexpr int32_t kButtonX = 6000;
    static constexpr int32_t kButtonY = 1000;
    static constexpr uint32_t kClipEventLoad = 0x1;
    static constexpr uint32_t kClipEventKeyPress = 0x20000;
};

// The movies that tests commit, by name: each is made the same way every time.
std::vector<std::string> DwzSceneNames();
// Empty for an unknown name.
std::vector<uint8_t> MakeDwzScene(const std::string& name, bool compressed);
