// A script VM movie's player reset: the old movie's timer and objects are gone with it, and the
// next movie loaded into the player runs as a first load would.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StageMovieRun.h"

namespace {

using stagemovie::Lines;

std::vector<uint8_t> TimerMovie(const std::string& label) {
    return stagemovie::DocumentMovie(R"(
        package {
        import zorvel.display.Sprite;
        import zorvel.events.TimerEvent;
        import zorvel.utils.Timer;
        public class Main extends Sprite {
            private var timer: Timer;
            public function Main() {
                super();
                trace(")" + label + R"( made");
                timer = new Timer(100);
                timer.addEventListener(TimerEvent.TIMER, function(e: TimerEvent): void { trace(")" +
                                         label + R"( timer"); });
                timer.start();
            }
        }
        }
    )",
                                     "Main", 1);
}

TEST(ScriptPlayerReset, AResetStopsTheOldMoviesTimer) {
    constexpr int32_t kResetTick = 3;
    const stagemovie::MovieRun run =
        stagemovie::Play(TimerMovie("first"), 8, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick != kResetTick) return;
            player->ResetPlayer(false);
            // Frames go on as for a next movie.
            player->timelineStarted = true;
            player->OnMovieStart();
        });
    // The ticks before the reset heard the timer; none after it does.
    auto resetAt = run.lines.begin();
    for (int32_t ticks = 0; ticks < kResetTick && resetAt != run.lines.end(); ++resetAt)
        if (*resetAt == "-- tick") ++ticks;
    EXPECT_NE(std::find(run.lines.begin(), resetAt, "first timer"), resetAt) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(std::find(resetAt, run.lines.end(), "first timer"), run.lines.end())
        << ::testing::PrintToString(run.lines);
    EXPECT_EQ(run.uncaught, 0);
}

// Both movies name their document class Main: the second one's must be its own.
std::vector<uint8_t> FirstMovie() {
    return stagemovie::DocumentMovie(R"(
        package {
        import zorvel.display.Sprite;
        import zorvel.events.Event;
        public class Main extends Sprite {
            public function Main() {
                super();
                trace("first made");
                graphics.beginFill(0xFF0000);
                graphics.drawRect(0, 0, 20, 20);
                addEventListener("addedToStage", function(e: Event): void {
                    var extra: Sprite = new Sprite();
                    extra.graphics.beginFill(0x00FF00);
                    extra.graphics.drawRect(40, 0, 20, 20);
                    stage.addChild(extra);
                    stage.addEventListener("enterFrame", function(e: Event): void { trace("first stage enter"); });
                });
                addEventListener("enterFrame", function(e: Event): void { trace("first enter"); });
            }
        }
        }
    )",
                                     "Main", 1);
}

std::vector<uint8_t> SecondMovie() {
    return stagemovie::DocumentMovie(R"(
        package {
        import zorvel.display.MovieClip;
        import zorvel.events.Event;
        public class Main extends MovieClip {
            private var entered: int = 0;
            public function Main() {
                super();
                trace("second made");
                graphics.beginFill(0x0000FF);
                graphics.drawRect(20, 20, 20, 20);
                addFrameScript(0, function(): void { trace("second frame script"); });
                var self: Main = this;
                addEventListener("addedToStage", function(e: Event): void {
                    trace("second on stage", stage.numChildren, stage.getChildAt(0) == self);
                });
                addEventListener("enterFrame", function(e: Event): void {
                    if (++entered <= 2) trace("second enter");
                });
            }
        }
        }
    )",
                                     "Main", 1);
}

