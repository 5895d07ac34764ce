// Game controllers from a compiled movie, over a scripted source the test plugs a pad into: the
// device's announcement and removal, control names and ranges, "change" events, cached samples,
// and the members' errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "StageMovieRun.h"
#include "core/Security/SecurityContext.h"
#include "platform/osx/gameinput/GameInput.h"
#include "zvmglue/ui/GameInputGlue.h"

namespace {

using namespace stagemovie;

const char* const kDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.GameInputEvent;
import zorvel.ui.GameInput;
import zorvel.ui.GameInputControl;
import zorvel.ui.GameInputDevice;
import zorvel.utils.ByteArray;
public class Main extends Sprite {
    private var input: GameInput;
    private var pad: GameInputDevice;
    private var x: GameInputControl;
    public function Main() {
        super();
        trace("supported", GameInput.isSupported, GameInput.numDevices);
        this.input = new GameInput();
        this.input.addEventListener(GameInputEvent.DEVICE_ADDED, this.added);
        this.input.addEventListener(GameInputEvent.DEVICE_REMOVED, this.removed);
        attempt("construct", function(): * { return new GameInputDevice(); });
    }
    private static function names(list: Array): Vector.<String> {
        var v: Vector.<String> = new Vector.<String>();
        for (var i: int = 0; i < list.length; i++) v.push(String(list[i]));
        return v;
    }
    private function attempt(what: String, f: Function): void {
        try { trace(what, f()); } catch (e: Error) { trace(what, "error", e.errorID); }
    }
    private function added(e: GameInputEvent): void {
        var pad: GameInputDevice = e.device;
        this.pad = pad;
        trace("added", pad.name, pad.numControls, GameInput.numDevices, GameInput.getDeviceAt(0) === pad);
        var ids: Array = [];
        for (var i: int = 0; i < pad.numControls; i++) ids.push(pad.getControlAt(i).id);
        trace("ids", ids.join(","));
        var x: GameInputControl = pad.getControlAt(0);
        this.x = x;
        trace("x range", x.minValue, x.maxValue, x.device === pad, pad.getControlAt(0) === x);
        attempt("value disabled", function(): * { return x.value; });
        attempt("cache disabled", function(): * { pad.startCachingSamples(4, names(["AXIS_0"])); });
        attempt("index", function(): * { return pad.getControlAt(99); });
        attempt("device index", function(): * { return GameInput.getDeviceAt(5); });
        pad.enabled = true;
        x.addEventListener("change", this.changed);
        attempt("too many", function(): * { pad.startCachingSamples(2001, names(["AXIS_0", "AXIS_1"])); });
        attempt("no names", function(): * { pad.startCachingSamples(3, null); });
        attempt("bad name", function(): * { pad.startCachingSamples(3, names(["AXIS_9"])); });
        attempt("zero", function(): * { pad.startCachingSamples(0, names(["AXIS_0"])); });
        attempt("interval", function(): * { pad.sampleInterval = -1; });
        attempt("no data", function(): * { return pad.getCachedSamples(null); });
        pad.startCachingSamples(3, names(["AXIS_0", "BUTTON_2"]));
    }
    private function changed(e: Event): void {
        var control: GameInputControl = GameInputControl(e.target);
        trace("change", control.id, control.value);
        if (control.value != -1) return;
        var data: ByteArray = new ByteArray();
        data.writeByte(7);
        var rows: int = this.pad.getCachedSamples(data, true);
        trace("cached", rows, data.length, data.position);
        var values: Array = [];
        while (data.bytesAvailable >= 8) values.push(data.readDouble());
        trace("samples", values.join(","));
        trace("again", this.pad.getCachedSamples(data), data.length, data.position);
    }
    private function removed(e: GameInputEvent): void {
        trace("removed", e.device === this.pad, this.pad.numControls, this.pad.name, this.x.value, this.x.minValue,
              GameInput.numDevices, this.pad.enabled);
    }
}
}
)";

