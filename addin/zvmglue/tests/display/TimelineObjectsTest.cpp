// What a script-VM movie's timeline places gets script objects: of the class the movie binds to
// the character, else of the character's kind. The movie writer writes the movie, zsc compiles its
// classes; the player's own frame step plays it with a full collection before every tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/SorensonCodec/SorensonCodec.h"
#include "core/edittext/RichEdit.h"
#include "core/edittext/testing/FixedDevice.h"
#include "core/embeddedvideo/EmbeddedVideo.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptThread.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzRecords.h"
#include "dwz/DwzWriter.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using namespace stagemovie;

constexpr uint16_t kGreenBox = 1;  // 20 x 20 pixels
constexpr uint16_t kClip = 2;      // a sprite holding a blue box
constexpr uint16_t kButton = 3;    // its up state a green box
constexpr uint16_t kBlueBox = 4;   // 10 x 10 pixels

const char* const kClasses = R"(
package {
import zorvel.display.MovieClip;
import zorvel.display.Shape;
import zorvel.display.SimpleButton;
import zorvel.events.Event;
public class Main extends MovieClip {
    public var box: Shape;
    public var clip: Clip;
    public var btn: Btn;
    private var kept: Clip;
    private var oldBox: Shape;
    public function Main() {
        trace("Main before super");
        super();
        trace("Main after super", this.clip != null, this.getChildByName("box") is Shape, this.numChildren);
        this.addFrameScript(0, this.frame1, 1, this.frame2, 2, this.frame3, 3, this.frame4);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
        this.addEventListener(Event.EXIT_FRAME, this.onExit);
    }
    private function onEnter(e: Event): void { trace("enterFrame", this.currentFrame); }
    private function onExit(e: Event): void { trace("exitFrame", this.currentFrame); }
    private function frame1(): void {
        trace("frame 1", this.getChildByName("clip") == this.clip, this.getChildIndex(this.clip), this.clip.x,
              this.clip.numChildren, this.box.name);
        // The movie's instance names stay; script-made objects take any.
        try {
            this.box.name = "renamed";
        } catch (e: Error) {
            trace("rename", e.errorID, this.box.name);
        }
    }
    private function frame2(): void {
        trace("frame 2", this.getChildByName("btn") == this.btn, this.btn.upState != null, this.numChildren);
        this.kept = this.clip;
        this.oldBox = this.box;
    }
    private function frame3(): void {
        // The clip was removed, the box replaced by another character.
        trace("frame 3", this.kept.parent == null, this.getChildByName("clip") == null, this.contains(this.kept),
              this.numChildren, this.kept.name, this.kept.x, this.clip);
        trace("replaced", this.box != this.oldBox, this.oldBox.parent == null, this.getChildByName("box") == this.box,
              this.getChildIndex(this.box));
    }
    private function frame4(): void {
        this.stop();
        this.addChild(this.kept);
        trace("frame 4", this.kept.parent == this, this.getChildIndex(this.kept), this.numChildren, this.kept.name);
    }
}
}
package {
import zorvel.display.MovieClip;
public class Clip extends MovieClip {
    public function Clip() {
        trace("Clip before super", this.name);
        super();
        trace("Clip after super", this.numChildren);
    }
}
}
package {
import zorvel.display.SimpleButton;
public class Btn extends SimpleButton {
    public function Btn() {
        trace("Btn before super", this.name);
        super();
        trace("Btn after super", this.upState != null);
    }
}
}
)";

GeomMatrix At(int32_t x, int32_t y) {
    GeomMatrix m = DwzButtonRecord::Identity();
    m.tx = x * 20;
    m.ty = y * 20;
    return m;
}

// Plays the written movie for ticks ticks with a full collection after each, so that what only
// the timeline keeps must survive it.
MovieRun PlayCollecting(DwzWriter& writer, int32_t ticks) {
    return Play(writer.Finish(false), ticks,
                [](CorePlayer* player, PlayerZvmCore*, int32_t) { player->gc()->collect(); });
}

// The timeline of the placement tests: first, named, at depth 1 and second at depth 2 (at), shown
// for frames frames; the next frame removes first.
void PlaceTwoThenRemoveTheFirst(DwzWriter& writer, uint16_t first, const std::string& name, uint16_t second,
                                const GeomMatrix& at, int32_t frames = 1) {
    writer.PlaceObject2(1, first, nullptr, nullptr, &name);
    writer.PlaceObject2(2, second, &at, nullptr, nullptr);
    for (int32_t i = 0; i < frames; ++i) writer.ShowFrame();
    writer.RemoveObject2(1);
    writer.ShowFrame();
}

std::vector<uint8_t> TimelineMovie() {
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    writer.DefineSolidBox(kGreenBox, 400, 400, 0xFF00FF00);
    writer.DefineSolidBox(kBlueBox, 200, 200, 0xFF0000FF);
    DwzWriter inner(12, SRECT{0, 0, 0, 0}, kRate);
    inner.PlaceObject2(1, kBlueBox, nullptr, nullptr, nullptr);
    inner.ShowFrame();
    writer.DefineSprite(kClip, inner);
    DwzButtonRecord up;
    up.states = 0x0F;  // up, over, down and hit test
    up.id = kGreenBox;
    up.depth = 1;
    writer.DefineButton2(kButton, false, {up}, {});
    writer.DoAbc(0, "main", Compile(kClasses));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{kClip, "Clip"}, {kButton, "Btn"}, {0, "Main"}}));
    const std::string box = "box", clip = "clip", btn = "btn";
    const GeomMatrix clipAt = At(40, 10), btnAt = At(10, 35);
    writer.PlaceObject2(1, kGreenBox, nullptr, nullptr, &box);
    writer.PlaceObject2(2, kClip, &clipAt, nullptr, &clip);
    writer.ShowFrame();
    writer.PlaceObject2(3, kButton, &btnAt, nullptr, &btn);
    writer.ShowFrame();
    writer.RemoveObject2(2);
    DwzPlacement replace;
    replace.depth = 1;
    replace.id = kBlueBox;
    replace.move = true;
    writer.PlaceObject2(replace);
    writer.ShowFrame();
    writer.ShowFrame();
    return writer.Finish(false);
}

