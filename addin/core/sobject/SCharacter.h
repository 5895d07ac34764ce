#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/SRECT.h"
#include "core/sndcodec/CompressedSoundData.h"
#include "core/sndmix/SoundMixHost.h"
#include "core/sobject/SBitmap.h"

class DeviceFontCharacter;
class FontAlignZones;
class MorphShapeRecords;
class ScriptPlayer;
struct ButtonSounds;
struct StaticTextRecords;

// A character definition of a movie's dictionary. Its data points into the movie's bytes (the
// body of the defining tag after the fields read here) and lives as long as the movie. A sound
// character is also the record the mixer asks of the channels that play it.
struct SCharacter : SoundCharacterInfo {
    enum Type : int32_t {
        kShape = 0,
        kButton = 2,
        kSound = 3,
        kStaticText = 4,
        kFont = 5,
        kSprite = 6,
        kMorphShape = 7,
        kEditText = 9,
        kVideo = 10,
        kBitmapObject = 12,
        kBinaryData = 13,
        kTextLine = 14,
        kTextEngineFont = 91,
    };
    static constexpr int32_t kMaxFontName = 256;

    ScriptPlayer* player = nullptr;
    int16_t id = 0;
    int32_t type = kShape;
    int32_t tagCode = 0;
    SRECT bounds;
    SRECT strokeBounds;
    // The scale-9 grid every object made of the character starts with; empty when it has none.
    SRECT scalingGrid;
    const uint8_t* data = nullptr;
    int32_t dataLength = 0;
    // Sprites: their frame count. Buttons: track as menu. Fonts: flags and name.
    int32_t frameCount = 0;
    bool trackAsMenu = false;
    // DefineShape4 shapes: their flags byte (kShape4ScalingStrokes ...).
    uint8_t shapeFlags = 0;
    uint8_t fontFlags = 0;
    char fontName[kMaxFontName] = {};
    // Bitmaps: their pixels (32-bit premultiplied), decoded when defined; null when unreadable.
    std::unique_ptr<SBitmap> bitmap;
    // Bitmaps shown by a display object: smoothed when drawn, and how their place snaps to whole
    // pixels (0 never, 1 always, 2 when unscaled and unrotated).
    bool bitmapSmoothing = false;
    uint8_t pixelSnapping = 2;
    // The name the movie exports the character under (its bytes, in the movie's data), or null.
    const char* exportName = nullptr;
    // Its movie's symbol-class map binds a script class to it.
    bool hasClass = false;
    // Sounds: the sound's block (format, sample count, the data after the fields; an MP3 sound's
    // skip count in initialSkip), over the movie's data.
    CompressedSoundData sound;
    // Static texts: their matrix and glyph records, read when defined; null when unreadable.
    std::shared_ptr<const StaticTextRecords> text;
    // Morph shapes: their paired start and end records, read when defined; null when unreadable.
    std::shared_ptr<MorphShapeRecords> morph;
    // Buttons: the sounds their state changes play (DefineButtonSound), or null.
    std::shared_ptr<const ButtonSounds> buttonSounds;
    // Older buttons (DefineButton): their DefineButtonCxform body after the button id, one colour
    // transform without alpha per record in order, over the movie's data; null when none came.
    const uint8_t* buttonCxforms = nullptr;
    int32_t buttonCxformsLength = 0;
    // Texts and fields: their anti-aliasing settings record's body after the id (CsmTextSettings),
    // over the movie's data; null when none came.
    const uint8_t* textSettings = nullptr;
    int32_t textSettingsLength = 0;
    // Fonts: their glyphs' alignment zones by code (the first alignment-zones tag read for the
    // font); null when none came.
    std::shared_ptr<const FontAlignZones> alignZones;
    // Text-library fonts: the font made from the character's font file on first use.
    mutable std::shared_ptr<DeviceFontCharacter> deviceFont;
    // Embedded videos: the codec id, the flags byte (bit 0 smoothing, bits 1-3 deblocking) and
    // each frame's bytes by frame number (VideoFrame tags, in the movie's data; none: not arrived).
    struct VideoFrameBytes {
        const uint8_t* data = nullptr;
        int32_t length = 0;
    };
    uint8_t videoCodecId = 0;
    uint8_t videoFlags = 0;
    std::vector<VideoFrameBytes> videoFrames;

    const char* ExportName() override { return exportName; }
    // A sound played out tells the Sound object that started it, if one did.
    bool WantsCompletion() override { return type == kSound; }
    SCharacter* next = nullptr;  // dictionary chain
};
