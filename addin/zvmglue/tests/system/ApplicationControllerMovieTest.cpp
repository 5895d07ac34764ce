// ApplicationController in a movie: a remote participant's actions reach the sharing screen
// capture's remote control only while one shares and only from the main movie's domain; the
// controller's name from any domain; the checks' errors; Devices kept by the toplevel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/ScreenRemoteControl.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "zvmglue/host/PlayerToplevel.h"

using namespace stagemovie;

namespace {

class ShareGlobals final : public CoreGlobals {
public:
    ShareGlobals() { SetInstance(this); }
    ~ShareGlobals() override { SetInstance(nullptr); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

// The screen capture's side, as lines.
class RecordingRemoteControl final : public ScreenRemoteControl {
public:
    void PointerAction(CorePlayer* player, int32_t action, double x, double y) override {
        calls.push_back("pointer " + std::to_string(action) + " " + Number(x) + " " + Number(y) +
                        (player == expectedPlayer ? "" : " other player"));
    }
    void KeyAction(int32_t action, int32_t keyCode) override {
        calls.push_back("key " + std::to_string(action) + " " + std::to_string(keyCode));
    }
    void SetControllerName(std::string name) override { calls.push_back("name " + name); }
    void InputMethodText(const std::string& text) override { calls.push_back("ime " + text); }

    static std::string Number(double v) {
        char text[32];
        snprintf(text, sizeof text, "%g", v);
        return text;
    }
    CorePlayer* expectedPlayer = nullptr;
    Lines calls;
};

const char* const kRemoteControl = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.system.ApplicationController;
import zorvel.system.Devices;
public class Remote extends Sprite {
    private var ticks: int = 0;
    public function Remote() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function attempt(what: String, f: Function): void {
        try {
            f();
            trace(what, "ok");
        } catch (e: Error) {
            trace(what, e.name, e.errorID);
        }
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        trace("-- share", this.ticks);
        var A: Class = ApplicationController;
        this.attempt("keyDown", function(): void { ApplicationController.keyDown(65); });
        this.attempt("nullName", function(): void { ApplicationController.setControllerName(null); });
        this.attempt("name", function(): void { ApplicationController.setControllerName("Ann"); });
        this.attempt("caret", function(): void { ApplicationController.imeCaretMessageFrequency(4); });
        this.attempt("imePosition", function(): void { ApplicationController.imePosition(1, 2); });
        this.attempt("nullIme", function(): void { ApplicationController.imeInput(null); });
        this.attempt("controlling", function(): void {
            ApplicationController.controlling = !ApplicationController.controlling;
        });
        if (this.ticks == 3) {
            trace(ApplicationController.applicationController === ApplicationController.applicationController,
                  ApplicationController.applicationController is ApplicationController);
            ApplicationController.mouseDown(10, 20.5);
            ApplicationController.mouseUp(11, 21);
            ApplicationController.mouseMove(-3, 4);
            ApplicationController.rightMouseDown(1, 1);
            ApplicationController.rightMouseUp(2, 2);
            ApplicationController.centerMouseDown(3, 3);
            ApplicationController.centerMouseUp(4, 4);
            ApplicationController.keyUp(65);
            ApplicationController.imeInput("かな");
            trace("controlling", ApplicationController.controlling);
            new Devices();
        }
    }
}
}
)";

}  // namespace

// Tick 1: no share runs. Tick 2: a share runs, script from a guest domain. Tick 3: the owner's.
TEST(ApplicationControllerMovie, RemoteActionsNeedAShareAndTheMainMoviesDomain) {
    ShareGlobals globals;
    RecordingRemoteControl target;
    SecurityContext* guest = nullptr;
    SecurityContext* owner = nullptr;
    bool devicesKept = false;
    MovieRun run =
        Play(DocumentMovie(kRemoteControl, "Remote", 1), 4, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick == 0) {
                player->RootMovie()->SetURL("http://owner.example/main.dwz");
                owner = player->MovieSecurityContext(player->RootMovie());
                guest = player->SecurityContexts().CreateContext("http://guest.example/g.dwz", 10, true,
                                                                 SecurityContextTable::kNetworkDefault, nullptr);
                target.expectedPlayer = player;
            }
            if (tick == 1) globals.screenRemoteControl.store(&target);
            if (tick == 3) {
                devicesKept = PlayerToplevelOf(core->toplevel())->devices() != nullptr;
                globals.screenRemoteControl.store(nullptr);
            }
            core->SetContentSecurityContext(tick == 1 ? guest : owner);
        });
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "-- share 1",
        "keyDown TypeError 2501",
        "nullName TypeError 2007",
        "name TypeError 2501",
        "caret TypeError 2501",
        "imePosition TypeError 2501",
        "nullIme TypeError 2007",
        "controlling ok",
        "-- tick",
        "-- share 2",
        "keyDown SecurityError 2070",
        "nullName TypeError 2007",
        "name ok",
        "caret ok",
        "imePosition SecurityError 2070",
        "nullIme SecurityError 2070",
        "controlling SecurityError 2070",
        "-- tick",
        "-- share 3",
        "keyDown ok",
        "nullName TypeError 2007",
        "name ok",
        "caret ok",
        "imePosition ok",
        "nullIme TypeError 2007",
        "controlling ok",
        "true true",
        "controlling false",
        "-- tick",
        "-- share 4",
        "keyDown TypeError 2501",
        "nullName TypeError 2007",
        "name TypeError 2501",
        "caret TypeError 2501",
        "imePosition TypeError 2501",
        "nullIme TypeError 2007",
        "controlling ok",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(target.calls,
              (Lines{"name Ann", "key 7 65", "name Ann", "pointer 0 10 20.5", "pointer 1 11 21", "pointer 2 -3 4",
                     "pointer 3 1 1", "pointer 4 2 2", "pointer 5 3 3", "pointer 6 4 4", "key 8 65", "ime かな"}));
    EXPECT_TRUE(devicesKept);
    // Two writes flipped it on and off; the last one, with no share, on again.
    EXPECT_TRUE(globals.remoteControlling.load());
}
