// Movies of two security domains in one player: each domain's code runs against a toplevel of its
// own (its classes, the library's class objects and their statics), movies of one domain share
// theirs, and what the player keeps for all (its sound mixer) stays one.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

using Lines = std::vector<std::string>;

// A one-frame movie whose frame runs the program (with its main timeline bound to a class when
// one is named).
std::vector<uint8_t> MovieOf(const std::string& source, const std::string& documentClass = "") {
    DwzWriter writer(10, SRECT{0, 2000, 0, 2000}, 24 << 8);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DoAbc(0, "frame", stagemovie::Compile(source));
    if (!documentClass.empty()) writer.Tag(kTagSymbolClass, stagemovie::SymbolClassBody({{0, documentClass}}));
    writer.ShowFrame();
    return writer.Finish(false);
}

// Each defines Counter and counts once. What natives make is of the caller's world (its class
// objects, not only their shared types), and so is what the player sends to its objects.
std::string Counting(const std::string& tag) {
    return "package { public class Counter { public static var n: int = 0; public static var kept: Object; } }\n"
           "import zorvel.display.Sprite;\n"
           "import zorvel.events.Event;\n"
           "import zorvel.geom.Rectangle;\n"
           "import zorvel.media.SoundMixer;\n"
           "import zorvel.media.SoundTransform;\n"
           "Counter.n += 1;\n"
           "var s: Sprite = new Sprite();\n"
           "trace('" +
           tag +
           "', Counter.n, s.getBounds(s).constructor == Rectangle,\n"
           "      SoundMixer.soundTransform.constructor == SoundTransform,\n"
           "      SoundMixer.bufferTime);\n"
           "SoundMixer.bufferTime = 7;\n"
           "s.addEventListener('activate', function(e: Event): void { trace('" +
           tag +
           " heard', e.constructor == Event); });\n"
           "Counter.kept = s;\n";
}

// A movie of the second domain whose main timeline is its own class: the class is found in its
// domain, and its code sees that domain's Counter.
const char* const kDocument = "package {\n"
                              "import zorvel.display.MovieClip;\n"
                              "import zorvel.utils.getDefinitionByName;\n"
                              "public class Main extends MovieClip {\n"
                              "    public function Main() { super(); trace('two document', "
                              "getDefinitionByName('Counter').n, this is MovieClip); }\n"
                              "}\n"
                              "}\n";

// A second movie of a domain finds the first one's class and its count.
const char* const kSameDomain = "import zorvel.utils.getDefinitionByName;\n"
                                "var counter: Object = getDefinitionByName('Counter');\n"
                                "counter.n += 1;\n"
                                "trace('one again', counter.n);\n";

struct Movie {
    std::string url;
    std::vector<uint8_t> bytes;
};

