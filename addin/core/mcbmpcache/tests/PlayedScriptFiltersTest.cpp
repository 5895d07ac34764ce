// A script movie's timeline places a drop shadow and a cache flag: played by a script host with
// nothing but the linked libraries to make them take effect, its stage is compared with cairo's
// drawing of the scene and the objects' `filters` and `cacheAsBitmap` read the placed settings.
#include <memory>
#include <string>
#include <vector>

#include "PlayedScriptMovie.h"
#include "zsc/codegen/ScriptCompiler.h"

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

TEST(PlayedMovieFilters, AScriptTimelinesShadowAndCacheFlagShowAndReadBack) {
    const CompileResult compiled = compileSources({{"main.zs", kScriptDocument}});
    ASSERT_FALSE(compiled.abc.empty()) << compiled.errorText();
    const std::vector<uint8_t> bytes = ShadowMovie(true, [&](DwzWriter& w) {
        w.DoAbc(0, "main", compiled.abc);
        w.Tag(kTagSymbolClass, SymbolClassBody("Main"));
    });
    const std::vector<std::string> lines =
        PlayScriptMovie(bytes, [](CorePlayer* player, PlayerZvmCore*, const MemoryCanvas& canvas) {
            ExpectPlacedSurfaces(player);
            ExpectFilteredStage(canvas, "played-script");
        });
    EXPECT_EQ(lines, (std::vector<std::string>{"1 " + std::to_string(kShadowDistance) + " true 0"}));
}

}  // namespace