// The nodes below the display list's root, depth first, as "depth:script object?" words.
std::string TreeOf(const SObject* node) {
    std::string out;
    for (const SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above) {
        out += " " + std::to_string(child->m_depth) + (child->GetScriptObject() != nullptr ? "s" : "-");
        if (child->m_bottomChild != nullptr) out += "(" + TreeOf(child) + " )";
    }
    return out;
}

TEST(TimelineObjects, PlacedObjectsGetScriptObjectsInFrameOrderAndOutliveTheirRemoval) {
    std::vector<std::string> trees;
    MovieRun run = Play(TimelineMovie(), 5, [&](CorePlayer* player, PlayerZvmCore*, int32_t) {
        // Placed nodes and their script objects survive a full collection between frames.
        player->gc()->collect();
        trees.push_back(TreeOf(player->GetDisplayList()->Root()));
    });
    EXPECT_TRUE(run.documentMade);
    EXPECT_FALSE(run.aborted);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        // Frame 1, drawn as the movie loads: what the timeline placed is made inside the document's
        // super(), the clip's own content inside the clip's; the frame's script follows.
        "Main before super",
        "Clip before super clip",
        "Clip after super 1",
        "Main after super true true 2",
        "frame 1 true 1 40 1 box",
        "rename 2078 box",
        "exitFrame 1",
        // Frame 2: enterFrame, then the new button's constructor, then the frame's script.
        "enterFrame 2",
        "Btn before super btn",
        "Btn after super true",
        "frame 2 true true 3",
        "exitFrame 2",
        "-- tick",
        "enterFrame 3",
        "frame 3 true true false 2 clip 40 null",
        "replaced true true true 0",
        "exitFrame 3",
        "-- tick",
        "enterFrame 4",
        "frame 4 true 2 3 clip",
        "exitFrame 4",
        "-- tick",
        // Stopped: no frame script again.
        "enterFrame 4",
        "exitFrame 4",
        "-- tick",
        "enterFrame 4",
        "exitFrame 4",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
    // The document's node (the stage's script child) carries the main timeline's nodes at their
    // depths, each with its script object (the button's state a script child of the button); the
    // removed clip's node left with its object, and script added it back above them.
    const std::vector<std::string> expectedTrees = {
        " 65536s( 1s 2s( 1s ) )",
        " 65536s( 1s 2s( 1s ) 3s( 65536s ) )",
        " 65536s( 1s 3s( 65536s ) )",
        " 65536s( 1s 3s( 65536s ) 65538s )",
        " 65536s( 1s 3s( 65536s ) 65538s )",
    };
    EXPECT_EQ(trees, expectedTrees);
    // What the timeline placed draws as before, under the document's node.
    const uint32_t green = 0x00FF00, blue = 0x0000FF;
    ASSERT_EQ(run.frames.size(), 5u);
    EXPECT_EQ(CountDifferent(run.frames[0].pixels,
                             CairoBoxes({{0, 0, 20, 20, green}, {40, 10, 10, 10, blue}, {10, 35, 20, 20, green}})),
              0);
    EXPECT_EQ(CountDifferent(run.frames[1].pixels, CairoBoxes({{0, 0, 10, 10, blue}, {10, 35, 20, 20, green}})), 0);
}

const char* const kRewind = R"(
package {
import zorvel.display.MovieClip;
import zorvel.display.Shape;
public class Rewind extends MovieClip {
    public var box: Shape;
    public var clip: MovieClip;
    private var firstBox: Shape;
    private var firstClip: MovieClip;
    private var passes: int = 0;
    public function Rewind() {
        super();
        this.addFrameScript(0, this.frame1, 1, this.frame2, 2, this.frame3);
    }
    private function frame1(): void {
        this.passes++;
        trace("frame 1", this.passes, this.box != null, this.box == this.getChildAt(0), this.numChildren);
        if (this.passes == 1) {
            this.firstBox = this.box;
        } else {
            trace("rewound", this.box != this.firstBox, this.firstBox.parent == null, this.firstBox.name,
                  this.getChildByName("box") == this.box, this.firstClip.parent == null,
                  this.getChildByName("clip") == null);
        }
    }
    private function frame2(): void {
        trace("frame 2", this.clip is MovieClip, this.numChildren);
        this.firstClip = this.clip;
    }
    private function frame3(): void {
        this.gotoAndStop(1);
        trace("after", this.currentFrame, this.numChildren);
    }
}
}
)";

