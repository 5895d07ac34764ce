// What a display object knows of the movie it belongs to: its root (the movie's main timeline,
// the stage for the stage, null off the display tree), the movie's LoaderInfo with the header's
// values, the pointer in its own coordinates, and the values script stores on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContextTable.h"

namespace {

using namespace stagemovie;

constexpr int32_t kTwips = 20;

const char* const kRootClasses = R"(
package {
import zorvel.display.DisplayObject;
import zorvel.display.LoaderInfo;
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Rooted extends Sprite {
    private var child: Sprite = new Sprite();
    private var ticks: int = 0;
    public function Rooted() {
        super();
        var loose: Sprite = new Sprite();
        var inner: Sprite = new Sprite();
        loose.addChild(inner);
        trace("loose", loose.root == null, inner.root == null, loose.loaderInfo == null);
        this.child.x = 10;
        this.child.y = 20;
        this.child.addChild(inner);
        this.addChild(this.child);
        trace("tree", this.root == this, inner.root == this, this.stage == null);
        var info: LoaderInfo = this.loaderInfo;
        trace("info", info != null, info == inner.loaderInfo, info == this.loaderInfo, info.loader == null);
        trace("header", info.width, info.height, info.frameRate, info.dwzVersion, info.scriptVersion,
              info.bytesTotal > 0, info.bytesLoaded == info.bytesTotal);
        trace("movie", info.url, info.isURLInaccessible, info.contentType, info.bytes.length == info.bytesTotal,
              info.applicationDomain.hasDefinition("Rooted"), info.parameters.mode);
        trace("stored", this.metaData == null, this.accessibilityProperties == null);
        var data: Object = {kind: "box"};
        this.metaData = data;
        this.accessibilityProperties = data;
        trace("stored", this.metaData.kind, this.accessibilityProperties == data);
        try {
            this.metaData = null;
        } catch (e: TypeError) {
            trace("metaData null", e.errorID, this.metaData == data);
        }
        try {
            this.metaData = 3;
        } catch (e: TypeError) {
            trace("metaData 3", e.errorID);
        }
        this.removeChild(this.child);
        trace("removed", inner.root == null, this.child.root == null);
        this.addChild(this.child);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        if (this.ticks == 1)
            trace("stage", this.stage.root == this.stage, this.root == this, this.loaderInfo.content == this);
        if (this.ticks == 2) trace("mouse", this.mouseX, this.mouseY, this.child.mouseX, this.child.mouseY);
    }
}
}
)";

TEST(MovieRoot, ObjectsKnowTheirMovieItsLoaderInfoAndThePointer) {
    MovieRun run = Play(
        DocumentMovie(kRootClasses, "Rooted", 1), 3,
        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick == 1) player->HandlePointerEvent(CorePlayer::kMouseMove, 25 * kTwips, 30 * kTwips, 0);
        },
        false, nullptr,
        [](PlayerZvmCore* core) {
            // The movie's address and context before its first frame runs.
            const char* const url = "http://movie.example/m.dwz?mode=quiet";
            core->SetContentSecurityContext(core->player()->SecurityContexts().CreateContext(
                url, 12, true, SecurityContextTable::kNetworkDefault, nullptr));
            core->player()->RootMovie()->SetURL(url);
        });
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "loose true true true",
        "tree true true false",
        "info true true true true",
        // The frame's right and bottom edges, the rate and version of the written movie.
        "header 80 60 10 12 3 true true",
        // The movie's own address, file, definitions and query.
        "movie http://movie.example/m.dwz?mode=quiet false application/x-drosk-zorvel true true quiet",
        "stored true true",
        "stored box true",
        "metaData null 2004 true",
        "metaData 3 2004",
        "removed true true",
        // On the stage now: the stage is its own root.
        // The root movie's content is the root, for code in the movie's own context.
        "stage true true true",
        "-- tick",
        "mouse 25 30 15 10",
        "-- tick",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
}

TEST(MovieRoot, ItsLoaderInfoHearsThatTheMoviesDataStopped) {
    const char* const classes = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.IOErrorEvent;
public class Cut extends Sprite {
    public function Cut() {
        super();
        this.loaderInfo.addEventListener(IOErrorEvent.IO_ERROR, function (e: IOErrorEvent): void {
            trace("ioError", e.errorID, e.text, e.target == root.loaderInfo);
        });
    }
}
}
)";
    MovieRun run = Play(
        DocumentMovie(classes, "Cut", 1), 2,
        [](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick == 1) player->RootMovie()->SetDataComplete(false, 12);
        },
        false, nullptr,
        [](PlayerZvmCore* core) { core->player()->RootMovie()->SetURL("http://movie.example/cut.dwz"); });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"-- tick", "ioError 2036 http://movie.example/cut.dwz true", "-- tick"}));
}

}  // namespace