class PluggedSource final : public gameinput::Source {
public:
    explicit PluggedSource(gameinput::SourceListener** listener) : m_listener(listener) {}
    bool Open(gameinput::SourceListener* listener) override {
        *m_listener = listener;
        return true;
    }
    void Pump() override {}
    void SetQueueRunning(uint64_t, uint32_t, bool) override {}

private:
    gameinput::SourceListener** m_listener;
};

gameinput::DeviceDescription Pad() {
    gameinput::DeviceDescription pad;
    pad.hasProduct = true;
    pad.product = u"Pad/One";
    pad.vendorId = 1118;
    pad.productId = 654;
    pad.elements.push_back({gameinput::kButtonPage, 1, 0, 1, 101});
    pad.elements.push_back({gameinput::kGenericDesktopPage, gameinput::kHatSwitchUsage, 0, 7, 50});
    pad.elements.push_back({gameinput::kGenericDesktopPage, 0x31, 0, 255, 1});
    pad.elements.push_back({gameinput::kGenericDesktopPage, 0x30, 0, 255, 0});
    return pad;
}

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(GameInputScript, APadPluggedInIsAnnouncedReadAndCachedThenRemoved) {
    gameinput::SourceListener* listener = nullptr;
    zvmglue::SetGameInputSourceFactory([&] { return std::make_unique<PluggedSource>(&listener); });
    SecurityContext content;
    content.movieVersion = 12;
    MovieRun run = Play(
        DocumentMovie(kDocument, "Main", 1), 6,
        [&](CorePlayer*, PlayerZvmCore*, int32_t tick) {
            if (listener == nullptr) return;
            switch (tick) {
            case 1: listener->DeviceMatched(1, Pad()); break;
            case 2:
                listener->ValueArrived(1, 0, 255);
                listener->ValueArrived(1, 50, 1);
                break;
            case 3: listener->ValueArrived(1, 0, 0); break;
            case 4: listener->DeviceRemoved(1); break;
            }
        },
        true, &content);
    zvmglue::SetGameInputSourceFactory({});
    EXPECT_TRUE(Has(run.lines, "supported true 0"));
    EXPECT_TRUE(Has(run.lines, "construct error 2012"));
    EXPECT_TRUE(Has(run.lines, "added Pad-One 7 1 true"));
    EXPECT_TRUE(Has(run.lines, "ids AXIS_0,AXIS_1,BUTTON_2,BUTTON_3,BUTTON_4,BUTTON_5,BUTTON_6"));
    EXPECT_TRUE(Has(run.lines, "x range -1 1 true true"));
    EXPECT_TRUE(Has(run.lines, "value disabled error 2037"));
    EXPECT_TRUE(Has(run.lines, "cache disabled error 2037"));
    EXPECT_TRUE(Has(run.lines, "index error 1506"));
    EXPECT_TRUE(Has(run.lines, "device index error 1506"));
    EXPECT_TRUE(Has(run.lines, "too many error 2006"));
    EXPECT_TRUE(Has(run.lines, "no names error 1508"));
    EXPECT_TRUE(Has(run.lines, "bad name error 1508"));
    EXPECT_TRUE(Has(run.lines, "zero error 1125"));
    EXPECT_TRUE(Has(run.lines, "interval error 1125"));
    EXPECT_TRUE(Has(run.lines, "no data error 1508"));
    EXPECT_TRUE(Has(run.lines, "change AXIS_0 1"));
    // Three frames of the newest values (AXIS_0, BUTTON_2: the hat's up), after the byte there was.
    EXPECT_TRUE(Has(run.lines, "cached 3 49 1"));
    EXPECT_TRUE(Has(run.lines, "samples 0,0,1,1,-1,1"));
    EXPECT_TRUE(Has(run.lines, "again 0 0 0"));
    EXPECT_TRUE(Has(run.lines, "change AXIS_0 -1"));
    EXPECT_TRUE(Has(run.lines, "removed true 0 null 0 0 0 false"));
    EXPECT_EQ(run.uncaught, 0);
}

}  // namespace
