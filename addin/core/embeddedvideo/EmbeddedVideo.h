#pragma once
// The frames of a video character embedded in a movie, shown by the display object that places
// it: the placement's ratio names the frame. Frames decode in order from the key frame at or
// before the one asked for, so a jump (back, or past frames never shown) lands on the right
// picture; stepping on decodes only the frames between. Player thread only.

#include <cstdint>
#include <mutex>

#include "core/sobject/SCharacter.h"
#include "core/videocodec/VideoCodec.h"

class EmbeddedVideo {
public:
    // The character's codec makes the pictures (none for a codec id the factory does not know).
    explicit EmbeddedVideo(const SCharacter& character);
    EmbeddedVideo(const EmbeddedVideo&) = delete;
    EmbeddedVideo& operator=(const EmbeddedVideo&) = delete;

    // Shows the character's frame (a placement's ratio). False, leaving the picture shown, when
    // the frame has not arrived, no key frame leads to it, or the codec refuses its bytes.
    bool ShowFrame(const SCharacter& character, int32_t frame);
    // The frame shown, -1 before the first.
    int32_t shownFrame() const { return m_shown; }
    VideoObject& display() { return m_display; }
    const SCharacter* character() const { return m_character; }

private:
    class Host final : public VideoCodecHost {
    public:
        std::mutex& KitMutex() override;
    };
    bool Decode(const SCharacter::VideoFrameBytes& bytes);

    const SCharacter* m_character;
    Host m_host;
    VideoObject m_display;
    int32_t m_shown = -1;
};
