// The player-wide sound settings of SoundMixer are the stage owner's: code of another domain
// reads them but changes neither the global transform nor the buffer time until the owner allows
// its domain; a negative buffer time is refused before anyone's permission is asked.
#include <gtest/gtest.h>

#include <string>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/player/PlayerSound.h"
#include "core/splay/ScriptPlayer.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using namespace stagemovie;

const char* const kMixerSettings = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.media.SoundMixer;
import zorvel.media.SoundTransform;
import zorvel.system.Security;
public class Mixing extends Sprite {
    private var ticks: int = 0;
    public function Mixing() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function attempt(what: String, f: Function): void {
        try {
            f();
            trace(what, "ok");
        } catch (e: Error) {
            trace(what, "refused", e.errorID);
        }
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        trace("tick", this.ticks, SoundMixer.bufferTime, SoundMixer.soundTransform.volume);
        this.attempt("negative", function(): void { SoundMixer.bufferTime = -1; });
        var n: int = this.ticks;
        this.attempt("bufferTime", function(): void { SoundMixer.bufferTime = 1500 * n; });
        this.attempt("transform", function(): void { SoundMixer.soundTransform = new SoundTransform(0.5 / n); });
        if (this.ticks == 2) Security.allowDomain("guest.example");
    }
}
}
)";

TEST(SoundMixer, OnlyCodeThatMayReachTheStageOwnerChangesThePlayersSoundSettings) {
    SecurityContext* guest = nullptr;
    SecurityContext* owner = nullptr;
    int32_t bufferTime = -1;
    int32_t volume = -1;
    MovieRun run =
        Play(DocumentMovie(kMixerSettings, "Mixing", 1), 4, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick == 0) {
                player->RootMovie()->SetURL("http://owner.example/main.dwz");
                owner = player->MovieSecurityContext(player->RootMovie());
                guest = player->SecurityContexts().CreateContext("http://guest.example/g.dwz", 10, true,
                                                                 SecurityContextTable::kNetworkDefault, nullptr);
            }
            core->SetContentSecurityContext(tick == 1 ? owner : guest);
            bufferTime = player->scriptSoundBufferTime;
            volume = player->GetPlayerSound()->GlobalSoundXform().volume;
        });
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        // The guest before the owner let it in.
        "tick 1 5000 1",
        "negative refused 2027",
        "bufferTime refused 2070",
        "transform refused 2070",
        "-- tick",
        // The owner's own code.
        "tick 2 5000 1",
        "negative refused 2027",
        "bufferTime ok",
        "transform ok",
        "-- tick",
        // The guest once allowed.
        "tick 3 3000 0.25",
        "negative refused 2027",
        "bufferTime ok",
        "transform ok",
        "-- tick",
        "tick 4 4500 0.16",
        "negative refused 2027",
        "bufferTime ok",
        "transform ok",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
    // Read before the fourth tick: what the third set, the transform in truncated percent.
    EXPECT_EQ(bufferTime, 4500);
    EXPECT_EQ(volume, 16);
}

}  // namespace
