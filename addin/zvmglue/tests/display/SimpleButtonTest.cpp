// SimpleButton from compiled scripts: its members, the states it builds from a button
// character's records, and the states the display list shows as pointer reports reach the
// player's input entry point; each frame the renderer draws is compared with cairo's drawing.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "ScriptRunner.h"
#include "core/CoreFileSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sndmix/testing/SoundMixTesting.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/TimelineSound.h"
#include "dwz/DwzRecords.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/display/ContainerGlue.h"
#include "zvmglue/display/SimpleButtonGlue.h"
#include "zvmglue/display/SpriteGlue.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int32_t kWidth = 80;   // pixels
constexpr int32_t kHeight = 60;  // pixels
constexpr int32_t kTwips = 20;

const char* const kImports = "import zorvel.display.DisplayObject;\n"
                             "import zorvel.display.Shape;\n"
                             "import zorvel.display.SimpleButton;\n"
                             "import zorvel.display.Sprite;\n"
                             "import zorvel.media.SoundTransform;\n"
                             "function box(color: uint): Shape {\n"
                             "    var s: Shape = new Shape();\n"
                             "    s.graphics.beginFill(color);\n"
                             "    s.graphics.drawRect(0, 0, 20, 20);\n"
                             "    s.graphics.endFill();\n"
                             "    return s;\n"
                             "}\n"
                             "function err(f: Function): String {\n"
                             "    try { f(); } catch (e: Error) { return String(e.errorID); }\n"
                             "    return 'none';\n"
                             "}\n";

TEST(SimpleButton, MembersStatesAndTheSharedSoundTransform) {
    ScriptRun run =
        RunScripts({std::string(kImports) +
                    "var up: Shape = box(0xFF0000), over: Shape = box(0x00FF00);\n"
                    "var a: SimpleButton = new SimpleButton(up, over, null, up);\n"
                    "var b: SimpleButton = new SimpleButton();\n"
                    "trace(a.upState == up, a.overState == over, a.downState, a.hitTestState == up, b.upState);\n"
                    // The up state is shown, under the button but in no container.
                    "trace(up.parent);\n"
                    "trace(a.enabled, a.useHandCursor, a.trackAsMenu);\n"
                    "a.enabled = false; a.useHandCursor = false; a.trackAsMenu = true;\n"
                    "trace(a.enabled, a.useHandCursor, a.trackAsMenu, b.trackAsMenu);\n"
                    // Replacing the shown state shows the new one at once; the hit-test state shows nothing.
                    "var up2: Shape = box(0x0000FF);\n"
                    "a.upState = up2;\n"
                    "a.hitTestState = over;\n"
                    "trace(a.upState == up2, a.hitTestState == over);\n"
                    // A shown state taken into a container leaves the button.
                    "var holder: Sprite = new Sprite();\n"
                    "holder.addChild(up2);\n"
                    "trace(up2.parent == holder, holder.numChildren);\n"
                    "a.soundTransform = new SoundTransform(0.25, 0);\n"
                    "var t: SoundTransform = b.soundTransform;\n"
                    "trace(t.volume, t.leftToLeft, t.rightToRight);\n"
                    "trace(err(function(): void { a.soundTransform = null; }));\n"},
                   [](PlayerZvmCore*) {});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true true null true null", "null", "true true false", "false false true false",
                                "true true", "true 1", "0.25 1 1", "2007"}));
}

