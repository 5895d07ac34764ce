// A movie whose document class cannot be found ends the program with status 1 and a sentence that
// names the class, instead of a blank stage and status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zsc/codegen/ScriptCompiler.h"

namespace {

namespace fs = std::filesystem;
using namespace addinrun;
using namespace std::chrono_literals;
using quenth::testpeers::RunProgram;

// A one-frame movie of the code that binds `documentClass` to its main timeline.
std::vector<uint8_t> MovieNaming(const std::vector<uint8_t>& abc, const std::string& documentClass) {
    DwzWriter writer(26, SRECT{0, 40 * 20, 0, 40 * 20}, 30 << 8);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DoAbc(0, "main", abc);
    std::vector<uint8_t> symbols = {1, 0, 0, 0};
    symbols.insert(symbols.end(), documentClass.begin(), documentClass.end());
    symbols.push_back(0);
    writer.Tag(kTagSymbolClass, symbols);
    writer.ShowFrame();
    return writer.Finish(false);
}

// The movie of the code written as folder/name.
fs::path WriteMovie(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& abc,
                    const std::string& documentClass) {
    const fs::path movie = folder / name;
    const std::vector<uint8_t> bytes = MovieNaming(abc, documentClass);
    std::ofstream(movie, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return movie;
}

// The program headless on the movie, its frames in folder.
auto RunHeadless(const fs::path& folder, const fs::path& movie, const char* seconds) {
    return RunProgram({Program(), "--frames", (folder / "frames").string(), "--seconds", seconds, movie.string()},
                      300s);
}

TEST(AddinDocumentClass, AMovieWithoutItsDocumentClassEndsWithStatusOneNamingTheClass) {
    quenth::testpeers::TempDirectory folder("addin-document-class");
    addinrun::UseOwnHome(folder.Path());
    const CompileResult compiled = compileSources({{"main.zs", R"(
package {
import zorvel.display.Sprite;
public class Main extends Sprite {
    public function Main() { super(); trace("constructed"); }
}
}
)"}});
    ASSERT_TRUE(compiled.ok()) << compiled.errorText();
    struct Case {
        const char* name;
        std::string documentClass;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"misspelt", "Mian", "misspelt.dwz cannot be played: its document class Mian is not defined in it\n"},
        {"in a package", "game.Main", "cannot be played: its document class game.Main is not defined in it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path movie = WriteMovie(folder.Path(), std::string(c.name) + ".dwz", compiled.abc, c.documentClass);
        const auto run = RunHeadless(folder.Path(), movie, "600");
        EXPECT_EQ(run.exit_code, 1) << run.Describe();
        EXPECT_NE(run.errors.find(c.sentence), std::string::npos) << run.Describe();
        EXPECT_EQ(run.output.find("frame "), std::string::npos) << run.Describe();
    }
    // The class it does define plays.
    const auto run = RunHeadless(folder.Path(), WriteMovie(folder.Path(), "good.dwz", compiled.abc, "Main"), "0.2");
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_NE(run.output.find("constructed\n"), std::string::npos) << run.Describe();
}

}  // namespace

namespace {

// A class of the movie whose base class the movie does not define (the compiler leaves an
// import it cannot check to the player) leaves the movie nothing to play: the program names the
// class and its missing base, whether it is the document class or one it makes.
TEST(AddinDocumentClass, AClassWhoseBaseIsMissingEndsWithStatusOneNamingTheClassAndItsBase) {
    quenth::testpeers::TempDirectory folder("addin-missing-base");
    addinrun::UseOwnHome(folder.Path());
    struct Case {
        const char* name;
        std::vector<SourceFile> sources;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"document",
         {{"main.zs", R"(
package {
import kit.Screen;
public class Main extends Screen {
    public function Main() { super(); trace("constructed"); }
}
}
)"}},
         "document.dwz cannot be played: its class Main extends kit.Screen, which is not defined in it\n"},
        {"helper",
         {{"main.zs", R"(
package {
import zorvel.display.Sprite;
import game.Level;
public class Main extends Sprite {
    public function Main() { super(); trace("made " + new Level()); }
}
}
)"},
          {"level.zs", R"(
package game {
import kit.Stage3;
public class Level extends Stage3 {
    public function Level() { super(); }
}
}
)"}},
         "helper.dwz cannot be played: its class game.Level extends kit.Stage3, which is not defined in it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CompileResult compiled = compileSources(c.sources);
        ASSERT_TRUE(compiled.ok()) << compiled.errorText();
        const auto run = RunHeadless(
            folder.Path(), WriteMovie(folder.Path(), std::string(c.name) + ".dwz", compiled.abc, "Main"), "600");
        EXPECT_EQ(run.exit_code, 1) << run.Describe();
        EXPECT_NE(run.errors.find(c.sentence), std::string::npos) << run.Describe();
        EXPECT_EQ(run.output.find("constructed"), std::string::npos) << run.Describe();
    }
    // A movie it loads later stops the run the same way, naming the loaded movie's class.
    const CompileResult child = compileSources(cases[0].sources);
    ASSERT_TRUE(child.ok()) << child.errorText();
    (void)WriteMovie(folder.Path(), "child.dwz", child.abc, "Main");
    const CompileResult parent = compileSources({{"main.zs", R"(
package {
import zorvel.display.Loader;
import zorvel.display.Sprite;
import zorvel.net.URLRequest;
public class Main extends Sprite {
    public function Main() {
        super();
        var loader: Loader = new Loader();
        addChild(loader);
        loader.load(new URLRequest("child.dwz"));
        trace("loading");
    }
}
}
)"}});
    ASSERT_TRUE(parent.ok()) << parent.errorText();
    const auto run = RunHeadless(folder.Path(), WriteMovie(folder.Path(), "parent.dwz", parent.abc, "Main"), "600");
    EXPECT_EQ(run.exit_code, 1) << run.Describe();
    EXPECT_NE(run.output.find("loading\n"), std::string::npos) << run.Describe();
    EXPECT_NE(run.errors.find("the movie was stopped: its class Main extends kit.Screen, which is not defined in it\n"),
              std::string::npos)
        << run.Describe();
}

}  // namespace
