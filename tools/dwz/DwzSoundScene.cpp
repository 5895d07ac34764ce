// The sound-tags scene: what the loader's sound tests and the movie fuzzer's seed play.
#include "dwz/DwzScenes.h"
#include "dwz/DwzWriter.h"

namespace {
using S = DwzSoundTags;

std::vector<uint8_t> Le16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for (int16_t v : samples) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

std::vector<uint8_t> StreamBlock(int32_t block, int32_t salt) {
    std::vector<int16_t> samples;
    for (int32_t f = 1; f <= S::kStreamBlockFrames; ++f) samples.push_back(S::StreamSample(block, f, salt));
    return Le16(samples);
}
}  // namespace

std::vector<uint8_t> DwzSoundTagsScene(bool compressed) {
    DwzWriter movie(8, SRECT{0, 4000, 0, 3000}, 12 << 8);
    std::vector<int16_t> ramp;
    for (int32_t f = 1; f <= S::kPcmFrames; ++f)
        ramp.insert(ramp.end(), {static_cast<int16_t>(f * 100), static_cast<int16_t>(-f * 100)});
    movie.DefineSound(S::kPcm, S::kPcmFormat, S::kPcmFrames, Le16(ramp));
    // Two ADPCM packets' worth of 2-bit codes: a header (code size, first sample, index) and codes.
    std::vector<uint8_t> adpcm = {0x00, 0x10, 0x00, 0x00};
    for (int i = 0; i < 60; ++i) adpcm.push_back(static_cast<uint8_t>(i * 37));
    movie.DefineSound(S::kAdpcm, S::kAdpcmFormat, 200, adpcm);
    // One MPEG-1 layer III frame header at 44100 Hz mono, 128 kbit/s, and a body of zeros.
    std::vector<uint8_t> mp3 = {0xFF, 0xFB, 0x90, 0xC4};
    mp3.resize(417, 0);
    movie.DefineSound(S::kMp3, S::kMp3Format, 1152, mp3, S::kMp3Skip);
    std::vector<int16_t> shortPcm(2 * S::kShortPcmFrames, 500);
    movie.DefineSound(S::kShortPcm, S::kPcmFormat, S::kShortPcmClaimed, Le16(shortPcm));
    movie.ExportAssets({{S::kPcm, "ramp"}, {S::kMp3, "frame"}});

    DwzWriter sprite(8, SRECT{0, 0, 0, 0}, 12 << 8);
    sprite.SoundStreamHead2(S::kStreamFormat, S::kStreamBlockFrames);
    for (int32_t b = 0; b < S::kStreamBlocks; ++b) {
        sprite.SoundStreamBlock(StreamBlock(b, 1));
        sprite.ShowFrame();
    }
    movie.DefineSprite(S::kSprite, sprite);

    DwzSoundInfo info;
    info.inPoint = S::kInPoint;
    info.outPoint = S::kOutPoint;
    info.loops = S::kLoops;
    info.envelope = {{0, 0, 32768}, {32, 32768, 0}};
    movie.StartSound(S::kPcm, info);
    DwzSoundInfo once;
    once.syncNoMultiple = true;
    movie.StartSound(S::kShortPcm, once);
    movie.StartSound(S::kShortPcm, once);
    movie.SoundStreamHead2(S::kStreamFormat, S::kStreamBlockFrames);
    movie.SoundStreamBlock(StreamBlock(0, 0));
    DwzPlacement place;
    place.depth = S::kSpriteDepth;
    place.id = S::kSprite;
    movie.PlaceObject2(place);
    movie.ShowFrame();
    DwzSoundInfo stop;
    stop.syncStop = true;
    movie.StartSound(S::kShortPcm, stop);
    movie.SoundStreamBlock(StreamBlock(1, 0));
    movie.ShowFrame();
    movie.SoundStreamBlock(StreamBlock(2, 0));
    movie.RemoveObject2(S::kSpriteDepth);
    movie.ShowFrame();
    return movie.Finish(compressed);
}
