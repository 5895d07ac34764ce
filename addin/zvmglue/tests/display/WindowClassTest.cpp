// Window in a movie: without a platform window every member answers nothing; with one (a double
// that records what it is asked) the members forward, the edge letters parse, size limits and
// always-in-front are checked, move listeners are reported and palette events reach script.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/PlatformFactory.h"
#include "core/PlayerHost/View.h"
#include "vm/memory/GCRoot.h"

using namespace stagemovie;

namespace {

class RecordingWindow final : public PlatformWindow {
public:
    explicit RecordingWindow(Lines* calls) : m_calls(calls) {}
    void StartResize(uint32_t edges) override { Add("resize " + std::to_string(edges)); }
    void Close() override { Add("close"); }
    std::u16string GetTitle() override { return m_title; }
    void SetTitle(const std::u16string& title) override {
        m_title = title;
        Add("title " + std::to_string(title.size()));
    }
    bool CanStartPalette() override { return true; }
    void SetPaletteMode(bool on, uint32_t width, uint32_t height) override {
        m_palette = on;
        Add("palette " + std::to_string(on) + " " + std::to_string(width) + "x" + std::to_string(height));
        PaletteModeChanged(on);
    }
    bool GetPaletteMode() override { return m_palette; }
    void SetPaletteDimension(uint32_t width, uint32_t height) override {
        Add("dimension " + std::to_string(width) + "x" + std::to_string(height));
    }
    void GetMinSize(double* width, double* height) override {
        *width = m_minWidth;
        *height = m_minHeight;
    }
    void SetMinSize(double width, double height) override {
        m_minWidth = width;
        m_minHeight = height;
        Add("minSize");
    }
    bool GetAlwaysInFront() override { return m_front; }
    // This window refuses to stay in front while it is a palette.
    bool ValidateAlwaysInFront(bool on) override { return !(on && m_palette); }
    void SetAlwaysInFront(bool on) override { m_front = on; }
    void GlobalToScreen(double* x, double* y) override {
        *x += 100;
        *y += 200;
    }
    void SetWantsMoveEvents(bool on) override {
        PlatformWindow::SetWantsMoveEvents(on);
        Add(std::string("moves ") + (on ? "on" : "off"));
    }

    bool GetBounds(SRECT* out) override {
        *out = m_bounds;
        return true;
    }
    void SetBounds(SRECT rect) override {
        m_bounds = rect;
        Add("bounds " + std::to_string(rect.xmin) + "," + std::to_string(rect.ymin) + " " + std::to_string(rect.xmax) +
            "," + std::to_string(rect.ymax));
    }
    void Minimize() override { m_state = 1; }
    void Maximize() override { m_state = 2; }
    void Restore() override { m_state = 0; }
    int32_t GetDisplayState() override { return m_state; }
    bool IsVisible() override { return m_visible; }
    void SetVisible(bool show) override { m_visible = show; }
    bool StartMove() override {
        Add("move");
        return true;
    }
    void Activate() override { Add("activate"); }
    bool IsTransparent() override { return m_transparent; }
    void SetTransparent(bool on) override { m_transparent = on; }

private:
    void Add(const std::string& line) { m_calls->push_back(line); }
    SRECT m_bounds{};
    int32_t m_state = 0;
    bool m_visible = false;
    bool m_transparent = false;
    Lines* m_calls;
    std::u16string m_title;
    bool m_palette = false;
    bool m_front = false;
    double m_minWidth = 0;
    double m_minHeight = 0;
};

const char* const kWindowScript = R"(
package {
import zorvel.display.Sprite;
import zorvel.display.Window;
import zorvel.events.Event;
import zorvel.geom.Point;
import zorvel.geom.Rectangle;
public class Windows extends Sprite {
    private var ticks: int = 0;
    private var w: Window;
    public function Windows() {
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
    private function resize(edges: *): void {
        var w: Window = this.w;
        if (edges === undefined) this.attempt("resize default", function(): void { w.startResize(); });
        else this.attempt("resize " + edges, function(): void { w.startResize(edges); });
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        if (this.ticks == 1) {
            var bare: Window = new Window();
            trace("bare", bare.title, bare.alwaysInFront, bare.getPaletteMode(), bare.canStartPalette(),
                  bare.minSize, bare.globalToScreen(new Point(1, 1)));
            trace("bare frame", bare.bounds, bare.displayState, bare.visible, bare.x, bare.startMove());
            this.w = bare;
            this.resize("LR");
            this.resize(null);
            return;
        }
        if (this.ticks == 3) {
            var legacy: Array = ["lr", "BRTx", ""];
            for (var j: int = 0; j < legacy.length; j++) this.resize(legacy[j]);
            return;
        }
        if (this.ticks != 2) return;
        var w: Window = new Window();
        this.w = w;
        var edges: Array = ["", "L", "TL", "BR", "LR", "BRT", "TB", "x", "bl", null];
        this.resize(undefined);
        for (var i: int = 0; i < edges.length; i++) this.resize(edges[i]);

        w.progress = 50;
        w.maxProgress = 9;
        w.progressState = "normal";
        trace("stubs", w.progress, w.maxProgress, w.progressState, w.taskbarOverlayIcon);

        this.attempt("minSize NaN", function(): void { w.minSize = new Point(NaN, 3); });
        this.attempt("minSize null", function(): void { w.minSize = null; });
        w.minSize = new Point(200, 150.5);
        trace("minSize", w.minSize.x, w.minSize.y);

        w.title = "Meeting";
        trace("title", w.title);
        w.title = null;
        trace("title", w.title.length);

        var heard: Array = [];
        var onPalette: Function = function(e: Event): void { heard.push(e.type); };
        w.addEventListener("windowPaletted", onPalette);
        w.addEventListener("windowUnPaletted", onPalette);
        w.setPaletteMode(true);
        this.attempt("front while paletted", function(): void { w.alwaysInFront = true; });
        trace("paletted", w.getPaletteMode(), w.alwaysInFront);
        w.setPaletteMode(false, 10, 20);
        w.alwaysInFront = true;
        w.setPaletteDimension();
        trace("palette events", heard.join(","), w.alwaysInFront, w.canStartPalette());

        var p: Point = w.globalToScreen(new Point(3, 4));
        trace("screen", p.x, p.y, w.globalToScreen(null));

        var f: Function = function(e: Event): void {};
        w.addEventListener("moving", f);
        w.addEventListener("move", f);
        w.addEventListener("resize", f);
        w.removeEventListener("moving", f);
        w.removeEventListener("move", f);
        w.bounds = new Rectangle(10, 20, 300, 200);
        w.x = 50;
        w.height = 120;
        var b: Rectangle = w.bounds;
        trace("bounds", b.x, b.y, b.width, b.height, w.x, w.y, w.width, w.height);
        var states: Array = [];
        w.minimize();
        states.push(w.displayState);
        w.maximize();
        states.push(w.displayState);
        w.restore();
        states.push(w.displayState);
        trace("states", states.join(","));
        w.visible = true;
        w.transparent = true;
        trace("shown", w.visible, w.transparent, w.startMove(), w.dockWindow());
        // Only the palette follows a move of its content.
        w.startWindowMove();
        w.setPaletteMode(true);
        w.startWindowMove();
        w.setPaletteMode(false);
        w.activate();
        w.close();
    }
}
}
)";

}  // namespace

