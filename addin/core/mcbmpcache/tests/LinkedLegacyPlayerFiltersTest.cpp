// A program that links the engines' players and names nothing of the cached surfaces: making the
// legacy engine's player installs what draws a timeline's filters, so a placed drop shadow shows
// without any code of the program asking for it.
#include <vector>

#include "PlayedShadowScene.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"

namespace {

using namespace shadowscene;

TEST(LinkedPlayerFilters, ALegacyPlayersTimelineDrawsItsShadow) {
    const std::vector<uint8_t> bytes = ShadowMovie(false, [](DwzWriter&) {});
    Heap heap;
    ActionPlayer player;
    MemoryCanvas canvas;
    StartAndDraw(&player, bytes, &canvas);
    ExpectFilteredStage(canvas, "linked-legacy");
}

}  // namespace
