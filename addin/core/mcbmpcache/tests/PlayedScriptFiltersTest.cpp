// A script movie's timeline places a drop shadow and a cache flag: played by a script host with
// nothing but the linked libraries to make them take effect, its stage is compared with cairo's
// drawing of the scene and the objects' `filters` and `cacheAsBitmap` read the placed settings.
#include <memory>
#include <string>
#include <vector>

#include "PlayedShadowScene.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/PlayerZvmCore.h"

namespace {

using namespace shadowscene;

const char* const kScriptDocument = R"(
package {
import zorvel.display.DisplayObject;
import zorvel.display.MovieClip;
import zorvel.filters.DropShadowFilter;
public class Main extends MovieClip {
    public var shadowed: MovieClip;
    public var cached: MovieClip;
    public function Main() {
        super();
        var shadowed: DisplayObject = this.getChildByName("shadowed");
        var cached: DisplayObject = this.getChildByName("cached");
        var shadow: DropShadowFilter = shadowed.filters[0] as DropShadowFilter;
        trace(shadowed.filters.length, shadow != null ? shadow.distance : -1, cached.cacheAsBitmap,
              cached.filters.length);
    }
}
}
)";

std::vector<uint8_t> SymbolClassBody(const std::string& name) {
    std::vector<uint8_t> body = {1, 0, 0, 0};
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
    return body;
}

class ClockPlayer : public CorePlayer {
public:
    explicit ClockPlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr) {}
    int32_t GetTime() override { return 1000; }
};

TEST(PlayedMovieFilters, AScriptTimelinesShadowAndCacheFlagShowAndReadBack) {
    const CompileResult compiled = compileSources({{"main.zs", kScriptDocument}});
    ASSERT_FALSE(compiled.abc.empty()) << compiled.errorText();
    const std::vector<uint8_t> bytes = ShadowMovie(true, [&](DwzWriter& w) {
        w.DoAbc(0, "main", compiled.abc);
        w.Tag(kTagSymbolClass, SymbolClassBody("Main"));
    });
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    std::vector<std::string> lines;
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto player = std::make_unique<ClockPlayer>(&gc);
        auto core = std::make_unique<PlayerZvmCore>(player.get(), &gc, PlayerZvmSettings{});
        core->SetTraceSink([&lines](const std::string& line) { lines.push_back(line); });
        ASSERT_TRUE(core->Init());
        player->RootMovie()->SetScriptHost(core.get());
        MemoryCanvas canvas;
        StartAndDraw(player.get(), bytes, &canvas);
        EXPECT_EQ(core->uncaughtErrorCount(), 0);
        ExpectPlacedSurfaces(player.get());
        ExpectFilteredStage(canvas, "played-script");
        if (ScriptPlayer* root = player->RootMovie()) root->SetScriptHost(nullptr);
        core.reset();
        player.reset();
    }
    zvm::GCHeap::destroy();
    EXPECT_EQ(lines, (std::vector<std::string>{"1 " + std::to_string(kShadowDistance) + " true 0"}));
}

}  // namespace