TEST(TimelineObjects, ARewindMakesNewObjectsAndTheOldOnesGoOnOffTheList) {
    // Going back to frame 1 builds the frames again: what was placed leaves to its script object,
    // and the frame's script sees the new objects at once.
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DefineSolidBox(kGreenBox, 400, 400, 0xFF00FF00);
    DwzWriter inner(12, SRECT{0, 0, 0, 0}, kRate);
    inner.ShowFrame();
    writer.DefineSprite(kClip, inner);
    writer.DoAbc(0, "main", Compile(kRewind));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Rewind"}}));
    const std::string box = "box", clip = "clip";
    writer.PlaceObject2(1, kGreenBox, nullptr, nullptr, &box);
    writer.ShowFrame();
    writer.PlaceObject2(2, kClip, nullptr, nullptr, &clip);
    writer.ShowFrame();
    writer.ShowFrame();
    MovieRun run = PlayCollecting(writer, 4);
    EXPECT_EQ(run.uncaught, 0);
    // The move asked for inside frame 3's script waits until that script returns; then the clip
    // stays on frame 1.
    const Lines expected = {
        "frame 1 1 true true 1",
        "frame 2 true 2",
        "-- tick",
        "after 3 2",
        "frame 1 2 true true 1",
        "rewound true true box true true true",
        "-- tick",
        "-- tick",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

TEST(TimelineObjects, ConstructionErrorsAreReportedAndThePassGoesOn) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, std::string>> bindings;  // besides the document class
        const char* document;                                    // the document class's name
        Lines lines;
    };
    const char* classes = R"(
package {
import zorvel.display.MovieClip;
import zorvel.display.Shape;
public class Main extends MovieClip {
    public var box: Shape;
    public var clip: MovieClip;
    public function Main() {
        super();
        trace("main", this.getChildByName("box") != null, this.getChildByName("clip") != null, this.numChildren);
    }
}
}
package {
import zorvel.display.MovieClip;
public class Sealed extends MovieClip {
    public function Sealed() {
        super();
        trace("sealed", this.getChildByName("box") != null, this.getChildByName("clip") != null, this.numChildren);
    }
}
}
package {
import zorvel.display.MovieClip;
public class Throws extends MovieClip {
    public function Throws() {
        super();
        throw new Error("no clip");
    }
}
}
package {
public class NotDisplay {
    public function NotDisplay() {}
}
}
package {
import zorvel.display.MovieClip;
public class ThrowsAfterGarbage extends MovieClip {
    public function ThrowsAfterGarbage() {
        super();
        var text: String = "";
        for (var i: int = 0; i < 20000; i++) text = "g" + i;
        throw new Error("no document");
    }
}
}
)";
    const Case cases[] = {
        {"a bound class whose constructor throws",
         {{kClip, "Throws"}},
         "Main",
         {"Error: no clip", "main true false 1"}},
        {"a bound class that makes no display object",
         {{kGreenBox, "NotDisplay"}},
         "Main",
         {"TypeError: Error #2022", "main false true 1"}},
        // A document class with no member of an instance's name cannot hold it: the object is
        // made all the same.
        {"instance names the document class lacks",
         {},
         "Sealed",
         {"ReferenceError: Error #1056", "ReferenceError: Error #1056", "sealed true true 2"}},
        // The document object made before its constructor threw may be collected while the error
        // is reported: the main timeline goes back to the stage first.
        {"a document class whose constructor throws",
         {},
         "ThrowsAfterGarbage",
         {"ReferenceError: Error #1056", "ReferenceError: Error #1056", "Error: no document"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool documentThrows = std::string(c.document) == "ThrowsAfterGarbage";
        DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
        writer.FileAttributes(kDwzAttrScriptVM);
        writer.DefineSolidBox(kGreenBox, 400, 400, 0xFF00FF00);
        DwzWriter inner(12, SRECT{0, 0, 0, 0}, kRate);
        inner.ShowFrame();
        writer.DefineSprite(kClip, inner);
        writer.DoAbc(0, "main", Compile(classes));
        auto bindings = c.bindings;
        bindings.emplace_back(0, c.document);
        writer.Tag(kTagSymbolClass, SymbolClassBody(bindings));
        const std::string box = "box", clip = "clip";
        writer.PlaceObject2(1, kGreenBox, nullptr, nullptr, &box);
        writer.PlaceObject2(2, kClip, nullptr, nullptr, &clip);
        writer.ShowFrame();
        MovieRun run = PlayCollecting(writer, 2);
        Lines lines = c.lines;
        lines.insert(lines.end(), {"-- tick", "-- tick"});
        EXPECT_EQ(run.lines, lines);
        EXPECT_EQ(run.uncaught, static_cast<int32_t>(c.lines.size()) - (documentThrows ? 0 : 1));
        EXPECT_EQ(run.documentMade, !documentThrows);
    }
}

TEST(TimelineObjects, ScriptMadeObjectsOfBoundClassesShowTheirCharacters) {
    // new Clip() of a class bound to a sprite character draws the character's first frame, whose
    // objects have their script objects when the constructor goes on; new BoxShape() of a class
    // bound to a shape character draws the shape.
    const char* classes = R"(
package {
import zorvel.display.MovieClip;
import zorvel.display.Shape;
public class Maker extends MovieClip {
    private var made: Clip;
    public function Maker() {
        super();
        this.made = new Clip();
        this.made.x = 50;
        this.made.y = 30;
        this.addChild(this.made);
        var shape: BoxShape = new BoxShape();
        shape.y = 30;
        this.addChild(shape);
        trace("made", this.made.numChildren, this.made.getChildAt(0) is Shape, shape.width, this.made.totalFrames);
    }
}
}
package {
import zorvel.display.MovieClip;
public class Clip extends MovieClip {
    public function Clip() {
        super();
        trace("clip", this.numChildren);
    }
}
}
package {
import zorvel.display.Shape;
public class BoxShape extends Shape {}
}
)";
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DefineSolidBox(kGreenBox, 400, 400, 0xFF00FF00);
    writer.DefineSolidBox(kBlueBox, 200, 200, 0xFF0000FF);
    DwzWriter inner(12, SRECT{0, 0, 0, 0}, kRate);
    inner.PlaceObject2(1, kBlueBox, nullptr, nullptr, nullptr);
    inner.ShowFrame();
    inner.ShowFrame();
    writer.DefineSprite(kClip, inner);
    writer.DoAbc(0, "main", Compile(classes));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{kClip, "Clip"}, {kGreenBox, "BoxShape"}, {0, "Maker"}}));
    writer.ShowFrame();
    MovieRun run = PlayCollecting(writer, 2);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"clip 1", "made 1 true 20 2", "-- tick", "-- tick"}));
    ASSERT_EQ(run.frames.size(), 2u);
    for (const Frame& frame : run.frames)
        EXPECT_EQ(CountDifferent(frame.pixels, CairoBoxes({{50, 30, 10, 10, 0x0000FF}, {0, 30, 20, 20, 0x00FF00}})), 0);
}

}  // namespace

