// A script movie loads a legacy movie: the loader's content is a ZVM1Movie (whose calls into the
// legacy engine refuse), the legacy movie's timeline plays with the player's frames, its blocks
// run in the player's legacy engine and keep their variables from frame to frame, and each frame
// is drawn by the display list's renderer beside cairo. Movies are made by the movie writer, the
// legacy blocks by its action assembler, the script by zsc.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CodeImporting.h"
#include "LegacyEnginePlayer.h"
#include "StageMovieRun.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptObject.h"
#include "dwz/ActionAssembler.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/display/ZvmBridgeMovie.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/ZvmBridge.h"
#include "zvmglueNatives.h"

namespace {

using namespace stagemovie;

constexpr int32_t kTwips = 20;
constexpr uint16_t kBox = 1;
constexpr int32_t kBoxSide = 10;     // pixels
constexpr int32_t kLoaderY = 20;     // pixels
constexpr int32_t kStepPixels = 20;  // how far the box moves each frame
constexpr uint32_t kBoxColour = 0xFF2050C0;

std::vector<uint8_t> Assemble(const std::string& text) {
    const ActionAssembly actions = AssembleActions(text);
    EXPECT_EQ(actions.error, "");
    return actions.bytes;
}

// Three frames of a version-8 movie moving the box 20 pixels right each; the first frame's block
// sets a variable that the second frame's block reads with the frame _root is on. It loops.
std::vector<uint8_t> LegacyChild(bool compressed) {
    DwzWriter writer(8, SRECT{0, kWidth * kTwips, 0, kHeight * kTwips}, kRate);
    writer.DefineSolidBox(kBox, kBoxSide * kTwips, kBoxSide * kTwips, kBoxColour);
    for (int32_t frame = 0; frame < 3; ++frame) {
        GeomMatrix at;
        GeomMatrix::SetIdentity(&at, nullptr);
        at.tx = frame * kStepPixels * kTwips;
        writer.PlaceObject2(1, frame == 0 ? kBox : -1, &at, nullptr, nullptr, frame > 0);
        if (frame == 0) writer.DoAction(Assemble("push \"seen\" \"one\"\nsetVariable\npush \"legacy 1\"\ntrace\n"));
        if (frame == 1)
            writer.DoAction(Assemble("push \"legacy 2 \" \"seen\"\ngetVariable\nadd2\npush \" \"\nadd2\n"
                                     "push \"_root\"\ngetVariable\npush \"_currentframe\"\ngetMember\nadd2\ntrace\n"));
        writer.ShowFrame();
    }
    return writer.Finish(compressed);
}

std::string LoadingDocument(const std::vector<uint8_t>& child) {
    std::string values;
    for (uint8_t byte : child) values += (values.empty() ? "" : ",") + std::to_string(byte);
    return "package {\n"
           "import zorvel.display.DisplayObject;\n"
           "import zorvel.display.Loader;\n"
           "import zorvel.display.MovieClip;\n"
           "import zorvel.display.Sprite;\n"
           "import zorvel.display.ZVM1Movie;\n"
           "import zorvel.errors.IllegalOperationError;\n"
           "import zorvel.events.Event;\n"
           "import zorvel.utils.ByteArray;\n"
           "import zorvel.system.LoaderContext;\n"
           "public class Main extends Sprite {\n"
           "    private var loader: Loader = new Loader();\n"
           "    private var entered: int;\n"
           "    public function Main() {\n"
           "        super();\n"
           "        this.loader.y = " +
           std::to_string(kLoaderY) +
           ";\n"
           "        this.addChild(this.loader);\n"
           "        this.loader.contentLoaderInfo.addEventListener(\"complete\", this.onComplete);\n"
           "        this.addEventListener(\"enterFrame\", this.onEnter);\n"
           "        this.loader.loadBytes(Main.childBytes(), Main.importing());\n"
           "    }\n" +
           std::string(kImportingMethod) +
           "    private static function childBytes(): ByteArray {\n"
           "        var values: Array = [" +
           values +
           "];\n"
           "        var bytes: ByteArray = new ByteArray();\n"
           "        for (var i: int = 0; i < values.length; i++) bytes.writeByte(values[i]);\n"
           "        return bytes;\n"
           "    }\n"
           "    private function onComplete(e: Event): void {\n"
           "        var content: DisplayObject = this.loader.content;\n"
           "        trace(\"complete\", content is ZVM1Movie, content is MovieClip, content.parent == this.loader,\n"
           "              this.loader.contentLoaderInfo.scriptVersion, "
           "this.loader.contentLoaderInfo.dwzVersion);\n"
           "        var movie: ZVM1Movie = ZVM1Movie(content);\n"
           "        try { movie.call(\"f\", 1); } catch (err: IllegalOperationError) { trace(\"call\", err.errorID); "
           "}\n"
           "        try { movie.addCallback(\"f\", null); }\n"
           "        catch (err: IllegalOperationError) { trace(\"addCallback\", err.errorID); }\n"
           "    }\n"
           "    private function onEnter(e: Event): void {\n"
           "        trace(\"enterFrame\", this.loader.content != null);\n"
           "        if (++this.entered == 4) this.loader.unload();\n"
           "    }\n"
           "}\n"
           "}\n";
}

// Plays the movie in a player with the legacy engine and a script host for ticks frame steps,
// each drawn by the renderer; the legacy engine's lines join the script's in order.
// Before each tick, until asks what the lines must show first: the loads' notices are
// delivered (waiting on their streams) until they do, for at most a minute.
// after, when given, runs once the ticks are done, before anything goes.
// callerUrl: where the movie's code comes from (none: no address).
MovieRun PlayWithLegacyEngine(const std::vector<uint8_t>& bytes, int32_t ticks,
                              const std::function<bool(const Lines&)>& until = {},
                              const std::function<void(CorePlayer*, PlayerZvmCore*)>& after = {},
                              const std::string& callerUrl = "") {
    MovieRun run;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        int32_t now = 1000;
        const auto sink = [&run](const std::string& line) {
            if (line.rfind("SetDataComplete", 0) != 0) run.lines.push_back(line);
        };
        CorePlayer* player = NewLegacyEnginePlayer(&gc, &now, sink);
        SecurityContext remote;
        remote.sandboxType = SecurityContext::kRemote;
        remote.url = callerUrl;
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(player, &gc, settings);
        core->SetTraceSink(sink);
        core->SetContentSecurityContext(&remote);
        EXPECT_TRUE(core->Init());
        DisplayList* display = player->GetDisplayList();
        display->SetCamera(SRECT{0, kWidth * 20, 0, kHeight * 20}, SRECT{0, kWidth, 0, kHeight}, 2,
                           DisplayList::kShowAll);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetScriptHost(core);
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        player->timelineStarted = true;
        player->OnMovieStart();
        DisplayRenderer renderer(display);
        MemoryCanvas canvas;
        EXPECT_TRUE(canvas.Allocate(kWidth, kHeight));
        for (int32_t tick = 0; tick < ticks; ++tick) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (until && !until(run.lines) && std::chrono::steady_clock::now() < limit)
                DeliverLoaderNotices(core, 200);
            now += 100;
            player->DoPlay(true);
            run.lines.push_back("-- tick");
            (void)renderer.UpdateScreen(&canvas, 0xFFFFFF);
            Frame frame;
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x) frame.pixels.push_back(canvas.Pixel(x, y));
            run.frames.push_back(std::move(frame));
        }
        if (after) after(player, core);
        run.aborted = player->abortStatus();
        run.uncaught = core->uncaughtErrorCount();
        if (ScriptPlayer* root = player->RootMovie()) root->SetScriptHost(nullptr);
        delete core;
        delete player;
    }
    zvm::GCHeap::destroy();
    return run;
}