// A document whose timeline places a bound clip drawing a red box, the clip listening to its
// frames.
std::vector<uint8_t> FirstTimelineMovie() {
    constexpr uint16_t kRedBox = 1, kClip = 2;
    DwzWriter writer(12, SRECT{0, stagemovie::kWidth * 20, 0, stagemovie::kHeight * 20}, stagemovie::kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    writer.DefineSolidBox(kRedBox, 400, 400, 0xFFFF0000);
    DwzWriter inner(12, SRECT{0, 0, 0, 0}, stagemovie::kRate);
    inner.PlaceObject2(1, kRedBox, nullptr, nullptr, nullptr);
    inner.ShowFrame();
    writer.DefineSprite(kClip, inner);
    writer.DoAbc(0, "main", stagemovie::Compile(R"(
        package {
        import zorvel.display.MovieClip;
        public class Main extends MovieClip {
            public var clip: Clip;
            public function Main() {
                super();
                trace("first made");
            }
        }
        }
        package {
        import zorvel.display.MovieClip;
        import zorvel.events.Event;
        public class Clip extends MovieClip {
            public function Clip() {
                super();
                addEventListener("enterFrame", function(e: Event): void { trace("first enter"); });
                addEventListener("removedFromStage", function(e: Event): void { trace("first clip left"); });
            }
        }
        }
    )"));
    writer.Tag(kTagSymbolClass, stagemovie::SymbolClassBody({{kClip, "Clip"}, {0, "Main"}}));
    const std::string clip = "clip";
    writer.PlaceObject2(1, kClip, nullptr, nullptr, &clip);
    writer.ShowFrame();
    return writer.Finish(false);
}

// Plays the first movie, resets the player two frames in and loads the second movie into the
// player's fresh root.
void ExpectTheNextMovieRunsAsAFirstLoad(const std::vector<uint8_t>& first) {
    constexpr int32_t kResetTick = 2;
    const std::vector<uint8_t> second = SecondMovie();
    bool secondDocumentMade = false;
    const stagemovie::MovieRun run =
        stagemovie::Play(first, 6, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick > kResetTick) secondDocumentMade = core->GetDocumentObject(player->RootMovie()) != nullptr;
            if (tick != kResetTick) return;
            player->ResetPlayer(false);
            // The player's own fresh root takes the next movie: no one hands it a host.
            ScriptPlayer* movie = player->RootMovie();
            ASSERT_NE(movie, nullptr);
            player->gc()->collect();
            movie->SetExpectedLength(static_cast<int32_t>(second.size()));
            ASSERT_TRUE(movie->PushData(second.data(), static_cast<int32_t>(second.size()), 1));
            movie->FinishData();
            movie->SetDataComplete(true, movie->Version());
            player->timelineStarted = true;
            player->OnMovieStart();
            player->gc()->collect();
        });
    auto resetAt = run.lines.begin();
    for (int32_t ticks = 0; ticks < kResetTick && resetAt != run.lines.end(); ++resetAt)
        if (*resetAt == "-- tick") ++ticks;
    const Lines before(run.lines.begin(), resetAt);
    const Lines after(resetAt, run.lines.end());
    EXPECT_NE(std::find(before.begin(), before.end(), "first enter"), before.end()) << ::testing::PrintToString(before);
    // Nothing of the first movie is heard after the reset; the second is made once, alone on the
    // stage, and runs its frame script and its frames' events.
    EXPECT_EQ(after, (Lines{"second made", "second on stage 1 true", "second frame script", "second enter", "-- tick",
                            "second enter", "-- tick", "-- tick", "-- tick"}))
        << ::testing::PrintToString(run.lines);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(secondDocumentMade);
    // The last frame shows the second movie's box only.
    EXPECT_EQ(
        stagemovie::CountDifferent(run.frames.back().pixels, stagemovie::CairoBoxes({{20, 20, 20, 20, 0x0000FF}})), 0);
}

TEST(ScriptPlayerReset, TheNextScriptMovieRunsAsAFirstLoad) {
    // The old content's objects: script-made on the stage, and placed by its timeline.
    ExpectTheNextMovieRunsAsAFirstLoad(FirstMovie());
    ExpectTheNextMovieRunsAsAFirstLoad(FirstTimelineMovie());
}

}  // namespace