namespace {

const char* const kTextClasses = R"(
package {
import zorvel.display.MovieClip;
import zorvel.text.StaticText;
public class Texts extends MovieClip {
    public var label: StaticText;
    private var kept: StaticText;
    public function Texts() {
        super();
        this.addFrameScript(0, this.frame1, 1, this.frame2);
    }
    private function frame1(): void {
        this.kept = this.label;
        trace("frame 1", this.label is StaticText, this.getChildByName("label") == this.label, this.label.text,
              this.numChildren, this.getChildAt(1) is StaticText, StaticText(this.getChildAt(1)).text);
    }
    private function frame2(): void {
        this.stop();
        trace("frame 2", this.kept.parent == null, this.numChildren, this.kept.text, this.kept.name);
    }
}
}
)";

}  // namespace

TEST(TimelineObjects, PlacedStaticTextIsAStaticTextThatReadsItsCharacter) {
    constexpr uint16_t kFont = 10, kHello = 11, kWorld = 12;
    const std::u16string glyphs = u"Helowrd";
    constexpr int32_t kSize = 360;  // twips
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    std::string error;
    writer.Tag(kTagDefineFont3, DwzFontBody(kFont, kDejaVuSansPath, "DejaVu Sans", 0, glyphs, &error));
    DwzTextRecord record;
    record.fontId = kFont;
    record.height = kSize;
    record.argb = 0xFF000000u;
    record.y = 280;
    record.glyphs = DwzTextGlyphs(kDejaVuSansPath, glyphs, u"Hello", kSize, &error);
    writer.DefineText(kHello, SRECT{0, 1200, 0, 400}, DwzButtonRecord::Identity(), {record});
    record.glyphs = DwzTextGlyphs(kDejaVuSansPath, glyphs, u"world", kSize, &error);
    writer.DefineText(kWorld, SRECT{0, 1200, 0, 400}, DwzButtonRecord::Identity(), {record});
    ASSERT_EQ(error, "");
    writer.DoAbc(0, "main", Compile(kTextClasses));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Texts"}}));
    const std::string label = "label";
    const GeomMatrix below = At(0, 40);
    PlaceTwoThenRemoveTheFirst(writer, kHello, label, kWorld, below);
    MovieRun run = PlayCollecting(writer, 3);
    EXPECT_EQ(run.uncaught, 0);
    // The unnamed text gets its object too; the removed one keeps its text once off the list.
    const Lines expected = {
        "frame 1 true true Hello 2 true world", "frame 2 true 1 Hello label", "-- tick", "-- tick", "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

TEST(TimelineObjects, AMainTimelineWithoutAClassIsAMovieClipHoldingWhatItPlaces) {
    const char* classes = R"(
package {
import zorvel.display.MovieClip;
import zorvel.events.Event;
public class Clip extends MovieClip {
    public function Clip() {
        super();
        this.addEventListener(Event.ADDED, this.onAdded);
    }
    private function onAdded(e: Event): void {
        var root: MovieClip = this.parent as MovieClip;
        trace("added", root != null, root.getChildByName("clip") == this, root.getChildAt(0) is Shape, root.totalFrames);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.removeEventListener(Event.ENTER_FRAME, this.onEnter);
        trace("on stage", this.parent.parent == this.stage, this.stage.getChildIndex(this.parent), this.stage.numChildren);
    }
}
}
)";
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DefineSolidBox(kGreenBox, 400, 400, 0xFF00FF00);
    DwzWriter inner(12, SRECT{0, 0, 0, 0}, kRate);
    inner.ShowFrame();
    writer.DefineSprite(kClip, inner);
    writer.DoAbc(0, "main",
                 Compile(std::string(classes).insert(std::string(classes).find("import zorvel.events"),
                                                     "import zorvel.display.Shape;\n")));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{kClip, "Clip"}}));
    const std::string clip = "clip";
    writer.PlaceObject2(1, kGreenBox, nullptr, nullptr, nullptr);
    writer.PlaceObject2(2, kClip, nullptr, nullptr, &clip);
    writer.ShowFrame();
    MovieRun run = PlayCollecting(writer, 2);
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"added true true true 1", "on stage true 0 1", "-- tick", "-- tick"}));
}

// What a placement tag carries after its fields is the placed object's metaData, read as AMF3:
// an object is kept, any other value dropped, and bytes that do not read are reported once while
// the object is still made.
TEST(TimelineObjects, APlacementsTrailingBytesAreItsObjectsMetaData) {
    const char* classes = R"(
package {
import zorvel.display.MovieClip;
public dynamic class Meta extends MovieClip {
    public function Meta() {
        super();
        var a: Object = this.getChildByName("a").metaData;
        trace("a", a.kind, a.n, this.getChildByName("b").metaData == null);
        trace("c", this.getChildByName("c").metaData.kind, this.getChildByName("c").blendMode);
        trace("d", this.getChildByName("d") != null, this.getChildByName("d").metaData == null);
        trace("e", this.getChildByName("e").metaData == null);
    }
}
}
)";
    // {kind: "door", n: 3}: an anonymous dynamic object.
    const std::vector<uint8_t> door = {0x0A, 0x0B, 0x01, 0x09, 'k',  'i', 'n',  'd',  0x06, 0x09,
                                       'd',  'o',  'o',  'r',  0x03, 'n', 0x04, 0x03, 0x01};
    const std::vector<uint8_t> five = {0x04, 0x05};
    // A string of 63 characters with none following.
    const std::vector<uint8_t> cut = {0x06, 0x7F};
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DefineSolidBox(kGreenBox, 400, 400, 0xFF00FF00);
    writer.DoAbc(0, "main", Compile(classes));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Meta"}}));
    const auto place = [&](uint16_t depth, const char* name, const std::vector<uint8_t>& metadata, int32_t blend) {
        DwzPlacement p;
        p.depth = depth;
        p.id = kGreenBox;
        p.name = name;
        p.blendMode = blend;
        p.metadata = metadata;
        writer.PlaceObject2(p);
    };
    place(1, "a", door, -1);
    place(2, "b", five, -1);
    place(3, "c", door, 3);  // a PlaceObject3
    place(4, "d", cut, -1);
    place(5, "e", {}, -1);
    writer.ShowFrame();
    MovieRun run = PlayCollecting(writer, 1);
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 1);
    EXPECT_EQ(run.lines,
              (Lines{"EOFError: Error #2030", "a door 3 true", "c door multiply", "d true true", "e true", "-- tick"}));
}

