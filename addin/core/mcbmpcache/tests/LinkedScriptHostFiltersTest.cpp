// The same with the script host: a player made with its host draws the placed drop shadow though
// the program names nothing of the cached surfaces.
#include <vector>

#include "PlayedScriptMovie.h"
#include "zsc/codegen/ScriptCompiler.h"

namespace {

using namespace shadowscene;

TEST(LinkedPlayerFilters, AScriptHostsTimelineDrawsItsShadow) {
    // The placed clips are the document's declared members.
    const CompileResult compiled =
        compileSources({{"main.zs", "package { import zorvel.display.MovieClip;\n"
                                    "public class Main extends MovieClip {\n"
                                    "    public var shadowed: MovieClip; public var cached: MovieClip; } }\n"}});
    ASSERT_FALSE(compiled.abc.empty()) << compiled.errorText();
    const std::vector<uint8_t> bytes = ShadowMovie(true, [&](DwzWriter& w) {
        w.DoAbc(0, "main", compiled.abc);
        w.Tag(kTagSymbolClass, std::vector<uint8_t>{1, 0, 0, 0, 'M', 'a', 'i', 'n', 0});
    });
    bool drawn = false;
    PlayScriptMovie(bytes, [&](CorePlayer*, PlayerZvmCore*, const MemoryCanvas& canvas) {
        drawn = true;
        ExpectFilteredStage(canvas, "linked-script");
    });
    EXPECT_TRUE(drawn);
}

}  // namespace
