// The stage's profile from a compiled movie: the player's answers its GPU mode from the view and
// refuses full screen while the settings dialog is up; the platform's, which a stage without a
// player window gets, has no planes, no GPU mode and no full screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/Security/SecurityContext.h"
#include "core/sobject/testing/ScriptedView.h"
#include "vm/core/Exception.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/profiles/PlayerProfileFactory.h"
#include "zvmglue/profiles/StageProfile.h"

namespace {

using namespace stagemovie;

const char* const kProgram = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Main extends Sprite {
    private var frames: int = 0;
    public function Main() { super(); addEventListener(Event.ENTER_FRAME, frame); }
    private function attempt(state: String): String {
        try { stage.displayState = state; } catch (e: SecurityError) { return String(e.errorID); }
        return "ok";
    }
    private function frame(e: Event): void {
        frames++;
        if (frames > 3) return;
        var videos: Object = stage.stageVideos;
        trace("frame", frames, videos.length, videos == stage.stageVideos, stage.wmodeGPU, stage.allowsFullScreen,
              attempt("fullScreen"), attempt("fullScreenInteractive"), attempt("normal"), stage.displayState);
    }
}
}
)";

Lines FrameLines(const MovieRun& run) {
    Lines frames;
    for (const std::string& line : run.lines)
        if (line.rfind("frame", 0) == 0) frames.push_back(line);
    return frames;
}

TEST(StageProfile, ThePlayersProfileAnswersFromTheViewAndThePlayer) {
    ScriptedViewOf<> shownView;
    auto between = [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        // Tick 0: no view. Tick 1: a GPU view while the settings dialog is up. Tick 2: a
        // software view, the dialog gone.
        if (tick == 1) {
            shownView.view.SetRenderMode(2);
            player->SetView(&shownView.view);
            player->settingsDialogOpen = true;
        }
        if (tick == 2) {
            shownView.view.SetRenderMode(0);
            player->settingsDialogOpen = false;
        }
        if (tick == 3) player->SetView(nullptr);
    };
    SecurityContext content;
    MovieRun run = Play(DocumentMovie(kProgram, "Main", 1), 4, between, false, &content);
    EXPECT_EQ(run.uncaught, 0);
    // Full screen is refused without a user's action (2152), or blocked (2151) while the dialog
    // is up; "normal" always passes.
    EXPECT_EQ(FrameLines(run),
              (Lines{"frame 1 0 true false false 2152 2152 ok normal", "frame 2 0 true true false 2151 2151 ok normal",
                     "frame 3 0 true false false 2152 2152 ok normal"}));
}

TEST(StageProfile, ThePlatformsProfileHasNoPlanesNoGpuModeAndNoFullScreen) {
    ScriptedViewOf<> shownView;
    auto between = [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
        if (tick != 0) return;
        core->SetProfileFactory(PlayerProfileFactory::Platform());
        shownView.view.SetRenderMode(2);
        player->SetView(&shownView.view);
    };
    SecurityContext content;
    MovieRun run = Play(DocumentMovie(kProgram, "Main", 1), 2, between, false, &content);
    EXPECT_EQ(run.uncaught, 0);
    const Lines frames = FrameLines(run);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0], "frame 1 0 true false false 2152 2152 ok normal");
}

// Without the calling content's security context full screen is refused before its permission is
// asked (2000), even where the player would allow it; "normal" asks for none.
TEST(StageProfile, FullScreenNeedsTheContentsSecurityContext) {
    ScriptedViewOf<> shownView;
    auto between = [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        if (tick != 0) return;
        static_cast<MoviePlayer*>(player)->fullScreenPermitted = true;
        player->SetView(&shownView.view);
    };
    MovieRun run = Play(DocumentMovie(kProgram, "Main", 1), 2, between);
    EXPECT_EQ(run.uncaught, 0);
    const Lines frames = FrameLines(run);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0], "frame 1 0 true false true 2000 2000 ok normal");
}

// A view whose client takes full screen at once and tells the player while it does.
class ImmediateFullScreen final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool SetFullScreen(bool on, bool interactive) override {
        fullScreen = on;
        if (player != nullptr) player->DispatchFullScreenChange(on, interactive);
        return true;
    }
    CorePlayer* player = nullptr;
};

// Where the player allows full screen: "fullScreenInteractive" enters plain full screen, and a
// request heard during the change may not flip it back (2152) but may ask for what it becomes.
TEST(StageProfile, InteractiveIsAskedAsPlainFullScreenAndAChangeCannotBeUndoneWhileItRuns) {
    const char* program = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.FullScreenEvent;
public class Main extends Sprite {
    private var frames: int = 0;
    public function Main() { super(); addEventListener(Event.ENTER_FRAME, frame); }
    private function attempt(state: String): String {
        try { stage.displayState = state; } catch (e: SecurityError) { return String(e.errorID); }
        return "ok";
    }
    private function heard(e: FullScreenEvent): void {
        trace("heard", e.fullScreen, attempt("normal"), attempt("fullScreen"));
    }
    private function frame(e: Event): void {
        frames++;
        if (frames == 1) {
            stage.addEventListener(FullScreenEvent.FULL_SCREEN, heard);
            trace("enter", attempt("fullScreenInteractive"), stage.displayState);
        }
        if (frames == 2) trace("leave", attempt("normal"), stage.displayState);
    }
}
}
)";
    ScriptedViewOf<ImmediateFullScreen> shownView;
    auto between = [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        if (tick != 0) return;
        static_cast<MoviePlayer*>(player)->fullScreenPermitted = true;
        shownView.client.player = player;
        player->SetView(&shownView.view);
    };
    SecurityContext content;
    MovieRun run = Play(DocumentMovie(program, "Main", 1), 3, between, false, &content);
    EXPECT_EQ(run.uncaught, 0);
    Lines traced;
    for (const std::string& line : run.lines)
        if (line != "-- tick") traced.push_back(line);
    EXPECT_EQ(traced, (Lines{"heard true 2152 ok", "enter ok fullScreen", "heard false ok 2152", "leave ok normal"}));
}

// A view whose client refuses full screen, or takes it; the profile answers what the view did.
class AnsweringFullScreen final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool SetFullScreen(bool on, bool) override {
        if (!accept) return false;
        fullScreen = on;
        return true;
    }
    bool accept = false;
};

TEST(StageProfile, ChangingTheDisplayStateAnswersWhatTheViewDid) {
    ScriptedViewOf<AnsweringFullScreen> shownView;
    std::vector<int> answers;
    auto between = [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
        if (tick == 0) {
            static_cast<MoviePlayer*>(player)->fullScreenPermitted = true;
            player->SetView(&shownView.view);
            return;
        }
        if (tick != 1 || core->GetStage() == nullptr) return;
        StageProfile* profile = core->GetStage()->Profile();
        const auto ask = [&](const char* state) {
            PlayerZvmCore::Guarded(
                core, [&] { answers.push_back(profile->SetDisplayState(core->internConstantString(state)) ? 1 : 0); },
                [&](Exception*) { answers.push_back(-1); });
        };
        ask("fullScreen");  // refused by the client
        shownView.client.accept = true;
        ask("fullScreen");
        ask("fullScreen");  // already there
        ask("normal");
    };
    SecurityContext content;
    MovieRun run = Play(DocumentMovie(kProgram, "Main", 1), 2, between, false, &content);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(answers, (std::vector<int>{0, 1, 1, 1}));
}

}  // namespace