namespace {

// Fields measured with one fixed advance; they draw nothing.
class FixedFieldHost : public EditTextHost {
public:
    RichEdit::DeviceFactory GetDeviceFactory() override { return &FixedDevice::Make; }
    bool DrawField(RichEdit*, uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
};

const char* const kFieldClasses = R"(
package {
import zorvel.display.MovieClip;
import zorvel.text.TextField;
public class Fields extends MovieClip {
    public var field: TextField;
    private var kept: TextField;
    public function Fields() {
        super();
        this.addFrameScript(0, this.frame1, 1, this.frame2);
    }
    private function frame1(): void {
        this.kept = this.field;
        var other: TextField = this.getChildAt(1) as TextField;
        trace("frame 1", this.field is TextField, this.getChildByName("field") == this.field, this.field.text,
              this.numChildren, other != null, other.text, other.width);
        this.field.text = "changed";
    }
    private function frame2(): void {
        this.stop();
        trace("frame 2", this.kept.parent == null, this.numChildren, this.kept.text, this.kept.name,
              TextField(this.getChildAt(0)).text);
    }
}
}
)";

}  // namespace

TEST(TimelineObjects, PlacedEditTextIsATextFieldOfItsOwnText) {
    FixedFieldHost host;
    EditTextObject::Install(&host);
    constexpr uint16_t kField = 20;
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    DwzEditText field;
    field.initialText = "Hi";
    writer.DefineEditText(kField, SRECT{0, 1000, 0, 400}, field);
    writer.DoAbc(0, "main", Compile(kFieldClasses));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Fields"}}));
    const std::string name = "field";
    const GeomMatrix below = At(0, 30);
    // The same character twice: each placement is a field of its own.
    PlaceTwoThenRemoveTheFirst(writer, kField, name, kField, below);
    MovieRun run = PlayCollecting(writer, 3);
    EditTextObject::Uninstall();
    EXPECT_EQ(run.uncaught, 0);
    // The removed field keeps its text once off the list; the other placement never had it.
    const Lines expected = {
        "frame 1 true true Hi 2 true Hi 50", "frame 2 true 1 changed field Hi", "-- tick", "-- tick", "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

// A placed field tells its own object of scroll changes, as a field script made does.
TEST(TimelineObjects, APlacedFieldHearsItsScrollChanges) {
    const char* classes = R"(
package {
import zorvel.display.MovieClip;
import zorvel.events.Event;
import zorvel.text.TextField;
public class Scrolled extends MovieClip {
    public var field: TextField;
    public function Scrolled() {
        super();
        this.addFrameScript(0, this.frame1);
    }
    private function frame1(): void {
        this.stop();
        var f: TextField = this.field;
        f.addEventListener(Event.SCROLL, function(e: Event): void {
            trace("scroll", e.target == f, f.scrollV, f.maxScrollV);
        });
        f.multiline = true;
        f.text = "one\ntwo\nthree\nfour\nfive\nsix";
        f.scrollV = 3;
        trace("scrolled to", f.scrollV);
    }
}
}
)";
    FixedFieldHost host;
    EditTextObject::Install(&host);
    constexpr uint16_t kField = 20;
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    DwzEditText field;
    field.initialText = "Hi";
    writer.DefineEditText(kField, SRECT{0, 1000, 0, 400}, field);
    writer.DoAbc(0, "main", Compile(classes));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Scrolled"}}));
    const std::string name = "field";
    writer.PlaceObject2(1, kField, nullptr, nullptr, &name);
    writer.ShowFrame();
    MovieRun run = Play(writer.Finish(false), 2);
    EditTextObject::Uninstall();
    EXPECT_EQ(run.uncaught, 0);
    // The new text raises the limit, the scroll moves the field: one event each.
    const Lines expected = {"scroll true 1 6", "scroll true 3 6", "scrolled to 3", "-- tick", "-- tick"};
    EXPECT_EQ(run.lines, expected);
}

TEST(TimelineObjects, APlacedVideoIsAVideoOfItsCharactersSize) {
    const char* classes = R"(
package {
import zorvel.display.MovieClip;
import zorvel.media.Video;
public class Videos extends MovieClip {
    public var video: Video;
    private var kept: Video;
    public function Videos() {
        super();
        this.addFrameScript(0, this.frame1, 1, this.frame2);
    }
    private function frame1(): void {
        this.kept = this.video;
        this.video.smoothing = true;
        var other: Video = this.getChildAt(1) as Video;
        trace("frame 1", this.video is Video, this.video.width, this.video.height, this.video.videoWidth,
              this.video.smoothing, other != null, other.width, other.smoothing);
    }
    private function frame2(): void {
        this.stop();
        this.kept.clear();
        trace("frame 2", this.kept.parent == null, this.numChildren, this.kept.width, this.kept.height,
              this.kept.smoothing);
    }
}
}
)";
    constexpr uint16_t kVideo = 30;
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DefineVideoStream(kVideo, 0, 40, 30);
    writer.DoAbc(0, "main", Compile(classes));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Videos"}}));
    const std::string name = "video";
    const GeomMatrix below = At(0, 30);
    // The second stays on the timeline until the host goes, which takes its video off the node.
    PlaceTwoThenRemoveTheFirst(writer, kVideo, name, kVideo, below);
    MovieRun run = PlayCollecting(writer, 3);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "frame 1 true 40 30 0 true true 40 false", "frame 2 true 1 40 30 true", "-- tick", "-- tick", "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

// A placed video character whose frames the movie embeds measures the frame its placement shows.
TEST(TimelineObjects, APlacedVideoMeasuresItsEmbeddedFrames) {
    const char* classes = R"(
package {
import zorvel.display.MovieClip;
import zorvel.media.Video;
public class Embedded extends MovieClip {
    public var video: Video;
    public function Embedded() {
        super();
        this.addFrameScript(0, this.frame1, 1, this.frame2);
    }
    private function frame1(): void {
        trace("frame 1", this.video.width, this.video.height, this.video.videoWidth, this.video.videoHeight);
        this.video.smoothing = true;
        this.video.deblocking = 3;
    }
    private function frame2(): void {
        this.stop();
        trace("frame 2", this.video.videoWidth, this.video.videoHeight);
    }
}
}
)";
    // Two Sorenson frames of 64 x 48 (a key frame and the next) from the camera's encoder.
    constexpr int32_t kFrameW = 64, kFrameH = 48;
    struct Host final : VideoCodecHost {
        std::mutex mutex;
        std::mutex& KitMutex() override { return mutex; }
    } host;
    BandwidthWindow window([] { return int64_t(0); });
    auto* compressor = new SorensonCompressor(&host, &window);
    CameraFrameInfo info;
    info.quality = 80;
    info.width = kFrameW, info.height = kFrameH;
    std::vector<uint8_t> pixels(size_t(kFrameW) * kFrameH * 4, 0x80);
    info.pixels = pixels.data();
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 2; ++i) {
        int32_t quality = 0;
        EncodedVideoMessage* message = compressor->CompressFrame(info, &quality);
        ASSERT_NE(message, nullptr);
        // The message's header and frame-type byte go: an embedded frame is the picture alone.
        frames.emplace_back(message->bytes.begin() + 12, message->bytes.end());
        delete message;
    }
    compressor->Release();

    constexpr uint16_t kVideo = 30;
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DefineVideoStream(kVideo, 2, 40, 30, 0, 2);
    writer.DoAbc(0, "main", Compile(classes));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Embedded"}}));
    const std::string name = "video";
    for (uint16_t i = 0; i < 2; ++i) {
        writer.VideoFrame(kVideo, i, frames[i]);
        DwzPlacement place;
        place.depth = 1;
        place.ratio = i;
        if (i == 0) {
            place.id = kVideo;
            place.name = name;
        } else {
            place.move = true;
        }
        writer.PlaceObject2(place);
        writer.ShowFrame();
    }
    // The frames shown are decoded and drawn with the flags script gave the video; a smoothed
    // frame has pixels of its own (the direct draw from the planes does not smooth).
    int32_t flags = -1;
    int64_t format = -1;
    const auto readFlags = [&flags, &format](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        const std::function<const SObject*(const SObject*)> find = [&find](const SObject* node) -> const SObject* {
            for (const SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above) {
                if (child->m_character != nullptr && child->m_character->type == SCharacter::kVideo) return child;
                if (const SObject* below = find(child)) return below;
            }
            return nullptr;
        };
        const SObject* video = find(player->GetDisplayList()->Root());
        if (tick == 1 && video != nullptr && SObjectAuxiliaryData::Read(video).embeddedVideo != nullptr) {
            VideoObject& display = SObjectAuxiliaryData::Read(video).embeddedVideo->display();
            flags = display.videoFlags;
            format = display.bitmap.GetFormat();
        }
    };
    MovieRun run = Play(writer.Finish(false), 2, readFlags);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {"frame 1 40 30 64 48", "frame 2 64 48", "-- tick", "-- tick"};
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(flags, 0x01 | (3 << 1));
    EXPECT_EQ(format, SBitmap::kFormat32Bit);
    // The grey picture covers the video's 40 x 30 pixels of the white stage.
    ASSERT_EQ(run.frames.size(), 2u);
    for (const Frame& frame : run.frames) {
        const uint32_t inside = frame.pixels[size_t(15) * kWidth + 20],
                       outside = frame.pixels[size_t(15) * kWidth + 45];
        for (int lane = 0; lane < 3; ++lane) EXPECT_NEAR(int((inside >> (8 * lane)) & 0xff), 0x80, 3) << lane;
        EXPECT_EQ(outside & 0xFFFFFF, 0xFFFFFFu);
    }
}