TEST(LegacyMovieLoad, AScriptMovieShowsALoadedLegacyMovieThatPlays) {
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        const MovieRun run =
            PlayWithLegacyEngine(DocumentMovie(LoadingDocument(LegacyChild(compressed)), "Main", 1), 7);
        // The load arrives in the first tick and its first frame's block runs; the timeline then
        // moves with the player's frames, running each block as its frame is entered (the loop
        // runs frame 1's again), until the fourth enterFrame unloads it: the block its frame
        // queued in that tick goes with the movie.
        EXPECT_EQ(run.lines, (Lines{"complete true false true 2 8",
                                    "call 2014",
                                    "addCallback 2014",
                                    "legacy 1",
                                    "enterFrame true",
                                    "legacy 2 one 2",
                                    "-- tick",
                                    "enterFrame true",
                                    "-- tick",
                                    "enterFrame true",
                                    "legacy 1",
                                    "-- tick",
                                    "enterFrame true",
                                    "-- tick",
                                    "enterFrame false",
                                    "-- tick",
                                    "enterFrame false",
                                    "-- tick",
                                    "enterFrame false",
                                    "-- tick"}));
        EXPECT_FALSE(run.aborted);
        EXPECT_EQ(run.uncaught, 0);
        // The box where the legacy frame put it (frames 2, 3, 1), then nothing once it went.
        ASSERT_EQ(run.frames.size(), 7u);
        const int32_t shown[] = {1, 2, 0, -1, -1, -1, -1};
        for (size_t tick = 0; tick < run.frames.size(); ++tick) {
            std::vector<Box> boxes;
            if (shown[tick] >= 0)
                boxes.push_back({shown[tick] * kStepPixels, kLoaderY, kBoxSide, kBoxSide, kBoxColour});
            EXPECT_EQ(CountDifferent(run.frames[tick].pixels, CairoBoxes(boxes)), 0) << "tick " << tick;
        }
    }
}

