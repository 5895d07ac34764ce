#include "core/embeddedvideo/EmbeddedVideo.h"

#include "core/embeddedvideo/VideoCodecFactory.h"

std::mutex& EmbeddedVideo::Host::KitMutex() {
    // The decoder kits' process-wide state is shared by every player's embedded videos.
    static std::mutex mutex;
    return mutex;
}

EmbeddedVideo::EmbeddedVideo(const SCharacter& character) : m_character(&character) {
    m_display.codecId = character.videoCodecId;
    m_display.videoFlags = character.videoFlags;
    m_display.bounds = character.bounds;
    // Frames decode for display: the rasterizer reads them from the decoder's planes, or, for a
    // smoothed video or one with alpha, from the object's bitmap.
    CreateVideoCodec(&m_display, &m_host);
}

bool EmbeddedVideo::Decode(const SCharacter::VideoFrameBytes& bytes) {
    VideoCodec* codec = m_display.videoCodec();
    return bytes.data != nullptr && codec->DecodeData(&m_display, bytes.data, bytes.length);
}

bool EmbeddedVideo::ShowFrame(const SCharacter& character, int32_t frame) {
    VideoCodec* codec = m_display.videoCodec();
    const auto& frames = character.videoFrames;
    if (codec == nullptr || frame < 0 || frame >= static_cast<int32_t>(frames.size())) return false;
    if (frame == m_shown) return true;
    if (frames[frame].data == nullptr) return false;
    // Straight on when every frame between the one shown and this one is there.
    int32_t from = m_shown + 1;
    bool contiguous = m_shown >= 0 && frame > m_shown;
    for (int32_t i = from; contiguous && i < frame; ++i) contiguous = frames[i].data != nullptr;
    if (!contiguous) {
        from = frame;
        while (from >= 0 &&
               (frames[from].data == nullptr || !codec->IsKeyFrame(&m_display, frames[from].data, frames[from].length)))
            --from;
        if (from < 0) return false;
        // A missing frame between the key frame and this one leaves nothing to decode it from.
        for (int32_t i = from; i <= frame; ++i)
            if (frames[i].data == nullptr) return false;
    }
    for (int32_t i = from; i <= frame; ++i) {
        if (!Decode(frames[i])) {
            // The decoder's state no longer follows the frames: the next frame starts from a key frame.
            m_shown = -1;
            return false;
        }
    }
    m_shown = frame;
    return true;
}