// A button's and a clip's enabled, useHandCursor and trackAsMenu are their nodes' legacy-script
// properties: what script writes the player's own button and cursor code reads from the node.
TEST(SimpleButton, EnabledHandCursorAndTrackAsMenuAreTheNodesLegacyProperties) {
    MadeDisplayObjects made;
    struct Seen {
        bool enabled, hand, menu, playerEnabled, playerMenu;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    ScriptRun run = RunScripts(
        {std::string(kImports) + "import zorvel.display.MovieClip;\n"
                                 "var a: SimpleButton = new SimpleButton(box(0xFF0000));\n"
                                 "var m: MovieClip = new MovieClip();\n"
                                 "trace(m.enabled, m.trackAsMenu);\n"
                                 "a.enabled = false; a.useHandCursor = false; a.trackAsMenu = true;\n"
                                 "m.enabled = false; m.trackAsMenu = true;\n"
                                 "trace(m.enabled, m.trackAsMenu);\n"},
        [&](PlayerZvmCore* core) {
            CorePlayer* player = core->player();
            for (DisplayObject* object : made.objects) {
                SObject* node = object->node();
                if (node == nullptr || node->m_parent != nullptr) continue;
                seen.push_back({node->GetBoolProperty("enabled", true), node->GetBoolProperty("useHandCursor", true),
                                node->GetBoolProperty("trackAsMenu", false), player->ButtonEnabled(node),
                                player->ButtonTracksAsMenu(node)});
            }
        });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true false", "false true"}));
    // The button, then the clip (the button's state box sits under the button).
    EXPECT_EQ(seen, (std::vector<Seen>{{false, false, true, false, true}, {false, true, true, false, true}}));
}

TEST(SimpleButton, TabEnabledFollowsEachClassRuleUntilScriptSetsIt) {
    ScriptRun run =
        RunScripts({std::string(kImports) + "import zorvel.events.Event;\n"
                                            "import zorvel.text.TextField;\n"
                                            "var b: SimpleButton = new SimpleButton();\n"
                                            "var s: Sprite = new Sprite();\n"
                                            "var f: TextField = new TextField();\n"
                                            "trace(b.tabEnabled, s.tabEnabled, f.tabEnabled);\n"
                                            "s.buttonMode = true;\n"
                                            "b.addEventListener('tabEnabledChange', function(e: Event): void {\n"
                                            "    trace('changed', b.tabEnabled);\n"
                                            "});\n"
                                            "b.tabEnabled = false;\n"
                                            "b.tabEnabled = false;\n"
                                            "s.tabEnabled = true;\n"
                                            "trace(b.tabEnabled, s.tabEnabled);\n"
                                            "s.buttonMode = false;\n"
                                            "trace(s.tabEnabled);\n"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true false false", "changed false", "false true", "true"}));
}

TEST(SimpleButton, BadStateChildrenAreReportedNotThrown) {
    // The button itself and its ancestors cannot be its shown state: each reported once.
    ScriptRun run = RunScripts({std::string(kImports) + "var holder: Sprite = new Sprite();\n"
                                                        "var a: SimpleButton = new SimpleButton();\n"
                                                        "holder.addChild(a);\n"
                                                        "a.upState = a;\n"
                                                        "a.upState = holder;\n"
                                                        "trace('went on', a.upState == holder, holder.parent);\n"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 2);
    EXPECT_EQ(run.lines.back(), "went on true null");
}

// Three boxes and character 0xFFF6, the button character that script-made buttons
// show: up state one box, over state two boxes out of depth order, a record naming the button
// itself, no down record.
void DefineButtonCharacters(DwzWriter* writer, bool truncated) {
    writer->DefineSolidBox(1, 20 * kTwips, 20 * kTwips, 0xFFFF0000);
    writer->DefineSolidBox(2, 10 * kTwips, 10 * kTwips, 0xFF00FF00);
    writer->DefineSolidBox(3, 10 * kTwips, 10 * kTwips, 0xFF0000FF);
    constexpr uint16_t kId = SimpleButtonObject::kScriptButtonCharacterId;
    DwzButtonRecord up;
    up.states = kButtonStateUp | kButtonStateHitTest;
    up.id = 1;
    up.depth = 1;
    DwzButtonRecord overHigh;
    overHigh.states = kButtonStateOver;
    overHigh.id = 3;
    overHigh.depth = 5;
    overHigh.matrix.tx = 10 * kTwips;
    DwzButtonRecord overLow = overHigh;
    overLow.id = 2;
    overLow.depth = 2;
    overLow.matrix.tx = 0;
    DwzButtonRecord self;
    self.states = kButtonStateDown;
    self.id = kId;
    self.depth = 3;
    std::vector<uint8_t> body = DwzButton2Body(kId, true, {up, overHigh, overLow, self}, {});
    // Without its end byte (and no conditions): the records run out.
    if (truncated) body.resize(body.size() - 1);
    writer->Tag(kTagDefineButton2, body);
}

// A player on a clock the test moves, with its display list and root movie.
class MoviePlayer : public CorePlayer {
public:
    explicit MoviePlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr) {}
    int32_t GetTime() override { return now; }
    int32_t now = 1000;
};

struct MovieRun {
    Lines lines;
    int32_t uncaught = 0;
};

// Plays the movie's first frame (its script runs), then after.
MovieRun PlayFirstFrame(const std::vector<uint8_t>& bytes,
                        const std::function<void(CorePlayer*, PlayerZvmCore*)>& after = {}) {
    MovieRun run;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto* player = new MoviePlayer(&gc);
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(player, &gc, settings);
        core->SetTraceSink([&run](const std::string& line) { run.lines.push_back(line); });
        EXPECT_TRUE(core->Init());
        player->GetDisplayList()->SetCamera(SRECT{0, kWidth * kTwips, 0, kHeight * kTwips},
                                            SRECT{0, kWidth, 0, kHeight}, 2, DisplayList::kShowAll);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetScriptHost(core);
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        player->timelineStarted = true;
        player->OnMovieStart();
        player->now += 100;
        player->DoPlay(true);
        if (after) after(player, core);
        run.uncaught = core->uncaughtErrorCount();
        core->DetachStage();
        if (ScriptPlayer* root = player->RootMovie()) root->SetScriptHost(nullptr);
        delete core;
        delete player;
    }
    zvm::GCHeap::destroy();
    return run;
}

std::vector<uint8_t> Compile(const std::string& source) {
    CompileResult result = compileSources({{"main.zs", source}});
    EXPECT_TRUE(result.abc.size() > 0) << result.errorText();
    return result.abc;
}

// A movie whose first frame defines the characters (when given) and runs the script.
// bind, when given, writes the tags that follow the script.
std::vector<uint8_t> ScriptMovie(const std::string& source, const std::function<void(DwzWriter*)>& define = {},
                                 const std::function<void(DwzWriter*)>& bind = {}) {
    DwzWriter writer(12, SRECT{0, kWidth * kTwips, 0, kHeight * kTwips}, 10 << 8);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    if (define) define(&writer);
    writer.DoAbc(0, "main", Compile(source));
    if (bind) bind(&writer);
    writer.ShowFrame();
    return writer.Finish(false);
}

TEST(SimpleButton, StatesComeFromTheButtonCharactersRecords) {
    const std::string script = std::string(kImports) +
                               "var b: SimpleButton = new SimpleButton();\n"
                               "var c: SimpleButton = new SimpleButton();\n"
                               "trace(b.upState is Shape, b.upState.width, b.hitTestState is Shape);\n"
                               "var over: Sprite = b.overState as Sprite;\n"
                               "trace(over.numChildren, over.getChildAt(0).x, over.getChildAt(1).x);\n"
                               "var down: Sprite = b.downState as Sprite;\n"
                               "trace(down.numChildren, b.trackAsMenu, b.width);\n"
                               // Each button has its own state objects.
                               "trace(c.upState != b.upState, c.upState.width);\n";
    MovieRun run = PlayFirstFrame(ScriptMovie(script, [](DwzWriter* w) { DefineButtonCharacters(w, false); }));
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true 20 true", "2 0 10", "0 true 20", "true 20"}));

    run = PlayFirstFrame(ScriptMovie(std::string(kImports) + "trace(err(function(): void { new SimpleButton(); }));\n",
                                     [](DwzWriter* w) { DefineButtonCharacters(w, true); }));
    EXPECT_EQ(run.lines, (Lines{"1107"}));
}

TEST(SimpleButton, EveryRecordOfAStateIsPlacedInDepthOrder) {
    // More records than a small fixed table holds, written deepest first.
    constexpr int32_t kRecords = 300;
    const auto define = [](DwzWriter* w) {
        w->DefineSolidBox(1, 2 * kTwips, 2 * kTwips, 0xFFFF0000);
        std::vector<DwzButtonRecord> records;
        for (int32_t depth = kRecords; depth >= 1; --depth) {
            DwzButtonRecord r;
            r.states = kButtonStateUp;
            r.id = 1;
            r.depth = static_cast<uint16_t>(depth);
            r.matrix.tx = depth * kTwips;
            records.push_back(r);
        }
        w->Tag(kTagDefineButton2, DwzButton2Body(SimpleButtonObject::kScriptButtonCharacterId, false, records, {}));
    };
    MovieRun run = PlayFirstFrame(ScriptMovie(std::string(kImports) +
                                                  "var up: Sprite = new SimpleButton().upState as Sprite;\n"
                                                  "trace(up.numChildren, up.getChildAt(0).x, up.getChildAt(1).x,\n"
                                                  "      up.getChildAt(up.numChildren - 1).x);\n",
                                              define));
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"300 1 2 300"}));
}