// The host lists the legacy movies' display objects newest first. One that goes while its node
// still has a parent takes the node off it; the removal happens once per node, and one refused
// (no parent) leaves no mark.
TEST(LegacyMovieLoad, LegacyMovieObjectsAreListedAndTakeTheirNodesOffTheirParents) {
    bool checked = false;
    PlayWithLegacyEngine(DocumentMovie(LoadingDocument(LegacyChild(false)), "Main", 1), 1, {},
                         [&](CorePlayer*, PlayerZvmCore* core) {
                             ZVM1MovieObject* content = core->LegacyMovieObjects();
                             ASSERT_NE(content, nullptr);
                             EXPECT_EQ(content->NextLegacyMovie(), nullptr);
                             SObject* node = content->node();
                             ASSERT_NE(node->m_parent, nullptr);
                             SObject* loader = node->m_parent;

                             SObject holder(nullptr, nullptr);
                             DisplayObject* loose = zvmglue::NewZvm1Movie(core);
                             ASSERT_NE(loose, nullptr);
                             EXPECT_EQ(core->LegacyMovieObjects(), loose);
                             EXPECT_EQ(core->LegacyMovieObjects()->NextLegacyMovie(), content);
                             holder.m_bottomChild = loose->node();
                             loose->node()->m_parent = &holder;
                             loose = nullptr;
                             core->gc()->collect(false);
                             EXPECT_EQ(holder.m_bottomChild, nullptr);
                             EXPECT_EQ(core->LegacyMovieObjects(), content);

                             auto* unplaced = static_cast<ZVM1MovieObject*>(zvmglue::NewZvm1Movie(core));
                             ASSERT_NE(unplaced, nullptr);
                             EXPECT_FALSE(unplaced->UnloadAndRemove());
                             EXPECT_EQ(unplaced->GlueFlags() & ZVM1MovieObject::kUnloadRemoved, 0u);

                             EXPECT_TRUE(content->UnloadAndRemove());
                             EXPECT_EQ(node->m_parent, nullptr);
                             for (SObject* child = loader->m_bottomChild; child != nullptr; child = child->m_above)
                                 EXPECT_NE(child, node);
                             // Put back, it is not taken off a second time.
                             node->m_parent = loader;
                             node->m_above = loader->m_bottomChild;
                             loader->m_bottomChild = node;
                             EXPECT_FALSE(content->UnloadAndRemove());
                             EXPECT_EQ(node->m_parent, loader);
                             checked = true;
                         });
    EXPECT_TRUE(checked);
}