// Plays the movies in order in one player; check runs while they are all there.
Lines PlayMovies(const std::vector<Movie>& movies,
                 const std::function<void(PlayerZvmCore*, const std::vector<ScriptPlayer*>&)>& check) {
    Lines lines;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        CorePlayer player;
        player.SetCurrentDwzVersion(10);
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(&player, &gc, settings);
        core->SetTraceSink([&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_TRUE(core->Init());
        {
            std::vector<std::unique_ptr<DisplayList>> displays;
            std::vector<std::unique_ptr<ScriptPlayer>> playing;
            std::vector<ScriptPlayer*> all;
            for (const Movie& movie : movies) {
                displays.push_back(std::make_unique<DisplayList>(&player));
                playing.push_back(std::make_unique<ScriptPlayer>(&player));
                ScriptPlayer* one = playing.back().get();
                all.push_back(one);
                if (!movie.url.empty()) one->SetURL(movie.url.c_str());
                one->SetDisplayList(displays.back().get(), true);
                one->SetScriptHost(core);
                one->PushData(movie.bytes.data(), static_cast<int32_t>(movie.bytes.size()), 1);
                one->FinishData();
                one->SetDataComplete(true, 10);
                core->RunDeferredScripts();
            }
            check(core, all);
            // A document object made a stage on its movie's display list, which goes first.
            core->DetachStage();
            for (ScriptPlayer* one : all) one->SetScriptHost(nullptr);
        }
        gc.collect();
        EXPECT_EQ(core->uncaughtErrorCount(), 0);
        delete core;
        // The player made its policy files for the loads' checks; a bare player keeps them.
        player.ReleasePolicyFiles();
    }
    zvm::GCHeap::destroy();
    return lines;
}

TEST(ScriptDomains, EachSecurityDomainRunsInItsOwnToplevel) {
    const std::vector<Movie> movies = {
        {"http://one.invalid/a.dwz", MovieOf(Counting("one"))},
        {"http://one.invalid/b.dwz", MovieOf(kSameDomain)},
        {"http://two.invalid/c.dwz", MovieOf(Counting("two"))},
        {"http://two.invalid/d.dwz", MovieOf(kDocument, "Main")},
        {"",
         MovieOf("import zorvel.utils.getDefinitionByName;\ntrace('no domain', getDefinitionByName('Counter').n);\n")},
    };
    const Lines lines = PlayMovies(movies, [](PlayerZvmCore* core, const std::vector<ScriptPlayer*>& all) {
        PlayerToplevel* one = core->GetToplevelForMovie(all[0]);
        PlayerToplevel* two = core->GetToplevelForMovie(all[2]);
        // The first domain keeps the player's own toplevel, where a movie without one runs too.
        EXPECT_EQ(one, core->playerToplevel());
        EXPECT_EQ(core->GetToplevelForMovie(all[1]), one);
        EXPECT_EQ(core->GetToplevelForMovie(all[3]), two);
        EXPECT_EQ(core->GetToplevelForMovie(all[4]), one);
        ASSERT_NE(two, one);
        EXPECT_EQ(core->scriptDomainCount(), 1);
        EXPECT_TRUE(two->HasMovie(all[2]));
        EXPECT_FALSE(one->HasMovie(all[2]));
        EXPECT_NE(two->GetPlayerClass(zvmglue::kSpriteClassId), one->GetPlayerClass(zvmglue::kSpriteClassId));
        // Host calls outside script reach the player's own classes.
        EXPECT_EQ(core->toplevel(), one);
        EXPECT_EQ(core->GetPlayerClass(zvmglue::kSpriteClassId), one->GetPlayerClass(zvmglue::kSpriteClassId));
        EXPECT_NE(core->GetDocumentObject(all[3]), nullptr);
        core->OnActivate(true);
    });
    EXPECT_EQ(lines, (Lines{"one 1 true true 5000", "one again 2", "two 1 true true 7", "two document 1 true",
                            "no domain 2", "one heard true", "two heard true"}));
}

// The program, then a load of the child movie's bytes; the child's code traces "loaded" last.
std::string LoadingBytes(const std::string& program, const std::vector<uint8_t>& child) {
    std::string bytes;
    for (uint8_t byte : child) bytes += (bytes.empty() ? "" : ",") + std::to_string(byte);
    return program +
           "import zorvel.display.Loader;\n"
           "import zorvel.system.LoaderContext;\n"
           "import zorvel.utils.ByteArray;\n"
           "var childBytes: ByteArray = new ByteArray();\n"
           "var childList: Array = [" +
           bytes +
           "];\n"
           "for (var i: int = 0; i < childList.length; i++) childBytes.writeByte(childList[i]);\n"
           "var loader: Loader = new Loader();\n"
           "Counter.kept = loader;\n"
           "var importing: LoaderContext = new LoaderContext();\n"
           "importing.allowCodeImport = true;\n"
           "loader.loadBytes(childBytes, importing);\n";
}

// Loaded bytes run in the world of the code that loaded them, not in the player's own.
TEST(ScriptDomains, LoadedBytesRunInTheLoadersDomain) {
    const std::vector<uint8_t> child = MovieOf("import zorvel.utils.getDefinitionByName;\n"
                                               "trace('loaded', getDefinitionByName('Counter').n);\n");
    const std::vector<Movie> movies = {
        {"http://one.invalid/a.dwz", MovieOf(Counting("one") + "Counter.n = 5;\n")},
        {"http://two.invalid/c.dwz", MovieOf(LoadingBytes(Counting("two"), child))},
    };
    const Lines lines = PlayMovies(movies, [](PlayerZvmCore* core, const std::vector<ScriptPlayer*>&) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit && DeliverLoaderNotices(core, 200) > 0) {
        }
    });
    EXPECT_EQ(lines, (Lines{"one 1 true true 5000", "two 1 true true 7", "loaded 1"}));
}

// A movie loaded from another host runs in that host's domain, root clip included: the loader's
// own code, which the child lets in, sees a clip of another world's class (types are shared,
// class objects are not).
TEST(ScriptDomains, AMovieLoadedFromAnotherHostRunsInItsHostsDomain) {
    quenth::testpeers::TempDirectory www("script-domains-www");
    const std::vector<uint8_t> child = MovieOf(
        "import zorvel.system.Security;\n"
        "import zorvel.utils.getDefinitionByName;\n"
        "Security.allowDomain('one.invalid');\n"
        "var found: String = 'none';\n"
        "try { found = String(getDefinitionByName('Counter').n); } catch (e: Error) { found = String(e.errorID); }\n"
        "trace('child', found);\n");
    std::ofstream(www.Path() / "child.dwz", std::ios::binary)
        .write(reinterpret_cast<const char*>(child.data()), static_cast<std::streamsize>(child.size()));
    quenth::testpeers::NginxFolderServer server("nginx-script-domains", www.Path());
    QUENTH_START_PEER(server.Start());
    const std::string loading =
        Counting("one") +
        "import zorvel.display.Loader;\n"
        "import zorvel.display.MovieClip;\n"
        "import zorvel.net.URLRequest;\n"
        "var loader: Loader = new Loader();\n"
        "Counter.kept = loader;\n"
        "loader.contentLoaderInfo.addEventListener('complete', function(e: Event): void {\n"
        "    trace('content', loader.content is MovieClip, loader.content.constructor == MovieClip);\n"
        "});\n"
        "loader.load(new URLRequest('" +
        server.url("/child.dwz") + "'));\n";
    const std::vector<Movie> movies = {{"http://one.invalid/a.dwz", MovieOf(loading)}};
    const Lines lines = PlayMovies(movies, [](PlayerZvmCore* core, const std::vector<ScriptPlayer*>& all) {
        // The loading movie's code reads the content in its own movie's name.
        core->SetContentSecurityContext(core->player()->MovieSecurityContext(all[0]));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit && DeliverLoaderNotices(core, 200) > 0) {
        }
        EXPECT_EQ(core->scriptDomainCount(), 1);
    });
    EXPECT_EQ(lines, (Lines{"one 1 true true 5000", "child 1065", "content true false"}));
}

}  // namespace
