// A script VM movie's player reset while the movie's timer runs: the timer is gone with the movie.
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

}  // namespace