// Where a loaded legacy movie may go: a content parent that a version 11 caller asks for refuses
// it with ArgumentError 2180, which leaves it in the loader with "asyncError" 2195; moving it
// once it has a parent raises 2180 from version 10 on, and moves it before.
std::string PlacingDocument(const std::string& url) {
    return "package {\n"
           "import zorvel.display.DisplayObject;\n"
           "import zorvel.display.Loader;\n"
           "import zorvel.display.Sprite;\n"
           "import zorvel.events.Event;\n"
           "import zorvel.net.URLRequest;\n"
           "import zorvel.system.LoaderContext;\n"
           "public class Main extends Sprite {\n"
           "    private var loader: Loader = new Loader();\n"
           "    private var other: Sprite = new Sprite();\n"
           "    public function Main() {\n"
           "        super();\n"
           "        this.addChild(this.loader);\n"
           "        this.addChild(this.other);\n"
           "        this.loader.contentLoaderInfo.addEventListener(\"asyncError\", function(e): void {\n"
           "            trace(\"asyncError\", e.errorID, e.text, e.error.errorID); });\n"
           "        this.loader.contentLoaderInfo.addEventListener(\"complete\", this.onComplete);\n"
           "        var context: LoaderContext = new LoaderContext();\n"
           "        context.requestedContentParent = this.other;\n"
           "        this.loader.load(new URLRequest(\"" +
           url +
           "\"), context);\n"
           "    }\n"
           "    private function onComplete(e: Event): void {\n"
           "        var content: DisplayObject = this.loader.content;\n"
           "        trace(\"complete\", content.parent == this.loader, content.parent == this.other);\n"
           "        try { this.other.addChild(content); trace(\"moved\", content.parent == this.other); }\n"
           "        catch (err: ArgumentError) { trace(\"move\", err.errorID, content.parent == this.loader); }\n"
           "    }\n"
           "}\n"
           "}\n";
}

TEST(LegacyMovieLoad, ALegacyMovieStaysInItsLoaderInNewerContent) {
    quenth::testpeers::TempDirectory www("legacy-load-www");
    const std::vector<uint8_t> child = LegacyChild(true);
    std::ofstream(www.Path() / "legacy.dwz", std::ios::binary)
        .write(reinterpret_cast<const char*>(child.data()), static_cast<std::streamsize>(child.size()));
    quenth::testpeers::NginxFolderServer server("nginx-legacy-load", www.Path());
    QUENTH_START_PEER(server.Start());
    const struct {
        int32_t version;
        Lines expected;
    } cases[] = {
        // Content before version 11 asks for no other parent.
        {9, {"complete true false", "moved true", "-- tick"}},
        {10, {"complete true false", "move 2180 true", "-- tick"}},
        {11, {"asyncError 2195 addChild 2180", "complete true false", "move 2180 true", "-- tick"}},
    };
    const auto completed = [](const Lines& lines) {
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("complete", 0) == 0; });
    };
    for (const auto& c : cases) {
        // The document comes from the legacy movie's site: it may take its content.
        const MovieRun run =
            PlayWithLegacyEngine(DocumentMovie(PlacingDocument(server.url("/legacy.dwz")), "Main", 1, c.version), 1,
                                 completed, {}, server.url("/main.dwz"));
        Lines lines;
        for (const std::string& line : run.lines)
            if (line.rfind("legacy", 0) != 0) lines.push_back(line);
        EXPECT_EQ(lines, c.expected) << "version " << c.version;
        EXPECT_EQ(run.uncaught, 0) << "version " << c.version;
    }
}

