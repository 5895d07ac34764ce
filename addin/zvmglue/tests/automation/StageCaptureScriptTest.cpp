// StageCapture in an engine whose runtime has automation off (a player without the process's
// globals): nothing is armed or grabbed, the script-side settings still read back. And the
// time-stamp rule that decides which frames a capture takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "zvmglue/automation/StageCaptureGlue.h"

namespace {

using Lines = std::vector<std::string>;

TEST(StageCaptureScript, WithAutomationOffNothingIsCapturedOrGrabbed) {
    ScriptRunOptions options;
    options.mainPlayer = true;
    ScriptRun run = RunPrograms({R"(
import zorvel.automation.StageCapture;
import zorvel.automation.StageCaptureEvent;
var capture: StageCapture = new StageCapture();
capture.addEventListener(StageCaptureEvent.CAPTURE, function (e: StageCaptureEvent): void { trace("heard"); });
capture.capture("current");
capture.capture("multiple");
trace(capture.captureBitmapData());
capture.cancel();
capture.fileNameBase = "shot";
trace(capture.fileNameBase, capture.captureSource, capture.capturePTS, capture.clipRect);
try { capture.captureSource = "pixels"; } catch (e) { trace(e.errorID); }
trace(new StageCaptureEvent(StageCaptureEvent.CAPTURE).toString());
)"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines,
              (Lines{"null", "shot raster -1 null", "2008",
                     "[StageCaptureEvent type=\"capture\" bubbles=false cancelable=false url=null checksum=0 pts=0]"}));
}

TEST(StageCaptureScript, TimeStampsPickTheFramesTaken) {
    struct Case {
        double dc;
        double pts;
        bool next;
        bool taken;
    };
    for (const Case& c : {
             Case{3.0, -1.0, false, true},  // no time stamp asked: every frame
             Case{10.004, 10.0, false, true},
             Case{9.996, 10.0, false, true},
             Case{10.006, 10.0, false, false},
             Case{9.994, 10.0, false, false},
             Case{9.999, 10.0, true, false},  // "next": the first frame at or after it
             Case{10.0, 10.0, true, true},
             Case{42.0, 10.0, true, true},
         })
        EXPECT_EQ(StageCaptureObject::AcceptsTime(c.dc, c.pts, c.next), c.taken)
            << c.dc << " " << c.pts << " " << c.next;
}

}  // namespace
