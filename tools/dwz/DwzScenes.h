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

// The numbers of the render-layers scene (twips, ARGB), which the renderer's end-to-end test plays:
// a stroked panel; a disc as a clip layer over a translucent square and a rotated sprite whose bar
// moves; a stroked button; a curved wedge that moves right each frame.
struct DwzRenderLayers {
    static constexpr int32_t kStageWidth = 8000;
    static constexpr int32_t kStageHeight = 6000;
    static constexpr uint32_t kBackground = 0xFF181818u;
    static constexpr int32_t kFrames = 4;
    static constexpr uint16_t kPanelId = 1;
    static constexpr uint16_t kDiscId = 2;
    static constexpr uint16_t kSquareId = 3;
    static constexpr uint16_t kBarId = 4;
    static constexpr uint16_t kSpriteId = 5;
    static constexpr uint16_t kButtonId = 6;
    static constexpr uint16_t kKnobId = 7;
    static constexpr uint16_t kWedgeId = 8;
    // The panel at depth 1.
    static constexpr int32_t kPanelX = 400, kPanelY = 400, kPanelWidth = 7200, kPanelHeight = 5200;
    static constexpr uint32_t kPanelColor = 0xFF3050A0u;
    static constexpr uint16_t kPanelLine = 80;
    static constexpr uint32_t kPanelLineColor = 0xFFE0E0E0u;
    // The disc, a clip layer at depth 2 clipping depths 3 and 4: eight quadratic arcs.
    static constexpr int32_t kDiscX = 3000, kDiscY = 3000, kDiscRadius = 2000;
    static constexpr int32_t kClipDepth = 4;
    // The square at depth 3 with its colour transform (8.8 multipliers).
    static constexpr int32_t kSquareX = 1200, kSquareY = 1200, kSquareSize = 3200;
    static constexpr uint32_t kSquareColor = 0xFFCC2020u;
    static constexpr int16_t kSquareAlphaMul = 128;
    static constexpr int16_t kSquareGreenAdd = 64;
    // The sprite at depth 4, turned by 30 degrees; its bar moves by kBarStep in its frame 1.
    static constexpr int32_t kSpriteX = 2400, kSpriteY = 2600, kSpriteDegrees = 30;
    static constexpr int32_t kBarWidth = 2400, kBarHeight = 600, kBarStep = 600;
    static constexpr uint32_t kBarColor = 0xFF20C040u;
    // The button at depth 5: a stroked knob in every state.
    static constexpr int32_t kButtonX = 6000, kButtonY = 4000, kKnobSize = 1200;
    static constexpr uint32_t kKnobColor = 0xFFF0C000u;
    static constexpr uint16_t kKnobLine = 40;
    static constexpr uint32_t kKnobLineColor = 0xFF000000u;
    // The wedge at depth 6: a square with its lower right corner a quadratic curve.
    static constexpr int32_t kWedgeX = 5200, kWedgeY = 800, kWedgeSize = 1600, kWedgeStep = 400;
    static constexpr uint32_t kWedgeColor = 0xFF9040C0u;
    // A linear gradient bar at depth 7, red to blue from left to right, and a radial gradient
    // square at depth 8, pale at its centre; both gradients span their shape exactly.
    static constexpr uint16_t kLinearId = 9;
    static constexpr uint16_t kRadialId = 10;
    static constexpr int32_t kLinearX = 600, kLinearY = 4700, kLinearWidth = 3200, kLinearHeight = 700;
    static constexpr uint32_t kLinearFrom = 0xFFFF2000u, kLinearTo = 0xFF2000FFu;
    static constexpr int32_t kRadialX = 4300, kRadialY = 4100, kRadialSize = 1400;
    static constexpr uint32_t kRadialInner = 0xFFFFF080u, kRadialOuter = 0xFF106030u;
};