// A Sprite crosses into the legacy engine as a reference to its node's clip, shallow or deep:
// the document's is the root movie's; one script made shows its own empty timeline, whose clip
// object belongs to the movie that made it.
TEST(LegacyMovieLoad, SpritesCrossAsClipReferences) {
    const char* const document = R"(
package {
import zorvel.display.Sprite;
public class Main extends Sprite {
    public function Main() { super(); }
}
}
)";
    bool checked = false;
    PlayWithLegacyEngine(DocumentMovie(document, "Main", 1), 1, {}, [&](CorePlayer* player, PlayerZvmCore* core) {
        DisplayObject* main = core->GetDocumentObject(player->RootMovie());
        ASSERT_NE(main, nullptr);
        Toplevel* top = core->toplevel();
        ActionInterpreter* in = LegacyInterpreterOf(player);
        const ScriptAtom shallow = ZvmBridge::ToZvm1Atom(top, in, main->toAtom(), nullptr);
        EXPECT_EQ(ZvmBridgeLegacy::ClipTimeline(in, shallow), player->RootMovie());
        ZvmConversionTable table(core->gc());
        const ScriptAtom deep = ZvmBridge::ToZvm1Atom(top, in, main->toAtom(), &table);
        EXPECT_EQ(ZvmBridgeLegacy::ClipTimeline(in, deep), player->RootMovie());
        // Back into the VM a clip reference is undefined.
        EXPECT_EQ(ZvmBridge::ToRuz2Atom(top, in, shallow), kUndefinedAtom);
        Atom loose = kUndefinedAtom;
        PlayerZvmCore::Guarded(
            core, [&] { loose = core->GetPlayerClass(zvmglue::kSpriteClassId)->constructNoArgs()->toAtom(); },
            [&](Exception*) { ADD_FAILURE() << "no Sprite made"; });
        ASSERT_NE(loose, kUndefinedAtom);
        SObject* node = DisplayObject::FromObject(static_cast<ZvmObject*>(atomPtr(loose)))->node();
        ASSERT_NE(node->m_thread, nullptr);
        for (ZvmConversionTable* with : {static_cast<ZvmConversionTable*>(nullptr), &table}) {
            const ScriptAtom clip = ZvmBridge::ToZvm1Atom(top, in, loose, with);
            ASSERT_TRUE(clip.IsClip());
            EXPECT_EQ(ZvmBridgeLegacy::ClipTimeline(in, clip), node->m_thread);
            EXPECT_EQ(ZvmBridge::ToRuz2Atom(top, in, clip), kUndefinedAtom);
        }
        ScriptObject* clipObject = in->ClipObject(node->m_thread);
        EXPECT_EQ(clipObject->m_context, player->MovieSecurityContext(player->RootMovie()));
        checked = true;
    });
    EXPECT_TRUE(checked);
}

TEST(LegacyMovieLoad, TheFirstFramesAttributesTellALegacyMovie) {
    const auto movie = [](int32_t version, int64_t attributes, bool compressed) {
        DwzWriter writer(version, SRECT{0, 2000, 0, 2000}, kRate);
        if (attributes >= 0) writer.FileAttributes(static_cast<uint32_t>(attributes));
        writer.SetBackgroundColor(0xFFFFFF);
        writer.ShowFrame();
        return writer.Finish(compressed);
    };
    std::vector<uint8_t> damaged = movie(10, kDwzAttrScriptVM, true);
    damaged[9] ^= 0xFF;  // the zlib stream's header
    std::vector<uint8_t> shortLength = movie(8, -1, false);
    shortLength[4] = 8, shortLength[5] = shortLength[6] = shortLength[7] = 0;
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool legacy;
    };
    const Row rows[] = {
        {"version 8, no attributes", movie(8, -1, false), true},
        {"version 8, no attributes, compressed", movie(8, -1, true), true},
        {"version 10, legacy attributes", movie(10, 0, false), true},
        {"version 10, script VM", movie(10, kDwzAttrScriptVM, false), false},
        {"version 10, script VM, compressed", movie(10, kDwzAttrScriptVM, true), false},
        {"version 10, other attributes, compressed", movie(10, 0x01 | 0x20, true), true},
        {"damaged stream", damaged, false},
        {"length below a header", shortLength, false},
        {"header only", std::vector<uint8_t>(shortLength.begin(), shortLength.begin() + 8), false},
        {"an image", png, false},
        {"nothing", {}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(zvmglue::IsLegacyMovie(row.bytes.data(), row.bytes.size()), row.legacy) << row.name;
}

}  // namespace
