// An embedded video from arbitrary bytes: a video character of a fuzzed codec and flags whose
// frames are the input's pieces, placed with fuzzed ratios frame after frame, played on and back
// and drawn each time: bad frames, ratios naming frames that never came and codecs the factory
// does not know end quietly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzStage.h"
#include "core/player/PlayerHooks.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"

namespace {
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr int32_t kMaxFrames = 8;
}  // namespace

// Byte 0: the codec id (low 3 bits: 2 Sorenson, 3 screen video, 4 VP6, 5 VP6 with alpha, others
// none), byte 1: the character's flags byte; then per frame a ratio byte, a 16-bit length and the
// frame's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1 << 20)) return 0;
    DwzWriter movie(8, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    movie.FileAttributes(0);
    movie.DefineVideoStream(1, kMaxFrames, kWidth, kHeight, data[1], static_cast<uint8_t>(data[0] & 7));
    size_t at = 2;
    int32_t frames = 0;
    for (; frames < kMaxFrames && at + 3 <= size; ++frames) {
        const uint8_t ratio = data[at];
        const size_t length = std::min<size_t>((size_t(data[at + 1]) << 8) | data[at + 2], size - at - 3);
        movie.VideoFrame(1, static_cast<uint16_t>(frames), std::vector<uint8_t>(data + at + 3, data + at + 3 + length));
        at += 3 + length;
        DwzPlacement place;
        place.depth = 1;
        place.ratio = ratio % (kMaxFrames + 2);
        if (frames == 0) {
            place.id = 1;
        } else {
            place.move = true;
        }
        movie.PlaceObject2(place);
        movie.ShowFrame();
    }
    if (frames == 0) return 0;
    InstallPlayerHooks();
    FuzzStage stage(movie.Finish(false), 8, kWidth, kHeight);
    for (int32_t frame = 1; frame < frames; ++frame) {
        stage.script.GotoFrame(frame);
        stage.renderer.UpdateScreen(&stage.canvas, 0xFFFFFF);
    }
    stage.script.GotoFrame(0);
    stage.renderer.UpdateScreen(&stage.canvas, 0xFFFFFF);
    return 0;
}