// The numbers of the bitmap-fills scene (twips, ARGB): one 8 x 8 bitmap filling three rectangles,
// repeated with nearest pixels, clipped (edge pixels extended) with nearest pixels, and clipped,
// smoothed and turned by 30 degrees. Each bitmap matrix maps bitmap pixels to shape twips.
struct DwzBitmapFills {
    static constexpr int32_t kStageWidth = 8000;
    static constexpr int32_t kStageHeight = 6000;
    static constexpr uint32_t kBackground = 0xFF181818u;
    static constexpr int32_t kFrames = 2;
    static constexpr uint16_t kBitmapId = 1;
    static constexpr uint16_t kRepeatedId = 2;
    static constexpr uint16_t kClippedId = 3;
    static constexpr uint16_t kSmoothId = 4;
    static constexpr int32_t kBitmapSize = 8;
    // Opaque but for the translucent top-left pixel (premultiplied).
    static constexpr uint32_t Pixel(int32_t x, int32_t y) {
        if (x == 0 && y == 0) return 0x80400000u;
        const uint32_t r = static_cast<uint32_t>(32 * x + 16), g = static_cast<uint32_t>(32 * y + 16);
        const uint32_t b = ((x + y) & 1) != 0 ? 200u : 40u;
        return 0xFF000000u | r << 16 | g << 8 | b;
    }
    // Repeated: 4 pixels a bitmap pixel from the shape's corner.
    static constexpr int32_t kRepeatedX = 400, kRepeatedY = 400, kRepeatedWidth = 2400, kRepeatedHeight = 1600;
    static constexpr int32_t kRepeatedScale = 80;
    // Clipped: 5 pixels a bitmap pixel, set in by (kClippedInX, kClippedInY).
    static constexpr int32_t kClippedX = 3400, kClippedY = 400, kClippedWidth = 2400, kClippedHeight = 1600;
    static constexpr int32_t kClippedScale = 100, kClippedInX = 400, kClippedInY = 200;
    // Smoothed: 12 pixels a bitmap pixel, turned, its origin at (kSmoothInX, 0); the shape moves
    // right by kSmoothStep in frame 1.
    static constexpr int32_t kSmoothX = 400, kSmoothY = 2600, kSmoothWidth = 3600, kSmoothHeight = 3000;
    static constexpr int32_t kSmoothScale = 240, kSmoothInX = 1400, kSmoothDegrees = 30, kSmoothStep = 2000;
};

// The scenes the renderer's end-to-end test plays besides DwzSceneNames' (which the loader's
// drawing of fills alone also checks).
std::vector<std::string> DwzRenderSceneNames();

// The numbers of the sound-tags scene (DwzSoundScene.cpp): sound characters of each kind the
// loader reads, event sounds with every sound-info field, a stop, and streams of the main timeline
// and of a sprite, over three frames.
struct DwzSoundTags {
    static constexpr uint16_t kPcm = 1, kAdpcm = 2, kMp3 = 3, kShortPcm = 4, kSprite = 5;
    static constexpr uint8_t kPcmFormat = 0x3F;     // little-endian PCM, 44100 Hz, 16-bit stereo
    static constexpr uint8_t kAdpcmFormat = 0x1A;   // ADPCM, 22050 Hz, 16-bit, mono
    static constexpr uint8_t kMp3Format = 0x2E;     // MP3, 44100 Hz, 16-bit, mono
    static constexpr uint8_t kStreamFormat = 0x3E;  // little-endian PCM, 44100 Hz, 16-bit mono
    static constexpr int32_t kPcmFrames = 64, kShortPcmClaimed = 1000, kShortPcmFrames = 10;
    static constexpr int16_t kMp3Skip = 576;
    static constexpr uint32_t kInPoint = 8, kOutPoint = 48;
    static constexpr uint16_t kLoops = 3;
    static constexpr uint16_t kStreamBlockFrames = 100, kStreamBlocks = 3, kSpriteDepth = 1;
    // Frame f (from 1) of a stream block b of the main timeline (salt 0) or of the sprite (salt 1).
    static int16_t StreamSample(int32_t block, int32_t frame, int32_t salt) {
        return static_cast<int16_t>(1000 + block * 200 + frame + salt * 5000);
    }
};
std::vector<uint8_t> DwzSoundTagsScene(bool compressed);

// The movies that tests commit, by name: each is made the same way every time.
std::vector<std::string> DwzSceneNames();
// Every scene MakeDwzScene writes, in the order dwzmake --list names them.
std::vector<std::string> DwzWrittenSceneNames();
// Empty for an unknown name.
std::vector<uint8_t> MakeDwzScene(const std::string& name, bool compressed);