// The class-binding tag: entries of a character id and a class name.
std::vector<uint8_t> SymbolClassBody(const std::vector<std::pair<uint16_t, std::string>>& entries) {
    std::vector<uint8_t> body{static_cast<uint8_t>(entries.size()), static_cast<uint8_t>(entries.size() >> 8)};
    for (const auto& [id, name] : entries) {
        body.push_back(static_cast<uint8_t>(id));
        body.push_back(static_cast<uint8_t>(id >> 8));
        body.insert(body.end(), name.begin(), name.end());
        body.push_back(0);
    }
    return body;
}

TEST(SimpleButton, ClassesBoundToCharactersBuildTheirStates) {
    // The document class makes the buttons once the frame's bindings are read: MyButton is bound
    // to a button of one up record, Wrong to a shape.
    const std::string script = R"(
package {
import zorvel.display.SimpleButton;
import zorvel.display.Sprite;
public class MyButton extends SimpleButton {
    public function MyButton() { super(); }
}
public class Wrong extends SimpleButton {
    public function Wrong() { super(); }
}
public class Main extends Sprite {
    public function Main() {
        super();
        var b: MyButton = new MyButton();
        trace(b.upState.width, (b.overState as Sprite).numChildren);
        try { new Wrong(); } catch (e: Error) { trace(e.errorID); }
    }
}
}
)";
    CorePlayer* seen = nullptr;
    bool aborted = false;
    MovieRun run =
        PlayFirstFrame(ScriptMovie(
                           script,
                           [](DwzWriter* w) {
                               w->DefineSolidBox(1, 30 * kTwips, 20 * kTwips, 0xFFFF0000);
                               DwzButtonRecord up;
                               up.states = kButtonStateUp;
                               up.id = 1;
                               w->DefineButton2(5, false, {up}, {});
                           },
                           [](DwzWriter* w) {
                               w->Tag(kTagSymbolClass, SymbolClassBody({{5, "MyButton"}, {1, "Wrong"}, {0, "Main"}}));
                           }),
                       [&](CorePlayer* player, PlayerZvmCore*) {
                           seen = player;
                           aborted = player->abortStatus();
                       });
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(run.lines, (Lines{"30 0", "2136"}));
    EXPECT_TRUE(aborted);
}

