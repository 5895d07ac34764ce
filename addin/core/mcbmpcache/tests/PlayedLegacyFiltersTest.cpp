// A legacy movie's timeline places a drop shadow and a cache flag: played by the legacy engine's
// player with nothing but the linked libraries to make them take effect, its stage is compared
// with cairo's drawing of the scene and the clips' `filters` and `cacheAsBitmap` read the placed
// settings.
#include <initializer_list>
#include <string>
#include <vector>

#include "PlayedShadowScene.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "dwz/ActionAssembler.h"

namespace {

using namespace shadowscene;

struct TraceLines {
    std::vector<std::string> lines;
    static void Sink(void* context, const std::string& line) {
        static_cast<TraceLines*>(context)->lines.push_back(line);
    }
};

// Legacy code tracing the clip's member at the end of the path (a number is an element's index).
std::string TraceMember(const char* clip, std::initializer_list<const char*> path) {
    std::string code = std::string("push \"") + clip + "\"\ngetVariable\n";
    for (const char* member : path) {
        const bool index = member[0] >= '0' && member[0] <= '9';
        code += std::string("push ") + (index ? member : "\"" + std::string(member) + "\"") + "\ngetMember\n";
    }
    return code + "trace\n";
}

TEST(PlayedMovieFilters, ALegacyTimelinesShadowAndCacheFlagShowAndReadBack) {
    const std::string code = TraceMember("shadowed", {"filters", "length"}) +
                             TraceMember("shadowed", {"filters", "0", "distance"}) +
                             TraceMember("cached", {"cacheAsBitmap"}) + TraceMember("cached", {"filters", "length"});
    const ActionAssembly actions = AssembleActions(code);
    ASSERT_EQ(actions.error, "");
    const std::vector<uint8_t> bytes = ShadowMovie(false, [&](DwzWriter& w) { w.DoAction(actions.bytes); });
    Heap heap;
    ActionPlayer player;
    TraceLines trace;
    player.Interpreter().SetTraceSink(&TraceLines::Sink, &trace);
    MemoryCanvas canvas;
    StartAndDraw(&player, bytes, &canvas);
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"1", std::to_string(kShadowDistance), "true", "0"}));
    ExpectPlacedSurfaces(&player);
    ExpectFilteredStage(canvas, "played-legacy");
}

}  // namespace