TEST(TimelineObjects, FrameLabelsHearTheirFrameOnceItIsEntered) {
    const char* classes = R"(
package {
import zorvel.display.FrameLabel;
import zorvel.display.MovieClip;
import zorvel.events.Event;
public class Labels extends MovieClip {
    public function Labels() {
        super();
        var labels: Array = this.currentScene.labels;
        trace("labels", labels.length, labels[0] == this.currentScene.labels[0], labels[1].frame);
        for (var i: int = 0; i < labels.length; i++)
            FrameLabel(labels[i]).addEventListener("frameLabel", this.onLabel);
        this.addEventListener(Event.FRAME_CONSTRUCTED, this.onConstructed);
        this.addFrameScript(1, this.frame2, 3, this.frame4);
    }
    private function onConstructed(e: Event): void { trace("constructed", this.currentFrame); }
    private function onLabel(e: Event): void {
        trace("label", FrameLabel(e.target).name, FrameLabel(e.target).frame, this.currentFrame);
    }
    private function frame2(): void { trace("frame 2"); }
    private function frame4(): void {
        trace("frame 4");
        this.stop();
    }
}
}
)";
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DoAbc(0, "main", Compile(classes));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, "Labels"}}));
    writer.ShowFrame();
    writer.FrameLabel("middle");
    writer.ShowFrame();
    writer.ShowFrame();
    writer.FrameLabel("end");
    writer.ShowFrame();
    MovieRun run = PlayCollecting(writer, 5);
    EXPECT_EQ(run.uncaught, 0);
    // Frame 1 is drawn as the movie loads. A label hears its frame after frameConstructed and
    // before the frame's script; a clip stopped on it does not hear it again.
    const Lines expected = {
        "labels 2 false 4", "constructed 1", "constructed 2", "label middle 2 2", "frame 2", "-- tick",
        "constructed 3",    "-- tick",       "constructed 4", "label end 4 4",    "frame 4", "-- tick",
        "constructed 4",    "-- tick",       "constructed 4", "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

TEST(TimelineObjects, APlacedBitmapIsABitmapShowingACopyOfItsPixels) {
    const char* classes = R"(
package {
import zorvel.display.Bitmap;
import zorvel.display.MovieClip;
import zorvel.geom.Rectangle;
public class Pics extends MovieClip {
    public var pic: Bitmap;
    private var kept: Bitmap;
    public function Pics() {
        super();
        this.addFrameScript(0, this.frame1, 1, this.frame2, 2, this.frame3);
    }
    private function frame1(): void {
        this.kept = this.pic;
        trace("frame 1", this.pic is Bitmap, this.pic.bitmapData.width, this.pic.bitmapData.height,
              this.pic.bitmapData.transparent, this.pic.bitmapData.getPixel32(3, 3).toString(16), this.pic.width,
              this.getChildAt(1) is Pic);
    }
    private function frame2(): void {
        // The pixels are the Bitmap's own: what script draws shows at once.
        this.pic.bitmapData.fillRect(new Rectangle(0, 0, 5, 10), 0xFF0000FF);
    }
    private function frame3(): void {
        this.stop();
        trace("frame 3", this.kept.parent == null, this.numChildren, this.kept.bitmapData.getPixel32(0, 0).toString(16));
    }
}
}
package {
import zorvel.display.Bitmap;
public class Pic extends Bitmap {
    public function Pic() {
        super();
        trace("Pic", this.bitmapData != null ? this.bitmapData.getPixel32(0, 0).toString(16) : "none");
    }
}
}
)";
    constexpr uint16_t kRed = 40, kGreen = 41;
    constexpr int32_t kSide = 10;
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DefineBitsLossless2(kRed, kSide, kSide, std::vector<uint32_t>(kSide * kSide, 0xFFFF0000u));
    writer.DefineBitsLossless2(kGreen, kSide, kSide, std::vector<uint32_t>(kSide * kSide, 0xFF00FF00u));
    writer.DoAbc(0, "main", Compile(classes));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{kGreen, "Pic"}, {0, "Pics"}}));
    const std::string name = "pic";
    const GeomMatrix right = At(20, 0);
    // The green one stays on the timeline until the host goes, which gives the node back its
    // character.
    PlaceTwoThenRemoveTheFirst(writer, kRed, name, kGreen, right, 2);
    MovieRun run = PlayCollecting(writer, 3);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "Pic ff00ff00", "frame 1 true 10 10 true ffff0000 10 true", "-- tick", "frame 3 true 1 ff0000ff", "-- tick",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
    ASSERT_EQ(run.frames.size(), 3u);
    EXPECT_EQ(CountDifferent(run.frames[0].pixels,
                             CairoBoxes({{0, 0, 5, 10, 0x0000FF}, {5, 0, 5, 10, 0xFF0000}, {20, 0, 10, 10, 0x00FF00}})),
              0);
    EXPECT_EQ(CountDifferent(run.frames[1].pixels, CairoBoxes({{20, 0, 10, 10, 0x00FF00}})), 0);
}