// Older buttons (DefineButton) build their states too: their records carry no colour transform,
// which a DefineButtonCxform tag gives one per record in order (identity past its end, and
// without the tag).
TEST(SimpleButton, OlderButtonsTakeTheirColourTransformsFromTheirOwnTag) {
    const std::string script = R"(
package {
import zorvel.display.SimpleButton;
import zorvel.display.Sprite;
import zorvel.geom.ColorTransform;
public class Tinted extends SimpleButton {
    public function Tinted() { super(); }
}
public class Plain extends SimpleButton {
    public function Plain() { super(); }
}
public class Main extends Sprite {
    public function Main() {
        super();
        var a: Tinted = new Tinted();
        var up: ColorTransform = a.upState.transform.colorTransform;
        trace(a.upState.width, up.redMultiplier, up.greenOffset, a.overState.width,
              a.overState.transform.colorTransform.redMultiplier);
        var b: Plain = new Plain();
        trace(b.upState.width, b.upState.transform.colorTransform.redMultiplier, b.hitTestState.width);
    }
}
}
)";
    const auto define = [](DwzWriter* w) {
        w->DefineSolidBox(1, 30 * kTwips, 20 * kTwips, 0xFFFF0000);
        w->DefineSolidBox(2, 10 * kTwips, 10 * kTwips, 0xFF00FF00);
        DwzButtonRecord up;
        up.states = kButtonStateUp | kButtonStateHitTest;
        up.id = 1;
        up.depth = 1;
        DwzButtonRecord over;
        over.states = kButtonStateOver;
        over.id = 2;
        over.depth = 2;
        w->DefineButton(6, {up, over}, {});
        w->DefineButton(7, {up}, {});
        // Only the first record's transform: half the red, ten more green.
        ColorTransformRecord tint;
        tint.kind = ColorTransformRecord::kHasMultiply | ColorTransformRecord::kHasAdd;
        tint.rMul = 128;
        tint.gAdd = 10;
        DwzBitWriter body;
        body.PutU16(6);
        body.PutColorTransform(tint, false);
        w->Tag(kTagDefineButtonCxform, body.Take());
    };
    const auto bind = [](DwzWriter* w) {
        w->Tag(kTagSymbolClass, SymbolClassBody({{6, "Tinted"}, {7, "Plain"}, {0, "Main"}}));
    };
    const MovieRun run = PlayFirstFrame(ScriptMovie(script, define, bind));
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"30 0.5 10 10 1", "30 1 30"}));
}

TEST(SimpleButton, ShownStatesRestartTheirMovieClips) {
    // Probe clips report the restart they are sent: the over state is a sprite holding a shape, a
    // probe inside a sprite and a probe holding a probe.
    const std::string script = R"(
package {
import zorvel.display.MovieClip;
import zorvel.display.Shape;
import zorvel.display.SimpleButton;
import zorvel.display.Sprite;
public class Probe extends MovieClip {
    private var label: String;
    public function Probe(label: String) { super(); this.label = label; }
    override public function gotoAndPlay(frame: Object, scene: String = null): void {
        trace("restart", this.label, frame, typeof frame);
    }
}
public class Main extends Sprite {
    public function Main() {
        super();
        var over: Sprite = new Sprite();
        over.addChild(new Shape());
        var holder: Sprite = new Sprite();
        holder.addChild(new Probe("inner"));
        over.addChild(holder);
        var outer: Probe = new Probe("outer");
        outer.addChild(new Probe("nested"));
        over.addChild(outer);
        var b: SimpleButton = new SimpleButton(new Shape(), over, outer, over);
        trace("made");
        b.overState = over;
        trace("not shown");
        b.upState = outer;
        // outer left the over sprite as it was shown: the sprite now holds the inner probe.
        b.upState = over;
    }
}
}
)";
    MovieRun run = PlayFirstFrame(ScriptMovie(script, {}, [](DwzWriter* w) {
        w->Tag(kTagSymbolClass, SymbolClassBody({{0, "Main"}}));
    }));
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"made", "not shown", "restart outer 1 string", "restart nested 1 string",
                                "restart inner 1 string"}));
}