TEST(WindowClassMovie, MembersForwardToThePlatformWindowWithTheirChecks) {
    Lines calls;
    // From the second tick the player's view shows in a recording window, rooted here while the
    // view refers to it (the last tick takes both away: a view's end reaches its player).
    std::unique_ptr<View> view;
    PlatformWindow* recording = nullptr;
    std::unique_ptr<zvm::GCRoot> root;
    MovieRun run = Play(
        DocumentMovie(kWindowScript, "Windows", 1), 4,
        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick == 1) {
                root = std::make_unique<zvm::GCRoot>(player->gc(), &recording, sizeof recording);
                recording = new (player->gc(), 0) RecordingWindow(&calls);
                view = std::make_unique<View>(player, nullptr);
                view->SetPlatformWindow(recording);
                player->SetView(view.get());
            }
            if (tick == 3) {
                view->SetPlatformWindow(nullptr);
                player->SetView(nullptr);
                view.reset();
                root.reset();
            }
            if (tick == 2) player->compatibilityNumber = 7;
        },
        true);
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "bare null false false false null null",
        "bare frame null null false 0 false",
        "resize LR ok",
        "resize null TypeError 2007",
        "-- tick",
        "resize default ok",
        "resize  ok",
        "resize L ok",
        "resize TL ok",
        "resize BR ok",
        "resize LR ArgumentError 2004",
        "resize BRT ArgumentError 2004",
        "resize TB ArgumentError 2004",
        "resize x ArgumentError 2004",
        "resize bl ArgumentError 2004",
        "resize null TypeError 2007",
        "stubs 0 0 none none",
        "minSize NaN ArgumentError 2004",
        "minSize null ArgumentError 2007",
        "minSize 200 150.5",
        "title Meeting",
        "title 0",
        "front while paletted ArgumentError 2004",
        "paletted true false",
        "palette events windowPaletted,windowUnPaletted true true",
        "screen 103 204 null",
        "bounds 50 20 300 120 50 20 300 120",
        "states minimized,maximized,normal",
        "shown true true true false",
        "-- tick",
        "resize lr ok",
        "resize BRTx ok",
        "resize  ok",
        "-- tick",
        "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
    // The frame is set whole, then its x and its height one at a time.
    const Lines expectedCalls = {
        "resize 160",
        "resize 0",
        "resize 16",
        "resize 80",
        "resize 160",
        "minSize",
        "title 7",
        "title 0",
        "palette 1 300x400",
        "palette 0 10x20",
        "dimension 300x400",
        "moves on",
        "moves on",
        "moves on",
        "moves off",
        "bounds 10,20 310,220",
        "bounds 50,20 350,220",
        "bounds 50,20 350,140",
        "move",
        "palette 1 300x400",
        "move",
        "palette 0 300x400",
        "activate",
        "close",
        "resize 48",
        "resize 224",
        "resize 0",
    };
    EXPECT_EQ(calls, expectedCalls);
}