// A BitmapData class the movie binds to a bitmap character shows the character's pixels at the
// character's size, whatever size script asks for; the pixels are the object's own from there.
// Placed by the timeline it shows as a Bitmap holding one of that class. A Bitmap class bound to
// one shows its pixels when script makes it.
TEST(TimelineObjects, ClassesBoundToABitmapCharacterShareItsPixels) {
    const char* classes = R"(
package {
import zorvel.display.Bitmap;
import zorvel.display.BitmapData;
import zorvel.display.MovieClip;
public class Pics extends MovieClip {
    public var shown: Bitmap;
    public function Pics() {
        super();
        var a: BitmapData = new Picture(1, 1);
        var b: BitmapData = new Picture(300, 2);
        a.setPixel32(0, 0, 0xFF0000FF);
        trace(a.width, a.height, a.transparent, a.getPixel32(0, 0).toString(16), b.getPixel32(0, 0).toString(16),
              b.getPixel32(9, 9).toString(16));
        trace(new BitmapData(2, 3).width);
        trace(this.shown.bitmapData is Picture, this.shown.bitmapData.getPixel32(0, 0).toString(16));
        var f: Framed = new Framed();
        trace(f.bitmapData.width, f.bitmapData.getPixel32(0, 0).toString(16));
    }
}
}
package {
import zorvel.display.BitmapData;
public class Picture extends BitmapData {
    public function Picture(w: int, h: int) { super(w, h); }
}
}
package {
import zorvel.display.Bitmap;
public class Framed extends Bitmap {
    public function Framed() { super(); }
}
}
)";
    constexpr uint16_t kRed = 40, kGreen = 41;
    constexpr int32_t kSide = 10;
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DefineBitsLossless2(kRed, kSide, kSide, std::vector<uint32_t>(kSide * kSide, 0xFFFF0000u));
    writer.DefineBitsLossless2(kGreen, kSide, kSide, std::vector<uint32_t>(kSide * kSide, 0xFF00FF00u));
    writer.DoAbc(0, "main", Compile(classes));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{kGreen, "Picture"}, {kRed, "Framed"}, {0, "Pics"}}));
    const std::string name = "shown";
    writer.PlaceObject2(1, kGreen, nullptr, nullptr, &name);
    writer.ShowFrame();
    MovieRun run = PlayCollecting(writer, 1);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"10 10 true ff0000ff ff00ff00 ff00ff00", "2", "true ff00ff00", "10 ffff0000", "-- tick"}));
}