// Buttons on the stage: a plain one, one that tracks as a menu and a disabled one, each with a
// red up, green over and blue down box and a 20-pixel hit area.
const char* const kThreeButtons =
    "function button(x: Number, y: Number): SimpleButton {\n"
    "    var b: SimpleButton = new SimpleButton(box(0xFF0000), box(0x00FF00), box(0x0000FF), box(0));\n"
    "    b.x = x;\n"
    "    b.y = y;\n"
    "    return b;\n"
    "}\n"
    "var plain: SimpleButton = button(10, 10);\n"
    "var menu: SimpleButton = button(40, 10);\n"
    "menu.trackAsMenu = true;\n"
    "var off: SimpleButton = button(10, 35);\n"
    "off.enabled = false;\n";

struct Shown {
    int32_t plain, menu, off;  // the state each button shows: 0 up, 1 over, 2 down, 3 the hit box
};

uint32_t StateColor(int32_t state) {
    static constexpr uint32_t kColors[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
    return kColors[state];
}

cairo_surface_t* CairoButtons(const Shown& shown) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const int32_t places[3][2] = {{10, 10}, {40, 10}, {10, 35}};
    const int32_t states[3] = {shown.plain, shown.menu, shown.off};
    for (int32_t i = 0; i < 3; ++i) {
        const uint32_t rgb = StateColor(states[i]);
        cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
        cairo_rectangle(cr, places[i][0], places[i][1], 20, 20);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

// Puts the objects on the stage, each below the ones before; false when script raised an error.
template <typename Object>
bool AddAllToStage(PlayerZvmCore* core, StageObject* stage, const std::vector<Object*>& objects) {
    return PlayerZvmCore::Guarded(
        core,
        [&] {
            for (Object* object : objects) static_cast<ContainerObject*>(stage)->AddChildAt(object, 0, false);
        },
        [](Exception*) {});
}

TEST(SimpleButton, StatesFollowThePointerThroughThePlayersInput) {
    struct Step {
        int32_t kind;
        int32_t x, y;  // pixels
        Shown shown;
    };
    constexpr int32_t kMove = CorePlayer::kMouseMove;
    constexpr int32_t kDown = CorePlayer::kMouseDown;
    constexpr int32_t kUp = CorePlayer::kMouseUp;
    // clang-format off
    const std::vector<Step> steps = {
        {kMove, 70, 50, {0, 0, 0}},
        {kMove, 15, 15, {1, 0, 0}},  // over the plain button
        {kDown, 15, 15, {2, 0, 0}},
        {kMove, 70, 50, {1, 0, 0}},  // pressed and outside: the over state
        {kMove, 15, 15, {2, 0, 0}},
        {kUp,   15, 15, {1, 0, 0}},
        {kMove, 45, 15, {0, 1, 0}},  // over the menu button
        {kMove, 15, 40, {0, 0, 0}},  // a disabled button keeps its up state
        {kDown, 15, 40, {0, 0, 0}},
        {kMove, 15, 15, {0, 0, 0}},  // a press begun elsewhere leaves the plain button alone
        {kMove, 45, 15, {0, 2, 0}},  // but a menu button takes it
        {kUp,   45, 15, {0, 1, 0}},
        {kDown, 45, 15, {0, 2, 0}},
        {kMove, 15, 15, {2, 0, 0}},  // from a menu button the press moves to the plain one
        {kMove, 70, 50, {1, 0, 0}},
        {kUp,   70, 50, {0, 0, 0}},  // released outside
    };
    // clang-format on
    MadeDisplayObjects made;
    MovieRun run = PlayFirstFrame(
        ScriptMovie(std::string(kImports) + kThreeButtons), [&](CorePlayer* player, PlayerZvmCore* core) {
            DisplayList* display = player->GetDisplayList();
            StageObject* stage = core->CreateStage(display);
            ASSERT_NE(stage, nullptr);
            std::vector<SimpleButtonObject*> buttons;
            for (DisplayObject* object : made.objects) {
                if (SimpleButtonObject* b = SimpleButtonObject::FromObject(object)) buttons.push_back(b);
            }
            ASSERT_EQ(buttons.size(), 3u);
            ASSERT_TRUE(AddAllToStage(core, stage, buttons));
            DisplayHitTest hits;
            player->hitTest = &hits;
            DisplayRenderer renderer(display);
            // One canvas throughout: each frame redraws only what changed.
            MemoryCanvas canvas;
            ASSERT_TRUE(canvas.Allocate(kWidth, kHeight));
            const auto check = [&](const std::string& what, const Shown& shown, const DisplayObject* plainChild) {
                const int32_t states[3] = {shown.plain, shown.menu, shown.off};
                for (int32_t b = 0; b < 3; ++b) {
                    SObject* node = buttons[b]->node();
                    ASSERT_NE(node->m_bottomChild, nullptr) << what;
                    const DisplayObject* expected =
                        b == 0 && plainChild != nullptr ? plainChild : buttons[b]->GetState(states[b]);
                    EXPECT_EQ(node->m_bottomChild, expected->node()) << what << " button " << b;
                    EXPECT_EQ(node->m_bottomChild->m_above, nullptr);
                }
                (void)renderer.UpdateScreen(&canvas, 0xFFFFFF);
                cairo_surface_t* reference = CairoButtons(shown);
                const FrameComparison c = CompareWithCairo(canvas, reference);
                if (c.closeShare < 1.0) WriteCanvasPng(canvas, "simplebutton_" + what + ".png");
                EXPECT_EQ(c.closeShare, 1.0) << what << " psnr " << c.psnr;
                cairo_surface_destroy(reference);
            };
            for (size_t i = 0; i < steps.size(); ++i) {
                const Step& step = steps[i];
                player->HandlePointerEvent(step.kind, step.x * kTwips, step.y * kTwips, step.kind == kUp ? 1 : 0);
                check("step" + std::to_string(i), step.shown, nullptr);
            }
            // Replacing the over state while it shows shows the new object at once.
            SimpleButtonObject* plain = buttons[0];
            player->HandlePointerEvent(kMove, 15 * kTwips, 15 * kTwips, 0);
            DisplayObject* hitBox = plain->GetState(SimpleButtonObject::kHitTest);
            plain->SetState(SimpleButtonObject::kOver, hitBox);
            check("replaced_over", Shown{3, 0, 0}, hitBox);
            // The hit-test state is never shown; without one the button is never hit.
            plain->SetState(SimpleButtonObject::kHitTest, nullptr);
            check("no_hit_area", Shown{3, 0, 0}, hitBox);
            player->HandlePointerEvent(kMove, 70 * kTwips, 50 * kTwips, 0);
            player->HandlePointerEvent(kMove, 15 * kTwips, 15 * kTwips, 0);
            check("never_hit", Shown{0, 0, 0}, nullptr);
            player->hitTest = nullptr;
        });
    EXPECT_EQ(run.uncaught, 0);
}

TEST(SimpleButton, UseHandCursorDecidesTheCursorOverTheButtonAtOnce) {
    MadeDisplayObjects made;
    MovieRun run = PlayFirstFrame(
        ScriptMovie(std::string(kImports) + kThreeButtons), [&](CorePlayer* player, PlayerZvmCore* core) {
            StageObject* stage = core->CreateStage(player->GetDisplayList());
            ASSERT_NE(stage, nullptr);
            SimpleButtonObject* plain = nullptr;
            for (DisplayObject* object : made.objects) {
                if (SimpleButtonObject* b = SimpleButtonObject::FromObject(object); b != nullptr && plain == nullptr)
                    plain = b;
            }
            ASSERT_NE(plain, nullptr);
            ASSERT_TRUE(AddAllToStage(core, stage, std::vector<DisplayObject*>{plain}));
            DisplayHitTest hits;
            player->hitTest = &hits;
            const auto cursorAt = [&](int32_t x, int32_t y) {
                player->HandlePointerEvent(CorePlayer::kMouseMove, x * kTwips, y * kTwips, 0);
                return player->GetCursorType();
            };
            EXPECT_EQ(cursorAt(15, 15), CorePlayer::kCursorHand);
            // Turned off while the pointer stays over the button: the player read the object
            // already, so only a forgotten reading shows the change.
            plain->SetUseHandCursor(false);
            EXPECT_EQ(cursorAt(16, 15), CorePlayer::kCursorArrow);
            EXPECT_EQ(cursorAt(70, 50), CorePlayer::kCursorArrow);
            EXPECT_EQ(cursorAt(15, 15), CorePlayer::kCursorArrow);
            plain->SetUseHandCursor(true);
            EXPECT_EQ(cursorAt(16, 15), CorePlayer::kCursorHand);
            player->hitTest = nullptr;
        });
    EXPECT_EQ(run.uncaught, 0);
}

// Sprites at the given places: in button mode with the hand, in button mode without it, out of
// button mode, and in button mode holding a plain sprite that takes the pointer.
const char* const kCursorSprites = "function sprite(x: Number, y: Number, mode: Boolean, hand: Boolean): Sprite {\n"
                                   "    var s: Sprite = new Sprite();\n"
                                   "    s.graphics.beginFill(0xFF);\n"
                                   "    s.graphics.drawRect(0, 0, 20, 20);\n"
                                   "    s.graphics.endFill();\n"
                                   "    s.x = x;\n"
                                   "    s.y = y;\n"
                                   "    s.buttonMode = mode;\n"
                                   "    s.useHandCursor = hand;\n"
                                   "    return s;\n"
                                   "}\n"
                                   "var hand: Sprite = sprite(10, 10, true, true);\n"
                                   "var noHand: Sprite = sprite(40, 10, true, false);\n"
                                   "var plain: Sprite = sprite(10, 35, false, true);\n"
                                   "var holder: Sprite = sprite(40, 35, true, true);\n"
                                   "holder.addChild(sprite(0, 0, false, true));\n";

TEST(SimpleButton, SpritesInButtonModeShowTheHandUnlessScriptTurnsItOff) {
    struct Case {
        const char* what;
        int32_t x, y;  // pixels
        int32_t cursor;
    };
    const Case cases[] = {
        {"button mode", 15, 15, CorePlayer::kCursorHand},
        {"button mode, useHandCursor false", 45, 15, CorePlayer::kCursorArrow},
        {"no button mode", 15, 40, CorePlayer::kCursorArrow},
        {"inside a sprite in button mode", 45, 40, CorePlayer::kCursorHand},
        {"over nothing", 70, 58, CorePlayer::kCursorArrow},
    };
    MadeDisplayObjects made;
    MovieRun run = PlayFirstFrame(
        ScriptMovie(std::string(kImports) + kCursorSprites), [&](CorePlayer* player, PlayerZvmCore* core) {
            StageObject* stage = core->CreateStage(player->GetDisplayList());
            ASSERT_NE(stage, nullptr);
            std::vector<DisplayObject*> tops;
            for (DisplayObject* object : made.objects) {
                if (SpriteObject::FromObject(object) != nullptr && object->Parent() == nullptr) tops.push_back(object);
            }
            ASSERT_EQ(tops.size(), 4u);
            ASSERT_TRUE(AddAllToStage(core, stage, tops));
            DisplayHitTest hits;
            player->hitTest = &hits;
            for (const Case& c : cases) {
                player->HandlePointerEvent(CorePlayer::kMouseMove, c.x * kTwips, c.y * kTwips, 0);
                EXPECT_EQ(player->GetCursorType(), c.cursor) << c.what;
            }
            // Turned on while the pointer stays over the sprite, the hand shows at once.
            player->HandlePointerEvent(CorePlayer::kMouseMove, 45 * kTwips, 15 * kTwips, 0);
            tops[1]->SetNoHandCursor(SpriteObject::kNoHandCursor, false);
            player->HandlePointerEvent(CorePlayer::kMouseMove, 46 * kTwips, 15 * kTwips, 0);
            EXPECT_EQ(player->GetCursorType(), CorePlayer::kCursorHand);
            player->hitTest = nullptr;
        });
    EXPECT_EQ(run.uncaught, 0);
}

}  // namespace

namespace {

// Process globals whose mixer is a device in memory; the player's own sound reaches it, its
// channels in a context of their own (the legacy engine, not linked here, names the root's).
class MemoryMixGlobals : public CoreGlobals {
public:
    MemoryMixGlobals() : m_maker(s_hooks.makeSoundMix), m_context(TimelineSoundHooks::context) {
        s_hooks.makeSoundMix = [](PlatformCriticalSection* lock) -> CoreSoundMix* {
            return MemoryDevice::Create(lock);
        };
        TimelineSoundHooks::context = [](CorePlayer*) { return TestSecurityContext(); };
        SetInstance(this);
    }
    ~MemoryMixGlobals() override {
        if (CoreSoundMix* mix = ExistingSoundMix()) mix->Shutdown();
        SetInstance(nullptr);
        s_hooks.makeSoundMix = m_maker;
        TimelineSoundHooks::context = m_context;
    }
    MemoryDevice* Mix() { return static_cast<MemoryDevice*>(GetSoundMix()); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }

private:
    CoreSoundMix* (*m_maker)(PlatformCriticalSection*);
    SecurityContext* (*m_context)(CorePlayer*);
};

// A 16-bit mono 44100-Hz sound of frames samples, each of the value.
void DefineLevelSound(DwzWriter* w, uint16_t id, int16_t value, uint32_t frames) {
    constexpr uint8_t kPcm16Mono44k = 0x3E;  // little-endian PCM, 44100 Hz, 16-bit, mono
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < frames; ++i) {
        data.push_back(static_cast<uint8_t>(value));
        data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
    }
    w->DefineSound(id, kPcm16Mono44k, frames, data);
}

TEST(SimpleButton, StateChangesPlayTheButtonCharactersSounds) {
    constexpr uint16_t kButton = 5;
    constexpr uint16_t kLong = 7, kPress = 8, kRelease = 9, kOut = 10;
    constexpr int16_t kLongLevel = 3000, kReleaseLevel = -9000, kOutLevel = 6000, kPressLevel = 12000;
    const std::string script = R"(
package {
import zorvel.display.SimpleButton;
import zorvel.display.Sprite;
import zorvel.media.SoundTransform;
public class MyButton extends SimpleButton {
    public function MyButton() { super(); }
}
public class Main extends Sprite {
    // Held until the test puts it on the stage: a collection may come first.
    public var button: MyButton;
    public function Main() {
        super();
        var b: MyButton = new MyButton();
        b.x = 10; b.y = 10;
        // Every button's sounds play at half volume.
        b.soundTransform = new SoundTransform(0.5);
        button = b;
    }
}
}
)";
    const auto define = [&](DwzWriter* w) {
        w->DefineSolidBox(1, 20 * kTwips, 20 * kTwips, 0xFFFF0000);
        w->DefineSolidBox(2, 20 * kTwips, 20 * kTwips, 0xFF00FF00);
        w->DefineSolidBox(3, 20 * kTwips, 20 * kTwips, 0xFF0000FF);
        DwzButtonRecord up, over, down;
        up.states = kButtonStateUp | kButtonStateHitTest;
        up.id = 1;
        over.states = kButtonStateOver;
        over.id = 2;
        over.depth = 2;
        down.states = kButtonStateDown;
        down.id = 3;
        down.depth = 3;
        w->DefineButton2(kButton, false, {up, over, down}, {});
        DefineLevelSound(w, kLong, kLongLevel, 44100);
        DefineLevelSound(w, kPress, kPressLevel, 256);
        DefineLevelSound(w, kRelease, kReleaseLevel, 256);
        DefineLevelSound(w, kOut, kOutLevel, 256);
        // Rolling over starts a long sound, the press stops it (and plays nothing itself while
        // its stop entry names the long one), the release and rolling out play short ones.
        DwzButtonSound stop{kLong, {}};
        stop.info.syncStop = true;
        w->DefineButtonSound(kButton,
                             {DwzButtonSound{kOut, {}}, DwzButtonSound{kLong, {}}, stop, DwzButtonSound{kRelease, {}}});
    };
    MemoryMixGlobals globals;
    MadeDisplayObjects made;
    std::vector<std::string> heard;
    MovieRun run = PlayFirstFrame(
        ScriptMovie(script, define,
                    [&](DwzWriter* w) {
                        w->Tag(kTagSymbolClass, SymbolClassBody({{kButton, "MyButton"}, {0, "Main"}}));
                    }),
        [&](CorePlayer* player, PlayerZvmCore* core) {
            StageObject* stage = core->CreateStage(player->GetDisplayList());
            ASSERT_NE(stage, nullptr);
            SimpleButtonObject* button = nullptr;
            for (DisplayObject* object : made.objects)
                if (SimpleButtonObject* b = SimpleButtonObject::FromObject(object)) button = b;
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(PlayerZvmCore::Guarded(
                core, [&] { static_cast<ContainerObject*>(stage)->AddChildAt(button, 0, false); }, [](Exception*) {}));
            DisplayHitTest hits;
            player->hitTest = &hits;
            MemoryDevice* mix = globals.Mix();
            // The levels the device plays in the next buffers (what was mixed before the step
            // drains first), 0 left out; "silent" when the last buffer is all 0.
            const auto listen = [&](const std::string& what) {
                std::set<int32_t> levels;
                bool lastSilent = true;
                // The device opens with the first sound.
                for (int32_t i = 0; i < 6 && mix->IsDeviceOpen(); ++i) {
                    lastSilent = true;
                    for (int16_t sample : mix->Pull()) {
                        if (sample != 0) levels.insert(sample), lastSilent = false;
                    }
                }
                std::string line = what;
                for (int32_t level : levels) line += " " + std::to_string(level);
                if (lastSilent) line += " silent";
                heard.push_back(line);
            };
            constexpr int32_t kMove = CorePlayer::kMouseMove;
            player->HandlePointerEvent(kMove, 60 * kTwips, 50 * kTwips, 0);
            listen("outside");
            player->HandlePointerEvent(kMove, 15 * kTwips, 15 * kTwips, 0);
            listen("over");
            player->HandlePointerEvent(CorePlayer::kMouseDown, 15 * kTwips, 15 * kTwips, 0);
            listen("down");
            // Pressed and dragged out and back: no sound.
            player->HandlePointerEvent(kMove, 60 * kTwips, 50 * kTwips, 0);
            player->HandlePointerEvent(kMove, 15 * kTwips, 15 * kTwips, 0);
            listen("out and back");
            player->HandlePointerEvent(CorePlayer::kMouseUp, 15 * kTwips, 15 * kTwips, 1);
            listen("up");
            player->HandlePointerEvent(kMove, 60 * kTwips, 50 * kTwips, 0);
            listen("rolled out");
            player->hitTest = nullptr;
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"outside silent", "over 1500", "down silent", "out and back silent",
                                               "up -4500 silent", "rolled out 3000 silent"}));
}

}  // namespace
