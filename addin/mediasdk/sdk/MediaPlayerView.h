#pragma once

#include <cstdint>

namespace mediasdk {

class AudioOutput;
class CountedObject;
class VideoOutput;

// Where a player shows its pictures: the surface kind the view reports, its platform object and
// its rectangle. Kind 8: the object is the video renderer itself; kind 9: the object is an
// external video sink and the player keeps no renderer; other kinds: the player makes a renderer
// and binds it to the surface. The audio output is the one the platform plays the sound on
// (null: the player asks the engine for one). The holder, when there is one, owns the surface and
// its outputs: a player keeps a reference on it while it holds the view.
struct MediaPlayerView {
    static constexpr int32_t kRendererKind = 8;
    static constexpr int32_t kExternalSinkKind = 9;

    int32_t kind = 0;
    VideoOutput* object = nullptr;
    AudioOutput* audio = nullptr;
    CountedObject* holder = nullptr;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// The renderer's surface kind for a view kind (0 for kinds outside 1..11).
int32_t rendererSurfaceKind(int32_t viewKind);

}  // namespace mediasdk