namespace {

// A clip the timeline removes and its twin that script removes: each is a Clip with a placed box
// and a script-made child, all listening; the document listens to "removed" as it bubbles.
const char* const kRemovalClasses = R"(
package {
import zorvel.display.MovieClip;
import zorvel.events.Event;
public class Main extends MovieClip {
    public var clip: Clip;
    private var twin: Clip;
    private var kept: Clip;
    public function Main() {
        super();
        this.addFrameScript(0, this.frame1, 1, this.frame2, 2, this.frame3);
        this.addEventListener("removed", function(e: Event): void {
            trace("main hears removed of", e.target is Clip ? e.target.name : "a box", e.eventPhase);
        });
        this.addEventListener("enterFrame", function(e: Event): void { trace("enterFrame"); });
    }
    private function frame1(): void {
        this.kept = this.clip;
        this.twin = new Clip();
        this.twin.name = "twin";
        this.addChild(this.twin);
        trace("frame 1", this.numChildren);
    }
    private function frame2(): void {
        trace("frame 2", this.kept.parent == null, this.kept.numChildren, this.numChildren);
        this.removeChild(this.twin);
    }
    private function frame3(): void {
        this.stop();
    }
}
}
package {
import zorvel.display.DisplayObject;
import zorvel.display.MovieClip;
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Clip extends MovieClip {
    public function Clip() {
        super();
        var inner: Sprite = new Sprite();
        this.addChild(inner);
        this.listen(this, "self");
        this.listen(this.getChildAt(0), "box");
        this.listen(inner, "inner");
    }
    private function listen(target: DisplayObject, role: String): void {
        var owner: Clip = this;
        var hear: Function = function(e: Event): void {
            trace(owner.name + ":" + role, e.type, e.eventPhase, e.target == target);
        };
        target.addEventListener("removed", hear);
        target.addEventListener("removedFromStage", hear);
    }
}
}
)";

}  // namespace

TEST(TimelineObjects, AClipTheTimelineRemovesHearsItLeaveAsAScriptRemovalTellsIt) {
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    writer.DefineSolidBox(kBlueBox, 200, 200, 0xFF0000FF);
    DwzWriter inner(12, SRECT{0, 0, 0, 0}, kRate);
    inner.PlaceObject2(1, kBlueBox, nullptr, nullptr, nullptr);
    inner.ShowFrame();
    writer.DefineSprite(kClip, inner);
    writer.DoAbc(0, "main", Compile(kRemovalClasses));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{kClip, "Clip"}, {0, "Main"}}));
    const std::string clip = "clip";
    writer.PlaceObject2(2, kClip, nullptr, nullptr, &clip);
    writer.ShowFrame();
    writer.RemoveObject2(2);
    writer.ShowFrame();
    writer.ShowFrame();
    MovieRun run = PlayCollecting(writer, 3);
    EXPECT_EQ(run.uncaught, 0);
    // The timeline's removal is heard after the advance, before the frame's events, as a script
    // removal tells it: the removed clip's timeline ends first and takes back its box, then the
    // clip leaves with the child script gave it.
    auto leaving = [](const std::string& name) {
        return Lines{name + ":self removed 2 true", "main hears removed of " + name + " 3",
                     name + ":self removedFromStage 2 true"};
    };
    Lines expected{"frame 1 2", "clip:box removed 2 true", "clip:self removed 3 false", "main hears removed of a box 3",
                   "clip:box removedFromStage 2 true"};
    for (const std::string& line : leaving("clip")) expected.push_back(line);
    expected.push_back("clip:inner removedFromStage 2 true");
    expected.push_back("enterFrame");
    expected.push_back("frame 2 true 1 1");
    for (const std::string& line : leaving("twin")) expected.push_back(line);
    for (const char* line : {"twin:box removedFromStage 2 true", "twin:inner removedFromStage 2 true", "-- tick",
                             "enterFrame", "-- tick", "enterFrame", "-- tick"})
        expected.push_back(line);
    EXPECT_EQ(run.lines, expected);
}

// An image naming the class of a clip symbol shows an instance of it on its first frame, its
// timeline stopped.
TEST(TimelineObjects, AFieldsImageOfAClipSymbolStandsOnItsFirstFrame) {
    const char* classes = R"(
package {
import zorvel.display.MovieClip;
public class Spinner extends MovieClip {}
}
package {
import zorvel.display.MovieClip;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.text.TextField;
public class Main extends Sprite {
    private var spinner: MovieClip;
    private var frames: int = 0;
    public function Main() {
        super();
        var field: TextField = new TextField();
        field.width = 60;
        addChild(field);
        field.htmlText = "<img id='spin' src='Spinner' width='20' height='10'>";
        spinner = field.getImageReference("spin") as MovieClip;
        trace(spinner is Spinner, spinner.totalFrames, spinner.isPlaying, spinner.currentFrame);
        addEventListener("enterFrame", function(e: Event): void {
            if (++frames == 2) trace(spinner.isPlaying, spinner.currentFrame);
        });
    }
}
}
)";
    FixedFieldHost host;
    EditTextObject::Install(&host);
    DwzWriter writer(12, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    constexpr uint16_t kBox = 1, kSpinner = 2;
    writer.DefineSolidBox(kBox, 200, 100, 0xFF0000FF);
    DwzWriter inner(12, SRECT{0, 0, 0, 0}, kRate);
    inner.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    for (int frame = 0; frame < 3; ++frame) inner.ShowFrame();
    writer.DefineSprite(kSpinner, inner);
    writer.DoAbc(0, "main", Compile(classes));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{kSpinner, "Spinner"}, {0, "Main"}}));
    writer.ShowFrame();
    MadeDisplayObjects made;
    int32_t spinnerTimelines = 0;
    MovieRun run = Play(writer.Finish(false), 3, [&](CorePlayer*, PlayerZvmCore*, int32_t tick) {
        if (tick != 1) return;
        for (DisplayObject* object : made.objects) {
            SObject* node = object->node();
            if (node == nullptr || node->m_thread == nullptr || node->m_character == nullptr ||
                node->m_character->id != kSpinner)
                continue;
            ++spinnerTimelines;
            EXPECT_EQ(node->m_thread->Flags() & ScriptThread::kPlaying, 0) << "the image's timeline stopped";
        }
    });
    EditTextObject::Uninstall();
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(spinnerTimelines, 1);
    EXPECT_EQ(run.lines, (Lines{"true 3 false 1", "-- tick", "false 1", "-- tick", "-- tick"}));
}
